// One row of the tag panel: its label, the tag field it shows and writes ("_SEPARATOR" makes an
// empty separator line), its share of the panel's width, whether it is shown, and its control.
// The list of rows is stored under "TagPanelFields" as a JSON array of objects with the keys
// "name", "field", "width", "active" (all required) and "type" (optional; absent or null gives no
// type, shown as a combo box). Other keys are ignored.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

enum class VLTagPanelFieldType {
    combo,  // "combo": one-line editable combo box
    check,  // "check": check box; on writes "1", off an empty value
    multi,  // "multi": multi-line text
};

QString tagPanelFieldTypeRawValue(VLTagPanelFieldType type);
// The type for "combo", "check" or "multi"; none for any other text.
std::optional<VLTagPanelFieldType> tagPanelFieldTypeFromRawValue(const QString& rawValue);

struct VLTagPanelFieldConfig {
    QString name;
    QString field;
    double width = 1.0;  // share of the panel's width, 1.0 being all of it
    bool active = true;
    std::optional<VLTagPanelFieldType> type = VLTagPanelFieldType::combo;  // none counts as combo

    QJsonObject toJson() const;  // "type" only when there is one
    static std::optional<VLTagPanelFieldConfig> fromJson(const QJsonValue& value);

    bool operator==(const VLTagPanelFieldConfig&) const = default;
};

QJsonArray tagPanelFieldsToJson(const QList<VLTagPanelFieldConfig>& rows);
// None when any element fails to decode.
std::optional<QList<VLTagPanelFieldConfig>> tagPanelFieldsFromJson(const QJsonArray& array);
