// The main window and its hub offscreen, on fixture copies with an injected open panel: the
// command table and its validation, the start sequence, Open and Add with the operation lock,
// list files, cancelling a load, Reload and Reload Tags, folder watching, the filter field, the
// Sort By menu, the window state, and what quitting stores.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <cstdio>
#include <thread>

#include "app/model/model_test_support.h"
#include "app/shell/shell_test_support.h"
#include "base/vl_bridge_qt.h"
#include "commands/ui/progress_window_controller.h"
#include "filelist/ui/vl_file_view.h"
#include "filelist/ui/vl_file_view_controller.h"
#include "filelist/vl_file_list_table_model.h"
#include "platform/vl_error_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_file_urls.h"
#include "platform/vl_notification_center.h"
#include "preferences/ui/vl_file_list_pane.h"
#include "settings/preferences_keys.h"
#include "shell/ui/vl_app_delegate.h"
#include "shell/ui/vl_hub_playlist_commands.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/ui/vl_main_window_controller.h"
#include "shell/vl_help_links.h"
#include "shell/vl_main_menu_items.h"
#include "shell/vl_window_state.h"
#include "tagpanel/ui/vl_tag_panel_view_controller.h"

namespace {

using vlshelltest::waitFor;

// Fixture for the main window's tests. The window is built lazily by window(), so a test that only
// makes a VLAppDelegate or a loose VLMainViewController never gets a second window from the
// fixture unless it calls hub() or list().
class MainWindow : public vlmodeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Clears the alert presenter before anything is built, so a presenter set by an earlier
        // test is not used here.
        VLErrorService::setAlertPresenter(nullptr);
        bookmarks_ = std::make_unique<VLFileBookmarkService>(preferences());
    }
    void TearDown() override {
        // Only a window that exists is waited on: calling hub() without one would create and show
        // a window just to tear it down. The window is destroyed before the delegate.
        if (window_)
            waitFor([&] { return !hub().operationLock().isTaken(); });
        window_.reset();
        delegate_.reset();
    }

    VLMainViewController::Services services() {
        return {service(), preferences(), VLNotificationCenter::shared(), *bookmarks_, registry_};
    }
    // Creates and shows the window on first use only. After window_.reset() the next call builds a
    // fresh window, which reads the stored window state again; the panel-width test relies on
    // this.
    VLMainWindowController& window() {
        if (!window_) {
            window_ = std::make_unique<VLMainWindowController>(services());
            window_->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        }
        return *window_;
    }
    VLMainViewController& hub() { return window().hub(); }
    VLFileViewController& list() { return *hub().fileViewController(); }

    // The open panel answers with these items (none: cancelled) and counts how often it showed.
    void answerPanel(std::optional<QStringList> paths) {
        // The answer is captured by value, so it stays fixed until answerPanel is called again.
        // Each showing bumps panelShown_ and records the start folder the hub asked for. The
        // reported directory is always the fixture root, path(""), which Open then stores as
        // LastOpenDirectory.
        hub().setOpenPanel([this, paths](QWidget*, const QString& start, auto done) {
            ++panelShown_;
            panelStart_ = start;
            if (!paths) {
                done(std::nullopt);
                return;
            }
            VLMainViewController::OpenPanelResult result;
            for (const QString& p : *paths) result.urls.append(QUrl::fromLocalFile(p));
            result.directory = path("");
            done(result);
        });
    }
    // Waits until the load (or re-read) has ended and the list shows `rows` rows.
    void waitForList(qsizetype rows) {
        // All three conditions must hold at once: a finished load with the lock still taken, or a
        // free lock with a stale row count, would make a later check race. On timeout the message
        // shows the row count that was reached.
        ASSERT_TRUE(waitFor([&] {
            return !hub().isLoading() && !hub().operationLock().isTaken() &&
                   list().tableModel()->rowCount() == rows;
        })) << "rows "
            << list().tableModel()->rowCount();
    }
    // Names come out in table order, not disk order, which the playlist test depends on. Rows
    // whose meta() is empty are skipped rather than counted.
    QStringList listedNames() {
        QStringList names;
        VLFileListTableModel& table = *list().tableModel();
        for (int row = 0; row < table.rowCount(); ++row) {
            if (const std::optional<CVLMetaData> meta = table.meta(row))
                names.append(vlbridge::infoGetFilename(*meta));
        }
        return names;
    }
    // Reads the tags straight from the file through the service, so it sees what was written to
    // disk whatever the model holds.
    QString titleOnDisk(const QString& file) {
        CVLMetaData meta;
        service().readTags(file, 0, meta);
        return vlbridge::metaGet(meta, "TITLE");
    }
    // Looks the file up in the service's current snapshot rather than on disk. A file missing from
    // the snapshot yields "<not loaded>", which makes any title comparison fail visibly instead of
    // matching an empty title.
    QString titleInModel(const QString& file) {
        const std::vector<CVLMetaData> all = service().snapshot()->metadatas;
        for (const CVLMetaData& meta : all) {
            if (vlbridge::infoGetFilepath(meta) == file)
                return vlbridge::metaGet(meta, "TITLE");
        }
        return QStringLiteral("<not loaded>");
    }

    VLFilePresenterRegistry registry_;
    std::unique_ptr<VLFileBookmarkService> bookmarks_;
    std::unique_ptr<VLMainWindowController> window_;
    std::unique_ptr<VLAppDelegate> delegate_;
    // Count of open-panel showings and the start folder of the last one, both set only by the
    // callback from answerPanel.
    int panelShown_ = 0;
    QString panelStart_;
};

