// The hub's tag and file commands offscreen, on fixture copies in a temporary folder, with the
// folder picker, the dialogs, the standard output and the text file's access injected: Save and
// Remove Tags, Copy, Cut and Paste, Previous and Next, Remove from List, Move to Trash, Copy and
// Move to Folder, the rename of one file, the converters, Assign Track Numbers and Extended Tags.
#include "shell/ui/vl_hub_tag_commands.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "app/commands/command_test_support.h"
#include "app/model/model_test_support.h"
#include "app/shell/shell_test_support.h"
#include "app/support/accessibility_walk.h"
#include "base/vl_bridge_qt.h"
#include "commands/ui/vl_error_alert_dialog.h"
#include "conversions/ui/filename_to_tag_view_controller.h"
#include "conversions/ui/filename_to_tag_window_controller.h"
#include "conversions/ui/tag_to_tag_window_controller.h"
#include "conversions/ui/text_file_to_tag_window_controller.h"
#include "conversions/ui/vl_token_field.h"
#include "covers/ui/vl_cover_section_view.h"
#include "filelist/ui/vl_file_view.h"
#include "filelist/ui/vl_file_view_controller.h"
#include "filelist/vl_file_list_table_model.h"
#include "formats/flac_file.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_notification_center.h"
#include "settings/preferences_keys.h"
#include "settings/vl_tag_panel_placeholders.h"
#include "shell/ui/vl_hub_playlist_commands.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/ui/vl_main_window_controller.h"
#include "shell/vl_pasteboard_service.h"
#include "support/lock_holder.h"
#include "support/ogg_flac.h"
#include "tagpanel/ui/vl_tag_panel_cover_section_view.h"
#include "tagpanel/ui/vl_tag_panel_view_controller.h"
#include "tagtools/ui/auto_numbering_window_controller.h"
#include "tagtools/ui/edit_field_window_controller.h"
#include "tagtools/ui/extended_tags_window_controller.h"
#include "tagtools/ui/tag_to_filename_window_controller.h"

namespace {

using vlcommandtest::ScriptedAlerts;
using vlshelltest::waitFor;

// Sets an environment variable for the test's life, then puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value) : name_(name) {
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Confirms the Text File - Tag dialog with the source and format string typed in.
int confirmTextImport(TextFileToTagWindowController& dialog, TextImportType type,
                      const QString& source, const QString& format) {
    dialog.windowDidLoad();
    const int index = dialog.sourcePopUp()->findData(int(type));
    dialog.sourcePopUp()->setCurrentIndex(index);
    emit dialog.sourcePopUp()->activated(index);
    dialog.fileTextField()->setPlainText(source);
    dialog.tokenField()->setFormatString(format);
    dialog.ok();
    return dialog.result();
}

class HubTagCommands : public vlmodeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        alerts_ = std::make_shared<ScriptedAlerts>();
        VLErrorService::setAlertPresenter(alerts_);
        bookmarks_ = std::make_unique<VLFileBookmarkService>(preferences());
        hooks_.pasteboard = pasteboard_;
        hooks_.printLine = [this](const QString& line) { printed_.append(line); };
        hooks_.chooseFolder = [this](QWidget*, const QString& start, const QString& button,
                                     const QString& title) {
            pickerStarts_.append(start + u'|' + button + u'|' + title);
            return folderChoice_;
        };
        hooks_.runDialog = [this](QObject& dialog) {
            ++dialogsRun_;
            return answerDialog_ ? answerDialog_(dialog) : 0;
        };
    }
    void TearDown() override {
        if (window_)
            waitFor([&] { return !hub().operationLock().isTaken(); });
        window_.reset();
        VLErrorService::setAlertPresenter(nullptr);
        EXPECT_TRUE(alerts_->answers.empty()) << "scripted answers left over";
    }

    VLMainWindowController& window() {
        if (!window_) {
            window_ = std::make_unique<VLMainWindowController>(VLMainViewController::Services{
                service(), preferences(), VLNotificationCenter::shared(), *bookmarks_, registry_});
            // The list starts by sorting itself in the stored order. Its end must come before
            // open() listens for the load's sort, or open() takes it for the load's and looks
            // at a list that the load's sort has not yet shown.
            QSignalSpy sorted(window_->hub().fileViewController(),
                              &VLFileViewController::sortDidFinish);
            registerTagCommands(window_->hub(), hooks_);
            window_->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
            EXPECT_TRUE(waitFor([&] { return !sorted.isEmpty(); }));
        }
        return *window_;
    }
    VLMainViewController& hub() { return window().hub(); }
    VLFileViewController& list() { return *hub().fileViewController(); }
    VLTagPanelViewController& panel() { return *hub().tagPanelViewController(); }

    // A copy of the untagged MP3 with these fields.
    QString tagged(const QString& relative, const QList<std::pair<QString, QString>>& fields) {
        const QString file = copy("mp3-notag.mp3", relative);
        CVLMetaData meta;
        for (const auto& [field, value] : fields) vlbridge::metaSet(meta, field, value);
        service().writeTags(file, 0, meta);
        return file;
    }
    // Opens the files or folders through the hub, replacing the list, in the given order.
    void open(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
        window();
        // The list shows the load once its sort has run; only then is the selection settled.
        QSignalSpy sorted(&list(), &VLFileViewController::sortDidFinish);
        ASSERT_TRUE(hub().operationLock().tryAcquire());
        hub().loadFiles(urls, {}, false, true);
        waitIdle();
        ASSERT_TRUE(waitFor([&] { return !sorted.isEmpty(); }));
        QCoreApplication::processEvents();
    }
    void waitIdle() {
        ASSERT_TRUE(
            waitFor([&] { return !hub().isLoading() && !hub().operationLock().isTaken(); }));
        QCoreApplication::processEvents();
    }
    // Runs the command as the menu does and waits until its run has ended.
    void perform(const char* selector) {
        hub().perform(QString::fromLatin1(selector));
        waitIdle();
    }
    // As the row's context menu does.
    void performOnRow(const char* selector, std::int64_t row) {
        hub().performCommand(QString::fromLatin1(selector), row);
        waitIdle();
    }
    void undo() {
        ASSERT_TRUE(hub().commandRunner().undo());
        waitIdle();
    }
    void redo() {
        ASSERT_TRUE(hub().commandRunner().redo());
        waitIdle();
    }
    // Waits until the command's menu item can be chosen (the window checks its items after
    // each change, once the events of the change have run).
    bool commandEnabled(const char* selector) {
        return waitFor([&] {
            const QAction* action = hub().action(QString::fromLatin1(selector));
            return action && action->isEnabled();
        });
    }
    // What has the keyboard, for a failure's message.
    static std::string focusName() {
        const QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return "nothing";
        return std::string(focus->metaObject()->className()) + " " +
               focus->objectName().toStdString() + " in " +
               (QApplication::activeWindow() ? "the active window" : "no active window");
    }
    QString onDisk(const QString& file, const char* field = "TITLE") {
        CVLMetaData meta;
        vlbridge::readTag(file, 0, preferences().tagTypeMP3Read(), meta, service().metaDataStore());
        return vlbridge::metaFormat(meta, field);
    }
    QStringList onDisk(const QStringList& files, const char* field = "TITLE") {
        QStringList values;
        for (const QString& file : files) values.append(onDisk(file, field));
        return values;
    }
    // The Edit menu's Undo and Redo items as the window shows them ("Undo Write Tag|Redo").
    QString editMenuNames() {
        waitIdle();
        hub().validateCommands();
        return hub().action(QStringLiteral("undo:"))->text() + u'|' +
               hub().action(QStringLiteral("redo:"))->text();
    }
    QStringList listedNames() {
        QStringList names;
        for (const CVLMetaData& meta : service().snapshot()->visible())
            names.append(vlbridge::infoGetFilename(meta));
        return names;
    }
    QComboBox* combo(const QString& field) {
        for (const VLTagPanelRow& row : panel().rows()) {
            if (row.config.field == field)
                return qobject_cast<QComboBox*>(panel().control(row.identifier));
        }
        return nullptr;
    }
    // The list's cell of the row in the column with this title.
    QModelIndex cell(int row, const QString& column) {
        VLFileListTableModel& table = *list().tableModel();
        for (int section = 1; section < table.columnCount(); ++section) {
            if (table.headerData(section, Qt::Horizontal).toString() == column)
                return table.index(row, section);
        }
        return {};
    }
    void typeInto(const QString& field, const QString& text) {
        QComboBox* box = combo(field);
        ASSERT_NE(box, nullptr) << qPrintable(field);
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), text);
    }

    VLFilePresenterRegistry registry_;
    std::unique_ptr<VLFileBookmarkService> bookmarks_;
    std::shared_ptr<ScriptedAlerts> alerts_;
    std::shared_ptr<VLPasteboardService> pasteboard_ = std::make_shared<VLPasteboardService>();
    VLTagCommandHooks hooks_;
    std::unique_ptr<VLMainWindowController> window_;

    QStringList printed_;
    QStringList pickerStarts_;
    std::optional<VLTagCommandHooks::FolderChoice> folderChoice_;
    std::function<int(QObject&)> answerDialog_;
    int dialogsRun_ = 0;
};

// ---- Save and Remove Tags
// -------------------------------------------------------------------------

TEST_F(HubTagCommands, SaveAppliesKeepAndBlankToTheSelectionWithOneUndo) {
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files.append(
            tagged(QStringLiteral("f%1.mp3").arg(i), {{"TITLE", QStringLiteral("t%1").arg(i)},
                                                      {"ALBUM", QStringLiteral("album%1").arg(i)},
                                                      {"COMMENT", QStringLiteral("c%1").arg(i)}}));
    }
    files.append(tagged("f3.mp3", {{"TITLE", "other"}}));
    open(files);
    list().selectFiles({0, 1, 2});
    EXPECT_EQ(combo("ALBUM")->currentText(), keepPlaceholder());
    typeInto("TITLE", "Same");
    QComboBox* comment = combo("COMMENT");
    ASSERT_NE(comment, nullptr);
    comment->setCurrentIndex(1);
    emit comment->activated(1);  // "< blank >"
    ASSERT_TRUE(panel().isDirty());
    service().setCommonCoverDescription(QStringLiteral("front"));

    // From the context menu of row 3, outside the selection: Save still writes the selection.
    performOnRow("saveDocument:", 3);
    EXPECT_EQ(onDisk(files), QStringList({"Same", "Same", "Same", "other"}));
    EXPECT_EQ(onDisk(files, "ALBUM"), QStringList({"album0", "album1", "album2", ""}));
    EXPECT_EQ(onDisk(files, "COMMENT"), QStringList({"", "", "", ""}));
    EXPECT_FALSE(panel().isDirty());
    EXPECT_TRUE(service().pendingCoverSettings().isEmpty()) << "cleared after the panel's write";

    EXPECT_EQ(hub().commandRunner().undoText(), "Write Tag");
    undo();
    EXPECT_EQ(onDisk(files), QStringList({"t0", "t1", "t2", "other"}));
    EXPECT_EQ(onDisk(files, "COMMENT"), QStringList({"c0", "c1", "c2", ""}));
}

TEST_F(HubTagCommands, ABusyLockWritesNothingAndKeepsTheEdits) {
    const QString file = tagged("a.mp3", {{"TITLE", "old"}});
    open({file});
    list().selectFiles({0});
    typeInto("TITLE", "new");
    ASSERT_TRUE(hub().operationLock().tryAcquire());  // another operation runs
    hub().perform("saveDocument:");
    EXPECT_TRUE(panel().isDirty()) << "the edits wait for the next save";
    hub().perform("removeTags:");
    EXPECT_TRUE(panel().isDirty());
    hub().operationLock().release();
    EXPECT_EQ(onDisk(file), "old");
    EXPECT_EQ(hub().undoManager()->count(), 0);

    perform("saveDocument:");
    EXPECT_EQ(onDisk(file), "new");
    EXPECT_FALSE(panel().isDirty());
}

TEST_F(HubTagCommands, ASaveThatLeavesAFileUnwrittenKeepsTheEditsForTheNextSave) {
    // The first file is read-only and, as a test run by root writes such files all the same,
    // locked by another writer too. Skip writes the second file; Stop leaves it alone.
    struct Case {
        VLAlertResponse answer;
        QStringList commentsAfterFirstSave;
    };
    const Case cases[] = {{VLAlertResponse::second, {"old", "typed"}},
                          {VLAlertResponse::first, {"old", "old"}}};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(run);
        const QStringList files = {
            tagged(QStringLiteral("r%1.mp3").arg(run), {{"TITLE", "r"}, {"COMMENT", "old"}}),
            tagged(QStringLiteral("w%1.mp3").arg(run), {{"TITLE", "w"}, {"COMMENT", "old"}})};
        ++run;
        open(files);
        const QFileDevice::Permissions writable = QFile::permissions(files[0]);
        ASSERT_TRUE(QFile::setPermissions(files[0], QFile::ReadOwner | QFile::ReadGroup));
        auto busy = std::make_unique<velora_test::lock_holder>(files[0].toStdString());
        ASSERT_TRUE(busy->holds());
        const QByteArray before = contentOf(files[0]);

        list().selectFiles({0, 1});
        typeInto("COMMENT", "typed");
        service().setCommonCoverDescription(QStringLiteral("front"));
        alerts_->script(c.answer);
        perform("saveDocument:");
        ASSERT_EQ(alerts_->shown.size(), std::size_t(run));
        EXPECT_TRUE(alerts_->shown.back().skipEnabled);
        EXPECT_EQ(contentOf(files[0]), before);
        EXPECT_EQ(onDisk(files, "COMMENT"), c.commentsAfterFirstSave);
        // The panel shows the edits over the files' values, dirty, with Save enabled.
        EXPECT_TRUE(panel().isDirty());
        EXPECT_EQ(combo("COMMENT")->currentText(), "typed");
        EXPECT_EQ(combo("TITLE")->currentText(), keepPlaceholder());
        EXPECT_TRUE(combo("COMMENT")->isEnabled());
        EXPECT_TRUE(hub().isCommandEnabled(QStringLiteral("saveDocument:")));
        EXPECT_EQ(service().pendingCoverSettings().description, "front");

        busy.reset();
        ASSERT_TRUE(QFile::setPermissions(files[0], writable));
        perform("saveDocument:");
        EXPECT_EQ(onDisk(files, "COMMENT"), QStringList({"typed", "typed"}));
        EXPECT_EQ(onDisk(files), QStringList({"r", "w"}));
        EXPECT_FALSE(panel().isDirty());
        EXPECT_EQ(combo("COMMENT")->currentText(), "typed");
        EXPECT_TRUE(service().pendingCoverSettings().isEmpty());
    }
}

