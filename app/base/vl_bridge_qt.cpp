/*
 * Converts between QString and the engine's std::string and passes each call on to CVLAudioFile or
 * CVLMetaData, keeping no state and adding no checks. Text, meaning field names, values,
 * separators and info fields, crosses as UTF-8 through toEngine and fromEngine. The paths of the
 * four file operations cross through toEnginePath instead, which keeps the bytes QFile uses for
 * file names. Results come back as the engine gives them, with only text results turned into
 * QString.
 */
#include "base/vl_bridge_qt.h"

#include <QFile>

namespace vlbridge {

std::string toEngine(const QString& text) {
    // QString::toStdString gives the UTF-8 bytes of the text.
    return text.toStdString();
}

QString fromEngine(const std::optional<std::string>& text) {
    // A missing engine text and an empty one both give the empty QString, so the result alone
    // cannot tell them apart.
    return text ? QString::fromStdString(*text) : QString();
}

QString fromEngine(const std::string& text) {
    return QString::fromStdString(text);
}

std::string toEnginePath(const QString& path) {
    // QFile::encodeName gives the same bytes QFile uses to open the path, so the engine opens the
    // file Qt would; fromEnginePath reverses it with decodeName.
    return QFile::encodeName(path).toStdString();
}

QString fromEnginePath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

VLAudioFileResult readData(const QString& path, std::uint64_t subsong, std::int64_t tagTypes,
                           const CVLMetaData& meta, const CVLMetaDataStore& store) {
    return CVLAudioFile::ReadData(toEnginePath(path), subsong, tagTypes, meta, store);
}

VLAudioFileResult readTag(const QString& path, std::uint64_t subsong, std::int64_t tagTypes,
                          const CVLMetaData& meta, const CVLMetaDataStore& store) {
    return CVLAudioFile::ReadTag(toEnginePath(path), subsong, tagTypes, meta, store);
}

VLAudioFileResult writeTag(const QString& path, std::uint64_t subsong, std::int64_t tagTypes,
                           const CVLMetaData& meta, const CVLMetaDataStore& store) {
    return CVLAudioFile::WriteTag(toEnginePath(path), subsong, tagTypes, meta, store);
}

VLAudioFileResult removeTag(const QString& path, std::uint64_t subsong, std::int64_t tagTypes) {
    return CVLAudioFile::RemoveTag(toEnginePath(path), subsong, tagTypes);
}

QString metaGet(const CVLMetaData& meta, const QString& name, std::uint64_t index) {
    return fromEngine(meta.metaGet(toEngine(name), index));
}

QString metaFormat(const CVLMetaData& meta, const QString& name, const QString& separator) {
    return fromEngine(meta.metaFormat(toEngine(name), toEngine(separator)));
}

bool metaExists(const CVLMetaData& meta, const QString& name) {
    return meta.metaExists(toEngine(name));
}

void metaSet(CVLMetaData& meta, const QString& name, const QString& value) {
    meta.metaSet(toEngine(name), toEngine(value));
}

void metaAdd(CVLMetaData& meta, const QString& name, const QString& value) {
    meta.metaAdd(toEngine(name), toEngine(value));
}

void metaAppendValue(CVLMetaData& meta, const QString& name, const QString& value,
                     const QString& separator, std::uint64_t index) {
    meta.metaAppendValue(toEngine(name), toEngine(value), toEngine(separator), index);
}

void metaRemoveField(CVLMetaData& meta, const QString& name) {
    meta.metaRemoveField(toEngine(name));
}

QString infoGet(const CVLMetaData& meta, const QString& name) {
    return fromEngine(meta.infoGet(toEngine(name)));
}

void infoSet(CVLMetaData& meta, const QString& name, const QString& value) {
    meta.infoSet(toEngine(name), toEngine(value));
}

void infoSetFilename(CVLMetaData& meta, const QString& fileName) {
    // The file name and folder path are stored as record text through toEngine, not through
    // toEnginePath's file-name encoding.
    meta.infoSetFilename(toEngine(fileName));
}

void infoSetFolderpath(CVLMetaData& meta, const QString& folderPath) {
    meta.infoSetFolderpath(toEngine(folderPath));
}

QString infoGetFilepath(const CVLMetaData& meta) {
    return fromEngine(meta.infoGetFilepath());
}

QString infoGetFolderpath(const CVLMetaData& meta) {
    return fromEngine(meta.infoGetFolderpath());
}

QString infoGetFilename(const CVLMetaData& meta) {
    return fromEngine(meta.infoGetFilename());
}

}  // namespace vlbridge