// ---- Command table ----------------------------------------------------------------------------

TEST_F(MainWindow, EverySelectorHasAnActionDisabledUntilAHandlerIsRegistered) {
    // Each selector from mainMenuSelectors() must have an action whose objectName is the selector
    // itself, because actions are looked up by that name.
    for (const QString& selector : mainMenuSelectors()) {
        QAction* action = hub().action(selector);
        ASSERT_NE(action, nullptr) << qPrintable(selector);
        EXPECT_EQ(action->objectName(), selector);
        ASSERT_FALSE(window().menuBar()->actions().isEmpty());
    }
    const QString removeTags = QStringLiteral("removeTags:");
    // No handler is registered yet, so validation must leave the action disabled.
    hub().validateCommands();
    EXPECT_FALSE(hub().action(removeTags)->isEnabled()) << "no handler yet";

    // Each call of the handler records the rows it was asked to act on, so the three ways of
    // running it below can be compared.
    std::vector<VLRowSet> targets;
    hub().registerCommand(
        removeTags, [&](const VLCommandSender&) { targets.push_back(hub().targetIndexes()); });
    hub().validateCommands();
    // The handler alone is not enough: removeTags also needs a selection, so the action stays
    // disabled and perform() refuses with false.
    EXPECT_FALSE(hub().action(removeTags)->isEnabled()) << "the table wants a selection";
    EXPECT_FALSE(hub().perform(removeTags));

    // With three rows and two selected: a context menu on an unselected row acts on it alone, on
    // a selected row on the whole selection.
    loadTitled({"a", "b", "c"});
    list().refreshSorting(true);
    waitForList(3);
    list().selectFiles({0, 1});
    hub().validateCommands();
    EXPECT_TRUE(hub().action(removeTags)->isEnabled());
    // Rows 0 and 1 are selected. performCommand(…, 2) names an unselected row and yields {2}.
    // performCommand(…, 1) names a selected row and yields the whole selection {0, 1}. The menu
    // trigger has no row of its own and also yields {0, 1}.
    hub().performCommand(removeTags, 2);
    hub().performCommand(removeTags, 1);
    hub().action(removeTags)->trigger();
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0], VLRowSet({2}));
    EXPECT_EQ(targets[1], VLRowSet({0, 1}));
    EXPECT_EQ(targets[2], VLRowSet({0, 1}));

    // A handler's own check replaces the table.
    hub().registerCommand(
        QStringLiteral("export:"), [](const VLCommandSender&) {}, [] { return false; });
    hub().validateCommands();
    EXPECT_FALSE(hub().action(QStringLiteral("export:"))->isEnabled());
}

TEST_F(MainWindow, MenusAreFilledWhenTheyOpenAndTheToolbarFollowsTheHub) {
    // Counts every call of the filler for the actions menu and checks that the two fixed items sit
    // ahead of anything it adds.
    int fills = 0;
    hub().registerMenuFiller(QStringLiteral("actionsMenu"), [&](QMenu* menu) {
        ++fills;
        // The two fixed items come first.
        ASSERT_GE(menu->actions().size(), 2);
        EXPECT_EQ(menu->actions()[0]->objectName(), "actionsQuick:");
        EXPECT_EQ(menu->actions()[1]->objectName(), "actions:");
    });
    QMenu* actions = window().menuWithIdentifier(QStringLiteral("actionsMenu"));
    ASSERT_NE(actions, nullptr);
    for (const char* id : {"tagSourcesMenu", "viewMenu", "viewSortByMenu", "actionGroupsMenu",
                           "tagSourcesToolbarMenu"})
        EXPECT_NE(window().menuWithIdentifier(QString::fromLatin1(id)), nullptr) << id;
    // Two fills are expected: one from fillMenusAtLaunch() and one from the aboutToShow emitted by
    // hand. Any other count means a menu fill was skipped or doubled.
    window().fillMenusAtLaunch();
    emit actions->aboutToShow();
    EXPECT_EQ(fills, 2);

    // The toolbar's Save button follows Save's validation: the panel's unsaved edits.
    QToolBar* toolbar = window().toolbar();
    // The toolbar action is found by its object name "save". Its enabled state must follow Save's
    // validation, which is driven here only by the tag panel's dirty flag.
    QAction* save = toolbar->findChild<QAction*>(QStringLiteral("save"));
    ASSERT_NE(save, nullptr);
    hub().registerCommand(QStringLiteral("saveDocument:"), [](const VLCommandSender&) {});
    hub().validateCommands();
    EXPECT_FALSE(save->isEnabled());
    hub().tagPanelViewController()->setDirty(true);
    hub().validateCommands();
    EXPECT_TRUE(save->isEnabled());
    hub().tagPanelViewController()->setDirty(false);

    // The menu-buttons stay usable while their own command is disabled: the arrow opens the menu.
    for (const char* id : {"actionGroups", "tagSources"}) {
        auto* button = toolbar->findChild<QToolButton*>(QString::fromLatin1(id));
        QAction* own = toolbar->findChild<QAction*>(QString::fromLatin1(id));
        ASSERT_NE(button, nullptr) << id;
        ASSERT_NE(own, nullptr) << id;
        // Disabling the button's own action must not disable the button, since its menu arrow
        // still has to open.
        own->setEnabled(false);
        EXPECT_TRUE(button->isEnabled()) << id;
        EXPECT_NE(button->menu(), nullptr) << id;
    }
}

