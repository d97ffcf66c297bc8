/*
 * A Qt item model over the tree of action-group nodes. contents_ holds one top category that is
 * built here, with the stored list as its children, and each model index carries a pointer
 * straight to its node. Nodes keep only their children, so parents_ maps each node to its parent
 * (null for the top node) and has to be updated on every insert, remove and move; rows are found
 * by scanning the siblings. Adding, duplicating, removing, renaming and drag moves change the
 * shared nodes in place, send the matching begin and end signals, and then hand the whole contents
 * to the store callback. Drags carry row paths as JSON under a private MIME type, and the paths
 * are resolved against the current tree when dropped.
 */
#include "actioneditors/vl_action_groups_tree_model.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QSize>
#include <QSet>
#include <algorithm>

namespace {

// Translation context shared by all user-visible strings in this file.
const char* const context = "VLActionGroupsOutline";

// Two stacked cards with a spark: drawn here since no theme names an icon for a group of actions.
QIcon drawnActionGroupIcon() {
    // A 32x32 transparent pixmap drawn in the palette's text colour. The back card is only
    // outlined; the front card is filled with the base colour so it hides the overlapping part of
    // the back card. The two crossing lines form the spark.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = QGuiApplication::palette().color(QPalette::Text);
    painter.setPen(QPen(ink, 2));
    painter.drawRoundedRect(QRectF(9, 4, 19, 15), 3, 3);
    painter.setBrush(QGuiApplication::palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(4, 12, 19, 15), 3, 3);
    painter.drawLine(QPointF(13.5, 15), QPointF(13.5, 24));
    painter.drawLine(QPointF(9, 19.5), QPointF(18, 19.5));
    painter.end();
    return QIcon(pixmap);
}

// A plain folder, for desktops whose icon theme has none.
QIcon drawnFolderIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QGuiApplication::palette().color(QPalette::Text), 2));
    painter.setBrush(QGuiApplication::palette().color(QPalette::Base));
    // The outline traces the tab along the top left, then the body of the folder.
    QPainterPath outline;
    outline.moveTo(4, 8);
    outline.lineTo(13, 8);
    outline.lineTo(16, 11);
    outline.lineTo(28, 11);
    outline.lineTo(28, 26);
    outline.lineTo(4, 26);
    outline.closeSubpath();
    painter.drawPath(outline);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

QIcon actionGroupsNodeImage(const VLActionGroupsNode& node) {
    if (node.type == VLActionGroupsNodeType::category) {
        // Both icons are built once, on first use, and reused for every row. The theme's folder is
        // used when the theme has one; otherwise the drawn one is used.
        static const QIcon folder = QIcon::fromTheme(QStringLiteral("folder"), drawnFolderIcon());
        return folder;
    }
    static const QIcon group = drawnActionGroupIcon();
    return group;
}

QString VLActionGroupsTreeModel::topNodeTitle() {
    // Translated once, on the first call.
    static const QString title = QCoreApplication::translate(context, "Action Groups");
    return title;
}

QString VLActionGroupsTreeModel::newGroupTitle() {
    static const QString title = QCoreApplication::translate(context, "New Group");
    return title;
}

QString VLActionGroupsTreeModel::newCategoryTitle() {
    static const QString title = QCoreApplication::translate(context, "New Category");
    return title;
}

QString VLActionGroupsTreeModel::topNodeIdentifier() {
    // The top node's fixed identifier. The constructor puts it in place of a generated one, so the
    // top node has the same identifier on every run.
    return QStringLiteral("1000");
}

QString VLActionGroupsTreeModel::nodeDragType() {
    // The same MIME type is used both to write drags and to recognise them on drop.
    return QStringLiteral("application/x-app.velora.Velora.VLActionGroups.internalNodeDragType");
}

bool VLActionGroupsTreeModel::isHeader(const VLActionGroupsNode& node) const {
    // Compares identity: only the top node object itself counts as the header.
    return &node == topNode().get();
}

