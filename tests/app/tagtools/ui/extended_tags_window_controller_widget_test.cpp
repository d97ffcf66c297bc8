// The extended-tags window offscreen, over records made here or over the real file list with a
// fake owner: the rows and their cells, add, edit and remove through the edit-field dialog,
// moving between files with the edits kept per file, and how the window ends.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "app/model/model_test_support.h"
#include "app/support/accessibility_walk.h"
#include "base/vl_bridge_qt.h"
#include "commands/vl_undoable_command.h"
#include "filelist/ui/vl_file_view.h"
#include "filelist/ui/vl_file_view_controller.h"
#include "filelist/vl_file_view_controller_delegate.h"
#include "platform/vl_notification_center.h"
#include "settings/vl_tag_panel_placeholders.h"
#include "tagpanel/ui/vl_tag_panel_view_controller.h"
#include "tagtools/ui/edit_field_window_controller.h"
#include "tagtools/ui/extended_tags_window_controller.h"

// Found by argument lookup: the row type lives in the global namespace.
static void PrintTo(const FieldValuePair& row, std::ostream* os) {
    *os << '(' << row.name.toStdString() << ", " << row.value.toStdString() << ')';
}

namespace {

using Rows = QList<FieldValuePair>;
using Fields = std::vector<std::pair<QString, QString>>;

// Delegate for the file list with the least behaviour the tests need. It records the rows the list
// selects, reports edited metadata as written and cell edits as refused, ends renames with false,
// and hands out a real tag panel and an operation lock.
class FakeOwner : public VLFileViewControllerDelegate {
public:
    FakeOwner(VLMetadataService& service, Preferences& preferences,
              VLNotificationCenter& notifications)
        : panel(std::make_unique<VLTagPanelViewController>(service, preferences, notifications)) {}

    VLTagPanelViewController* tagPanelViewController() override { return panel.get(); }
    // EditsAfterAMoveWithoutEditsGoToTheSelectedFile reads `selected` to check that the hub's
    // target rows follow the list.
    void setSelectedItemIndexes(const VLRowSet& rows) override { selected = rows; }
    // Returns true without writing anything. writeCellEdit below returns false and never calls its
    // completion.
    bool writeEditedMeta(const VLRowSet&, const CVLMetaData&, bool) override { return true; }
    bool writeCellEdit(const CVLMetaData&, const CVLMetaData&, const QString&,
                       std::function<void(bool)>) override {
        return false;
    }
    void renameFileCoordinated(const QString&, const QString&,
                               std::function<void(bool)> completion) override {
        completion(false);
    }
    VLOperationLock& operationLock() override { return lock; }
    std::pair<QList<QUrl>, bool> expandPlaylists(const QList<QUrl>& urls) override {
        return {urls, false};
    }
    // Loads nothing and only releases the lock.
    void loadFiles(const QList<QUrl>&, bool, bool) override { lock.release(); }
    void performCommand(const QString&, std::optional<std::int64_t>) override {}
    bool canPasteTags() const override { return false; }

    std::unique_ptr<VLTagPanelViewController> panel;
    VLOperationLock lock;
    VLRowSet selected;
};

// Builds a record by adding each (name, value) pair in the order given.
CVLMetaData record(const Fields& values) {
    CVLMetaData meta;
    for (const auto& [name, value] : values) vlbridge::metaAdd(meta, name, value);
    return meta;
}

// The record's fields as (name, values joined by "|"), in record order.
Fields fieldsOf(const CVLMetaData& meta) {
    Fields fields;
    // A field with no values comes out as "", as a removed ALBUM does. A field with two values
    // comes out as "B|B2".
    for (std::uint64_t i = 0; i < meta.metaGetCount(); ++i) {
        QStringList values;
        for (std::uint64_t j = 0; j < meta.metaEnumValueCount(i); ++j)
            values.append(vlbridge::fromEngine(meta.metaEnumValue(i, j)));
        fields.emplace_back(vlbridge::fromEngine(meta.metaEnumName(i)), values.join(u'|'));
    }
    return fields;
}

// Fixture that opens the extended-tags window either over a record built in the test or over a
// real file list with FakeOwner as its delegate.
class ExtendedTagsTest : public vlmodeltest::ModelTest {
protected:
    // Destroys the window before the list it was given, and both before the owner and the
    // notification center they were built with.
    ~ExtendedTagsTest() override {
        window_.reset();
        list_.reset();
    }

