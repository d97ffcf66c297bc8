// Quitting asks first, offscreen, through the real delegate and main window on fixture copies:
// the questions as a screen reader reads them; unsaved edits of the tag panel and of a cell
// editor (Save, Discard, Cancel) through File > Quit, the window's close and the session's end;
// a save that leaves the file unwritten; an undo that left a locked file unrestored, and its
// kept bytes, which go only with the program.
#include "shell/ui/vl_quit_guard.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <vector>

#include "app/commands/command_test_support.h"
#include "app/model/model_test_support.h"
#include "app/shell/shell_test_support.h"
#include "app/shell/ui/main_window_test_support.h"
#include "app/shell/ui/question_answerer.h"
#include "app/support/accessibility_walk.h"
#include "app/support/temporary_directory_at.h"
#include "base/vl_bridge_qt.h"
#include "commands/ui/progress_window_controller.h"
#include "commands/ui/vl_error_alert_dialog.h"
#include "filelist/ui/vl_file_view.h"
#include "filelist/ui/vl_file_view_controller.h"
#include "filelist/vl_file_list_table_model.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_notification_center.h"
#include "shell/ui/vl_app_delegate.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/ui/vl_main_window_controller.h"
#include "support/lock_holder.h"
#include "tagpanel/ui/vl_tag_panel_view_controller.h"

namespace {

using vlcommandtest::ScriptedAlerts;
using vlshelltest::QuestionAnswerer;
using vlshelltest::waitFor;

// A step over `files` files whose every file waits, once in hand, until the test lets it go on
// (or the step is stopped): the quit meets it running, held between two files.
class HeldStep : public UndoableCommand {
public:
    HeldStep(VLMainViewController& hub, int files,
             std::shared_ptr<ProgressWindowController> sheet =
                 ProgressWindowController::makeShared())
        : UndoableCommand(hub.undoManager(), std::move(sheet), hub.operationLock()),
          files_(files) {}

    QString undoActionName() const override { return QStringLiteral("Write Tag"); }
    QString path(int file) const { return QStringLiteral("/music/f%1.mp3").arg(file); }