TEST_F(MainWindow, SortByMenuMarksTheStoredKeyNeverRandomize) {
    // Column 1 is made inactive and column 0 is stored as the ascending sort key, so the menu must
    // leave column 1 out and check column 0.
    QList<VLFileViewColumnConfig> columns = Preferences::defaultColumns();
    ASSERT_GE(columns.size(), 3);
    columns[1].isActive = false;
    preferences().saveColumns(columns);
    VLSortDescriptor descriptor;
    descriptor.key = sortKey(columns[0]);
    descriptor.ascending = true;
    preferences().setFileListSortDescriptor(descriptor);

    QMenu* menu = window().menuWithIdentifier(QStringLiteral("viewSortByMenu"));
    ASSERT_NE(menu, nullptr);
    hub().fillMenu(menu);
    const QList<QAction*> items = menu->actions();
    qsizetype active = 0;
    for (const VLFileViewColumnConfig& column : columns) active += column.isActive ? 1 : 0;
    // Expected layout is one item per active column, then a separator, then one last item: active
    // + 2 entries in all. For example, four active columns give six items with the separator at
    // index 4. The last item must never be checked.
    ASSERT_EQ(items.size(), active + 2);
    EXPECT_EQ(items[0]->text(), columns[0].name);
    EXPECT_TRUE(items[0]->isChecked());
    for (qsizetype i = 0; i < active; ++i)
        EXPECT_NE(items[i]->text(), columns[1].name) << "inactive column listed";
    EXPECT_TRUE(items[active]->isSeparator());
    EXPECT_FALSE(items.last()->isChecked());
}

// ---- Start sequence ---------------------------------------------------------------------------

TEST_F(MainWindow, WithoutAWindowNoCommandIsMade) {
    // A controller with no window: startCommand must refuse without ever calling the factory,
    // which the `made` flag proves.
    VLMainViewController loose(services());
    bool made = false;
    EXPECT_FALSE(loose.startCommand([&](const VLCommandContext&) {
        made = true;
        return std::shared_ptr<UndoableCommand>();
    }));
    EXPECT_FALSE(made);
    // A load without a window gives its lock back.
    ASSERT_TRUE(loose.operationLock().tryAcquire());
    loose.loadFiles({QUrl::fromLocalFile(path(""))}, {}, false, false);
    EXPECT_FALSE(loose.operationLock().isTaken());
}

TEST_F(MainWindow, ThePanelsWriteRunsWithUndoAndSaysWhenTheLockIsTaken) {
    const QString file = titled("a.mp3", "old");
    service().loadFiles({file}, nullptr, true);
    list().refreshSorting(true);
    waitForList(1);

    CVLMetaData edit;
    vlbridge::metaSet(edit, "TITLE", "new");
    // While the lock is held, all three write paths return false, including the one given no rows.
    // Nothing reaches the file, which still reads "old" after the lock is released.
    ASSERT_TRUE(hub().operationLock().tryAcquire());
    EXPECT_FALSE(hub().writeEditedMeta({0}, edit, false)) << "the lock is taken";
    EXPECT_FALSE(hub().writeEditedMeta({}, edit, false)) << "no rows, and the lock is taken";
    EXPECT_FALSE(hub().writeMetas({0}, {edit}, false)) << "the lock is taken";
    hub().operationLock().release();
    EXPECT_EQ(titleOnDisk(file), "old");

    // The file list had the keyboard: it has it again once the sheet is gone, so Ctrl+Z undoes.
    window().activateWindow();
    // The file list takes the keyboard before the write. The checks after it verify that the
    // keyboard comes back to the list once the progress sheet is gone, so the Ctrl+Z sent to the
    // window reaches Undo.
    list().fileView()->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    EXPECT_TRUE(hub().writeEditedMeta({0}, edit, false));
    ASSERT_TRUE(waitFor([&] { return !hub().operationLock().isTaken(); }));
    EXPECT_EQ(titleOnDisk(file), "new");
    ASSERT_TRUE(hub().commandRunner().canUndo());
    // The action may be enabled only after canUndo() is already true, so the test waits for it
    // before pressing Ctrl+Z rather than checking once.
    ASSERT_TRUE(waitFor([&] { return hub().action(QStringLiteral("undo:"))->isEnabled(); }));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
    EXPECT_EQ(QApplication::focusWidget(), list().fileView());
    QTest::keyClick(window().windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !hub().operationLock().isTaken(); }));
    EXPECT_EQ(titleOnDisk(file), "old");
}

