/*
 * Reads MP4 files into the player's metadata record for SMp4File. Each call opens the file through
 * opened_mp4 with only the open flags it needs, lets lib4pm::mp4file parse it, and then copies the
 * results across. ReadTag goes through TagsToRecord, which turns the tag map into fields via
 * Mp4TagsToRecordFields, stores the freeform means that are not iTunes ones as lines that
 * Mp4FreeformMean reads back, and hands the covers to the store. ReadHeader fills in length,
 * bitrate, sample rate and codec fields from the first audio track and the first video track.
 * ReadTag and ReadHeader log the library and standard exceptions they catch and return
 * kAudioFileFailed, but let std::bad_alloc through.
 */
#include "mp4/mp4_file.h"

#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "core/field_mapping.h"
#include "core/file_fs.h"
#include "core/log.h"
#include "core/metadata_helpers.h"
#include "formats/fields_for_tag.h"
#include "formats/id3v2/txxx_names.h"
#include "formats/image_type.h"
#include "mp4/lib4pm/item_list.h"
#include "mp4/lib4pm/mp4file.h"
#include "mp4/mp4_reader.h"

namespace {

// One opened file and its model; the file is closed when this ends.
class opened_mp4 {
public:
    // Opening and parsing both happen here, so any failure throws before the object exists. abort_
    // is declared before file_, so it is already constructed when it is passed to open.
    opened_mp4(const char* path, uint32_t flags) : file_(std::make_shared<stream_io::file_fs>()) {
        file_->open(path, stream_io::file_fs::open_mode_read, abort_);
        SMp4Reader reader(file_);
        model.Mp4FileOpen(reader, true, flags);
    }
    // Closing here means the file is released on every exit from a reading call, including
    // exceptions thrown after construction.
    ~opened_mp4() { file_->close(); }
    opened_mp4(const opened_mp4&) = delete;
    opened_mp4& operator=(const opened_mp4&) = delete;

    lib4pm::mp4file model;

private:
    velora_io::abort_callback_impl abort_;
    std::shared_ptr<stream_io::file_fs> file_;
};

// Map names without a rename keep their own name. For example, "Date" gives "YEAR" and "ARTIST"
// stays "ARTIST". The pointer returned may point into map_name, so it is only good while that
// string lives.
const char* RecordFieldName(const std::string& map_name) {
    for (const auto& rename : mp4_read_renames) {
        if (lib4pm::equals_nocase(map_name, rename.map_name))
            return rename.record_field;
    }
    return map_name.c_str();
}

// CR LF and lone CR become LF.
std::string UnixLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        // The LF of a CR LF pair is skipped, so the pair yields a single LF.
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return out;
}

// Only a cover with number 0 can be front (3) or back (4), decided by its description. Every other
// cover, and any other description, gets 0.
uint64_t CoverPictureType(const lib4pm::cover_entry& cover) {
    if (cover.number != 0)
        return 0;
    if (lib4pm::equals_nocase(cover.description, "front cover"))
        return 3;
    if (lib4pm::equals_nocase(cover.description, "back cover"))
        return 4;
    return 0;
}

// Data type 13 is taken as JPEG and 14 as PNG; for any other data type the MIME type comes from
// sniffing the bytes.
const char* CoverMimeType(const lib4pm::cover_entry& cover) {
    if (cover.data_type == 13)
        return "image/jpeg";
    if (cover.data_type == 14)
        return "image/png";
    return ImageTypeToMimeType(ImageTypeSniff(cover.bytes.data(), cover.bytes.size()));
}

// Covers of fewer bytes are counted but not added.
constexpr size_t kMinCoverSize = 11;

// The model's cover bytes move into the record's payloads.
void TagsToRecord(lib4pm::mp4file& model, meta_data::IMetaData_v2& meta,
                  meta_data::IMetaDataStore* store) {
    // count adds up the byte lengths of names, values and covers. It becomes tag_size_prepended
    // and decides whether the record is marked as tagged.
    uint64_t count = Mp4TagsToRecordFields(model.get_tags(), meta);
    // Removing the info first keeps means from an earlier read of the same record from surviving
    // when this file has none.
    meta.InfoRemove(mp4_freeform_means_info);
    if (const std::string means = Mp4FreeformMeans(model.get_tags()); !means.empty())
        meta.InfoSet(mp4_freeform_means_info, means.c_str());
    // Covers are cleared even without a store; with a null store no cover is added.
    meta.CoverRemoveAll();
    if (store) {
        for (lib4pm::cover_entry& picture : model.covers) {
            auto cover = std::make_shared<meta_data::SMetaDataCover_v2>();
            cover->SetType(CoverPictureType(picture));
            const char* mime = CoverMimeType(picture);
            if (mime && *mime)
                cover->SetMimeType(mime);
            // Counting before the size check means covers too small to add still add to the tag
            // size.
            count += picture.bytes.size();
            if (picture.bytes.size() < kMinCoverSize)
                continue;
            // The store copies the bytes only when it does not hold them yet.
            meta_data::AddReadCover(meta, cover, picture.bytes.data(), picture.bytes.size(),
                                    *store);
        }
    }
    meta.InfoSetInt(meta_data::info::tag_size_prepended, static_cast<int64_t>(count));
    // Only a non-zero count sets the tag fields here and applies the field mappings on read.
    if (count != 0) {
        meta.InfoSet(meta_data::info::tag, "MP4");
        meta.InfoSet(meta_data::info::tag_read, kMp4FieldsOrigin);
        ApplyFieldMappingsOnRead(field_mapping_kind::mp4, meta);
    }
}

