// The file list offscreen with a fake owner: columns kept in "Columns", the header menu, the
// selection and the tag panel's unsaved edits, sorting, one-cell and full reloads, the row size
// style, the labels and the context menu.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/model/model_test_support.h"
#include "base/vl_bridge_qt.h"
#include "commands/vl_undoable_command.h"
#include "covers/ui/vl_preview_panel.h"
#include "filelist/ui/vl_file_view.h"
#include "filelist/ui/vl_file_view_controller.h"
#include "filelist/vl_file_list_table_model.h"
#include "filelist/vl_file_view_controller_delegate.h"
#include "filelist/vl_file_view_pasteboard.h"
#include "platform/vl_error_service.h"
#include "platform/vl_notification_center.h"
#include "settings/preferences_keys.h"
#include "tagpanel/ui/vl_tag_panel_view_controller.h"

namespace {

class FakeOwner : public VLFileViewControllerDelegate {
public:
    FakeOwner(VLMetadataService& service, Preferences& preferences,
              VLNotificationCenter& notifications)
        : panel(std::make_unique<VLTagPanelViewController>(service, preferences, notifications)) {}

    VLTagPanelViewController* tagPanelViewController() override { return panel.get(); }
    void setSelectedItemIndexes(const VLRowSet& rows) override { selected = rows; }
    bool writeEditedMeta(const VLRowSet& rows, const CVLMetaData&, bool) override {
        writes.push_back(rows);
        return !lockBusy;
    }
    // Takes a cell's write unless the lock is taken, and ends it on a later turn of the event
    // loop, as the hub's write does.
    bool writeCellEdit(const CVLMetaData& meta, const CVLMetaData& edited, const QString& undoName,
                       std::function<void(bool)> ended) override {
        if (lock.isTaken())
            return false;
        cellWrites.push_back({vlbridge::infoGetFilepath(meta), edited, undoName});
        QTimer::singleShot(0, [ended] { ended(true); });
        return true;
    }
    void renameFileCoordinated(const QString& from, const QString& to,
                               std::function<void(bool)> completion) override {
        renames.emplace_back(from, to);
        completion(false);
    }
    // With `holdWrites`, a write of the panel's edits holds the lock until the test ends it
    // through `heldWriteEnd`, as the hub's write runs until its end.
    bool writePendingEdits(const VLRowSet& rows, const CVLMetaData& meta, bool mergeCovers,
                           std::function<void(bool)> ended) override {
        if (!holdWrites)
            return writeEditedMeta(rows, meta, mergeCovers);
        if (!lock.tryAcquire())
            return false;
        writes.push_back(rows);
        heldWriteEnd = std::move(ended);
        return true;
    }
    VLOperationLock& operationLock() override { return lock; }
    std::pair<QList<QUrl>, bool> expandPlaylists(const QList<QUrl>& urls) override {
        return {urls, false};
    }
    void loadFiles(const QList<QUrl>& urls, bool add, bool) override {
        loads.push_back({urls, add});
        lock.release();  // the load ends at once
    }
    void performCommand(const QString& selector, std::optional<std::int64_t> row) override {
        commands.emplace_back(selector, row);
    }
    bool canPasteTags() const override { return pasteAvailable; }

    std::unique_ptr<VLTagPanelViewController> panel;
    VLOperationLock lock;
    VLRowSet selected;
    std::vector<VLRowSet> writes;
    struct CellWrite {
        QString path;
        CVLMetaData edited;
        QString undoName;
    };
    std::vector<CellWrite> cellWrites;
    std::vector<std::pair<QString, std::optional<std::int64_t>>> commands;
    std::vector<std::pair<QString, QString>> renames;
    struct Load {
        QList<QUrl> urls;
        bool add = false;
    };
    std::vector<Load> loads;
    bool lockBusy = false;
    bool pasteAvailable = false;
    bool holdWrites = false;
    std::function<void(bool)> heldWriteEnd;
};

class FileList : public vlmodeltest::ModelTest {
protected:
    ~FileList() override {
        list_.reset();  // stores the columns while the settings still exist
    }

    // The list, made on first use so that a test can store settings before.
    VLFileViewController& list() {
        if (!list_) {
            owner_ = std::make_unique<FakeOwner>(service(), preferences(), notifications_);
            list_ =
                std::make_unique<VLFileViewController>(service(), preferences(), notifications_);
            list_->setDelegate(owner_.get());
            tester_ = std::make_unique<QAbstractItemModelTester>(
                list_->tableModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
            list_->resize(1000, 400);
            list_->show();
            waitForSort();  // the stored order applied to the empty list
        }
        return *list_;
    }
    VLFileListTableModel& table() { return *list().tableModel(); }
    QHeaderView& header() { return *list().fileView()->horizontalHeader(); }

    void waitForSort() {
        QSignalSpy spy(list_.get(), &VLFileViewController::sortDidFinish);
        ASSERT_TRUE(spy.wait(20000));
    }
    // Loads files with these titles and shows them in the loaded order.
    QStringList show(const QStringList& titles) {
        const QStringList paths = loadTitled(titles);
        list().refreshSorting(true);
        waitForSort();
        return paths;
    }
    int sectionOfColumn(const QString& name) {
        for (int section = 1; section < table().columnCount(); ++section) {
            if (table().headerData(section, Qt::Horizontal).toString() == name)
                return section;
        }
        return -1;
    }
    QStringList shownTitles() {
        const int section = sectionOfColumn("Title");
        QStringList titles;
        for (int row = 0; row < table().rowCount(); ++row)
            titles.append(table().data(table().index(row, section)).toString());
        return titles;
    }
    QList<VLFileViewColumnConfig> storedColumns() {
        preferences().synchronize();
        return preferences().loadColumns();
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        VLFileView* view = list().fileView();
        const QRect cell = view->visualRect(table().index(row, sectionOfColumn("Title")));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, cell.center());
    }
    QAction* action(QMenu* menu, const QString& name) {
        for (QAction* item : menu->actions()) {
            if (item->objectName() == name)
                return item;
        }
        return nullptr;
    }