TEST_F(MainWindow, OnlyThePanelsWriteTakesTheCoverSettingsAndGenresWaitForAWindow) {
    const QString file = titled("a.mp3", "old");
    service().loadFiles({file}, nullptr, true);
    list().refreshSorting(true);
    waitForList(1);
    // Both genre settings are turned on so that written genres are collected into
    // preferences().customGenres().
    preferences().setValue(QString::fromLatin1(vlprefkey::genreUseCustom), true);
    preferences().setValue(QString::fromLatin1(vlprefkey::genreCollectCustomGenres), true);
    const auto withGenre = [](const char* genre) {
        CVLMetaData edit;
        vlbridge::metaSet(edit, "GENRE", genre);
        return edit;
    };

    // Without a window the one edit record offers no genre; the per-file records offer theirs
    // before the window is looked at.
    VLMainViewController loose(services());
    // The loose controller has no window. The single edit record's genre " Jazz " is not
    // collected, while the per-file record's " Soul " is collected trimmed as "Soul" even though
    // that write also returns false.
    EXPECT_FALSE(loose.writeEditedMeta({0}, withGenre(" Jazz "), false));
    EXPECT_TRUE(preferences().customGenres().isEmpty());
    EXPECT_FALSE(loose.writeMetas({0}, {withGenre(" Soul ")}, false));
    EXPECT_EQ(preferences().customGenres(), QStringList{"Soul"});
    EXPECT_FALSE(loose.commandRunner().canUndo());

    // The extended-tags kinds of write leave the panel's cover settings for the panel's write.
    service().setCommonCoverDescription(QStringLiteral("front"));
    const auto finish = [&](bool started) {
        EXPECT_TRUE(started);
        ASSERT_TRUE(waitFor([&] { return !hub().operationLock().isTaken(); }));
    };
    finish(hub().writeMetas({0}, {withGenre("Funk")}, false));
    EXPECT_EQ(service().pendingCoverSettings().description, QStringLiteral("front"));
    finish(hub().writeEditedMeta({0}, withGenre("Blues"), false, VLTagWriteKind::other));
    EXPECT_EQ(service().pendingCoverSettings().description, QStringLiteral("front"));
    finish(hub().writeEditedMeta({0}, withGenre("Rock"), false));
    EXPECT_TRUE(service().pendingCoverSettings().isEmpty());
    // The writes came in the order Funk, Blues, Rock after Soul, yet the expected list is
    // alphabetical, so collected genres are kept sorted. The three started writes make three undo
    // steps.
    EXPECT_EQ(preferences().customGenres(), (QStringList{"Blues", "Funk", "Rock", "Soul"}));
    EXPECT_EQ(hub().undoManager()->count(), 3);

    // A write of no file (nothing selected) starts nothing and adds no step, so the Redo of the
    // step undone last stays on offer.
    ASSERT_TRUE(hub().commandRunner().undo());
    ASSERT_TRUE(waitFor([&] { return !hub().operationLock().isTaken(); }));
    EXPECT_FALSE(hub().writeEditedMeta({}, withGenre("Rock"), false));
    EXPECT_EQ(hub().undoManager()->count(), 3);
    EXPECT_TRUE(hub().commandRunner().canRedo());
}

// ---- Help menu --------------------------------------------------------------------------------

TEST_F(MainWindow, TheHelpMenuKeepsItsFixedItemsAfterTheDocumentsEachTimeItOpens) {
    registerPlaylistCommands(hub(), runSavePanel, [](const QUrl&) { return true; });
    QMenu* help = window().menuWithIdentifier(QStringLiteral("helpMenu"));
    ASSERT_NE(help, nullptr);
    QStringList shown;
    for (int opening = 0; opening < 2; ++opening) {
        // The menu is opened twice to check that refilling does not duplicate items. Posted
        // DeferredDelete events are run so that items scheduled for deletion are gone before the
        // menu is read.
        emit help->aboutToShow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        shown.clear();
        for (const QAction* item : help->actions())
            shown.append(item->isSeparator() ? QStringLiteral("-") : item->objectName());
        // The number of helpOpenURL: items must equal the number of entries in helpMenuDocuments()
        // that have a help document. Once they are removed, the fixed items must remain in their
        // exact order.
        const qsizetype documents = shown.count(QStringLiteral("helpOpenURL:"));
        qsizetype withDocument = 0;
        for (const auto& [identifier, title] : helpMenuDocuments())
            withDocument += vlhelp::hasHelpDocument(identifier) ? 1 : 0;
        ASSERT_GT(withDocument, 0);
        EXPECT_EQ(documents, withDocument);
        shown.removeAll(QStringLiteral("helpOpenURL:"));
        EXPECT_EQ(shown,
                  (QStringList{"showHelp:", "helpSendFeedback:", "-", "showAcknowledgements:",
                               "checkForUpdates:", "orderFrontStandardAboutPanel:"}))
            << "opening " << opening;
        // The documents follow "Velora Help" together.
        EXPECT_EQ(help->actions()[1]->objectName(), "helpOpenURL:");
        // The documents fill indices 1 through `documents`, right after showHelp: at index 0. With
        // three documents, index 3 is the last of them and must still be helpOpenURL:.
        EXPECT_EQ(help->actions()[documents]->objectName(), "helpOpenURL:");
    }
}

// ---- Open, Add, lists and cancel -------------------------------------------------------------

