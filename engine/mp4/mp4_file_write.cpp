#include "mp4/mp4_file_write.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/field_mapping.h"
#include "core/file_fs.h"
#include "core/file_replace.h"
#include "core/filetemp.h"
#include "core/log.h"
#include "core/metadata.h"
#include "core/metadata_helpers.h"
#include "formats/ape_tagged_file.h"
#include "formats/fields_for_tag.h"
#include "formats/id3v2/txxx_names.h"
#include "formats/image_type.h"
#include "mp4/lib4pm/moov_rebuild.h"
#include "mp4/lib4pm/mp4file.h"
#include "mp4/lib4pm/structure_check.h"
#include "mp4/mp4_file.h"
#include "mp4/mp4_reader.h"

namespace mp4_file_testing {

namespace {
file_wrapper& current_wrapper() {
    static file_wrapper wrapper;
    return wrapper;
}
}  // namespace

file_wrapper set_file_wrapper(file_wrapper wrapper) {
    return std::exchange(current_wrapper(), std::move(wrapper));
}

}  // namespace mp4_file_testing

namespace {

using mp4_file_testing::file_role;

std::shared_ptr<stream_io::file> Wrap(std::shared_ptr<stream_io::file> file, file_role role) {
    const auto& wrapper = mp4_file_testing::current_wrapper();
    return wrapper ? wrapper(std::move(file), role) : file;
}

// Hands out the temporary file of a rewrite, made on first use beside the target.
class my_temporary_file_server final : public lib4pm::temporary_file_server {
public:
    my_temporary_file_server(const char* path, velora_io::abort_callback& abort)
        : path_(path), abort_(abort) {}

    lib4pm::file_reader_writer& get_temporary_file() override {
        if (!temporary_) {
            temporary_ = stream_io::filetemp::g_create(path_, abort_);
            writer_ = std::make_unique<SMp4Reader>(Wrap(temporary_, file_role::temporary));
        }
        return *writer_;
    }

    bool used() const { return temporary_ != nullptr; }
    stream_io::filetemp& temporary() { return *temporary_; }
    void close() {
        writer_.reset();
        temporary_->close();
    }
    // Closes and deletes the temporary file, wherever it lies, and its private folder.
    void discard() noexcept {
        if (!temporary_)
            return;
        writer_.reset();
        temporary_->discard();
    }

private:
    std::string path_;
    velora_io::abort_callback& abort_;
    std::shared_ptr<stream_io::filetemp> temporary_;
    std::unique_ptr<SMp4Reader> writer_;
};

const char* MapName(const char* field) {
    for (const auto& rename : mp4_write_renames) {
        if (lib4pm::equals_nocase(field, rename.record_field))
            return rename.map_name;
    }
    return field;
}

// Each non-ASCII character of the name becomes "?".
std::string AsciiName(std::string_view name) {
    std::string out;
    for (char c : name) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80)
            out.push_back(c);
        else if ((byte & 0xC0) != 0x80)
            out.push_back('?');
    }
    return out;
}