// After a save that skipped a file (Skip in its alert), a click on another row is not asked about
// that file again: the row alone is selected, and the edits wait for the skipped file, which
// shows them in the panel again when it alone is selected. Undo Typing takes them back and Redo
// Typing puts them back; the window's close asks about them.
TEST_F(HubTagCommands, AFileSkippedInASaveIsNotAskedAboutAgainByTheNextClick) {
    const QStringList files = {tagged("a.mp3", {{"GENRE", "old"}}),
                               tagged("m.mp3", {{"GENRE", "old"}}),
                               tagged("z.mp3", {{"GENRE", "old"}})};
    open(files);
    // The middle file is locked by another writer: its alert offers Skip.
    auto busy = std::make_unique<velora_test::lock_holder>(files[1].toStdString());
    ASSERT_TRUE(busy->holds());
    list().selectFiles({0, 1, 2});
    typeInto("GENRE", "Jazz");
    alerts_->script(VLAlertResponse::second);  // Skip
    perform("saveDocument:");
    ASSERT_EQ(alerts_->shown.size(), 1u);
    ASSERT_EQ(onDisk(files, "GENRE"), QStringList({"Jazz", "old", "Jazz"}));
    EXPECT_EQ(editMenuNames(), "Undo Typing|Redo");

    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    VLFileView* view = list().fileView();
    const auto clickRow = [&](int row) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(list().tableModel()->index(row, 1)).center());
        waitIdle();
    };
    for (const int row : {0, 2}) {
        SCOPED_TRACE(row);
        clickRow(row);
        EXPECT_EQ(alerts_->shown.size(), 1u) << "not asked about the skipped file again";
        EXPECT_EQ(list().selectedRows(), VLRowSet{row});
        EXPECT_FALSE(panel().isDirty());
        EXPECT_EQ(combo("GENRE")->currentText(), "Jazz");
        EXPECT_TRUE(hub().hasUnsavedEdits()) << "the window's close asks about them";
        EXPECT_EQ(editMenuNames(), "Undo Typing|Redo");
    }
    // The skipped file alone shows the edits again, for Save; the next click leaves them waiting.
    clickRow(1);
    EXPECT_TRUE(panel().isDirty());
    EXPECT_EQ(combo("GENRE")->currentText(), "Jazz");
    EXPECT_EQ(onDisk(files[1], "GENRE"), "old");
    clickRow(0);
    EXPECT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(list().selectedRows(), VLRowSet{0});

    hub().action(QStringLiteral("undo:"))->trigger();
    EXPECT_FALSE(hub().hasUnsavedEdits());
    EXPECT_EQ(editMenuNames(), "Undo Write Tag|Redo Typing");
    hub().action(QStringLiteral("redo:"))->trigger();
    EXPECT_TRUE(hub().hasUnsavedEdits());
    EXPECT_EQ(editMenuNames(), "Undo Typing|Redo");

    // Once the file can be written, Save in the quit question writes the edits there, with
    // another row selected.
    busy.reset();
    std::optional<bool> saved;
    hub().saveUnsavedEdits([&](bool written) { saved = written; });
    ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
    waitIdle();
    EXPECT_TRUE(*saved);
    EXPECT_EQ(onDisk(files, "GENRE"), QStringList({"Jazz", "Jazz", "Jazz"}));
    EXPECT_FALSE(hub().hasUnsavedEdits());
    EXPECT_EQ(alerts_->shown.size(), 1u);
}

// Two saves that each skipped the same file leave two sets of values waiting for it: written, the
// newest typing is what the file holds.
TEST_F(HubTagCommands, TheNewestValuesWaitingForASkippedFileAreWhatItGets) {
    const QStringList files = {tagged("a.mp3", {{"GENRE", "old"}}),
                               tagged("b.mp3", {{"GENRE", "old"}})};
    open(files);
    auto busy = std::make_unique<velora_test::lock_holder>(files[0].toStdString());
    ASSERT_TRUE(busy->holds());
    for (const char* genre : {"G-first", "G-second"}) {
        list().selectFiles({0, 1});
        typeInto("GENRE", genre);
        alerts_->script(VLAlertResponse::second);  // Skip
        perform("saveDocument:");
        list().selectFiles({1});
        waitIdle();
    }
    ASSERT_EQ(alerts_->shown.size(), 2u);
    ASSERT_EQ(onDisk(files, "GENRE"), QStringList({"old", "G-second"}));
    busy.reset();
    std::optional<bool> written;
    hub().writeParkedEdits([&](bool all) { written = all; });
    ASSERT_TRUE(waitFor([&] { return written.has_value(); }));
    waitIdle();
    EXPECT_TRUE(*written);
    EXPECT_EQ(onDisk(files, "GENRE"), QStringList({"G-second", "G-second"}));
    EXPECT_FALSE(hub().hasUnsavedEdits());
}

// A save that skipped a file the program cannot write (an Ogg FLAC file, or one that another
// program holds locked), or that wrote a locked file on Retry once the lock went, is one step:
// Undo gives the written files back byte for byte and offers Redo, which writes the save again
// into those files and no other; the Edit menu names the step on the side where it is after each
// run.
TEST_F(HubTagCommands, ASaveThatSkippedOrRetriedAFileIsOneStepThatUndoAndRedoTakeWhole) {
    struct Case {
        const char* name;
        bool locked;  // else an Ogg FLAC file
        VLAlertResponse answer;
    };
    const Case cases[] = {{"ogg flac, skip", false, VLAlertResponse::second},
                          {"locked, skip", true, VLAlertResponse::second},
                          {"locked, retry", true, VLAlertResponse::third}};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString prefix = QStringLiteral("s%1").arg(run++);
        const bool retried = c.answer == VLAlertResponse::third;
        QStringList files = {copy("flac-tagged.flac", prefix + "a.flac"),
                             tagged(prefix + "b.mp3", {{"TITLE", "b"}})};
        const QString refused =
            c.locked ? tagged(prefix + "c.mp3", {{"TITLE", "c"}}) : path(prefix + "c.oga");
        if (!c.locked) {
            ASSERT_TRUE(velora_test::write_ogg_flac(refused.toStdString(), {{"TITLE", "c"}}));
        }
        files << refused << copy("vorbis.ogg", prefix + "d.ogg");
        open(files);
        ASSERT_EQ(listedNames(), QStringList({prefix + "a.flac", prefix + "b.mp3",
                                              QFileInfo(refused).fileName(), prefix + "d.ogg"}));
        std::vector<QByteArray> before;
        for (const QString& file : files) before.push_back(contentOf(file));
        std::unique_ptr<velora_test::lock_holder> busy;
        if (c.locked) {
            busy = std::make_unique<velora_test::lock_holder>(refused.toStdString());
            ASSERT_TRUE(busy->holds());
        }
        const auto expectBytes = [&](const std::vector<QByteArray>& expected) {
            for (qsizetype i = 0; i < files.size(); ++i)
                EXPECT_EQ(contentOf(files[i]), expected[std::size_t(i)]) << qPrintable(files[i]);
        };

        list().selectFiles({0, 1, 2, 3});
        typeInto("ALBUM", "Saved album");
        const std::size_t alertsBefore = alerts_->shown.size();
        alerts_->script({c.answer, false, [&] { busy.reset(); }});
        perform("saveDocument:");
        ASSERT_EQ(alerts_->shown.size(), alertsBefore + 1);
        EXPECT_TRUE(alerts_->shown.back().message.contains(QFileInfo(refused).fileName()));
        std::vector<QByteArray> saved;
        for (const QString& file : files) saved.push_back(contentOf(file));
        for (qsizetype i = 0; i < files.size(); ++i) {
            const bool skipped = i == 2 && !retried;
            EXPECT_EQ(onDisk(files[i], "ALBUM"), skipped ? "" : "Saved album") << i;
            EXPECT_EQ(saved[std::size_t(i)] == before[std::size_t(i)], skipped) << i;
        }
        if (retried) {
            EXPECT_EQ(editMenuNames(), "Undo Write Tag|Redo");
        } else {
            // The skipped file keeps the edits pending in the panel: Edit > Undo takes them back
            // first, writing nothing.
            EXPECT_EQ(editMenuNames(), "Undo Typing|Redo");
            perform("undo:");
            expectBytes(saved);
            EXPECT_EQ(editMenuNames(), "Undo Write Tag|Redo Typing");
        }
        EXPECT_EQ(hub().undoManager()->count(), 1);

        undo();
        expectBytes(before);
        EXPECT_EQ(editMenuNames(), "Undo|Redo Write Tag");
        redo();
        expectBytes(saved);
        EXPECT_EQ(editMenuNames(), "Undo Write Tag|Redo");
        undo();
        expectBytes(before);
        EXPECT_EQ(editMenuNames(), "Undo|Redo Write Tag");
        EXPECT_EQ(hub().undoManager()->count(), 1);
        hub().commandRunner().clear();
    }
}

// A file whose restore is refused when the save is undone (made immutable meanwhile), skipped:
// the step stays on the undo side under its name, half undone, and Edit offers its own Redo for
// the files taken back beside it; once the cause is gone the next Undo restores that file alone,
// and the menu offers Redo, which writes the save again into every file.
TEST_F(HubTagCommands, AnUndoThatSkippedARefusedFileIsFinishedByTheNextUndo) {
    const QStringList files = {tagged("u1.mp3", {{"TITLE", "one"}}),
                               tagged("u2.mp3", {{"TITLE", "two"}}),
                               tagged("u3.mp3", {{"TITLE", "three"}})};
    open(files);
    std::vector<QByteArray> before;
    for (const QString& file : files) before.push_back(contentOf(file));
    list().selectFiles({0, 1, 2});
    typeInto("ALBUM", "Saved album");
    perform("saveDocument:");
    std::vector<QByteArray> saved;
    for (const QString& file : files) saved.push_back(contentOf(file));

    auto refused = std::make_unique<vlmodeltest::ReadOnlyFile>(files[1]);
    ASSERT_TRUE(refused->ok());
    alerts_->script(VLAlertResponse::second);  // Skip
    undo();
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_TRUE(alerts_->shown[0].message.contains("u2.mp3"));
    EXPECT_EQ(contentOf(files[0]), before[0]);
    EXPECT_EQ(contentOf(files[1]), saved[1]);
    EXPECT_EQ(contentOf(files[2]), before[2]);
    EXPECT_EQ(editMenuNames(), "Undo Write Tag|Redo Write Tag");

    refused.reset();
    undo();
    for (qsizetype i = 0; i < files.size(); ++i)
        EXPECT_EQ(contentOf(files[i]), before[std::size_t(i)]) << i;
    EXPECT_EQ(editMenuNames(), "Undo|Redo Write Tag");
    redo();
    for (qsizetype i = 0; i < files.size(); ++i)
        EXPECT_EQ(contentOf(files[i]), saved[std::size_t(i)]) << i;
    EXPECT_EQ(editMenuNames(), "Undo Write Tag|Redo");
    EXPECT_EQ(hub().undoManager()->count(), 1);
}

// Cancel in the progress of a long save, pressed with the mouse or by a screen reader's press
// action once the sheet counts a few files: the run stops after the file in hand, and the files
// after it stay as they were. Undo takes back exactly the files written, and Redo writes them
// again, and no other.
TEST_F(HubTagCommands, CancelInTheProgressOfASaveStopsItAndUndoTakesBackWhatWasWritten) {
    for (const bool pressAction : {false, true}) {
        SCOPED_TRACE(pressAction ? "press action" : "mouse");
        // The press action clicks the button a tenth of a second late (Qt's animated click):
        // enough files that the run is still busy then.
        const int total = pressAction ? 200 : 60;
        QStringList files;
        for (int i = 0; i < total; ++i) {
            files.append(tagged(
                QStringLiteral("%1%2.mp3").arg(pressAction ? "p" : "m").arg(i, 2, 10, QChar(u'0')),
                {{"TITLE", QStringLiteral("t%1").arg(i)}}));
        }
        open(files);
        std::vector<QByteArray> before;
        for (const QString& file : files) before.push_back(contentOf(file));
        VLRowSet all;
        for (int i = 0; i < files.size(); ++i) all.insert(i);
        list().selectFiles(all);
        typeInto("COMMENT", "Typed comment");

        // Presses Cancel once the sheet counts five files, and notes the count the sheet shows
        // when it closes.
        QPointer<QDialog> sheet;
        QString countWhenCancelled;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!sheet) {
                for (QDialog* dialog : window().findChildren<QDialog*>()) {
                    if (dialog->isVisible() && dialog->accessibleName() == "Progress")
                        sheet = dialog;
                }
                if (!sheet)
                    return;
                QObject::connect(sheet, &QDialog::finished, [&] {
                    for (QLabel* label : sheet->findChildren<QLabel*>()) {
                        if (label->accessibleDescription() == "Progress details")
                            countWhenCancelled = label->text();
                    }
                });
            }
            QLabel* details = nullptr;
            for (QLabel* label : sheet->findChildren<QLabel*>()) {
                if (label->accessibleDescription() == "Progress details")
                    details = label;
            }
            if (!details || details->text().section(u' ', 0, 0).toInt() < 5)
                return;
            watch.stop();
            QPushButton* cancel = nullptr;
            for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
                if (button->text() == "Cancel")
                    cancel = button;
            }
            ASSERT_NE(cancel, nullptr);
            if (pressAction) {
                QAccessibleInterface* button = QAccessible::queryAccessibleInterface(cancel);
                ASSERT_TRUE(button && button->actionInterface());
                button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            } else {
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
        });
        watch.start();
        perform("saveDocument:");
        watch.stop();
        ASSERT_TRUE(countWhenCancelled.endsWith(QStringLiteral(" of %1").arg(total)))
            << qPrintable(countWhenCancelled);
        const int counted = countWhenCancelled.section(u' ', 0, 0).toInt();
        EXPECT_GE(counted, 5);
        EXPECT_LT(counted, total - 1);
        // The files written come first; at most the file in hand beyond the count shown.
        int written = 0;
        while (written < files.size() && onDisk(files[written], "COMMENT") == "Typed comment")
            ++written;
        EXPECT_GE(written, counted);
        EXPECT_LE(written, counted + 1);
        std::vector<QByteArray> saved;
        for (int i = 0; i < files.size(); ++i) {
            saved.push_back(contentOf(files[i]));
            if (i >= written) {
                EXPECT_EQ(saved.back(), before[std::size_t(i)]) << i;
            }
        }
        EXPECT_EQ(hub().undoManager()->count(), 1);
        // The edits stay pending for the files not written; the next case starts without them.
        EXPECT_TRUE(panel().isDirty());
        hub().discardUnsavedEdits();

        undo();
        for (int i = 0; i < files.size(); ++i)
            EXPECT_EQ(contentOf(files[i]), before[std::size_t(i)]) << i;
        redo();
        for (int i = 0; i < files.size(); ++i)
            EXPECT_EQ(contentOf(files[i]), saved[std::size_t(i)]) << i;
        hub().commandRunner().clear();
    }
}

TEST_F(HubTagCommands, ASelectionChangeWhoseWriteFailsGoesBackToTheFileWithItsEdits) {
    // The edited file is locked by another writer (and read-only, which root writes anyway),
    // or gone when the write comes (and put back later): Stop ends the write, and the list goes
    // back to the file.
    for (const bool vanish : {false, true}) {
        SCOPED_TRACE(vanish);
        const QString tag = vanish ? "v" : "l";
        const QStringList files = {tagged(tag + "1.mp3", {{"TITLE", "one"}, {"COMMENT", "old"}}),
                                   tagged(tag + "2.mp3", {{"TITLE", "two"}, {"COMMENT", "old"}})};
        open(files);
        list().selectFiles({0});
        typeInto("COMMENT", "typed");
        ASSERT_TRUE(panel().isDirty());
        std::unique_ptr<velora_test::lock_holder> busy;
        const QFileDevice::Permissions writable = QFile::permissions(files[0]);
        const QByteArray before = contentOf(files[0]);
        if (vanish) {
            ASSERT_TRUE(QFile::remove(files[0]));
        } else {
            ASSERT_TRUE(QFile::setPermissions(files[0], QFile::ReadOwner | QFile::ReadGroup));
            busy = std::make_unique<velora_test::lock_holder>(files[0].toStdString());
            ASSERT_TRUE(busy->holds());
        }
        const std::size_t alertsBefore = alerts_->shown.size();
        alerts_->script(VLAlertResponse::first);  // Stop
        list().selectFiles({1});
        waitIdle();
        ASSERT_EQ(alerts_->shown.size(), alertsBefore + 1);
        // Back on the unwritten file, its edit shown and dirty; the other file untouched.
        ASSERT_TRUE(waitFor([&] { return list().selectedRows() == VLRowSet{0}; }));
        EXPECT_TRUE(panel().isDirty());
        EXPECT_EQ(combo("COMMENT")->currentText(), "typed");
        EXPECT_EQ(combo("TITLE")->currentText(), "one");
        EXPECT_EQ(onDisk(files[1], "COMMENT"), "old");

        // Once the file can be written, leaving it writes the edit.
        busy.reset();
        if (vanish) {
            QFile back(files[0]);
            ASSERT_TRUE(back.open(QIODevice::WriteOnly));
            back.write(before);
        }
        ASSERT_TRUE(QFile::setPermissions(files[0], writable));
        EXPECT_EQ(contentOf(files[0]), before);
        list().selectFiles({1});
        waitIdle();
        EXPECT_EQ(onDisk(files, "COMMENT"), QStringList({"typed", "old"}));
        EXPECT_EQ(list().selectedRows(), VLRowSet{1});
        EXPECT_FALSE(panel().isDirty());
    }
}

