// One column of the file list: its title, the format string of its cells, the field an edit of a
// cell writes (empty: read-only), the format string of its sort key (empty: sort by the cell's
// text), alignment, width and visibility. The list of columns is stored under "Columns" as a JSON
// array of objects with the keys "name", "value", "field", "sortBy", "isNumeric", "width" and
// "isActive", all required when reading; other keys are ignored.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

struct VLFileViewColumnConfig {
    QString name;
    QString value;
    QString field;
    QString sortBy;
    bool isNumeric = false;
    qint64 width = 0;
    bool isActive = true;

    QJsonObject toJson() const;
    static std::optional<VLFileViewColumnConfig> fromJson(const QJsonValue& value);

    bool operator==(const VLFileViewColumnConfig&) const = default;
};

// The sort key of a column: its sort format when set, else its value.
QString sortKey(const VLFileViewColumnConfig& column);

QJsonArray columnsToJson(const QList<VLFileViewColumnConfig>& columns);
// None when any element fails to decode.
std::optional<QList<VLFileViewColumnConfig>> columnsFromJson(const QJsonArray& array);