    VLNotificationCenter notifications_;
    std::unique_ptr<FakeOwner> owner_;
    std::unique_ptr<VLFileViewController> list_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

}  // namespace

TEST_F(FileList, BuildsDefaultColumnsWhenTheStoredOnesAreBad) {
    preferences().setValue(vlprefkey::columns, QStringLiteral("[{\"name\":\"A\"}]"));
    list();
    EXPECT_EQ(table().columns(), Preferences::defaultColumns());
    EXPECT_EQ(header().count(), 24);
    EXPECT_TRUE(header().isSectionHidden(sectionOfColumn("Cover")));
    EXPECT_FALSE(header().isSectionHidden(sectionOfColumn("Title")));
    EXPECT_EQ(header().sectionSize(sectionOfColumn("Track")), 80);

    // The header menu: two auto-size items, a separator and one checkable item per column.
    QMenu* menu = list().headerMenu();
    ASSERT_EQ(menu->actions().size(), 3 + 23);
    EXPECT_EQ(menu->actions()[0]->objectName(), "autoSizeColumn");
    EXPECT_EQ(menu->actions()[6]->text(), "Cover");
    EXPECT_FALSE(menu->actions()[6]->isChecked());
    EXPECT_TRUE(menu->actions()[7]->isChecked());

    list().buildColumns({});
    EXPECT_EQ(header().count(), 1);
    EXPECT_EQ(list().headerMenu()->actions().size(), 3);
}

TEST_F(FileList, TogglesResizesAndDragsPersistColumns) {
    list();
    const int title = sectionOfColumn("Title");
    // Hiding through the header menu.
    QMenu* menu = list().headerMenu();
    QAction* titleItem = nullptr;
    for (QAction* item : menu->actions()) {
        if (item->text() == "Title")
            titleItem = item;
    }
    ASSERT_TRUE(titleItem);
    titleItem->trigger();
    EXPECT_TRUE(header().isSectionHidden(title));
    EXPECT_FALSE(storedColumns()[4].isActive);
    EXPECT_EQ(storedColumns()[4].width, 150);  // shown at that width at the next start
    // The item shows the state the next time the menu opens over a column.
    titleItem->setChecked(true);
    ASSERT_EQ(
        list().headerView()->menuForPosition(QPoint(header().sectionViewportPosition(1) + 5, 5)),
        menu);
    EXPECT_FALSE(titleItem->isChecked());
    titleItem->trigger();
    EXPECT_FALSE(header().isSectionHidden(title));
    EXPECT_EQ(header().sectionSize(title), 150);  // hiding kept the width

    // Resizing is kept in whole points.
    header().resizeSection(sectionOfColumn("Artist"), 123);
    list().storeColumns();
    EXPECT_EQ(storedColumns()[6].width, 123);

    // Dragging the fourth table column (Tag) to position 2.
    header().moveSection(3, 2);
    QList<VLFileViewColumnConfig> stored = storedColumns();
    EXPECT_EQ(stored[0].name, "Filename");
    EXPECT_EQ(stored[1].name, "Tag");
    EXPECT_EQ(stored[2].name, "Path");
    // Neither the cover column nor a column before it moves.
    header().moveSection(0, 3);
    EXPECT_EQ(header().visualIndex(0), 0);
    header().moveSection(2, 0);
    EXPECT_EQ(header().visualIndex(0), 0);
    EXPECT_EQ(storedColumns()[1].name, "Tag");
}

TEST_F(FileList, AStoredWidthOfZeroShowsTheColumnAtTheHeadersMinimum) {
    QList<VLFileViewColumnConfig> columns = Preferences::defaultColumns();
    columns[4].width = 0;
    preferences().saveColumns(columns);
    const int title = sectionOfColumn("Title");
    EXPECT_FALSE(header().isSectionHidden(title));
    EXPECT_GT(header().sectionSize(title), 0);
    list().storeColumns();
    EXPECT_EQ(storedColumns()[4].width, header().sectionSize(title));
}

TEST_F(FileList, InfoAfterADragChangesTheColumnShownAtThatPosition) {
    list();
    header().moveSection(3, 1);  // Tag first
    QList<VLFileViewColumnConfig> columns = list().columnsInTableOrder();
    ASSERT_EQ(columns[0].name, "Tag");
    columns[0].name = "Tags";
    columns[0].value = "<%_tag%>";
    notifications_.post(VLFileListColumnsDidChangeNotification, nullptr,
                        columnsChangeUserInfo({columns, 0, FileListColumnsDidChangeAction::info}));
    // The configuration is stored under the identifier of the column that was dragged there,
    // not under identifier 0 (Filename), so an edit of a Filename cell still writes the name.
    const int tagSection = header().logicalIndex(1);
    EXPECT_EQ(tagSection, 3);
    EXPECT_EQ(table().headerData(3, Qt::Horizontal).toString(), "Tags");
    EXPECT_EQ(table().column(0)->name, "Filename");
    EXPECT_EQ(table().column(0)->field, "%_filename_ext%");
    EXPECT_EQ(table().column(2)->value, "<%_tag%>");

    // A notification without "action" changes nothing; add and remove rebuild in list order.
    QVariantMap broken = columnsChangeUserInfo({columns, 0, FileListColumnsDidChangeAction::add});
    broken.remove("action");
    notifications_.post(VLFileListColumnsDidChangeNotification, nullptr, broken);
    EXPECT_EQ(header().logicalIndex(1), 3);
    columns.removeAt(1);
    notifications_.post(
        VLFileListColumnsDidChangeNotification, nullptr,
        columnsChangeUserInfo({columns, 1, FileListColumnsDidChangeAction::remove}));
    EXPECT_EQ(header().count(), 23);
    EXPECT_EQ(header().logicalIndex(1), 1);
    EXPECT_EQ(table().column(0)->name, "Tags");
}

TEST_F(FileList, HeaderMenuOnlyOverAColumn) {
    list().buildColumns({VLFileViewColumnConfig{"A", "%title%", "", "", false, 60, true}});
    list().resize(800, 300);
    EXPECT_EQ(list().headerView()->menuForPosition(QPoint(700, 5)), nullptr);
    EXPECT_EQ(
        list().headerView()->menuForPosition(QPoint(header().sectionViewportPosition(1) + 3, 5)),
        list().headerMenu());
    // Auto size over the cover column: its header plus 8 (or the header's least width).
    header().resizeSection(0, 200);
    ASSERT_TRUE(list().headerView()->menuForPosition(QPoint(2, 5)));
    list().autoSizeContextColumn();
    EXPECT_EQ(header().sectionSize(0),
              std::max(list().headerView()->naturalWidth(0) + 8, header().minimumSectionSize()));
}

TEST_F(FileList, SelectionChangeWritesThePanelsEditsFirst) {
    show({"a", "b", "c"});
    ASSERT_TRUE(list().selectFiles({0}));
    EXPECT_EQ(owner_->selected, (VLRowSet{0}));
    EXPECT_FALSE(list().selectFiles({0}));  // no change

    // With the lock taken the write cannot start: the selection and the edits stay.
    owner_->panel->setDirty(true);
    owner_->lockBusy = true;
    clickRow(2);
    EXPECT_EQ(list().selectedRows(), (VLRowSet{0}));
    EXPECT_TRUE(owner_->panel->isDirty());
    EXPECT_FALSE(list().selectFiles({1}));
    EXPECT_EQ(list().selectedRows(), (VLRowSet{0}));
    ASSERT_EQ(owner_->writes.size(), 2u);

    owner_->lockBusy = false;
    clickRow(2);
    EXPECT_EQ(list().selectedRows(), (VLRowSet{2}));
    EXPECT_EQ(owner_->writes.back(), (VLRowSet{0}));
    EXPECT_FALSE(owner_->panel->isDirty());
    EXPECT_EQ(owner_->selected, (VLRowSet{2}));
    EXPECT_FALSE(list().canSelectNextFile());
    clickRow(1);
    EXPECT_TRUE(list().canSelectNextFile());
    EXPECT_EQ(owner_->writes.size(), 3u);  // a clean panel writes nothing
}

TEST_F(FileList, HeaderClicksSortAndTheSelectionFollowsTheFiles) {
    show({"2", "10", "1"});
    ASSERT_TRUE(list().selectFiles({1}));  // "10"
    const int title = sectionOfColumn("Title");
    const QPoint inTitle(header().sectionViewportPosition(title) + 10, 5);
    QTest::mouseClick(header().viewport(), Qt::LeftButton, {}, inTitle);
    waitForSort();
    EXPECT_EQ(shownTitles(), (QStringList{"1", "2", "10"}));
    EXPECT_EQ(list().selectedRows(), (VLRowSet{2}));
    const QString titleKey = table().columns()[4].value;
    EXPECT_EQ(preferences().fileListSortDescriptor(), (VLSortDescriptor{titleKey, true}));
    EXPECT_EQ(header().sortIndicatorSection(), title);
    EXPECT_TRUE(header().isSortIndicatorShown());

    QTest::mouseClick(header().viewport(), Qt::LeftButton, {}, inTitle);
    waitForSort();
    EXPECT_EQ(shownTitles(), (QStringList{"10", "2", "1"}));
    EXPECT_FALSE(preferences().fileListSortDescriptor().ascending);
    EXPECT_EQ(header().sortIndicatorOrder(), Qt::DescendingOrder);

    // Sort By a column: ascending; the same again changes nothing.
    list().sort(table().columns()[4]);
    waitForSort();
    EXPECT_EQ(shownTitles(), (QStringList{"1", "2", "10"}));
    QSignalSpy spy(&list(), &VLFileViewController::sortDidFinish);
    list().sort(table().columns()[4]);
    EXPECT_FALSE(spy.wait(300));

    // A reset keeps the loaded order and the stored key.
    list().refreshSorting(true);
    waitForSort();
    EXPECT_EQ(list().sortDescriptor(), std::nullopt);
    EXPECT_EQ(preferences().fileListSortDescriptor().key, titleKey);
}

TEST_F(FileList, ASortKeepsThePanelsUnsavedEditsForTheSameFiles) {
    show({"2", "10", "1"});
    ASSERT_TRUE(list().selectFiles({0, 1}));  // "2" and "10"
    owner_->panel->setDirty(true);
    owner_->writes.clear();
    const QPoint inTitle(header().sectionViewportPosition(sectionOfColumn("Title")) + 10, 5);
    QTest::mouseClick(header().viewport(), Qt::LeftButton, {}, inTitle);
    waitForSort();
    EXPECT_EQ(shownTitles(), (QStringList{"1", "2", "10"}));
    EXPECT_EQ(list().selectedRows(), (VLRowSet{1, 2}));
    EXPECT_EQ(owner_->selected, (VLRowSet{1, 2}));
    EXPECT_TRUE(owner_->writes.empty()) << "nothing written by the sort";
    EXPECT_TRUE(owner_->panel->isDirty());
}

TEST_F(FileList, OneListOfOneFileSelectsItAfterASort) {
    show({"only"});
    list().sortRandomly();
    waitForSort();
    EXPECT_EQ(list().selectedRows(), (VLRowSet{0}));
    EXPECT_EQ(preferences().fileListSortDescriptor().key, VLMetadataService::randomizeSortKey());
}

TEST_F(FileList, AnInlineEditReloadsOneCellAndACommandAll) {
    const QStringList paths = show({"a", "b"});
    const auto askAll = [&] {
        for (int row = 0; row < table().rowCount(); ++row) {
            for (int section = 1; section < table().columnCount(); ++section)
                table().data(table().index(row, section));
        }
    };
    askAll();
    std::uint64_t before = table().evaluationCount();
    const int title = sectionOfColumn("Title");
    const QVariantMap edit{{"fileURL", QUrl::fromLocalFile(paths[1])},
                           {"columnId", QString::number(title - 1)}};
    // The edit was written to the model first.
    CVLMetaData meta = *service().meta(1);
    vlbridge::metaSet(meta, "TITLE", "B!");
    service().writeTags(paths[1], 0, meta);
    service().readTags(paths[1], 0, meta);
    notifications_.post(VLMetadataValueDidChangeNotification, &list(), edit);
    askAll();
    EXPECT_EQ(table().evaluationCount() - before, 1u);
    EXPECT_EQ(shownTitles(), (QStringList{"a", "B!"}));

    // From another poster, or about a file no longer listed: every cell, selection kept.
    ASSERT_TRUE(list().selectFiles({1}));
    before = table().evaluationCount();
    notifications_.post(VLMetadataValueDidChangeNotification, nullptr, {});
    askAll();
    EXPECT_EQ(table().evaluationCount() - before, std::uint64_t(2 * 23));
    EXPECT_EQ(list().selectedRows(), (VLRowSet{1}));
    QVariantMap gone = edit;
    gone["fileURL"] = QUrl::fromLocalFile(path("elsewhere.mp3"));
    before = table().evaluationCount();
    notifications_.post(VLMetadataValueDidChangeNotification, &list(), gone);
    askAll();
    EXPECT_EQ(table().evaluationCount() - before, std::uint64_t(2 * 23));
}

TEST_F(FileList, AnInlineEditShowsInTheOtherRowOfTheSameFile) {
    const QString target = loadTitled({"a"})[0];
    const QString link = path("link.mp3");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
    service().removeAll();
    service().loadFiles({target, link}, nullptr, true);
    list().refreshSorting(true);
    waitForSort();
    const int title = sectionOfColumn("Title");
    CVLMetaData meta = *service().meta(1);
    vlbridge::metaSet(meta, "TITLE", "Through the link");
    service().writeTags(link, 0, meta);
    service().readTags(link, 0, meta);
    notifications_.post(
        VLMetadataValueDidChangeNotification, &list(),
        {{"fileURL", QUrl::fromLocalFile(link)}, {"columnId", QString::number(title - 1)}});
    EXPECT_EQ(shownTitles(), (QStringList{"Through the link", "Through the link"}));
}

TEST_F(FileList, RowSizeStyleNotification) {
    list();
    notifications_.post(VLFileListRowSizeStyleDidChangeNotification, nullptr, {{"style", "3"}});
    EXPECT_EQ(list().rowSizeStyle(), 2);
    EXPECT_EQ(list().fileView()->verticalHeader()->defaultSectionSize(), 21);
    const qreal systemSize = QApplication::font().pointSizeF();
    notifications_.post(VLFileListRowSizeStyleDidChangeNotification, nullptr, {{"style", 3}});
    EXPECT_EQ(list().fileView()->verticalHeader()->defaultSectionSize(), 24);
    EXPECT_EQ(table().thumbnailSide(), 22);
    EXPECT_EQ(list().fileViewFont().pointSizeF(), systemSize + 2);
    EXPECT_EQ(preferences().fileListRowSizeStyle(), 3);
    list().applyRowSizeStyle(-1);
    EXPECT_EQ(list().fileViewFont().pointSizeF(), systemSize + 2);  // the default keeps the font
    EXPECT_EQ(table().thumbnailSide(), 16);
}

TEST_F(FileList, LabelsCountTheSelectionAndTheList) {
    list();
    EXPECT_TRUE(list().statusLabel()->text().isEmpty());
    EXPECT_TRUE(list().summaryLabel()->text().isEmpty());
    show({"a", "b", "c"});
    ASSERT_TRUE(list().selectFiles({0, 2}));
    EXPECT_TRUE(list().statusLabel()->text().startsWith("2 ("))
        << list().statusLabel()->text().toStdString();
    EXPECT_TRUE(list().summaryLabel()->text().startsWith("3 ("));
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    service().filter(QStringLiteral("title~b"));
    notifications_.post(VLMetadataFilteredFilesNotification);
    EXPECT_TRUE(list().summaryLabel()->text().startsWith("1/3 ("));
    EXPECT_EQ(table().rowCount(), 1);
    EXPECT_TRUE(list().selectedRows().empty());  // the selected files are filtered out
}

TEST_F(FileList, RemovingRowsSelectsTheNextOrNone) {
    show({"a", "b", "c"});
    ASSERT_TRUE(list().selectFiles({1}));
    list().removeFiles({});
    EXPECT_EQ(table().rowCount(), 3);
    list().removeFiles({1});
    EXPECT_EQ(shownTitles(), (QStringList{"a", "c"}));
    EXPECT_EQ(list().selectedRows(), (VLRowSet{1}));
    list().removeFiles({1});
    EXPECT_TRUE(list().selectedRows().empty());
    QApplication::processEvents();
    EXPECT_EQ(owner_->selected, VLRowSet{});
    EXPECT_TRUE(list().statusLabel()->text().startsWith("0 ("));
    vlmodeltest::expectInvariants(service());
}

TEST_F(FileList, ARenamedFileShowsItsNewNameInItsRowUnlessTheListWasReordered) {
    const QStringList paths = show({"a", "b", "c"});
    ASSERT_TRUE(list().selectFiles({1}));
    const int filename = sectionOfColumn("Filename");
    EXPECT_EQ(table().data(table().index(1, filename)).toString(), "t1.mp3");  // cached

    const QString renamed = QFileInfo(paths[1]).absolutePath() + "/renamed.mp3";
    ASSERT_EQ(std::rename(qPrintable(paths[1]), qPrintable(renamed)), 0);
    const std::optional<std::int64_t> row = service().updatePath(paths[1], renamed);
    ASSERT_EQ(row, 1);
    list().reloadRows({*row});
    EXPECT_EQ(table().data(table().index(1, filename)).toString(), "renamed.mp3");
    EXPECT_EQ(table().urls({1}), QList<QUrl>{QUrl::fromLocalFile(renamed)});
    EXPECT_EQ(list().selectedRows(), (VLRowSet{1}));  // shown without a reset

    // Reordered meanwhile: the rows keep what they show until the list is reset.
    service().moveMetas({{0, 2}});
    const QString again = QFileInfo(paths[2]).absolutePath() + "/again.mp3";
    ASSERT_EQ(std::rename(qPrintable(paths[2]), qPrintable(again)), 0);
    ASSERT_TRUE(service().updatePath(paths[2], again).has_value());
    const std::shared_ptr<const VLModelSnapshot> shown = table().snapshot();
    list().reloadRows({1});
    EXPECT_EQ(table().snapshot(), shown);
    list().reloadFileList();
    EXPECT_EQ(table().urls({1}), QList<QUrl>{QUrl::fromLocalFile(again)});
}

TEST_F(FileList, ATenThousandRowListEvaluatesOnlyTheRowsInView) {
    list();
    auto snapshot = std::make_shared<VLModelSnapshot>();
    for (int i = 0; i < 10000; ++i) {
        CVLMetaData meta;
        vlbridge::metaSet(meta, "TITLE", QString::number(i));
        vlbridge::infoSetFolderpath(meta, "/music/");
        vlbridge::infoSetFilename(meta, QStringLiteral("%1.mp3").arg(i));
        snapshot->metadatas.push_back(meta);
    }
    snapshot->rebuildPathIndex();
    const std::uint64_t before = table().evaluationCount();
    table().resetToSnapshot(snapshot);
    list().fileView()->repaint();
    QApplication::processEvents();
    const std::uint64_t evaluated = table().evaluationCount() - before;
    const int rowsInView = list().fileView()->viewport()->height() / 18 + 2;
    EXPECT_GT(evaluated, 0u);
    EXPECT_LE(evaluated, std::uint64_t(rowsInView * 23));
}

TEST_F(FileList, ContextMenuEnablesByClickedRow) {
    show({"a", "b"});
    VLFileView* view = list().fileView();

    QMenu* below = view->buildContextMenu(std::nullopt);
    QStringList enabled;
    for (QAction* item : below->actions()) {
        if (item->isEnabled() && !item->isSeparator())
            enabled.append(item->text());
    }
    EXPECT_EQ(enabled, (QStringList{"Open With", "Convert"}));
    QMenu* openWith = action(below, "openWith")->menu();
    ASSERT_EQ(openWith->actions().size(), 1);
    EXPECT_EQ(openWith->actions()[0]->text(), "<None>");
    EXPECT_FALSE(openWith->actions()[0]->isEnabled());

    QMenu* onRow = view->buildContextMenu(1);
    for (const char* name :
         {"openDefault:", "removeTags:", "extendedTags:", "copy:", "cut:", "copyFileTo:",
          "moveFileTo:", "removeFile:", "deleteFile:", "showInFinder:"})
        EXPECT_TRUE(action(onRow, name) && action(onRow, name)->isEnabled()) << name;
    EXPECT_FALSE(action(onRow, "paste:")->isEnabled());
    owner_->pasteAvailable = true;
    onRow = view->buildContextMenu(1);
    EXPECT_TRUE(action(onRow, "paste:")->isEnabled());
    EXPECT_EQ(action(onRow, "deleteFile:")->text(), "Delete");
    QMenu* rowOpenWith = action(onRow, "openWith")->menu();
    EXPECT_EQ(QUrl::fromLocalFile(rowOpenWith->property("filePath").toString()),
              table().urls({1})[0]);
    EXPECT_EQ(rowOpenWith->actions().back()->text(), "Other...");
    // A file deleted since it was loaded has nothing to open it with.
    ASSERT_TRUE(QFile::remove(table().urls({0})[0].toLocalFile()));
    QMenu* gone = action(view->buildContextMenu(0), "openWith")->menu();
    ASSERT_EQ(gone->actions().size(), 1);
    EXPECT_EQ(gone->actions()[0]->text(), "<None>");
    onRow = view->buildContextMenu(1);

    action(onRow, "removeTags:")->trigger();
    ASSERT_EQ(owner_->commands.size(), 1u);
    EXPECT_EQ(owner_->commands[0],
              (std::pair<QString, std::optional<std::int64_t>>{"removeTags:", 1}));

    // Show in File Manager reveals the selection, not the clicked row.
    QList<QUrl> revealed;
    view->setFileRevealer([&](const QList<QUrl>& urls) { revealed = urls; });
    ASSERT_TRUE(list().selectFiles({0}));
    action(onRow, "showInFinder:")->trigger();
    EXPECT_EQ(revealed, table().urls({0}));
    QList<QUrl> opened;
    view->setUrlOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    action(onRow, "openDefault:")->trigger();
    EXPECT_EQ(opened, table().urls({1}));
}

TEST_F(FileList, SpaceTogglesThePreviewWhichFollowsTheSelection) {
    const QStringList paths = show({"a", "b", "c"});
    const auto previews = [&](int row) {
        return VLPreviewPanel::shared().informationText().contains(
            QFileInfo(paths[row]).fileName());
    };
    ASSERT_TRUE(list().selectFiles({0}));
    list().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list()));
    list().fileView()->setFocus();
    QTest::keyClick(list().fileView(), Qt::Key_Space);
    ASSERT_TRUE(VLPreviewPanel::sharedIsVisible());
    EXPECT_TRUE(previews(0));
    clickRow(1);
    EXPECT_TRUE(previews(1));

    // The list keeps the focus: the arrow keys go on moving through it, and the preview follows.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &list());
    EXPECT_TRUE(list().fileView()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(list().selectedRows(), VLRowSet({2}));
    EXPECT_TRUE(previews(2));

    // Several selected files are previewed one at a time in row order, from the current one;
    // extending the selection shows the file the current row moved to.
    QTest::keyClick(list().fileView(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(list().selectedRows(), VLRowSet({1, 2}));
    EXPECT_EQ(VLPreviewPanel::shared().itemCount(), 2u);
    EXPECT_EQ(VLPreviewPanel::shared().currentItem(), 0u);
    EXPECT_TRUE(previews(1));
    VLPreviewPanel::shared().showNextItem();
    EXPECT_TRUE(previews(2));

    QTest::keyClick(list().fileView(), Qt::Key_Space);
    EXPECT_FALSE(VLPreviewPanel::sharedIsVisible());

    // Opened on three selected files, it starts at the current row's.
    clickRow(0);
    clickRow(2, Qt::ShiftModifier);
    QTest::keyClick(list().fileView(), Qt::Key_Space);
    ASSERT_TRUE(VLPreviewPanel::sharedIsVisible());
    EXPECT_EQ(VLPreviewPanel::shared().itemCount(), 3u);
    EXPECT_EQ(VLPreviewPanel::shared().positionText(), "3 of 3");
    EXPECT_TRUE(previews(2));
    VLPreviewPanel::shared().showPreviousItem();
    VLPreviewPanel::shared().showPreviousItem();
    EXPECT_TRUE(previews(0));
    QTest::keyClick(list().fileView(), Qt::Key_Space);
    EXPECT_FALSE(VLPreviewPanel::sharedIsVisible());
}

// ---- Inline editing ----------------------------------------------------------------------------

namespace {

// Records the error alerts instead of showing them.
class RecordedAlerts : public VLAlertPresenter {
public:
    void presentError(const VLError& error) override { shown.append(error.localizedDescription); }
    VLAlertResponse runErrorAlert(const VLError&) override { return VLAlertResponse::first; }
    BatchAnswer runBatchErrorAlert(const VLError&, const QString&, bool, bool) override {
        return {};
    }
    QStringList shown;
};

class FileListEditing : public FileList {
protected:
    FileListEditing() : alerts_(std::make_shared<RecordedAlerts>()) {
        VLErrorService::setAlertPresenter(alerts_);
    }
    ~FileListEditing() override { VLErrorService::setAlertPresenter(nullptr); }

    QModelIndex cell(int row, const QString& column) {
        return table().index(row, sectionOfColumn(column));
    }
    // The open editor (a closed one may wait for its deletion).
    QLineEdit* editor() {
        for (QLineEdit* edit : list().fileView()->viewport()->findChildren<QLineEdit*>()) {
            if (edit->isVisible())
                return edit;
        }
        return nullptr;
    }
    bool isEditing(const QModelIndex& index) {
        VLFileView* view = list().fileView();
        return view->isEditing() && view->currentIndex() == index;
    }
    // Presses the key in the open editor and waits for the next cell's editor (or none).
    void pressInEditor(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QLineEdit* open = editor();
        ASSERT_TRUE(open);
        QTest::keyClick(open, key, modifiers);
        QTest::qWait(20);
        QCoreApplication::processEvents();
    }

    std::shared_ptr<RecordedAlerts> alerts_;
};

}  // namespace

TEST_F(FileListEditing, ACellEditHandsTheOwnerOneFieldOfOneFileAndWaitsForABusyLock) {
    show({"a", "b"});
    const QModelIndex artist = cell(1, "Artist");
    ASSERT_TRUE(table().flags(artist) & Qt::ItemIsEditable);
    EXPECT_FALSE(table().flags(cell(1, "Path")) & Qt::ItemIsEditable);

    // Two values typed with the separator: the row's record with that field alone changed.
    ASSERT_TRUE(table().setData(artist, "X\\\\Y"));
    ASSERT_EQ(owner_->cellWrites.size(), 1u);
    const FakeOwner::CellWrite& write = owner_->cellWrites[0];
    EXPECT_EQ(write.path, table().urls({1}).value(0).toLocalFile());
    EXPECT_EQ(write.undoName, "Set Artist");
    EXPECT_EQ(vlbridge::metaFormat(write.edited, "ARTIST", "|"), "X|Y");
    EXPECT_EQ(vlbridge::metaGet(write.edited, "TITLE"), "b");
    // The text the cell shows already writes nothing.
    ASSERT_TRUE(table().setData(cell(0, "Artist"), ""));
    EXPECT_EQ(owner_->cellWrites.size(), 1u);

    // While another operation holds the lock the typed texts wait, and go in order after it.
    preferences().setValue(vlprefkey::genreUseCustom, true);
    preferences().setValue(vlprefkey::genreCollectCustomGenres, true);
    ASSERT_TRUE(owner_->lock.tryAcquire());
    ASSERT_TRUE(table().setData(cell(0, "Genre"), "Zouk"));
    ASSERT_TRUE(table().setData(cell(0, "Title"), "A!"));
    QTest::qWait(150);
    EXPECT_EQ(owner_->cellWrites.size(), 1u);
    EXPECT_TRUE(preferences().customGenres().contains("Zouk"));
    owner_->lock.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner_->cellWrites.size() == 3; }));
    EXPECT_EQ(owner_->cellWrites[1].undoName, "Set Genre");
    EXPECT_EQ(owner_->cellWrites[2].undoName, "Set Title");
    EXPECT_EQ(vlbridge::metaGet(owner_->cellWrites[2].edited, "TITLE"), "A!");
    EXPECT_TRUE(alerts_->shown.isEmpty());
}

