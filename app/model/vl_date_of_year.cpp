#include "model/vl_date_of_year.h"

#include <optional>
#include <string>

#include "core/metadata.h"

namespace vldates {

namespace {

constexpr char kYear[] = "YEAR";
constexpr char kDate[] = "DATE";
// The "HHMM" of an ID3v2.3 TIME frame, which the record carries beside its fields.
constexpr char kInfoTime[] = "id3v2_time";
constexpr char kInfoTagRead[] = "tag_read";

// All values of the field, one a line, or nothing when the record lacks it.
std::optional<std::string> fieldText(const CVLMetaData& meta, const std::string& name) {
    if (!meta.metaExists(name))
        return std::nullopt;
    return meta.metaFormat(name, "\n");
}

// Whether the record's fields were read from a tag whose DATE is the day of its year: ID3v2.3
// (and ID3v2.2) keep the day and month in TDAT. Elsewhere DATE is a field of its own: a Vorbis
// comment's date without the field mappings, an ID3v2.4 TXXX frame.
bool keepsDayBesideYear(const CVLMetaData& base) {
    const std::optional<std::string> read = base.infoGet(kInfoTagRead);
    return read == "ID3v2.3" || read == "ID3v2.2";
}

}  // namespace

CVLMetaData withDateOfYear(const CVLMetaData& toWrite, const CVLMetaData& edited,
                           const CVLMetaData& base) {
    if (!keepsDayBesideYear(base) || fieldText(edited, kYear) == fieldText(base, kYear) ||
        fieldText(edited, kDate) != fieldText(base, kDate))
        return toWrite;
    if (!toWrite.metaExists(kDate) && !toWrite.cpp()->InfoExists(kInfoTime))
        return toWrite;
    CVLMetaData written;
    written.copy(toWrite);
    written.setIndex(toWrite.index());
    while (written.metaExists(kDate)) written.metaRemoveField(kDate);
    written.cpp()->InfoRemove(kInfoTime);
    return written;
}

}  // namespace vldates
