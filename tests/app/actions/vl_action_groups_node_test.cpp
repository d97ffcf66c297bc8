/*
 * Tests the action-group tree. The tree is decoded from a JSON array of node objects into shared
 * VLActionGroupsNode objects and encoded back to the same array. The tests also cover deep copies
 * that receive fresh identifiers, the leaf rule for each node type, and storing the tree in
 * Preferences under "ActionGroups". The helpers node and replaceAction build complete JSON
 * entries, and sampleTree is the fixture that most checks decode and compare against. The store
 * fixture writes to an ini file in a temporary folder and rereads it through QSettings, so the
 * tests see the exact text that was saved.
 */
#include "actions/vl_action_groups_node.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <set>

#include "actions/vl_actions.h"
#include "settings/preferences.h"

namespace {

// The node object gets every key the decoder requires, and its identifier and description are
// derived from the title, so "Trim" gives "ID-Trim" and "about Trim". The type is a QJsonValue so
// that a case can pass a fractional type such as 1.5.
QJsonObject node(const QJsonValue& type, const QString& title, const QJsonArray& actions = {},
                 const QJsonArray& children = {}) {
    return QJsonObject{{"type", type},       {"identifier", "ID-" + title},
                       {"title", title},     {"userDescription", "about " + title},
                       {"actions", actions}, {"children", children}};
}

// The replace action object carries every key a replace action needs. Only "original" varies, so
// the actions in the tree can be told apart after a copy or a round trip.
QJsonObject replaceAction(const QString& original) {
    return QJsonObject{{"type", "replace"},       {"userDescription", ""}, {"field", "TITLE"},
                       {"original", original},    {"replace", "x"},        {"isMatchWord", false},
                       {"isCaseSensitive", false}};
}

// A category with two groups (one with two actions) and a separator, and an unset node.
QJsonArray sampleTree() {
    // The separator's empty title still yields the identifier "ID-", so every node in the fixture
    // has an identifier to compare on re-encoding.
    const QJsonArray groups{
        node(1, "Trim", {replaceAction("a"), replaceAction("b")}),
        node(2, ""),
        node(1, "Fix", {replaceAction("c")}),
    };
    // Type 3 is the value that decodes to unknown, as the checks below show. It is also the type a
    // default-constructed node encodes with.
    return QJsonArray{node(0, "Cleanup", {}, groups), node(3, "Unset")};
}

// The decoding error is the empty string when the array decodes, and otherwise the error's full
// localized text. Tests compare that text whole, in the form "\"object\": \"key\": problem".
std::string decodingError(const QJsonArray& array) {
    try {
        VLActionGroupsTree::decode(array);
        return {};
    } catch (const VLActionCodingError& error) {
        return error.localizedDescription().toStdString();
    }
}

// The round trip checks the shape of the decoded tree: two roots, three children under the
// category, and two actions in the first group.
TEST(VLActionGroupsNode, TreeRoundTrips) {
    const VLActionGroupsNodeList tree = VLActionGroupsTree::decode(sampleTree());
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0]->type, VLActionGroupsNodeType::category);
    EXPECT_EQ(tree[1]->type, VLActionGroupsNodeType::unknown);
    ASSERT_EQ(tree[0]->children.size(), 3u);
    EXPECT_EQ(tree[0]->children[0]->actions.size(), 2u);
    EXPECT_EQ(tree[0]->children[2]->title, "Fix");
    // Encoding the decoded tree must reproduce sampleTree exactly, so decoding keeps the stored
    // identifiers and descriptions instead of regenerating them.
    EXPECT_EQ(VLActionGroupsTree::encode(tree), sampleTree());

    // Every key is written, also for a node made with the plain constructor.
    EXPECT_EQ(VLActionGroupsNode().encode(), (QJsonObject{{"type", 3},
                                                          {"identifier", ""},
                                                          {"title", ""},
                                                          {"userDescription", ""},
                                                          {"actions", QJsonArray{}},
                                                          {"children", QJsonArray{}}}));
}