    std::atomic<bool> goOn = false;
    std::atomic<int> done = 0;
    std::atomic<int> inHand = 0;

protected:
    QString queueLabelSuffix() const override { return QStringLiteral(".HeldStepQueue"); }
    QString sheetMessage(VLRunKind) const override { return QStringLiteral("Writing ..."); }
    std::int64_t unitCount() const override { return files_; }
    void queueJobs(VLCommandRun& run) override {
        auto self = std::static_pointer_cast<HeldStep>(shared_from_this());
        for (int file = 0; file < files_; ++file) {
            run.submit([self, file] {
                if (self->progress().isCancelled() || !self->countFile(file)) {
                    self->noteFileNotReached(self->path(file));
                    return;
                }
                ++self->inHand;
                while (!self->goOn && !self->progress().isCancelled()) QThread::msleep(1);
                ++self->done;  // the file in hand is finished, also after a stop
            });
        }
    }
    void runDidComplete(VLRunKind) override {}

private:
    int files_;
};

QStringList buttonTitles(const QMessageBox& alert) {
    QStringList titles;
    for (QAbstractButton* button : alert.buttons()) titles.append(button->text());
    titles.sort();
    return titles;
}

class QuitGuardTest : public vlmodeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        bookmarks_ = std::make_unique<VLFileBookmarkService>(preferences());
        delegate_ = std::make_unique<VLAppDelegate>(VLMainViewController::Services{
            service(), preferences(), VLNotificationCenter::shared(), *bookmarks_, registry_});
        delegate_->launch({});
        alerts_ = std::make_shared<ScriptedAlerts>();
        VLErrorService::setAlertPresenter(alerts_);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    }
    void TearDown() override {
        if (delegate_)
            waitFor([&] { return !hub().operationLock().isTaken(); });
        delegate_.reset();
        VLErrorService::setAlertPresenter(nullptr);
        EXPECT_TRUE(alerts_->answers.empty()) << "scripted alert answers left over";
        EXPECT_TRUE(questions_.allAnswered()) << "questions that never came";
    }

    VLMainWindowController& window() { return *delegate_->mainWindowController(); }
    VLMainViewController& hub() { return window().hub(); }
    VLFileViewController& list() { return *hub().fileViewController(); }
    VLTagPanelViewController& panel() { return *hub().tagPanelViewController(); }
    VLQuitGuard& guard() { return *delegate_->quitGuard(); }

    QString tagged(const QString& relative, const QString& title, qsizetype commentBytes = 0) {
        const QString file = copy("mp3-notag.mp3", relative);
        CVLMetaData meta;
        vlbridge::metaSet(meta, "TITLE", title);
        if (commentBytes > 0)
            vlbridge::metaSet(meta, "COMMENT", QString(commentBytes, u'c'));
        service().writeTags(file, 0, meta);
        return file;
    }
    QString onDisk(const QString& file) {
        CVLMetaData meta;
        vlbridge::readTag(file, 0, preferences().tagTypeMP3Read(), meta, service().metaDataStore());
        return vlbridge::metaGet(meta, "TITLE");
    }
    void open(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
        ASSERT_TRUE(waitFor([&] { return hub().operationLock().tryAcquire(); }));
        hub().loadFiles(urls, {}, false, true);
        ASSERT_TRUE(waitFor([&] {
            return !hub().isLoading() && !hub().operationLock().isTaken() &&
                   list().tableModel()->rowCount() == paths.size();
        }));
        QCoreApplication::processEvents();
    }
    void waitIdle() {
        ASSERT_TRUE(waitFor([&] { return !hub().operationLock().isTaken(); }));
        QCoreApplication::processEvents();
    }
    QComboBox* titleField() {
        for (const VLTagPanelRow& row : panel().rows()) {
            if (row.config.field == QLatin1String("TITLE"))
                return qobject_cast<QComboBox*>(panel().control(row.identifier));
        }
        return nullptr;
    }
    void typeTitle(const QString& text) {
        QComboBox* box = titleField();
        ASSERT_NE(box, nullptr);
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), text);
        ASSERT_TRUE(panel().isDirty());
    }
    // The table's section that edits the file's title.
    int titleSection() { return vlshelltest::titleSectionOf(*list().tableModel()); }
    // The files kept undo bytes wait in (vl_kept_bytes_folder.h), under the test's TMPDIR.
    QStringList keptFiles() {
        QStringList kept;
        const QDir tmp(path("tmp"));
        for (const QString& folder : tmp.entryList({"velora-undo-*"}, QDir::Dirs)) {
            for (const QString& file : QDir(tmp.filePath(folder)).entryList(QDir::Files))
                kept.append(folder + u'/' + file);
        }
        return kept;
    }

    VLFilePresenterRegistry registry_;
    std::unique_ptr<VLFileBookmarkService> bookmarks_;
    std::unique_ptr<VLAppDelegate> delegate_;
    std::shared_ptr<ScriptedAlerts> alerts_;
    QuestionAnswerer questions_;
};

