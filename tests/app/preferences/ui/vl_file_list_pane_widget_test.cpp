/*
 * Exercises the file-list preferences pane against the fixture's notification center and test
 * preferences, reading what was posted through the fixture's posted helpers. Column edits made by
 * typing, check boxes, buttons, keys and drag-and-drop are checked three ways: the pane's own
 * column list, the columns saved in preferences, and the VLFileListColumnsDidChangeNotification
 * posts, decoded into a VLColumnsChange. Other tests cover the row-size pop-up's items and its
 * post, and the fallback to the default columns while the stored JSON is damaged.
 */
#include "preferences/ui/vl_file_list_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QToolButton>

#include "app/preferences/ui/preferences_test_support.h"
#include "filelist/ui/vl_file_view_controller.h"
#include "filelist/vl_file_list_logic.h"
#include "filelist/vl_file_list_table_model.h"
#include "preferences/ui/vl_preference_rows_model.h"
#include "settings/preferences_keys.h"

namespace {

class FileListPaneTest : public vlpreftest::PreferencesPaneTest {
protected:
    // The pane is given notifications_, the center whose posts the fixture's posted helpers read;
    // it is announced before being shown.
    FileListPreferencesViewController& open() {
        pane_ = std::make_unique<FileListPreferencesViewController>(preferences(), notifications_);
        pane_->paneWillAppear();
        pane_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane_.get()));
        return *pane_;
    }
    // Keeps only the column-change posts, so the counts ignore any other notification.
    std::vector<vlpreftest::Posted> columnPosts() const {
        return posted(VLFileListColumnsDidChangeNotification);
    }
    // Empty when the userInfo does not decode into a change; tests that dereference the result
    // without checking assume it does.
    static std::optional<VLColumnsChange> changeOf(const vlpreftest::Posted& post) {
        return columnsChangeFromUserInfo(post.userInfo);
    }

    std::unique_ptr<FileListPreferencesViewController> pane_;
};

TEST_F(FileListPaneTest, OneKeystrokePostsOneChangeThatTheListApplies) {
    // Built before the pane and sharing its preferences and center, so this list receives the
    // pane's post and its table model shows the rename.
    VLFileViewController list(service(), preferences(), notifications_);
    FileListPreferencesViewController& pane = open();
    pane.selectRow(1);
    const QString before = pane.columns()[1].name;

    pane.nameTextField()->setFocus();
    // end(false) moves the caret to the end without selecting, so the X key appends x instead of
    // replacing the name.
    pane.nameTextField()->end(false);
    QTest::keyClick(pane.nameTextField(), Qt::Key_X);
    // One keystroke gives exactly one post, carrying row 1 as columnID, the info action and the
    // pane as the post's object.
    ASSERT_EQ(columnPosts().size(), 1u);
    const auto change = changeOf(columnPosts().front());
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->columnID, 1);
    EXPECT_EQ(change->action, FileListColumnsDidChangeAction::info);
    EXPECT_EQ(columnPosts().front().object, &pane);
    EXPECT_EQ(preferences().loadColumns()[1].name, before + "x");
    EXPECT_EQ(pane.rowsModel()->data(pane.rowsModel()->index(1), Qt::DisplayRole).toString(),
              before + "x");
    // The open list shows the new title at once.
    const auto& shown = list.tableModel()->columns();
    EXPECT_TRUE(std::any_of(shown.cbegin(), shown.cend(), [&](const VLFileViewColumnConfig& c) {
        return c.name == before + "x";
    }));

    // A check box that does not change the stored flag posts nothing; one that does posts info.
    clearPosted();
    // Row 1's stored flag starts true, so one click turns it off and posts info for column 1.
    pane.activeButton()->click();
    ASSERT_EQ(columnPosts().size(), 1u);
    EXPECT_EQ(changeOf(columnPosts().front())->columnID, 1);
    EXPECT_FALSE(preferences().loadColumns()[1].isActive);
}

