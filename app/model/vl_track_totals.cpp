#include "model/vl_track_totals.h"

#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

namespace vltotals {

namespace {

// The record's names of the number fields and the separate total fields of each count. The
// Vorbis comment TRACKNUMBER reads as TRACK under the default field mappings, as TRACKNUMBER
// without them.
constexpr std::string_view kTrackNumbers[] = {"TRACK", "TRACKNUMBER"};
constexpr std::string_view kTrackTotals[] = {"TRACKTOTAL", "TOTALTRACKS"};
constexpr std::string_view kDiscNumbers[] = {"DISCNUMBER"};
constexpr std::string_view kDiscTotals[] = {"DISCTOTAL", "TOTALDISCS"};

struct CountFields {
    std::span<const std::string_view> numbers;
    std::span<const std::string_view> totals;
};

CountFields fieldsOf(Count count) {
    if (count == Count::tracks)
        return {kTrackNumbers, kTrackTotals};
    return {kDiscNumbers, kDiscTotals};
}

// Field names compare without ASCII case, as the engine's records do.
bool isNamed(const std::optional<std::string>& name, std::span<const std::string_view> names) {
    if (!name)
        return false;
    const auto sameLetter = [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    };
    return std::ranges::any_of(names, [&](std::string_view candidate) {
        return std::ranges::equal(*name, candidate, sameLetter);
    });
}

// All values of the field joined, or nothing when the record lacks it.
std::optional<std::string> fieldText(const CVLMetaData& meta, std::string_view name) {
    const std::string key(name);
    if (!meta.metaExists(key))
        return std::nullopt;
    return meta.metaFormat(key, "\n");
}

// The text without surrounding spaces when it is a non-empty run of decimal digits.
std::optional<std::string> countText(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::string(text);
}

// The total of a number written as "N/M".
std::optional<std::string> totalOfNumber(const std::string& number) {
    const auto slash = number.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    return countText(std::string_view(number).substr(slash + 1));
}

// The total the edit sets for the count: that of a changed number written as "N/M", else the
// value of a changed total field.
std::optional<std::string> totalSetBy(const CVLMetaData& edited, const CVLMetaData& base,
                                      Count count) {
    const CountFields fields = fieldsOf(count);
    const auto changed = [&](std::string_view name) {
        return fieldText(edited, name) != fieldText(base, name);
    };
    const auto firstValue = [&](std::string_view name) {
        return edited.metaGet(std::string(name), 0).value_or(std::string());
    };
    for (const std::string_view name : fields.numbers) {
        if (changed(name)) {
            if (std::optional<std::string> total = totalOfNumber(firstValue(name)))
                return total;
        }
    }
    for (const std::string_view name : fields.totals) {
        if (changed(name)) {
            if (std::optional<std::string> total = countText(firstValue(name)))
                return total;
        }
    }
    return std::nullopt;
}

std::string withTotal(const std::string& number, const std::string& total) {
    const auto slash = number.find('/');
    return slash == std::string::npos ? number : number.substr(0, slash + 1) + total;
}

}  // namespace

bool holdsVorbisComments(const QString& filePath) {
    static const QStringList extensions{"flac", "flc", "oga", "ogg", "opus"};
    return extensions.contains(QFileInfo(filePath).suffix().toLower());
}

void setTotals(CVLMetaData& record, Count count, const std::string& total) {
    const CountFields fields = fieldsOf(count);
    for (std::uint64_t i = 0; i < record.metaGetCount(); ++i) {
        const std::optional<std::string> name = record.metaEnumName(i);
        const bool isTotal = isNamed(name, fields.totals);
        if (!isTotal && !isNamed(name, fields.numbers))
            continue;
        for (std::uint64_t j = 0; j < record.metaEnumValueCount(i); ++j) {
            const std::optional<std::string> value = record.metaEnumValue(i, j);
            if (!value)
                continue;  // not UTF-8: no number to read
            const std::string wanted = isTotal ? total : withTotal(*value, total);
            if (wanted != *value)
                record.metaModifyValue(i, j, wanted);
        }
    }
}

CVLMetaData withAgreeingTotals(const CVLMetaData& toWrite, const CVLMetaData& edited,
                               const CVLMetaData& base) {
    std::optional<CVLMetaData> changed;
    for (const Count count : {Count::tracks, Count::discs}) {
        const std::optional<std::string> total = totalSetBy(edited, base, count);
        if (!total)
            continue;
        if (!changed) {
            changed.emplace();
            changed->copy(toWrite);
            changed->setIndex(toWrite.index());
        }
        setTotals(*changed, count, *total);
    }
    return changed ? *changed : toWrite;
}

}  // namespace vltotals