std::shared_ptr<VLActionGroupsNode> VLActionGroupsTreeModel::makeNode(VLActionGroupsNodeType type,
                                                                      const QString& title) {
    // Each new node gets a fresh identifier from newActionGroupsNodeIdentifier.
    auto node = std::make_shared<VLActionGroupsNode>();
    node->type = type;
    node->identifier = newActionGroupsNodeIdentifier();
    node->title = title;
    return node;
}

VLActionGroupsTreeModel::VLActionGroupsTreeModel(VLActionGroupsNodeList stored, Store store,
                                                 QObject* parent)
    : QAbstractItemModel(parent), store_(std::move(store)) {
    // The top node is built here, not taken from the stored list; it owns that list as its
    // children, and contents_ holds only this node.
    auto top = makeNode(VLActionGroupsNodeType::category, topNodeTitle());
    top->identifier = topNodeIdentifier();
    top->children = std::move(stored);
    contents_.push_back(top);
    // Registers every stored node in parents_; the top node maps to null.
    indexSubtree(top.get(), nullptr);
}

void VLActionGroupsTreeModel::save() const {
    // Without a store callback, edits stay in memory only. What is handed over is contents_, top
    // node included.
    if (store_)
        store_(contents_);
}

// ---- Tree walking --------------------------------------------------------------------------------

void VLActionGroupsTreeModel::indexSubtree(VLActionGroupsNode* node, VLActionGroupsNode* parent) {
    // QHash::insert replaces an existing entry, so indexing a node again records its new parent.
    parents_.insert(node, parent);
    for (const auto& child : node->children) indexSubtree(child.get(), node);
}

void VLActionGroupsTreeModel::forgetSubtree(const VLActionGroupsNode* node) {
    // Drops the node and all its descendants from parents_, so indexOf treats them as gone even
    // while a shared_ptr still holds them.
    parents_.remove(node);
    for (const auto& child : node->children) forgetSubtree(child.get());
}

VLActionGroupsNode* VLActionGroupsTreeModel::parentOf(const VLActionGroupsNode* node) const {
    // Null both for the top node and for nodes that are not in the tree.
    return parents_.value(node, nullptr);
}

const VLActionGroupsNodeList& VLActionGroupsTreeModel::childrenOf(
    const VLActionGroupsNode* node) const {
    // A null parent stands for the root list, contents_.
    return node ? node->children : contents_;
}

VLActionGroupsNodeList& VLActionGroupsTreeModel::childrenOf(VLActionGroupsNode* node) {
    return node ? node->children : contents_;
}

int VLActionGroupsTreeModel::rowOf(const VLActionGroupsNode* node) const {
    // A linear scan of the siblings; -1 when the node is not among its recorded parent's children.
    const VLActionGroupsNodeList& siblings = childrenOf(parentOf(node));
    const auto found = std::find_if(siblings.begin(), siblings.end(),
                                    [node](const auto& sibling) { return sibling.get() == node; });
    return found == siblings.end() ? -1 : int(found - siblings.begin());
}

QModelIndex VLActionGroupsTreeModel::indexOf(VLActionGroupsNode* node) const {
    // Nodes missing from parents_, whether removed or never added, give an invalid index.
    if (!node || !parents_.contains(node))
        return {};
    return createIndex(rowOf(node), 0, node);
}

bool VLActionGroupsTreeModel::isInside(const VLActionGroupsNode* node,
                                       const VLActionGroupsNode* ancestor) const {
    // The walk starts at the node itself, so a node counts as inside itself; canDrop relies on
    // this to refuse a drop into a dragged category.
    for (const VLActionGroupsNode* walk = node; walk; walk = parentOf(walk)) {
        if (walk == ancestor)
            return true;
    }
    return false;
}

std::shared_ptr<VLActionGroupsNode> VLActionGroupsTreeModel::nodeAt(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this)
        return nullptr;
    // internalPointer holds the node. The owning shared_ptr is found again by row in the sibling
    // list, or null when the row is out of range.
    const auto* node = static_cast<const VLActionGroupsNode*>(index.internalPointer());
    const VLActionGroupsNodeList& siblings = childrenOf(parentOf(node));
    return index.row() < int(siblings.size()) ? siblings[size_t(index.row())] : nullptr;
}