TEST_F(MainWindow, OpenAndAddGoThroughThePanelUnderTheLock) {
    titled("A/one.mp3", "1");
    titled("A/two.mp3", "2");
    const QString three = titled("B/three.mp3", "3");
    // The panel is expected to open in the stored folder A. After the load the stored folder
    // becomes path(""), the directory reported by answerPanel.
    preferences().setValue(QStringLiteral("LastOpenDirectory"), path("A"));

    answerPanel(QStringList{path("A")});
    hub().perform(QStringLiteral("openDocument:"));
    EXPECT_EQ(panelStart_, path("A"));
    // A second Open while the load runs shows no panel.
    hub().perform(QStringLiteral("openDocument:"));
    EXPECT_EQ(panelShown_, 1);
    waitForList(2);
    EXPECT_EQ(preferences().stringForKey(QStringLiteral("LastOpenDirectory")), path(""));
    EXPECT_FALSE(hub().commandRunner().canUndo());

    // Add keeps the rows and skips files already listed.
    answerPanel(QStringList{path("A/one.mp3"), three});
    hub().perform(QStringLiteral("openDocumentAdd:"));
    waitForList(3);
    EXPECT_EQ(listedNames().size(), 3);
    EXPECT_EQ(registry_.presentedItemURLs().size(), 2)
        << "A and three.mp3; one.mp3 lies in A: "
        << qPrintable(QUrl::toStringList(registry_.presentedItemURLs()).join(" "));

    // A cancelled panel frees the lock: the next Open shows the panel again.
    answerPanel(std::nullopt);
    panelShown_ = 0;
    hub().perform(QStringLiteral("openDocument:"));
    EXPECT_FALSE(hub().operationLock().isTaken());
    hub().perform(QStringLiteral("openDocument:"));
    EXPECT_EQ(panelShown_, 2);
    EXPECT_EQ(listedNames().size(), 3);
}

TEST_F(MainWindow, TheOpenDialogTakesAFolderAndAFileTogether) {
    titled("A/one.mp3", "1");
    const QString two = titled("two.mp3", "2");
    preferences().setValue(QStringLiteral("LastOpenDirectory"), path(""));
    // No open panel is injected here, so the window's own QFileDialog appears as its child and is
    // driven directly.
    hub().perform(QStringLiteral("openDocument:"));
    QFileDialog* dialog = window().findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(path("")).absolutePath());
    // Two quoted names in one string select both the folder A and the file two.mp3. Of the two,
    // only folder A is stored among the last opened URLs.
    dialog->selectFile(QStringLiteral("\"A\" \"two.mp3\""));
    ASSERT_EQ(dialog->selectedFiles().size(), 2) << qPrintable(dialog->selectedFiles().join(" "));
    // The Open button, as the user presses it.
    QMetaObject::invokeMethod(dialog, "accept");
    waitForList(2);
    EXPECT_TRUE(service().index(two).has_value());
    EXPECT_EQ(preferences().lastOpenURLs(), QList<QUrl>{fileURLForPath(path("A"))});
}

TEST_F(MainWindow, FilesDroppedOnTheListLoadThroughTheHub) {
    const QString one = titled("A/one.mp3", "1");
    const QString two = titled("B/two.mp3", "2");
    QMimeData first;
    first.setUrls({QUrl::fromLocalFile(path("A"))});
    // The first drop lists folder A, one row. The second, made with its last flag set, ends with
    // both files listed. Neither drop leaves an undo step.
    ASSERT_TRUE(list().acceptDrop(first, 0, false, false, false));
    waitForList(1);
    QMimeData second;
    second.setUrls({QUrl::fromLocalFile(two)});
    ASSERT_TRUE(list().acceptDrop(second, 1, false, false, true));
    waitForList(2);
    EXPECT_TRUE(service().index(one).has_value());
    EXPECT_FALSE(hub().commandRunner().canUndo());
}

TEST_F(MainWindow, APlaylistKeepsItsOrderAndAMissingOneGivesOneAlertOthersLoad) {
    titled("c.mp3", "c");
    titled("a.mp3", "a");
    titled("b.mp3", "b");
    // The playlist holds a comment line and names the files out of alphabetical order. The comment
    // must be skipped and the c, a, b order kept.
    place("list.m3u", "#EXTM3U\nc.mp3\na.mp3\n#comment\nb.mp3\n");
    answerPanel(QStringList{path("list.m3u"), path("gone.m3u")});

    // Counts both single-error paths. Batch alerts answer with a default and are not counted, so
    // exactly one count means the missing gone.m3u produced one alert.
    struct CountingPresenter : VLAlertPresenter {
        int shown = 0;
        void presentError(const VLError&) override { ++shown; }
        VLAlertResponse runErrorAlert(const VLError&) override {
            ++shown;
            return VLAlertResponse::first;
        }
        BatchAnswer runBatchErrorAlert(const VLError&, const QString&, bool, bool) override {
            return {};
        }
    };
    auto presenter = std::make_shared<CountingPresenter>();
    VLErrorService::setAlertPresenter(presenter);
    hub().perform(QStringLiteral("openDocument:"));
    waitForList(3);
    VLErrorService::setAlertPresenter(nullptr);
    EXPECT_EQ(presenter->shown, 1);
    EXPECT_EQ(listedNames(), (QStringList{"c.mp3", "a.mp3", "b.mp3"}));
    // Playlist order only holds with no sort applied, so loading the list must clear the sort
    // descriptor.
    EXPECT_FALSE(list().sortDescriptor().has_value()) << "the sort order is cleared";
}