TEST_F(FileListEditing, AnEditOfACellStartsOnceThePanelsEditsAreWritten) {
    show({"a", "b"});
    ASSERT_TRUE(list().selectFiles({0}));
    list().fileView()->setCurrentIndex(cell(0, "Title"));
    owner_->panel->setDirty(true);
    owner_->writes.clear();

    // The write cannot start: no edit, and the panel keeps its edits.
    owner_->lockBusy = true;
    QTest::keyClick(list().fileView(), Qt::Key_F2);
    EXPECT_FALSE(list().fileView()->isEditing());
    EXPECT_TRUE(owner_->panel->isDirty());
    ASSERT_EQ(owner_->writes.size(), 1u);

    owner_->lockBusy = false;
    QTest::keyClick(list().fileView(), Qt::Key_F2);
    EXPECT_TRUE(isEditing(cell(0, "Title")));
    EXPECT_EQ(owner_->writes, (std::vector<VLRowSet>{{0}, {0}}));
    EXPECT_FALSE(owner_->panel->isDirty());
}

TEST_F(FileListEditing, FileNameCellsRenameThroughTheOwner) {
    const QStringList paths = show({"a"});
    list().buildColumns({{"Name", "%_filename%", "%_filename%", "", false, 100, true},
                         {"Full", "%_filename_ext%", "%_filename_ext%", "", false, 100, true},
                         {"Path", "%_folderpath%", "%_folderpath%", "", false, 100, true}});
    const QString folder = QFileInfo(paths[0]).absolutePath() + "/";
    struct Case {
        QString column;
        QString typed;
        QString renamedTo;  // empty: nothing renamed
    };
    const std::vector<Case> cases{
        {"Name", "New", folder + "New.mp3"},
        {"Full", "New.flac", folder + "New.flac.mp3"},
        {"Full", "t0.MP3", folder + "t0.MP3"},
        {"Full", "t0.mp3", ""},  // the file's own name
        {"Name", "t0", ""},
        {"Name", "", ""},
        {"Name", "   ", ""},
        {"Full", ".", ""},
        {"Full", "..", ""},
        {"Name", "sub/", ""},
        {"Path", "/tmp", ""},  // an information field other than the names
    };
    for (const Case& test : cases) {
        SCOPED_TRACE((test.column + " " + test.typed).toStdString());
        owner_->renames.clear();
        const int section = sectionOfColumn(test.column);
        table().setData(table().index(0, section), test.typed);
        if (test.renamedTo.isEmpty()) {
            EXPECT_TRUE(owner_->renames.empty());
        } else {
            ASSERT_EQ(owner_->renames.size(), 1u);
            EXPECT_EQ(owner_->renames[0].first, paths[0]);
            EXPECT_EQ(owner_->renames[0].second, test.renamedTo);
        }
    }
    EXPECT_TRUE(QFileInfo::exists(paths[0]));  // the fake owner renames nothing
}

