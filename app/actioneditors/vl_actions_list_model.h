// The actions of one action group as a list model, in running order: each row shows the action's
// summary, or its type's name when it has none. Rows move by dragging within the same list; the
// drag carries the row numbers as decimal text, one per line.
#pragma once

#include <QAbstractListModel>
#include <memory>

#include "actions/vl_action_groups_node.h"

class VLActionsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static QString rowDragType();

    explicit VLActionsListModel(QObject* parent = nullptr);

    // The group shown; a new empty node until one is set.
    const std::shared_ptr<VLActionGroupsNode>& node() const { return node_; }
    void setNode(std::shared_ptr<VLActionGroupsNode> node);

    // Each answers the row to select afterwards, or -1.
    int append(VLActionCodable action);
    // Removes the row; the row to select is the same row, or the one before when it was last.
    int remove(int row);
    // Appends an independent copy of the row's action at the end.
    int duplicate(int row);
    // Moves the dragged rows to stand before `target` (rows counted before the move): each source
    // row in order, rows above the target taken from just above it, rows below placed after the
    // ones moved before. Rows outside the list and repeats are skipped. Answers the destination
    // of the last move (0 when nothing moved).
    int moveDraggedRows(const QList<int>& sourceRows, int target);
    // The row numbers a drag carries: decimal lines, others skipped.
    static QList<int> draggedRows(const QMimeData* data);
    // Redraws a row whose action was edited.
    void refresh(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // A drop moved rows; the view selects this row.
    void rowsDropped(int destination);

private:
    std::shared_ptr<VLActionGroupsNode> node_;
};
