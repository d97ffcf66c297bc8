/*
 * Checks the cover pasteboard helpers. A cover and its payload become a record holding its own
 * copy of their values. Records go through encodeCoverRecords and decodeCoverRecords as a sequence
 * of CBOR items, and decoding drops a malformed map while still reading later good ones. It also
 * checks how coverPasteKind ranks the formats in a QMimeData, which of them canPasteCover accepts,
 * and which URLs pastedLocalFile turns into a local path. goodMap gives one valid record, and each
 * bad case changes it by one key.
 */
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "base/vl_bridge_qt.h"
#include "covers/vl_cover_pasteboard.h"

namespace {

// Serializes one map as a standalone CBOR item; concatenating these outputs builds the sequences
// that the decoding tests read.
QByteArray cbor(const QCborMap& map) {
    return map.toCborValue().toCbor();
}

QCborMap goodMap() {
    QCborMap map;
    // The explicit length keeps exactly ten bytes: the four escaped ones plus " bytes".
    map.insert(QStringLiteral("data"), QByteArray("\xff\xd8\xff\xe0 bytes", 10));
    map.insert(QStringLiteral("type"), 3);
    map.insert(QStringLiteral("mime"), QStringLiteral("image/jpeg"));
    map.insert(QStringLiteral("desc"), QStringLiteral("sleeve"));
    return map;
}

}  // namespace

TEST(CoverPasteboard, RecordOfACoverRoundTrips) {
    CVLMetaDataStore store;
    CVLMetaDataCover cover;
    cover.SetType(4);
    cover.SetMimetype("image/png");
    cover.SetDescription("back \xc3\xa9");
    CVLMetaDataCoverData payload;
    const std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', 0, 1, 2};
    payload.SetData(bytes);

    const VLCoverPasteboardData record = makeCoverPasteboardData(cover, payload);
    // The uint8_t vector comes out as the same seven bytes, including the embedded zero, which is
    // why the expected literal carries an explicit length.
    EXPECT_EQ(record.data, QByteArray("\x89PNG\0\1\2", 7));
    EXPECT_EQ(record.type, 4u);
    EXPECT_EQ(record.mime, "image/png");
    EXPECT_EQ(record.desc, QString::fromUtf8("back \xc3\xa9"));
    // Copied at the time of the call.
    cover.SetDescription("changed");
    EXPECT_EQ(makeCoverPasteboardData(cover, payload).desc, "changed");
    EXPECT_EQ(record.desc, QString::fromUtf8("back \xc3\xa9"));

    // An all-empty record with type zero must also survive the round trip, so empty data and empty
    // strings count as values, not as missing keys.
    VLCoverPasteboardData other{QByteArray(), 0, QString(), QString()};
    // Two records encoded together must decode in the same order and compare equal field by field.
    const auto decoded = decodeCoverRecords(encodeCoverRecords({record, other}));
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0], record);
    EXPECT_EQ(decoded[1], other);
}

TEST(CoverPasteboard, BadRecordsAreSkippedAndTheRestIsRead) {
    const auto without = [](const char* key) {
        QCborMap map = goodMap();
        map.remove(QString::fromLatin1(key));
        return map;
    };
    const auto with = [](const char* key, const QCborValue& value) {
        QCborMap map = goodMap();
        map.insert(QString::fromLatin1(key), value);
        return map;
    };
    // Each entry breaks one rule: a missing key, a type that is negative, above 2^32-1, a double
    // or text, a value of the wrong CBOR kind (text for bytes, bytes for text, null for text), or
    // a text one character over its limit.
    const QCborMap bad[] = {
        without("desc"),
        without("data"),
        without("type"),
        without("mime"),
        with("type", -1),
        with("type", qint64(1) << 32),
        with("type", 3.0),
        with("type", QStringLiteral("3")),
        with("data", QStringLiteral("text, not bytes")),
        with("mime", QByteArray("bytes")),
        with("desc", QCborValue(QCborValue::Null)),
        with("mime", QString(kCoverRecordMaxMimeChars + 1, u'a')),
        with("desc", QString(kCoverRecordMaxDescChars + 1, u'a')),
    };
    for (const QCborMap& map : bad) {
        // The bad map comes first, so each case also shows that reading goes on past a rejected
        // record to the good one behind it.
        const QByteArray sequence = cbor(map) + cbor(goodMap());
        const auto records = decodeCoverRecords(sequence);
        // Printing the map in diagnostic notation makes a failure name the case.
        ASSERT_EQ(records.size(), 1u) << map.toCborValue().toDiagnosticNotation().toStdString();
        EXPECT_EQ(records[0].desc, "sleeve");
        EXPECT_EQ(records[0].type, 3u);
    }
    // The largest type number is taken; an array is no record.
    EXPECT_EQ(decodeCoverRecords(cbor(with("type", qint64(0xffffffffu))))[0].type, 0xffffffffu);
    EXPECT_TRUE(decodeCoverRecords(QCborArray{1, 2}.toCborValue().toCbor()).empty());
    // Bytes that are no CBOR end the reading; what came before stays.
    EXPECT_EQ(decodeCoverRecords(cbor(goodMap()) + QByteArray("\xff\xff\x1f", 3)).size(), 1u);
    EXPECT_TRUE(decodeCoverRecords(QByteArray("garbage")).empty());
    // Twelve bytes of a good map form an incomplete item; as it is the only item, nothing is
    // returned.
    EXPECT_TRUE(decodeCoverRecords(cbor(goodMap()).left(12)).empty());
}