TEST_F(FileListEditing, ReturnAndTabMoveTheEditSkippingHiddenColumns) {
    const QStringList paths = show({"a", "b", "c"});
    list().toggleColumn(sectionOfColumn("Artist") - 1);  // hidden: Tab passes over it
    list().editCell(0, sectionOfColumn("Title"));
    ASSERT_TRUE(isEditing(cell(0, "Title")));

    // Return writes the typed text and edits the row below.
    editor()->setText("A!");
    pressInEditor(Qt::Key_Return);
    ASSERT_EQ(owner_->cellWrites.size(), 1u);
    EXPECT_EQ(owner_->cellWrites[0].path, paths[0]);
    EXPECT_EQ(vlbridge::metaGet(owner_->cellWrites[0].edited, "TITLE"), "A!");
    EXPECT_TRUE(isEditing(cell(1, "Title")));
    EXPECT_EQ(list().selectedRows(), VLRowSet{1});
    pressInEditor(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(isEditing(cell(0, "Title")));

    pressInEditor(Qt::Key_Tab);
    EXPECT_TRUE(isEditing(cell(0, "Track")));
    pressInEditor(Qt::Key_Tab);
    EXPECT_TRUE(isEditing(cell(0, "Album Artist")));
    pressInEditor(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(isEditing(cell(0, "Track")));

    // From the last editable shown column (BPM is hidden by default) to the next row's first.
    list().editCell(0, sectionOfColumn("Composer"));
    pressInEditor(Qt::Key_Tab);
    EXPECT_TRUE(isEditing(cell(1, "Filename")));
    pressInEditor(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(isEditing(cell(0, "Composer")));

    // Return on the last row, Shift-Tab in the first cell: editing ends there.
    list().editCell(2, sectionOfColumn("Album"));
    pressInEditor(Qt::Key_Return);
    EXPECT_FALSE(list().fileView()->isEditing());
    list().editCell(0, sectionOfColumn("Filename"));
    pressInEditor(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(list().fileView()->isEditing());
    EXPECT_TRUE(owner_->renames.empty());  // names passed through unchanged
}

TEST_F(FileListEditing, DoubleClickOpensOnlyWithTheDefaultAction) {
    const QStringList paths = show({"a", "b"});
    QList<QUrl> opened;
    list().fileView()->setUrlOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    VLFileView* view = list().fileView();
    const auto doubleClick = [&](const QModelIndex& index) {
        const QPoint at = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick(cell(1, "Path"));
    EXPECT_TRUE(opened.isEmpty());

    preferences().setValue(vlprefkey::fileListDoubleClickAction, QStringLiteral("default"));
    doubleClick(cell(1, "Path"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(paths[1])});
    // On an editable cell the double click edits it instead.
    doubleClick(cell(0, "Title"));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(view->isEditing());
}

// A double click on another row's cell while the panel holds unsaved edits: its first click
// writes them, and the list shown anew at the write's end would close an editor opened now. The
// editor opens on the cell once the write has ended, with what was typed meanwhile, which never
// goes to the list's type-to-select.
TEST_F(FileListEditing, ADoubleClickThatWritesThePanelsEditsEditsItsCellWhenTheWriteHasEnded) {
    show({"a", "b", "c"});
    ASSERT_TRUE(list().selectFiles({0}));
    owner_->panel->setDirty(true);
    owner_->holdWrites = true;
    owner_->writes.clear();
    VLFileView* view = list().fileView();
    view->setFocus();
    const QPoint at = view->visualRect(cell(1, "Title")).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(owner_->writes, std::vector<VLRowSet>{{0}});
    EXPECT_FALSE(view->isEditing());
    QTest::keyClicks(view, "c d");
    EXPECT_EQ(list().selectedRows(), VLRowSet{1}) << "no row selected by the typing";

    owner_->lock.release();
    list().reloadFileList();
    owner_->heldWriteEnd(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return isEditing(cell(1, "Title")); }));
    ASSERT_TRUE(editor());
    EXPECT_EQ(editor()->text(), "c d");
    QTest::keyClick(editor(), 'x');
    pressInEditor(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner_->cellWrites.size() == 1; }));
    EXPECT_EQ(vlbridge::metaGet(owner_->cellWrites[0].edited, "TITLE"), "c dx");
    EXPECT_EQ(owner_->cellWrites[0].path, table().urls({1}).value(0).toLocalFile());
    view->cancelEdit();  // Return went on to the next row's cell

    // A short write ends between the two clicks: the list is shown anew before the double
    // click comes, which the table would take for a press.
    ASSERT_TRUE(list().selectFiles({0}));
    owner_->panel->setDirty(true);
    owner_->holdWrites = false;
    const QPoint third = view->visualRect(cell(2, "Title")).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, third);
    list().reloadFileList();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, third);
    EXPECT_TRUE(isEditing(cell(2, "Title")));
}