    // The file list with files of these titles, in this order, each with an ARTIST too.
    VLFileViewController& showFiles(const QStringList& titles) {
        QStringList paths;
        for (qsizetype i = 0; i < titles.size(); ++i) {
            // Each title gets its own copy of the test file, named f0.mp3, f1.mp3 and so on, so
            // list row i holds title i once sorting settles.
            const QString file = copy("mp3-notag.mp3", QStringLiteral("f%1.mp3").arg(i));
            service().writeTags(file, 0, record({{"TITLE", titles[i]}, {"ARTIST", "Artist"}}));
            paths.append(file);
        }
        service().loadFiles(paths, nullptr, true);
        owner_ = std::make_unique<FakeOwner>(service(), preferences(), notifications_);
        list_ = std::make_unique<VLFileViewController>(service(), preferences(), notifications_);
        list_->setDelegate(owner_.get());
        list_->resize(800, 300);
        list_->show();
        // Waits twice: once for the sort that showing the list starts, and once for the one
        // refreshSorting(true) starts. This settles the row order before tests select files by
        // index.
        waitForSort();
        list_->refreshSorting(true);
        waitForSort();
        return *list_;
    }
    void waitForSort() {
        QSignalSpy spy(list_.get(), &VLFileViewController::sortDidFinish);
        // The wait allows up to 20 seconds. The ASSERT only leaves this helper; the calling test
        // carries on.
        ASSERT_TRUE(spy.wait(20000));
    }

    // The window over the merged record of the rows, as the hub opens it.
    ExtendedTagsWindowController& openOnRows(const VLRowSet& rows) {
        // Opens over the merged record of the rows and passes the list, which is what makes
        // navigation possible. Where the rows' values differ, the merged field holds
        // keepPlaceholder(), as the TITLE row in SeveralTargetsShowKeepRowsAndNeverNavigate shows.
        return open(service().combinedMeta(rows), list_.get());
    }
    ExtendedTagsWindowController& open(const CVLMetaData& meta,
                                       VLFileViewController* list = nullptr) {
        // Each call replaces any earlier window. The fields are loaded and the list set before
        // windowDidLoad runs.
        window_ = std::make_unique<ExtendedTagsWindowController>(service(), preferences());
        window_->loadFields(meta);
        window_->setFileViewController(list);
        window_->windowDidLoad();
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return *window_;
    }
    ExtendedTagsWindowController& window() { return *window_; }