TEST_F(HubTagCommands, ATypedEditOutlivesASortAndSaveWritesItToTheFilesItWasTypedFor) {
    const QStringList files = {tagged("a.mp3", {{"TITLE", "c"}}), tagged("b.mp3", {{"TITLE", "b"}}),
                               tagged("c.mp3", {{"TITLE", "a"}}),
                               tagged("d.mp3", {{"TITLE", "0"}})};
    open(files);
    list().selectFiles({0, 1, 2});
    typeInto("GENRE", "G-sort");
    QTest::keyClick(combo("GENRE")->lineEdit(), Qt::Key_Tab);
    ASSERT_TRUE(panel().isDirty());

    // The Title header: the same files selected (now at rows 1 to 3), the edit still unsaved.
    QSignalSpy sorted(&list(), &VLFileViewController::sortDidFinish);
    QHeaderView& header = *list().headerView();
    const int title = cell(0, "Title").column();
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                      QPoint(header.sectionViewportPosition(title) + 10, 5));
    ASSERT_TRUE(waitFor([&] { return !sorted.isEmpty(); }));
    EXPECT_EQ(listedNames(), QStringList({"d.mp3", "c.mp3", "b.mp3", "a.mp3"}));
    EXPECT_EQ(list().selectedRows(), (VLRowSet{1, 2, 3}));
    EXPECT_TRUE(panel().isDirty());
    EXPECT_EQ(combo("GENRE")->currentText(), "G-sort");
    EXPECT_TRUE(commandEnabled("saveDocument:"));
    EXPECT_EQ(hub().undoManager()->count(), 0);

    perform("saveDocument:");
    EXPECT_EQ(onDisk(files, "GENRE"), QStringList({"G-sort", "G-sort", "G-sort", ""}));
    EXPECT_EQ(onDisk(files), QStringList({"c", "b", "a", "0"}));
    EXPECT_EQ(hub().undoManager()->count(), 1);
    EXPECT_FALSE(panel().isDirty());

    // A Save that comes while the model is sorted anew but the list still shows the old order
    // writes the files the list shows selected.
    list().selectFiles({0});  // d.mp3
    typeInto("GENRE", "G-shown");
    service().sort(QStringLiteral("%title%"), false);
    perform("saveDocument:");
    EXPECT_EQ(onDisk(files, "GENRE"), QStringList({"G-sort", "G-sort", "G-sort", "G-shown"}));
}

TEST_F(HubTagCommands, AFilterWritesATypedEditFirstToTheFilesItWasTypedFor) {
    const QStringList files = {tagged("a.mp3", {{"TITLE", "keep one"}}),
                               tagged("b.mp3", {{"TITLE", "drop two"}}),
                               tagged("c.mp3", {{"TITLE", "keep three"}})};
    open(files);
    list().selectFiles({0, 1});
    typeInto("GENRE", "G-filter");
    ASSERT_TRUE(panel().isDirty());

    // While another operation runs the filter waits for it, and the edit stays unsaved.
    ASSERT_TRUE(hub().operationLock().tryAcquire());
    QLineEdit* field = window().filterField();
    field->setText(QStringLiteral("TITLE HAS keep"));
    emit field->returnPressed();
    QTest::qWait(700);
    EXPECT_EQ(list().tableModel()->rowCount(), 3);
    EXPECT_TRUE(panel().isDirty());
    EXPECT_EQ(onDisk(files, "GENRE"), QStringList({"", "", ""}));
    hub().operationLock().release();

    // Then the edit goes, in one step, to both files it was typed for, one of which the filter
    // hides; the other stays selected.
    ASSERT_TRUE(waitFor([&] { return list().tableModel()->rowCount() == 2; }));
    waitIdle();
    EXPECT_EQ(onDisk(files, "GENRE"), QStringList({"G-filter", "G-filter", ""}));
    EXPECT_EQ(onDisk(files), QStringList({"keep one", "drop two", "keep three"}));
    EXPECT_EQ(hub().undoManager()->count(), 1);
    EXPECT_EQ(hub().commandRunner().undoText(), "Write Tag");
    EXPECT_EQ(listedNames(), QStringList({"a.mp3", "c.mp3"}));
    EXPECT_EQ(list().selectedRows(), VLRowSet{0});
    EXPECT_FALSE(panel().isDirty());
    EXPECT_EQ(combo("GENRE")->currentText(), "G-filter");
}

TEST_F(HubTagCommands, ACellEditWritesItsFileWithUndoAndRedo) {
    const QStringList files = {tagged("a.mp3", {{"TITLE", "a"}}),
                               tagged("b.mp3", {{"TITLE", "b"}})};
    open(files);
    VLFileListTableModel& table = *list().tableModel();
    const QModelIndex artist = cell(1, "Artist");

    // Two values typed with the separator.
    ASSERT_TRUE(table.setData(artist, "X\\\\Y"));
    waitIdle();
    EXPECT_EQ(onDisk(files, "ARTIST"), QStringList({"", "X, Y"}));
    EXPECT_EQ(table.data(artist).toString(), "X\\\\Y");
    EXPECT_EQ(hub().undoManager()->count(), 1);
    EXPECT_EQ(hub().commandRunner().undoText(), "Set Artist");

    // The text the cell shows already: nothing written, no step.
    ASSERT_TRUE(table.setData(artist, "X\\\\Y"));
    waitIdle();
    EXPECT_EQ(hub().undoManager()->count(), 1);

    // Clearing the cell removes the field; undo brings back both values, redo removes again.
    ASSERT_TRUE(table.setData(artist, ""));
    waitIdle();
    EXPECT_EQ(onDisk(files[1], "ARTIST"), "");
    undo();
    EXPECT_EQ(onDisk(files[1], "ARTIST"), "X, Y");
    EXPECT_EQ(table.data(cell(1, "Artist")).toString(), "X\\\\Y");
    redo();
    EXPECT_EQ(onDisk(files[1], "ARTIST"), "");
    // Undoing the first edit removes the field it created.
    undo();
    undo();
    EXPECT_EQ(onDisk(files[1], "ARTIST"), "");
    EXPECT_EQ(hub().commandRunner().redoText(), "Set Artist");
    redo();
    EXPECT_EQ(onDisk(files[1], "ARTIST"), "X, Y");
    EXPECT_EQ(onDisk(files), QStringList({"a", "b"}));

    // An undo after the file left the list still reaches the file.
    list().removeFiles({1});
    undo();
    EXPECT_EQ(onDisk(files[1], "ARTIST"), "");
    EXPECT_TRUE(alerts_->shown.empty());
}

TEST_F(HubTagCommands, AFailedCellWriteAsksWithTheFileAlertWritesNothingAndLeavesNoStep) {
    const QString file = tagged("a.mp3", {{"TITLE", "a"}});
    open({file});
    const QByteArray before = contentOf(file);
    auto busy = std::make_unique<velora_test::lock_holder>(file.toStdString());
    ASSERT_TRUE(busy->holds());
    alerts_->script(VLAlertResponse::first);  // Stop
    list().tableModel()->setData(cell(0, "Artist"), "New");
    waitIdle();
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(alerts_->shown[0].kind, ScriptedAlerts::Shown::Kind::batch);
    EXPECT_TRUE(alerts_->shown[0].message.contains("a.mp3"));
    EXPECT_FALSE(alerts_->shown[0].skipEnabled);
    EXPECT_EQ(contentOf(file), before);
    EXPECT_EQ(hub().undoManager()->count(), 0);
    EXPECT_EQ(list().tableModel()->data(cell(0, "Artist")).toString(), "");

    // Retry once the other writer is done.
    alerts_->script(VLAlertResponse::third, false);
    alerts_->answers.back().whileShown = [&] { busy.reset(); };
    list().tableModel()->setData(cell(0, "Artist"), "New");
    waitIdle();
    EXPECT_EQ(onDisk(file, "ARTIST"), "New");
    EXPECT_EQ(hub().undoManager()->count(), 1);
}

TEST_F(HubTagCommands, RemoveTagsActsOnTheRightClickedRowAlone) {
    const QStringList files = {tagged("a.mp3", {{"TITLE", "a"}}), tagged("b.mp3", {{"TITLE", "b"}}),
                               tagged("c.mp3", {{"TITLE", "c"}})};
    open(files);
    list().selectFiles({0, 1});
    performOnRow("removeTags:", 2);
    EXPECT_EQ(onDisk(files), QStringList({"a", "b", ""}));
    EXPECT_EQ(hub().commandRunner().undoText(), "Remove Tag");
    perform("removeTags:");
    EXPECT_EQ(onDisk(files), QStringList({"", "", ""}));
    undo();
    EXPECT_EQ(onDisk(files), QStringList({"a", "b", ""}));
}

TEST_F(HubTagCommands, SaveKeepsEachFilesOwnCoversWhenTheyDiffer) {
    const QString pictures = copy("flac-pictures.flac", "p.flac");
    const QString plain = copy("flac-tagged.flac", "t.flac");
    open({pictures, plain});
    const auto coverCount = [&](const QString& file) {
        return service().meta(*service().index(file))->metaGetCoverCount();
    };
    const std::uint64_t before = coverCount(pictures);
    const std::uint64_t plainBefore = coverCount(plain);
    ASSERT_NE(before, plainBefore);
    list().selectFiles({0, 1});
    ASSERT_FALSE(panel().makeEditedMeta().mergeCovers);
    typeInto("TITLE", "Both");
    perform("saveDocument:");
    EXPECT_EQ(onDisk(pictures), "Both");
    EXPECT_EQ(coverCount(pictures), before);
    EXPECT_EQ(coverCount(plain), plainBefore);
}

// ---- What a screen reader hears, and the Undo and Redo keys ---------------------------------

TEST_F(HubTagCommands, TheWindowWithFilesReadsAsAScreenReaderShould) {
    const QString covered = copy("mp3-id3v24.mp3", "covered.mp3");
    open({covered, tagged("b.mp3", {{"TITLE", "Second"}})});
    list().selectFiles({0});
    ASSERT_TRUE(waitFor([&] { return combo("TITLE")->isEnabled(); }));
    QCoreApplication::processEvents();

    EXPECT_EQ(vltest::accessibilityFaults(&window()), QStringList());
    // Each field of the tag panel is labelled by its row's label; a combo box's line edit, which
    // has no label of its own, is named by the row.
    for (const VLTagPanelRow& row : panel().rows()) {
        if (row.isSeparator())
            continue;
        QWidget* control = panel().control(row.identifier);
        ASSERT_NE(control, nullptr) << qPrintable(row.identifier);
        if (auto* box = qobject_cast<QComboBox*>(control)) {
            EXPECT_EQ(vltest::accessibleLabelsOf(box), QStringList{row.config.name + u':'});
            EXPECT_EQ(vltest::accessibleNameOf(box->lineEdit()), row.config.name);
        } else if (qobject_cast<QPlainTextEdit*>(control)) {
            EXPECT_EQ(vltest::accessibleLabelsOf(control), QStringList{row.config.name + u':'});
        } else {
            EXPECT_EQ(vltest::accessibleNameOf(control), row.config.name);  // a check box's text
        }
    }
    EXPECT_EQ(vltest::accessibleNameOf(combo("TITLE")), combo("TITLE")->currentText());
}

TEST_F(HubTagCommands, UndoKeysInATagFieldUndoItsTypingFirstThenTheWindowsCommand) {
    const QString file = tagged("a.mp3", {{"TITLE", "old"}});
    open({file});
    list().selectFiles({0});
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(window().windowHandle(), key, modifiers);
        waitIdle();
    };
    combo("TITLE")->setFocus();
    typeInto("TITLE", "new");
    press(Qt::Key_Tab, Qt::NoModifier);
    QWidget* next = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QComboBox*>(next) && next != combo("TITLE"))
        << "the keyboard in the next field";
    ASSERT_TRUE(commandEnabled("saveDocument:"));
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return onDisk(file) == "new"; })) << focusName();

    // The field has nothing of its own to undo: the keys reach Edit > Undo and Redo.
    ASSERT_TRUE(commandEnabled("undo:"));
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return onDisk(file) == "old"; })) << focusName();
    ASSERT_TRUE(commandEnabled("redo:"));
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitFor([&] { return onDisk(file) == "new"; })) << focusName();
    EXPECT_EQ(QApplication::focusWidget(), next);

    // Typing of its own is undone (and redone) in the field first; the file stays.
    ASSERT_TRUE(commandEnabled("undo:"));
    auto* edit = qobject_cast<QComboBox*>(next)->lineEdit();
    const QString before = edit->text();
    QTest::keyClick(window().windowHandle(), 'x');
    ASSERT_EQ(edit->text(), before + u'x') << focusName();
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), before);
    EXPECT_EQ(onDisk(file), "new");
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), before + u'x');
    EXPECT_EQ(onDisk(file), "new");
}

TEST_F(HubTagCommands, UndoKeysInTheFilterFieldUndoItsTypingFirstThenTheWindowsCommand) {
    const QString file = tagged("a.mp3", {{"TITLE", "old"}});
    open({file});
    list().selectFiles({0});
    typeInto("TITLE", "new");
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    QLineEdit* filter = window().filterField();
    ASSERT_NE(filter, nullptr);
    // A window wide enough for the toolbar to show the filter, not fold it into its menu.
    window().resize(1400, 800);
    ASSERT_TRUE(waitFor([&] { return filter->isVisible(); }));
    filter->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == filter; })) << focusName();
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(window().windowHandle(), key, modifiers);
        waitIdle();
    };

    // Saved from the filter: the reload after the save leaves the keyboard in the filter.
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return onDisk(file) == "new"; })) << focusName();
    waitIdle();
    EXPECT_EQ(QApplication::focusWidget(), filter) << focusName();
    ASSERT_TRUE(commandEnabled("undo:"));

    // A filter that keeps the file shown: a list left with no selection takes the keyboard.
    QTest::keyClick(window().windowHandle(), 'a');
    ASSERT_EQ(filter->text(), "a") << focusName();
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(filter->text().isEmpty()) << "the field's own typing is undone first";
    EXPECT_EQ(onDisk(file), "new");
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return onDisk(file) == "old"; })) << "then the window's Undo";
    ASSERT_TRUE(commandEnabled("redo:"));
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(filter->text(), "a") << "Redo redoes the field's own typing first";
    EXPECT_EQ(onDisk(file), "old");
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitFor([&] { return onDisk(file) == "new"; })) << focusName();
    EXPECT_EQ(QApplication::focusWidget(), filter) << focusName();
}