TEST_F(FileListEditing, DeleteIsTheOwnersRemoveFromList) {
    const QStringList paths = show({"a", "b", "c"});
    ASSERT_TRUE(list().selectFiles({0, 1}));
    owner_->commands.clear();
    QTest::keyClick(list().fileView(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(owner_->commands.empty());
    EXPECT_EQ(table().rowCount(), 3);
    // The owner's command writes the panel's typed edits before the rows leave the list.
    QTest::keyClick(list().fileView(), Qt::Key_Delete);
    ASSERT_EQ(owner_->commands.size(), 1u);
    EXPECT_EQ(owner_->commands[0].first, "removeFile:");
    EXPECT_FALSE(owner_->commands[0].second.has_value()) << "the selection, no clicked row";
    EXPECT_TRUE(QFileInfo::exists(paths[0]));
}

// ---- Drag and drop -----------------------------------------------------------------------------

TEST_F(FileListEditing, DraggedRowsCarryTheirFilesAndReorderTheList) {
    const QStringList paths = show({"a", "b", "c", "d", "e", "f"});
    std::unique_ptr<QMimeData> drag(list().dragMimeData({1, 2}));
    EXPECT_EQ(drag->urls(),
              (QList<QUrl>{QUrl::fromLocalFile(paths[1]), QUrl::fromLocalFile(paths[2])}));
    ASSERT_TRUE(draggedFileListRows(*drag));
    EXPECT_EQ(*draggedFileListRows(*drag), (std::vector<std::int64_t>{1, 2}));

    // Onto a row: refused.
    EXPECT_EQ(list().validateDrop(*drag, 4, true, true, false), Qt::IgnoreAction);
    EXPECT_FALSE(list().acceptDrop(*drag, 4, true, true, false));
    EXPECT_EQ(list().validateDrop(*drag, 5, false, true, false), Qt::CopyAction);
    ASSERT_TRUE(list().acceptDrop(*drag, 5, false, true, false));
    EXPECT_EQ(shownTitles(), (QStringList{"a", "d", "e", "b", "c", "f"}));
    EXPECT_EQ(list().selectedRows(), (VLRowSet{3, 4}));
    EXPECT_EQ(service().meta(3).has_value() ? vlbridge::metaGet(*service().meta(3), "TITLE") : "",
              "b");
    EXPECT_TRUE(owner_->loads.empty());

    // Rows after the model changed beneath the list are not moved.
    service().removeMetas({0});
    std::unique_ptr<QMimeData> stale(list().dragMimeData({0}));
    EXPECT_FALSE(list().acceptDrop(*stale, 3, false, true, false));
}

TEST_F(FileListEditing, DropsLoadFoldersAudioFilesAndPlaylistsOnly) {
    show({"a", "b"});
    const QString folder = place("drop/sub/x.txt");
    const QString mp3 = copy("mp3-notag.mp3", "drop/song.mp3");
    const QString pdf = place("drop/paper.pdf", "%PDF");
    const QString sub = QFileInfo(folder).absolutePath();

    QMimeData onlyPdf;
    onlyPdf.setUrls({QUrl::fromLocalFile(pdf)});
    EXPECT_EQ(list().validateDrop(onlyPdf, 0, false, false, false), Qt::IgnoreAction);
    EXPECT_FALSE(list().acceptDrop(onlyPdf, 0, false, false, false));

    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(sub), QUrl::fromLocalFile(mp3), QUrl::fromLocalFile(pdf),
                   QUrl("https://example.org/a.mp3")});
    const QList<QUrl> expected{QUrl::fromLocalFile(QFileInfo(sub).canonicalFilePath()),
                               QUrl::fromLocalFile(QFileInfo(mp3).canonicalFilePath())};
    EXPECT_EQ(list().validateDrop(mixed, 1, true, false, false), Qt::CopyAction);

    // Ctrl adds and keeps the selection.
    ASSERT_TRUE(list().selectFiles({1}));
    ASSERT_TRUE(list().acceptDrop(mixed, 1, true, false, true));
    ASSERT_EQ(owner_->loads.size(), 1u);
    EXPECT_EQ(owner_->loads[0].urls, expected);
    EXPECT_TRUE(owner_->loads[0].add);
    EXPECT_EQ(list().selectedRows(), VLRowSet{1});

    // Without Ctrl the list is replaced; through the view's drop. The selection stays for the
    // owner's load, which first writes the panel's edits to the files selected here.
    VLFileView* view = list().fileView();
    const QPoint at = view->visualRect(cell(0, "Title")).center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    ASSERT_EQ(owner_->loads.size(), 2u);
    EXPECT_FALSE(owner_->loads[1].add);
    EXPECT_EQ(list().selectedRows(), VLRowSet{1});

    // Another operation holds the lock: nothing is loaded.
    ASSERT_TRUE(owner_->lock.tryAcquire());
    EXPECT_FALSE(list().acceptDrop(mixed, 0, false, false, true));
    EXPECT_EQ(owner_->loads.size(), 2u);
    owner_->lock.release();
}

