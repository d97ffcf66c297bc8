/*
 * Turns file-list column settings into JSON objects and back, and gives each column's sort key.
 * toJson writes all seven keys, so its output meets fromJson's rule that every key be present with
 * the right kind.
 */
#include "settings/vl_file_view_column_config.h"

#include "settings/vl_settings_json.h"

namespace {

const QString kName = QStringLiteral("name");
const QString kValue = QStringLiteral("value");
const QString kField = QStringLiteral("field");
const QString kSortBy = QStringLiteral("sortBy");
const QString kIsNumeric = QStringLiteral("isNumeric");
const QString kWidth = QStringLiteral("width");
const QString kIsActive = QStringLiteral("isActive");

}  // namespace

QJsonObject VLFileViewColumnConfig::toJson() const {
    return QJsonObject{
        {kName, name},           {kValue, value}, {kField, field},       {kSortBy, sortBy},
        {kIsNumeric, isNumeric}, {kWidth, width}, {kIsActive, isActive},
    };
}

std::optional<VLFileViewColumnConfig> VLFileViewColumnConfig::fromJson(const QJsonValue& json) {
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    using namespace vlsettings;
    std::optional<QString> name = jsonString(object, kName);
    std::optional<QString> value = jsonString(object, kValue);
    std::optional<QString> field = jsonString(object, kField);
    std::optional<QString> sortBy = jsonString(object, kSortBy);
    const std::optional<bool> isNumeric = jsonBool(object, kIsNumeric);
    // Width goes through the whole-number reader: 120 and 120.0 are accepted, while 120.5 or the
    // text "120" fails the whole column.
    const std::optional<qint64> width = jsonInteger(object, kWidth);
    const std::optional<bool> isActive = jsonBool(object, kIsActive);
    // Every member is read before this one check, so any absent or wrongly typed key gives none.
    if (!name || !value || !field || !sortBy || !isNumeric || !width || !isActive)
        return std::nullopt;
    return VLFileViewColumnConfig{std::move(*name),   std::move(*value), std::move(*field),
                                  std::move(*sortBy), *isNumeric,        *width,
                                  *isActive};
}

QJsonArray columnsToJson(const QList<VLFileViewColumnConfig>& columns) {
    return vlsettings::encodeList(columns,
                                  [](const VLFileViewColumnConfig& c) { return c.toJson(); });
}

std::optional<QList<VLFileViewColumnConfig>> columnsFromJson(const QJsonArray& array) {
    return vlsettings::decodeList<VLFileViewColumnConfig>(array, &VLFileViewColumnConfig::fromJson);
}

// An empty sort format falls back to the cell format, so such a column sorts by the same format
// its cells show.
QString sortKey(const VLFileViewColumnConfig& column) {
    return column.sortBy.isEmpty() ? column.value : column.sortBy;
}
