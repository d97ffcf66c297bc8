// The parts of the file list that need no widget: the summary texts under the table, the row
// size styles, the column-change notification's contract, moving dragged rows and choosing the
// files a drop may load.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "model/vl_metadata_service.h"
#include "settings/vl_file_view_column_config.h"

// Notification names of the file list (observed for any poster).
inline constexpr char VLMetadataValueDidChangeNotification[] = "MetadataValueDidChange";
inline constexpr char VLFileListColumnsDidChangeNotification[] = "FileListColumnsDidChange";
inline constexpr char VLFileListRowSizeStyleDidChangeNotification[] =
    "FileListRowSizeStyleDidChange";

// A value stored as a whole number (any of Qt's integer types); none for anything else.
std::optional<qint64> integerOfVariant(const QVariant& value);

// ---- Summary texts ---------------------------------------------------------------------------

// Sizes (from "file_size_bytes"; 0 where it is no whole number) and lengths of the records.
VLTotals totalsOf(const std::vector<CVLMetaData>& records);
// "12/340 (1:02:03 | 45.6 MB)": the count, "/" and the total when they differ, the length
// (positional from 60 seconds on, "0:ss" below) and the size in decimal units.
QString countSummaryText(std::int64_t count, std::int64_t total, const VLTotals& totals);

// ---- Row size ----------------------------------------------------------------------------------

// What a row size style sets: -1 default (the platform's row height, the font unchanged), 1
// small, 2 medium, 3 large. Other styles (0 custom) change nothing.
struct VLRowSizeMetrics {
    std::optional<int> rowHeight;     // none: the platform's
    std::optional<int> fontSizeStep;  // points above the system size; none: unchanged
    int thumbnailSide = 16;
};
std::optional<VLRowSizeMetrics> rowSizeMetrics(qint64 style);

// ---- "FileListColumnsDidChange"
// ------------------------------------------------------------------

// Added a column, changed one column's properties, removed a column.
enum class FileListColumnsDidChangeAction { add, info, remove };

struct VLColumnsChange {
    QList<VLFileViewColumnConfig> columns;
    qint64 columnID = 0;  // position of the changed column in `columns`
    FileListColumnsDidChangeAction action = FileListColumnsDidChangeAction::info;
};

// The user info of a columns change: "columns" (a list of column configurations, or their JSON
// array), "columnID" (an integer) and "action" (the action or its integer value).
QVariantMap columnsChangeUserInfo(const VLColumnsChange& change);
// None when a key is missing or of another type.
std::optional<VLColumnsChange> columnsChangeFromUserInfo(const QVariantMap& userInfo);

// ---- Moving dragged rows ---------------------------------------------------------------------

struct VLRowMovePlan {
    std::vector<VLRowMove> moves;
    VLRowSet selection;  // where the dragged rows end up
};
// The moves that put the dragged rows, in their order, before the row `dropRow`.
VLRowMovePlan rowMoves(const VLRowSet& draggedRows, std::int64_t dropRow);

// ---- The selection when the list is shown anew ------------------------------------------------

// The rows of `now` that hold the files shown at `rows` of `shown`: a row that still holds its
// file keeps its number, a file that moved (a sort, a filter) is followed to its row, and a row
// whose path is listed no more (its file renamed or gone) keeps its number.
VLRowSet rowsHoldingSameFiles(const VLModelSnapshot& shown, const VLModelSnapshot& now,
                              const VLRowSet& rows);

// ---- Drops -----------------------------------------------------------------------------------

// "m3u", "m3u8" and "paths".
const QStringList& listFileExtensions();
// The local files of a drop that a load can take, each under its canonical path where it can
// be resolved: folders, audio files and playlists. Others are left out.
QList<QUrl> droppedFileURLs(const QList<QUrl>& urls);