VLIndexPath VLActionGroupsTreeModel::indexPath(const QModelIndex& index) const {
    VLIndexPath path;
    // The row path from the root; for example, the second child of the top node's first child is
    // {0, 0, 1}.
    for (QModelIndex walk = index; walk.isValid(); walk = walk.parent()) path.prepend(walk.row());
    return path;
}

QModelIndex VLActionGroupsTreeModel::indexForPath(const VLIndexPath& path) const {
    QModelIndex walk;
    for (int row : path) {
        // Any step out of range gives an invalid index, which stands for nothing, or the root.
        if (row < 0 || row >= rowCount(walk))
            return {};
        walk = index(row, 0, walk);
    }
    return walk;
}

QModelIndex VLActionGroupsTreeModel::indexOfNode(const VLActionGroupsNode* node) const {
    return indexOf(const_cast<VLActionGroupsNode*>(node));
}

bool VLActionGroupsTreeModel::isTopNode(const QModelIndex& index) const {
    return index.isValid() && nodeAt(index) == topNode();
}

// ---- Editing -------------------------------------------------------------------------------------

VLIndexPath VLActionGroupsTreeModel::insertionPath(const QModelIndex& firstSelected) const {
    // Traced cases: nothing selected gives the end of the top node, for example {0, 3}; a leaf at
    // {0, 1} gives {0, 2}, just after it; a category at {0, 1} with 4 children gives {0, 1, 4}, at
    // its end.
    const std::shared_ptr<VLActionGroupsNode> selected = nodeAt(firstSelected);
    if (!selected)
        return {0, int(topNode()->children.size())};
    VLIndexPath path = indexPath(firstSelected);
    if (selected->isLeaf()) {
        path.last() += 1;
        return path;
    }
    path.append(int(selected->children.size()));
    return path;
}

void VLActionGroupsTreeModel::insertAt(const VLIndexPath& path,
                                       std::shared_ptr<VLActionGroupsNode> node) {
    // The parent is every step but the last; an empty prefix means the root. The row is clamped,
    // so a last step out of range inserts at the start or the end instead of failing.
    const QModelIndex parent = indexForPath(path.mid(0, path.size() - 1));
    VLActionGroupsNode* parentNode = nodeAt(parent).get();
    VLActionGroupsNodeList& siblings = childrenOf(parentNode);
    const int row = std::clamp(path.last(), 0, int(siblings.size()));
    beginInsertRows(parent, row, row);
    siblings.insert(siblings.begin() + row, node);
    // Indexing the whole subtree after the insertion lets a duplicated category's descendants
    // resolve to indexes as well.
    indexSubtree(node.get(), parentNode);
    endInsertRows();
}

QModelIndex VLActionGroupsTreeModel::addNode(std::shared_ptr<VLActionGroupsNode> node,
                                             const QModelIndex& firstSelected) {
    // The raw pointer is kept because the shared_ptr is moved away; the index is looked up after
    // insertion, once the row is known.
    VLActionGroupsNode* added = node.get();
    insertAt(insertionPath(firstSelected), std::move(node));
    save();
    return indexOf(added);
}

QModelIndex VLActionGroupsTreeModel::duplicate(const QModelIndex& source) {
    const std::shared_ptr<VLActionGroupsNode> original = nodeAt(source);
    if (!original || original == topNode())
        return {};
    // The copy goes just after the original, under the same parent. The top node is never
    // duplicated.
    std::shared_ptr<VLActionGroupsNode> copy = original->copy();
    VLActionGroupsNode* added = copy.get();
    VLIndexPath path = indexPath(source);
    path.last() += 1;
    insertAt(path, std::move(copy));
    save();
    return indexOf(added);
}