TEST_F(MainWindow, ACancelledLoadLeavesTheLockFreeTheSheetClosedAndNothingToUndo) {
    // Thirty files keep the load running long enough that isLoading() is still true when cancel()
    // is called.
    for (int i = 0; i < 30; ++i) titled(QStringLiteral("F/%1.mp3").arg(i), "t");
    answerPanel(QStringList{path("F")});
    hub().perform(QStringLiteral("openDocument:"));
    ASSERT_TRUE(hub().isLoading());
    const std::shared_ptr<ProgressWindowController> sheet = hub().loadProgress();
    sheet->cancel(nullptr);
    ASSERT_TRUE(waitFor([&] { return !hub().isLoading(); }));
    EXPECT_FALSE(hub().operationLock().isTaken());
    // The sheet passes if its window was never loaded, or if it was loaded and is now hidden.
    EXPECT_TRUE(!sheet->isWindowLoaded() || !sheet->window()->isVisible());
    EXPECT_FALSE(hub().commandRunner().canUndo());
}

// ---- Reload and Reload Tags ------------------------------------------------------------------

TEST_F(MainWindow, ReloadReadsTheWatchedItemsAgain) {
    // Nothing is watched before any Open, so Reload must not take the lock.
    hub().perform(QStringLiteral("reload:"));
    EXPECT_FALSE(hub().operationLock().isTaken()) << "nothing watched: nothing happens";

    titled("A/one.mp3", "1");
    answerPanel(QStringList{path("A")});
    hub().perform(QStringLiteral("openDocument:"));
    waitForList(1);
    // two.mp3 is created after the first load. Only a real re-read of the watched folder A can
    // bring the list to two rows.
    titled("A/two.mp3", "2");
    hub().validateCommands();
    EXPECT_TRUE(hub().action(QStringLiteral("reload:"))->isEnabled());
    EXPECT_TRUE(hub().perform(QStringLiteral("reload:")));
    waitForList(2);
}

TEST_F(MainWindow, ReloadTagsReadsTheVisibleRowsOnly) {
    const QString shown = titled("alpha.mp3", "alpha");
    const QString hidden = titled("beta.mp3", "beta");
    answerPanel(QStringList{shown, hidden});
    hub().perform(QStringLiteral("openDocument:"));
    waitForList(2);
    // The filter hides beta.mp3, and the selection is cleared so that Reload Tags has only the
    // visible rows to act on.
    service().filter(QStringLiteral("TITLE HAS alpha"));
    list().reloadFileListFromFilter();
    list().selectFiles({});

    // Both files change on disk behind the list's back.
    CVLMetaData meta;
    vlbridge::metaSet(meta, "TITLE", "alpha two");
    service().writeTags(shown, 0, meta);
    vlbridge::metaSet(meta, "TITLE", "beta two");
    service().writeTags(hidden, 0, meta);

    // Reload Tags is awaited through its finish signal, with a 20-second limit. Afterwards only
    // the visible alpha.mp3 shows its new title in the model, while beta keeps its old one.
    QSignalSpy done(&hub(), &VLMainViewController::reloadTagsDidFinish);
    hub().perform(QStringLiteral("reloadTags:"));
    ASSERT_TRUE(done.wait(20000));
    EXPECT_FALSE(hub().operationLock().isTaken());
    EXPECT_EQ(titleInModel(shown), "alpha two");
    EXPECT_EQ(titleInModel(hidden), "beta");
}

// ---- Folder watching --------------------------------------------------------------------------

TEST_F(MainWindow, RenamesOnDiskUpdateRowsAndADeletedFileKeepsItsRow) {
    const QString one = titled("A/one.mp3", "1");
    const QString two = titled("A/Sub/two.mp3", "2");
    const QString three = titled("A/three.mp3", "3");
    answerPanel(QStringList{path("A")});
    hub().perform(QStringLiteral("openDocument:"));
    waitForList(3);

    // The renames are done with the C library behind the service's back, so only folder watching
    // can update the index and the row's URL.
    ASSERT_EQ(std::rename(qPrintable(one), qPrintable(path("A/uno.mp3"))), 0);
    ASSERT_TRUE(waitFor([&] { return service().index(path("A/uno.mp3")).has_value(); }));
    EXPECT_FALSE(service().index(one).has_value());
    // The row shows the new name.
    ASSERT_TRUE(waitFor([&] {
        return list().tableModel()->rowOfURL(QUrl::fromLocalFile(path("A/uno.mp3"))).has_value();
    }));

    // Renaming the subfolder must move two.mp3 to its new path in both the service index and the
    // table.
    ASSERT_EQ(std::rename(qPrintable(path("A/Sub")), qPrintable(path("A/Renamed"))), 0);
    ASSERT_TRUE(waitFor([&] { return service().index(path("A/Renamed/two.mp3")).has_value(); }));
    EXPECT_FALSE(service().index(two).has_value());
    ASSERT_TRUE(waitFor([&] {
        return list()
            .tableModel()
            ->rowOfURL(QUrl::fromLocalFile(path("A/Renamed/two.mp3")))
            .has_value();
    }));

    // After a deletion and a fixed 300 ms wait, the file stays indexed and the row count stays at
    // 3: a deleted file keeps its row.
    ASSERT_EQ(std::remove(qPrintable(three)), 0);
    QTest::qWait(300);
    EXPECT_TRUE(service().index(three).has_value());
    EXPECT_EQ(list().tableModel()->rowCount(), 3);
}

