/*
 * Supports the results step of the tag sources window. It pads the file list to the track count,
 * lists the visible fields of a track, formats lengths as clock text, saves and restores the
 * step's settings as a QVariantMap, and builds the metadata records to write. Restoring tolerates
 * numbers and booleans stored as text, and leaves a setting unchanged when its stored value has an
 * unusable type. makeResultMetas pairs files and tracks by index and copies each track's visible
 * fields, upper-cased and minus the excluded ones, plus an optional cover retained in the given
 * store.
 */
#include "tagsources/vl_web_sources_results.h"

#include <QRegularExpression>
#include <cmath>

#include "base/vl_bridge_qt.h"
#include "covers/vl_cover_label.h"

namespace {

// These keys are both written by toMap and read by apply, so renaming one makes previously stored
// state unreadable.
const QString widthsKey = QStringLiteral("TracksFilesTableWidths");
const QString excludeCoverKey = QStringLiteral("ExcludeCover");
const QString excludedFieldsKey = QStringLiteral("ExcludedFields");

// A stored whole number (the settings file may keep numbers as text).
std::optional<int> wholeNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toInt();
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (number == std::floor(number) && std::fabs(number) < 1e9)
            return int(number);
        return std::nullopt;
    }
    case QMetaType::QString: {
        bool ok = false;
        const int number = value.toString().toInt(&ok);
        return ok ? std::optional(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Only a real bool or the exact lowercase strings "true" and "false" count. "True" or "1" give
// nullopt, which leaves the caller's value as it was.
std::optional<bool> boolean(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == QLatin1String("true"))
            return true;
        if (value.toString() == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

}  // namespace

// Never truncates: with more files than tracks every file is kept. For example, 3 files and
// trackCount 5 give 5 entries, the last two default-constructed.
std::vector<CVLMetaData> paddedFiles(const std::vector<CVLMetaData>& files,
                                     qsizetype trackCount) {
    std::vector<CVLMetaData> padded = files;
    if (trackCount > qsizetype(files.size())) {
        // One empty record shared by every placeholder of this filling.
        const CVLMetaData placeholder;
        padded.resize(std::size_t(trackCount), placeholder);
    }
    return padded;
}

QStringList tagTableFieldNames(const VLTagSourceRecord& track) {
    QStringList names;
    for (auto it = track.cbegin(); it != track.cend(); ++it) {
        // Keys starting with '_', such as "_url", "_coverurl" and "_length", are internal and are
        // not shown as fields.
        if (!it.key().startsWith(u'_'))
            names.append(it.key());
    }
    // QMap orders by UTF-16 code units, which is the order of character codes here.
    return names;
}

// Negative input gives empty text, and under a minute gives "0:SS" (7 gives "0:07"). Otherwise
// leading zero units are dropped, the first kept unit is unpadded and the rest are two digits. For
// example, 125 gives "2:05", 3725 gives "1:02:05" and 90061 gives "1:01:01:01".
QString formatSeconds(qint64 seconds) {
    if (seconds < 0)
        return {};
    if (seconds < 60)
        return QStringLiteral("0:%1").arg(seconds, 2, 10, QLatin1Char('0'));
    const qint64 units[] = {seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60, seconds % 60};
    QString text;
    for (qint64 unit : units) {
        if (text.isEmpty()) {
            if (unit != 0)
                text = QString::number(unit);
        } else {
            text += u':' + QStringLiteral("%1").arg(unit, 2, 10, QLatin1Char('0'));
        }
    }
    return text;
}

// Only an optionally signed integer is reformatted, so "+185" gives "3:05". Other text such as
// "3:25", or a number too large for toLongLong, is returned unchanged.
QString trackLengthText(const QString& length) {
    if (length.isEmpty())
        return {};
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(length).hasMatch())
        return length;
    bool ok = false;
    const qint64 seconds = length.toLongLong(&ok);
    return ok ? formatSeconds(seconds) : length;
}

QString fileLengthText(qint64 seconds) {
    // Zero and negative lengths give empty text, whereas trackLengthText turns "0" into "0:00".
    return seconds < 1 ? QString() : formatSeconds(seconds);
}

QVariantMap VLResultsStepState::toMap(const QList<int>& widths) const {
    QVariantMap map;
    // Pane widths are stored only when exactly two are given. The excluded fields are sorted so
    // that the stored list does not depend on QSet's iteration order.
    if (widths.size() == 2)
        map.insert(widthsKey, QVariantList{widths[0], widths[1]});
    map.insert(excludeCoverKey, excludeCover);
    QStringList fields(excludedFields.cbegin(), excludedFields.cend());
    std::sort(fields.begin(), fields.end());
    map.insert(excludedFieldsKey, fields);
    return map;
}

void VLResultsStepState::apply(const QVariantMap& state) {
    const QVariant fields = state.value(excludedFieldsKey);
    // A variant list replaces the excluded fields only when every item is a string. Any other
    // stored type keeps the current set.
    if (fields.typeId() == QMetaType::QStringList) {
        const QStringList list = fields.toStringList();
        excludedFields = QSet<QString>(list.cbegin(), list.cend());
    } else if (fields.typeId() == QMetaType::QVariantList) {
        QSet<QString> set;
        bool allText = true;
        for (const QVariant& item : fields.toList()) {
            allText = allText && item.typeId() == QMetaType::QString;
            set.insert(item.toString());
        }
        if (allText)
            excludedFields = set;
    }
    if (const std::optional<bool> exclude = boolean(state.value(excludeCoverKey)))
        excludeCover = *exclude;
    // paneWidths is cleared before reading, so missing or invalid stored widths clear any earlier
    // value instead of keeping it.
    paneWidths.reset();
    const QVariant widths = state.value(widthsKey);
    // Widths stored as a string list become string variants, which wholeNumber then parses as
    // text.
    const QVariantList list = widths.typeId() == QMetaType::QStringList
                                  ? QVariantList(widths.toStringList().cbegin(),
                                                 widths.toStringList().cend())
                                  : widths.toList();
    if (list.size() == 2 && widths.canConvert<QVariantList>()) {
        const std::optional<int> first = wholeNumber(list[0]);
        const std::optional<int> second = wholeNumber(list[1]);
        if (first && second)
            paneWidths = std::pair(*first, *second);
    }
}

QVariantMap tagSourcesWindowState(const QVariantMap& stepState) {
    // "Version" is inserted first, so a step entry with the same key cannot override it.
    QVariantMap state{{QStringLiteral("Version"), 1}};
    for (auto it = stepState.cbegin(); it != stepState.cend(); ++it) {
        if (!state.contains(it.key()))
            state.insert(it.key(), it.value());
    }
    return state;
}

std::optional<QVariantMap> storedTagSourcesWindowState(const QVariant& stored) {
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return stored.toMap();
}

std::vector<CVLMetaData> makeResultMetas(const std::vector<CVLMetaData>& files,
                                         const QList<VLTagSourceRecord>& tracks,
                                         const QSet<QString>& excludedFields, bool excludeCover,
                                         const std::optional<VLResultCover>& cover,
                                         CVLMetaDataStore& store) {
    std::vector<CVLMetaData> results;
    // Files and tracks are paired by index up to the shorter list. Entries without a file name or
    // folder are skipped, so a result's index need not match its file's index.
    for (std::size_t i = 0; i < files.size() && qsizetype(i) < tracks.size(); ++i) {
        const QString name = vlbridge::infoGetFilename(files[i]);
        const QString folder = vlbridge::infoGetFolderpath(files[i]);
        if (name.isEmpty() || folder.isEmpty())
            continue;
        CVLMetaData record;
        vlbridge::infoSetFolderpath(record, folder);
        vlbridge::infoSetFilename(record, name);
        const VLTagSourceRecord& track = tracks[qsizetype(i)];
        for (auto it = track.cbegin(); it != track.cend(); ++it) {
            if (it.key().startsWith(u'_'))
                continue;
            // Keys are upper-cased before the exclusion check, so excludedFields must hold
            // upper-case names to take effect.
            const QString field = it.key().toUpper();
            if (!excludedFields.contains(field))
                vlbridge::metaAdd(record, field, it.value());
        }
        // A cover is added only when it is not excluded, is present, and has both data and a MIME
        // type. The same payload is passed to the store's RetainCover once for each record.
        if (!excludeCover && cover && !cover->data.isEmpty() && !cover->mimeType.isEmpty()) {
            CVLMetaDataCoverData payload;
            payload.SetData(cover->data.constData(), std::size_t(cover->data.size()));
            const CVLMetaDataCoverData kept = store.RetainCover(payload);
            CVLMetaDataCover description;
            description.SetType(3);
            description.SetMimetype(vlbridge::toEngine(cover->mimeType));
            if (const std::optional<std::string> md5 = kept.MD5())
                description.SetMD5(*md5);
            record.metaAddCover(description, kept, store);
        }
        results.push_back(record);
    }
    return results;
}

// For example, this gives "600x600, <size text>, image/png". A negative byteCount leaves the size
// part empty, and an empty MIME type is omitted.
QString coverInfoText(int width, int height, qint64 byteCount, const QString& mimeType) {
    QString text = QStringLiteral("%1x%2, %3").arg(width).arg(height).arg(
        byteCount >= 0 ? coverByteCountText(byteCount) : QString());
    if (!mimeType.isEmpty())
        text += QStringLiteral(", ") + mimeType;
    return text;
}
