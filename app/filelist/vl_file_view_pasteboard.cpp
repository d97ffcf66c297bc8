/*
 * Puts the file list's rows on the clipboard and into drags, and reads dragged rows back on drop.
 * A copied file is a VLFileViewPasteboardItem whose user info holds its URL and its place in the
 * copy (counter of total). VLFileViewPasteboardMimeData gathers these items and, when Qt asks for
 * a type, answers with their URLs or with one text line per file. A dragged row is a
 * VLFileViewFilePromiseProvider holding its row and URL. VLFileViewDragMimeData offers the union
 * of the providers' types and writes the rows as a JSON array, which draggedFileListRows parses.
 * Values are built in retrieveData, when a type is asked for, not when the data is made.
 */
#include "filelist/vl_file_view_pasteboard.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "filelist/vl_file_list_logic.h"
#include "format/vl_formatter_service.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_serial_queue.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"

namespace {

// The URL is returned only when the key holds a QUrl itself and it is not empty; a string holding
// a URL is not taken, and missing user info gives none.
std::optional<QUrl> fileURLOf(const std::optional<QVariantMap>& userInfo) {
    if (!userInfo)
        return std::nullopt;
    const QVariant value = userInfo->value(QString::fromLatin1(vlpasteboardkey::fileURL));
    if (value.metaType() != QMetaType::fromType<QUrl>())
        return std::nullopt;
    const QUrl url = value.toUrl();
    return url.isEmpty() ? std::nullopt : std::optional(url);
}

// Reads the key through integerOfVariant; a key that is not in the map reaches it as an invalid
// QVariant.
std::optional<std::int64_t> integerOf(const QVariantMap& map, const char* key) {
    return integerOfVariant(map.value(QString::fromLatin1(key)));
}

// This is the text/uri-list form: each URL is encoded and ended by CRLF, so two URLs give
// "a\r\nb\r\n", and an empty list gives empty bytes.
QByteArray uriListOf(const QList<QUrl>& urls) {
    QByteArray list;
    for (const QUrl& url : urls) list += url.toEncoded() + "\r\n";
    return list;
}

// The value Qt expects for a type: bytes when asked for bytes, else the natural value.
QVariant asRequested(const QString& type, const QVariant& value, QMetaType preferredType) {
    // Any requested type other than bytes gets the value as built, which is a list of QUrl or a
    // string.
    if (preferredType.id() != QMetaType::QByteArray)
        return value;
    // The URL list arrives as a QVariantList of QUrl and goes out as the CRLF-separated uri-list
    // bytes.
    if (type == fileURLPasteboardType()) {
        QList<QUrl> urls;
        for (const QVariant& url : value.toList()) urls.push_back(url.toUrl());
        return uriListOf(urls);
    }
    // Text goes out as UTF-8 bytes.
    if (value.typeId() == QMetaType::QString)
        return value.toString().toUtf8();
    return value.toByteArray();
}

}  // namespace

const QString& fileURLPasteboardType() {
    static const QString type = QStringLiteral("text/uri-list");
    return type;
}

const QString& plainTextPasteboardType() {
    static const QString type = QStringLiteral("text/plain");
    return type;
}

const QString& fileListInternalTableDragType() {
    // This is a private MIME type named after the bundle identifier, so a drop can tell the list's
    // own rows from other drags; it is built once.
    static const QString type = QStringLiteral("application/x-") +
                                QString::fromLatin1(VLBundleIdentifier) +
                                QStringLiteral(".FileList.internalTableDragType");
    return type;
}

// ---- Copied files ---------------------------------------------------------------------------

QStringList VLFileViewPasteboardItem::writableTypes() {
    // Every item offers the same two types, whatever its user info holds; an item without a URL
    // then yields nothing for either type.
    return {fileURLPasteboardType(), plainTextPasteboardType()};
}

std::optional<QVariant> VLFileViewPasteboardItem::propertyListForType(
    const QString& type, const VLFileViewPasteboardSources& sources) const {
    const auto url = fileURLOf(userInfo);
    if (!url)
        return std::nullopt;
    if (type == fileURLPasteboardType())
        return QVariant(*url);
    if (type != plainTextPasteboardType())
        return std::nullopt;

    // Plain text is the local path unless a copy format is set and the model has a record for the
    // file; in that case it is the record formatted by that format.
    const QString path = url->toLocalFile();
    const QString format =
        sources.preferences ? sources.preferences->stringForKey(vlprefkey::copyFormat) : QString();
    if (format.isEmpty() || !sources.model)
        return QVariant(path);
    const auto row = sources.model->index(path);
    const auto meta = row ? sources.model->meta(*row) : std::nullopt;
    if (!meta)
        return QVariant(path);
    // The counter and total (item 2 of 5 copied, say) reach the formatter only when both are
    // stored; otherwise a default VLDynamicInfo is used.
    VLDynamicInfo dynamicInfo;
    const auto counter = integerOf(*userInfo, vlpasteboardkey::counter);
    const auto total = integerOf(*userInfo, vlpasteboardkey::counterTotal);
    if (counter && total)
        dynamicInfo = VLFormatterService::dynamicInfo(*counter, *total);
    return QVariant(VLFormatterService::shared().format(format, *meta, dynamicInfo));
}

VLFileViewPasteboardItem VLFileViewPasteboardItem::make(const QUrl& fileURL, std::int64_t counter,
                                                        std::int64_t total) {
    VLFileViewPasteboardItem item;
    // The URL is stored as a QUrl, because fileURLOf accepts no other type.
    item.userInfo = QVariantMap{
        {QString::fromLatin1(vlpasteboardkey::fileURL), fileURL},
        {QString::fromLatin1(vlpasteboardkey::counter), qint64(counter)},
        {QString::fromLatin1(vlpasteboardkey::counterTotal), qint64(total)},
    };
    return item;
}

