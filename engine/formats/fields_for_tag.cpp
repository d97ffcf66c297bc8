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

// Where a tag kind keeps the total of a track or disc number.
enum class total_place {
    after_number,   // in the number's own value, after its "/" ("3/12")
    own_field,      // in a field of its own beside the number (TRACKTOTAL, DISCTOTAL)
    beside_number,  // in the number's item, the record's "totaltracks" or "totaldiscs"
};

// How a tag kind keeps a date.
enum class date_form {
    id3v2_frames,  // the ID3v2 writer spreads it over its frames as the version asks
    whole,         // one value, "YYYY-MM-DD"
};

struct tag_forms {
    written_tag tag;
    total_place total;
    date_form date;
};

constexpr tag_forms kTagForms[] = {
    {written_tag::id3v2, total_place::after_number, date_form::id3v2_frames},
    {written_tag::ape, total_place::after_number, date_form::whole},
    {written_tag::vorbis_comment, total_place::own_field, date_form::whole},
    {written_tag::mp4, total_place::beside_number, date_form::whole},
};

const tag_forms& FormsOf(written_tag tag) {
    for (const tag_forms& forms : kTagForms) {
        if (forms.tag == tag)
            return forms;
    }
    return kTagForms[0];
}

// The kind the record's fields were read from, by its "tag_read"; none when no tag was read or
// its kind is not known. ID3v1 tags and RIFF INFO lists keep numbers as ID3v2 does and are
// written with it.
std::optional<written_tag> KindRead(const meta_data::IMetaData_v2& record) {
    const std::string_view read = record.InfoGet(meta_data::info::tag_read);
    if (read.starts_with("ID3v2") || read == "ID3v1" || read == "RIFF")
        return written_tag::id3v2;
    if (read == "APEv1" || read == "APEv2")
        return written_tag::ape;
    if (read == flac_file::kTagName || read == opus_file::kTagName)
        return written_tag::vorbis_comment;
    if (read == kMp4FieldsOrigin)
        return written_tag::mp4;
    return std::nullopt;
}

bool IsCount(std::string_view value) {
    return !value.empty() &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Two counts that name one number ("09" and "9").
bool SameCount(std::string_view a, std::string_view b) {
    const auto significant = [](std::string_view count) {
        const std::size_t first = count.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view("0") : count.substr(first);
    };
    return IsCount(a) && IsCount(b) && significant(a) == significant(b);
}

std::string_view WithoutBlanksAround(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool NamedAnyOf(const char* name, const std::array<const char*, 2>& names) {
    return meta_data::NamesEqual(name, names[0]) || meta_data::NamesEqual(name, names[1]);
}

// The record fields of one count: the number (in the names the writers take it from), the
// total an MP4 file's reader gives beside it (which is also the second name of a total field of
// its own, "TOTALTRACKS"), and the names of a total field of its own, the first of which a total
// is written into.
struct count_fields {
    std::array<const char*, 2> numbers;
    const char* mp4_total;
    std::array<const char*, 2> own_totals;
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

// Removes the values of the count's own total fields that the predicate selects (a field left
// without values goes).
template <typename Selected>
void RemoveTotalValues(meta_data::IMetaData_v2& record, const count_fields& count,
                       Selected selected) {
    for (std::size_t i = record.MetaGetCount(); i-- > 0;) {
        if (!NamedAnyOf(record.MetaEnumName(i), count.own_totals))
            continue;
        meta_data::field_mask mask(record.MetaEnumValueCount(i), false);
        bool any = false;
        for (std::size_t j = 0; j < mask.size(); ++j) {
            mask[j] = selected(std::string_view(record.MetaEnumValue(i, j)));
            any = any || mask[j];
        }
        if (any)
            record.MetaRemoveValues(i, mask);
    }
}

// The first value of the count's own total fields, in record order; none without one.
std::optional<std::string> FirstOwnTotal(const meta_data::IMetaData_v2& record,
                                         const count_fields& count) {
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        if (NamedAnyOf(record.MetaEnumName(i), count.own_totals) &&
            record.MetaEnumValueCount(i) > 0)
            return std::string(record.MetaEnumValue(i, 0));
    }
    return std::nullopt;
}

bool HoldsOwnTotal(const meta_data::IMetaData_v2& record, const count_fields& count,
                   std::string_view total) {
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        if (!NamedAnyOf(record.MetaEnumName(i), count.own_totals))
            continue;
        for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j) {
            if (SameCount(record.MetaEnumValue(i, j), total))
                return true;
        }
    }
    return false;
}