// Edit > Undo with typed, unsaved edits takes back the typing alone: the panel shows the files'
// values, Save turns off, no file is written and the history stays; Redo Typing puts it back.
// A command's Redo is not offered while typing is pending, and a new selection forgets the
// typing taken back.
TEST_F(HubTagCommands, EditUndoTakesBackTheTypingAloneAndRedoTypingPutsItBack) {
    const QStringList files = {tagged("a.mp3", {{"TITLE", "one"}, {"COMMENT", "old"}}),
                               tagged("b.mp3", {{"TITLE", "two"}})};
    open(files);
    list().selectFiles({0});
    typeInto("COMMENT", "saved");
    perform("saveDocument:");
    ASSERT_EQ(onDisk(files[0], "COMMENT"), "saved");
    const QByteArray saved = contentOf(files[0]);
    const QByteArray other = contentOf(files[1]);
    const auto expectFilesAsSaved = [&] {
        EXPECT_EQ(contentOf(files[0]), saved);
        EXPECT_EQ(contentOf(files[1]), other);
        EXPECT_EQ(hub().undoManager()->count(), 1);
        EXPECT_EQ(hub().undoManager()->index(), 1);
    };

    typeInto("COMMENT", "typed");
    typeInto("TITLE", "new title");
    EXPECT_EQ(editMenuNames(), "Undo Typing|Redo");
    perform("undo:");
    EXPECT_EQ(combo("COMMENT")->currentText(), "saved");
    EXPECT_EQ(combo("TITLE")->currentText(), "one");
    EXPECT_FALSE(panel().isDirty());
    EXPECT_FALSE(hub().isCommandEnabled(QStringLiteral("saveDocument:")));
    EXPECT_EQ(editMenuNames(), "Undo Write Tag|Redo Typing");
    expectFilesAsSaved();

    perform("redo:");
    EXPECT_EQ(combo("COMMENT")->currentText(), "typed");
    EXPECT_EQ(combo("TITLE")->currentText(), "new title");
    EXPECT_TRUE(panel().isDirty());
    EXPECT_TRUE(hub().isCommandEnabled(QStringLiteral("saveDocument:")));
    EXPECT_EQ(editMenuNames(), "Undo Typing|Redo");
    expectFilesAsSaved();

    // Taken back again, then another file chosen and this one again: nothing to put back.
    perform("undo:");
    list().selectFiles({1});
    list().selectFiles({0});
    waitIdle();
    EXPECT_EQ(editMenuNames(), "Undo Write Tag|Redo");
    expectFilesAsSaved();

    // The save undone, then typing: Undo takes back the typing before the save's Redo is offered.
    perform("undo:");
    ASSERT_EQ(onDisk(files[0], "COMMENT"), "old");
    EXPECT_EQ(editMenuNames(), "Undo|Redo Write Tag");
    typeInto("COMMENT", "again");
    EXPECT_EQ(editMenuNames(), "Undo Typing|Redo");
    EXPECT_FALSE(hub().isCommandEnabled(QStringLiteral("redo:")));
    perform("undo:");
    EXPECT_EQ(combo("COMMENT")->currentText(), "old");
    EXPECT_EQ(editMenuNames(), "Undo|Redo Typing");
    perform("redo:");
    EXPECT_EQ(combo("COMMENT")->currentText(), "again");
    perform("saveDocument:");
    EXPECT_EQ(onDisk(files[0], "COMMENT"), "again");
    EXPECT_EQ(editMenuNames(), "Undo Write Tag|Redo");
    EXPECT_EQ(hub().undoManager()->count(), 1) << "the save's new step replaced the undone one";
}

// Undo and Redo walk one history: typing taken back by Undo Typing stays above the save's step
// while that step is undone and redone, then Redo Typing puts it back, pending. The same for the
// edit a stopped save left pending for its unwritten files.
TEST_F(HubTagCommands, TypingTakenBackComesBackAfterACommandsUndoAndRedo) {
    const QStringList files = {tagged("h1.mp3", {{"TITLE", "one"}, {"COMMENT", "old"}}),
                               tagged("h2.mp3", {{"TITLE", "two"}, {"COMMENT", "old"}})};
    open(files);
    list().selectFiles({0, 1});
    typeInto("COMMENT", "C");
    perform("saveDocument:");
    ASSERT_EQ(onDisk(files, "COMMENT"), QStringList({"C", "C"}));
    std::vector<QByteArray> saved;
    for (const QString& file : files) saved.push_back(contentOf(file));

    list().selectFiles({0});
    waitIdle();
    typeInto("TITLE", "typed title");
    EXPECT_EQ(editMenuNames(), "Undo Typing|Redo");
    perform("undo:");
    EXPECT_EQ(combo("TITLE")->currentText(), "one");
    EXPECT_EQ(editMenuNames(), "Undo Write Tag|Redo Typing");
    perform("undo:");
    EXPECT_EQ(onDisk(files, "COMMENT"), QStringList({"old", "old"}));
    EXPECT_EQ(editMenuNames(), "Undo|Redo Write Tag");
    perform("redo:");
    EXPECT_EQ(contentOf(files[0]), saved[0]);
    EXPECT_EQ(contentOf(files[1]), saved[1]);
    EXPECT_EQ(editMenuNames(), "Undo Write Tag|Redo Typing");
    perform("redo:");
    EXPECT_EQ(combo("TITLE")->currentText(), "typed title");
    EXPECT_TRUE(panel().isDirty());
    EXPECT_EQ(editMenuNames(), "Undo Typing|Redo");
    EXPECT_EQ(contentOf(files[0]), saved[0]) << "Redo Typing writes nothing";
    perform("saveDocument:");
    EXPECT_EQ(onDisk(files), QStringList({"typed title", "two"}));

    // New typing leaves the commands' redo steps alone until it is written.
    perform("undo:");
    EXPECT_EQ(editMenuNames(), "Undo Write Tag|Redo Write Tag");
    typeInto("TITLE", "other");
    perform("undo:");
    EXPECT_EQ(editMenuNames(), "Undo Write Tag|Redo Typing");
}

TEST_F(HubTagCommands, TheEditAStoppedSaveLeftPendingComesBackAfterUndoAllAndRedoAll) {
    const QStringList files = {tagged("p1.mp3", {{"COMMENT", "old"}}),
                               tagged("p2.mp3", {{"COMMENT", "old"}}),
                               tagged("p3.mp3", {{"COMMENT", "old"}})};
    open(files);
    auto busy = std::make_unique<velora_test::lock_holder>(files[1].toStdString());
    ASSERT_TRUE(busy->holds());
    list().selectFiles({0, 1, 2});
    typeInto("COMMENT", "typed");
    alerts_->script(VLAlertResponse::first);  // Stop
    perform("saveDocument:");
    ASSERT_EQ(onDisk(files, "COMMENT"), QStringList({"typed", "old", "old"}));
    ASSERT_TRUE(panel().isDirty());
    busy.reset();

    perform("undo:");
    perform("undo:");
    EXPECT_EQ(onDisk(files, "COMMENT"), QStringList({"old", "old", "old"}));
    EXPECT_EQ(editMenuNames(), "Undo|Redo Write Tag");
    perform("redo:");
    EXPECT_EQ(editMenuNames(), "Undo Write Tag|Redo Typing");
    perform("redo:");
    EXPECT_EQ(combo("COMMENT")->currentText(), "typed");
    EXPECT_TRUE(panel().isDirty());
    perform("saveDocument:");
    EXPECT_EQ(onDisk(files, "COMMENT"), QStringList({"typed", "typed", "typed"}));
}

// A save leaves alone the files that hold its values already: after a save that skipped a locked
// file, the next Save writes that file alone and its Undo takes back that file alone; a Save, or
// the commit of the panel's edits before another selection, that changes no file writes nothing
// and makes no step. Force Save writes every selected file.
TEST_F(HubTagCommands, SaveWritesOnlyTheFilesItChangesAndForceSaveWritesThemAll) {
    const QStringList files = {copy("mp3-id3v24.mp3", "a.mp3"), copy("flac-tagged.flac", "b.flac"),
                               copy("vorbis.ogg", "d.ogg"), copy("mp3-id3v23.mp3", "r1.mp3")};
    open(files);
    const auto bytesNow = [&] {
        std::vector<QByteArray> bytes;
        for (const QString& file : files) bytes.push_back(contentOf(file));
        return bytes;
    };
    // A written file is read back into a new record.
    const auto recordsNow = [&] {
        std::vector<const void*> records;
        for (std::int64_t row = 0; row < 4; ++row)
            records.push_back(service().meta(row)->cpp().get());
        return records;
    };
    const std::vector<QByteArray> original = bytesNow();
    auto busy = std::make_unique<velora_test::lock_holder>(files[2].toStdString());
    ASSERT_TRUE(busy->holds());
    list().selectFiles({0, 1, 2, 3});
    typeInto("COMMENT", "C");
    alerts_->script({VLAlertResponse::second, false, [&] { busy.reset(); }});  // Skip
    perform("saveDocument:");
    ASSERT_EQ(alerts_->shown.size(), 1u);
    const std::vector<QByteArray> first = bytesNow();
    EXPECT_EQ(first[2], original[2]);
    ASSERT_TRUE(panel().isDirty());

    const std::vector<const void*> firstRecords = recordsNow();
    perform("saveDocument:");
    const std::vector<QByteArray> second = bytesNow();
    const std::vector<const void*> secondRecords = recordsNow();
    for (std::size_t i : {0u, 1u, 3u}) {
        EXPECT_EQ(second[i], first[i]) << i;
        EXPECT_EQ(secondRecords[i], firstRecords[i]) << "not written: " << i;
    }
    EXPECT_NE(second[2], first[2]);
    EXPECT_EQ(onDisk(files[2], "COMMENT"), "C");
    EXPECT_EQ(hub().undoManager()->count(), 2);
    undo();
    EXPECT_EQ(bytesNow(), first);
    redo();
    EXPECT_EQ(bytesNow(), second);

    // Every file holds the value: no write, no step, the panel clean.
    typeInto("COMMENT", "C");
    ASSERT_TRUE(panel().isDirty());
    perform("saveDocument:");
    EXPECT_FALSE(panel().isDirty());
    EXPECT_EQ(bytesNow(), second);
    EXPECT_EQ(hub().undoManager()->count(), 2);
    // So does the commit of the panel's edits when another file is chosen.
    const std::vector<const void*> beforeCommit = recordsNow();
    typeInto("COMMENT", "C");
    ASSERT_TRUE(panel().isDirty());
    list().selectFiles({0});
    waitIdle();
    EXPECT_EQ(bytesNow(), second);
    EXPECT_EQ(recordsNow(), beforeCommit);
    EXPECT_EQ(hub().undoManager()->count(), 2);
    list().selectFiles({0, 1, 2, 3});
    waitIdle();

    // Force Save writes every file (the engine itself may find nothing to change in the bytes).
    const std::vector<const void*> before = recordsNow();
    perform("forceSave:");
    EXPECT_EQ(hub().undoManager()->count(), 3);
    const std::vector<const void*> after = recordsNow();
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_NE(after[i], before[i]) << i;
}

// A save stopped at a file it could not write leaves the edits pending for the files (Save
// enabled); Undo then takes back the typing alone, and Redo Typing puts it back for Save.
TEST_F(HubTagCommands, AfterAStoppedSaveUndoTakesBackThePendingTypingAlone) {
    const QStringList files = {tagged("s1.mp3", {{"COMMENT", "old"}}),
                               tagged("s2.mp3", {{"COMMENT", "old"}}),
                               tagged("s3.mp3", {{"COMMENT", "old"}})};
    open(files);
    // Read-only and, as a test run by root writes such files all the same, locked by another
    // writer too.
    const QFileDevice::Permissions writable = QFile::permissions(files[1]);
    ASSERT_TRUE(QFile::setPermissions(files[1], QFile::ReadOwner | QFile::ReadGroup));
    auto busy = std::make_unique<velora_test::lock_holder>(files[1].toStdString());
    ASSERT_TRUE(busy->holds());
    list().selectFiles({0, 1, 2});
    typeInto("COMMENT", "typed");
    alerts_->script(VLAlertResponse::first);  // Stop
    perform("saveDocument:");
    ASSERT_EQ(onDisk(files, "COMMENT"), QStringList({"typed", "old", "old"}));
    ASSERT_TRUE(panel().isDirty());
    EXPECT_TRUE(hub().isCommandEnabled(QStringLiteral("saveDocument:")));
    std::vector<QByteArray> stopped;
    for (const QString& file : files) stopped.push_back(contentOf(file));

    EXPECT_EQ(editMenuNames(), "Undo Typing|Redo");
    perform("undo:");
    EXPECT_EQ(combo("COMMENT")->currentText(), keepPlaceholder()) << "the files' values";
    EXPECT_FALSE(panel().isDirty());
    EXPECT_FALSE(hub().isCommandEnabled(QStringLiteral("saveDocument:")));
    EXPECT_EQ(editMenuNames(), "Undo Write Tag|Redo Typing");
    for (qsizetype i = 0; i < files.size(); ++i)
        EXPECT_EQ(contentOf(files[i]), stopped[std::size_t(i)]) << i;
    EXPECT_EQ(hub().undoManager()->count(), 1);

    busy.reset();
    ASSERT_TRUE(QFile::setPermissions(files[1], writable));
    perform("redo:");
    EXPECT_EQ(combo("COMMENT")->currentText(), "typed");
    EXPECT_TRUE(hub().isCommandEnabled(QStringLiteral("saveDocument:")));
    perform("saveDocument:");
    EXPECT_EQ(onDisk(files, "COMMENT"), QStringList({"typed", "typed", "typed"}));
}

// Every file dialog and sheet of the window gives the keyboard back to the control that had it
// when it closes: on a display without a window manager nobody was active afterwards, and the
// window's keys (Ctrl+S after Add Cover) waited for a click in the list.
TEST_F(HubTagCommands, FileDialogsAndSheetsGiveTheKeyboardBack) {
    hooks_.chooseFolder = nullptr;  // the real dialogs
    hooks_.runDialog = nullptr;
    const QString file = tagged("a.mp3", {{"TITLE", "old"}});
    const QString picture = copy("cover.png", "picture.png");
    open({file});
    registerPlaylistCommands(hub());
    list().selectFiles({0});
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    QWidget* view = list().fileView();
    const auto shownDialog = [&]() -> QDialog* {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(top);
            if (dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    };
    const auto keyboardIsBack = [&] {
        QTest::qWait(50);  // lets a late deactivation of the dialog arrive
        EXPECT_EQ(QApplication::activeWindow(), &window());
        EXPECT_EQ(QApplication::focusWidget(), view) << focusName();
    };
    // Answers the dialog once it is shown.
    std::function<void(QDialog&)> answer;
    QTimer answering;
    answering.setInterval(10);
    QObject::connect(&answering, &QTimer::timeout, [&] {
        if (QDialog* dialog = shownDialog())
            answer(*dialog);
    });
    answering.start();

    answer = [](QDialog& dialog) { dialog.reject(); };
    for (const char* selector :
         {"openDocument:", "openDocumentAdd:", "copyFileTo:", "moveFileTo:", "export:", "playlist:",
          "convertTagToFilename:", "convertFilenameToTag:", "convertTagToTag:",
          "convertTextFileToTag:", "assignTrackNumbers:", "extendedTags:"}) {
        SCOPED_TRACE(selector);
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        view->setFocus();
        perform(selector);
        ASSERT_TRUE(waitFor([&] { return !shownDialog(); }));
        waitIdle();
        keyboardIsBack();
    }

    // Add Cover: the picture is shown, and Ctrl+S saves it at once.
    answer = [&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        ASSERT_NE(files, nullptr);
        files->selectFile(picture);
        dialog.accept();  // the file dialog's own accept, which takes the chosen file
    };
    view->setFocus();
    static_cast<VLTagPanelCoverSectionView&>(panel().coverSection()).section().addCover();
    answering.stop();
    ASSERT_EQ(panel().coverSection().currentCovers().size(), 1u);
    ASSERT_TRUE(commandEnabled("saveDocument:"));
    keyboardIsBack();
    QTest::keyClick(window().windowHandle(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return onDisk(file) == "old" && !panel().isDirty(); }));
    waitIdle();
    CVLMetaData written;
    vlbridge::readTag(file, 0, preferences().tagTypeMP3Read(), written, service().metaDataStore());
    EXPECT_EQ(written.metaGetCoverCount(), 1u);
}