TEST(CoverPasteboard, PasteKindsAndAvailability) {
    QTemporaryDir folder;
    const auto urlData = [&](const QString& name) {
        auto mime = std::make_unique<QMimeData>();
        mime->setUrls({QUrl::fromLocalFile(folder.filePath(name))});
        return mime;
    };
    struct Case {
        std::unique_ptr<QMimeData> mime;
        VLCoverPasteKind kind;
        bool canPaste;
    };
    std::vector<Case> cases;
    // Local files are judged by extension without regard to case: jpg, jfif and png can be pasted,
    // while gif and bmp are still the file URL kind but cannot be pasted.
    cases.push_back({urlData("cover.JPG"), VLCoverPasteKind::fileURL, true});
    cases.push_back({urlData("cover.jfif"), VLCoverPasteKind::fileURL, true});
    cases.push_back({urlData("cover.png"), VLCoverPasteKind::fileURL, true});
    cases.push_back({urlData("cover.gif"), VLCoverPasteKind::fileURL, false});
    cases.push_back({urlData("cover.bmp"), VLCoverPasteKind::fileURL, false});
    auto remote = std::make_unique<QMimeData>();
    remote->setUrls({QUrl("https://example.org/cover.jpg")});
    // A remote URL is still classed as a file URL but cannot be pasted.
    cases.push_back({std::move(remote), VLCoverPasteKind::fileURL, false});
    // A file URL with a relative path names no file.
    auto relative = std::make_unique<QMimeData>();
    relative->setData("text/uri-list", "file:cover.jpg\r\n");
    cases.push_back({std::move(relative), VLCoverPasteKind::fileURL, false});
    // With both TIFF and PNG data present, the TIFF kind is chosen.
    auto tiff = std::make_unique<QMimeData>();
    tiff->setData("image/tiff", "II*");
    tiff->setData("image/png", "png");
    cases.push_back({std::move(tiff), VLCoverPasteKind::tiff, true});
    auto png = std::make_unique<QMimeData>();
    png->setData("image/png", "png");
    cases.push_back({std::move(png), VLCoverPasteKind::png, true});
    auto text = std::make_unique<QMimeData>();
    text->setText("hello");
    cases.push_back({std::move(text), VLCoverPasteKind::none, false});
    // Our copy: the record is preferred to the image beside it and to a URL.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Mime data made from a record carries an image as well; adding a URL afterwards shows that
    // the record kind wins over both.
    std::unique_ptr<QMimeData> copy(
        makeCoverMimeData(VLCoverPasteboardData{QByteArray("x"), 3, "image/jpeg", ""}, image));
    copy->setUrls({QUrl::fromLocalFile(folder.filePath("a.gif"))});
    EXPECT_TRUE(copy->hasImage());
    cases.push_back({std::move(copy), VLCoverPasteKind::coverRecord, true});

    for (const Case& c : cases) {
        EXPECT_EQ(coverPasteKind(c.mime.get()), c.kind)
            << c.mime->formats().join(",").toStdString();
        EXPECT_EQ(canPasteCover(c.mime.get()), c.canPaste)
            << c.mime->formats().join(",").toStdString();
    }
    // A null QMimeData gives the none kind rather than failing.
    EXPECT_EQ(coverPasteKind(nullptr), VLCoverPasteKind::none);

    QMimeData relativeURL;
    relativeURL.setData("text/uri-list", "file:cover.jpg\r\n");
    EXPECT_EQ(pastedLocalFile(&relativeURL), std::nullopt);
    QMimeData resourceURL;  // found by fuzzing: its path, "://er.JPG", names a Qt resource
    resourceURL.setData("text/uri-list", "file:://er.JPG\r\n");
    // Such a URL gives no local file, so it cannot be pasted either.
    EXPECT_EQ(pastedLocalFile(&resourceURL), std::nullopt);
    EXPECT_FALSE(canPasteCover(&resourceURL));
    QMimeData absolute;
    absolute.setUrls({QUrl::fromLocalFile("/music/cover.jpg")});
    // An absolute local file URL gives back exactly its path.
    EXPECT_EQ(pastedLocalFile(&absolute), QString("/music/cover.jpg"));
}
