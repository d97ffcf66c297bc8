// Records with covers, images made on the spot, and an environment whose folder access and
// alerts the test controls, for the tests of the cover actions.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QList>
#include <QPainter>
#include <QString>
#include <QUrl>
#include <string>

#include "actions/vl_action.h"
#include "actions/vl_action_environment.h"
#include "bridge/cvl_metadata.h"
#include "covers/vl_image_utilities.h"

namespace cover_test {

// Folder access as the test says, the errors the action reported, and a store of its own.
class FakeEnvironment : public VLActionEnvironment {
public:
    CVLMetaDataStore& payloadStore() override { return store; }
    std::optional<QUrl> startFolderAccess(const QUrl& folder,
                                          VLFileBookmarkAccessIntent intent) override {
        requested.append(folder);
        intents.append(intent);
        if (refuseAccess)
            return std::nullopt;
        ++started;
        return folder;
    }
    void stopFolderAccess(const QUrl&) override { ++stopped; }
    void reportError(const VLError& error) override { reported.append(error.localizedDescription); }

    CVLMetaDataStore store;
    bool refuseAccess = false;
    QList<QUrl> requested;
    QList<VLFileBookmarkAccessIntent> intents;
    int started = 0;
    int stopped = 0;
    QStringList reported;
};

// An image of that size, in three vertical bands (red, green, blue from left to right), encoded
// in the format ("jpeg", "png", "gif", "bmp", "tiff", "webp").
inline QByteArray imageBytes(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::green);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 10, height, Qt::red);
    painter.fillRect(width - width / 10, 0, width / 10, height, Qt::blue);
    painter.end();
    if (QByteArray(format) == "gif")
        return vlimage::gifData(image).value_or(QByteArray());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

inline QImage decoded(const QByteArray& bytes) {
    return vlimage::decodeImage(bytes).value_or(QImage());
}

inline QByteArray payloadBytes(const CVLMetaData& meta, std::uint64_t i,
                               const CVLMetaDataStore& store) {
    const std::optional<std::string> md5 = meta.metaGetCover(i).MD5();
    const std::optional<CVLMetaDataCoverData> data = md5 ? store.CoverData(*md5) : std::nullopt;
    if (!data)
        return {};
    const std::vector<std::uint8_t> bytes = data->Data();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

inline void addCover(CVLMetaData& meta, CVLMetaDataStore& store, std::uint64_t type,
                     const std::string& mime, const QByteArray& bytes,
                     const std::string& description = {}) {
    CVLMetaDataCover cover;
    cover.SetType(type);
    cover.SetMimetype(mime);
    cover.SetDescription(description);
    CVLMetaDataCoverData data;
    data.SetData(bytes.constData(), std::size_t(bytes.size()));
    meta.metaAddCover(cover, data, store);
}

// A record of the audio file at folder/name (the file itself need not exist).
inline CVLMetaData recordAt(const std::string& folder, const std::string& name) {
    CVLMetaData meta;
    meta.infoSetFolderpath(folder + "/");
    meta.infoSetFilename(name);
    return meta;
}

inline std::string mimeOf(const CVLMetaData& meta, std::uint64_t i) {
    return meta.metaGetCover(i).Mimetype().value_or("?");
}

}  // namespace cover_test