// A single bad entry anywhere fails the whole decode: a second root, a nested child or an action
// inside a group. The bad entry is not skipped.
TEST(VLActionGroupsNode, OneBadNodeOrActionFailsTheWholeArray) {
    QJsonObject noDescription = node(1, "Trim");
    noDescription.remove("userDescription");
    QJsonObject badAction = replaceAction("a");
    badAction.insert("isMatchWord", "no");
    // The message names the innermost object that failed ("node", "replace" or "action") and the
    // offending key. A non-object entry is reported with an empty key. Type 4 is outside the
    // listed values, and 1.5 fails the same check even though it lies in range.
    const std::pair<QJsonArray, const char*> cases[] = {
        {{node(1, "ok"), node(4, "Four")}, "\"node\": \"type\": not one of its listed values"},
        {{node(1.5, "Half")}, "\"node\": \"type\": not one of its listed values"},
        {{node(0, "C", {}, {noDescription})}, "\"node\": \"userDescription\": missing"},
        {{node(1, "G", {badAction})}, "\"replace\": \"isMatchWord\": not a Boolean"},
        {{node(1, "G", {QJsonObject{{"type", "Replace"}}})},
         "\"action\": \"type\": unknown type \"Replace\""},
        {{QJsonValue("text")}, "\"node\": \"\": not an object"},
    };
    for (const auto& [array, error] : cases) {
        SCOPED_TRACE(error);
        EXPECT_EQ(decodingError(array), error);
    }
    // A node of type 3 decodes without error, so only unlisted or fractional types are rejected.
    EXPECT_EQ(decodingError({node(3, "Unset")}), "");
}

// A copy of the category re-creates its whole subtree, giving four nodes (the category and its
// three children). Each node gets an identifier in uppercase UUID form.
TEST(VLActionGroupsNode, CopiesShareNothingAndGetNewIdentifiers) {
    const VLActionGroupsNodeList tree = VLActionGroupsTree::decode(sampleTree());
    const std::shared_ptr<VLActionGroupsNode> copy = tree[0]->copy();

    std::set<QString> identifiers;
    const QRegularExpression uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    // The lambda receives itself as a parameter because a generic lambda cannot refer to its own
    // name for the recursive call.
    const auto collect = [&](const auto& self, const VLActionGroupsNode& at) -> void {
        EXPECT_TRUE(uuid.match(at.identifier).hasMatch()) << at.identifier.toStdString();
        identifiers.insert(at.identifier);
        for (const auto& child : at.children) self(self, *child);
    };
    collect(collect, *copy);
    // A count of 4 means every identifier in the copy is distinct. A repeated identifier would
    // leave fewer entries in the set.
    EXPECT_EQ(identifiers.size(), 4u);

    // Apart from the identifiers the copy equals the original.
    const auto withoutIdentifiers = [](QJsonObject object, const auto& self) -> QJsonObject {
        object.remove("identifier");
        QJsonArray children;
        for (const QJsonValue& child : object.value("children").toArray())
            children.append(self(child.toObject(), self));
        object.insert("children", children);
        return object;
    };
    EXPECT_EQ(withoutIdentifiers(copy->encode(), withoutIdentifiers),
              withoutIdentifiers(tree[0]->encode(), withoutIdentifiers));

    // The copy's first action and its child list are changed here. The original must still encode
    // as sampleTree, which shows that actions and child vectors are not shared between the two
    // trees.
    static_cast<VLActionReplace&>(copy->children[0]->actions[0].action()).original = "changed";
    copy->children[0]->children.push_back(std::make_shared<VLActionGroupsNode>());
    EXPECT_EQ(VLActionGroupsTree::encode(tree), sampleTree());
}

// Only the action and separator types count as leaves. Category and unknown do not.
TEST(VLActionGroupsNode, OnlyGroupsAndSeparatorsAreLeaves) {
    const std::pair<VLActionGroupsNodeType, bool> cases[] = {
        {VLActionGroupsNodeType::category, false},
        {VLActionGroupsNodeType::action, true},
        {VLActionGroupsNodeType::separator, true},
        {VLActionGroupsNodeType::unknown, false},
    };
    for (const auto& [type, leaf] : cases) {
        VLActionGroupsNode at;
        at.type = type;
        EXPECT_EQ(at.isLeaf(), leaf);
    }
}