// llround rounds halves away from zero. For example, 127500 bit/s gives 128 and 127499 gives 127.
int64_t RoundedKbps(uint32_t bits_per_second) {
    return std::llround(static_cast<double>(bits_per_second) / 1000.0);
}

void HeaderToRecord(const lib4pm::mp4file& model, meta_data::IMetaData_v2& meta) {
    size_t audio = 0, video = 0;
    bool audio_found = false, video_found = false;
    // The first track of each kind wins; an index stays 0 when no track of that kind is found.
    for (size_t i = 0; i < model.get_track_count(); ++i) {
        const uint32_t kind = model.get_track_kind(i);
        if (!audio_found && lib4pm::kind_is_audio(kind))
            audio = i, audio_found = true;
        if (!video_found && lib4pm::kind_is_video(kind))
            video = i, video_found = true;
    }
    const lib4pm::track_info info = model.get_track_info(audio);
    int64_t seconds = 0;
    // For example, a media duration of 441000 at timescale 44100 gives 10 seconds. An unknown
    // duration or a zero timescale leaves the length at 0.
    if (info.media_duration != lib4pm::unknown_duration && info.media_timescale != 0)
        seconds = std::llround(static_cast<double>(info.media_duration) / info.media_timescale);
    meta.InfoSetLength(seconds);
    meta.InfoSetInt(meta_data::info::bitrate, RoundedKbps(info.bitrate));
    meta.InfoSetInt(meta_data::info::samplerate, info.media_timescale);
    meta.InfoSetInt(meta_data::info::mode, info.channels);
    meta.InfoSetInt(meta_data::info::subsong_count,
                    static_cast<int64_t>(model.get_chapter_count()));
    if (info.bits_per_sample != 0)
        meta.InfoSetInt("bitspersample", info.bits_per_sample);
    // For example, an ALAC kind gives "MPEG-4 ALAC", and an mp4a track with object type 0x67 gives
    // "MPEG-4 AAC LC".
    const std::string codec =
        std::string("MPEG-4 ") +
        Mp4CodecName(model.get_track_kind(audio), model.get_track_object_type(audio));
    meta.InfoSet(meta_data::info::codec, codec.c_str());

    const uint32_t video_kind = model.get_track_kind(video);
    // Without a video track the index is 0, so this check keeps an audio track 0 from filling in
    // the video fields.
    if (!lib4pm::kind_is_video(video_kind))
        return;
    const std::string& compressor = model.get_track_compressor_name(video);
    // A compressor name takes precedence over the sample kind; kinds other than the three listed
    // leave video_codec unset.
    if (!compressor.empty())
        meta.InfoSet("video_codec", compressor.c_str());
    else if (video_kind == lib4pm::sample_kind::avc1)
        meta.InfoSet("video_codec", "avc1");
    else if (video_kind == lib4pm::sample_kind::hev1)
        meta.InfoSet("video_codec", "hev1");
    else if (video_kind == lib4pm::sample_kind::hvc1)
        meta.InfoSet("video_codec", "hvc1");
    const lib4pm::track_info video_info = model.get_track_info(video);
    meta.InfoSetInt("video_height", video_info.height);
    meta.InfoSetInt("video_width", video_info.width);
    meta.InfoSetInt("video_bitrate", RoundedKbps(video_info.bitrate));
}

}  // namespace

uint64_t Mp4TagsToRecordFields(const lib4pm::tag_map& tags, meta_data::IMetaData_v2& meta) {
    uint64_t count = 0;
    for (const auto& [name, entry] : tags) {
        // The name counts once per entry, and each of its values adds its own length.
        count += name.size();
        for (const std::string& value : entry.values) {
            count += value.size();
            // Technical entries become information fields, except ReplayGain ones, which become
            // fields; all other entries are added under their record names.
            if (entry.kind == lib4pm::kind_technical) {
                if (IsReplayGainField(name))
                    meta.MetaSet(name.c_str(), value.c_str());
                else
                    meta.InfoSet(name.c_str(), value.c_str());
                continue;
            }
            const char* field = RecordFieldName(name);
            // Only lyrics get their line ends changed, and the test uses the map name, not the
            // renamed field.
            if (lib4pm::equals_nocase(name, "LYRICS"))
                meta.MetaAdd(field, UnixLineEnds(value).c_str());
            else
                meta.MetaAdd(field, value.c_str());
        }
    }
    return count;
}