TEST_F(QuitGuardTest, TheQuestionsNameWhatIsAtStakeAndReadAsAScreenReaderShould) {
    auto edits = VLQuitGuard::makeUnsavedEditsAlert(&window());
    EXPECT_EQ(edits->text(), "Do you want to save the changes you made to the tags?");
    EXPECT_EQ(buttonTitles(*edits), QStringList({"Cancel", "Discard", "Save"}));
    EXPECT_EQ(edits->defaultButton()->text(), "Save");
    EXPECT_EQ(edits->escapeButton()->text(), "Cancel");
    EXPECT_EQ(vltest::accessibilityFaults(edits.get()), QStringList());

    auto step = VLQuitGuard::makeRunningStepAlert("Undo Write Tag", 600, 3000, &window());
    EXPECT_EQ(step->text(), "\"Undo Write Tag\" is still running.");
    EXPECT_TRUE(step->informativeText().startsWith("600 of 3000 files are done."));
    EXPECT_EQ(buttonTitles(*step), QStringList({"Cancel", "Finish and Quit", "Stop and Quit"}));
    EXPECT_EQ(step->defaultButton()->text(), "Finish and Quit") << "finishing is the safe choice";
    EXPECT_EQ(step->escapeButton()->text(), "Cancel");
    EXPECT_EQ(vltest::accessibilityFaults(step.get()), QStringList());

    QStringList files;
    for (int i = 0; i < 12; ++i) files.append(QStringLiteral("/music/f%1.mp3").arg(i));
    struct Case {
        qsizetype count;
        const char* text;
        const char* lastNamed;
        bool counted;
    };
    for (const Case& c : {Case{1, "Undo could not restore 1 file.", "/music/f0.mp3", false},
                          Case{12, "Undo could not restore 12 files.", "/music/f9.mp3", true}}) {
        SCOPED_TRACE(c.count);
        auto alert = VLQuitGuard::makeUnrestoredFilesAlert(files.first(c.count), &window());
        EXPECT_EQ(alert->text(), c.text);
        EXPECT_TRUE(alert->informativeText().contains(c.lastNamed));
        EXPECT_FALSE(alert->informativeText().contains("/music/f10.mp3"));
        EXPECT_EQ(alert->informativeText().contains("and 2 more"), c.counted);
        EXPECT_EQ(buttonTitles(*alert), QStringList({"Cancel", "Quit Anyway"}));
        EXPECT_EQ(alert->defaultButton()->text(), "Cancel") << "staying is the safe choice";
        EXPECT_EQ(alert->escapeButton()->text(), "Cancel");
        EXPECT_EQ(vltest::accessibilityFaults(alert.get()), QStringList());
    }
}

TEST_F(QuitGuardTest, NothingUnfinishedQuitsWithoutAQuestion) {
    const QString file = tagged("a.mp3", "old");
    open({file});
    list().selectFiles({0});
    EXPECT_TRUE(guard().mayQuit());
    EXPECT_TRUE(delegate_->commitData(true));
    EXPECT_TRUE(delegate_->terminate());
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(questions_.asked.empty());
}

TEST_F(QuitGuardTest, ATypedTitleIsAskedAboutAndEachAnswerDoesWhatItSays) {
    const QString file = tagged("a.mp3", "old");
    open({file});
    list().selectFiles({0});
    typeTitle("typed");

    // The window's close (the window manager's, Ctrl+W): Cancel stays, with the edit.
    questions_.script("Cancel");
    EXPECT_FALSE(window().close());
    EXPECT_TRUE(window().isVisible());
    ASSERT_EQ(questions_.asked.size(), 1u);
    EXPECT_EQ(questions_.asked[0].text, "Do you want to save the changes you made to the tags?");
    EXPECT_TRUE(panel().isDirty());
    EXPECT_EQ(titleField()->currentText(), "typed");

    // A session that may not ask decides nothing; one that may asks the same.
    EXPECT_TRUE(delegate_->commitData(false));
    EXPECT_TRUE(panel().isDirty());
    questions_.script("Cancel");
    EXPECT_FALSE(delegate_->commitData(true));

    // Discard: quitting may go on, and the edit is gone from the panel and from every file.
    questions_.script("Discard");
    EXPECT_TRUE(guard().mayQuit());
    EXPECT_FALSE(panel().isDirty());
    EXPECT_EQ(titleField()->currentText(), "old");
    EXPECT_EQ(onDisk(file), "old");
    EXPECT_EQ(hub().undoManager()->count(), 0);

    // File > Quit with Save: the normal save writes the edit, one undo step, then the window
    // closes.
    typeTitle("saved");
    questions_.script("Save");
    EXPECT_TRUE(hub().perform(QStringLiteral("terminate:")));
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(onDisk(file), "saved");
    EXPECT_FALSE(panel().isDirty());
    EXPECT_EQ(hub().commandRunner().undoText(), "Write Tag");
    EXPECT_EQ(questions_.asked.size(), 4u);
}

