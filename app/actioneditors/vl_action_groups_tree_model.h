// The action-groups editor's outline as an item model over the live tree: one top category
// ("Action Groups", identifier "1000") whose children are the stored nodes. Every change made
// through the model (add, duplicate, remove, rename, move) is stored at once through the store
// callback; the top node itself is never stored, removed, duplicated or moved.
//
// Index paths are row chains from the top level: [0] is the top node, [0, 2] its third child.
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <functional>
#include <memory>

#include "actions/vl_action_groups_node.h"

using VLIndexPath = QList<int>;
using VLIndexPathList = QList<VLIndexPath>;

// The icon of a node: the theme's folder for a category, the action-groups icon for the rest.
QIcon actionGroupsNodeImage(const VLActionGroupsNode& node);

class VLActionGroupsTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Stores the tree given as the top-level list (the top node first).
    using Store = std::function<void(const VLActionGroupsNodeList& contents)>;

    static QString topNodeTitle();       // "Action Groups"
    static QString newGroupTitle();      // "New Group"
    static QString newCategoryTitle();   // "New Category"
    static QString topNodeIdentifier();  // "1000"
    static QString nodeDragType();
    // Only the top node shows as an unselectable header: a stored category stays an ordinary row
    // whatever its title, so a user can always select, rename and remove it.
    bool isHeader(const VLActionGroupsNode& node) const;
    static std::shared_ptr<VLActionGroupsNode> makeNode(VLActionGroupsNodeType type,
                                                        const QString& title);

    // The top node holds `stored` as its children.
    VLActionGroupsTreeModel(VLActionGroupsNodeList stored, Store store, QObject* parent = nullptr);

    const VLActionGroupsNodeList& contents() const { return contents_; }
    const std::shared_ptr<VLActionGroupsNode>& topNode() const { return contents_.front(); }
    // Hands the tree to the store.
    void save() const;

    std::shared_ptr<VLActionGroupsNode> nodeAt(const QModelIndex& index) const;
    VLIndexPath indexPath(const QModelIndex& index) const;
    // Invalid when the path names no row.
    QModelIndex indexForPath(const VLIndexPath& path) const;
    // Invalid when the node is not in the tree.
    QModelIndex indexOfNode(const VLActionGroupsNode* node) const;
    bool isTopNode(const QModelIndex& index) const;

    // Where a new node goes: right after a selected leaf, as the last child of a selected
    // category (collapsed or not), else as the last child of the top node.
    VLIndexPath insertionPath(const QModelIndex& firstSelected) const;
    // Inserts at insertionPath and stores; answers the new row.
    QModelIndex addNode(std::shared_ptr<VLActionGroupsNode> node,
                        const QModelIndex& firstSelected);
    // Inserts a deep copy (new identifiers) right after the source and stores; invalid for the
    // top node or an invalid index.
    QModelIndex duplicate(const QModelIndex& source);
    // Removes the nodes still in the tree, skipping the top node and nodes inside another removed
    // one, and stores. Answers how many subtrees went.
    int removeNodes(const VLActionGroupsNodeList& nodes);
    // Renames and stores; the title is taken as typed, empty included.
    void rename(const QModelIndex& index, const QString& title);
    // Redraws the node's row after its title was changed elsewhere (the detail side).
    void refreshNode(const VLActionGroupsNode* node);

    // Whether the nodes may be dropped between the children of `parent` (row -1 is a drop onto
    // the row itself): never at the top level, onto a row, below a leaf, or into a dragged node's
    // own subtree.
    bool canDrop(const VLActionGroupsNodeList& dragged, const QModelIndex& parent, int row) const;
    // Moves the nodes, in the given order, to stand together where `row` of `parent` was, then
    // stores. False when refused.
    bool moveNodes(const VLActionGroupsNodeList& dragged, const QModelIndex& parent, int row);
    // The nodes named by drag data: index paths that name a row, in order, without repeats.
    VLActionGroupsNodeList draggedNodes(const QMimeData* data) const;

    // The delete confirmation for the selected nodes: the message naming the first node and the
    // detail text for its type.
    struct DeleteTexts {
        QString message;
        QString informative;
    };
    static DeleteTexts deleteTexts(const VLActionGroupsNode& first);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // A title was changed through the model.
    void renamed(const QModelIndex& index);

private:
    VLActionGroupsNode* parentOf(const VLActionGroupsNode* node) const;
    const VLActionGroupsNodeList& childrenOf(const VLActionGroupsNode* node) const;
    VLActionGroupsNodeList& childrenOf(VLActionGroupsNode* node);
    int rowOf(const VLActionGroupsNode* node) const;
    QModelIndex indexOf(VLActionGroupsNode* node) const;
    bool isInside(const VLActionGroupsNode* node, const VLActionGroupsNode* ancestor) const;
    void insertAt(const VLIndexPath& path, std::shared_ptr<VLActionGroupsNode> node);
    void indexSubtree(VLActionGroupsNode* node, VLActionGroupsNode* parent);
    void forgetSubtree(const VLActionGroupsNode* node);

    VLActionGroupsNodeList contents_;
    // Each node's parent (null for the top level), kept with every change.
    QHash<const VLActionGroupsNode*, VLActionGroupsNode*> parents_;
    Store store_;
};
