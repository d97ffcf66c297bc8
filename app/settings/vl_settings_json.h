// Reading the JSON forms of settings records strictly: a value of the wrong JSON kind fails the
// record's decoding, and one failed element fails a whole list, so that a damaged stored list is
// never half used.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>
#include <utility>

namespace vlsettings {

// The member of the object when it is a JSON string, boolean, whole number or number.
std::optional<QString> jsonString(const QJsonObject& object, const QString& key);
std::optional<bool> jsonBool(const QJsonObject& object, const QString& key);
// A number without a fractional part that fits 64 bits (3 and 3.0 both read as 3).
std::optional<qint64> jsonInteger(const QJsonObject& object, const QString& key);
std::optional<double> jsonDouble(const QJsonObject& object, const QString& key);

// The JSON array held as text (or bytes) by a stored value; none when the value is absent, of
// another type, not JSON, or JSON of another shape.
std::optional<QJsonArray> storedJsonArray(const QVariant& stored);

// Every element decoded by `decode` (a function from QJsonValue to std::optional<T>), or none
// when any element fails.
template <typename T, typename Decode>
std::optional<QList<T>> decodeList(const QJsonArray& array, Decode decode) {
    QList<T> list;
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        std::optional<T> item = decode(element);
        if (!item)
            return std::nullopt;
        list.append(std::move(*item));
    }
    return list;
}

template <typename T, typename Encode>
QJsonArray encodeList(const QList<T>& list, Encode encode) {
    QJsonArray array;
    for (const T& item : list) array.append(encode(item));
    return array;
}

}  // namespace vlsettings