TEST_F(QuitGuardTest, ASaveThatLeavesTheFileUnwrittenStaysWithTheEdit) {
    const QString file = tagged("a.mp3", "old");
    open({file});
    list().selectFiles({0});
    typeTitle("typed");
    // Read-only and locked by another writer (root writes read-only files all the same).
    const QFileDevice::Permissions writable = QFile::permissions(file);
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner));
    auto busy = std::make_unique<velora_test::lock_holder>(file.toStdString());
    ASSERT_TRUE(busy->holds());

    // The save's alert: Stop. The question then names the file it left unwritten: Cancel stays.
    questions_.script("Save");
    alerts_->script(VLAlertResponse::first);
    questions_.script("Cancel");
    EXPECT_FALSE(guard().mayQuit());
    EXPECT_EQ(alerts_->shown.size(), 1u);
    ASSERT_EQ(questions_.asked.size(), 2u);
    EXPECT_EQ(questions_.asked[1].text, "Velora could not save the changes to 1 file.");
    EXPECT_TRUE(questions_.asked[1].informative.contains(QDir::toNativeSeparators(file)))
        << questions_.asked[1].informative.toStdString();
    EXPECT_EQ(onDisk(file), "old");
    EXPECT_TRUE(panel().isDirty()) << "the edit waits for the next save";
    EXPECT_EQ(titleField()->currentText(), "typed");

    // Asked again, never in a loop: Discard quits without the edit.
    questions_.script("Save");
    alerts_->script(VLAlertResponse::first);
    questions_.script("Discard");
    EXPECT_TRUE(guard().mayQuit());
    EXPECT_EQ(questions_.asked.size(), 4u);
    EXPECT_EQ(onDisk(file), "old");
    EXPECT_FALSE(hub().hasUnsavedEdits());
    alerts_->shown.clear();

    busy.reset();
    ASSERT_TRUE(QFile::setPermissions(file, writable));
    typeTitle("typed");
    questions_.script("Save");
    EXPECT_TRUE(guard().mayQuit());
    EXPECT_EQ(onDisk(file), "typed");
}

TEST_F(QuitGuardTest, AnOpenCellEditWaitsForTheAnswerAndCancelGivesItBack) {
    const QString file = tagged("a.mp3", "old");
    open({file});
    const int section = titleSection();
    ASSERT_GT(section, 0);
    list().editCell(0, section);
    QWidget* editor = list().fileView()->openEditor();
    ASSERT_NE(editor, nullptr);
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, "cell");
    ASSERT_TRUE(hub().hasUnsavedEdits());

    // The question takes the keyboard; the editor must not write the text meanwhile.
    QString whileAsked;
    questions_.script("Cancel", [&] { whileAsked = onDisk(file); });
    EXPECT_FALSE(guard().mayQuit());
    EXPECT_EQ(whileAsked, "old");
    EXPECT_EQ(onDisk(file), "old");
    ASSERT_NE(list().fileView()->openEditor(), nullptr) << "the edit is back in its cell";
    EXPECT_EQ(list().fileView()->editedText(), "cell");

    questions_.script("Discard");
    EXPECT_TRUE(guard().mayQuit());
    EXPECT_EQ(onDisk(file), "old");
    EXPECT_FALSE(hub().hasUnsavedEdits());

    list().editCell(0, section);
    line = qobject_cast<QLineEdit*>(list().fileView()->openEditor());
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, "cell");
    questions_.script("Save");
    EXPECT_TRUE(guard().mayQuit());
    EXPECT_EQ(onDisk(file), "cell");
}