// A number with blanks (spaces, tabs, line breaks) around it is the number alone; any other
// text stays as typed.
std::string NumberWithoutBlanksAround(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return std::string(text);
    const std::string_view inner = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    if (!std::all_of(inner.begin(), inner.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::string(text);
    return std::string(inner);
}

// "3/12" gives the number 3 and returns the total 12; a value without "/" gives only the number.
// Blanks around either number do not count (" 4 / 9" is 4 of 9, as a paste from a web page
// leaves it).
std::optional<std::string> SplitIndex(lib4pm::tag_map& map, const char* number_name,
                                      const std::string& value) {
    const size_t slash = value.find('/');
    map.set_single(number_name, NumberWithoutBlanksAround(std::string_view(value).substr(0, slash)),
                   lib4pm::kind_tag);
    if (slash == std::string::npos)
        return std::nullopt;
    return NumberWithoutBlanksAround(std::string_view(value).substr(slash + 1));
}

bool IsTrackField(const char* name) {
    return lib4pm::equals_nocase(name, "track") || lib4pm::equals_nocase(name, "tracknumber");
}

bool IsDiscField(const char* name) {
    return lib4pm::equals_nocase(name, "disc") || lib4pm::equals_nocase(name, "discnumber");
}

uint32_t CoverDataType(const meta_data::IMetaDataCover& cover, const std::vector<uint8_t>& bytes) {
    if (lib4pm::equals_nocase(cover.GetMimeType(), "image/jpeg"))
        return mp4_cover_jpeg;
    if (lib4pm::equals_nocase(cover.GetMimeType(), "image/png"))
        return mp4_cover_png;
    switch (ImageTypeSniff(bytes.data(), bytes.size())) {
        case image_type::kJpeg:
            return mp4_cover_jpeg;
        case image_type::kPng:
            return mp4_cover_png;
        default:
            return 0;
    }
}

// A freeform item takes the mean the record gives it, else the mean it had in the file.
void KeepStoredData(const meta_data::IMetaData_v2& record, const lib4pm::tag_map& stored,
                    lib4pm::tag_map& tags) {
    for (const auto& [name, entry] : stored) {
        if (lib4pm::tag_entry* written = lib4pm::tag_map_find(tags, name))
            written->data = entry.data;
    }
    for (auto& [name, entry] : tags) {
        if (entry.kind != lib4pm::kind_tag)
            continue;
        if (std::string mean = Mp4FreeformMean(record, name); !mean.empty())
            entry.data = std::move(mean);
    }
}

// Each item's fields as the map to write holds them while nobody touches them: put into a record
// as reading does (a date without its time of day, LF line ends), then mapped back as a write
// maps its record. The item-list writer copies an item whose fields the map holds so, which
// keeps what the reader changed on the way out of the file.
void FieldsAsWritten(lib4pm::ilst_block& ilst, const field_mapping_list& rules) {
    for (lib4pm::ilst_item& item : ilst.layout) {
        if (!item.recognised)
            continue;
        meta_data::SMetaData_v2 record;
        Mp4TagsToRecordFields(item.fields, record);
        ApplyFieldMappingsOnRead(rules, field_mapping_kind::mp4, record);
        ApplyFieldMappingsOnWrite(rules, field_mapping_kind::mp4, record);
        item.fields = Mp4RecordToTagMap(record);
    }
}

// Puts the new map into the model and returns the write mask. With several chapters every
// chapter takes the new map plus what was its own (title, number, its Nero fields), so that a
// field removed from the file does not live on in the chapters' Nero maps.
uint32_t PlaceTags(lib4pm::mp4file& model, uint32_t subsong, const lib4pm::tag_map& tags) {
    if (model.get_chapter_count() == 1) {
        model.set_chapter_tags(subsong, tags);
        return model.default_write_mask();
    }
    const lib4pm::tag_map previous = model.get_tags();
    for (size_t i = 0; i < model.get_chapter_count(); ++i) {
        lib4pm::tag_map chapter = tags;
        lib4pm::tag_map_assign(chapter,
                               lib4pm::TagMapDifference(model.get_chapter_tags(i), previous));
        model.set_chapter_tags(i, chapter);
    }
    model.set_tags(tags);
    return model.default_write_mask() | lib4pm::write_mask::combined_tags;
}

// The record a write puts into the file's items: fitted to MP4 items, the field mappings applied.
void FitRecordForWrite(const meta_data::IMetaData_v2& meta, const field_mapping_list& rules,
                       meta_data::SMetaData_v2& record) {
    record.Copy(meta);
    FitFieldsForTag(record, written_tag::mp4);
    ApplyFieldMappingsOnWrite(rules, field_mapping_kind::mp4, record);
}

VLAudioFileResult WriteModel(const char* path, std::uint32_t subsong,
                             const meta_data::IMetaData_v2& record, const field_mapping_list& rules,
                             meta_data::IMetaDataStore& store, velora_io::abort_callback& abort) {
    velora_io::abort_callback_impl io_abort;
    auto opened = std::make_shared<stream_io::file_fs>();
    opened->open(path, stream_io::file_fs::open_mode_write_existing, io_abort);
    const auto target = Wrap(opened, file_role::target);
    // Everything written to the target is staged first and applied only once the new layout
    // is complete.
    ape_tagged::staged_edit staged(*target, io_abort);
    SMp4Reader reader(std::shared_ptr<stream_io::file>(std::shared_ptr<void>(), &staged));

    lib4pm::mp4file model;
    // The covers written are the record's: the file's own pictures are not decoded; the
    // item layout keeps their bytes, to be copied when the record holds the same pictures.
    model.Mp4FileOpen(
        reader, true,
        (lib4pm::open_flag::all & ~lib4pm::open_flag::covers) | lib4pm::open_flag::item_layout);
    FieldsAsWritten(model.ilst, rules);
    lib4pm::tag_map tags = Mp4RecordToTagMap(record);
    model.covers = Mp4RecordCovers(record, store, path);
    KeepStoredData(record, model.get_tags(), tags);
    const uint32_t mask = PlaceTags(model, subsong, tags);

    my_temporary_file_server server(path, abort);
    lib4pm::file_reader_writer* output = nullptr;
    try {
        std::vector<std::string> messages;
        lib4pm::Mp4RepairTrailingTag(reader, messages);
        output = lib4pm::Mp4TagWrite(model, reader, server, mask);
        model.clear();
        if (!output) {
            staged.commit(io_abort);
            return kAudioFileDone;
        }
        server.close();
    } catch (...) {
        server.discard();
        throw;
    }
    // The target stays open, and so locked, until the new file has taken its place.
    if (!CommitTemporaryFile(server.temporary(), path))
        return kAudioFileWriteFailed;
    // The temporary path now holds the old version.
    server.discard();
    return kAudioFileDone;
}

}  // namespace

lib4pm::tag_map Mp4RecordToTagMap(const meta_data::IMetaData_v2& record) {
    lib4pm::tag_map map;
    // The totals written with the numbers ("1/2"). Such a total replaces whatever the record's
    // own total field holds, wherever that field stands in the record: the record still carries
    // the total the file had beside a number typed with a new one, and the item takes one total.
    std::optional<std::string> track_total;
    std::optional<std::string> disc_total;
    for (size_t i = 0; i < record.MetaGetCount(); ++i) {
        const char* name = record.MetaEnumName(i);
        for (size_t j = 0; j < record.MetaEnumValueCount(i); ++j) {
            const std::string value = record.MetaEnumValue(i, j);
            if (IsTrackField(name)) {
                if (auto total = SplitIndex(map, "track", value))
                    track_total = std::move(total);
            } else if (IsDiscField(name)) {
                if (auto total = SplitIndex(map, "disc", value))
                    disc_total = std::move(total);
            } else if (IsReplayGainField(name)) {
                map.set_single(AsciiName(name), value, lib4pm::kind_technical);
            } else {
                lib4pm::tag_entry& entry = map.get_or_create(MapName(name));
                if (entry.kind == lib4pm::kind_tag)
                    entry.values.push_back(value);
            }
        }
    }
    if (track_total)
        map.set_single("totaltracks", *track_total, lib4pm::kind_tag);
    if (disc_total)
        map.set_single("totaldiscs", *disc_total, lib4pm::kind_tag);
    if (const char* tool = record.InfoGet("tool"); *tool)
        map.set_single("TOOL", tool, lib4pm::kind_technical);
    if (const char* cdec = record.InfoGet("cdec"); *cdec)
        map.set_single("cdec", cdec, lib4pm::kind_technical);
    return map;
}

std::vector<lib4pm::cover_entry> Mp4RecordCovers(const meta_data::IMetaData_v2& record,
                                                 meta_data::IMetaDataStore& store,
                                                 const char* path) {
    std::vector<lib4pm::cover_entry> covers;
    for (size_t i = 0; i < record.CoverGetCount(); ++i) {
        std::shared_ptr<meta_data::IMetaDataCover> cover;
        record.CoverGet(i, cover);
        const auto payload = store.GetCoverData(cover->GetMD5());
        // Without its bytes the cover cannot be written; the write fails rather than drop it.
        if (!payload || payload->GetData() == nullptr || payload->GetSize() == 0) {
            velora_log::error("Payload of cover %d missing from the store, writing to '%s'.",
                              static_cast<int>(i), path);
            throw lib4pm::exception("cover payload missing");
        }
        lib4pm::cover_entry entry;
        entry.description = cover->GetType() == 4 ? "back cover" : "front cover";
        // Read through GetData: the pooled payload may be read by other threads at once.
        entry.bytes.assign(payload->GetData(), payload->GetData() + payload->GetSize());
        entry.data_type = CoverDataType(*cover, entry.bytes);
        covers.push_back(std::move(entry));
    }
    return covers;
}

std::optional<lib4pm::unwritable_number> Mp4UnwritableNumber(const meta_data::IMetaData_v2& meta) {
    meta_data::SMetaData_v2 record;
    FitRecordForWrite(meta, FieldMappings(), record);
    return lib4pm::ilst_unwritable_number(Mp4RecordToTagMap(record));
}

VLAudioFileResult Mp4WriteTag(const char* path, std::uint32_t subsong,
                              const meta_data::IMetaData_v2& meta, meta_data::IMetaDataStore& store,
                              velora_io::abort_callback& abort) {
    try {
        // One rule list for the record and for the file's items alike.
        const field_mapping_list rules = FieldMappings();
        meta_data::SMetaData_v2 record;
        FitRecordForWrite(meta, rules, record);
        return WriteModel(path, subsong, record, rules, store, abort);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const lib4pm::exception& e) {
        velora_log::error("Library exception during writing of MP4 tag to file '%s': %s", path,
                          e.what());
        return kAudioFileWriteFailed;
    } catch (const std::exception& e) {
        velora_log::error("Exception during writing of MP4 tag to file '%s': %s", path, e.what());
    } catch (...) {
        velora_log::error("Exception during writing of MP4 tag to file '%s'.", path);
    }
    return kAudioFileFailed;
}

VLAudioFileResult Mp4RemoveTag(const char* path, std::uint32_t subsong,
                               velora_io::abort_callback& abort) {
    meta_data::SMetaData_v2 read;
    {
        // The covers land in a store of their own that goes with this block: none is kept.
        meta_data::SMetaDataInMemoryStore covers;
        if (SMp4File().ReadTag(path, subsong, read, 0, covers, abort) != kAudioFileDone)
            return kAudioFileFailed;
    }
    meta_data::SMetaDataStoreDummy no_store;

    meta_data::SMetaData_v2 kept;
    for (std::string_view name : ReplayGainFieldNames) {
        const std::string field(name);
        if (const char* value = read.MetaGet(field.c_str(), 0); *value)
            kept.MetaSet(field.c_str(), value);
    }
    for (const char* name : mp4_info_items) {
        if (const char* value = read.InfoGet(name); *value)
            kept.InfoSet(name, value);
    }
    return Mp4WriteTag(path, subsong, kept, no_store, abort);
}

VLAudioFileResult SMp4File::RemoveTag(const char* path, std::uint32_t subsong, std::int64_t,
                                      velora_io::abort_callback& abort) {
    return Mp4RemoveTag(path, subsong, abort);
}

VLAudioFileResult SMp4File::WriteTag(const char* path, std::uint32_t subsong,
                                     const meta_data::IMetaData_v2& meta, std::int64_t,
                                     meta_data::IMetaDataStore& store,
                                     velora_io::abort_callback& abort) {
    return Mp4WriteTag(path, subsong, meta, store, abort);
}
