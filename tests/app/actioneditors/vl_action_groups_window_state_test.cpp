/*
 * Tests the saved state of the action-groups window: the divider widths, the outline's expanded
 * identifiers and selected index paths, and loading and saving the whole map through Preferences.
 * Each test writes into a QVariantMap with a store function and reads it back with the matching
 * restore function, which answers empty when an entry has the wrong form. Selected paths are
 * checked against a small tree model, so paths that name no row are dropped.
 */
#include "actioneditors/vl_action_groups_window_state.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "settings/preferences.h"
#include "settings/preferences_keys.h"

namespace {

using namespace vlgroupsstate;

std::shared_ptr<VLActionGroupsNode> node(VLActionGroupsNodeType type, const QString& identifier,
                                         VLActionGroupsNodeList children = {}) {
    // The identifier is set to the given string afterwards, so expanded sets and paths in the
    // tests can name nodes such as "C" directly.
    auto made = VLActionGroupsTreeModel::makeNode(type, identifier);
    made->identifier = identifier;
    made->children = std::move(children);
    return made;
}

// Top: G(0,0), C(0,1: H), Presets(0,2), separator(0,3)
VLActionGroupsTreeModel sampleModel() {
    using T = VLActionGroupsNodeType;
    return VLActionGroupsTreeModel(
        {node(T::action, "G"), node(T::category, "C", {node(T::action, "H")}),
         node(T::category, "Presets"), node(T::separator, "S")},
        {});
}

TEST(ActionGroupsWindowState, WidthsFollowTheMainWindowsRule) {
    QVariantMap state;
    // Fractions are dropped, not rounded: 200.9 is stored as 200, and the divider restored is the
    // first of the two widths.
    storeWidths(state, {200.9, 500.2}, false);
    EXPECT_EQ(state.value(widthsKey).toList(), (QVariantList{200, 500}));
    EXPECT_EQ(restoredDivider(state), 200);
    // A zero first width is stored and restored as 0 rather than being taken as absent.
    storeWidths(state, {0, 700}, true);
    EXPECT_EQ(state.value(widthsKey).toList(), (QVariantList{0, 700}));
    EXPECT_EQ(restoredDivider(state), 0);
    // One or three widths, or another form, leave the divider alone.
    for (const QVariant& widths : {QVariant(QVariantList{300}), QVariant(QVariantList{1, 2, 3}),
                                   QVariant("300,400"), QVariant()}) {
        // Each round overwrites the widths, so each bad form is checked on its own.
        state.insert(widthsKey, widths);
        EXPECT_FALSE(restoredDivider(state));
    }
}

TEST(ActionGroupsWindowState, OutlineShareRoundTripsAndKeepsPresentKeys) {
    const VLActionGroupsTreeModel model = sampleModel();
    QVariantMap state{{selectedKey, "kept"}};
    // The selection already in the map stays as it is, so only keys that are absent are written.
    storeOutline(state, {"C", "1000"}, {{0, 0}, {0, 1, 0}});
    EXPECT_EQ(state.value(selectedKey), "kept");
    const std::optional<QSet<QString>> expanded = restoredExpanded(state);
    ASSERT_TRUE(expanded);
    EXPECT_EQ(*expanded, (QSet<QString>{"C", "1000"}));

    QVariantMap fresh;
    // With no selection present, the paths are written as compact JSON text.
    storeOutline(fresh, {}, {{0, 0}, {0, 1, 0}});
    EXPECT_EQ(fresh.value(selectedKey).toString(), "[[0,0],[0,1,0]]");
    // Both stored paths name rows of the sample model, so both come back in order.
    EXPECT_EQ(restoredSelection(fresh, model), (VLIndexPathList{{0, 0}, {0, 1, 0}}));
    // finish stamps the version key with 1.
    finish(fresh);
    EXPECT_EQ(fresh.value(versionKey), 1);
}

TEST(ActionGroupsWindowState, BadEntriesAreSkipped) {
    const VLActionGroupsTreeModel model = sampleModel();
    struct Case {
        QVariant selected;
        std::optional<VLIndexPathList> expected;
    };
    const Case cases[] = {
        {QVariant("not json"), std::nullopt},
        {QVariant("{\"a\":1}"), std::nullopt},
        {QVariant("[[0,\"x\"]]"), std::nullopt},
        {QVariant(42), std::nullopt},
        {QVariant(), std::nullopt},
        // The top node and paths that name no row are skipped; a category titled like a header
        // and a separator are rows like the rest.
        {QVariant("[[0],[0,2],[0,3],[0,9],[3],[],[0,1]]"), VLIndexPathList{{0, 2}, {0, 3}, {0, 1}}},
        {QVariant(QByteArray("[[0,1,0]]")), VLIndexPathList{{0, 1, 0}}},
    };
    for (const Case& c : cases) {
        const QVariantMap state{{selectedKey, c.selected}};
        EXPECT_EQ(restoredSelection(state, model), c.expected) << c.selected.toString().toStdString();
    }
    EXPECT_FALSE(restoredExpanded({{expandedKey, "C"}}));
    EXPECT_FALSE(restoredExpanded({{expandedKey, QVariantList{"C", 3}}}));
    EXPECT_TRUE(restoredExpanded({{expandedKey, QVariantList{"C"}}}));
}

TEST(ActionGroupsWindowState, OnlyAStoredMapIsRead) {
    QTemporaryDir folder;
    Preferences preferences(folder.filePath("Velora.ini"));
    EXPECT_FALSE(load(preferences));
    preferences.setValue(vlprefkey::actionGroupsWindowState, QStringList{"a"});
    EXPECT_FALSE(load(preferences));
    // A state of another version reads like any other.
    QVariantMap state{{versionKey, 7}, {widthsKey, QVariantList{120, 380}}};
    save(preferences, state);
    Preferences reopened(folder.filePath("Velora.ini"));
    const std::optional<QVariantMap> loaded = load(reopened);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(restoredDivider(*loaded), 120);
}

}  // namespace