// Cancel in the question, asked by File > Quit or by the window's close, gives the keyboard back
// to the cell editor that was open, also when the window gets its activation back only a moment
// after the question has closed (the closed question's late deactivation leaves nobody active
// meanwhile): the next keys go on into the editor.
TEST_F(QuitGuardTest, CancelGivesTheKeyboardBackToAnOpenCellEditor) {
    const QStringList files = {tagged("b001.mp3", "T-b001"), tagged("b002.mp3", "T-b002")};
    open(files);
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    const int section = titleSection();
    ASSERT_GT(section, 0);
    const std::vector<std::pair<const char*, std::function<bool()>>> roads = {
        {"File > Quit", [&] { return delegate_->terminate(); }},
        {"the window's close", [&] { return window().close(); }},
    };
    int round = 0;
    for (const auto& [name, road] : roads) {
        SCOPED_TRACE(name);
        const QString typed = QStringLiteral("IE-q%1").arg(round++);
        list().selectFiles({0});
        list().editCell(1, section);
        auto* line = qobject_cast<QLineEdit*>(list().fileView()->openEditor());
        ASSERT_NE(line, nullptr);
        line->selectAll();
        QTest::keyClicks(line, typed);

        questions_.script("Cancel");
        EXPECT_FALSE(road());
        // Past the closed question's late deactivation, after which the window gets the keyboard
        // back.
        QTest::qWait(50);
        ASSERT_TRUE(waitFor([&] {
            return QApplication::activeWindow() == &window() &&
                   QApplication::focusWidget() == list().fileView()->openEditor();
        })) << "the editor has the keyboard; active "
            << (QApplication::activeWindow() ? "the window" : "none") << ", keyboard at "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing")
            << (list().fileView()->isEditing() ? ", editing" : ", not editing");
        EXPECT_EQ(list().fileView()->editedText(), typed);
        QTest::keyClick(QApplication::focusWindow(), Qt::Key_X);
        QTest::keyClick(QApplication::focusWindow(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return onDisk(files[1]) == typed + u'x'; }))
            << "on disk: " << onDisk(files[1]).toStdString();
        waitIdle();
        EXPECT_EQ(onDisk(files[0]), "T-b001");
        EXPECT_FALSE(list().fileView()->isEditing()) << "Return on the last row ends the edit";
    }
}

TEST_F(QuitGuardTest, AnUndoThatLeftALockedFileIsNamedAndItsKeptBytesGoOnlyWithTheProgram) {
    // The kept undo bytes land in the test's own temporary folder.
    QDir().mkpath(path("tmp"));
    const vltest::TemporaryDirectoryAt tmp(QFile::encodeName(path("tmp")).toStdString());
    // Tags larger than what is kept in memory, so the undo keeps them in a file.
    const QStringList files = {tagged("a.mp3", "a", 100 * 1024), tagged("b.mp3", "b", 100 * 1024)};
    open(files);
    list().selectFiles({0, 1});
    typeTitle("new");
    ASSERT_TRUE(hub().perform(QStringLiteral("saveDocument:")));
    waitIdle();
    auto busy = std::make_unique<velora_test::lock_holder>(files[0].toStdString());
    ASSERT_TRUE(busy->holds());
    alerts_->script(VLAlertResponse::second);  // the undo's alert for a.mp3: Skip
    ASSERT_TRUE(hub().commandRunner().undo());
    waitIdle();
    EXPECT_EQ(onDisk(files[0]), "new");
    EXPECT_EQ(onDisk(files[1]), "b");
    const QStringList kept = keptFiles();
    ASSERT_FALSE(kept.isEmpty());

    // An edit typed meanwhile is asked about first, then the file.
    typeTitle("later");
    questions_.script("Discard");
    questions_.script("Cancel");
    EXPECT_FALSE(delegate_->terminate());
    ASSERT_EQ(questions_.asked.size(), 2u);
    EXPECT_EQ(questions_.asked[1].text, "Undo could not restore 1 file.");
    EXPECT_TRUE(questions_.asked[1].informative.contains(QDir::toNativeSeparators(files[0])));
    EXPECT_FALSE(questions_.asked[1].informative.contains(QDir::toNativeSeparators(files[1])));
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(keptFiles(), kept) << "staying keeps what the next undo needs";
    EXPECT_EQ(hub().commandRunner().undoText(), "Write Tag");

    questions_.script("Quit Anyway");
    EXPECT_TRUE(delegate_->terminate());
    EXPECT_EQ(questions_.asked.size(), 3u);
    delegate_->applicationWillTerminate();
    delegate_.reset();
    EXPECT_TRUE(keptFiles().isEmpty());
    busy.reset();
    EXPECT_EQ(onDisk(files[0]), "new") << "the file keeps the change";
    EXPECT_EQ(onDisk(files[1]), "b");
}

