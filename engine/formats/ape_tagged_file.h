// SApeTaggedFile: the shared base of the handlers whose tags sit behind the audio data
// (trailing APEv2/APEv1 and ID3v1 tags), and the pieces that those handlers share: the tag
// operations on an opened file, and the staged in-place edit that leaves a file as it was when
// a write fails half-way.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/file_fs.h"
#include "core/stream_io.h"
#include "handler/audio_file_handler.h"

namespace ape_tagged {

// An in-place edit staged in memory over a file. Reads see the edit's own writes and resizes;
// nothing reaches the file until commit(), which applies the result with as little change as
// possible: first the bytes beyond the old end (so that a full disk fails before anything that
// was there is overwritten), then the regions whose bytes differ, then a final cut. When a step
// of the commit fails, what it changed is put back and the exception passes on. Meant for tag
// regions: the staged bytes and the overwritten originals are held in memory.
class staged_edit final : public stream_io::file {
public:
    using t_size = stream_io::t_size;
    using t_filesize = stream_io::t_filesize;

    staged_edit(stream_io::file& inner, velora_io::abort_callback& abort);

    t_size read(void* buffer, t_size count, velora_io::abort_callback& abort) override;
    // Like a disk file: writes at the position, growing the file when they pass its end.
    void write(const void* buffer, t_size count, velora_io::abort_callback& abort) override;
    t_filesize get_size(velora_io::abort_callback& abort) override;
    t_filesize get_position(velora_io::abort_callback& abort) override;
    void resize(t_filesize size, velora_io::abort_callback& abort) override;
    // Beyond the end throws stream_io::exception_io_seek_out_of_range, as on disk.
    void seek(t_filesize position, velora_io::abort_callback& abort) override;
    bool can_seek() override { return true; }
    void reopen(velora_io::abort_callback& abort) override { seek(0, abort); }
    void close() override {}
    const char* get_path() override { return inner_.get_path(); }

    // Applies the staged edit to the file (see above).
    void commit(velora_io::abort_callback& abort);

private:
    struct region {
        t_filesize position;
        std::vector<uint8_t> bytes;
    };
    // Copies [from, from + count) of the staged content.
    void copy_out(t_filesize from, t_size count, uint8_t* out, velora_io::abort_callback& abort);
    // Regions of the old extent of the file that the commit has to write.
    std::vector<std::pair<t_filesize, t_filesize>> changed_ranges() const;
    void put_back(const std::vector<region>& overwritten, bool grown) noexcept;

    stream_io::file& inner_;
    t_filesize original_size_;
    t_filesize size_;
    // Bytes of the file from this offset on were cut during the edit: unless written again
    // they read as zeros.
    t_filesize floor_;
    t_filesize position_ = 0;
    // Written bytes, by position; never overlapping or touching.
    std::map<t_filesize, std::vector<uint8_t>> extents_;
};

}  // namespace ape_tagged

// Tests wrap the files that the handlers of this family open (to inject faults); the default
// uses them as they are. Returns the previous wrapper; an empty one restores the default.
namespace ape_tagged_testing {
using file_wrapper =
    std::function<std::shared_ptr<stream_io::file>(std::shared_ptr<stream_io::file>)>;
file_wrapper set_file_wrapper(file_wrapper wrapper);
// The file to use for I/O on `opened`: the wrapped one while a wrapper is set.
std::shared_ptr<stream_io::file> wrap(std::shared_ptr<stream_io::file> opened);
}  // namespace ape_tagged_testing

namespace ape_tagged {

// Mask bits as this family reads them.
inline constexpr int64_t kReadId3v1 = 17;  // 1 or 16, inside ReadID3v1
inline constexpr int64_t kId3v1 = 16;      // removing and writing
inline constexpr int64_t kApe = 40;        // 8 or 32
inline constexpr int64_t kLeadingId3v2 = 64;

// The trailing tags of an opened file into the record.
void ReadTags(stream_io::file& file, meta_data::IMetaData_v2& meta, int64_t mask,
              meta_data::IMetaDataStore* store, velora_io::abort_callback& abort);
// Removes the trailing ID3v1 tag (mask 16) and the APE tag (mask 8 or 32) in place; an ID3v1
// tag is kept when the mask does not contain 16.
void RemoveTrailingTags(stream_io::file& file, int64_t mask, velora_io::abort_callback& abort);
// Writes the APEv2 tag (mask 8 or 32, from the record with the "APEv2" field mappings applied)
// and the ID3v1 tag (mask 16, from the record as given) in place.
void WriteTags(stream_io::file& file, const meta_data::IMetaData_v2& meta, int64_t mask,
               meta_data::IMetaDataStore& store, velora_io::abort_callback& abort);

// Runs an in-place edit on a staged copy of the file and commits it: when the edit or the commit
// throws, the file is as it was and the exception passes on.
void EditInPlace(stream_io::file& file, velora_io::abort_callback& abort,
                 const std::function<void(stream_io::file&)>& edit);

}  // namespace ape_tagged

class SApeTaggedFile : public IAudioFile {
public:
    // The trailing tags with the caller's mask: 1 read, -1 failed.
    VLAudioFileResult ReadTag(const char* path, std::uint32_t subsong,
                              meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                              meta_data::IMetaDataStore& store,
                              velora_io::abort_callback& abort) override;
    // 1 done, 0 failed (the file is then as it was, or without its leading ID3v2 tag when the
    // failure came after that step).
    VLAudioFileResult RemoveTag(const char* path, std::uint32_t subsong, std::int64_t tag_types,
                                velora_io::abort_callback& abort) override;
    // 1 done, 0 failed (the file is then as it was); an empty record removes the tags.
    VLAudioFileResult WriteTag(const char* path, std::uint32_t subsong,
                               const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;
};