TEST_F(FileListEditing, DropTargetsAreBetweenRowsByTheHalfOfTheRowUnderTheMouse) {
    show({"a", "b", "c"});
    VLFileView* view = list().fileView();
    const QRect row1 = view->visualRect(cell(1, "Title"));
    const int x = row1.center().x();
    using Target = std::pair<std::int64_t, bool>;
    EXPECT_EQ(view->dropTarget(QPoint(x, row1.top())), (Target{1, false}));
    EXPECT_EQ(view->dropTarget(QPoint(x, row1.top() + row1.height() / 2 - 1)), (Target{1, false}));
    EXPECT_EQ(view->dropTarget(QPoint(x, row1.top() + row1.height() / 2 + 1)), (Target{2, false}));
    EXPECT_EQ(view->dropTarget(QPoint(x, row1.bottom())), (Target{2, false}));
    EXPECT_EQ(view->dropTarget(QPoint(x, view->viewport()->height() - 2)), (Target{3, false}));
}

TEST_F(FileListEditing, DroppableFilesOverTheListMarkTheWholeListUntilTheyLeave) {
    show({"a", "b"});
    VLFileView* view = list().fileView();
    const QPoint at = view->visualRect(cell(0, "Title")).center();
    const auto dragOver = [&](QMimeData& data) {
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &enter);
        return enter.isAccepted();
    };
    QMimeData pdf;
    pdf.setUrls({QUrl::fromLocalFile(place("paper.pdf", "%PDF"))});
    EXPECT_FALSE(dragOver(pdf));
    EXPECT_EQ(view->dropFeedback(), VLFileView::DropFeedback{});

    QMimeData mp3;
    mp3.setUrls({QUrl::fromLocalFile(copy("mp3-notag.mp3", "song.mp3"))});
    EXPECT_TRUE(dragOver(mp3));
    EXPECT_TRUE(view->dropFeedback().wholeList);
    EXPECT_FALSE(view->dropFeedback().lineBeforeRow);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(view->viewport(), &leave);
    EXPECT_EQ(view->dropFeedback(), VLFileView::DropFeedback{});
}