// ---- Dragged rows ---------------------------------------------------------------------------

QStringList VLFileViewFilePromiseProvider::writableTypes() const {
    // Each type is offered only when its key is in the user info, with the internal row type
    // first; make always sets both keys.
    QStringList types;
    if (userInfo && userInfo->contains(QString::fromLatin1(vlpasteboardkey::row)))
        types.push_back(fileListInternalTableDragType());
    if (userInfo && userInfo->contains(QString::fromLatin1(vlpasteboardkey::fileURL)))
        types.push_back(fileURLPasteboardType());
    return types;
}

std::optional<QVariant> VLFileViewFilePromiseProvider::propertyListForType(
    const QString& type) const {
    if (!userInfo)
        return std::nullopt;
    // The internal type yields the row as qint64, and the URL type yields the URL; any other type
    // gives nothing.
    if (type == fileListInternalTableDragType()) {
        if (const auto row = integerOf(*userInfo, vlpasteboardkey::row))
            return QVariant(qint64(*row));
        return std::nullopt;
    }
    if (type == fileURLPasteboardType()) {
        if (const auto url = fileURLOf(userInfo))
            return QVariant(*url);
    }
    return std::nullopt;
}

VLFileViewFilePromiseProvider VLFileViewFilePromiseProvider::make(std::int64_t row,
                                                                  const QUrl& fileURL) {
    VLFileViewFilePromiseProvider provider;
    provider.userInfo = QVariantMap{
        {QString::fromLatin1(vlpasteboardkey::row), qint64(row)},
        {QString::fromLatin1(vlpasteboardkey::fileURL), fileURL},
    };
    return provider;
}

// ---- Mime data of several items -------------------------------------------------------------

VLFileViewPasteboardMimeData::VLFileViewPasteboardMimeData(
    std::vector<VLFileViewPasteboardItem> items, VLFileViewPasteboardSources sources)
    : items_(std::move(items)), sources_(sources) {}

// Both types are offered even when no item has a URL; the data then holds an empty URL list or
// empty text.
QStringList VLFileViewPasteboardMimeData::formats() const {
    return VLFileViewPasteboardItem::writableTypes();
}

bool VLFileViewPasteboardMimeData::hasFormat(const QString& type) const {
    return formats().contains(type);
}

QVariant VLFileViewPasteboardMimeData::retrieveData(const QString& type,
                                                    QMetaType preferredType) const {
    if (type == fileURLPasteboardType()) {
        QVariantList urls;
        // Items without a URL are skipped, so the list can be shorter than the items.
        for (const auto& item : items_) {
            if (const auto url = item.propertyListForType(type, sources_))
                urls.push_back(*url);
        }
        return asRequested(type, urls, preferredType);
    }
    if (type == plainTextPasteboardType()) {
        QStringList lines;
        for (const auto& item : items_) {
            if (const auto text = item.propertyListForType(type, sources_))
                lines.push_back(text->toString());
        }
        // The text has one line per item, joined by newlines with no final newline.
        return asRequested(type, lines.join(u'\n'), preferredType);
    }
    return {};
}

VLFileViewDragMimeData::VLFileViewDragMimeData(std::vector<VLFileViewFilePromiseProvider> providers)
    : providers_(std::move(providers)) {}

QStringList VLFileViewDragMimeData::formats() const {
    // The types are the union of the providers' types, in first-seen order and without duplicates.
    QStringList types;
    for (const auto& provider : providers_) {
        for (const QString& type : provider.writableTypes()) {
            if (!types.contains(type))
                types.push_back(type);
        }
    }
    return types;
}

bool VLFileViewDragMimeData::hasFormat(const QString& type) const {
    return formats().contains(type);
}

QVariant VLFileViewDragMimeData::retrieveData(const QString& type, QMetaType preferredType) const {
    if (type == fileListInternalTableDragType()) {
        // Rows always go out as compact JSON bytes such as [3,7], whatever type was asked for;
        // draggedFileListRows reads this form back.
        QJsonArray rows;
        for (const auto& provider : providers_) {
            if (const auto row = provider.propertyListForType(type))
                rows.push_back(row->toLongLong());
        }
        return QJsonDocument(rows).toJson(QJsonDocument::Compact);
    }
    if (type == fileURLPasteboardType()) {
        QVariantList urls;
        for (const auto& provider : providers_) {
            if (const auto url = provider.propertyListForType(type))
                urls.push_back(*url);
        }
        return asRequested(type, urls, preferredType);
    }
    return {};
}

std::optional<std::vector<std::int64_t>> draggedFileListRows(const QMimeData& data) {
    // Data that is not the list's own drag gives nullopt, and so does data that is not a JSON
    // array.
    if (!data.hasFormat(fileListInternalTableDragType()))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(data.data(fileListInternalTableDragType()), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    // One bad element rejects the whole drag, while an empty array gives an empty list rather than
    // nullopt. For example, [3,7] gives {3,7}, but [3,1.5] or [3,"7"] gives nullopt.
    std::vector<std::int64_t> rows;
    for (const QJsonValue& value : document.array()) {
        // A non-number is refused by isDouble, NaN fails both comparisons, and the round trip
        // through int64 refuses fractions.
        const double number = value.toDouble(-1);
        // 2^63 and above are no row, and converting them to an integer is undefined.
        if (!value.isDouble() || !(number >= 0 && number < 0x1p63) ||
            number != double(std::int64_t(number)))
            return std::nullopt;
        rows.push_back(std::int64_t(number));
    }
    return rows;
}
