/*
 * Converts covers to and from the private clipboard format. Records are built from engine covers,
 * encoded as concatenated CBOR maps, decoded strictly against size caps, and packed into QMimeData
 * together with the decoded image. coverPasteKind and canPasteCover decide what a paste would
 * take, and pastedLocalFile accepts only absolute local paths.
 */
#include "covers/vl_cover_pasteboard.h"

#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <limits>

#include "base/vl_bridge_qt.h"

namespace {

// encodeCoverRecords and recordFromCbor both use these keys, so the two must stay in step.
const QString kDataKey = QStringLiteral("data");
const QString kTypeKey = QStringLiteral("type");
const QString kMimeKey = QStringLiteral("mime");
const QString kDescKey = QStringLiteral("desc");

const QString& tiffType() {
    static const QString type = QStringLiteral("image/tiff");
    return type;
}

const QString& pngType() {
    static const QString type = QStringLiteral("image/png");
    return type;
}

// Yields none for a non-map, a missing key or a value of the wrong kind, while extra keys are
// ignored. A "type" of -1 or 2^32 is refused.
std::optional<VLCoverPasteboardData> recordFromCbor(const QCborValue& value) {
    if (!value.isMap())
        return std::nullopt;
    const QCborMap map = value.toMap();
    const QCborValue data = map.value(kDataKey);
    const QCborValue type = map.value(kTypeKey);
    const QCborValue mime = map.value(kMimeKey);
    const QCborValue desc = map.value(kDescKey);
    if (!data.isByteArray() || !type.isInteger() || !mime.isString() || !desc.isString())
        return std::nullopt;
    const qint64 typeNumber = type.toInteger();
    // The range is checked before the narrowing to std::uint32_t, so the value cannot wrap.
    if (typeNumber < 0 || typeNumber > qint64(std::numeric_limits<std::uint32_t>::max()))
        return std::nullopt;
    VLCoverPasteboardData record{data.toByteArray(), std::uint32_t(typeNumber), mime.toString(),
                                 desc.toString()};
    // The caps are checked after conversion; the QString sizes count UTF-16 units.
    if (record.data.size() > kCoverRecordMaxDataBytes ||
        record.mime.size() > kCoverRecordMaxMimeChars ||
        record.desc.size() > kCoverRecordMaxDescChars)
        return std::nullopt;
    return record;
}

}  // namespace

const QString& coverPasteboardType() {
    static const QString type = QStringLiteral("application/x-app.velora.Velora.Cover");
    return type;
}

VLCoverPasteboardData makeCoverPasteboardData(const CVLMetaDataCover& cover,
                                              const CVLMetaDataCoverData& payload) {
    const std::vector<std::uint8_t> bytes = payload.Data();
    // Clamps before the cast, so a type above 2^32 - 1 becomes that maximum instead of wrapping.
    const std::uint64_t type =
        std::min<std::uint64_t>(cover.Type(), std::numeric_limits<std::uint32_t>::max());
    return VLCoverPasteboardData{
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())),
        std::uint32_t(type), vlbridge::fromEngine(cover.Mimetype()),
        vlbridge::fromEngine(cover.Description())};
}

// Writes one CBOR map per record back to back with no enclosing array; decodeCoverRecords reads
// them one at a time.
QByteArray encodeCoverRecords(const std::vector<VLCoverPasteboardData>& records) {
    QByteArray bytes;
    for (const VLCoverPasteboardData& record : records) {
        QCborMap map;
        map.insert(kDataKey, record.data);
        map.insert(kTypeKey, qint64(record.type));
        map.insert(kMimeKey, record.mime);
        map.insert(kDescKey, record.desc);
        bytes += map.toCborValue().toCbor();
    }
    return bytes;
}

std::vector<VLCoverPasteboardData> decodeCoverRecords(const QByteArray& bytes) {
    std::vector<VLCoverPasteboardData> records;
    // Nothing that large is one of our copies; refuse it before parsing.
    if (bytes.size() > 2 * kCoverRecordMaxDataBytes)
        return records;
    // A reader stops after one top-level item, so each item gets a reader of its own.
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        QCborStreamReader reader(bytes.constData() + offset, bytes.size() - offset);
        const QCborValue value = QCborValue::fromCbor(reader);
        // Stops on a CBOR error, or when the reader consumed nothing, which would otherwise loop
        // forever; records read before that point are kept.
        if (reader.lastError() != QCborError::NoError || reader.currentOffset() <= 0)
            break;
        offset += qsizetype(reader.currentOffset());
        // A malformed map is skipped and reading continues with the next item.
        if (std::optional<VLCoverPasteboardData> record = recordFromCbor(value))
            records.push_back(std::move(*record));
    }
    return records;
}

QMimeData* makeCoverMimeData(const VLCoverPasteboardData& record,
                             const std::optional<QImage>& image) {
    // The new object is returned unowned, for the caller to hand to the clipboard or a drag.
    auto* mime = new QMimeData;
    mime->setData(coverPasteboardType(), encodeCoverRecords({record}));
    // The plain image lets programs that do not know the private type still receive the picture.
    if (image)
        mime->setImageData(*image);
    return mime;
}

VLCoverPasteKind coverPasteKind(const QMimeData* mime) {
    if (mime == nullptr)
        return VLCoverPasteKind::none;
    // The private type is checked first, so the cover's metadata is kept even when an image or URL
    // is also present; URLs come before raw image formats.
    if (mime->hasFormat(coverPasteboardType()))
        return VLCoverPasteKind::coverRecord;
    if (mime->hasUrls())
        return VLCoverPasteKind::fileURL;
    if (mime->hasFormat(tiffType()))
        return VLCoverPasteKind::tiff;
    if (mime->hasFormat(pngType()))
        return VLCoverPasteKind::png;
    return VLCoverPasteKind::none;
}

std::optional<QString> pastedLocalFile(const QMimeData* mime) {
    if (mime == nullptr)
        return std::nullopt;
    const QList<QUrl> urls = mime->urls();
    // Only the first URL counts, and it must be a local file.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return std::nullopt;
    // "file:cover.jpg" and the like name no file: their path would be read from wherever the
    // program happens to run. Nor does "file:://x.jpg": Qt reads a path that starts with ':'
    // from the resources built into the program.
    const QString path = urls.first().toLocalFile();
    if (!path.startsWith(u'/'))
        return std::nullopt;
    return path;
}

bool canPasteCover(const QMimeData* mime) {
    switch (coverPasteKind(mime)) {
        case VLCoverPasteKind::none:
            return false;
        case VLCoverPasteKind::fileURL: {
            const std::optional<QString> file = pastedLocalFile(mime);
            if (!file)
                return false;
            // The suffix is lower-cased, so "Cover.JPG" is accepted and "x.gif" is refused.
            const QString extension = QFileInfo(*file).suffix().toLower();
            return extension == u"jpg" || extension == u"jpeg" || extension == u"jfif" ||
                   extension == u"png";
        }
        // Cover records, TIFF and PNG count as pasteable without being decoded.
        default:
            return true;
    }
}