// With a typed, unsaved edit a double click on another row's cell writes the edit, and then
// edits the cell double-clicked, with the keys typed meanwhile: the write's progress sheet waits
// for the double click instead of swallowing it, and the list's type-to-select gets no key.
TEST_F(HubTagCommands, ADoubleClickOnAnotherRowWritesTheTypingThenEditsItsCell) {
    const QStringList files = {tagged("a.mp3", {{"TITLE", "one"}, {"COMMENT", "old"}}),
                               tagged("b.mp3", {{"TITLE", "two"}, {"COMMENT", "old"}})};
    open(files);
    list().selectFiles({0});
    typeInto("COMMENT", "typed");
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    window().resize(1400, 800);  // the Title column in view
    VLFileView* view = list().fileView();
    const QModelIndex title = cell(1, "Title");
    ASSERT_TRUE(
        waitFor([&] { return view->viewport()->rect().contains(view->visualRect(title)); }));
    const QPoint at = view->viewport()->mapTo(&window(), view->visualRect(title).center());
    // Both clicks and the double click, as the window gets them from the display; the keys go
    // where the display sends them, to the write's sheet when a busy machine has opened it.
    QTest::mouseDClick(window().windowHandle(), Qt::LeftButton, {}, at);
    for (const char key : {'N', 'e', 'w'}) QTest::keyClick(QGuiApplication::focusWindow(), key);
    ASSERT_TRUE(waitFor([&] { return view->isEditing(); })) << focusName();
    EXPECT_EQ(view->currentIndex(), title);
    EXPECT_EQ(list().selectedRows(), VLRowSet{1});
    QTest::keyClick(window().windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return onDisk(files[1]) == "New"; })) << focusName();
    waitIdle();
    EXPECT_EQ(onDisk(files, "COMMENT"), QStringList({"typed", "old"}));
    EXPECT_EQ(onDisk(files), QStringList({"one", "New"}));
}

// Keys typed right after a double click on another row's cell reach its editor however long the
// write of the panel's edits that the first click started takes: the write's progress sheet,
// which would take them (or press Cancel on a space), stays closed while the cell edit waits.
TEST_F(HubTagCommands, KeysTypedWhileTheWriteBeforeADoubleClickRunsReachTheEditor) {
    const QStringList files = {copy("flac-nopadding.flac", "a.flac"),
                               tagged("b.mp3", {{"TITLE", "two"}})};
    open(files);
    // The write of the first file waits in the writing thread until the test lets it go (at the
    // latest when the test ends).
    struct HeldWrite {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        std::atomic<bool> waiting = false;
        void release() {
            {
                const std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        }
    };
    auto held = std::make_shared<HeldWrite>();
    const std::unique_ptr<HeldWrite, void (*)(HeldWrite*)> releaseAtEnd(
        held.get(), [](HeldWrite* write) { write->release(); });
    flac_file_testing::set_file_wrapper(
        [held](std::shared_ptr<stream_io::file> file, flac_file_testing::file_role role) {
            if (role == flac_file_testing::file_role::target) {
                held->waiting = true;
                std::unique_lock lock(held->mutex);
                held->changed.wait(lock, [&] { return held->released; });
            }
            return file;
        });
    list().selectFiles({0});
    typeInto("COMMENT", "typed");
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    window().resize(1400, 800);  // the Title column in view
    VLFileView* view = list().fileView();
    const QModelIndex title = cell(1, "Title");
    ASSERT_TRUE(
        waitFor([&] { return view->viewport()->rect().contains(view->visualRect(title)); }));
    const QPoint at = view->viewport()->mapTo(&window(), view->visualRect(title).center());

    QTest::mouseDClick(window().windowHandle(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitFor([&] { return held->waiting.load(); })) << "the write runs";
    // Past the sheet's delay (it began with the first click): its opening has been tried.
    QTest::qWait(3 * QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // The keys go where the display sends them: to the window that has the keyboard.
    for (const char key : {'N', 'e', 'w', ' ', '1'}) {
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no sheet covers the list";
        QTest::keyClick(QGuiApplication::focusWindow(), key);
    }
    held->release();

    ASSERT_TRUE(waitFor([&] { return view->isEditing(); })) << focusName();
    EXPECT_EQ(view->currentIndex(), title);
    EXPECT_EQ(view->editedText().value_or(QString()), "New 1");
    QTest::keyClick(window().windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return onDisk(files[1]) == "New 1"; })) << focusName();
    waitIdle();
    flac_file_testing::set_file_wrapper({});
    EXPECT_EQ(onDisk(files[0], "COMMENT"), "typed");
}

// A double click on b003's Title cell while the panel's genre, typed for the files selected, is
// written by the double click's first click and meets b001, which another program locks: the
// write's alert comes up while the user types into the cell.
class TypingBesideAWrite : public HubTagCommands {
protected:
    struct Fixture {
        QStringList files;
        std::unique_ptr<velora_test::lock_holder> busy;
        QByteArray lockedBytes;
        QPoint titleAt;
        QModelIndex title;
    };
    // b001..b003 in the folder; the genre is typed for the rows `selected`; the Title cell of
    // `row` is the one double-clicked.
    Fixture setUpDoubleClick(const QString& folder, const VLRowSet& selected, int row = 2) {
        Fixture fixture;
        for (const char* name : {"b001", "b002", "b003"}) {
            fixture.files.append(tagged(folder + u'/' + QLatin1String(name) + ".mp3",
                                        {{"TITLE", QStringLiteral("T-") + QLatin1String(name)},
                                         {"GENRE", "old"}}));
        }
        open(fixture.files);
        VLErrorService::setAlertPresenter(std::make_shared<VLErrorAlertDialog>());
        fixture.busy = std::make_unique<velora_test::lock_holder>(fixture.files[0].toStdString());
        EXPECT_TRUE(fixture.busy->holds());
        fixture.lockedBytes = contentOf(fixture.files[0]);
        list().selectFiles(selected);
        typeInto("GENRE", "G-x");
        window().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
        window().resize(1400, 800);  // the Title column in view
        VLFileView* view = list().fileView();
        fixture.title = cell(row, "Title");
        EXPECT_TRUE(waitFor(
            [&] { return view->viewport()->rect().contains(view->visualRect(fixture.title)); }));
        fixture.titleAt =
            view->viewport()->mapTo(&window(), view->visualRect(fixture.title).center());
        return fixture;
    }
    void TearDown() override {
        VLErrorService::setAlertPresenter(alerts_);
        HubTagCommands::TearDown();
    }
    // The user's part, played from the event loop, whichever loop turns it (an alert's own loop
    // among them): each step waits until its state holds, then acts.
    class User {
    public:
        User() {
            QObject::connect(&turns_, &QTimer::timeout, [this] { run(); });
            turns_.start(5);
            sinceStart_.start();
        }
        // Waits until `holds` answers true.
        void waitUntil(std::function<bool()> holds) { steps_.push_back(std::move(holds)); }
        // Acts once, when the steps before have ended.
        void act(std::function<void()> action) {
            steps_.push_back([action = std::move(action)] {
                action();
                return true;
            });
            actions_.insert(steps_.size() - 1);
        }
        // Presses the key as the display does: the window system delivers it at once to the
        // window that has the keyboard now, before any other event is handled.
        void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                   const QString& text = {}) {
            act([key, modifiers, text] {
                QWindow* keyboard = QGuiApplication::focusWindow();
                ASSERT_NE(keyboard, nullptr);
                qt_handleKeyEvent(keyboard, QEvent::KeyPress, key, modifiers, text);
                qt_handleKeyEvent(keyboard, QEvent::KeyRelease, key, modifiers, text);
            });
        }
        // Types the text key by key, `gap` milliseconds apart (0: at once).
        void type(const QString& text, int gap) {
            for (const QChar character : text) {
                if (gap > 0)
                    pause(gap);
                const int key = character == u' '
                                    ? int(Qt::Key_Space)
                                    : int(Qt::Key_A) + (character.toUpper().unicode() - u'A');
                press(key, Qt::NoModifier, QString(character));
            }
        }
        // Lets the milliseconds pass, as between two keys.
        void pause(int milliseconds) {
            act([this] { sinceKey_.start(); });
            waitUntil([this, milliseconds] { return sinceKey_.elapsed() >= milliseconds; });
        }
        bool done() const { return next_ == steps_.size(); }
        // Whether a step waited in vain: the user then stopped at the alert and gave up.
        bool gaveUp() const { return gaveUp_; }

    private:
        void run() {
            constexpr qint64 patienceMilliseconds = 15'000;
            if (!done() && sinceStart_.elapsed() > patienceMilliseconds) {
                gaveUp_ = true;
                next_ = steps_.size();
                VLErrorService::answerOpenAlerts(VLOpenAlertsAnswer::asStop);
                return;
            }
            while (next_ < steps_.size()) {
                const std::size_t step = next_;
                // An action moves on first: what it starts may turn the event loop again.
                if (actions_.contains(step))
                    ++next_;
                if (!steps_[step]())
                    return;
                if (next_ == step)
                    ++next_;
            }
        }

        QTimer turns_;
        std::vector<std::function<bool()>> steps_;
        std::set<std::size_t> actions_;
        std::size_t next_ = 0;
        QElapsedTimer sinceKey_;
        QElapsedTimer sinceStart_;
        bool gaveUp_ = false;
    };
    static QMessageBox* shownAlert() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* alert = qobject_cast<QMessageBox*>(window); alert && alert->isVisible())
                return alert;
        }
        return nullptr;
    }
    // After the user's answer: the cell's editor opens with every key typed, Return writes the
    // title to b003 alone, and the genre waits for b001 until its lock goes.
    void expectTitleAloneThenGenre(const Fixture& fixture, const QString& typed,
                                   const QStringList& genresAfterTitle) {
        VLFileView* view = list().fileView();
        ASSERT_TRUE(waitFor([&] { return view->isEditing(); })) << focusName();
        EXPECT_EQ(view->currentIndex(), fixture.title);
        EXPECT_EQ(list().selectedRows(), VLRowSet{2});
        EXPECT_EQ(view->editedText().value_or(QString()), typed);
        QTest::keyClick(window().windowHandle(), Qt::Key_Return);
        EXPECT_TRUE(waitFor([&] { return onDisk(fixture.files[2]) == typed; })) << focusName();
        waitIdle();
        EXPECT_EQ(contentOf(fixture.files[0]), fixture.lockedBytes);
        EXPECT_EQ(onDisk(fixture.files), QStringList({"T-b001", "T-b002", typed}));
        EXPECT_EQ(onDisk(fixture.files, "GENRE"), genresAfterTitle);

        // The genre waits for its file: the file alone shows it, and Save writes it there.
        EXPECT_TRUE(hub().hasParkedEdits());
        list().selectFiles({0});
        EXPECT_TRUE(panel().isDirty());
        EXPECT_EQ(combo("GENRE")->currentText(), "G-x");
        fixture.busy->release();
        VLErrorService::setAlertPresenter(alerts_);
        perform("saveDocument:");
        EXPECT_EQ(onDisk(fixture.files[0], "GENRE"), "G-x");
        EXPECT_EQ(onDisk(fixture.files[2], "GENRE"), "old");
        EXPECT_FALSE(hub().hasUnsavedEdits());
    }
};

// Ctrl+A right after the double click, then the title typed on at once: no key answers the
// alert (the space would press its Stop), Ctrl+A selects the cell's text rather than every row,
// and the user's own Stop leaves the editor holding the whole title.
TEST_F(TypingBesideAWrite, CtrlAThenTypingAfterADoubleClickNeverAnswersTheClicksAlert) {
    const Fixture fixture = setUpDoubleClick(QStringLiteral("ctrl-a"), {0});
    const QString typed = QStringLiteral("New song title");
    User user;
    QPointer<QMessageBox> alert;
    bool alertModal = true;
    user.act([&] {
        QTest::mouseDClick(window().windowHandle(), Qt::LeftButton, {}, fixture.titleAt);
    });
    user.press(Qt::Key_A, Qt::ControlModifier);
    user.type(typed, 80);
    user.waitUntil([&] { return (alert = shownAlert()) != nullptr; });
    user.act([&] {
        alertModal = QApplication::activeModalWidget() != nullptr;
        QTest::mouseClick(alert->buttons().at(0), Qt::LeftButton);  // the user's own Stop
    });
    ASSERT_TRUE(waitFor([&] { return user.done(); }));
    ASSERT_FALSE(user.gaveUp()) << "the write's alert came; " << focusName();
    EXPECT_FALSE(alertModal) << "it left the keyboard to the cell";
    expectTitleAloneThenGenre(fixture, typed, {"old", "old", "old"});
}

