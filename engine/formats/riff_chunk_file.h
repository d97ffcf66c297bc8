// The top-level chunks of a RIFF (WAV) or IFF (AIFF) file, and in-place edits of that list:
// replacing, appending and removing whole chunks while the form size stays current.
//
// Positions and sizes are carried in 64 bits. Chunk sizes and the form size are 32-bit fields
// in the file; an edit whose result would not fit them fails before the file is touched.
#pragma once

#include "core/abort_callback.h"
#include "core/stream_io.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One entry of the chunk list.
struct TRiffChunk {
    // The four identifier bytes.
    std::string name;
    // File position of the first data byte; the 8-byte header sits right before it.
    uint64_t data_offset = 0;
    // The chunk's size field: data length without header and pad byte.
    uint64_t size = 0;
    // 1 when a zero pad byte follows the data in the file.
    uint32_t pad_flag = 0;

    uint64_t end() const { return data_offset + size + pad_flag; }
};

class SRiffChunkFile {
public:
    // Open modes.
    static constexpr int open_read = 0;
    static constexpr int open_write = 1;

    // SetChunk flag: always append (only for "LIST").
    static constexpr uint32_t set_chunk_append_list = 1;

    // Opens path (mode 0 read-only, mode 1 read-write holding the exclusive lock) and reads the
    // chunk list. Every failure goes to the caller.
    SRiffChunkFile(const char* path, int open_mode, bool little_endian,
                   velora_io::abort_callback& abort);
    // Works on a file that is already open (a copy being edited, a test stream); reads the chunk
    // list from its current position.
    SRiffChunkFile(std::shared_ptr<stream_io::file> file, bool little_endian);
    ~SRiffChunkFile();
    SRiffChunkFile(const SRiffChunkFile&) = delete;
    SRiffChunkFile& operator=(const SRiffChunkFile&) = delete;

    // Closes the file; a failure while closing is swallowed.
    void Close();

    uint32_t GetChunkCount() const { return static_cast<uint32_t>(chunks_.size()); }
    // Empty for an index past the end.
    std::string GetChunkName(uint32_t index) const;
    // 0 for an index past the end.
    uint64_t GetChunkSize(uint32_t index) const;
    uint32_t GetChunkPadFlag(uint32_t index) const;
    uint64_t GetChunkDataOffset(uint32_t index) const;
    uint32_t GetFormSize() const { return form_size_; }
    // Exactly size bytes (a short read leaves the rest zero); empty past the end.
    std::vector<uint8_t> ReadChunkData(uint32_t index);
    // The first count bytes of the data (fewer when the chunk is shorter).
    std::vector<uint8_t> ReadChunkPrefix(uint32_t index, uint64_t count);

    // Rewrites one chunk with new data, moving what follows; nothing for an index past the end.
    void ReplaceChunkData(uint32_t index, const std::vector<uint8_t>& data);
    // SetChunk with flags 0.
    void AddChunk(const std::string& name, const std::vector<uint8_t>& data);
    // Replaces the data of the first chunk of that name, or appends a new chunk. With
    // set_chunk_append_list only "LIST" is accepted and always appended.
    void SetChunk(const std::string& name, const std::vector<uint8_t>& data, uint32_t flags);
    // Appends a chunk behind the last one, whatever chunks of that name exist. A file without
    // chunks is left alone.
    void AppendChunk(const std::string& name, const std::vector<uint8_t>& data);
    // Removes one chunk; nothing for an index past the end.
    void RemoveChunk(uint32_t index);
    // Removes every chunk of that name.
    void RemoveChunks(const std::string& name);

    // True when a chunk that is_tag accepts lies before one that it rejects: removing or
    // resizing the tag chunks would then move the others (the audio) inside the file.
    bool TagChunksPrecedeOthers(const std::function<bool(uint32_t index)>& is_tag) const;

    // Claims disk room for extra bytes beyond the current end without changing the file's size,
    // so that a series of edits that grows the file by up to extra bytes cannot fail for lack of
    // space half-way. Files that are not on disk are left alone.
    void ReserveGrowth(uint64_t extra);

    stream_io::file& GetFile() { return *file_; }
    const char* GetPath() const { return path_.c_str(); }

private:
    void ReadChunkList();
    void WriteChunk(const std::string& name, const std::vector<uint8_t>& data, uint64_t position,
                    uint64_t old_length);
    void ReplaceRange(const std::vector<uint8_t>& bytes, uint64_t position, uint64_t old_length);
    void RemoveBytes(uint64_t position, uint64_t count);
    void UpdateFormSize();
    void CheckFormGrowth(uint64_t growth) const;
    uint64_t UsedEnd() const;
    void FailAndClose();

    uint32_t ReadSize();
    void PutSize(uint8_t* out, uint64_t value) const;

    velora_io::abort_callback_impl abort_;
    std::shared_ptr<stream_io::file> file_;
    std::string path_;
    uint32_t form_size_ = 0;
    uint64_t form_size_position_ = 4;
    std::vector<TRiffChunk> chunks_;
    bool little_endian_;
};

namespace riff_chunk_file {

using chunk_predicate = std::function<bool(SRiffChunkFile& file, uint32_t index)>;
using chunk_edit = std::function<void(SRiffChunkFile& file)>;

// Opens the file at path for writing, runs prepare (which reads what the edit needs) and then
// edit. When a chunk that is_tag accepts lies before one that it rejects, editing the tags would
// move the audio inside the only copy of the file: the edit then runs on a copy in a temporary
// file that replaces the original once complete, so that a failure at any point leaves the
// original as it was. Otherwise the edit runs in place, staged in memory and applied in one go,
// so that a failure half-way puts back what it overwrote. Failures go to the caller.
void EditChunkFile(const char* path, bool little_endian, velora_io::abort_callback& abort,
                   const chunk_predicate& is_tag, const chunk_edit& prepare,
                   const chunk_edit& edit);

// Opens a file on disk (mode 0 read-only, 1 read-write with the exclusive lock) whose space can
// be reserved with ReserveFileSize.
std::shared_ptr<stream_io::file> OpenDiskFile(const char* path, int open_mode,
                                              velora_io::abort_callback& abort);

// Makes room for a file of size bytes before any byte moves, so that a full disk fails the edit
// while the file is still as it was. A file that is already that long is left alone.
void ReserveFileSize(stream_io::file& file, uint64_t size, velora_io::abort_callback& abort);

}  // namespace riff_chunk_file

namespace riff_chunk_file_testing {

// Wraps the file that EditChunkFile edits (the original or the copy) and the files that
// OpenDiskFile opens, so that tests can make their operations fail. An empty function restores the
// plain file.
using file_wrapper =
    std::function<std::shared_ptr<stream_io::file>(std::shared_ptr<stream_io::file>)>;
void set_file_wrapper(file_wrapper wrapper);

}  // namespace riff_chunk_file_testing
