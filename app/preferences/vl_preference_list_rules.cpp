/*
 * Computes row and selection changes for the preferences' row lists without touching widgets. The
 * column functions edit the list passed to them in place and answer a VLColumnsChange holding the
 * updated list, the row to select and the action; removeColumn reuses selectionAfterRemoval for
 * its row. droppedRows validates drag texts before a move, and rowSizeStyleForTag maps pop-up tags
 * to size styles.
 */
#include "preferences/vl_preference_list_rules.h"

#include <QCoreApplication>
#include <QSet>

#include "base/vl_default_log.h"

namespace vlprefslist {

int selectionAfterRemoval(int removed, int countAfter) {
    if (countAfter <= 0)
        return -1;
    // Examples: removing row 4 so that 4 rows remain selects 3; removing row 1 with 4 remaining
    // selects 1.
    return removed >= countAfter ? countAfter - 1 : removed;
}

int swapNeighbour(int row, int count, bool down) {
    // Examples: row 0 moving up gives 0, and the last row moving down gives itself, so the swap is
    // a no-op.
    return down ? std::min(row + 1, count - 1) : std::max(row - 1, 0);
}

QList<int> droppedRows(const QStringList& itemTexts, int count) {
    QList<int> rows;
    QSet<int> seen;
    for (const QString& text : itemTexts) {
        bool isNumber = false;
        // A text such as "x" or "2.5" fails toInt and is skipped, as is a row already seen.
        const int row = text.toInt(&isNumber);
        if (!isNumber || row < 0 || row >= count || seen.contains(row))
            continue;
        seen.insert(row);
        rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QString newColumnName() {
    return QCoreApplication::translate("FileListPreferences", "New Column");
}

VLColumnsChange addColumn(QList<VLFileViewColumnConfig>& columns, int selected,
                          const VLColumnForm& form) {
    VLFileViewColumnConfig column;
    column.name = newColumnName();
    column.isActive = true;
    // Only with no selection are the form's fields copied; a column added below a selected row
    // gets the default name and is active.
    if (selected < 0) {
        if (!form.name.isEmpty())
            column.name = form.name;
        column.value = form.value;
        column.field = form.field;
        column.sortBy = form.sortBy;
        column.isNumeric = form.isNumeric;
        column.isActive = form.isActive;
    }
    column.width = 150;
    // A selection of -1 inserts at row 0; a selection past the end is clamped so the column is
    // appended.
    const int row = std::clamp(selected + 1, 0, int(columns.size()));
    columns.insert(row, column);
    return {columns, row, FileListColumnsDidChangeAction::add};
}

std::optional<VLColumnsChange> removeColumn(QList<VLFileViewColumnConfig>& columns, int selected) {
    if (selected < 0 || selected >= columns.size())
        return std::nullopt;
    columns.removeAt(selected);
    const int row = selectionAfterRemoval(selected, int(columns.size()));
    return VLColumnsChange{columns, row, FileListColumnsDidChangeAction::remove};
}

std::optional<VLColumnsChange> swapColumns(QList<VLFileViewColumnConfig>& columns, int first,
                                           int second) {
    if (first == second || first < 0 || second < 0 || first >= columns.size() ||
        second >= columns.size())
        return std::nullopt;
    columns.swapItemsAt(first, second);
    // A swap reports row -1 and the add action rather than a row to select.
    return VLColumnsChange{columns, -1, FileListColumnsDidChangeAction::add};
}

qint64 rowSizeStyleForTag(int tag) {
    // Example: tag 2 returns 2; tag 7 writes a debug line and returns 0.
    if (tag >= -1 && tag <= 3)
        return tag;
    qCDebug(vlDefaultLog).noquote() << "No size type for menu item tag: " + QString::number(tag);
    return 0;
}

}  // namespace vlprefslist