// A quit while files load stops the load and waits for its end, asking nothing: no worker reads
// on once the program goes.
TEST_F(QuitGuardTest, AQuitWhileFilesLoadStopsTheLoadFirst) {
    QList<QUrl> urls;
    for (int i = 0; i < 40; ++i)
        urls.append(QUrl::fromLocalFile(copy("mp3-notag.mp3", QStringLiteral("f%1.mp3").arg(i))));
    ASSERT_TRUE(waitFor([&] { return hub().operationLock().tryAcquire(); }));
    hub().loadFiles(urls, {}, false, true);
    ASSERT_TRUE(hub().isLoading());
    EXPECT_TRUE(guard().mayQuit());
    EXPECT_FALSE(hub().isLoading());
    EXPECT_FALSE(hub().operationLock().isTaken());
    EXPECT_TRUE(questions_.asked.empty());
    EXPECT_EQ(delegate_->exitStatus(), 0);
}

// A quit while a step runs: the question names the step and its count, and each answer does
// what it says. Cancel stays with the step running; Finish and Quit lets it end, then quits with
// status 0; Stop and Quit ends it after the file in hand and quits with status 1, naming the
// files not reached. A quit asked for again while the question is up, or with the window not
// shown, finishes the step without a question.
TEST_F(QuitGuardTest, AStepThatRunsIsFinishedOrStoppedBeforeTheProgramQuits) {
    open({tagged("a.mp3", "old")});
    list().selectFiles({0});
    enum class Road { cancelThenFinish, stop, askedAgain, windowNotShown };
    for (const Road road :
         {Road::cancelThenFinish, Road::stop, Road::askedAgain, Road::windowNotShown}) {
        SCOPED_TRACE(int(road));
        constexpr int files = 4;
        auto step = std::make_shared<HeldStep>(hub(), files);
        hub().commandRunner().run(step);
        ASSERT_TRUE(step->isRunning());
        ASSERT_TRUE(waitFor(
            [&] { return step->inHand == 1 && step->progress().completedUnitCount() == 1; }));
        const std::size_t askedBefore = questions_.asked.size();

        switch (road) {
            case Road::cancelThenFinish:
                questions_.script("Cancel");
                EXPECT_FALSE(guard().mayQuit());
                EXPECT_TRUE(step->isRunning()) << "Cancel stays, the step still running";
                EXPECT_TRUE(window().isVisible());
                questions_.script("Finish and Quit", [&] { step->goOn = true; });
                EXPECT_TRUE(guard().mayQuit());
                EXPECT_EQ(step->done, files);
                break;
            case Road::stop:
                questions_.script("Stop and Quit");
                EXPECT_TRUE(guard().mayQuit());
                EXPECT_EQ(step->done, 1) << "the file in hand is finished, no other";
                break;
            case Road::askedAgain:
                // The second request answers the question as nobody would: the step finishes.
                questions_.script("Finish and Quit", [&] {
                    EXPECT_FALSE(guard().mayQuit());
                    step->goOn = true;
                });
                EXPECT_TRUE(guard().mayQuit());
                EXPECT_EQ(step->done, files);
                break;
            case Road::windowNotShown:
                window().showMinimized();
                step->goOn = true;
                EXPECT_TRUE(guard().mayQuit());
                EXPECT_EQ(step->done, files);
                window().showNormal();
                break;
        }
        EXPECT_FALSE(step->isRunning());
        const bool stopped = road == Road::stop;
        const std::size_t questions = road == Road::cancelThenFinish ? 2
                                      : road == Road::windowNotShown ? 0
                                                                     : 1;
        ASSERT_EQ(questions_.asked.size(), askedBefore + questions);
        if (questions > 0) {
            EXPECT_EQ(questions_.asked[askedBefore].text, "\"Write Tag\" is still running.");
            EXPECT_TRUE(questions_.asked[askedBefore].informative.contains("1 of 4 files are done"))
                << questions_.asked[askedBefore].informative.toStdString();
        }
        EXPECT_EQ(delegate_->exitStatus(), stopped ? 1 : 0);
        const QString report = guard().stoppedStepReport();
        if (stopped) {
            EXPECT_EQ(report,
                      "velora: quitting stopped \"Write Tag\"; these files were not "
                      "reached:\n/music/f1.mp3\n/music/f2.mp3\n/music/f3.mp3\n");
        } else {
            EXPECT_TRUE(report.isEmpty()) << report.toStdString();
        }
        // Staying after all (a later question cancelled) forgets the stop.
        typeTitle("typed");
        questions_.script("Cancel");
        EXPECT_FALSE(guard().mayQuit());
        EXPECT_EQ(delegate_->exitStatus(), 0);
        hub().discardUnsavedEdits();
    }
}