// Keys typed steadily while the alert is up all reach the cell, in order, and none answers the
// alert; Ctrl+S brings it forward with the keyboard and answers nothing. After the user's Stop
// the editor holds the whole text; after Skip (the genre typed for b001 and b002) b002 gets the
// genre, and the title reaches b003 alone.
TEST_F(TypingBesideAWrite, KeysTypedWhileTheClicksAlertIsUpAllReachTheCell) {
    struct Case {
        const char* name;
        int gap;
        VLRowSet selected;
        int answer;  // the button: 0 Stop, 1 Skip
        bool saveKey;
        QStringList genres;
    };
    const std::vector<Case> cases = {
        {"50 ms a key, Stop", 50, {0}, 0, false, {"old", "old", "old"}},
        {"80 ms a key, Ctrl+S, Stop", 80, {0}, 0, true, {"old", "old", "old"}},
        {"80 ms a key, Skip", 80, {0, 1}, 1, false, {"old", "G-x", "old"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture fixture = setUpDoubleClick(QStringLiteral("c%1").arg(round++), c.selected);
        const QString typed = c.gap == 50 ? QStringLiteral("abcdefghijklmnopqrst")
                                          : QStringLiteral("the quick brown fox jumps over");
        User user;
        QPointer<QMessageBox> alert;
        bool answeredByTyping = false;
        bool forwardBySaveKey = !c.saveKey;
        user.act([&] {
            QTest::mouseDClick(window().windowHandle(), Qt::LeftButton, {}, fixture.titleAt);
        });
        user.type(typed.left(3), 0);
        user.waitUntil([&] { return (alert = shownAlert()) != nullptr; });
        user.type(typed.mid(3), c.gap);
        user.act([&] { answeredByTyping = !alert || !alert->isVisible(); });
        if (c.saveKey) {
            user.press(Qt::Key_S, Qt::ControlModifier);
            user.waitUntil([&] { return !alert || QApplication::activeModalWidget() == alert; });
            user.act([&] { forwardBySaveKey = alert && alert->isVisible(); });
        }
        user.act([&] {
            if (alert)
                QTest::mouseClick(alert->buttons().at(c.answer), Qt::LeftButton);
        });
        ASSERT_TRUE(waitFor([&] { return user.done(); }));
        ASSERT_FALSE(user.gaveUp()) << "the alert came; " << focusName();
        EXPECT_FALSE(answeredByTyping) << "the typing answered the alert";
        EXPECT_TRUE(forwardBySaveKey) << "Ctrl+S brings the alert forward, answering nothing";
        expectTitleAloneThenGenre(fixture, typed, c.genres);
    }
}

// Return in the cell while the alert waits beside it ends the edit: the alert then takes the
// keyboard, and the cell's text is written to b003 once the alert has been answered, behind the
// write that asked.
TEST_F(TypingBesideAWrite, ReturnWhileTheClicksAlertWaitsWritesTheCellAfterItsAnswer) {
    const Fixture fixture = setUpDoubleClick(QStringLiteral("return"), {0});
    const QString typed = QStringLiteral("typed then ended");
    User user;
    QPointer<QMessageBox> alert;
    QString b003WhileAsked;
    user.act([&] {
        QTest::mouseDClick(window().windowHandle(), Qt::LeftButton, {}, fixture.titleAt);
    });
    user.type(typed.left(3), 0);
    user.waitUntil([&] { return (alert = shownAlert()) != nullptr; });
    user.type(typed.mid(3), 50);
    user.press(Qt::Key_Return);
    user.waitUntil([&] { return !alert || QApplication::activeModalWidget() == alert; });
    user.act([&] {
        b003WhileAsked = onDisk(fixture.files[2]);
        if (alert)
            QTest::mouseClick(alert->buttons().at(0), Qt::LeftButton);
    });
    ASSERT_TRUE(waitFor([&] { return user.done(); }));
    ASSERT_FALSE(user.gaveUp()) << "the alert took the keyboard; " << focusName();
    EXPECT_EQ(b003WhileAsked, "T-b003") << "the cell's write waits for the answer";
    EXPECT_TRUE(waitFor([&] { return onDisk(fixture.files[2]) == typed; })) << focusName();
    waitIdle();
    EXPECT_FALSE(list().fileView()->isEditing()) << "the edit ended at Return on the last row";
    EXPECT_EQ(contentOf(fixture.files[0]), fixture.lockedBytes);
    EXPECT_EQ(onDisk(fixture.files), QStringList({"T-b001", "T-b002", typed}));
    EXPECT_EQ(onDisk(fixture.files, "GENRE"), QStringList({"old", "old", "old"}));
}

// While the alert waits beside the cell edit, nothing but that edit takes input. Each case plays
// the user's part once the alert has shown beside the double-clicked Title cell (keys 60 ms
// apart, clicks on the window), then answers Stop if the alert is still up:
// - Return ends the edit in b002 and opens no hidden edit in b003: the alert takes the keyboard,
//   and the Space and Return that follow answer it, not another cell;
// - Tab moves the edit along b003's cells, each text landing in its own cell, and no other
//   window opens (Tab no longer reaches the toolbar);
// - a right click on the row, or a click on the menu bar, while the alert waits trashes no file:
//   it ends the edit, brings the alert forward, and the typed title is written after the answer;
// - a click on the tag panel's Artist field brings the alert forward; the keys typed on never
//   reach the panel, and the cell's text is written after the answer.
TEST_F(TypingBesideAWrite, NothingButTheCellEditTakesInputWhileTheClicksAlertWaits) {
    const ScopedEnvironment home("HOME", QFile::encodeName(path("home")));
    const ScopedEnvironment data("XDG_DATA_HOME", QFile::encodeName(path("home/data")));
    struct Played {
        const Fixture& fixture;
        QPointer<QMessageBox> alert;
        QPointer<QMenu> menu;
        QString artistWhileAsked;
        bool trashedWhileAsked = false;
        bool otherWindow = false;
        bool otherAlert = false;
        bool editAfterReturn = false;
    };
    enum class Click { rowMenu, menuBar };
    struct Case {
        const char* name;
        int row;
        std::function<void(User&, Played&)> play;
        QStringList titles;
        // b003's cells after Title, when Tab moved the edit there.
        QStringList nextCells;
    };
    const auto typeKeys = [](User& user, const QString& text) { user.type(text, 60); };
    const auto pressKey = [](User& user, int key, const QString& text) {
        user.pause(60);
        user.press(key, Qt::NoModifier, text);
    };
    // Clicks where the case says once the title is typed; a menu that opens all the same has its
    // Move to Trash chosen, as the user would.
    const auto clickThenTrash = [this](User& user, Played& played, Click click) {
        user.pause(60);
        user.act([this, &played, click] {
            QWindow* handle = window().windowHandle();
            if (click == Click::rowMenu) {
                QTest::mouseClick(handle, Qt::RightButton, {}, played.fixture.titleAt);
            } else if (click == Click::menuBar) {
                QMenuBar* bar = window().menuBar();
                const QRect file = bar->actionGeometry(bar->actions().at(0));
                QTest::mouseClick(handle, Qt::LeftButton, {}, bar->mapTo(&window(), file.center()));
            }
        });
        user.waitUntil([&played] {
            played.menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return played.menu || QApplication::activeModalWidget() == played.alert;
        });
        user.act([&played] {
            if (!played.menu)
                return;
            for (QAction* action : played.menu->actions()) {
                if (action->objectName() == u"deleteFile:" && action->isEnabled())
                    action->trigger();
            }
            played.menu->close();
            played.trashedWhileAsked = !QFileInfo::exists(played.fixture.files[2]);
        });
    };
    const std::vector<Case> cases = {
        {"Return, Space, Return",
         1,
         [&](User& user, Played& played) {
             typeKeys(user, "abc");
             pressKey(user, Qt::Key_Return, "\r");
             user.act([this, &played] {
                 played.editAfterReturn =
                     list().hasWaitingCellEdit() || list().fileView()->isEditing();
             });
             pressKey(user, Qt::Key_Space, " ");
             pressKey(user, Qt::Key_Return, "\r");
         },
         {"T-b001", "abc", "T-b003"},
         {}},
        {"Tab through three cells",
         2,
         [&](User& user, Played&) {
             typeKeys(user, "AAA");
             pressKey(user, Qt::Key_Tab, "\t");
             typeKeys(user, "BBB");
             pressKey(user, Qt::Key_Tab, "\t");
             typeKeys(user, "CCC");
         },
         {"T-b001", "T-b002", "AAA"},
         {"BBB", "CCC"}},
        {"Delete from the row's menu",
         2,
         [&](User& user, Played& played) {
             typeKeys(user, "My new title");
             clickThenTrash(user, played, Click::rowMenu);
         },
         {"T-b001", "T-b002", "My new title"},
         {}},
        {"Move to Trash from the menu bar",
         2,
         [&](User& user, Played& played) {
             typeKeys(user, "My new title");
             clickThenTrash(user, played, Click::menuBar);
         },
         {"T-b001", "T-b002", "My new title"},
         {}},
        {"a click on the panel",
         2,
         [&](User& user, Played& played) {
             typeKeys(user, "xyz");
             user.pause(60);
             user.act([this] {
                 QLineEdit* artist = combo("ARTIST")->lineEdit();
                 QTest::mouseClick(window().windowHandle(), Qt::LeftButton, {},
                                   artist->mapTo(&window(), artist->rect().center()));
             });
             user.pause(60);
             user.press(Qt::Key_A, Qt::ControlModifier);
             typeKeys(user, "Apanel");
             user.act([this, &played] {
                 played.artistWhileAsked = combo("ARTIST")->lineEdit()->text();
             });
         },
         {"T-b001", "T-b002", "xyz"},
         {}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture fixture = setUpDoubleClick(QStringLiteral("n%1").arg(round++), {0}, c.row);
        Played played{fixture};
        User user;
        const auto noteOtherWindows = [&] {
            for (QWidget* shown : QApplication::topLevelWidgets()) {
                if (shown->isVisible() && shown != &window() && shown != played.alert)
                    played.otherWindow = true;
            }
        };
        // Another alert (a file gone) is answered, so that a failing case comes to its end.
        QTimer otherAlerts;
        QObject::connect(&otherAlerts, &QTimer::timeout, [&] {
            QMessageBox* shown = shownAlert();
            if (user.done() && shown && shown != played.alert) {
                played.otherAlert = true;
                shown->buttons().at(0)->click();
            }
        });
        otherAlerts.start(50);
        user.act([&] {
            QTest::mouseDClick(window().windowHandle(), Qt::LeftButton, {}, fixture.titleAt);
        });
        user.waitUntil([&] { return (played.alert = shownAlert()) != nullptr; });
        c.play(user, played);
        user.act([&] {
            if (!c.nextCells.isEmpty())
                noteOtherWindows();
            if (played.alert && played.alert->isVisible())
                QTest::mouseClick(played.alert->buttons().at(0), Qt::LeftButton);  // Stop
        });
        ASSERT_TRUE(waitFor([&] { return user.done(); }));
        ASSERT_FALSE(user.gaveUp()) << "the alert came; " << focusName();
        EXPECT_TRUE(waitFor([&] { return !played.alert || !played.alert->isVisible(); }));
        EXPECT_FALSE(played.trashedWhileAsked) << "the file went to the Trash while asked";
        EXPECT_TRUE(played.artistWhileAsked.isEmpty())
            << "the panel took keys: " << played.artistWhileAsked.toStdString();
        EXPECT_FALSE(played.otherWindow) << "a key reached the toolbar";
        EXPECT_FALSE(played.editAfterReturn) << "Return opened a hidden edit of the next row";

        VLFileView* view = list().fileView();
        if (!c.nextCells.isEmpty()) {
            // The last cell's edit opens after the answer with its text; Return writes it.
            ASSERT_TRUE(waitFor([&] { return view->isEditing(); })) << focusName();
            EXPECT_EQ(view->editedText().value_or(QString()), c.nextCells.last());
            QTest::keyClick(window().windowHandle(), Qt::Key_Return);
        }
        EXPECT_TRUE(waitFor([&] { return onDisk(fixture.files) == c.titles; }))
            << onDisk(fixture.files).join(u'|').toStdString() << "; " << focusName();
        waitIdle();
        EXPECT_FALSE(view->isEditing()) << "no other edit opened";
        EXPECT_EQ(contentOf(fixture.files[0]), fixture.lockedBytes);
        if (c.nextCells.isEmpty())
            EXPECT_EQ(onDisk(fixture.files, "ARTIST"), QStringList({"", "", ""}));
        EXPECT_FALSE(played.otherAlert);
        const int title = fixture.title.column();
        int visual = view->horizontalHeader()->visualIndex(title);
        for (const QString& text : c.nextCells) {
            // The next editable cell of b003's row, as Tab finds it.
            QModelIndex next;
            while (!next.isValid() && ++visual < view->horizontalHeader()->count()) {
                const QModelIndex candidate =
                    list().tableModel()->index(2, view->horizontalHeader()->logicalIndex(visual));
                if (!view->isColumnHidden(candidate.column()) &&
                    (candidate.flags() & Qt::ItemIsEditable))
                    next = candidate;
            }
            EXPECT_EQ(next.data(Qt::EditRole).toString(), text);
        }
        fixture.busy->release();
        hub().discardUnsavedEdits();
    }
}

TEST_F(HubTagCommands, SaveKeyRightBehindTheLastKeystrokeSavesWhatWasTyped) {
    const QString file = tagged("a.mp3", {{"TITLE", "old"}});
    open({file});
    list().selectFiles({0});
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    QLineEdit* title = combo("TITLE")->lineEdit();
    combo("TITLE")->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == combo("TITLE"); }))
        << focusName();
    title->selectAll();
    waitIdle();
    ASSERT_FALSE(hub().action(QStringLiteral("saveDocument:"))->isEnabled());

    // The keys arrive together, as a fast typist's do: no turn of the event loop between the
    // last keystroke and Ctrl+S.
    for (const char key : {'n', 'e', 'w'}) QTest::keyClick(window().windowHandle(), key);
    QTest::keyClick(window().windowHandle(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return onDisk(file) == "new"; }))
        << "the typed title is saved; on disk: " << onDisk(file).toStdString()
        << ", typed: " << title->text().toStdString() << ", " << focusName();
    waitIdle();
    EXPECT_FALSE(panel().isDirty());
}

// Lines copied from a text editor and pasted into the Title row, or into a Title cell, are saved
// as one line.
TEST_F(HubTagCommands, TextPastedIntoAOneLineFieldIsSavedAsOneLine) {
    const QStringList files = {tagged("a.mp3", {{"TITLE", "old"}}),
                               tagged("b.mp3", {{"TITLE", "b"}})};
    open(files);
    list().selectFiles({0});
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    combo("TITLE")->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == combo("TITLE"); }))
        << focusName();
    combo("TITLE")->lineEdit()->selectAll();
    QGuiApplication::clipboard()->setText("Line Alpha\nLine Beta\n");
    QTest::keyClick(window().windowHandle(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(window().windowHandle(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return onDisk(files[0]) == "Line Alpha Line Beta"; }))
        << onDisk(files[0]).toStdString();

    list().editCell(1, cell(1, "Title").column());
    auto* line = qobject_cast<QLineEdit*>(list().fileView()->openEditor());
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keySequence(line, QKeySequence::Paste);
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return onDisk(files[1]) == "Line Alpha Line Beta"; }))
        << onDisk(files[1]).toStdString();
}