    // Ends the open edit-field dialog with this name and value through its confirm button.
    void confirmEditField(const QString& field, const QString& value) {
        // Sets the name and value directly instead of typing them, so no completion runs. The
        // enabled check makes a refused name fail the test here.
        EditFieldWindowController* dialog = window().editFieldWindowController();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(dialog->isVisible());
        dialog->fieldComboBox()->setEditText(field);
        dialog->valueTextView()->setPlainText(value);
        ASSERT_TRUE(dialog->editButton()->isEnabled());
        dialog->editButton()->click();
    }
    void addField(const QString& field, const QString& value) {
        window().add();
        confirmEditField(field, value);
    }
    std::vector<int> selectedRows() {
        std::vector<int> rows;
        for (const QModelIndex& index :
             window().fieldsTableView()->selectionModel()->selectedRows())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Selects whole rows, then moves the current index with NoUpdate so the selection stays as
    // set. The current row is the position that removal reselects, as the removal test shows.
    void selectRows(const std::vector<int>& rows, int current) {
        QItemSelectionModel* selection = window().fieldsTableView()->selectionModel();
        selection->clearSelection();
        for (const int row : rows) {
            selection->select(window().fieldsTableView()->model()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        selection->setCurrentIndex(window().fieldsTableView()->model()->index(current, 0),
                                   QItemSelectionModel::NoUpdate);
    }
    QString cell(int row, int column, int role = Qt::DisplayRole) {
        const QAbstractItemModel* model = window().fieldsTableView()->model();
        return model->data(model->index(row, column), role).toString();
    }
    // Returns the last result code, or -1 when the window has not finished.
    int finishedWith(QSignalSpy& finished) {
        return finished.isEmpty() ? -1 : finished.last().at(0).toInt();
    }

    // The same notification center is shared by the owner's tag panel and the file list.
    VLNotificationCenter notifications_;
    std::unique_ptr<FakeOwner> owner_;
    std::unique_ptr<VLFileViewController> list_;
    std::unique_ptr<ExtendedTagsWindowController> window_;
};

}  // namespace

// Lower-case names are upper-cased and the rows sorted by name. A multi-line value is shown as its
// first line plus "..." while EditRole keeps it whole. The first row starts selected, and without
// a file list the navigation buttons are hidden.
TEST_F(ExtendedTagsTest, ShowsUpperCasedRowsWithTheFirstSelected) {
    open(record({{"title", "Song"}, {"comment", "first line\nsecond"}, {"Album", "A"}}));
    EXPECT_EQ(vltest::accessibilityFaults(window().window()), QStringList())
        << "as a screen reader hears it";
    EXPECT_EQ(window().fields(),
              (Rows{{"ALBUM", "A"}, {"COMMENT", "first line\nsecond"}, {"TITLE", "Song"}}));
    EXPECT_EQ(window().fieldsTableView()->model()->rowCount(), 3);
    EXPECT_EQ(cell(1, 0), "COMMENT");
    EXPECT_EQ(cell(1, 1), "first line...");
    EXPECT_EQ(cell(1, 1, Qt::EditRole), "first line\nsecond");
    EXPECT_EQ(selectedRows(), std::vector<int>{0});
    EXPECT_TRUE(window().addAndRemoveSegment(1)->isEnabled());
    // Without the file list there is no navigation.
    EXPECT_FALSE(window().canNavigate());
    EXPECT_TRUE(window().previousButton()->isHidden());
    EXPECT_TRUE(window().nextButton()->isHidden());
    EXPECT_FALSE(window().isDirty());
}

// With an empty record nothing is selected, remove is off, and calling remove() anyway leaves the
// window clean.
TEST_F(ExtendedTagsTest, WithoutRowsRemoveStaysDisabled) {
    open(CVLMetaData());
    EXPECT_TRUE(selectedRows().empty());
    EXPECT_FALSE(window().addAndRemoveSegment(1)->isEnabled());
    window().remove();
    EXPECT_FALSE(window().isDirty());
}

// Adding GENRE replaces its keep row in place. Adding ARTIST while ARTIST has a real value adds a
// second ARTIST row after it. Either way the new row, here row 1, becomes the selection.
TEST_F(ExtendedTagsTest, AddReplacesAKeepRowAndSelectsTheNewRow) {
    open(record({{"ARTIST", "A"}, {"GENRE", keepPlaceholder()}, {"TITLE", "T"}}));
    // The keep row shows an empty cell with the marker as placeholder.
    EXPECT_EQ(cell(1, 1), "");
    // A keep row shows an empty cell. The marker is returned under Qt::UserRole + 1 and as the
    // accessible text.
    EXPECT_EQ(cell(1, 1, Qt::UserRole + 1), keepPlaceholder());
    EXPECT_EQ(cell(1, 1, Qt::AccessibleTextRole), keepPlaceholder());

    window().addAndRemoveSegment(0)->click();
    ASSERT_TRUE(window().editFieldWindowController());
    EXPECT_EQ(window().editFieldWindowController()->editButton()->text(), "Add");
    EXPECT_TRUE(window().editFieldWindowController()->isModal());
    confirmEditField("genre", "Jazz");
    EXPECT_EQ(window().fields(), (Rows{{"ARTIST", "A"}, {"GENRE", "Jazz"}, {"TITLE", "T"}}));
    EXPECT_EQ(selectedRows(), std::vector<int>{1});
    EXPECT_TRUE(window().isDirty());

    addField("ARTIST", "B");
    EXPECT_EQ(window().fields().mid(0, 2), (Rows{{"ARTIST", "A"}, {"ARTIST", "B"}}));
    EXPECT_EQ(selectedRows(), std::vector<int>{1});
}

// Cancelling the dialog leaves the window clean. Confirming it through ok() with no name and no
// value marks the window dirty, but neither the rows nor makeMeta change.
TEST_F(ExtendedTagsTest, ACancelledOrEmptyDialogChangesNoRow) {
    open(record({{"TITLE", "T"}}));
    window().add();
    window().editFieldWindowController()->cancelButton()->click();
    EXPECT_FALSE(window().isDirty());
    // Confirmed without a name or a value: the file counts as edited, no row changes.
    window().add();
    window().editFieldWindowController()->ok();
    EXPECT_TRUE(window().isDirty());
    EXPECT_EQ(window().fields(), (Rows{{"TITLE", "T"}}));
    EXPECT_EQ(fieldsOf(window().makeMeta(true)), (Fields{{"TITLE", "T"}}));
}

TEST_F(ExtendedTagsTest, EditingAKeepRowStartsEmptyAndRenamingRemovesTheOldField) {
    open(record({{"ALBUM", "One"}, {"GENRE", keepPlaceholder()}}));
    // Double click on the keep row.
    QTableView* table = window().fieldsTableView();
    const QRect rect = table->visualRect(table->model()->index(1, 1));
    // The single click selects the keep row, and the double click then opens it for editing.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    EditFieldWindowController* dialog = window().editFieldWindowController();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->editButton()->text(), "Edit");
    EXPECT_EQ(dialog->field(), "GENRE");
    EXPECT_EQ(dialog->value(), "");
    // The keep row's marker is not handed to the dialog as a value, so the confirm button stays
    // off until a value is typed.
    EXPECT_FALSE(dialog->editButton()->isEnabled());
    confirmEditField("GENRE", "Pop");
    EXPECT_EQ(window().fields(), (Rows{{"ALBUM", "One"}, {"GENRE", "Pop"}}));

    // Ctrl+Return edits the first selected row: ALBUM becomes ALBUMSORT.
    selectRows({0}, 0);
    QTest::keyClick(table, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(window().editFieldWindowController()->isVisible());
    EXPECT_EQ(window().editFieldWindowController()->field(), "ALBUM");
    EXPECT_EQ(window().editFieldWindowController()->value(), "One");
    confirmEditField("ALBUMSORT", "One");
    // Renaming ALBUM to ALBUMSORT puts ALBUM in removedFields. makeMeta(true) appends each removed
    // field with no value after the rows, and makeMeta(false) leaves them out.
    EXPECT_EQ(window().removedFields(), std::set<QString>{"ALBUM"});
    EXPECT_EQ(fieldsOf(window().makeMeta(true)),
              (Fields{{"ALBUMSORT", "One"}, {"GENRE", "Pop"}, {"ALBUM", ""}}));
    EXPECT_EQ(fieldsOf(window().makeMeta(false)), (Fields{{"ALBUMSORT", "One"}, {"GENRE", "Pop"}}));
}

// Worked case for removal: rows B and C (1 and 2) are removed with current row 2, so row 2 of A,
// D, E, which is E, is selected. Removing E leaves two rows, so selection falls back to the last
// row, 1. Backspace and Delete both remove, and once the table is empty remove turns off.
TEST_F(ExtendedTagsTest, RemovalReselectsTheOldPositionOrTheLastRow) {
    open(record({{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}}));
    selectRows({1, 2}, 2);
    window().addAndRemoveSegment(1)->click();
    EXPECT_EQ(window().fields(), (Rows{{"A", "1"}, {"D", "4"}, {"E", "5"}}));
    EXPECT_EQ(selectedRows(), std::vector<int>{2});
    EXPECT_EQ(window().removedFields(), (std::set<QString>{"B", "C"}));

    selectRows({2}, 2);
    QTest::keyClick(window().fieldsTableView(), Qt::Key_Backspace);
    EXPECT_EQ(selectedRows(), std::vector<int>{1});  // the last row now
    selectRows({0, 1}, 0);
    QTest::keyClick(window().fieldsTableView(), Qt::Key_Delete);
    EXPECT_TRUE(window().fields().isEmpty());
    EXPECT_FALSE(window().addAndRemoveSegment(1)->isEnabled());
}

// Files One and Three differ in TITLE, so their merged TITLE is a keep row, while ARTIST agrees.
// With more than one target the window cannot navigate.
TEST_F(ExtendedTagsTest, SeveralTargetsShowKeepRowsAndNeverNavigate) {
    showFiles({"One", "Two", "Three"});
    list_->selectFiles({0, 2});
    openOnRows({0, 2});
    EXPECT_FALSE(window().canNavigate());
    EXPECT_TRUE(window().nextButton()->isHidden());
    EXPECT_EQ(window().fields(), (Rows{{"ARTIST", "Artist"}, {"TITLE", keepPlaceholder()}}));
    // Untouched, the keep row keeps each file's value.
    EXPECT_EQ(fieldsOf(window().makeMeta(true)),
              (Fields{{"ARTIST", "Artist"}, {"TITLE", keepPlaceholder()}}));
    // Removing it removes the field from every target.
    selectRows({1}, 1);
    window().remove();
    // An empty TITLE in the merged record is how removal reaches every target.
    EXPECT_EQ(fieldsOf(window().makeMeta(true)), (Fields{{"ARTIST", "Artist"}, {"TITLE", ""}}));
    window().next();  // nothing without navigation
    EXPECT_EQ(list_->selectedRows(), (VLRowSet{0, 2}));
}

// Moving on stores A's edits and opens B clean, with no removed fields. On save,
// cachedUpdatesForWrite returns one record per edited row: A's record carries TITLE "" for the
// removal plus its comment, and B's keeps its own TITLE.
TEST_F(ExtendedTagsTest, EachVisitedFileKeepsItsOwnEdits) {
    showFiles({"A", "B", "C"});
    list_->selectFiles({0});
    openOnRows({0});
    ASSERT_TRUE(window().canNavigate());
    EXPECT_FALSE(window().previousButton()->isEnabled());
    EXPECT_TRUE(window().nextButton()->isEnabled());

    // File A: TITLE removed, a comment added.
    selectRows({1}, 1);
    window().remove();
    addField("COMMENT", "for A");
    window().nextButton()->click();
    EXPECT_EQ(list_->selectedRows(), VLRowSet{1});
    EXPECT_TRUE(window().didNavigate());
    EXPECT_FALSE(window().isDirty());
    EXPECT_EQ(window().fields(), (Rows{{"ARTIST", "Artist"}, {"TITLE", "B"}}));
    EXPECT_TRUE(window().removedFields().empty());
    // The selected field names were COMMENT; B has none, so the table keeps its selection.
    EXPECT_EQ(window().previouslySelectedFieldNames(), QStringList{"COMMENT"});
    EXPECT_TRUE(window().previousButton()->isEnabled());

    // File B: a comment of its own.
    addField("COMMENT", "for B");
    window().saveButton()->click();
    EXPECT_EQ(window().result(), ExtendedTagsWindowController::saveResponse);
    const auto [rows, records] = window().cachedUpdatesForWrite();
    EXPECT_EQ(rows, (VLRowSet{0, 1}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(fieldsOf(records[0]),
              (Fields{{"ARTIST", "Artist"}, {"COMMENT", "for A"}, {"TITLE", ""}}));
    EXPECT_EQ(fieldsOf(records[1]),
              (Fields{{"ARTIST", "Artist"}, {"COMMENT", "for B"}, {"TITLE", "B"}}));
}

// Moving back shows A's cached rows and removed fields, and meta() holds the cached record without
// TITLE. Ctrl+Right and Ctrl+Left on the table navigate but do nothing at either end. Only A was
// edited, so only row 0 is written, with TITLE "" for the removal.
TEST_F(ExtendedTagsTest, MovingBackShowsTheCachedEdits) {
    showFiles({"A", "B"});
    list_->selectFiles({0});
    openOnRows({0});
    selectRows({1}, 1);  // TITLE
    window().remove();
    selectRows({0}, 0);  // ARTIST
    window().next();
    // The selection is restored by field name, so ARTIST, selected on A, is selected again on B.
    EXPECT_EQ(selectedRows(), std::vector<int>{0});  // ARTIST selected again on B
    EXPECT_FALSE(window().nextButton()->isEnabled());
    QTest::keyClick(window().fieldsTableView(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(list_->selectedRows(), VLRowSet{1});  // the last file: nothing happens

    QTest::keyClick(window().fieldsTableView(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(list_->selectedRows(), VLRowSet{0});
    EXPECT_EQ(window().fields(), (Rows{{"ARTIST", "Artist"}}));
    EXPECT_EQ(window().removedFields(), std::set<QString>{"TITLE"});
    ASSERT_TRUE(window().meta());
    EXPECT_EQ(fieldsOf(*window().meta()), (Fields{{"ARTIST", "Artist"}}));
    EXPECT_FALSE(window().previousButton()->isEnabled());
    QTest::keyClick(window().fieldsTableView(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(list_->selectedRows(), VLRowSet{0});
    window().save();
    const auto [rows, records] = window().cachedUpdatesForWrite();
    EXPECT_EQ(rows, VLRowSet{0});
    EXPECT_EQ(fieldsOf(records.at(0)), (Fields{{"ARTIST", "Artist"}, {"TITLE", ""}}));
}

// A move with no edits to cache leaves didNavigate false. The edits made afterwards belong to B,
// the now-selected file, so B's record holds both TITLE values.
TEST_F(ExtendedTagsTest, EditsAfterAMoveWithoutEditsGoToTheSelectedFile) {
    showFiles({"A", "B"});
    list_->selectFiles({0});
    openOnRows({0});
    window().next();
    EXPECT_FALSE(window().didNavigate());
    addField("TITLE", "B2");
    window().save();
    EXPECT_FALSE(window().didNavigate());
    EXPECT_EQ(list_->selectedRows(), VLRowSet{1});
    EXPECT_EQ(owner_->selected, VLRowSet{1});  // the hub's target rows follow
    EXPECT_EQ(fieldsOf(window().makeMeta(true)), (Fields{{"ARTIST", "Artist"}, {"TITLE", "B|B2"}}));
}

// With the window opened on row 1 while the list selects row 0, navigation is off. Ctrl+Right does
// nothing and saving leaves no cached updates.
TEST_F(ExtendedTagsTest, ARightClickedRowOtherThanTheSelectedOneCannotNavigate) {
    showFiles({"A", "B"});
    list_->selectFiles({0});
    openOnRows({1});
    EXPECT_FALSE(window().canNavigate());
    EXPECT_TRUE(window().previousButton()->isHidden());
    EXPECT_TRUE(window().nextButton()->isHidden());
    addField("COMMENT", "for B");
    QTest::keyClick(window().fieldsTableView(), Qt::Key_Right, Qt::ControlModifier);
    window().save();
    EXPECT_EQ(list_->selectedRows(), VLRowSet{0});
    EXPECT_FALSE(window().didNavigate());
    EXPECT_TRUE(window().cachedUpdates().empty());
}

// After removeMetas({1}) the list still shows row 1, but there is no record behind it. Moving
// there shows no rows, and only row 0 is written.
TEST_F(ExtendedTagsTest, AFileListRowWithoutARecordShowsNoRows) {
    showFiles({"A", "B"});
    list_->selectFiles({0});
    openOnRows({0});
    addField("COMMENT", "for A");
    // The model loses the second file while the list still shows it.
    service().removeMetas({1});
    window().next();
    EXPECT_EQ(list_->selectedRows(), VLRowSet{1});
    EXPECT_TRUE(window().fields().isEmpty());
    window().save();
    const auto [rows, records] = window().cachedUpdatesForWrite();
    EXPECT_EQ(rows, VLRowSet{0});  // nothing of A's for the second row
}

// Without edits, cancel ends at once with cancelResponse and no alert is shown. With edits, an
// alert asks first.
TEST_F(ExtendedTagsTest, CancelAsksOnlyAfterEdits) {
    open(record({{"TITLE", "T"}}));
    QSignalSpy finished(&window(), &QDialog::finished);
    window().cancel();
    EXPECT_EQ(finishedWith(finished), ExtendedTagsWindowController::cancelResponse);
    EXPECT_FALSE(window().discardAlert());

    // This replaces the first window, so a new spy watches the new window's finished signal.
    open(record({{"TITLE", "T"}}));
    QSignalSpy finishedAfterEdit(&window(), &QDialog::finished);
    addField("COMMENT", "c");
    window().cancelButton()->click();
    QMessageBox* alert = window().discardAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Discard any changes you've made?");
    EXPECT_EQ(alert->informativeText(), "You can't undo this action.");
    ASSERT_EQ(alert->buttons().size(), 2);
    // "Cancel" keeps the window and the edits.
    for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == "Cancel")
            button->click();
    }
    EXPECT_TRUE(finishedAfterEdit.isEmpty());
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().fields().size(), 2);
    // Escape asks again; "Discard" ends with 0.
    QTest::keyClick(window().fieldsTableView(), Qt::Key_Escape);
    alert = window().discardAlert();
    ASSERT_TRUE(alert);
    for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == "Discard")
            button->click();
    }
    EXPECT_EQ(finishedWith(finishedAfterEdit), ExtendedTagsWindowController::cancelResponse);
}

// The move clears the dirty flag, but the edits cached for A still make cancel ask before
// discarding.
TEST_F(ExtendedTagsTest, CancelAsksAfterEditsCachedByAMove) {
    showFiles({"A", "B"});
    list_->selectFiles({0});
    openOnRows({0});
    addField("COMMENT", "for A");
    window().next();
    ASSERT_FALSE(window().isDirty());
    window().cancel();
    EXPECT_TRUE(window().discardAlert());
    EXPECT_TRUE(window().isVisible());
}

// close() ends with cancelResponse and never shows the discard alert, even after edits.
TEST_F(ExtendedTagsTest, TheCloseButtonDiscardsWithoutAsking) {
    open(record({{"TITLE", "T"}}));
    QSignalSpy finished(&window(), &QDialog::finished);
    addField("COMMENT", "c");
    window().close();
    EXPECT_EQ(finishedWith(finished), ExtendedTagsWindowController::cancelResponse);
    EXPECT_FALSE(window().discardAlert());
}

// Ctrl+N on the table opens the add dialog. The new MOOD row is sorted ahead of TITLE.
TEST_F(ExtendedTagsTest, CtrlNAddsAField) {
    open(record({{"TITLE", "T"}}));
    QTest::keyClick(window().fieldsTableView(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(window().editFieldWindowController());
    confirmEditField("MOOD", "calm");
    EXPECT_EQ(window().fields(), (Rows{{"MOOD", "calm"}, {"TITLE", "T"}}));
}

// A name a target file cannot hold (a FLAC file's field names hold only ASCII characters from the
// blank to "}" other than "=") is refused while it is typed, with the reason beside the field;
// a name every target holds is taken.
TEST_F(ExtendedTagsTest, ANameATargetFileCannotHoldIsRefusedWithTheReason) {
    const QString flac = copy("flac-tagged.flac", "a.flac");
    const QString mp3 = copy("mp3-notag.mp3", "b.mp3");
    open(record({{"TITLE", "T"}}));
    // A name is checked against every target file. The mp3 accepts it, so the refusal comes from
    // a.flac.
    window().setTargetFiles({mp3, flac});
    window().add();
    EditFieldWindowController* dialog = window().editFieldWindowController();
    ASSERT_TRUE(dialog);
    // The value is set first, so the name check alone is what keeps the confirm button off.
    dialog->valueTextView()->setPlainText(QStringLiteral("gro\u00DF"));
    dialog->fieldComboBox()->setEditText(QStringLiteral("Gr\u00F6\u00DFe"));
    // The name in the message is upper-cased, turning "Größe" into "GRÖSSE", and the file is named
    // by its file name only.
    const QString reason = QStringLiteral(
        "The field name \"GR\u00D6SSE\" cannot be stored in the file \"a.flac\". A "
        "field name of a FLAC, Ogg Vorbis or Opus file holds only ASCII letters, "
        "digits, blanks and punctuation other than \"=\" and \"~\".");
    EXPECT_FALSE(dialog->editButton()->isEnabled());
    EXPECT_FALSE(dialog->fieldNameProblemLabel()->isHidden());
    EXPECT_EQ(dialog->fieldNameProblemLabel()->text(), reason);
    // A screen reader hears it with the field.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog->fieldComboBox())
                  ->text(QAccessible::Description),
              reason);
    // Ctrl+Return does not confirm it either.
    QTest::keyClick(dialog->valueTextView(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(dialog->isVisible());

    // Once the name is all ASCII, the label hides and the button turns on.
    dialog->fieldComboBox()->setEditText(QStringLiteral("GROESSE"));
    EXPECT_TRUE(dialog->fieldNameProblemLabel()->isHidden());
    ASSERT_TRUE(dialog->editButton()->isEnabled());
    dialog->editButton()->click();
    EXPECT_EQ(window().fields(), (Rows{{"GROESSE", "gro\u00DF"}, {"TITLE", "T"}}));

    // Files that hold any name take it.
    window().setTargetFiles({mp3});
    addField(QStringLiteral("Gr\u00F6\u00DFe"), QStringLiteral("x"));
    EXPECT_EQ(window().fields().at(1), (FieldValuePair{"GR\u00D6SSE", "x"}));
}