// ---- Filter field -----------------------------------------------------------------------------

TEST_F(MainWindow, TheFilterFieldFiltersAndRemembersRecentFilters) {
    answerPanel(QStringList{titled("alpha.mp3", "alpha"), titled("beta.mp3", "beta")});
    hub().perform(QStringLiteral("openDocument:"));
    waitForList(2);

    // Popping the menu up runs its aboutToShow fill. With no history yet, it must hold the
    // "noRecentFilters" item.
    window().filterMenu()->popup(QPoint());  // aboutToShow fills it
    EXPECT_NE(window().filterMenu()->findChild<QAction*>("noRecentFilters"), nullptr);
    window().filterMenu()->hide();

    QLineEdit* field = window().filterField();
    // Only Return records a filter. Of the two texts set, just the final "TITLE HAS alpha" may
    // appear in the stored Filters list.
    field->setText(QStringLiteral("TITLE HAS alp"));
    field->setText(QStringLiteral("TITLE HAS alpha"));
    emit field->returnPressed();
    ASSERT_TRUE(waitFor([&] { return list().tableModel()->rowCount() == 1; }));
    EXPECT_EQ(service().filterString(), QStringLiteral("TITLE HAS alpha"));
    EXPECT_EQ(preferences().stringArray("Filters", {}), QStringList{"TITLE HAS alpha"});

    // Files added while the filter is in force are filtered too.
    answerPanel(QStringList{titled("alpha2.mp3", "alpha two"), titled("gamma.mp3", "gamma")});
    // Of the two added files only alpha2.mp3 matches the filter in force, so two rows show out of
    // four loaded.
    hub().perform(QStringLiteral("openDocumentAdd:"));
    waitForList(2);
    EXPECT_EQ(listedNames(), (QStringList{"alpha.mp3", "alpha2.mp3"}));

    // Clearing the field must lift the filter entirely: all four rows are back and isFiltered() is
    // false.
    field->clear();
    ASSERT_TRUE(waitFor([&] { return list().tableModel()->rowCount() == 4; }));
    EXPECT_FALSE(service().isFiltered());

    // The menu is rebuilt by hand so that its "clearRecentFilters" item exists to be triggered.
    // Triggering it empties the stored list.
    window().rebuildFilterMenu();
    QAction* clear = window().filterMenu()->findChild<QAction*>("clearRecentFilters");
    ASSERT_NE(clear, nullptr);
    clear->trigger();
    EXPECT_TRUE(preferences().stringArray("Filters", {}).isEmpty());
}

// ---- Window state and quitting ----------------------------------------------------------------

TEST_F(MainWindow, TheTagPanelWidthIsSavedAndRestored) {
    window();
    ASSERT_TRUE(waitFor([&] { return hub().sizes().value(0) > 0; }));
    // The splitter may adjust the requested 250 and 700, so the widths actually applied are read
    // back and used for every later comparison.
    hub().setSizes({250, 700});
    const QList<int> widths = hub().sizes();
    window().saveWindowState();
    const std::optional<QVariantMap> stored = preferences().windowState();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value("MainWindowWidths").toList().value(0).toInt(), widths[0]);

    hub().perform(QStringLiteral("toggleSidebar:"));
    EXPECT_TRUE(hub().isTagPanelCollapsed());
    EXPECT_EQ(hub().action(QStringLiteral("toggleSidebar:"))->text(), "Show Tag Panel");
    // When collapsed, the encoded widths put 0 for the panel and the sum of both widths for the
    // list, so the window's total width is kept.
    const QVariantList collapsed = window().encodeWindowState().value("MainWindowWidths").toList();
    EXPECT_EQ(collapsed.value(0).toInt(), 0);
    EXPECT_EQ(collapsed.value(1).toInt(), widths[0] + widths[1]);

    // A new window takes the stored width back; a damaged state leaves the default.
    window_.reset();
    window();
    // A fresh window must take back the saved panel width.
    ASSERT_TRUE(waitFor([&] { return hub().sizes().value(0) == widths[0]; }));
    window_.reset();
    // A widths list of the wrong length, and a state that is not a map at all, must both be
    // ignored, leaving a default panel width that differs from the saved one.
    preferences().setValue("WindowState", QVariantMap{{"MainWindowWidths", QVariantList{1, 2, 3}}});
    window();
    ASSERT_TRUE(waitFor([&] { return hub().sizes().value(0) > 0; }));
    EXPECT_NE(hub().sizes().value(0), widths[0]);
    window_.reset();
    preferences().setValue("WindowState", QStringLiteral("not a dictionary"));
    window();
    ASSERT_TRUE(waitFor([&] { return hub().sizes().value(0) > 0; }));
    EXPECT_NE(hub().sizes().value(0), widths[0]);
}