// The list shown anew (as after every command) while the tag panel holds unsaved edits: the
// reset of the list's selection writes nothing and adds no step. Ctrl+S without an unsaved edit
// (Save disabled) runs nothing either, wherever the keyboard is; Force Save writes the panel's
// values all the same, as a step of its own.
TEST_F(HubTagCommands, NothingToSaveAddsNoStep) {
    const QString file = tagged("a.mp3", {{"TITLE", "old"}});
    open({file});
    list().selectFiles({0});
    const QByteArray before = contentOf(file);
    typeInto("TITLE", "typed");
    ASSERT_TRUE(panel().isDirty());
    list().reloadFileList();
    waitIdle();
    EXPECT_EQ(hub().undoManager()->count(), 0);
    EXPECT_EQ(contentOf(file), before);

    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    typeInto("TITLE", "new");
    QTest::keyClick(window().windowHandle(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return onDisk(file) == "new"; }));
    waitIdle();
    ASSERT_EQ(hub().undoManager()->count(), 1);
    const QByteArray saved = contentOf(file);
    for (QWidget* focus :
         {static_cast<QWidget*>(combo("TITLE")), static_cast<QWidget*>(list().fileView())}) {
        focus->setFocus();
        waitIdle();
        ASSERT_FALSE(hub().action(QStringLiteral("saveDocument:"))->isEnabled());
        QTest::keyClick(window().windowHandle(), Qt::Key_S, Qt::ControlModifier);
        waitIdle();
        EXPECT_EQ(hub().undoManager()->count(), 1) << focusName();
        EXPECT_EQ(contentOf(file), saved);
    }

    QTest::keyClick(window().windowHandle(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    waitIdle();
    EXPECT_EQ(hub().undoManager()->count(), 2);
}

// ---- Copy, Cut and Paste
// --------------------------------------------------------------------------

TEST_F(HubTagCommands, PastePairsOneCopyWithEveryTargetAndSeveralWithTheLowest) {
    QStringList files;
    for (int i = 0; i < 5; ++i)
        files.append(
            tagged(QStringLiteral("f%1.mp3").arg(i), {{"TITLE", QStringLiteral("t%1").arg(i)}}));
    open(files);

    list().selectFiles({0});
    perform("copy:");
    EXPECT_EQ(pasteboard_->count(), 1u);
    // The clipboard carries the file for other programs.
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(clipboard, nullptr);
    EXPECT_EQ(clipboard->urls(), QList<QUrl>{QUrl::fromLocalFile(files[0])});

    list().selectFiles({2, 3, 4});
    perform("paste:");
    EXPECT_EQ(onDisk(files), QStringList({"t0", "t1", "t0", "t0", "t0"}));
    undo();
    EXPECT_EQ(onDisk(files), QStringList({"t0", "t1", "t2", "t3", "t4"}));

    // Three copies onto two rows: copies 0 and 1.
    list().selectFiles({0, 1, 2});
    perform("copy:");
    list().selectFiles({3, 4});
    perform("paste:");
    EXPECT_EQ(onDisk(files), QStringList({"t0", "t1", "t2", "t0", "t1"}));
}

// The language of the file's first ID3v2 comment frame, read from its bytes.
QByteArray commentLanguage(const QString& file) {
    const QByteArray bytes = contentOf(file);
    const qsizetype frame = bytes.indexOf("COMM");
    // Identifier, size and flags (10 bytes), the encoding byte, then the language.
    return frame < 0 ? QByteArray() : bytes.mid(frame + 11, 3);
}

TEST_F(HubTagCommands, PasteWritesEachCommentInTheLanguageItWasCopiedWith) {
    const QString source = tagged("source.mp3", {{"TITLE", "s"}, {"COMMENT", "Hallo"}});
    const QString target = tagged("target.mp3", {{"TITLE", "t"}});
    // The source's comment becomes German, as another tagger would have written it.
    QByteArray bytes = contentOf(source);
    const qsizetype language = bytes.indexOf("COMM") + 11;
    ASSERT_EQ(bytes.mid(language, 3), "eng");
    bytes.replace(language, 3, "deu");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    open({source, target});
    list().selectFiles({0});
    perform("copy:");
    // The copy's fields are the comment's as they were: the language is not among them.
    const std::vector<CVLMetaData> copies = pasteboard_->internalPasteboard();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(vlbridge::metaGet(copies[0], "COMMENT"), "Hallo");
    EXPECT_FALSE(vlbridge::metaExists(copies[0], "COMMENT deu"));
    list().selectFiles({1});
    perform("paste:");
    EXPECT_EQ(onDisk(target, "COMMENT"), "Hallo");
    EXPECT_EQ(commentLanguage(target), "deu");
    EXPECT_EQ(commentLanguage(source), "deu");
}

TEST_F(HubTagCommands, CutThenPasteRestoresAndCopiedCoversOutliveAnotherFolder) {
    const QString pictures = copy("flac-pictures.flac", "A/p.flac");
    open({pictures});
    const std::uint64_t covers = service().meta(0)->metaGetCoverCount();
    ASSERT_GT(covers, 0u);
    list().selectFiles({0});
    perform("cut:");
    EXPECT_EQ(onDisk(pictures), "");
    EXPECT_EQ(service().meta(0)->metaGetCoverCount(), 0u);
    EXPECT_EQ(listedNames(), QStringList{"p.flac"}) << "the file stays in the list";
    perform("paste:");
    EXPECT_EQ(onDisk(pictures), "Pictures");
    EXPECT_EQ(service().meta(0)->metaGetCoverCount(), covers);

    // Another folder replaces the list and empties the store; the copies keep their payloads.
    const QString other = copy("flac-tagged.flac", "B/t.flac");
    open({path("B")});
    ASSERT_EQ(listedNames(), QStringList{"t.flac"});
    list().selectFiles({0});
    perform("paste:");
    CVLMetaData written;
    service().readTags(other, 0, written);
    EXPECT_EQ(vlbridge::metaGet(written, "TITLE"), "Pictures");
    EXPECT_EQ(written.metaGetCoverCount(), covers);
}

TEST_F(HubTagCommands, WithoutCopiesAPathCopiedAsTextReplacesTheList) {
    const QString first = tagged("a.mp3", {{"TITLE", "a"}});
    const QString second = tagged("b.mp3", {{"TITLE", "b"}});
    open({first});
    QGuiApplication::clipboard()->setText(second + "\n");
    perform("paste:");
    EXPECT_EQ(listedNames(), QStringList{"b.mp3"});
    // Text that is no path pastes nothing.
    QGuiApplication::clipboard()->setText("not a path");
    perform("paste:");
    EXPECT_EQ(listedNames(), QStringList{"b.mp3"});
}

// ---- Previous, Next, Remove from List, Move to Trash
// ---------------------------------------------

TEST_F(HubTagCommands, PreviousAndNextMoveASingleSelection) {
    QStringList files;
    for (int i = 0; i < 6; ++i) files.append(tagged(QStringLiteral("f%1.mp3").arg(i), {}));
    open(files);
    list().selectFiles({});  // the load selected every file
    const auto selected = [&] { return list().selectedRows(); };

    perform("selectPrevious:");
    EXPECT_TRUE(selected().empty()) << "nothing selected: Previous does nothing";
    hub().perform("selectNext:");  // enabled while the list can move on
    EXPECT_EQ(selected(), VLRowSet{0});
    perform("selectPrevious:");
    EXPECT_EQ(selected(), VLRowSet{0});

    list().selectFiles({2, 3, 4});
    hub().perform("selectNext:");
    EXPECT_EQ(selected(), VLRowSet{5});
    hub().perform("selectNext:");
    EXPECT_EQ(selected(), VLRowSet{5}) << "the last row";
    hub().perform("selectPrevious:");
    EXPECT_EQ(selected(), VLRowSet{4});
}

TEST_F(HubTagCommands, PreviousAndNextMoveFromTheRowSelectedLastAsTheirItemsSay) {
    QStringList files;
    for (int i = 0; i < 6; ++i) files.append(tagged(QStringLiteral("f%1.mp3").arg(i), {}));
    open(files);
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        VLFileView* view = list().fileView();
        const QRect cell = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, cell.center());
    };
    const auto enabled = [&](const char* selector) {
        hub().validateCommands();
        return hub().action(QString::fromLatin1(selector))->isEnabled();
    };
    const auto selected = [&] { return list().selectedRows(); };

    // Row 3, then row 0 added: Previous has nowhere to go from row 0.
    click(3);
    click(0, Qt::ControlModifier);
    ASSERT_EQ(selected(), (VLRowSet{0, 3}));
    EXPECT_FALSE(enabled("selectPrevious:"));
    // Row 0, then row 3 added: Previous goes from row 3.
    click(0);
    click(3, Qt::ControlModifier);
    ASSERT_EQ(selected(), (VLRowSet{0, 3}));
    EXPECT_TRUE(enabled("selectPrevious:"));
    perform("selectPrevious:");
    EXPECT_EQ(selected(), (VLRowSet{2}));

    // The last row, with row 2 added and taken out again: Next has nowhere to go.
    click(5);
    click(2, Qt::ControlModifier);
    click(2, Qt::ControlModifier);
    ASSERT_EQ(selected(), VLRowSet{5});
    EXPECT_FALSE(enabled("selectNext:"));
    EXPECT_TRUE(enabled("selectPrevious:"));
    perform("selectPrevious:");
    EXPECT_EQ(selected(), VLRowSet{4});
}

TEST_F(HubTagCommands, RemoveFromListThenReloadBringsTheRowsBack) {
    tagged("Music/a.mp3", {});
    tagged("Music/b.mp3", {});
    tagged("Music/c.mp3", {});
    open({path("Music")});
    ASSERT_EQ(listedNames().size(), 3);
    list().selectFiles({0, 2});
    perform("removeFile:");
    EXPECT_EQ(listedNames().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(path("Music/a.mp3")));
    perform("reload:");
    EXPECT_EQ(listedNames().size(), 3);
}

TEST_F(HubTagCommands, MoveToTrashOfThreeFilesWithOneGone) {
    const ScopedEnvironment home("HOME", QFile::encodeName(path("home")));
    const ScopedEnvironment data("XDG_DATA_HOME", QFile::encodeName(path("home/data")));
    const QStringList files = {tagged("a.mp3", {}), tagged("b.mp3", {}), tagged("c.mp3", {}),
                               tagged("d.mp3", {})};
    open(files);
    QFile::remove(files[1]);
    list().selectFiles({0, 1, 2});
    perform("deleteFile:");
    EXPECT_EQ(listedNames(), QStringList{"d.mp3"});
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_TRUE(alerts_->shown[0].message.contains("b.mp3"))
        << qPrintable(alerts_->shown[0].message);
    const QDir trash(path("home/data/Trash/files"));
    EXPECT_EQ(trash.entryList(QDir::Files, QDir::Name), QStringList({"a.mp3", "c.mp3"}));
    EXPECT_FALSE(QFileInfo::exists(files[0]));
    EXPECT_TRUE(QFileInfo::exists(files[3]));
    EXPECT_EQ(hub().undoManager()->count(), 0) << "no undo step";
}

// ---- Copy and Move to Folder
// ----------------------------------------------------------------------

TEST_F(HubTagCommands, CopyToFolderCancelledOrBusyDoesNothing) {
    const QString file = tagged("a.mp3", {{"TITLE", "a"}});
    const QString target = path("Target");
    QDir().mkpath(target);
    open({file});
    list().selectFiles({0});
    preferences().setValue(vlprefkey::lastCopyMoveDirectory, path("Start"));

    perform("copyFileTo:");  // the picker is cancelled
    EXPECT_EQ(pickerStarts_, QStringList{path("Start") + "|Copy|Copy to Folder"});
    EXPECT_EQ(preferences().stringForKey(vlprefkey::lastCopyMoveDirectory), path("Start"));

    folderChoice_ = VLTagCommandHooks::FolderChoice{target, path("Shown")};
    ASSERT_TRUE(hub().operationLock().tryAcquire());
    hub().perform("copyFileTo:");
    hub().operationLock().release();
    EXPECT_TRUE(QDir(target).isEmpty());

    perform("copyFileTo:");
    EXPECT_EQ(contentOf(target + "/a.mp3"), contentOf(file));
    EXPECT_EQ(preferences().stringForKey(vlprefkey::lastCopyMoveDirectory), path("Shown"));
    EXPECT_EQ(hub().commandRunner().undoText(), "Copy File");
}

TEST_F(HubTagCommands, TheRealFolderPickerIsTitledByItsCommandAndStartsInTheStoredFolder) {
    hooks_.chooseFolder = nullptr;
    open({tagged("a.mp3", {{"TITLE", "a"}})});
    list().selectFiles({0});
    const QString start = path("Start");
    QDir().mkpath(start);
    preferences().setValue(vlprefkey::lastCopyMoveDirectory, start);
    for (const auto& [selector, title, button] :
         {std::tuple{"copyFileTo:", "Copy to Folder", "Copy"},
          std::tuple{"moveFileTo:", "Move to Folder", "Move"}}) {
        QString shownTitle, shownButton, shownFolder;
        QTimer::singleShot(0, [&] {
            waitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shownTitle = dialog->windowTitle();
            shownButton = dialog->labelText(QFileDialog::Accept);
            shownFolder = dialog->directory().absolutePath();
            dialog->reject();
        });
        perform(selector);
        EXPECT_EQ(shownTitle, title);
        EXPECT_EQ(shownButton, button);
        EXPECT_EQ(shownFolder, start);
    }
    EXPECT_EQ(hub().undoManager()->count(), 0);
}

TEST_F(HubTagCommands, MoveToFolderWithUndoAndTheReplacedRowLeavesTheListAndComesBack) {
    const QString a = tagged("A/song.mp3", {{"TITLE", "moved"}});
    const QString b = tagged("B/song.mp3", {{"TITLE", "replaced"}});
    open({a, b});
    list().selectFiles({0});
    folderChoice_ = VLTagCommandHooks::FolderChoice{path("B"), path("B")};
    alerts_->script(VLAlertResponse::third);  // Replace
    perform("moveFileTo:");
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(onDisk(b), "moved");
    // The row of the replaced file is gone; the moved file's row follows it.
    ASSERT_EQ(service().count(), 1);
    EXPECT_EQ(vlbridge::infoGetFilepath(*service().meta(0)), b);
    EXPECT_EQ(hub().commandRunner().undoText(), "Move File");
    undo();
    EXPECT_EQ(onDisk(a), "moved");
    // The replaced file is back on disk, and its row in the list, with its own tags.
    EXPECT_EQ(onDisk(b), "replaced");
    ASSERT_TRUE(waitFor([&] { return list().tableModel()->count() == 2; }));
    ASSERT_TRUE(service().index(b).has_value());
    EXPECT_EQ(vlbridge::metaGet(*service().meta(*service().index(b)), "TITLE"), "replaced");
    EXPECT_EQ(vlbridge::infoGetFilepath(*service().meta(0)), a);
}

// ---- Rename of one file
// -----------------------------------------------------------------------------

TEST_F(HubTagCommands, RenameWithUndoRedoAndAFolderMadeOnTheWay) {
    const QString from = tagged("a.mp3", {{"TITLE", "a"}});
    open({from});
    const QString to = path("New/b.mp3");
    std::vector<bool> reported;
    hub().renameFileCoordinated(from, to, [&](bool renamed) { reported.push_back(renamed); });
    EXPECT_EQ(reported, std::vector<bool>{true});
    EXPECT_EQ(onDisk(to), "a");
    waitIdle();
    EXPECT_EQ(vlbridge::infoGetFilepath(*service().meta(0)), to) << "the row follows";
    EXPECT_EQ(hub().commandRunner().undoText(), "Rename File");
    undo();
    EXPECT_EQ(onDisk(from), "a");
    EXPECT_EQ(vlbridge::infoGetFilepath(*service().meta(0)), from);
    redo();
    EXPECT_EQ(onDisk(to), "a");
    EXPECT_TRUE(alerts_->shown.empty());
}

TEST_F(HubTagCommands, RenameOntoAnExistingFileShowsOneAlertAndChangesNothing) {
    const QString from = tagged("a.mp3", {{"TITLE", "a"}});
    const QString to = tagged("b.mp3", {{"TITLE", "b"}});
    const QByteArray fromBytes = contentOf(from);
    const QByteArray toBytes = contentOf(to);
    open({from, to});
    std::vector<bool> reported;
    hub().renameFileCoordinated(from, to, [&](bool renamed) { reported.push_back(renamed); });
    EXPECT_EQ(reported, std::vector<bool>{false});
    EXPECT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(printed_.size(), 1);
    EXPECT_EQ(contentOf(from), fromBytes);
    EXPECT_EQ(contentOf(to), toBytes);
    EXPECT_EQ(hub().undoManager()->count(), 0);
}

// ---- Converters
// -----------------------------------------------------------------------------------

