/*
 * Tests for the action groups tree model, built in the fixture over a fixed tree: a top node
 * holding G1, Cat(A, B, separator), G2 and Other(C). Each change the model saves calls the
 * fixture's save closure, which counts saves and records an outline of the top node's children.
 * Tests can therefore check both the visible tree and what was handed to storage. Paths start at
 * the top node {0}, and an empty path is no selection. The last test saves through a real
 * Preferences file to check the stored form and how a damaged store is handled.
 */
#include "actioneditors/vl_action_groups_tree_model.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QTemporaryDir>

#include "actions/vl_action_service.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"

namespace {

std::shared_ptr<VLActionGroupsNode> makeNode(VLActionGroupsNodeType type, const QString& title,
                                             VLActionGroupsNodeList children = {}) {
    // Builds through the model's own factory, then attaches the given children.
    auto node = VLActionGroupsTreeModel::makeNode(type, title);
    node->children = std::move(children);
    return node;
}
std::shared_ptr<VLActionGroupsNode> group(const QString& title) {
    // Each group carries one replace action, so copies can be checked for a distinct action
    // object.
    auto node = makeNode(VLActionGroupsNodeType::action, title);
    node->actions.push_back(VLActionService::makeAction(VLActionType::replace)->codable());
    return node;
}
std::shared_ptr<VLActionGroupsNode> category(const QString& title, VLActionGroupsNodeList children) {
    return makeNode(VLActionGroupsNodeType::category, title, std::move(children));
}
std::shared_ptr<VLActionGroupsNode> separator() {
    return makeNode(VLActionGroupsNodeType::separator, {});
}

// The titles of the tree below the top node, categories as "Title(children...)".
QString outline(const VLActionGroupsNodeList& nodes) {
    QStringList parts;
    for (const auto& node : nodes) {
        // Separators print as "-", and categories add their children in parentheses, for example
        // "Cat(A B -)".
        QString part = node->type == VLActionGroupsNodeType::separator ? "-" : node->title;
        if (node->type == VLActionGroupsNodeType::category)
            part += "(" + outline(node->children) + ")";
        parts << part;
    }
    return parts.join(' ');
}

// Top: G1, Cat(A, B, -), G2, Other(C)
class TreeModel : public ::testing::Test {
protected:
    TreeModel()
        : model_({group("G1"), category("Cat", {group("A"), group("B"), separator()}), group("G2"),
                  category("Other", {group("C")})},
                 [this](const VLActionGroupsNodeList& contents) {
                     ++saves_;
                     // The closure receives the whole contents with the top node in front, so
                     // stored_ mirrors tree() after each save.
                     stored_ = outline(contents.front()->children);
                 }) {}

    QModelIndex at(const VLIndexPath& path) { return model_.indexForPath(path); }
    QString tree() { return outline(model_.topNode()->children); }
    VLActionGroupsNodeList nodes(const VLIndexPathList& paths) {
        VLActionGroupsNodeList list;
        // Paths are turned into node pointers before any change, so later moves and removals refer
        // to nodes, not to positions that shift.
        for (const VLIndexPath& path : paths) list.push_back(model_.nodeAt(at(path)));
        return list;
    }