// A quit that comes while a save's own alert waits (another program holds b.mp3) asks over the
// alert; Finish and Quit leaves the alert to be answered, and the save, once Skip is chosen, goes
// on to its end; the program then quits, asking about the edit that waits for b.mp3. The quit's
// wait for the save must not run inside the alert's, which the save waits for.
TEST_F(QuitGuardTest, AQuitWhileASavesAlertWaitsLetsTheAlertBeAnsweredFirst) {
    VLErrorService::setAlertPresenter(std::make_shared<VLErrorAlertDialog>());
    const QStringList files = {tagged("a.mp3", "a"), tagged("b.mp3", "b"), tagged("c.mp3", "c")};
    open(files);
    list().selectFiles({0, 1, 2});
    typeTitle("new");
    velora_test::lock_holder busy(files[1].toStdString());
    ASSERT_TRUE(busy.holds());

    questions_.script("Skip", [&] { EXPECT_FALSE(delegate_->terminate()); });
    questions_.script("Finish and Quit");
    questions_.script("Discard");
    ASSERT_TRUE(hub().perform(QStringLiteral("saveDocument:")));
    ASSERT_TRUE(waitFor([&] { return !window().isVisible(); }));
    ASSERT_EQ(questions_.asked.size(), 3u);
    EXPECT_TRUE(questions_.asked[0].text.contains("b.mp3"));
    EXPECT_EQ(questions_.asked[1].text, "\"Write Tag\" is still running.");
    EXPECT_EQ(questions_.asked[2].text, "Do you want to save the changes you made to the tags?");
    EXPECT_EQ(onDisk(files[0]), "new");
    EXPECT_EQ(onDisk(files[1]), "b");
    EXPECT_EQ(onDisk(files[2]), "new") << "the save went on after the answer";
    EXPECT_EQ(delegate_->exitStatus(), 0);
    EXPECT_TRUE(guard().stoppedStepReport().isEmpty());
}

