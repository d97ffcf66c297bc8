/*
 * A flat list model over the actions vector of one action-groups node, editing that vector in
 * place through node_. setNode swaps in another node with a model reset, and append, remove,
 * duplicate and moveDraggedRows change the current node's actions and answer a row for the caller
 * to select. Dragging inside the list goes through text data: mimeData writes row numbers under
 * rowDragType, dropMimeData reads them back with draggedRows, moves them with moveDraggedRows and
 * emits rowsDropped with the resulting row.
 */
#include "actioneditors/vl_actions_list_model.h"

#include <QMimeData>
#include <QSet>
#include <algorithm>

QString VLActionsListModel::rowDragType() {
    return QStringLiteral("application/x-app.velora.Velora.VLActionGroups.internalTableDragType");
}

VLActionsListModel::VLActionsListModel(QObject* parent)
    : QAbstractListModel(parent), node_(std::make_shared<VLActionGroupsNode>()) {}

void VLActionsListModel::setNode(std::shared_ptr<VLActionGroupsNode> node) {
    beginResetModel();
    // A null node is replaced by a fresh empty node, so node_ is never null and rowCount and data
    // can always dereference it.
    node_ = node ? std::move(node) : std::make_shared<VLActionGroupsNode>();
    endResetModel();
}

int VLActionsListModel::append(VLActionCodable action) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    node_->actions.push_back(std::move(action));
    endInsertRows();
    return row;
}

// Answers the row to select next: the same row, or the new last row when the last was removed.
// With three rows, removing row 2 answers min(2, 1) = 1; an emptied list answers -1.
int VLActionsListModel::remove(int row) {
    if (row < 0 || row >= rowCount())
        return -1;
    beginRemoveRows({}, row, row);
    node_->actions.erase(node_->actions.begin() + row);
    endRemoveRows();
    if (rowCount() == 0)
        return -1;
    return std::min(row, rowCount() - 1);
}

int VLActionsListModel::duplicate(int row) {
    if (row < 0 || row >= rowCount())
        return -1;
    // The copy is appended at the end of the list, not after the source, and its row is answered.
    return append(node_->actions[size_t(row)].copy());
}

// Moves each listed row, once, to stand at target, and answers where the last moved row landed (0
// when none moved). Rows above the target are each put at target - 1; every such move shifts the
// later above-target rows up one, which fromAbove counts down. Rows at or below the target fill
// target, target + 1 and so on. With rows A B C D E, sources [1, 3] and target 3: B moves from 1
// to 2 giving A C B D E, then D moves from 3 to 3; the answer is 3.
int VLActionsListModel::moveDraggedRows(const QList<int>& sourceRows, int target) {
    const int count = rowCount();
    target = std::clamp(target, 0, count);
    QSet<int> seen;
    int fromAbove = 0;
    int fromBelow = 0;
    int destination = 0;
    std::vector<VLActionCodable>& actions = node_->actions;
    beginResetModel();
    for (int source : sourceRows) {
        if (source < 0 || source >= count || seen.contains(source))
            continue;
        seen.insert(source);
        int from = source;
        if (source < target) {
            from = source + fromAbove;
            // Rows above the target that arrive out of ascending order would point before the
            // list; such a row is skipped rather than moved from a place that does not exist.
            if (from < 0)
                continue;
            destination = target - 1;
            --fromAbove;
        } else {
            destination = target + fromBelow;
            ++fromBelow;
        }
        // The action is copied out before erase, since erasing invalidates references into the
        // vector.
        VLActionCodable moved = actions[size_t(from)];
        actions.erase(actions.begin() + from);
        actions.insert(actions.begin() + destination, std::move(moved));
    }
    endResetModel();
    return destination;
}

QList<int> VLActionsListModel::draggedRows(const QMimeData* data) {
    QList<int> rows;
    if (!data || !data->hasFormat(rowDragType()))
        return rows;
    const QList<QByteArray> lines = data->data(rowDragType()).split('\n');
    for (const QByteArray& line : lines) {
        bool ok = false;
        // Lines that are blank (the trailing newline leaves an empty last piece) or do not parse
        // as base-10 integers are skipped.
        const int row = line.trimmed().toInt(&ok, 10);
        if (ok && !line.trimmed().isEmpty())
            rows.append(row);
    }
    return rows;
}

void VLActionsListModel::refresh(int row) {
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row), index(row));
}

int VLActionsListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(node_->actions.size());
}

QVariant VLActionsListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    VLAction& action = node_->actions[size_t(index.row())].action();
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        const QString summary = action.summary();
        // An empty summary falls back to the action's localized name.
        return summary.isEmpty() ? action.localizedName() : summary;
    }
    return {};
}

Qt::ItemFlags VLActionsListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList VLActionsListModel::mimeTypes() const {
    return {rowDragType()};
}

QMimeData* VLActionsListModel::mimeData(const QModelIndexList& indexes) const {
    QByteArray rows;
    // One row number per line, in the order of the indexes; draggedRows reads this format.
    for (const QModelIndex& index : indexes) rows += QByteArray::number(index.row()) + '\n';
    auto* data = new QMimeData;
    data->setData(rowDragType(), rows);
    return data;
}

Qt::DropActions VLActionsListModel::supportedDropActions() const {
    return Qt::MoveAction;
}

bool VLActionsListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                         int, const QModelIndex& parent) const {
    // Between rows only: a drop onto a row arrives with its index as the parent.
    return action == Qt::MoveAction && !parent.isValid() && data &&
           data->hasFormat(rowDragType()) && row >= -1;
}

bool VLActionsListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                      int column, const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Row -1 is a drop below every row, so the moved rows go to the end.
    const int target = row < 0 ? rowCount() : row;
    emit rowsDropped(moveDraggedRows(draggedRows(data), target));
    // The move is done; false keeps the view from removing the dragged rows afterwards.
    return false;
}
