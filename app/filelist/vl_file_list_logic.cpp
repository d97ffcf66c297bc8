/*
 * Turns model records and UI events into plain values: totals and the summary text under the
 * table, the metrics of a row size style, the checked contents of a columns-change notification, a
 * move plan for dragged rows, the dropped URLs a load can take, and the rows that still hold the
 * same files across two snapshots. Each function reads only its arguments and returns a new value.
 * The only state is two function-local constants, built once and then only read.
 */
#include "filelist/vl_file_list_logic.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>

#include "base/vl_bridge_qt.h"
#include "base/vl_path_key.h"
#include "base/vl_unicode.h"

// ---- Summary texts ---------------------------------------------------------------------------

VLTotals totalsOf(const std::vector<CVLMetaData>& records) {
    // The field name in the engine's form once, not once per record: lists run to thousands.
    static const std::string sizeField = "file_size_bytes";
    VLTotals totals;
    for (const CVLMetaData& meta : records) {
        // A record without the size field adds nothing, and a size text that is no whole number
        // adds 0, so one bad record cannot spoil the total.
        if (const std::optional<std::string> size = meta.infoGet(sizeField))
            totals.sizeBytes += vlunicode::readInt64(QString::fromStdString(*size)).value_or(0);
        totals.lengthSeconds += meta.infoGetLength();
    }
    return totals;
}

