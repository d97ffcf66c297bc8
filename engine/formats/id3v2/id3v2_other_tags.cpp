/*
 * Fits a record read from ID3v2 to other tag kinds, in place. FitID3v2FieldsForOtherTag first
 * checks the record's tag_read info. It then joins YEAR with the day and month held in DATE,
 * adding the time info when that is a valid HHMM, removes every DATE field, and cuts lyrics values
 * down to their third part. The join has to come before the removal, because it reads DATE.
 */
#include "formats/id3v2/id3v2_other_tags.h"

#include "core/metadata_helpers.h"
#include "formats/id3v2/id3v2_record.h"

#include <string>

namespace {

// Empty text counts as digits, so callers check the length first.
bool IsDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

int TwoDigits(std::string_view text) {
    return (text[0] - '0') * 10 + (text[1] - '0');
}

// "MM-DD" of a TDAT "DDMM" that names a day of a month; none otherwise.
std::optional<std::string> MonthAndDay(std::string_view ddmm) {
    if (ddmm.size() != 4 || !IsDigits(ddmm))
        return std::nullopt;
    // TDAT puts the day first: "0503" gives day 5 and month 3, and the result is "03-05". Day and
    // month are range-checked separately.
    const int day = TwoDigits(ddmm.substr(0, 2));
    const int month = TwoDigits(ddmm.substr(2, 2));
    if (day < 1 || day > 31 || month < 1 || month > 12)
        return std::nullopt;
    return std::string(ddmm.substr(2, 2)) + "-" + std::string(ddmm.substr(0, 2));
}

void RemoveDateFields(meta_data::IMetaData_v2& record) {
    // The search restarts from the first field after each removal, because removing a field shifts
    // later indices. The loop ends once no DATE is left.
    for (std::size_t i = record.MetaFind("DATE"); i != meta_data::npos; i = record.MetaFind("DATE"))
        record.MetaRemoveIndex(i);
}

void KeepLyricsAlone(meta_data::IMetaData_v2& record) {
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        if (!meta_data::NamesEqual(record.MetaEnumName(i), "UNSYNCEDLYRICS"))
            continue;
        for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j) {
            // This is a copy. The parts returned below are views into it, so they stay valid while
            // the record's own value is replaced.
            const std::string value = record.MetaEnumValue(i, j);
            if (const std::optional<ID3v2LyricsParts> parts = SplitID3v2Lyrics(value))
                record.MetaModifyValue(i, j, std::string(parts->lyrics).c_str());
        }
    }
}

}  // namespace

std::optional<ID3v2LyricsParts> SplitID3v2Lyrics(std::string_view value) {
    const std::size_t first = value.find('|');
    // The first bar must sit at index 3. "eng|desc|a|b" gives "eng", "desc" and "a|b", while
    // "en|x|y" gives none. The parts are views into `value`.
    if (first != 3)
        return std::nullopt;
    const std::size_t second = value.find('|', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    return ID3v2LyricsParts{value.substr(0, 3), value.substr(first + 1, second - first - 1),
                            value.substr(second + 1)};
}

bool FieldsReadFromID3v2(const meta_data::IMetaData_v2& record) {
    return std::string_view(record.InfoGet(meta_data::info::tag_read)).starts_with("ID3v2");
}

bool JoinID3v2Date(meta_data::IMetaData_v2& record, std::string_view time) {
    const std::size_t year = record.MetaFind("YEAR");
    const std::size_t date = record.MetaFind("DATE");
    if (year == meta_data::npos || date == meta_data::npos ||
        record.MetaEnumValueCount(year) != 1 || record.MetaEnumValueCount(date) != 1)
        return false;
    const std::string value = record.MetaEnumValue(year, 0);
    const std::optional<std::string> month_and_day = MonthAndDay(record.MetaEnumValue(date, 0));
    if (value.size() != 4 || !IsDigits(value) || !month_and_day)
        return false;
    // YEAR "2004", DATE "0503" and time "1430" give "2004-03-05T14:30". A time that is not a valid
    // HHMM adds nothing.
    std::string whole = value + "-" + *month_and_day;
    if (IsID3v2HourMinute(time))
        whole += "T" + std::string(time.substr(0, 2)) + ":" + std::string(time.substr(2, 2));
    record.MetaModifyValue(year, 0, whole.c_str());
    RemoveDateFields(record);
    return true;
}

void FitID3v2FieldsForOtherTag(meta_data::IMetaData_v2& record) {
    if (!FieldsReadFromID3v2(record))
        return;
    // The result is ignored, because the next line removes DATE fields whether or not the join
    // happened.
    JoinID3v2Date(record, std::string(record.InfoGet(kInfoID3v2Time)));
    RemoveDateFields(record);
    KeepLyricsAlone(record);
}