// The files selected last are found again by their paths wherever the list puts them: after a
// sort, after they were read again (new records) and filtered, and with names that a URL would
// read as a fragment, a query or an escape. Files the owner names replace them.
TEST_F(FileList, TheSelectionFollowsItsFilesByPath) {
    list();  // made before the load: it would sort the loaded files by name
    const QStringList names{"c #1.mp3", "b%20?.mp3", "a.mp3"};
    QList<QUrl> urls;
    QStringList paths;
    for (qsizetype i = 0; i < names.size(); ++i) {
        paths.append(copy("mp3-notag.mp3", names[i]));
        urls.append(QUrl::fromLocalFile(paths.last()));
        CVLMetaData meta;
        vlbridge::metaSet(meta, "TITLE", QString::number(3 - i));
        service().writeTags(paths.last(), 0, meta);
    }
    service().loadFiles(paths, nullptr, true);
    list().refreshSorting(true);
    waitForSort();
    ASSERT_TRUE(list().selectFiles({0, 1}));
    EXPECT_EQ(list().previousSelectedItemURLs(), (QList<QUrl>{urls[0], urls[1]}));

    list().sort(table().columns()[4]);  // Title: "1" (a), "2" (b), "3" (c)
    waitForSort();
    EXPECT_EQ(shownTitles(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(list().selectedRows(), (VLRowSet{1, 2}));
    EXPECT_EQ(owner_->selected, (VLRowSet{1, 2}));
    EXPECT_EQ(list().previousSelectedItemURLs(), (QList<QUrl>{urls[1], urls[0]}));

    service().reloadFiles(paths, nullptr);
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    service().filter(QStringLiteral("title~2"));
    notifications_.post(VLMetadataFilteredFilesNotification);
    ASSERT_EQ(table().rowCount(), 1);
    EXPECT_EQ(list().selectedRows(), (VLRowSet{0}));
    EXPECT_EQ(list().previousSelectedItemURLs(), QList<QUrl>{urls[1]});

    // After a load the owner names the files to select; the list's own selection gives way.
    service().filter(QStringLiteral("_filename_ext~.mp3"));
    notifications_.post(VLMetadataFilteredFilesNotification);
    list().setPreviousSelectedItemURLs({urls[2]});
    list().refreshSorting(false);
    waitForSort();
    EXPECT_EQ(list().selectedRows(), (VLRowSet{0}));
    EXPECT_EQ(list().previousSelectedItemURLs(), QList<QUrl>{urls[2]});
}

// The list's totals serve the status line too when every row is selected, and they are counted
// again when a file changed.
TEST_F(FileList, LabelsFollowAFileThatGrew) {
    const QStringList paths = show({"a", "b", "c"});
    ASSERT_TRUE(list().selectFiles({0, 1, 2}));
    const auto whole = [&] {
        return countSummaryText(3, 3, totalsOf(service().snapshot()->visible()));
    };
    EXPECT_EQ(list().summaryLabel()->text(), whole());
    EXPECT_EQ(list().statusLabel()->text(), whole());
    const QString before = whole();
    {
        QFile file(paths[1]);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QByteArray(3'000'000, '\0'));
    }
    service().reloadFiles({paths[1]}, nullptr);
    notifications_.post(VLMetadataValueDidChangeNotification, nullptr, {});
    EXPECT_NE(whole(), before);
    EXPECT_EQ(list().summaryLabel()->text(), whole());
    EXPECT_EQ(list().statusLabel()->text(), whole());

    ASSERT_TRUE(list().selectFiles({0, 2}));
    const auto& shown = service().snapshot()->visible();
    EXPECT_EQ(list().statusLabel()->text(), countSummaryText(2, 2, totalsOf({shown[0], shown[2]})));
    EXPECT_EQ(list().summaryLabel()->text(), whole());
}

// A sort that leaves every file where it is publishes no new state of the model; one that moves
// files does.
TEST_F(FileList, SortingAListAlreadyInOrderPublishesNothing) {
    show({"1", "2", "10"});
    const std::uint64_t loaded = service().generation();
    list().sort(table().columns()[4]);
    waitForSort();
    EXPECT_EQ(shownTitles(), (QStringList{"1", "2", "10"}));
    EXPECT_EQ(service().generation(), loaded);
    list().sortRandomly();
    waitForSort();
    list().sort(table().columns()[4]);
    waitForSort();
    EXPECT_EQ(shownTitles(), (QStringList{"1", "2", "10"}));
    const QPoint inTitle(header().sectionViewportPosition(sectionOfColumn("Title")) + 10, 5);
    const std::uint64_t ascending = service().generation();
    QTest::mouseClick(header().viewport(), Qt::LeftButton, {}, inTitle);
    waitForSort();
    EXPECT_EQ(shownTitles(), (QStringList{"10", "2", "1"}));
    EXPECT_GT(service().generation(), ascending);
    vlmodeltest::expectInvariants(service());
}
