/*
 * Keeps one table of the sixteen action types, each row holding the stored name and the
 * untranslated display name and description; every lookup here reads that table. Rows are indexed
 * directly by the enumerator's integer value, and a compile-time check enforces this, so the row
 * order must follow the enum's declaration order. The texts are marked with QT_TRANSLATE_NOOP in
 * the "VLAction" context so translation tools collect them, and they are translated only when a
 * caller asks.
 */
#include "actions/vl_action_type.h"

#include <QCoreApplication>

namespace {

struct TypeEntry {
    VLActionType type;
    const char* rawValue;
    const char* name;
    const char* description;
};

// A new type needs a row at its enumerator's position. Stored names keep their mixed case, as in
// "exportcover" beside "importFields", because actionTypeFromRawValue compares them exactly with
// stored text.
constexpr TypeEntry kTypes[] = {
    {VLActionType::adjustCover, "adjustcover", QT_TRANSLATE_NOOP("VLAction", "Adjust Cover"),
     QT_TRANSLATE_NOOP("VLAction", "Adjust album cover image format and size")},
    {VLActionType::caseconv, "caseconv", QT_TRANSLATE_NOOP("VLAction", "Case conversion"),
     QT_TRANSLATE_NOOP("VLAction", "Changes upper and lower case in filenames and tags")},
    {VLActionType::convertCodepage, "convertCodepage",
     QT_TRANSLATE_NOOP("VLAction", "Convert Codepage"),
     QT_TRANSLATE_NOOP("VLAction", "Convert encoding of tag fields and filenames")},
    {VLActionType::coverProperties, "coverProperties",
     QT_TRANSLATE_NOOP("VLAction", "Set Cover Properties"),
     QT_TRANSLATE_NOOP("VLAction", "Set type and description of album covers")},
    {VLActionType::exportCover, "exportcover", QT_TRANSLATE_NOOP("VLAction", "Export Cover"),
     QT_TRANSLATE_NOOP("VLAction", "Exports album covers to files")},
    {VLActionType::format, "format", QT_TRANSLATE_NOOP("VLAction", "Format tag field"),
     QT_TRANSLATE_NOOP("VLAction",
                       "Copy to and compose tag fields or filenames by other fields content")},
    {VLActionType::importCover, "importcover", QT_TRANSLATE_NOOP("VLAction", "Import Cover"),
     QT_TRANSLATE_NOOP("VLAction", "Imports album covers from files")},
    {VLActionType::importFields, "importFields", QT_TRANSLATE_NOOP("VLAction", "Import tag fields"),
     QT_TRANSLATE_NOOP("VLAction", "Import tag fields from a source formatstring")},
    {VLActionType::importTextFile, "importTextFile",
     QT_TRANSLATE_NOOP("VLAction", "Import text file"),
     QT_TRANSLATE_NOOP("VLAction", "Import content of a text file to a tag field")},
    {VLActionType::mergeDupes, "mergeDupes",
     QT_TRANSLATE_NOOP("VLAction", "Merge duplicate fields"),
     QT_TRANSLATE_NOOP("VLAction",
                       "Merge duplicate tag fields into one tag field using a separator")},
    {VLActionType::regexp, "regexp",
     QT_TRANSLATE_NOOP("VLAction", "Replace with Regular Expression"),
     QT_TRANSLATE_NOOP("VLAction",
                       "Replaces text in filenames and tags using regular expressions")},
    {VLActionType::removeDupes, "removeDupes",
     QT_TRANSLATE_NOOP("VLAction", "Remove duplicate fields"),
     QT_TRANSLATE_NOOP("VLAction", "Remove duplicate tag fields and keep the first")},
    {VLActionType::removeFields, "removeFields", QT_TRANSLATE_NOOP("VLAction", "Remove fields"),
     QT_TRANSLATE_NOOP("VLAction", "Remove selected fields from tags")},
    {VLActionType::removeFieldsExcept, "removeFieldsExcept",
     QT_TRANSLATE_NOOP("VLAction", "Remove fields except"),
     QT_TRANSLATE_NOOP("VLAction", "Remove all fields except selected fields from tags")},
    {VLActionType::replace, "replace", QT_TRANSLATE_NOOP("VLAction", "Replace"),
     QT_TRANSLATE_NOOP("VLAction", "Replaces text in filenames and tags")},
    {VLActionType::split, "split", QT_TRANSLATE_NOOP("VLAction", "Split tag field"),
     QT_TRANSLATE_NOOP("VLAction", "Split tag field into multiple fields using a separator")},
};

// Evaluated at compile time: row 0 must be adjustCover (value 0), row 1 caseconv (value 1), and so
// on, and any row out of place fails the build.
constexpr bool typesInEnumOrder() {
    for (std::size_t index = 0; index < std::size(kTypes); ++index) {
        if (static_cast<std::size_t>(kTypes[index].type) != index)
            return false;
    }
    return true;
}
static_assert(typesInEnumOrder(), "the table is indexed by the enumeration's value");

// Indexes with no bounds check, so `type` must be one of the named enumerators.
const TypeEntry& entry(VLActionType type) {
    return kTypes[static_cast<int>(type)];
}

}  // namespace

const std::array<VLActionType, 16>& allActionTypes() {
    // Built once, on the first call, from the table's rows, so its order is the table's order,
    // which the static_assert ties to the enum order.
    static const std::array<VLActionType, 16> types = [] {
        std::array<VLActionType, 16> list{};
        for (std::size_t index = 0; index < list.size(); ++index) list[index] = kTypes[index].type;
        return list;
    }();
    return types;
}

QString rawValue(VLActionType type) {
    return QLatin1String(entry(type).rawValue);
}

std::optional<VLActionType> actionTypeFromRawValue(const QString& rawValue) {
    // A linear, case-sensitive scan: "caseconv" gives caseconv, while "CaseConv" gives none.
    for (const TypeEntry& candidate : kTypes) {
        if (rawValue == QLatin1String(candidate.rawValue))
            return candidate.type;
    }
    return std::nullopt;
}

QString actionTypeLocalizedName(VLActionType type) {
    // Translates at call time, so the result follows whichever translator is installed when it is
    // called.
    return QCoreApplication::translate("VLAction", entry(type).name);
}

QString actionTypeLocalizedDescription(VLActionType type) {
    return QCoreApplication::translate("VLAction", entry(type).description);
}