namespace {

// Days, hours, minutes and seconds as the positional form writes them: the leading unit
// unpadded, the others two digits.
QString positionalLength(std::int64_t seconds) {
    // Example: 90061 seconds gives 1 day, 1 hour, 1 minute and 1 second, written "1:01:01:01";
    // 3723 gives "1:02:03", because days is 0.
    const std::int64_t days = seconds / 86400;
    const std::int64_t hours = seconds / 3600 % 24;
    const std::int64_t minutes = seconds / 60 % 60;
    const std::int64_t secs = seconds % 60;
    const auto two = [](std::int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0')); };
    if (days > 0)
        return QStringLiteral("%1:%2:%3:%4").arg(days).arg(two(hours), two(minutes), two(secs));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(two(minutes), two(secs));
    return QStringLiteral("%1:%2").arg(minutes).arg(two(secs));
}

}  // namespace

QString countSummaryText(std::int64_t count, std::int64_t total, const VLTotals& totals) {
    // One decimal in SI units (powers of 1000), so 45,600,000 bytes is shown as about 45.6 MB.
    const QString size =
        QLocale().formattedDataSize(totals.sizeBytes, 1, QLocale::DataSizeSIFormat);
    // A negative total length is shown as "0:00" and never as a negative time.
    const std::int64_t seconds = std::max<std::int64_t>(totals.lengthSeconds, 0);
    // Example: 7 seconds gives "0:07"; 3723 seconds goes to the positional form.
    const QString length = seconds > 59 ? positionalLength(seconds)
                                        : QStringLiteral("0:%1").arg(seconds, 2, 10, QChar(u'0'));
    QString counted = QString::number(count);
    // With 12 shown of 340 the count reads "12/340"; when both are equal only one number is
    // written.
    if (count != total)
        counted += u'/' + QString::number(total);
    return QStringLiteral("%1 (%2 | %3)").arg(counted, length, size);
}

// ---- Row size --------------------------------------------------------------------------------

std::optional<VLRowSizeMetrics> rowSizeMetrics(qint64 style) {
    // The three values are row height, font step and thumbnail side. Style -1 keeps the platform's
    // height and the font, and every unlisted style returns none, so the caller changes nothing.
    switch (style) {
        case -1:
            return VLRowSizeMetrics{std::nullopt, std::nullopt, 16};
        case 1:
            return VLRowSizeMetrics{18, -2, 16};
        case 2:
            return VLRowSizeMetrics{21, 0, 19};
        case 3:
            return VLRowSizeMetrics{24, 2, 22};
        default:
            return std::nullopt;
    }
}

// ---- "FileListColumnsDidChange"
// ------------------------------------------------------------------

namespace {

const QString kColumns = QStringLiteral("columns");
const QString kColumnID = QStringLiteral("columnID");
const QString kAction = QStringLiteral("action");

}  // namespace

std::optional<qint64> integerOfVariant(const QVariant& value) {
    // Only integer storage counts: a bool, a double such as 3.0 or a string such as "3" gives none
    // even when it holds a whole number.
    switch (value.typeId()) {
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return value.toLongLong();
        default:
            return std::nullopt;
    }
}

QVariantMap columnsChangeUserInfo(const VLColumnsChange& change) {
    return QVariantMap{
        {kColumns, QVariant::fromValue(change.columns)},
        {kColumnID, change.columnID},
        {kAction, QVariant::fromValue(change.action)},
    };
}

std::optional<VLColumnsChange> columnsChangeFromUserInfo(const QVariantMap& userInfo) {
    VLColumnsChange change;
    const QVariant columns = userInfo.value(kColumns);
    // Two forms are accepted: the typed list, as columnsChangeUserInfo stores it, or a JSON array.
    // A missing key gives an invalid variant, which matches neither and rejects the change.
    if (columns.metaType() == QMetaType::fromType<QList<VLFileViewColumnConfig>>()) {
        change.columns = columns.value<QList<VLFileViewColumnConfig>>();
    } else if (columns.typeId() == QMetaType::QJsonArray) {
        std::optional<QList<VLFileViewColumnConfig>> decoded =
            columnsFromJson(columns.toJsonArray());
        // A JSON array that does not decode rejects the whole change; no partial column list is
        // returned.
        if (!decoded)
            return std::nullopt;
        change.columns = std::move(*decoded);
    } else {
        return std::nullopt;
    }

    const std::optional<qint64> columnID = integerOfVariant(userInfo.value(kColumnID));
    if (!columnID)
        return std::nullopt;
    change.columnID = *columnID;

    const QVariant action = userInfo.value(kAction);
    // The action may arrive as the enum itself or as its integer; only 0, 1 and 2 (add, info,
    // remove) are taken.
    if (action.metaType() == QMetaType::fromType<FileListColumnsDidChangeAction>()) {
        change.action = action.value<FileListColumnsDidChangeAction>();
    } else if (const std::optional<qint64> raw = integerOfVariant(action);
               raw && *raw >= 0 && *raw <= 2) {
        change.action = FileListColumnsDidChangeAction(*raw);
    } else {
        return std::nullopt;
    }
    return change;
}

// ---- Moving dragged rows ---------------------------------------------------------------------

VLRowMovePlan rowMoves(const VLRowSet& draggedRows, std::int64_t dropRow) {
    VLRowMovePlan plan;
    // Trace for dragged {1, 3} with dropRow 5: the pair for row 1 is (1, 4) and above becomes -1;
    // row 3 has already shifted up to 2, so its pair is (2, 4). The selection is {4, 3}. The
    // offsets hold only when rows come in ascending order.
    std::int64_t above = 0;  // rows already taken from above the drop row
    std::int64_t below = 0;  // rows already put in from below it
    for (const std::int64_t row : draggedRows) {
        if (row < dropRow) {
            plan.moves.push_back({row + above, dropRow - 1});
            plan.selection.insert(dropRow - 1 + above);
            --above;
        } else {
            // A move from below leaves the higher rows that are still to come where they were. So
            // {6, 8} dropped at 2 gives (6, 2) and (8, 3), and they end at rows 2 and 3.
            plan.moves.push_back({row, dropRow + below});
            plan.selection.insert(dropRow + below);
            ++below;
        }
    }
    return plan;
}

// ---- Drops -----------------------------------------------------------------------------------

const QStringList& listFileExtensions() {
    static const QStringList extensions{"m3u", "m3u8", "paths"};
    return extensions;
}

QList<QUrl> droppedFileURLs(const QList<QUrl>& urls) {
    QList<QUrl> result;
    for (const QUrl& url : urls) {
        // Remote and malformed URLs are skipped without a report.
        if (!url.isValid() || !url.isLocalFile())
            continue;
        QString path = url.toLocalFile();
        // canonicalFilePath is empty when the path cannot be resolved (for example a file that no
        // longer exists); then the dropped path is kept as given.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty())
            path = canonical;
        const QString extension = vlpath::lowerExtension(path);
        // A folder is kept whatever its name; a file needs a supported audio extension or a list
        // extension, compared in lower case.
        if (QFileInfo(path).isDir() ||
            VLMetadataService::supportedAudioExtensions().contains(extension) ||
            listFileExtensions().contains(extension))
            result.append(QUrl::fromLocalFile(path));
    }
    return result;
}

VLRowSet rowsHoldingSameFiles(const VLModelSnapshot& shown, const VLModelSnapshot& now,
                              const VLRowSet& rows) {
    VLRowSet same;
    for (const std::int64_t row : rows) {
        const std::optional<CVLMetaData> before = shown.visibleMeta(row);
        // A row that the shown snapshot no longer has cannot be traced, so its number is kept.
        if (!before) {
            same.insert(row);
            continue;
        }
        const QString key = vlpath::key(vlbridge::infoGetFilepath(*before));
        const std::optional<CVLMetaData> atRow = now.visibleMeta(row);
        // Paths are compared through vlpath::key, the same key the snapshot's visible index uses
        // for its lookup.
        if (atRow && vlpath::key(vlbridge::infoGetFilepath(*atRow)) == key) {
            same.insert(row);
            continue;
        }
        const auto found = now.visibleIndex().constFind(key);
        // If the file is no longer listed in `now`, the old row number stands in for it.
        same.insert(found != now.visibleIndex().cend() ? found.value() : row);
    }
    return same;
}
