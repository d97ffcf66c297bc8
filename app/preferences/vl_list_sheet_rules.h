// The rules of the preferences' list sheets (field mappings, custom fields, custom genres) without
// their windows: row removal and the selection after it, the stored form of an edited text, the
// names that the add commands append, and what the closing action stores. Also the enabling rules
// of the buttons that open the sheets.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "settings/vl_field_mapping_config.h"

class Preferences;

// ---- Rows ------------------------------------------------------------------------------------

// The list without the given rows (any order; repeats and rows out of range are ignored), the
// rest in their order.
template <typename T>
QList<T> withoutRows(const QList<T>& list, QList<qsizetype> rows) {
    std::sort(rows.begin(), rows.end());
    QList<T> kept;
    for (qsizetype row = 0; row < list.size(); ++row) {
        if (!std::binary_search(rows.cbegin(), rows.cend(), row))
            kept.append(list[row]);
    }
    return kept;
}

// The row selected after a removal: the row remembered before it (the current row), or the last
// row when that is now past the end; none when nothing is left or nothing was remembered.
std::optional<qsizetype> rowAfterRemoval(std::optional<qsizetype> rememberedRow,
                                         qsizetype rowsLeft);

// The stored form of a typed name: trimmed of white space and line breaks at both ends, and
// upper-cased for field names (mapping sources and targets, custom fields).
QString editedName(const QString& typed, bool upperCase);

// ---- Field mappings --------------------------------------------------------------------------

// The rule a new row holds: a Vorbis comment rule with an empty source and target.
VLFieldMappingConfig newFieldMapping();
// The rules whose source and target each hold something after trimming, in order and unchanged.
VLFieldMappingList completeFieldMappings(const VLFieldMappingList& mappings);
// The sheet's closing action: stores the complete rules under "FieldMappings".
void storeFieldMappingsSheet(Preferences& preferences, const VLFieldMappingList& mappings);

// ---- Custom fields and custom genres ---------------------------------------------------------

enum class VLCustomList { fields, genres };

// The stored list the sheet opens with, and the collect switch ("TagFieldsCollectCustomFields"
// or "GenreCollectCustomGenres").
QStringList storedCustomList(const Preferences& preferences, VLCustomList list);
bool storedCollectSwitch(const Preferences& preferences, VLCustomList list);
// The text of a new row: "New Field" or "New Genre".
QString newCustomName(VLCustomList list);
// Field names are upper-cased when edited, genres keep their case.
inline bool customNamesAreUpperCased(VLCustomList list) {
    return list == VLCustomList::fields;
}

// "Add standard ...": the 104 standard field names in their order, or the standard genre names
// sorted.
QStringList standardCustomNames(VLCustomList list);
// "Add current ...": the names of all fields, or the values of the first GENRE field (found
// without regard to case), of the shown files; trimmed, blanks skipped, without repeats, sorted.
QStringList currentCustomNames(VLCustomList list, const std::vector<CVLMetaData>& shownFiles);
// Appends the names the list does not hold yet (also not one appended a moment ago); the row of
// the first appended name, or none when nothing was appended.
std::optional<qsizetype> appendNewNames(QStringList& names, const QStringList& candidates);

// The sheet's closing action: the list (fields: without names blank after trimming) and the
// collect switch are stored; Preferences removes repeats, sorts and upper-cases the fields.
void storeCustomListSheet(Preferences& preferences, VLCustomList list, const QStringList& names,
                          bool collect);

// ---- Buttons that open the sheets ------------------------------------------------------------

// The General pane's manage buttons are enabled exactly while their "use custom" box is on.
inline bool manageCustomGenresEnabled(bool useCustomGenres) {
    return useCustomGenres;
}
inline bool manageCustomFieldsEnabled(bool useCustomFields) {
    return useCustomFields;
}