TEST_F(HubTagCommands, CancelledConvertersChangeAndPrintNothing) {
    const QString file = tagged("a.mp3", {{"TITLE", "a"}});
    const QByteArray bytes = contentOf(file);
    open({file});
    list().selectFiles({0});
    for (const char* selector :
         {"convertTagToFilename:", "convertFilenameToTag:", "convertTagToTag:",
          "convertTextFileToTag:", "assignTrackNumbers:", "extendedTags:"})
        perform(selector);
    EXPECT_EQ(dialogsRun_, 6);
    EXPECT_TRUE(printed_.isEmpty());
    EXPECT_EQ(contentOf(file), bytes);
    EXPECT_EQ(hub().undoManager()->count(), 0);
}

TEST_F(HubTagCommands, ConfirmedWithoutAFormatStringPrintsTheLine) {
    open({tagged("a.mp3", {{"TITLE", "a"}})});
    list().selectFiles({0});
    answerDialog_ = [](QObject&) { return 1; };  // confirmed, nothing typed
    perform("convertTagToFilename:");
    perform("convertFilenameToTag:");
    perform("convertTagToTag:");
    perform("convertTextFileToTag:");
    EXPECT_EQ(printed_,
              QStringList({"Cannot convert Tag to Filename because no format string given.",
                           "Cannot convert Filename to Tag because no format string given.",
                           "Cannot convert Tag to Tag because no format string given.",
                           "Cannot convert Text File to Tag because no format string given."}));
    EXPECT_EQ(hub().undoManager()->count(), 0);
    EXPECT_EQ(quotedDebugLine("say \"hi\" \\"), "\"say \\\"hi\\\" \\\\\"");
}

TEST_F(HubTagCommands, TagToFilenameRenamesWithUndoAndTagValuesNeverMakeFolders) {
    const QString file = tagged("a.mp3", {{"ARTIST", "AC/DC"}, {"TITLE", "../Up"}});
    open({file});
    list().selectFiles({0});
    answerDialog_ = [](QObject& dialog) {
        auto& rename = dynamic_cast<TagToFilenameWindowController&>(dialog);
        rename.windowDidLoad();
        rename.tokenField()->setFormatString(QStringLiteral("%artist%/%title%"));
        rename.rename();
        return rename.result();
    };
    perform("convertTagToFilename:");
    ASSERT_FALSE(QFileInfo::exists(file));
    // Only the format's own "/" makes a folder: "AC/DC" and "../Up" stay inside names.
    EXPECT_EQ(QDir(path("")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"AC_DC"});
    EXPECT_EQ(QDir(path("AC_DC")).entryList(QDir::Files | QDir::Hidden), QStringList{".._Up.mp3"});
    EXPECT_EQ(hub().commandRunner().undoText(), "Rename File");
    undo();
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(HubTagCommands, FilenameToTagFillsTheFieldsFromTheNamesAsOneUndo) {
    const QStringList files = {tagged("01 - Intro.mp3", {{"TITLE", "old"}, {"ARTIST", "kept"}}),
                               tagged("02 - Outro.mp3", {{"TITLE", "old"}})};
    open(files);
    list().selectFiles({0, 1});
    answerDialog_ = [](QObject& dialog) {
        auto& convert = dynamic_cast<FilenameToTagWindowController&>(dialog);
        convert.contentViewController()->tokenField()->setFormatString(
            QStringLiteral("%track% - %title%"));
        convert.contentViewController()->convert();
        return convert.formatString() ? 1 : 0;
    };
    perform("convertFilenameToTag:");
    EXPECT_EQ(onDisk(files), QStringList({"Intro", "Outro"}));
    EXPECT_EQ(onDisk(files, "TRACK"), QStringList({"01", "02"}));
    EXPECT_EQ(onDisk(files, "ARTIST"), QStringList({"kept", ""}));
    undo();
    EXPECT_EQ(onDisk(files), QStringList({"old", "old"}));
}

TEST_F(HubTagCommands, TagToTagCountsTheTargetsAndPrintsRowsBeyondTheFilteredList) {
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files.append(
            tagged(QStringLiteral("f%1.mp3").arg(i), {{"TITLE", QStringLiteral("t%1").arg(i)}}));
    open(files);
    list().selectFiles({0, 1, 2, 3});
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    service().filter(QStringLiteral("TITLE~t"));  // all four pass: rows stay valid
    answerDialog_ = [](QObject& dialog) {
        auto& convert = dynamic_cast<TagToTagWindowController&>(dialog);
        convert.windowDidLoad();
        convert.tokenField()->setFormatString(QStringLiteral("%_counter%"));
        convert.fieldComboBox()->setEditText(QStringLiteral("TRACK"));
        convert.convert();
        return convert.result();
    };
    // A cover setting chosen in the panel belongs to the panel's next save, not to conversions.
    service().setCommonCoverDescription(QStringLiteral("front"));
    perform("convertTagToTag:");
    EXPECT_EQ(onDisk(files, "TRACK"), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(hub().undoManager()->count(), 1);
    EXPECT_EQ(service().pendingCoverSettings().description, QStringLiteral("front"));

    // Now the filter lets two files through while four rows are still the targets.
    service().filter(QStringLiteral("TITLE~t1"));
    perform("convertTagToTag:");
    EXPECT_EQ(printed_,
              QStringList({"Cannot access metadata item at 1, not writing tag to file.",
                           "Cannot access metadata item at 2, not writing tag to file.",
                           "Cannot access metadata item at 3, not writing tag to file."}));
    EXPECT_EQ(onDisk(files[1], "TRACK"), "1");
}

TEST_F(HubTagCommands, TextFileThatCannotBeReadShowsAnAlertWritesNothingAndEndsItsAccess) {
    const QString file = tagged("a.mp3", {{"TITLE", "a"}});
    const QString undecodable = path("lines.txt");
    {
        QFile text(undecodable);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(QByteArray("\xff\xfe\x00\xd8\x00", 5) + QByteArray(64, '\0'));
    }
    int started = 0;
    int stopped = 0;
    hooks_.startAccess = [&](const QUrl& url) {
        ++started;
        return VLFileBookmarkService::Access{true, url};
    };
    hooks_.stopAccess = [&](const QUrl&) { ++stopped; };
    open({file});
    list().selectFiles({0});
    QString typedPath;
    answerDialog_ = [&](QObject& dialog) {
        return confirmTextImport(dynamic_cast<TextFileToTagWindowController&>(dialog),
                                 TextImportType::textFile, typedPath, QStringLiteral("%title%"));
    };
    for (const QString& typed : {undecodable, path("missing.txt")}) {
        typedPath = typed;
        perform("convertTextFileToTag:");
    }
    EXPECT_EQ(alerts_->shown.size(), 2u);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(stopped, 2);
    EXPECT_EQ(onDisk(file), "a");
    EXPECT_EQ(hub().undoManager()->count(), 0);
    EXPECT_TRUE(printed_.isEmpty());
}

TEST_F(HubTagCommands, TypedTextFillsTheFilesByPositionAsOneUndo) {
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files.append(
            tagged(QStringLiteral("f%1.mp3").arg(i), {{"TITLE", QStringLiteral("t%1").arg(i)}}));
    open(files);
    list().selectFiles({0, 1, 2, 3});
    answerDialog_ = [&](QObject& dialog) {
        return confirmTextImport(dynamic_cast<TextFileToTagWindowController&>(dialog),
                                 TextImportType::text, QStringLiteral("one\n\nthree"),
                                 QStringLiteral("%title%"));
    };
    perform("convertTextFileToTag:");
    // Lines by position; the blank line removes the title; the fourth file has no line.
    EXPECT_EQ(onDisk(files), QStringList({"one", "", "three", "t3"}));
    undo();
    EXPECT_EQ(onDisk(files), QStringList({"t0", "t1", "t2", "t3"}));
}

// Text as editors save it ends its last line with a break, which starts no line of its own: the
// files after the last line keep every byte. An empty line between two lines still counts.
TEST_F(HubTagCommands, TextFileAndTypedTextWriteExactlyTheFilesThatHaveALine) {
    const struct {
        const char* name;
        QByteArray text;
        QStringList titles;
    } cases[] = {
        {"CR LF", "A\r\nB\r\n", {"A", "B", "t2"}},
        {"LF", "A\nB\n", {"A", "B", "t2"}},
        {"CR", "A\rB\r", {"A", "B", "t2"}},
        {"no final break", "A\nB", {"A", "B", "t2"}},
        {"empty line inside", "A\n\nC\n", {"A", "", "C"}},
        {"more lines than files", "A\nB\nC\nD\n", {"A", "B", "C"}},
    };
    int run = 0;
    for (const TextImportType source : {TextImportType::textFile, TextImportType::text}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (source == TextImportType::text ? " typed" : " in a file"));
            QStringList files;
            QList<QByteArray> before;
            for (int i = 0; i < 3; ++i) {
                files.append(tagged(QStringLiteral("run%1/f%2.mp3").arg(run).arg(i),
                                    {{"TITLE", QStringLiteral("t%1").arg(i)}}));
                before.append(contentOf(files.last()));
            }
            QString typed = QString::fromUtf8(c.text);
            if (source == TextImportType::textFile) {
                typed = path(QStringLiteral("run%1/lines.txt").arg(run));
                QFile text(typed);
                ASSERT_TRUE(text.open(QIODevice::WriteOnly));
                text.write(c.text);
            }
            ++run;
            open(files);
            list().selectFiles({0, 1, 2});
            answerDialog_ = [&](QObject& dialog) {
                return confirmTextImport(dynamic_cast<TextFileToTagWindowController&>(dialog),
                                         source, typed, QStringLiteral("%title%"));
            };
            perform("convertTextFileToTag:");
            EXPECT_EQ(onDisk(files), c.titles);
            for (int i = 0; i < 3; ++i) {
                if (c.titles[i] == QStringLiteral("t%1").arg(i)) {
                    EXPECT_TRUE(contentOf(files[i]) == before[i]) << "file " << i << " rewritten";
                }
            }
        }
    }
}

// ---- Assign Track Numbers
// -----------------------------------------------------------------------------

TEST_F(HubTagCommands, NumberingGroupsRunsOfOneFolderAndWritesEveryTargetAsOneUndo) {
    const QStringList files = {tagged("A/1.mp3", {{"TRACK", "9"}}), tagged("B/1.mp3", {}),
                               tagged("A/2.mp3", {}), tagged("A/3.mp3", {})};
    open(files);
    list().selectFiles({0, 1, 2, 3});
    preferences().setValue(vlprefkey::autoNumberingTrack, true);
    preferences().setValue(vlprefkey::autoNumberingTrackTotal, true);
    preferences().setValue(vlprefkey::autoNumberingTrackResetFolders, true);
    preferences().setValue(vlprefkey::autoNumberingDisc, true);
    preferences().setValue(vlprefkey::autoNumberingDiscTotal, true);
    std::int64_t offeredDiscs = 0;
    answerDialog_ = [&](QObject& dialog) {
        auto& numbering = dynamic_cast<AutoNumberingWindowController&>(dialog);
        numbering.windowDidLoad();
        offeredDiscs = numbering.discTotal();
        numbering.assign();
        return numbering.result();
    };
    perform("assignTrackNumbers:");
    EXPECT_EQ(offeredDiscs, 3) << "A, B, A: three groups";
    EXPECT_EQ(onDisk(files, "TRACK"), QStringList({"01/01", "01/01", "01/02", "02/02"}));
    EXPECT_EQ(onDisk(files, "DISCNUMBER"), QStringList({"1/3", "2/3", "3/3", "3/3"}));
    EXPECT_EQ(hub().undoManager()->count(), 1);
    undo();
    EXPECT_EQ(onDisk(files, "TRACK"), QStringList({"9", "", "", ""}));
}

// ---- Extended Tags
// ------------------------------------------------------------------------------------

// Adds a field through the window's Edit Field dialog, as a click on Add and typing do.
void addField(ExtendedTagsWindowController& window, const QString& field, const QString& value) {
    window.add();
    EditFieldWindowController* edit = window.editFieldWindowController();
    ASSERT_TRUE(edit);
    edit->fieldComboBox()->setEditText(field);
    edit->valueTextView()->setPlainText(value);
    edit->editButton()->click();
}

TEST_F(HubTagCommands, ExtendedTagsWritesOneMergedRecordOrEachVisitedFilesOwn) {
    const QStringList files = {tagged("a.mp3", {{"TITLE", "a"}, {"ARTIST", "Same"}}),
                               tagged("b.mp3", {{"TITLE", "b"}, {"ARTIST", "Same"}}),
                               tagged("c.mp3", {{"TITLE", "c"}, {"ARTIST", "Same"}})};
    open(files);

    // Three files: one record from the merged fields; the differing TITLE is kept per file.
    list().selectFiles({0, 1, 2});
    answerDialog_ = [&](QObject& dialog) {
        auto& window = dynamic_cast<ExtendedTagsWindowController&>(dialog);
        window.windowDidLoad();
        window.show();
        addField(window, "MOOD", "calm");
        window.save();
        return window.result();
    };
    perform("extendedTags:");
    EXPECT_EQ(onDisk(files, "MOOD"), QStringList({"calm", "calm", "calm"}));
    EXPECT_EQ(onDisk(files), QStringList({"a", "b", "c"}));
    EXPECT_EQ(hub().undoManager()->count(), 1);

    // One file, stepping to the next: each visited file gets its own edits.
    list().selectFiles({0});
    answerDialog_ = [&](QObject& dialog) {
        auto& window = dynamic_cast<ExtendedTagsWindowController&>(dialog);
        window.windowDidLoad();
        window.show();
        addField(window, "COMMENT", "for a");
        window.next();
        addField(window, "COMMENT", "for b");
        window.save();
        return window.result();
    };
    perform("extendedTags:");
    EXPECT_EQ(onDisk(files, "COMMENT"), QStringList({"for a", "for b", ""}));
    EXPECT_EQ(hub().undoManager()->count(), 2);
}

TEST_F(HubTagCommands, ExtendedTagsEditsMadeBeforeAReSortReachTheFilesTheyWereMadeOn) {
    const QStringList files = {tagged("a.mp3", {{"TITLE", "a"}}), tagged("b.mp3", {{"TITLE", "b"}}),
                               tagged("c.mp3", {{"TITLE", "c"}})};
    open(files);
    // While the window is open the list is sorted the other way round (c, b, a).
    const auto reSort = [&] { service().sort(QStringLiteral("%title%"), false); };

    // Edits kept per visited file.
    list().selectFiles({0});
    answerDialog_ = [&](QObject& dialog) {
        auto& window = dynamic_cast<ExtendedTagsWindowController&>(dialog);
        window.windowDidLoad();
        window.show();
        addField(window, "COMMENT", "for a");
        window.next();
        addField(window, "COMMENT", "for b");
        reSort();
        window.save();
        return window.result();
    };
    perform("extendedTags:");
    EXPECT_EQ(onDisk(files, "COMMENT"), QStringList({"for a", "for b", ""}));
    EXPECT_EQ(onDisk(files), QStringList({"a", "b", "c"}));

    // One merged record for several files, and the record of one file.
    for (const VLRowSet& targets : {VLRowSet{0, 1}, VLRowSet{2}}) {
        open(files);
        list().selectFiles(targets);
        answerDialog_ = [&](QObject& dialog) {
            auto& window = dynamic_cast<ExtendedTagsWindowController&>(dialog);
            window.windowDidLoad();
            window.show();
            addField(window, "MOOD", QString::number(targets.size()));
            reSort();
            window.save();
            return window.result();
        };
        perform("extendedTags:");
    }
    EXPECT_EQ(onDisk(files, "MOOD"), QStringList({"2", "2", "1"}));
    EXPECT_EQ(onDisk(files), QStringList({"a", "b", "c"}));
}

}  // namespace