TEST_F(FileListPaneTest, AddRemoveAndMoveByButtonsAndKeys) {
    FileListPreferencesViewController& pane = open();
    const qsizetype count = pane.columns().size();
    pane.selectRow(int(count) - 1);
    clearPosted();

    // Ctrl+Down on the last row: consumed, nothing changes, nothing posted.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::ControlModifier);
    // Returning true means the key was consumed even though the last row cannot move further down.
    EXPECT_TRUE(pane.handleKeyDown(&down, pane.tableView()));
    EXPECT_TRUE(posted_.empty());
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::ControlModifier);
    // Ctrl+Up swaps the last two rows and the selection follows to count - 2; a move posts
    // columnID -1 with the add action.
    EXPECT_TRUE(pane.handleKeyDown(&up, pane.tableView()));
    EXPECT_EQ(pane.selectedRow(), int(count) - 2);
    ASSERT_EQ(columnPosts().size(), 1u);
    EXPECT_EQ(changeOf(columnPosts().front())->columnID, -1);
    EXPECT_EQ(changeOf(columnPosts().front())->action, FileListColumnsDidChangeAction::add);
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Without Control the handler returns false and leaves plain arrow keys to the table.
    EXPECT_FALSE(pane.handleKeyDown(&plain, pane.tableView()));

    clearPosted();
    pane.selectRow(0);
    // With row 0 selected, Add inserts New Column just below, at row 1, and selects it.
    QTest::mouseClick(pane.addButton(), Qt::LeftButton);
    EXPECT_EQ(pane.columns().size(), count + 1);
    EXPECT_EQ(pane.columns()[1].name, "New Column");
    EXPECT_EQ(pane.selectedRow(), 1);
    EXPECT_EQ(changeOf(columnPosts().back())->action, FileListColumnsDidChangeAction::add);

    pane.tableView()->setFocus();
    // Delete removes the selected new column, posting remove with columnID 1, and the stored
    // columns again equal the pane's.
    QTest::keyClick(pane.tableView(), Qt::Key_Delete);
    EXPECT_EQ(pane.columns().size(), count);
    EXPECT_EQ(changeOf(columnPosts().back())->action, FileListColumnsDidChangeAction::remove);
    EXPECT_EQ(changeOf(columnPosts().back())->columnID, 1);
    EXPECT_EQ(preferences().loadColumns(), pane.columns());

    // Down to one column, then none: the remove button goes off.
    while (pane.columns().size() > 1) QTest::mouseClick(pane.removeButton(), Qt::LeftButton);
    QTest::mouseClick(pane.removeButton(), Qt::LeftButton);
    EXPECT_TRUE(pane.columns().isEmpty());
    // Removing the final column posts columnID -1, not the removed row's index.
    EXPECT_EQ(changeOf(columnPosts().back())->columnID, -1);
    EXPECT_FALSE(pane.removeButton()->isEnabled());
    EXPECT_EQ(pane.selectedRow(), -1);
}

TEST_F(FileListPaneTest, DropsComeOnlyFromTheSameTable) {
    FileListPreferencesViewController& pane = open();
    const QList<VLFileViewColumnConfig> before = pane.columns();
    VLPreferenceRowsModel* model = pane.rowsModel();
    // The caller owns the returned MIME data. Dropping row 0 at row 3 (column 0, no parent) puts
    // it at index 2, since it leaves index 0 first.
    std::unique_ptr<QMimeData> own(model->mimeData({model->index(0)}));
    EXPECT_TRUE(model->dropMimeData(own.get(), Qt::CopyAction, 3, 0, {}));
    EXPECT_EQ(pane.columns()[2], before[0]);
    EXPECT_EQ(pane.selectedRow(), 2);
    EXPECT_EQ(changeOf(columnPosts().back())->columnID, -1);

    // The same rows from another table, or dropped on a row: refused.
    VLPreferenceRowsModel other(model->dragType());
    other.setNames({"a", "b", "c"});
    std::unique_ptr<QMimeData> foreign(other.mimeData({other.index(0)}));
    EXPECT_FALSE(model->dropMimeData(foreign.get(), Qt::CopyAction, 3, 0, {}));
    // Row -1 with a valid parent is a drop onto row 1, which is refused even for the pane's own
    // data.
    EXPECT_FALSE(model->dropMimeData(own.get(), Qt::CopyAction, -1, 0, model->index(1)));
}

TEST_F(FileListPaneTest, AStoredSystemSizeShowsSystemAndChoosingItPostsIt) {
    preferences().setValue(vlprefkey::fileListRowSizeStyle, -1);
    FileListPreferencesViewController& pane = open();
    QComboBox* popup = pane.sizePopup();
    // With -1 stored, the pop-up adds a System item first and selects it.
    EXPECT_EQ(popup->currentText(), "System");
    EXPECT_EQ(popup->itemText(0), "System");
    EXPECT_EQ(popup->count(), 5);  // with the separator
    // activated is emitted directly, as a user pick would emit it; the post carries -1 even though
    // that value was already stored.
    emit popup->activated(0);
    const auto posts = posted(VLFileListRowSizeStyleDidChangeNotification);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts.front().userInfo.value("style").toLongLong(), -1);
}

TEST_F(FileListPaneTest, WithoutAStoredSizeMediumIsShownAlone) {
    FileListPreferencesViewController& pane = open();
    // Without a stored size there is no System item or separator: three items, and the current one
    // carries data 2.
    EXPECT_EQ(pane.sizePopup()->count(), 3);
    EXPECT_EQ(pane.sizePopup()->currentData().toInt(), 2);
}

TEST_F(FileListPaneTest, DamagedColumnsShowTheDefaultsUntilTheNextChange) {
    // Unterminated JSON whose name is a number, not a string.
    preferences().setValue(vlprefkey::columns, "[{\"name\": 3}");
    FileListPreferencesViewController& pane = open();
    EXPECT_EQ(pane.columns(), Preferences::defaultColumns());
    // The pane shows the defaults but leaves the damaged text stored until the next change.
    EXPECT_EQ(stored(vlprefkey::columns).toString(), "[{\"name\": 3}");
    // Any column edit rewrites the stored value from the pane's list, replacing the damaged text.
    pane.numericButton()->click();
    EXPECT_NE(stored(vlprefkey::columns).toString(), "[{\"name\": 3}");
    EXPECT_EQ(preferences().loadColumns(), pane.columns());
}

}  // namespace