// Each test gets a fresh temporary folder, so the ini file named by file() does not exist yet.
class VLActionGroupsStoreTest : public ::testing::Test {
protected:
    QString file() const { return folder_.filePath("Velora.ini"); }
    QVariant stored(const char* key) const {
        // Reading through a separate QSettings shows what actually reached the file. The caller
        // must synchronize Preferences first.
        return QSettings(file(), QSettings::IniFormat).value(key);
    }
    // Saving stores the children of the given root, so the tests wrap the nodes they want stored
    // in a single category root.
    static VLActionGroupsNodeList rootWith(VLActionGroupsNodeList children) {
        auto root = std::make_shared<VLActionGroupsNode>();
        root->type = VLActionGroupsNodeType::category;
        root->children = std::move(children);
        return {root};
    }

    QTemporaryDir folder_;
};

TEST_F(VLActionGroupsStoreTest, SavesTheRootsChildrenAndReadsThemBack) {
    Preferences preferences(file());
    // With no "ActionGroups" value stored, load returns an empty list.
    EXPECT_TRUE(VLActionGroupsTree::load(preferences).empty());

    VLActionGroupsTree::save(preferences, rootWith(VLActionGroupsTree::decode(sampleTree())));
    preferences.synchronize();
    // A second Preferences object on the same file proves that the saved tree reached disk and not
    // only memory.
    Preferences reread(file());
    EXPECT_EQ(VLActionGroupsTree::encode(VLActionGroupsTree::load(reread)), sampleTree());

    // No roots stores nothing; a root without children stores an empty array.
    VLActionGroupsTree::save(preferences, {});
    // Saving an empty list of roots leaves the earlier value in place, so the two stored nodes
    // still load.
    EXPECT_EQ(VLActionGroupsTree::load(preferences).size(), 2u);
    // A root without children writes the text "[]". The previous text was readable, so no backup
    // is made.
    VLActionGroupsTree::save(preferences, rootWith({}));
    preferences.synchronize();
    EXPECT_EQ(stored("ActionGroups").toString(), "[]");
    EXPECT_TRUE(VLActionGroupsTree::load(preferences).empty());
    EXPECT_FALSE(stored(VLActionGroupsTree::unreadableBackupKey).isValid());
}

// The second node lacks "userDescription", so the whole array fails to decode.
TEST_F(VLActionGroupsStoreTest, AnUnreadableTreeReadsEmptyAndIsKeptAsideBeforeASave) {
    Preferences preferences(file());
    QJsonObject noDescription = node(1, "Trim");
    noDescription.remove("userDescription");
    const QString damaged =
        QString::fromUtf8(QJsonDocument(QJsonArray{node(1, "ok"), noDescription}).toJson());
    preferences.setValue("ActionGroups", damaged);

    // Load gives an empty tree but leaves the damaged text untouched, as the check after
    // synchronize shows.
    EXPECT_TRUE(VLActionGroupsTree::load(preferences).empty());
    preferences.synchronize();
    EXPECT_EQ(stored("ActionGroups").toString(), damaged);

    // The next save first copies the unreadable stored text to the backup key and only then
    // overwrites "ActionGroups".
    VLActionGroupsTree::save(preferences, rootWith(VLActionGroupsTree::decode(sampleTree())));
    preferences.synchronize();
    EXPECT_EQ(stored(VLActionGroupsTree::unreadableBackupKey).toString(), damaged);
    EXPECT_EQ(VLActionGroupsTree::encode(VLActionGroupsTree::load(preferences)), sampleTree());

    // Text stored behind the editor's back after its save is checked again at the next save.
    preferences.setValue("ActionGroups", QStringLiteral("[1]"));
    VLActionGroupsTree::save(preferences, rootWith(VLActionGroupsTree::decode(sampleTree())));
    preferences.synchronize();
    EXPECT_EQ(stored(VLActionGroupsTree::unreadableBackupKey).toString(), "[1]");
}

}  // namespace