    int saves_ = 0;
    QString stored_;
    VLActionGroupsTreeModel model_;
};

TEST_F(TreeModel, InsertionFollowsTheSelection) {
    struct Case {
        VLIndexPath selected;
        VLIndexPath expected;
    };
    const Case cases[] = {
        {{}, {0, 4}},            // nothing selected: end of the top node
        {{0, 0}, {0, 1}},        // a group: right after it
        {{0, 1, 2}, {0, 1, 3}},  // a separator: right after it
        {{0, 1}, {0, 1, 3}},     // a category (collapsed or not): its last child
        {{0, 3}, {0, 3, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model_.insertionPath(at(c.selected)), c.expected) << c.selected.size();

    // With G1 selected, the new node lands at {0,1}, and that single change saves once.
    const QModelIndex added = model_.addNode(
        VLActionGroupsTreeModel::makeNode(VLActionGroupsNodeType::action, "New"), at({0, 0}));
    EXPECT_EQ(model_.indexPath(added), (VLIndexPath{0, 1}));
    EXPECT_EQ(stored_, "G1 New Cat(A B -) G2 Other(C)");
    EXPECT_EQ(saves_, 1);
}

TEST_F(TreeModel, DuplicateCopiesTheSubtreeRightAfterTheSource) {
    const auto source = model_.nodeAt(at({0, 1}));
    // The copy lands right after the source. Every copied node gets a new identifier and is a
    // separate object, down to its actions.
    const QModelIndex copy = model_.duplicate(at({0, 1}));
    EXPECT_EQ(model_.indexPath(copy), (VLIndexPath{0, 2}));
    EXPECT_EQ(tree(), "G1 Cat(A B -) Cat(A B -) G2 Other(C)");
    const auto copied = model_.nodeAt(copy);
    EXPECT_NE(copied->identifier, source->identifier);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(copied->children[i]->identifier, source->children[i]->identifier);
        EXPECT_NE(copied->children[i], source->children[i]);
    }
    EXPECT_NE(copied->children[0]->actions[0].sharedAction(),
              source->children[0]->actions[0].sharedAction());
    EXPECT_EQ(saves_, 1);

    // The top node is never duplicated.
    EXPECT_FALSE(model_.duplicate(at({0})).isValid());
    EXPECT_EQ(saves_, 1);
}

TEST_F(TreeModel, RemovingSkipsNodesInsideRemovedOnesAndTheTopNode) {
    // A category together with one of its children, a group elsewhere, and the top node.
    const int removed = model_.removeNodes(nodes({{0, 1}, {0, 1, 0}, {0, 3, 0}, {0}}));
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(tree(), "G1 G2 Other()");
    EXPECT_EQ(stored_, tree());
    // Nodes no longer in the tree are skipped.
    EXPECT_EQ(model_.removeNodes(nodes({{0, 0}})), 1);
    // A node that is not in the tree removes nothing, and that call does not save, leaving two
    // saves in total.
    EXPECT_EQ(model_.removeNodes({group("Stranger")}), 0);
    EXPECT_EQ(saves_, 2);
}

TEST_F(TreeModel, DeleteTextsNameTheFirstNodeAndFollowItsType) {
    // deleteTexts works on the node alone: the message uses its title, and the informative text
    // follows its type.
    const auto forCategory = VLActionGroupsTreeModel::deleteTexts(*model_.nodeAt(at({0, 1})));
    EXPECT_EQ(forCategory.message, "Are you sure you want to delete Cat?");
    EXPECT_EQ(forCategory.informative, "This will remove the selected category and all action "
                                       "groups and categories it contains.");
    const auto forGroup = VLActionGroupsTreeModel::deleteTexts(*model_.nodeAt(at({0, 0})));
    EXPECT_EQ(forGroup.message, "Are you sure you want to delete G1?");
    EXPECT_EQ(forGroup.informative,
              "This will remove the selected action group and its contents.");
}

TEST_F(TreeModel, RenameStoresTheTitleAsTypedAndOnlyTheTopNodeIsAHeader) {
    // An empty title is accepted as typed, which is why the stored outline starts with a space.
    EXPECT_TRUE(model_.setData(at({0, 0}), QString(), Qt::EditRole));
    EXPECT_EQ(model_.nodeAt(at({0, 0}))->title, "");
    EXPECT_EQ(stored_, " Cat(A B -) G2 Other(C)");

    // A category titled like a header stays an ordinary row: selectable, editable, not bold.
    const Qt::ItemFlags ordinary = Qt::ItemIsSelectable | Qt::ItemIsEditable;
    for (const QString& title : {QString("Presets"), QString("Action Groups")}) {
        EXPECT_TRUE(model_.setData(at({0, 1}), title, Qt::EditRole));
        EXPECT_EQ(model_.flags(at({0, 1})) & ordinary, ordinary) << title.toStdString();
        EXPECT_FALSE(model_.data(at({0, 1}), Qt::FontRole).isValid());
    }
    // So is a stored category that carries the top node's identifier.
    model_.nodeAt(at({0, 3}))->identifier = VLActionGroupsTreeModel::topNodeIdentifier();
    EXPECT_TRUE(model_.flags(at({0, 3})) & Qt::ItemIsSelectable);

    // The top node alone is a header; a separator is selectable but has no title to edit.
    EXPECT_FALSE(model_.flags(at({0})) & ordinary);
    EXPECT_TRUE(model_.data(at({0}), Qt::FontRole).value<QFont>().bold());
    // A separator is selectable only: renaming it is refused, and its size hint is 8 high.
    EXPECT_EQ(model_.flags(at({0, 1, 2})) & ordinary, Qt::ItemIsSelectable);
    EXPECT_FALSE(model_.setData(at({0, 1, 2}), "x", Qt::EditRole));
    EXPECT_EQ(model_.data(at({0, 1, 2}), Qt::SizeHintRole).toSize().height(), 8);

    // Both remove like any other row.
    EXPECT_EQ(model_.removeNodes(nodes({{0, 1, 2}, {0, 1}})), 1);
    EXPECT_EQ(stored_, " G2 Other(C)");
    EXPECT_EQ(model_.removeNodes(nodes({{0, 0}})), 1);
    EXPECT_EQ(stored_, "G2 Other(C)");
}

TEST_F(TreeModel, DropsBetweenRowsOfACategoryOnly) {
    // canDrop takes nodes, a parent and a row. Row -1 is a drop onto a row, an invalid parent is
    // outside the top node, and G2 at {0,2} is a leaf.
    const auto cat = nodes({{0, 1}});
    EXPECT_FALSE(model_.canDrop(cat, at({0, 1}), 1)) << "into itself";
    EXPECT_FALSE(model_.canDrop(nodes({{0}}), at({0}), 1)) << "the top node";
    EXPECT_FALSE(model_.canDrop(nodes({{0, 0}}), {}, 0)) << "the top level";
    EXPECT_FALSE(model_.canDrop(nodes({{0, 0}}), at({0, 1}), -1)) << "onto a row";
    EXPECT_FALSE(model_.canDrop(nodes({{0, 3}}), at({0, 2}), 0)) << "below a leaf";
    EXPECT_TRUE(model_.canDrop(nodes({{0, 0}}), at({0, 1}), 1));

    // Into its own subtree.
    model_.addNode(category("Inner", {}), at({0, 1}));
    // Inner sits inside Cat, so dropping Cat into it is refused, and moveNodes returns false with
    // the tree unchanged.
    EXPECT_FALSE(model_.canDrop(cat, at({0, 1, 3}), 0));
    EXPECT_FALSE(model_.moveNodes(cat, at({0, 1, 3}), 0));
    EXPECT_EQ(tree(), "G1 Cat(A B - Inner()) G2 Other(C)");
}

TEST_F(TreeModel, MovedNodesLandWhereDroppedInDragOrder) {
    // Two nodes from different categories into a third, between its rows, in drag order.
    model_.addNode(category("Third", {group("X"), group("Y")}), {});
    // C and B are inserted at row 1 in drag order, giving X C B Y.
    EXPECT_TRUE(model_.moveNodes(nodes({{0, 3, 0}, {0, 1, 1}}), at({0, 4}), 1));
    EXPECT_EQ(tree(), "G1 Cat(A -) G2 Other() Third(X C B Y)");
    EXPECT_EQ(stored_, tree());

    // Within one parent: down and up.
    EXPECT_TRUE(model_.moveNodes(nodes({{0, 4, 0}}), at({0, 4}), 3));
    EXPECT_EQ(tree(), "G1 Cat(A -) G2 Other() Third(C B X Y)");
    // Y and C go to row 0 in drag order, giving Y C B X.
    EXPECT_TRUE(model_.moveNodes(nodes({{0, 4, 3}, {0, 4, 0}}), at({0, 4}), 0));
    EXPECT_EQ(tree(), "G1 Cat(A -) G2 Other() Third(Y C B X)");
    // At the end of the top node.
    EXPECT_TRUE(model_.moveNodes(nodes({{0, 0}, {0, 4, 1}}), at({0}), 5));
    EXPECT_EQ(tree(), "Cat(A -) G2 Other() Third(Y B X) G1 C");
    // A child dragged ahead of its own category travels inside it, not beside it.
    EXPECT_TRUE(model_.moveNodes(nodes({{0, 0, 0}, {0, 0}}), at({0}), 3));
    EXPECT_EQ(tree(), "G2 Other() Cat(A -) Third(Y B X) G1 C");
}

TEST_F(TreeModel, DragDataNamesRowsAndForeignOrStalePathsAreIgnored) {
    // The paths are encoded as JSON arrays, and the top node's own index is left out.
    std::unique_ptr<QMimeData> data(model_.mimeData({at({0, 2}), at({0, 1, 0}), at({0})}));
    EXPECT_EQ(data->data(VLActionGroupsTreeModel::nodeDragType()), "[[0,2],[0,1,0]]");
    // The drop moves G2 and A into Other at row 0 in drag order, while the call reports false.
    EXPECT_TRUE(model_.dropMimeData(data.get(), Qt::MoveAction, 0, 0, at({0, 3})) == false);
    EXPECT_EQ(tree(), "G1 Cat(B -) Other(G2 A C)");

    // Paths naming no row, the top node, repeats and junk are skipped.
    QMimeData stale;
    stale.setData(VLActionGroupsTreeModel::nodeDragType(),
                  "[[0,9],[7],[0],[0,0],[0,0],\"x\",[0,1.5],[]]");
    const VLActionGroupsNodeList dragged = model_.draggedNodes(&stale);
    ASSERT_EQ(dragged.size(), 2u);  // the top node is named but refused for dropping
    // With the top node among the dragged nodes, the drop is refused as a whole.
    EXPECT_FALSE(model_.canDropMimeData(&stale, Qt::MoveAction, 0, 0, at({0, 2})));
    QMimeData garbage;
    garbage.setData(VLActionGroupsTreeModel::nodeDragType(), "not json");
    EXPECT_FALSE(model_.canDropMimeData(&garbage, Qt::MoveAction, 0, 0, at({0, 1})));
    // Text that is not JSON drags nothing, and the tree is left as it was.
    model_.dropMimeData(&garbage, Qt::MoveAction, 0, 0, at({0, 1}));
    EXPECT_EQ(tree(), "G1 Cat(B -) Other(G2 A C)");
}

TEST(TreeModelStore, ActionGroupsNeverHoldsTheTopNode) {
    QTemporaryDir folder;
    Preferences preferences(folder.filePath("Velora.ini"));
    VLActionGroupsTreeModel model(VLActionGroupsTree::load(preferences),
                                  [&](const VLActionGroupsNodeList& contents) {
                                      VLActionGroupsTree::save(preferences, contents);
                                  });
    // With no index given, category C goes to the end of the top node, and G then goes into C at
    // {0,0}.
    model.addNode(VLActionGroupsTreeModel::makeNode(VLActionGroupsNodeType::category, "C"), {});
    model.addNode(VLActionGroupsTreeModel::makeNode(VLActionGroupsNodeType::action, "G"),
                  model.indexForPath({0, 0}));
    const VLActionGroupsNodeList stored = VLActionGroupsTree::load(preferences);
    // The stored list starts at C, one level below the top node.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->title, "C");
    ASSERT_EQ(stored[0]->children.size(), 1u);
    EXPECT_EQ(stored[0]->children[0]->title, "G");

    // An undecodable stored tree opens as the top node alone; the first save keeps a backup.
    preferences.setValue(QLatin1String(vlprefkey::actionGroups), QStringLiteral("[{\"type\":9}]"));
    VLActionGroupsTreeModel damaged(VLActionGroupsTree::load(preferences),
                                    [&](const VLActionGroupsNodeList& contents) {
                                        VLActionGroupsTree::save(preferences, contents);
                                    });
    EXPECT_EQ(damaged.rowCount(damaged.indexForPath({0})), 0);
    damaged.addNode(VLActionGroupsTreeModel::makeNode(VLActionGroupsNodeType::action, "N"), {});
    // The first save keeps the undecodable text under the backup key, and the new store holds the
    // single node N.
    EXPECT_EQ(preferences.object(VLActionGroupsTree::unreadableBackupKey).toString(),
              "[{\"type\":9}]");
    EXPECT_EQ(VLActionGroupsTree::load(preferences).size(), 1u);
}

}  // namespace
