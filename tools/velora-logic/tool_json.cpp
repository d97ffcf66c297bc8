/*
 * Turns text into JSON string literals by quoting its UTF-8 bytes, and reads a whole file as
 * strict UTF-8, giving nothing on an open or read error or any invalid byte sequence.
 */
#include "tool_json.h"

#include "json_writer.h"

#include <QFile>
#include <QStringDecoder>

std::string jsonQuote(const QString& text) {
    return tagtool::json_quote(text.toStdString());
}

std::optional<QString> readUtf8File(const std::string& path) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