std::string Mp4FreeformMeans(const lib4pm::tag_map& tags) {
    std::string lines;
    for (const auto& [name, entry] : tags) {
        // Entries are skipped when they are not freeform, have no mean, use the iTunes mean, or
        // hold a tab or line break that would break the line format.
        if (entry.kind != lib4pm::kind_tag || entry.data.empty() ||
            lib4pm::equals_nocase(entry.data, lib4pm::itunes_mean) ||
            (name + entry.data).find_first_of("\t\n") != std::string::npos)
            continue;
        // For example, items A with mean m1 and B with mean m2 give "A\tm1\nB\tm2".
        lines += (lines.empty() ? "" : "\n") + name + '\t' + entry.data;
    }
    return lines;
}

std::string Mp4FreeformMean(const meta_data::IMetaData_v2& record, std::string_view name) {
    std::string_view rest = record.InfoGet(mp4_freeform_means_info);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // The last line has no newline after it, so it ends the scan.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t tab = line.find('\t');
        // A line counts only with a tab and a non-empty mean after it; the first matching line
        // wins.
        if (tab != std::string_view::npos && tab + 1 < line.size() &&
            lib4pm::equals_nocase(line.substr(0, tab), name))
            return std::string(line.substr(tab + 1));
    }
    return {};
}

// The kind table is tried first, then the object type. For example, an mp4a track, whose kind is
// not in the first table, with object type 0x40 gives "AAC", and a track matching neither table
// gives "Unknown Profile".
const char* Mp4CodecName(uint32_t kind, uint32_t object_type) {
    for (const auto& row : mp4_codec_names) {
        if (row.kind == kind)
            return row.name;
    }
    for (const auto& row : mp4_object_type_names) {
        if (row.object_type == object_type)
            return row.name;
    }
    return mp4_unknown_profile;
}

VLAudioFileResult SMp4File::GetSubsongCount(const char* path, std::uint32_t& count,
                                            velora_io::abort_callback&) {
    // Every exception here, std::bad_alloc included, becomes kAudioFileFailed.
    try {
        opened_mp4 file(path, mp4_read_flags::subsong_count);
        count = static_cast<std::uint32_t>(file.model.get_chapter_count());
        return kAudioFileDone;
    } catch (...) {
        return kAudioFileFailed;
    }
}

VLAudioFileResult SMp4File::ReadData(const char* path, std::uint32_t subsong,
                                     meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                     meta_data::IMetaDataStore& store,
                                     velora_io::abort_callback& abort) {
    // ReadTag's result is not used; ReadData returns what ReadHeader returns.
    ReadTag(path, subsong, meta, tag_types, store, abort);
    return ReadHeader(path, subsong, meta, abort);
}

VLAudioFileResult SMp4File::ReadTag(const char* path, std::uint32_t, meta_data::IMetaData_v2& meta,
                                    std::int64_t, meta_data::IMetaDataStore& store,
                                    velora_io::abort_callback&) {
    try {
        opened_mp4 file(path, mp4_read_flags::tag);
        // An item the file no longer holds does not stay from an earlier read of the record.
        for (const char* name : mp4_info_items) meta.InfoRemove(name);
        TagsToRecord(file.model, meta, &store);
        // These are set even when the file holds no items, so an untagged MP4 file still shows
        // "MP4".
        meta.InfoSet(meta_data::info::tag, "MP4");
        meta.InfoSet(meta_data::info::tag_read, kMp4FieldsOrigin);
        if (file.model.has_nero_tags())
            meta.InfoAppend(meta_data::info::tag, "Nero", " ");
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const lib4pm::exception& e) {
        velora_log::error("Library exception during reading of MP4 tag from file '%s': %s", path,
                          e.what());
        // The list shows why the file has no tags (its "Tag" column).
        if (dynamic_cast<const lib4pm::exception_damaged_item*>(&e))
            meta.InfoSet(meta_data::info::tag_read, (std::string("ERROR: ") + e.what()).c_str());
    } catch (const std::exception& e) {
        velora_log::error("Exception during reading of MP4 tag from file '%s': %s", path, e.what());
    } catch (...) {
        velora_log::error("Exception during reading of MP4 tag from file '%s'", path);
    }
    // Every exception that is caught and not rethrown ends here as a failed read.
    return kAudioFileFailed;
}

VLAudioFileResult SMp4File::ReadHeader(const char* path, std::uint32_t,
                                       meta_data::IMetaData_v2& meta, velora_io::abort_callback&) {
    try {
        opened_mp4 file(path, mp4_read_flags::header);
        HeaderToRecord(file.model, meta);
        return kAudioFileDone;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const lib4pm::exception& e) {
        velora_log::error("Library exception during reading of MP4 header from file '%s': %s", path,
                          e.what());
    } catch (const std::exception& e) {
        velora_log::error("Exception during reading of MP4 header from file '%s': %s", path,
                          e.what());
    } catch (...) {
    }
    return kAudioFileFailed;
}
