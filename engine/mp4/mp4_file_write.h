// Writing and removing the tags of MP4 files: the tag record becomes the model's tag map and
// covers, the library rebuilds the movie box, and the file is changed in place or replaced by a
// complete new version through a temporary file (CommitTemporaryFile). An item of the file whose
// fields the record still holds as the file reads is copied byte for byte, in its place.
//
// Either way a failure leaves the file as it was: the in-place change is staged in memory and
// put back when its writing fails half-way, a rewrite only reads the original. A file opened for
// writing stays locked until the new version has taken its place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/stream_io.h"
#include "handler/audio_file_handler.h"
#include "mp4/lib4pm/ilst_writer.h"
#include "mp4/lib4pm/tag_map.h"

// Renames of record fields into tag-map names (names compare without ASCII case). The track and
// disc fields are split at their first "/" into number and total instead.
struct TMp4WriteRename {
    const char* record_field;
    const char* map_name;
};

inline constexpr TMp4WriteRename mp4_write_renames[] = {
    {"UNSYNCEDLYRICS", "lyrics"},
    {"BPM", "tempo"},
    {"ITUNNORM", "iTunNORM"},
    {"ITUNSMPB", "iTunSMPB"},
    {"ITUNES_CDDB_IDS", "iTunes_CDDB_IDs"},
    {"ITUNMOVI", "iTunMOVI"},
    {"ITUNEXTC", "iTunEXTC"},
};

// Data-box type codes of covers.
inline constexpr uint32_t mp4_cover_jpeg = 13;
inline constexpr uint32_t mp4_cover_png = 14;

// The record's tag fields and its "tool" and "cdec" information fields as a tag map.
lib4pm::tag_map Mp4RecordToTagMap(const meta_data::IMetaData_v2& record);

// The record's covers with their payloads from the store. A cover whose payload the store does
// not hold is left out (and logged); a payload's length is its own.
std::vector<lib4pm::cover_entry> Mp4RecordCovers(const meta_data::IMetaData_v2& record,
                                                 meta_data::IMetaDataStore& store,
                                                 const char* path);

// The first track or disc number or total of the record that a write would refuse, because
// "trkn" or "disk" cannot hold it (see lib4pm::ilst_unwritable_number); the record is taken as a
// write takes it, with the current field mappings. None when the write would hold them all.
std::optional<lib4pm::unwritable_number> Mp4UnwritableNumber(const meta_data::IMetaData_v2& meta);

// The work of SMp4File::WriteTag and SMp4File::RemoveTag: 1 written, 0 a library failure or a
// failed commit of the temporary file, -1 any other failure.
VLAudioFileResult Mp4WriteTag(const char* path, std::uint32_t subsong,
                              const meta_data::IMetaData_v2& meta, meta_data::IMetaDataStore& store,
                              velora_io::abort_callback& abort);
VLAudioFileResult Mp4RemoveTag(const char* path, std::uint32_t subsong,
                               velora_io::abort_callback& abort);

// Tests wrap the files that a write opens (to inject faults); the default uses them as they are.
// Returns the previous wrapper; an empty one restores the default.
namespace mp4_file_testing {
enum class file_role {
    target,     // the file being written (opened read-write and locked)
    temporary,  // the temporary file that receives a rewritten file
};
using file_wrapper =
    std::function<std::shared_ptr<stream_io::file>(std::shared_ptr<stream_io::file>, file_role)>;
file_wrapper set_file_wrapper(file_wrapper wrapper);
}  // namespace mp4_file_testing
