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
#include "core/filetemp.h"
#include "core/stream_io.h"
#include "handler/audio_file_handler.h"

namespace ape_tagged {

// An in-place edit staged in memory over a file. Reads see the edit's own writes and resizes;
// nothing reaches the file until commit(), which applies the result with as little change as
// possible: each region whose bytes differ in one write (the bytes beyond the old end joined to
// the region that reaches it), from the last region to the first, then a final cut. A process
// killed part-way thus leaves each region whole, old or new, and a file that grows or keeps
// its size has its last region (a tag at the end) switched by one write. When a step of the
// commit fails, what it changed is put back and the exception passes on. Meant for tag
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
    // Whether the edit makes the file shorter: its cut comes after the writes, so a process
    // killed between them leaves the old end behind the new bytes.
    bool shrinks() const;
    // Whether the edit writes nothing at or after position `below`, so that (made shorter) it is
    // a cut of the end plus, at most, changes in front of `below`.
    bool writes_only_below(t_filesize below) const;
    // Applies the staged edit to a byte-for-byte copy of the file instead.
    void commit_to(stream_io::file& copy, velora_io::abort_callback& abort);

private:
    struct region {
        t_filesize position;
        std::vector<uint8_t> bytes;
    };
    // Copies [from, from + count) of the staged content.
    void copy_out(t_filesize from, t_size count, uint8_t* out, velora_io::abort_callback& abort);
    // Regions of the old extent of the file that the commit has to write.
    std::vector<std::pair<t_filesize, t_filesize>> changed_ranges() const;
    // The writes that turn the file into the staged content, in file order.
    std::vector<region> writes(velora_io::abort_callback& abort);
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
// Removes the trailing ID3v1 tags with any Lyrics3v2 blocks (mask 16) and the APE tags (mask 8 or
// 32) in place, in whatever order they end the file; the trailing tags of the kinds not selected
// stay as they are.
void RemoveTrailingTags(stream_io::file& file, int64_t mask, velora_io::abort_callback& abort);
// Writes the APEv2 tag (mask 8 or 32, from the record with the "APEv2" field mappings applied)
// and the ID3v1 tag (mask 16, from the record as given) in place.
void WriteTags(stream_io::file& file, const meta_data::IMetaData_v2& meta, int64_t mask,
               meta_data::IMetaDataStore& store, velora_io::abort_callback& abort);

// Runs an in-place edit on a staged copy of the file and commits it: when the edit or the commit
// throws, the file is as it was and the exception passes on.
void EditInPlace(stream_io::file& file, velora_io::abort_callback& abort,
                 const std::function<void(stream_io::file&)>& edit);

// The same for files whose tags end the file (found from its end): an edit that makes the
// file shorter and writes new bytes goes through a complete copy that replaces the file at
// path, since its cut cannot come in the same write as its new bytes; a plain cut and any edit
// that does not shorten the file are committed in place.
void EditTrailingTags(stream_io::file& file, const char* path, velora_io::abort_callback& abort,
                      const std::function<void(stream_io::file&)>& edit);

// Applies a staged edit of the file at path to a copy of it, which then replaces the file
// (the original stays untouched until that swap; a failure removes the copy). The copy is used
// through wrap (the test seam of the handler family).
using file_wrap_function =
    std::function<std::shared_ptr<stream_io::file>(std::shared_ptr<stream_io::file>)>;
void CommitThroughCopy(staged_edit& staged, stream_io::file& file, const char* path,
                       velora_io::abort_callback& abort, const file_wrap_function& wrap);

// Puts a complete, closed copy in the place of the file at path; when that fails, throws
// stream_io::exception_io, the copy removed as CommitTemporaryFile says.
void ReplaceWithCopy(stream_io::filetemp& copy, const char* path);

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

// The handlers whose only tags are the trailing APEv2 and ID3v1 tags (WavPack, Musepack): they
// use these masks whatever the caller asks for, and a full read is the tag read followed by the
// stream information of the derived handler.
class SApeTrailingTagsFile : public SApeTaggedFile {
public:
    static constexpr std::int64_t kReadMask = 48;
    static constexpr std::int64_t kRemoveMask = 48;
    static constexpr std::int64_t kWriteMask = 32;

    // The tag read, then ReadHeader; answers the header read's result.
    VLAudioFileResult ReadData(const char* path, std::uint32_t subsong,
                               meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;
    VLAudioFileResult ReadTag(const char* path, std::uint32_t subsong,
                              meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                              meta_data::IMetaDataStore& store,
                              velora_io::abort_callback& abort) override;
    VLAudioFileResult RemoveTag(const char* path, std::uint32_t subsong, std::int64_t tag_types,
                                velora_io::abort_callback& abort) override;
    VLAudioFileResult WriteTag(const char* path, std::uint32_t subsong,
                               const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;
};
