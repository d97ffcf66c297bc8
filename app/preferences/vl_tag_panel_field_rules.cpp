/*
 * Implements the tag-panel pane's rules as free functions over a list of VLTagPanelFieldConfig
 * rows. addField builds and appends a row, and the tag functions translate between the pop-ups'
 * 1-based item tags and widths or types through two fixed tables. completion and rowUsingField
 * compare field names against the rows while ignoring case. Tags out of range and unknown widths
 * write a debug line and fall back to a value instead of failing. Nothing is kept between calls.
 */
#include "preferences/vl_tag_panel_field_rules.h"

#include <QCoreApplication>

#include "base/vl_default_log.h"

namespace vltagpanelprefs {

namespace {

// The widths of the width pop-up's items, by tag 1 to 4.
constexpr double kWidths[] = {1.0, 0.5, 1.0 / 3.0, 0.25};
// Types of the type pop-up's items by tag 1 to 3, indexed as tag - 1.
constexpr VLTagPanelFieldType kTypes[] = {VLTagPanelFieldType::combo, VLTagPanelFieldType::check,
                                          VLTagPanelFieldType::multi};

}  // namespace

QString newFieldName() {
    return QCoreApplication::translate("TagPanelPreferences", "New Field");
}

int addField(QList<VLTagPanelFieldConfig>& rows, bool hasSelection, const VLFieldForm& form) {
    VLTagPanelFieldConfig row;
    row.name = newFieldName();
    row.width = 1.0;
    row.type = VLTagPanelFieldType::combo;
    // While a row is selected the form is ignored, and the new row keeps the defaults set above.
    // An empty form name also keeps "New Field".
    if (!hasSelection) {
        if (!form.name.isEmpty())
            row.name = form.name;
        row.field = form.field;
        // A form with no width item selected gives 1.0, not fieldWidthForTag's 0.0. A tag outside
        // 1 to 4 still gives 0.0.
        row.width = form.widthTag ? fieldWidthForTag(*form.widthTag) : 1.0;
        row.type = form.typeTag ? fieldTypeForTag(*form.typeTag) : VLTagPanelFieldType::combo;
    }
    row.active = true;
    rows.append(row);
    // The appended row is last, so its index is size - 1: with two rows before the call, the
    // answer is 2.
    return int(rows.size()) - 1;
}

double fieldWidthForTag(int tag) {
    if (tag >= 1 && tag <= 4)
        return kWidths[tag - 1];
    qCDebug(vlDefaultLog).noquote() << "No field size for menu item tag: " + QString::number(tag);
    return 0.0;
}

std::optional<int> widthTagForWidth(double width) {
    for (int tag = 1; tag <= 4; ++tag) {
        // The comparison is exact: 0.333 finds no tag, and only the very double 1.0 / 3.0 finds
        // tag 3.
        if (kWidths[tag - 1] == width)
            return tag;
    }
    qCDebug(vlDefaultLog).noquote() << "No such size: " + QString::number(width);
    return std::nullopt;
}

VLTagPanelFieldType fieldTypeForTag(int tag) {
    if (tag >= 1 && tag <= 3)
        return kTypes[tag - 1];
    qCDebug(vlDefaultLog).noquote() << "No field type for menu item tag: " + QString::number(tag);
    return VLTagPanelFieldType::combo;
}

int typeTagForType(std::optional<VLTagPanelFieldType> type) {
    // A missing type reads as combo and falls through to tag 1, the same as combo itself.
    switch (type.value_or(VLTagPanelFieldType::combo)) {
        case VLTagPanelFieldType::check:
            return 2;
        case VLTagPanelFieldType::multi:
            return 3;
        case VLTagPanelFieldType::combo:
            break;
    }
    return 1;
}

std::optional<QString> completion(const QString& typed, const QStringList& candidates,
                                  const QList<VLTagPanelFieldConfig>& rows) {
    const auto isUsed = [&rows](const QString& candidate) {
        const QString lower = candidate.toLower();
        return std::any_of(rows.cbegin(), rows.cend(), [&lower](const VLTagPanelFieldConfig& row) {
            return row.field.toLower() == lower;
        });
    };
    for (const QString& candidate : candidates) {
        // The candidates' order decides the answer. With typed "al", "ALBUM" used by a row and
        // "ALBUMARTIST" free, the answer is "ALBUMARTIST".
        if (candidate.startsWith(typed, Qt::CaseInsensitive) && !isUsed(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<int> rowUsingField(const QList<VLTagPanelFieldConfig>& rows, int editedRow,
                                 const QString& typed) {
    const QString lower = typed.toLower();
    for (int row = 0; row < rows.size(); ++row) {
        // Skipping editedRow keeps a row's own field from counting as a clash. Passing -1 checks
        // every row.
        if (row != editedRow && rows[row].field.toLower() == lower)
            return row;
    }
    return std::nullopt;
}

// Both placeholders are filled in one arg call, so a "%1" inside the field text is not replaced a
// second time.
QString fieldInUseMessage(const QString& field, const QString& rowName) {
    //: {Tag Field} is already used for {Tag Panel field Name}
    return QCoreApplication::translate("TagPanelPreferences",
                                       "%1 is already used for field \"%2\".")
        .arg(field, rowName);
}

}  // namespace vltagpanelprefs
