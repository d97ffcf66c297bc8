// The tag-panel pane's rules, without widgets: a new row, the width and type pop-ups' tags, the
// completion of a typed field name and the check that a typed field is not used by another row.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "settings/vl_tag_panel_field_config.h"

namespace vltagpanelprefs {

// The localised "New Field".
QString newFieldName();

// What the pane's controls hold when no row is selected: the form a new row is made from.
struct VLFieldForm {
    QString name;
    QString field;
    std::optional<int> widthTag;  // none: no item selected
    std::optional<int> typeTag;
};

// Appends a row and answers its index: "New Field" with defaults while a row is selected
// (`hasSelection`), else made from the form. The new row is always active.
int addField(QList<VLTagPanelFieldConfig>& rows, bool hasSelection, const VLFieldForm& form);

// Width pop-up: tags 1 to 4 are 1.0, 0.5, one third and 0.25; any other tag writes a debug line
// and gives 0.0.
double fieldWidthForTag(int tag);
// The tag showing the width (exact comparison); none, after a debug line, for any other width.
std::optional<int> widthTagForWidth(double width);
// Type pop-up: tags 1 to 3 are combo, check, multi; any other tag writes a debug line and gives
// combo.
VLTagPanelFieldType fieldTypeForTag(int tag);
// A row without a type shows as combo.
int typeTagForType(std::optional<VLTagPanelFieldType> type);

// The first of `candidates` that begins with `typed` (ignoring case) and that no row uses as its
// field (ignoring case); none when no candidate qualifies.
std::optional<QString> completion(const QString& typed, const QStringList& candidates,
                                  const QList<VLTagPanelFieldConfig>& rows);

// The first row other than `editedRow` whose field equals `typed` ignoring case (so "Artist"
// meets "ARTIST" but "ARTIST " does not); none when the field is free.
std::optional<int> rowUsingField(const QList<VLTagPanelFieldConfig>& rows, int editedRow,
                                 const QString& typed);

// The alert's text: `field` is already used by the row named `rowName`.
QString fieldInUseMessage(const QString& field, const QString& rowName);

}  // namespace vltagpanelprefs