// The count's total goes where the written kind keeps it (see the header).
void FitCount(meta_data::IMetaData_v2& record, const count_fields& count, written_tag read,
              total_place place) {
    if (NumberField(record, count) == meta_data::npos)
        return;
    const std::string number = record.MetaEnumValue(NumberField(record, count), 0);
    const std::size_t slash = number.find('/');
    const bool carries_total = slash != std::string::npos;
    if (!carries_total && !IsCount(number))
        return;

    std::optional<std::string> total;
    if (carries_total)
        total = std::string(WithoutBlanksAround(std::string_view(number).substr(slash + 1)));
    if (read == written_tag::mp4) {
        // The item's total comes first; a freeform item of its name that another tagger wrote
        // beside the item follows.
        const std::size_t item_total = record.MetaFind(count.mp4_total);
        if (item_total != meta_data::npos && record.MetaEnumValueCount(item_total) > 0) {
            const std::string held = record.MetaEnumValue(item_total, 0);
            if (!carries_total) {
                if (!IsCount(held))
                    return;
                total = held;
            }
            meta_data::field_mask copies(record.MetaEnumValueCount(item_total), false);
            for (std::size_t j = 0; j < copies.size(); ++j)
                copies[j] = held == record.MetaEnumValue(item_total, j);
            record.MetaRemoveValues(item_total, copies);
        }
    }
    if (!total) {
        total = FirstOwnTotal(record, count);
        if (!total || !IsCount(*total))
            return;
    }

    switch (place) {
        case total_place::after_number:
            RemoveTotalValues(record, count, [&total](std::string_view value) {
                return SameCount(value, *total);
            });
            // Found again: a total field removed ahead of the number moved it.
            if (!carries_total)
                record.MetaModifyValue(NumberField(record, count), 0,
                                       (number + "/" + *total).c_str());
            return;
        case total_place::own_field: {
            // A number written with its total keeps it; a total field beside it is already where
            // this kind keeps it.
            if (carries_total || HoldsOwnTotal(record, count, *total))
                return;
            const std::size_t own = record.MetaFind(count.own_totals[0]);
            if (own == meta_data::npos)
                record.MetaAdd(count.own_totals[0], total->c_str());
            else
                record.MetaInsertValue(own, 0, total->c_str());
            return;
        }
        case total_place::beside_number: {
            RemoveTotalValues(record, count, [&total](std::string_view value) {
                return SameCount(value, *total);
            });
            // The item's total takes the field of its name whole: values of that name that say
            // something else keep their say under the total's other name.
            const std::size_t other = record.MetaFind(count.mp4_total);
            if (other != meta_data::npos) {
                for (std::size_t j = 0; j < record.MetaEnumValueCount(other); ++j)
                    record.MetaAdd(count.own_totals[0], record.MetaEnumValue(other, j));
                record.MetaRemoveIndex(record.MetaFind(count.mp4_total));
            }
            if (!carries_total)
                record.MetaSet(count.mp4_total, total->c_str());
            return;
        }
    }
}

}  // namespace

void FitFieldsForTag(meta_data::IMetaData_v2& record, written_tag tag) {
    const std::optional<written_tag> read = KindRead(record);
    if (!read || *read == tag)
        return;
    const tag_forms& forms = FormsOf(tag);
    if (forms.date == date_form::whole)
        FitID3v2FieldsForOtherTag(record);
    for (const count_fields& count : kCounts) FitCount(record, count, *read, forms.total);
}