int VLActionGroupsTreeModel::removeNodes(const VLActionGroupsNodeList& nodes) {
    QSet<const VLActionGroupsNode*> chosen;
    // Null, top and unknown nodes are ignored, and the set collapses duplicates.
    for (const auto& node : nodes) {
        if (node && node != topNode() && parents_.contains(node.get()))
            chosen.insert(node.get());
    }
    // A node inside another chosen node goes with it.
    VLIndexPathList paths;
    for (const VLActionGroupsNode* node : chosen) {
        bool nested = false;
        for (const VLActionGroupsNode* walk = parentOf(node); walk && !nested; walk = parentOf(walk))
            nested = chosen.contains(walk);
        if (!nested)
            paths.append(indexPath(indexOfNode(node)));
    }
    // Last first, so that no removal moves a row still to be removed.
    std::sort(paths.begin(), paths.end(), std::greater<>());
    for (const VLIndexPath& path : paths) {
        // Each path is resolved again when its turn comes; for example, {0, 3} is removed before
        // {0, 1}, so {0, 1} still leads to the same node.
        const QModelIndex index = indexForPath(path);
        VLActionGroupsNode* parentNode = parentOf(nodeAt(index).get());
        beginRemoveRows(index.parent(), index.row(), index.row());
        VLActionGroupsNodeList& siblings = childrenOf(parentNode);
        // The subtree is forgotten before the erase, while the siblings list still keeps the node
        // alive.
        forgetSubtree(siblings[size_t(index.row())].get());
        siblings.erase(siblings.begin() + index.row());
        endRemoveRows();
    }
    if (!paths.isEmpty())
        save();
    // Counts the removed rows only; descendants that went with a chosen category are not counted.
    return int(paths.size());
}

void VLActionGroupsTreeModel::rename(const QModelIndex& index, const QString& title) {
    const std::shared_ptr<VLActionGroupsNode> node = nodeAt(index);
    if (!node)
        return;
    node->title = title;
    // dataChanged repaints the row, and renamed follows only after the save, for the same index.
    emit dataChanged(index, index);
    save();
    emit renamed(index);
}

void VLActionGroupsTreeModel::refreshNode(const VLActionGroupsNode* node) {
    // Lets callers that changed a node's fields directly have the views repaint its row; a node
    // not in the tree is ignored.
    const QModelIndex index = indexOfNode(node);
    if (index.isValid())
        emit dataChanged(index, index);
}

VLActionGroupsTreeModel::DeleteTexts VLActionGroupsTreeModel::deleteTexts(
    const VLActionGroupsNode& first) {
    DeleteTexts texts;
    // Only the first node's title is named. The informative text uses the category wording for a
    // category and the group wording for every other type.
    texts.message =
        QCoreApplication::translate(context, "Are you sure you want to delete %1?").arg(first.title);
    texts.informative =
        first.type == VLActionGroupsNodeType::category
            ? QCoreApplication::translate(context,
                                          "This will remove the selected category and all action "
                                          "groups and categories it contains.")
            : QCoreApplication::translate(
                  context, "This will remove the selected action group and its contents.");
    return texts;
}

// ---- Moving --------------------------------------------------------------------------------------

bool VLActionGroupsTreeModel::canDrop(const VLActionGroupsNodeList& dragged,
                                      const QModelIndex& parent, int row) const {
    const std::shared_ptr<VLActionGroupsNode> target = nodeAt(parent);
    // A drop is allowed only onto a valid non-leaf node at an explicit row; row -1, a drop onto
    // the item itself, is refused.
    if (row < 0 || !target || target->isLeaf() || dragged.empty())
        return false;
    for (const auto& node : dragged) {
        // Every dragged node must be known and not the top node, and the target must not be inside
        // it, which covers dropping a category into itself or into its own descendants.
        if (!node || node == topNode() || !parents_.contains(node.get()) ||
            isInside(target.get(), node.get()))
            return false;
    }
    return true;
}

