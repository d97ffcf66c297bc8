// The handler of MP4 files (".mp4", ".m4a", ".m4b", ".m4v", ".m4r"): the item list and the Nero
// tag block through the MP4 library, chapters as subsongs, and the stream information of the
// first audio and video tracks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "handler/audio_file_handler.h"
#include "mp4/lib4pm/mp4file.h"

// Sample-entry kinds (the library's numbering) and the codec names "codec" shows after "MPEG-4 ".
struct TMp4CodecName {
    uint32_t kind;
    const char* name;
};

inline constexpr TMp4CodecName mp4_codec_names[] = {
    {4, "AC3"},  {5, "E-AC3"}, {6, "ALAC"},  {7, "AMR"},  {8, "AMR-WB"}, {9, "TWOS"},
    {10, "PCM"}, {11, "FLAC"}, {14, "MP4V"}, {15, "AVC"}, {16, "HEVC"},  {17, "HEVC"},
};

// MPEG-4 object types of the decoder configuration, for every other kind ("mp4a" above all).
struct TMp4ObjectTypeName {
    uint32_t object_type;
    const char* name;
};

inline constexpr TMp4ObjectTypeName mp4_object_type_names[] = {
    {0x40, "AAC"},     {0x66, "AAC Main"}, {0x67, "AAC LC"},
    {0x68, "AAC SSR"}, {0x69, "MP2/MP3"},  {0x6B, "MP1"},
};
inline constexpr char mp4_unknown_profile[] = "Unknown Profile";

// The items read as information fields (the encoder and the codec item), which a removal of the
// tag keeps.
inline constexpr const char* mp4_info_items[] = {"tool", "cdec"};

// Renames of kind-1 tag-map names into record fields (names compare without ASCII case).
struct TMp4FieldRename {
    const char* map_name;
    const char* record_field;
};

inline constexpr TMp4FieldRename mp4_read_renames[] = {
    {"date", "YEAR"},       {"tracknumber", "TRACK"},     {"tempo", "BPM"},
    {"disc", "DISCNUMBER"}, {"LYRICS", "UNSYNCEDLYRICS"},
};

// What each reading operation asks the library to read (lib4pm::open_flag bits): one light
// parse per call, never the sample tables a call does not use. Chapters need the chunk tables
// of a chapter track and the gapless item; the stream information needs the tables of the audio
// and video tracks; tags need none at all.
namespace mp4_read_flags {
namespace of = lib4pm::open_flag;
inline constexpr uint32_t subsong_count = of::sample_locations | of::tags;
inline constexpr uint32_t tag = of::tags | of::covers | of::timing;
inline constexpr uint32_t header = of::sample_locations | of::tags | of::audio | of::video;
}  // namespace mp4_read_flags

// The means of the freeform items ("----") read whose mean is not the usual "com.apple.iTunes",
// which the record's fields do not hold: one line per item, its tag-map name (the record field,
// before the field mappings), a tab, the mean. A write gives an item the mean of the first line
// of its name, else the mean it has in the file, else "com.apple.iTunes"; so an item that comes
// back into a file that lacks it keeps its mean.
inline constexpr char mp4_freeform_means_info[] = "mp4_freeform_means";

// The "mp4_freeform_means" lines of the tag map's freeform items (names or means holding a tab
// or a line break are left out); empty when every item has the usual mean.
std::string Mp4FreeformMeans(const lib4pm::tag_map& tags);

// The mean the record's "mp4_freeform_means" gives the name (compared without ASCII case);
// empty when none.
std::string Mp4FreeformMean(const meta_data::IMetaData_v2& record, std::string_view name);

// Puts the fields of a tag map into the record as reading does (before the field mappings):
// technical fields as information fields (ReplayGain ones as fields), the others under their
// record names, lyrics with LF line ends. Returns the bytes of names and values.
uint64_t Mp4TagsToRecordFields(const lib4pm::tag_map& tags, meta_data::IMetaData_v2& meta);

// The codec text after "MPEG-4 " for a track's kind and object type.
const char* Mp4CodecName(uint32_t kind, uint32_t object_type);

class SMp4File final : public IAudioFile {
public:
    VLAudioFileResult GetSubsongCount(const char* path, std::uint32_t& count,
                                      velora_io::abort_callback& abort) override;
    VLAudioFileResult ReadData(const char* path, std::uint32_t subsong,
                               meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;
    VLAudioFileResult ReadHeader(const char* path, std::uint32_t subsong,
                                 meta_data::IMetaData_v2& meta,
                                 velora_io::abort_callback& abort) override;
    VLAudioFileResult ReadTag(const char* path, std::uint32_t subsong,
                              meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                              meta_data::IMetaDataStore& store,
                              velora_io::abort_callback& abort) override;
    // Writing and removing (mp4_file_write.cpp): 1 written, 0 a library failure or a failed
    // commit of the temporary file, -1 any other failure.
    VLAudioFileResult RemoveTag(const char* path, std::uint32_t subsong, std::int64_t tag_types,
                                velora_io::abort_callback& abort) override;
    VLAudioFileResult WriteTag(const char* path, std::uint32_t subsong,
                               const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;
};
