/*
 * Tests the column rules of the preferences sheet on plain lists of file-view columns: adding,
 * removing, swapping and dragging rows, and mapping row-size menu tags to styles. Each edit
 * changes the list in place and returns a change record holding the column ID to select and the
 * action. The tests check that record against the list itself. Helpers build columns named "0" to
 * "4", so orders can be read off by name.
 */
#include "preferences/vl_preference_list_rules.h"

#include <gtest/gtest.h>

#include "app/preferences/preference_debug_capture.h"

namespace {

using vlprefslist::VLColumnForm;

QList<VLFileViewColumnConfig> columnsNamed(const QStringList& names) {
    QList<VLFileViewColumnConfig> columns;
    for (const QString& name : names) {
        VLFileViewColumnConfig column;
        column.name = name;
        // Width 80 differs from the 150 that a new column gets, so an added column can be told
        // apart from the built ones.
        column.width = 80;
        columns.append(column);
    }
    return columns;
}

QStringList namesOf(const QList<VLFileViewColumnConfig>& columns) {
    QStringList names;
    for (const VLFileViewColumnConfig& column : columns) names.append(column.name);
    return names;
}

const QStringList kFive{"0", "1", "2", "3", "4"};

TEST(PreferenceListRules, AddingBelowTheSelectionMakesADefaultColumn) {
    auto columns = columnsNamed(kFive);
    VLColumnForm form;
    form.name = QStringLiteral("Ignored");
    form.isActive = false;
    // With row 2 selected, the new column goes in at index 3 and the form is ignored completely.
    // It gets the name "New Column", width 150 and the active flag.
    const VLColumnsChange change = vlprefslist::addColumn(columns, 2, form);
    EXPECT_EQ(change.columnID, 3);
    EXPECT_EQ(change.action, FileListColumnsDidChangeAction::add);
    EXPECT_EQ(change.columns, columns);
    VLFileViewColumnConfig expected;
    expected.name = QStringLiteral("New Column");
    expected.width = 150;
    expected.isActive = true;
    EXPECT_EQ(columns[3], expected);
    EXPECT_EQ(columns.size(), 6);
}

TEST(PreferenceListRules, AddingWithoutSelectionTakesTheFormAtTheTop) {
    auto columns = columnsNamed(kFive);
    VLColumnForm form{"Year", "%year%", "YEAR", "", true, false};
    // Row -1 means no selection. The column is built from the form's fields, gets width 150 and
    // goes in at the top.
    const VLColumnsChange change = vlprefslist::addColumn(columns, -1, form);
    EXPECT_EQ(change.columnID, 0);
    const VLFileViewColumnConfig expected{"Year", "%year%", "YEAR", "", true, 150, false};
    EXPECT_EQ(columns[0], expected);

    // An empty form still gives the default name.
    vlprefslist::addColumn(columns, -1, VLColumnForm{});
    EXPECT_EQ(columns[0].name, "New Column");
}

TEST(PreferenceListRules, RemovingSelectsTheRowThatTookItsPlace) {
    struct Case {
        int count;
        int removed;
        int columnID;
        QStringList left;
    };
    // Removing the last of five selects the new last row, 3. Removing row 1 selects row 1, which
    // now holds "2". Removing the only row leaves -1.
    const Case cases[] = {
        {5, 4, 3, {"0", "1", "2", "3"}},
        {5, 1, 1, {"0", "2", "3", "4"}},
        {1, 0, -1, {}},
    };
    for (const Case& test : cases) {
        auto columns = columnsNamed(kFive.mid(0, test.count));
        const auto change = vlprefslist::removeColumn(columns, test.removed);
        ASSERT_TRUE(change.has_value());
        EXPECT_EQ(change->columnID, test.columnID) << test.removed;
        EXPECT_EQ(change->action, FileListColumnsDidChangeAction::remove);
        EXPECT_EQ(namesOf(columns), test.left);
    }
    auto columns = columnsNamed(kFive);
    // A negative row removes nothing and returns no change.
    EXPECT_FALSE(vlprefslist::removeColumn(columns, -1).has_value());
    EXPECT_EQ(columns.size(), 5);
}

TEST(PreferenceListRules, SwapsAtTheEndsChangeNothing) {
    // Moving the last row down, or the first row up, returns its own index; otherwise the
    // neighbour's index comes back.
    EXPECT_EQ(vlprefslist::swapNeighbour(4, 5, true), 4);
    EXPECT_EQ(vlprefslist::swapNeighbour(0, 5, false), 0);
    EXPECT_EQ(vlprefslist::swapNeighbour(2, 5, true), 3);
    EXPECT_EQ(vlprefslist::swapNeighbour(2, 5, false), 1);

    auto columns = columnsNamed(kFive);
    EXPECT_FALSE(vlprefslist::swapColumns(columns, 4, 4).has_value());
    const auto change = vlprefslist::swapColumns(columns, 1, 2);
    ASSERT_TRUE(change.has_value());
    // A swap reports column ID -1 with the add action.
    EXPECT_EQ(change->columnID, -1);
    EXPECT_EQ(change->action, FileListColumnsDidChangeAction::add);
    EXPECT_EQ(namesOf(columns), (QStringList{"0", "2", "1", "3", "4"}));
}

TEST(PreferenceListRules, DropsMoveTheDraggedRowsBeforeTheDropRow) {
    struct Case {
        QStringList items;
        int dropRow;
        QStringList order;
        int last;
    };
    // The drop row counts in the list as it was before the move. Dragging row 0 to drop row 3 puts
    // it after "2", at index 2, and that new index is returned. Rows move in ascending order, so
    // items "4","2" dropped at 0 give "2","4" first. An out-of-range item alone moves nothing and
    // returns 0.
    const Case cases[] = {
        {{"0"}, 3, {"1", "2", "0", "3", "4"}, 2},
        {{"3"}, 1, {"0", "3", "1", "2", "4"}, 1},
        {{"0", "1"}, 5, {"2", "3", "4", "0", "1"}, 4},
        // Damaged items: no integer, out of range, repeated, or in no order: only real rows move,
        // once each.
        {{"x", "9", "-1", "1", "1", "0"}, 5, {"2", "3", "4", "0", "1"}, 4},
        {{"4", "2"}, 0, {"2", "4", "0", "1", "3"}, 1},
        {{"7"}, 2, {"0", "1", "2", "3", "4"}, 0},
    };
    for (const Case& test : cases) {
        auto columns = columnsNamed(kFive);
        const QList<int> rows = vlprefslist::droppedRows(test.items, int(columns.size()));
        const int last = vlprefslist::moveDroppedRows(columns, rows, test.dropRow);
        EXPECT_EQ(namesOf(columns), test.order) << test.items.join(u',').toStdString();
        EXPECT_EQ(last, test.last) << test.items.join(u',').toStdString();
    }
}

TEST(PreferenceListRules, RowSizeTagsGiveTheirStyle) {
    // Tags 1 to 3 and -1 map to themselves, and tag 0 maps to 0. Any other tag gives 0.
    const std::pair<int, qint64> cases[] = {{1, 1}, {2, 2}, {3, 3}, {-1, -1},
                                            {0, 0}, {7, 0}, {-2, 0}};
    // The debug lines printed while the capture exists are read back below, to check which tags
    // logged one.
    DebugLineCapture capture;
    for (const auto& [tag, style] : cases)
        EXPECT_EQ(vlprefslist::rowSizeStyleForTag(tag), style) << tag;
    // Only the tags that name no style say so.
    EXPECT_EQ(DebugLineCapture::lines(), (QStringList{"No size type for menu item tag: 7",
                                                      "No size type for menu item tag: -2"}));
}

}  // namespace