bool VLActionGroupsTreeModel::moveNodes(const VLActionGroupsNodeList& dragged,
                                        const QModelIndex& parent, int row) {
    if (!canDrop(dragged, parent, row))
        return false;
    VLActionGroupsNode* target = nodeAt(parent).get();
    // Skip repeats and nodes that travel inside another dragged node, whichever came first.
    VLActionGroupsNodeList moving;
    for (const auto& node : dragged) {
        const bool repeated = std::find(moving.begin(), moving.end(), node) != moving.end();
        // Catches a node that lies inside another dragged node (other != node, because isInside
        // counts the node itself). Dragging category C together with its child g moves only C, and
        // g goes along inside it.
        const bool travelsInside = std::any_of(dragged.begin(), dragged.end(), [&](const auto& other) {
            return other != node && isInside(node.get(), other.get());
        });
        if (!repeated && !travelsInside)
            moving.push_back(node);
    }
    // The dragged nodes end up together before the first undragged node at or after the drop row.
    const VLActionGroupsNodeList& targetChildren = target->children;
    // Example: children [a, b, c, d], with b and d dropped at row 1. b is dragged, so the anchor
    // is c. b already sits just before c and is skipped; d moves before c, giving [a, b, d, c].
    std::shared_ptr<VLActionGroupsNode> anchor;
    for (size_t i = size_t(std::min<int>(row, int(targetChildren.size())));
         i < targetChildren.size() && !anchor; ++i) {
        const bool isDragged = std::find(moving.begin(), moving.end(), targetChildren[i]) !=
                               moving.end();
        if (!isDragged)
            anchor = targetChildren[i];
    }
    // The anchor's row is read anew on each use, because earlier moves shift it; without an anchor
    // the nodes go to the end.
    const auto anchorRow = [&] {
        return anchor ? rowOf(anchor.get()) : int(target->children.size());
    };
    for (const auto& node : moving) {
        VLActionGroupsNode* sourceParent = parentOf(node.get());
        const QModelIndex sourceIndex = indexOf(sourceParent);
        const int sourceRow = rowOf(node.get());
        const int destination = anchorRow();
        // The destination counts rows before the move, so in the same parent the rows sourceRow
        // and sourceRow + 1 would leave the node where it is, and beginMoveRows refuses them.
        if (sourceParent == target && (destination == sourceRow || destination == sourceRow + 1))
            continue;  // already in place
        if (!beginMoveRows(sourceIndex, sourceRow, sourceRow, parent, destination))
            continue;
        VLActionGroupsNodeList& from = childrenOf(sourceParent);
        from.erase(from.begin() + sourceRow);
        // anchorRow is read again after the erase, because removing a row above the anchor in the
        // same parent shifts the anchor up by one.
        target->children.insert(target->children.begin() + anchorRow(), node);
        // Only the moved node's parent changes; its descendants keep theirs.
        parents_.insert(node.get(), target);
        endMoveRows();
    }
    // The save happens even when every node was skipped as already in place.
    save();
    return true;
}

VLActionGroupsNodeList VLActionGroupsTreeModel::draggedNodes(const QMimeData* data) const {
    VLActionGroupsNodeList nodes;
    if (!data || !data->hasFormat(nodeDragType()))
        return nodes;
    // The payload is a JSON array of row paths. Entries that are not non-empty arrays of whole
    // numbers are skipped, paths that resolve to no node are dropped, and repeats collapse into
    // one.
    const QJsonDocument document = QJsonDocument::fromJson(data->data(nodeDragType()));
    for (const QJsonValue& entry : document.array()) {
        VLIndexPath path;
        bool valid = entry.isArray() && !entry.toArray().isEmpty();
        for (const QJsonValue& row : entry.toArray()) {
            valid = valid && row.isDouble() && row.toDouble() == double(row.toInt());
            path.append(row.toInt());
        }
        const std::shared_ptr<VLActionGroupsNode> node = valid ? nodeAt(indexForPath(path)) : nullptr;
        if (node && std::find(nodes.begin(), nodes.end(), node) == nodes.end())
            nodes.push_back(node);
    }
    return nodes;
}

// ---- QAbstractItemModel --------------------------------------------------------------------------

QModelIndex VLActionGroupsTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // There is a single column; an invalid parent stands for the root list.
    if (column != 0 || row < 0)
        return {};
    VLActionGroupsNode* parentNode = nullptr;
    if (parent.isValid()) {
        parentNode = nodeAt(parent).get();
        if (!parentNode)
            return {};
    }
    const VLActionGroupsNodeList& children = childrenOf(parentNode);
    if (row >= int(children.size()))
        return {};
    return createIndex(row, 0, children[size_t(row)].get());
}

