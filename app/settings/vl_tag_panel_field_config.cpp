/*
 * Converts tag-panel rows to and from their JSON objects, and the control type to and from its
 * text. The type text is matched by comparing it with each case's raw value, so reading and
 * writing use the same three strings. One row that fails decoding makes the list functions give
 * none.
 */
#include "settings/vl_tag_panel_field_config.h"

#include "settings/vl_settings_json.h"

namespace {

const QString kName = QStringLiteral("name");
const QString kField = QStringLiteral("field");
const QString kWidth = QStringLiteral("width");
const QString kActive = QStringLiteral("active");
const QString kType = QStringLiteral("type");

}  // namespace

QString tagPanelFieldTypeRawValue(VLTagPanelFieldType type) {
    switch (type) {
        case VLTagPanelFieldType::combo:
            return QStringLiteral("combo");
        case VLTagPanelFieldType::check:
            return QStringLiteral("check");
        case VLTagPanelFieldType::multi:
            return QStringLiteral("multi");
    }
    return {};
}

std::optional<VLTagPanelFieldType> tagPanelFieldTypeFromRawValue(const QString& rawValue) {
    // Case matters: "Combo" or an empty text matches none.
    for (VLTagPanelFieldType type :
         {VLTagPanelFieldType::combo, VLTagPanelFieldType::check, VLTagPanelFieldType::multi}) {
        if (rawValue == tagPanelFieldTypeRawValue(type))
            return type;
    }
    return std::nullopt;
}

QJsonObject VLTagPanelFieldConfig::toJson() const {
    QJsonObject object{{kName, name}, {kField, field}, {kWidth, width}, {kActive, active}};
    // A row with no type writes no "type" key, which fromJson reads back as none.
    if (type)
        object.insert(kType, tagPanelFieldTypeRawValue(*type));
    return object;
}

std::optional<VLTagPanelFieldConfig> VLTagPanelFieldConfig::fromJson(const QJsonValue& json) {
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    using namespace vlsettings;
    std::optional<QString> name = jsonString(object, kName);
    std::optional<QString> field = jsonString(object, kField);
    // Width may be any JSON number, fractions included, unlike the column width.
    const std::optional<double> width = jsonDouble(object, kWidth);
    const std::optional<bool> active = jsonBool(object, kActive);
    if (!name || !field || !width || !active)
        return std::nullopt;
    std::optional<VLTagPanelFieldType> type;
    const QJsonValue storedType = object.value(kType);
    // An absent or null type leaves none rather than the struct's combo default, so a row written
    // without a type reads back equal. A number or an unknown text fails the whole row.
    if (!storedType.isUndefined() && !storedType.isNull()) {
        if (!storedType.isString())
            return std::nullopt;
        type = tagPanelFieldTypeFromRawValue(storedType.toString());
        if (!type)
            return std::nullopt;
    }
    return VLTagPanelFieldConfig{std::move(*name), std::move(*field), *width, *active, type};
}

QJsonArray tagPanelFieldsToJson(const QList<VLTagPanelFieldConfig>& rows) {
    return vlsettings::encodeList(rows, [](const VLTagPanelFieldConfig& r) { return r.toJson(); });
}

std::optional<QList<VLTagPanelFieldConfig>> tagPanelFieldsFromJson(const QJsonArray& array) {
    return vlsettings::decodeList<VLTagPanelFieldConfig>(array, &VLTagPanelFieldConfig::fromJson);
}