TEST_F(MainWindow, QuittingStoresTheStateAndOnlyFolderBookmarks) {
    titled("A/one.mp3", "1");
    const QString single = titled("B/two.mp3", "2");
    delegate_ = std::make_unique<VLAppDelegate>(services());
    delegate_->launch({});
    VLErrorService::setAlertPresenter(nullptr);
    VLMainViewController& hub = delegate_->mainWindowController()->hub();
    // The panel offers folder A and the single file B/two.mp3 together. Only folder A is stored
    // among the last opened URLs.
    hub.setOpenPanel([&](QWidget*, const QString&, auto done) {
        done(VLMainViewController::OpenPanelResult{
            {QUrl::fromLocalFile(path("A")), QUrl::fromLocalFile(single)}, path("")});
    });
    hub.perform(QStringLiteral("openDocument:"));
    ASSERT_TRUE(waitFor([&] { return !hub.isLoading() && !hub.operationLock().isTaken(); }));
    EXPECT_EQ(preferences().lastOpenURLs(), QList<QUrl>{fileURLForPath(path("A"))});

    // Terminating must empty the presenter registry and store the window state. Of the bookmarks
    // it must keep exactly one, for folder A, whose key may or may not end in a slash.
    delegate_->applicationWillTerminate();
    EXPECT_TRUE(registry_.isEmpty());
    EXPECT_TRUE(preferences().windowState().has_value());
    const QVariantMap bookmarks =
        preferences().object(QStringLiteral("SecurityScopedBookmarks")).toMap();
    ASSERT_EQ(bookmarks.size(), 1) << qPrintable(bookmarks.keys().join(", "));
    EXPECT_TRUE(bookmarks.firstKey().endsWith(QStringLiteral("/A")) ||
                bookmarks.firstKey().endsWith(QStringLiteral("/A/")));
}

TEST_F(MainWindow, AColumnRenamedInANewProfileKeepsItsNameWhenShownAgainAndAfterARestart) {
    // A locale with a language code, put back however the test ends.
    struct GermanLocale {
        QLocale previous;
        GermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
        ~GermanLocale() { QLocale::setDefault(previous); }
    } german;
    const auto columnNamed = [](const QList<VLFileViewColumnConfig>& columns, const QString& name) {
        return std::any_of(columns.cbegin(), columns.cend(),
                           [&](const VLFileViewColumnConfig& c) { return c.name == name; });
    };
    // The language preference is unset before the start and reads "de" after launch, taken from
    // the locale.
    ASSERT_FALSE(preferences().object("Language").isValid());
    delegate_ = std::make_unique<VLAppDelegate>(services());
    delegate_->launch({});
    VLErrorService::setAlertPresenter(nullptr);
    EXPECT_EQ(preferences().stringForKey("Language"), "de");

    {
        FileListPreferencesViewController pane(preferences(), VLNotificationCenter::shared());
        pane.paneWillAppear();
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        // Row 1's name is replaced by typing, as a user would. Hiding the pane and showing it
        // again must keep "Ordner" in the pane, and the main list's model must show it too.
        pane.selectRow(1);
        pane.nameTextField()->setFocus();
        pane.nameTextField()->selectAll();
        QTest::keyClicks(pane.nameTextField(), "Ordner");
        ASSERT_EQ(pane.columns()[1].name, "Ordner");
        pane.hide();
        pane.paneWillAppear();
        pane.show();
        EXPECT_EQ(pane.columns()[1].name, "Ordner");
        const VLFileListTableModel& shown =
            *delegate_->mainWindowController()->hub().fileViewController()->tableModel();
        EXPECT_TRUE(columnNamed(shown.columns(), "Ordner"));
    }

    delegate_->applicationWillTerminate();
    delegate_.reset();
    // The settings file is read directly after shutdown to prove the name was stored. The relaunch
    // then proves it is shown again after a restart.
    EXPECT_EQ(Preferences(settings_.filePath("Velora.ini")).loadColumns()[1].name, "Ordner");
    delegate_ = std::make_unique<VLAppDelegate>(services());
    delegate_->launch({});
    VLErrorService::setAlertPresenter(nullptr);
    EXPECT_TRUE(columnNamed(
        delegate_->mainWindowController()->hub().fileViewController()->tableModel()->columns(),
        "Ordner"));
}

TEST_F(MainWindow, ALaterStartsPathsAreOpenedThroughTheSocket) {
    const QString one = titled("one.mp3", "1");
    delegate_ = std::make_unique<VLAppDelegate>(services());
    delegate_->launch({});
    VLErrorService::setAlertPresenter(nullptr);
    // The running instance listens on a socket in the fixture folder. The delegate is given that
    // listener, so paths that arrive on it reach the delegate.
    VLSingleInstance instance(path("velora.socket"));
    ASSERT_TRUE(instance.listen());
    delegate_->setSingleInstance(&instance);

    // The value -1 means the send has not finished yet, 1 means it succeeded and 0 means it
    // failed. The send runs on its own thread so that the main thread can keep waiting in waitFor
    // while the listener answers.
    std::atomic<int> sent{-1};
    std::thread sender([&] {
        sent = VLSingleInstance::sendToRunning(path("velora.socket"), {one, path("missing.mp3")},
                                               false)
                   ? 1
                   : 0;
    });
    ASSERT_TRUE(waitFor([&] { return sent != -1; }));
    sender.join();
    EXPECT_EQ(sent, 1);
    VLMainViewController& hub = delegate_->mainWindowController()->hub();
    // Only one.mp3 exists, so the missing path must add no row and the list ends with exactly one.
    ASSERT_TRUE(waitFor([&] {
        return !hub.isLoading() && hub.fileViewController()->tableModel()->rowCount() == 1;
    }));
    EXPECT_TRUE(service().index(one).has_value());
}

}  // namespace