QModelIndex VLActionGroupsTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    // The parent comes from parents_. The top node's parent is null, so its parent index is
    // invalid.
    return indexOf(parentOf(static_cast<const VLActionGroupsNode*>(child.internalPointer())));
}

int VLActionGroupsTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return int(contents_.size());
    const std::shared_ptr<VLActionGroupsNode> node = nodeAt(parent);
    // A leaf reports no rows, whatever its children list holds.
    return node && !node->isLeaf() ? int(node->children.size()) : 0;
}

int VLActionGroupsTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant VLActionGroupsTreeModel::data(const QModelIndex& index, int role) const {
    const std::shared_ptr<VLActionGroupsNode> node = nodeAt(index);
    if (!node)
        return {};
    const bool separator = node->type == VLActionGroupsNodeType::separator;
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // Separators show no text, but they get "Separator" as accessible text and an 8 px
            // height hint.
            return separator ? QVariant() : QVariant(node->title);
        case Qt::AccessibleTextRole:
            return separator ? QCoreApplication::translate(context, "Separator") : node->title;
        case Qt::DecorationRole:
            // The header row, the top node, gets no icon and is drawn in bold.
            if (separator || isHeader(*node))
                return {};
            return actionGroupsNodeImage(*node);
        case Qt::SizeHintRole:
            return separator ? QVariant(QSize(0, 8)) : QVariant();
        case Qt::FontRole: {
            if (!isHeader(*node))
                return {};
            QFont font;
            font.setBold(true);
            return font;
        }
        default:
            return {};
    }
}

bool VLActionGroupsTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only rows whose flags allow editing are renamed; rename also saves and emits renamed.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    rename(index, value.toString());
    return true;
}

Qt::ItemFlags VLActionGroupsTreeModel::flags(const QModelIndex& index) const {
    const std::shared_ptr<VLActionGroupsNode> node = nodeAt(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    // The top node cannot be dragged, and only non-leaf nodes take drops. The header is neither
    // selectable nor editable.
    if (node != topNode())
        flags |= Qt::ItemIsDragEnabled;
    if (!node->isLeaf())
        flags |= Qt::ItemIsDropEnabled;
    if (isHeader(*node))
        return flags;
    // Separators are selected and removed like any other row; they have no title to edit.
    flags |= Qt::ItemIsSelectable;
    if (node->type == VLActionGroupsNodeType::category ||
        node->type == VLActionGroupsNodeType::action)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QStringList VLActionGroupsTreeModel::mimeTypes() const {
    return {nodeDragType()};
}

QMimeData* VLActionGroupsTreeModel::mimeData(const QModelIndexList& indexes) const {
    QJsonArray paths;
    for (const QModelIndex& index : indexes) {
        // Indexes past column 0, stale ones and the top node are skipped. An empty array can
        // result, which draggedNodes reads as no nodes and canDrop refuses.
        if (index.column() != 0 || !nodeAt(index) || isTopNode(index))
            continue;
        QJsonArray path;
        for (int row : indexPath(index)) path.append(row);
        paths.append(path);
    }
    // The caller takes ownership of the returned QMimeData, as QAbstractItemModel::mimeData
    // requires.
    auto* data = new QMimeData;
    data->setData(nodeDragType(), QJsonDocument(paths).toJson(QJsonDocument::Compact));
    return data;
}

Qt::DropActions VLActionGroupsTreeModel::supportedDropActions() const {
    return Qt::MoveAction;
}

Qt::DropActions VLActionGroupsTreeModel::supportedDragActions() const {
    return Qt::MoveAction;
}

bool VLActionGroupsTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action,
                                              int row, int, const QModelIndex& parent) const {
    // Only moves are accepted, and only when the carried paths resolve to nodes that canDrop
    // accepts at that row.
    return action == Qt::MoveAction && canDrop(draggedNodes(data), parent, row);
}

bool VLActionGroupsTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                           int, const QModelIndex& parent) {
    if (action != Qt::MoveAction)
        return false;
    moveNodes(draggedNodes(data), parent, row);
    // The move is done here; answering false keeps the view from removing the source rows.
    return false;
}
