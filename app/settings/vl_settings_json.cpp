/*
 * Typed readers for members of settings JSON objects, and the parser for a stored JSON array. Each
 * returns none instead of a fallback value, so callers can reject a record whose member is missing
 * or of the wrong kind.
 */
#include "settings/vl_settings_json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace vlsettings {

std::optional<QString> jsonString(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> jsonBool(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> jsonInteger(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    // Whole numbers that fit 64 bits are kept exactly by the parser; a double is taken only when
    // it has no fractional part and lies inside the range.
    const double number = value.toDouble();
    // The bounds are -2^63 and 2^63. For example, 2.5 fails the fraction test, 1e19 fails the
    // range test, and infinity or NaN fails the first test.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9.2233720368547758e18 ||
        number >= 9.2233720368547758e18) {
        return std::nullopt;
    }
    return value.toInteger(static_cast<qint64>(number));
}

std::optional<double> jsonDouble(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<QJsonArray> storedJsonArray(const QVariant& stored) {
    // Only text or bytes are parsed; a stored number, list or absent value gives none without any
    // parsing.
    if (stored.typeId() != QMetaType::QString && stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

}  // namespace vlsettings
