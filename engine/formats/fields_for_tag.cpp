#include "formats/fields_for_tag.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/metadata_helpers.h"
#include "formats/flac_file.h"
#include "formats/id3v2/id3v2_other_tags.h"
#include "formats/opus_file.h"

namespace {

bool IsCount(std::string_view value) {
    return !value.empty() &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool NamedAnyOf(const char* name, const std::array<const char*, 2>& names) {
    return meta_data::NamesEqual(name, names[0]) || meta_data::NamesEqual(name, names[1]);
}

// The record fields of one count: the number (in the names an MP4 file's writer takes it from),
// the total an MP4 file's reader gives beside it, and a Vorbis comment's two total fields, the
// first of which a total is written into.
struct count_fields {
    std::array<const char*, 2> numbers;
    const char* mp4_total;
    std::array<const char*, 2> vorbis_totals;
};
constexpr count_fields kCounts[] = {
    {{"TRACK", "TRACKNUMBER"}, "totaltracks", {"TRACKTOTAL", "TOTALTRACKS"}},
    {{"DISCNUMBER", "DISC"}, "totaldiscs", {"DISCTOTAL", "TOTALDISCS"}},
};

// The first field of the count's number that holds one, or npos.
std::size_t NumberField(const meta_data::IMetaData_v2& record, const count_fields& count) {
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        if (NamedAnyOf(record.MetaEnumName(i), count.numbers) && record.MetaEnumValueCount(i) > 0 &&
            *record.MetaEnumValue(i, 0) != '\0')
            return i;
    }
    return meta_data::npos;
}

bool FieldsReadFrom(const meta_data::IMetaData_v2& record, std::string_view tag) {
    return record.InfoGet(meta_data::info::tag_read) == tag;
}

bool FieldsReadFromVorbisComment(const meta_data::IMetaData_v2& record) {
    return FieldsReadFrom(record, flac_file::kTagName) ||
           FieldsReadFrom(record, opus_file::kTagName);
}

// The total an MP4 file's "trkn" or "disk" held beside the number goes where the written kind
// keeps it. Reading gives the item's total first; a freeform item of the same name that another
// tagger wrote beside it follows, and only its values that say something else stay.
void FitMp4Total(meta_data::IMetaData_v2& record, const count_fields& count, written_tag tag) {
    const std::size_t total_field = record.MetaFind(count.mp4_total);
    if (total_field == meta_data::npos || record.MetaEnumValueCount(total_field) == 0)
        return;
    const std::string total = record.MetaEnumValue(total_field, 0);
    const std::size_t number_field = NumberField(record, count);
    if (!IsCount(total) || number_field == meta_data::npos)
        return;
    const std::string number = record.MetaEnumValue(number_field, 0);
    // A number written as "N/M" carries its own total, the one an MP4 file would have written.
    const bool carries_total = number.find('/') != std::string::npos;
    if (!carries_total && !IsCount(number))
        return;

    if (!carries_total && tag != written_tag::vorbis_comment)
        record.MetaModifyValue(number_field, 0, (number + "/" + total).c_str());
    meta_data::field_mask copies(record.MetaEnumValueCount(total_field), false);
    for (std::size_t j = 0; j < copies.size(); ++j)
        copies[j] = total == record.MetaEnumValue(total_field, j);
    record.MetaRemoveValues(total_field, copies);
    if (carries_total || tag != written_tag::vorbis_comment)
        return;
    const std::size_t vorbis_total = record.MetaFind(count.vorbis_totals[0]);
    if (vorbis_total == meta_data::npos) {
        record.MetaAdd(count.vorbis_totals[0], total.c_str());
        return;
    }
    for (std::size_t j = 0; j < record.MetaEnumValueCount(vorbis_total); ++j) {
        if (total == record.MetaEnumValue(vorbis_total, j))
            return;
    }
    record.MetaInsertValue(vorbis_total, 0, total.c_str());
}

// A Vorbis comment's total fields give their first value to the total an MP4 file's item holds
// beside the number. Without a number there is no item to take the total, and fields holding
// anything but digits are no total: both stay as they are.
void FitVorbisTotals(meta_data::IMetaData_v2& record, const count_fields& count) {
    if (NumberField(record, count) == meta_data::npos)
        return;
    meta_data::field_mask fields(record.MetaGetCount(), false);
    std::optional<std::string> first;
    bool counts = true;
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        if (!NamedAnyOf(record.MetaEnumName(i), count.vorbis_totals))
            continue;
        fields[i] = true;
        for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j) {
            const std::string_view value = record.MetaEnumValue(i, j);
            counts = counts && IsCount(value);
            if (!first)
                first = std::string(value);
        }
    }
    if (!first || !counts)
        return;
    record.MetaRemoveMask(fields);
    record.MetaSet(count.mp4_total, first->c_str());
}

id3v2_other_tag Id3v2OtherTag(written_tag tag) {
    switch (tag) {
        case written_tag::ape:
            return id3v2_other_tag::ape;
        case written_tag::vorbis_comment:
            return id3v2_other_tag::vorbis_comment;
        default:
            return id3v2_other_tag::mp4;
    }
}

}  // namespace

void FitFieldsForTag(meta_data::IMetaData_v2& record, written_tag tag) {
    if (tag != written_tag::id3v2)
        FitID3v2FieldsForOtherTag(record, Id3v2OtherTag(tag));
    if (tag != written_tag::mp4 && FieldsReadFrom(record, kMp4FieldsOrigin)) {
        for (const count_fields& count : kCounts) FitMp4Total(record, count, tag);
    }
    if (tag == written_tag::mp4 && FieldsReadFromVorbisComment(record)) {
        for (const count_fields& count : kCounts) FitVorbisTotals(record, count);
    }
}
