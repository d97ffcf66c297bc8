// The list work of the tag-sources window's results step, without widgets: the file list padded
// to the release's track count, reordering files by drag and by keyboard, the tag table's rows,
// the length cells, the step's saved state, and the records written in the end (row i of the
// file list receives track i).
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "tagsources/vl_web_source.h"

// The drag type of the file table (rows carried as decimal text).
inline constexpr char vlWebSourcesFilesDragType[] =
    "application/x-app.velora.Velora.VLWebSources.internalFilesTableDragType";

// The files searched for, followed by empty placeholder records (no file name: a track paired
// with one is written nowhere) while the release has more tracks than files.
std::vector<CVLMetaData> paddedFiles(const std::vector<CVLMetaData>& files,
                                     qsizetype trackCount);

// Drops the dragged rows into the gap before row `dropRow` (the list's size: after the last).
// Rows outside the list and repeats are skipped (a drag item from elsewhere may name any row).
// Answers the last destination row, 0 when nothing moved.
template <class T>
qsizetype dropRows(std::vector<T>& list, const QList<qsizetype>& dragged, qsizetype dropRow) {
    const auto size = qsizetype(list.size());
    dropRow = std::clamp<qsizetype>(dropRow, 0, size);
    QSet<qsizetype> seen;
    qsizetype above = 0;
    qsizetype below = 0;
    qsizetype last = 0;
    for (qsizetype row : dragged) {
        if (row < 0 || row >= size || seen.contains(row))
            continue;
        seen.insert(row);
        qsizetype source = row;
        qsizetype destination = 0;
        if (row < dropRow) {
            source = row + above;
            destination = dropRow - 1;
            --above;
        } else {
            destination = dropRow + below;
            ++below;
        }
        source = std::clamp<qsizetype>(source, 0, size - 1);
        destination = std::clamp<qsizetype>(destination, 0, size - 1);
        T moved = std::move(list[std::size_t(source)]);
        list.erase(list.begin() + source);
        list.insert(list.begin() + destination, std::move(moved));
        last = destination;
    }
    return last;
}

// Moves the selected rows (ascending) so that the block lands at `target`; the record passed
// takes the block's place. Answers the new selection.
template <class T>
QList<qsizetype> moveRows(std::vector<T>& list, const QList<qsizetype>& selected,
                          qsizetype target) {
    qsizetype offset = 0;
    QList<qsizetype> selection;
    for (qsizetype row : selected) {
        qsizetype source = row;
        qsizetype destination = target + offset;
        if (row < target) {
            source = row - offset;
            destination = target;
            selection.append(target - offset);
        } else {
            selection.append(destination);
        }
        ++offset;
        if (source != destination && source >= 0 && destination >= 0 &&
            source < qsizetype(list.size()) && destination < qsizetype(list.size())) {
            T moved = std::move(list[std::size_t(source)]);
            list.erase(list.begin() + source);
            list.insert(list.begin() + destination, std::move(moved));
        }
    }
    std::sort(selection.begin(), selection.end());
    return selection;
}

// Ctrl+Down (down) or Ctrl+Up in the file table: the selected block moves one row when it can.
// None when nothing is selected (the key is not consumed); otherwise the selection after the
// move, unchanged when the block is at the edge (the key is consumed all the same).
template <class T>
std::optional<QList<qsizetype>> moveSelectionByKey(std::vector<T>& list,
                                                   QList<qsizetype> selected, bool down) {
    if (selected.isEmpty())
        return std::nullopt;
    std::sort(selected.begin(), selected.end());
    const qsizetype target = down ? selected.last() + 1 : selected.first() - 1;
    if (target < 0 || target >= qsizetype(list.size()))
        return selected;
    return moveRows(list, selected, target);
}

// The tag table's rows for a track: its field names not beginning with "_", by character codes.
QStringList tagTableFieldNames(const VLTagSourceRecord& track);

// Seconds as the length columns show them: "0:07" below a minute, then "4:05", "1:00:00",
// "1:00:00:00" (leading zero units dropped, later units in two digits).
QString formatSeconds(qint64 seconds);
// A track's "_length": empty stays empty, a decimal integer is seconds, other text as it is.
QString trackLengthText(const QString& length);
// A file's length cell: empty below one second.
QString fileLengthText(qint64 seconds);

// The results step's part of the window state.
struct VLResultsStepState {
    QSet<QString> excludedFields;
    bool excludeCover = false;
    // The two panes' widths when the state gave two whole numbers; else none (equal panes).
    std::optional<std::pair<int, int>> paneWidths;

    // "TracksFilesTableWidths" (only with two panes), "ExcludeCover", "ExcludedFields" (sorted).
    QVariantMap toMap(const QList<int>& widths) const;
    // Entries of the wrong type are ignored one by one (the current values stay); the widths
    // are read anew every time.
    void apply(const QVariantMap& state);
};

// The window state stored under "TagSourcesWindowState": "Version" 1, then the step's entries
// (a "Version" among them does not replace it).
QVariantMap tagSourcesWindowState(const QVariantMap& stepState);
// The stored state when it is a map; none for anything else (a list, a text).
std::optional<QVariantMap> storedTagSourcesWindowState(const QVariant& stored);

// The downloaded cover to write: its bytes and MIME type.
struct VLResultCover {
    QByteArray data;
    QString mimeType;
};

// The records to write: file i receives track i while both last; placeholders and files without
// name or folder are skipped. Each record carries the file's folder and name, the track's fields
// not beginning with "_" under upper-case names unless excluded, and the cover as front cover
// (pooled in `store`) unless excluded or absent.
std::vector<CVLMetaData> makeResultMetas(const std::vector<CVLMetaData>& files,
                                         const QList<VLTagSourceRecord>& tracks,
                                         const QSet<QString>& excludedFields, bool excludeCover,
                                         const std::optional<VLResultCover>& cover,
                                         CVLMetaDataStore& store);

// The cover check box's title: "1200x1200, 183 KB, image/jpeg" (the MIME part only when known).
QString coverInfoText(int width, int height, qint64 byteCount, const QString& mimeType);
