#include "format/vl_formatter_record.h"

#include <QStringDecoder>

namespace {

// A record's text as a QString, decoded and checked in one pass; text that is not valid UTF-8
// counts as absent.
QString fromRecord(const char* text) {
    if (text == nullptr || *text == '\0')
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(QByteArrayView(text));
    if (decoder.hasError())
        return {};
    return decoded;
}

}  // namespace

// The record is read through the engine interface the bridge object holds, without the copies
// of the bridge's std::string answers: this runs for every field of every cell.
QString VLMetaDataRecord::metaGet(const std::string& name, std::uint64_t index) const {
    return fromRecord(meta_.cpp()->MetaGet(name.c_str(), std::size_t(index)));
}

QString VLMetaDataRecord::metaFormat(const std::string& name, const QString& separator) const {
    return QString::fromStdString(meta_.metaFormat(name, separator.toStdString()));
}

QString VLMetaDataRecord::infoGet(const std::string& name) const {
    return fromRecord(meta_.cpp()->InfoGet(name.c_str()));
}
