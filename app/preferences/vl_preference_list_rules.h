// The editing rules of the preferences' row lists (file-list columns, tag-panel rows), without
// widgets: where the selection goes after a removal, which row a Ctrl+Up/Down swap meets, which
// rows a drop carries and how they move, and the file-list pane's own rules (a new column, the
// row-size pop-up).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>

#include "filelist/vl_file_list_logic.h"
#include "settings/vl_file_view_column_config.h"

namespace vlprefslist {

// The row to select after row `removed` went from a list that now holds `countAfter` rows: the
// same index, the new last row when the last one went, -1 when the list is empty.
int selectionAfterRemoval(int removed, int countAfter);

// The row a Ctrl+Down (`down`) or Ctrl+Up swap exchanges `row` with, clamped to the list: the
// row itself at either end, where the swap does nothing.
int swapNeighbour(int row, int count, bool down);

// The rows a drop carries, from the decimal texts of its items: texts that are no integer, rows
// outside 0..count-1 and repeats are left out, so a damaged or stale drag cannot move a row that
// is not there or move one twice. Ascending, the order the move rule counts on.
QList<int> droppedRows(const QStringList& itemTexts, int count);

// Moves `rows` (from droppedRows) to stand together before row `dropRow` (0..count), in their
// order; answers the row the last of them went to (0 when none moved).
template <typename T>
int moveDroppedRows(QList<T>& list, const QList<int>& rows, int dropRow) {
    int oldOffset = 0;
    int newOffset = 0;
    int last = 0;
    for (const int row : rows) {
        int from = row;
        int to = 0;
        if (row < dropRow) {
            from = row + oldOffset;
            to = dropRow - 1;
            --oldOffset;
        } else {
            to = dropRow + newOffset;
            ++newOffset;
        }
        list.move(from, std::clamp(to, 0, int(list.size()) - 1));
        last = to;
    }
    return last;
}

// ---- File-list columns --------------------------------------------------------------------------

// What the pane's controls hold when no row is selected: the form a new column is made from.
struct VLColumnForm {
    QString name;
    QString value;
    QString field;
    QString sortBy;
    bool isNumeric = false;
    bool isActive = true;
};

// The localised "New Column".
QString newColumnName();

// Adds a column below the selected row (`selected` -1: at the top, made from the form) and
// answers the change to store and post: the new row, action add.
VLColumnsChange addColumn(QList<VLFileViewColumnConfig>& columns, int selected,
                          const VLColumnForm& form);
// Removes the selected row; none without one. The change names the row selected afterwards
// (-1 when none is left), action remove.
std::optional<VLColumnsChange> removeColumn(QList<VLFileViewColumnConfig>& columns, int selected);
// Exchanges two rows; none (and nothing changed) when they are the same. Action add, row -1.
std::optional<VLColumnsChange> swapColumns(QList<VLFileViewColumnConfig>& columns, int first,
                                           int second);

// The file list's row-size style of a pop-up item tag: 1 small, 2 medium, 3 large, -1 the
// platform's size and 0 custom as they are; any other tag writes a debug line and gives custom.
qint64 rowSizeStyleForTag(int tag);

}  // namespace vlprefslist