// The same quit asked for again while its question is up (a second SIGTERM): nobody is there.
// The alert about b.mp3 is answered as Skip, the save goes on, d.mp3's (whose Skip is greyed,
// the last file) is answered as Stop without showing, and the program quits asking nothing more,
// with status 1, naming both files.
TEST_F(QuitGuardTest, AQuitAskedAgainWhileASavesAlertWaitsAnswersTheSavesQuestionsAsNobody) {
    VLErrorService::setAlertPresenter(std::make_shared<VLErrorAlertDialog>());
    const QStringList files = {tagged("a.mp3", "a"), tagged("b.mp3", "b"), tagged("c.mp3", "c"),
                               tagged("d.mp3", "d")};
    open(files);
    list().selectFiles({0, 1, 2, 3});
    typeTitle("new");
    velora_test::lock_holder busyB(files[1].toStdString());
    velora_test::lock_holder busyD(files[3].toStdString());
    ASSERT_TRUE(busyB.holds() && busyD.holds());

    const auto quitAgain = [&] { EXPECT_FALSE(delegate_->terminate()); };
    questions_.script("", quitAgain);  // b.mp3's alert: the quit comes
    questions_.script("", quitAgain);  // the quit's question: asked again
    ASSERT_TRUE(hub().perform(QStringLiteral("saveDocument:")));
    ASSERT_TRUE(waitFor([&] { return !window().isVisible(); }));
    ASSERT_EQ(questions_.asked.size(), 2u);
    EXPECT_EQ(questions_.asked[1].text, "\"Write Tag\" is still running.");
    EXPECT_EQ(onDisk(files[0]), "new");
    EXPECT_EQ(onDisk(files[1]), "b");
    EXPECT_EQ(onDisk(files[2]), "new");
    EXPECT_EQ(onDisk(files[3]), "d");
    EXPECT_EQ(delegate_->exitStatus(), 1);
    EXPECT_EQ(guard().stoppedStepReport(),
              QStringLiteral("velora: quitting stopped \"Write Tag\"; these files were not "
                             "reached:\n%1\nvelora: \"Write Tag\" went on with nobody to answer; "
                             "these files were skipped:\n%2\n")
                  .arg(QDir::toNativeSeparators(files[3]), QDir::toNativeSeparators(files[1])));
    EXPECT_FALSE(VLErrorService::isNobodyToAnswer()) << "set back once the quit is decided";
}

// While a step's progress sheet blocks the window, Quit's key reaches the program through the
// sheet and asks, as the session's end does.
TEST_F(QuitGuardTest, QuitsKeyAndTheSessionsEndAskWhileAStepsSheetIsUp) {
    open({tagged("a.mp3", "old")});
    list().selectFiles({0});
    const std::shared_ptr<ProgressWindowController> sheet = hub().makeProgressSheet();
    auto step = std::make_shared<HeldStep>(hub(), 3, sheet);
    hub().commandRunner().run(step);
    ASSERT_TRUE(waitFor([&] { return step->inHand == 1 && sheet->window()->isVisible(); }));

    // The key goes in while the sheet is the active window: the offscreen platform may hand the
    // activation back to the main window a moment after the sheet took it, and a key then
    // reaches no shortcut. The question runs inside the key's delivery.
    questions_.script("Cancel");
    ASSERT_TRUE(waitFor([&] {
        sheet->window()->activateWindow();
        if (QTest::qWaitForWindowActive(sheet->window()))
            QTest::keyClick(sheet->window(), Qt::Key_Q, Qt::ControlModifier);
        return !questions_.asked.empty();
    }));
    ASSERT_EQ(questions_.asked.size(), 1u);
    EXPECT_EQ(questions_.asked[0].text, "\"Write Tag\" is still running.");
    EXPECT_TRUE(step->isRunning());

    questions_.script("Finish and Quit", [&] { step->goOn = true; });
    EXPECT_TRUE(delegate_->terminate());
    EXPECT_EQ(questions_.asked.size(), 2u);
    EXPECT_EQ(step->done, 3);
    EXPECT_FALSE(window().isVisible());
}

}  // namespace
