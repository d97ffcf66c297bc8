// Typed, unsaved tag-panel edits and unfinished undos are never dropped nor carried to other
// files, offscreen on fixture copies: every road into the list writes the panel's edits to the
// files they were typed for before the list changes and never into the new list's files; a load
// or a reload asks first when an undo left files unrestored; commands that change files write
// the typed edits first, as an undoable step of their own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <functional>
#include <memory>

#include "actions/vl_action_groups_node.h"
#include "actions/vl_actions.h"
#include "app/shell/ui/pending_edits_test_support.h"
#include "app/support/accessibility_walk.h"
#include "base/vl_bridge_qt.h"
#include "commands/ui/vl_error_alert_dialog.h"
#include "conversions/ui/filename_to_tag_view_controller.h"
#include "conversions/ui/filename_to_tag_window_controller.h"
#include "conversions/ui/tag_to_tag_window_controller.h"
#include "conversions/ui/vl_token_field.h"
#include "filelist/ui/vl_file_view.h"
#include "platform/vl_error_service.h"
#include "preferences/ui/vl_preferences_window.h"
#include "preferences/ui/vl_preferences_window_panes.h"
#include "shell/ui/vl_hub_action_commands.h"
#include "shell/ui/vl_hub_tag_source_commands.h"
#include "shell/vl_open_queue.h"
#include "shell/vl_pasteboard_service.h"
#include "support/lock_holder.h"
#include "tagsources/vl_web_source.h"
#include "tagtools/ui/edit_field_window_controller.h"
#include "tagtools/ui/extended_tags_window_controller.h"
#include "tagtools/ui/tag_to_filename_window_controller.h"

namespace {

using vlshelltest::waitFor;

// Reads the whole file and returns its MD5 as hex, or "<missing>" when the file cannot be opened.
// Two hashes joined together make one value that changes if either file's bytes change: 32 hex
// characters each, 64 in all.
QByteArray md5Of(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return "<missing>";
    return QCryptographicHash::hash(in.readAll(), QCryptographicHash::Md5).toHex();
}

// Adds nothing to its base. It exists so that the tests below are grouped under the name
// PendingEdits and get every helper the base gives them.
class PendingEdits : public vlshelltest::PendingEditsTest {};

// ---- Roads into the list ------------------------------------------------------------------------

TEST_F(PendingEdits, EveryRoadWritesTheTypedEditToItsOwnFileBeforeTheListChanges) {
    // One way into the list. `adds` and `reloads` choose which files the list must hold once the
    // road has run.
    struct Road {
        const char* name;
        // Starts the road to the folder `other`.
        std::function<void(const QString& other)> start;
        bool adds;
        bool reloads;
    };
    // Builds a road that first installs an open panel answering at once with `other`, then
    // performs the Open selector. When `add` is set it performs the Add selector instead, so the
    // same panel feeds both menu items.
    const auto openPanel = [this](bool add) {
        return [this, add](const QString& other) {
            hub().setOpenPanel([other](QWidget*, const QString&, auto done) {
                done(VLMainViewController::OpenPanelResult{{QUrl::fromLocalFile(other)}, {}});
            });
            hub().perform(add ? QStringLiteral("openDocumentAdd:")
                              : QStringLiteral("openDocument:"));
        };
    };
    // Builds a road that drops the folder's URL on the list. EXPECT_TRUE means a refused drop is
    // reported, yet the loop still goes on to the load wait.
    const auto drop = [this](bool add) {
        return [this, add](const QString& other) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(other)});
            EXPECT_TRUE(list().acceptDrop(data, 0, false, false, add));
        };
    };
    // Six roads. Reload ignores the folder it is given and rereads the current one, which is why
    // it alone keeps the old files.
    const std::vector<Road> roads = {
        {"File > Open", openPanel(false), false, false},
        {"File > Add", openPanel(true), true, false},
        {"Reload", [this](const QString&) { hub().reload(); }, false, true},
        {"a second start",
         [this](const QString& other) {
             // A second start is simulated by an open queue on a manual clock. The queue only
             // hands its collected URLs to the hub when its timer fires, so advancing the clock by
             // collectionDelay is what starts the load.
             vlshelltest::ManualClock clock;
             VLErrorService errors;
             VLOpenQueue queue(clock.makeTimer(), *bookmarks_, errors);
             queue.setHub(&hub());
             queue.openURLs({QUrl::fromLocalFile(other)}, false);
             clock.advance(VLOpenQueue::collectionDelay);
         },
         false, false},
        {"a drop", drop(false), false, false},
        {"a drop that adds", drop(true), true, false},
    };
    // Numbers each road's folders so that no road sees files left by an earlier one. Round 0 uses
    // here0 and there0, round 1 uses here1 and there1, and so on.
    int round = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString here = QStringLiteral("here%1").arg(round);
        // The post-increment comes after both names are built, so `here` and `there` share one
        // number.
        const QString there = QStringLiteral("there%1").arg(round++);
        // The typed title goes to a.mp3 only. b.mp3 is the listed neighbour and must keep "b".
        const QString typedFor = titled(here + "/a.mp3", "a");
        const QString other = titled(here + "/b.mp3", "b");
        const QStringList newFiles = {titled(there + "/c.mp3", "c"), titled(there + "/d.mp3", "d")};
        // The new files' bytes before the road runs. If they are unchanged afterwards, the typed
        // edit never reached them.
        const QByteArray newBefore = md5Of(newFiles[0]) + md5Of(newFiles[1]);
        showFolder(path(here));
        // The list must hold exactly the two `here` files before typing. The write-end check below
        // relies on that count of 2.
        ASSERT_EQ(listedPaths().size(), 2);
        // Leaves an unsaved title in the panel for a.mp3. Nothing is written yet.
        typeTitleFor(typedFor, "Pending title");

        // What the list held when the write ended, and what the file held then.
        QStringList listedAtWriteEnd;
        // Filled by the handler below at the moment the write ends, not after the load.
        QString writtenAtWriteEnd;
        // The handler captures loop locals by reference. It is disconnected before the iteration
        // ends, otherwise the next road's write would run it against destroyed variables.
        const QMetaObject::Connection spy =
            QObject::connect(&hub(), &VLMainViewController::panelEditWriteDidEnd, [&] {
                listedAtWriteEnd = listedPaths();
                writtenAtWriteEnd = onDisk(typedFor);
            });
        // Both spies are needed because the list only settles once the load has finished and the
        // following sort has too.
        QSignalSpy loaded(&hub(), &VLMainViewController::loadDidFinish);
        QSignalSpy sorted(&list(), &VLFileViewController::sortDidFinish);
        road.start(path(there));
        ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty() && !sorted.isEmpty(); }));
        waitIdle();
        QObject::disconnect(spy);

        // Reload expects the old pair, Add expects old plus new, and every other road expects the
        // new pair alone. For "File > Add" in round 1 that is here1/a, here1/b, there1/c and
        // there1/d.
        QStringList expected = road.reloads ? QStringList{typedFor, other} : newFiles;
        if (road.adds)
            expected = QStringList{typedFor, other} + newFiles;
        QStringList listed = listedPaths();
        // Both lists are sorted, so the listing order does not matter, only which files are
        // present.
        listed.sort();
        expected.sort();
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(writtenAtWriteEnd, "Pending title");
        // Two rows at write end means the old list was still in place when the edit reached its
        // file.
        EXPECT_EQ(listedAtWriteEnd.size(), 2) << "the write ends before the list changes";
        EXPECT_EQ(onDisk(typedFor), "Pending title");
        EXPECT_EQ(onDisk(other), "b");
        EXPECT_EQ(md5Of(newFiles[0]) + md5Of(newFiles[1]), newBefore);
        // A clean panel after the load shows the edit was consumed, not carried over to the rows
        // of the new list.
        EXPECT_FALSE(panel().isDirty());
        EXPECT_TRUE(undoSteps().isEmpty()) << "the load empties the history";

        // A click on any row writes nothing.
        list().selectFiles({0});
        waitIdle();
        EXPECT_EQ(md5Of(newFiles[0]) + md5Of(newFiles[1]), newBefore);
        EXPECT_EQ(onDisk(other), "b");
    }
}

// The pending edit cannot be written, the user answers Stop, and both the list and the edit stay
// where they were.
TEST_F(PendingEdits, AWriteThatLeavesTheFileUnwrittenKeepsTheListAndTheEdit) {
    const QString file = titled("here/a.mp3", "a");
    const QString next = titled("there/c.mp3", "c");
    openFolder(path("here"));
    typeTitleFor(file, "Pending title");
    // Read-only and locked by another writer (root writes read-only files all the same).
    const QFileDevice::Permissions writable = QFile::permissions(file);
    // Only owner-read is kept, and the lock is added on top, so the write fails even for a user
    // that can override file permissions.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner));
    {
        // The lock lives only for this block, so it is released before the permissions are
        // restored and the second Open is tried.
        velora_test::lock_holder busy(file.toStdString());
        ASSERT_TRUE(busy.holds());
        // The single alert is answered with its first button.
        alerts_->script(VLAlertResponse::first);  // Stop
        // The test takes the operation lock itself before calling loadFiles. The checks below
        // expect the lock to be given back after Stop.
        ASSERT_TRUE(hub().operationLock().tryAcquire());
        hub().loadFiles({QUrl::fromLocalFile(path("there"))}, {}, false, false);
        // The wait ends once the scripted answer has been used up, meaning the alert was shown and
        // answered.
        ASSERT_TRUE(waitFor([&] { return alerts_->answers.empty(); }));
        waitIdle();
        // Gives queued work after the answer a chance to run while the file is still locked.
        QTest::qWait(50);
    }
    // Restores the saved permissions so the second Open can write and the fixture can clean up.
    ASSERT_TRUE(QFile::setPermissions(file, writable));
    EXPECT_EQ(alerts_->shown.size(), 1u);
    alerts_->shown.clear();
    // `here` holds only a.mp3, so the list must still be exactly that one file.
    EXPECT_EQ(listedPaths(), QStringList{file}) << "nothing was loaded";
    EXPECT_FALSE(hub().operationLock().isTaken());
    EXPECT_TRUE(panel().isDirty()) << "the edit waits in the panel for its own file";
    EXPECT_EQ(onDisk(file), "a");
    EXPECT_EQ(onDisk(next), "c");

    // Once the file can be written, the next Open writes it there and then loads.
    QSignalSpy loaded(&hub(), &VLMainViewController::loadDidFinish);
    // Same call as before. Now it must write the edit first and then load `there`.
    ASSERT_TRUE(hub().operationLock().tryAcquire());
    hub().loadFiles({QUrl::fromLocalFile(path("there"))}, {}, false, false);
    ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
    waitIdle();
    EXPECT_EQ(onDisk(file), "Pending title");
    EXPECT_EQ(listedPaths(), QStringList{next});
    EXPECT_EQ(onDisk(next), "c");
}

// ---- Unrestored files
// -----------------------------------------------------------------------------

TEST_F(PendingEdits, AnUndoThatLeftAFileUnrestoredIsAskedAboutBeforeReloadOrOpen) {
    // Two listed files plus an unlisted c.mp3 in `there`, which the later loads try to open.
    const QStringList files = {titled("here/a.mp3", "a"), titled("here/b.mp3", "b")};
    titled("there/c.mp3", "c");
    openFolder(path("here"));
    // After this helper, the first file holds "saved" and is still not back to "a". The checks
    // below rely on that state.
    leaveFirstFileUnrestored(files);

    // Reload asks; Cancel keeps the list and its history.
    hub().reload();
    QMessageBox* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Undo could not restore 1 file.");
    // The file's path appears with native separators, as the alert's detail text shows it.
    EXPECT_TRUE(alert->informativeText().contains(QDir::toNativeSeparators(files[0])));
    EXPECT_EQ(buttonTitles(*alert), QStringList({"Cancel", "Reload Anyway"}));
    // Cancel is the default, so pressing Return keeps the history.
    EXPECT_EQ(alert->defaultButton()->text(), "Cancel");
    EXPECT_EQ(vltest::accessibilityFaults(alert), QStringList());
    click(*alert, "Cancel");
    waitIdle();
    EXPECT_EQ(listedPaths().size(), 2);
    // The undo text is still "Write Tag", so the history survived Cancel.
    EXPECT_EQ(hub().commandRunner().undoText(), "Write Tag");

    // A folder handed over by a second start asks the same with Open Anyway; Cancel again.
    vlshelltest::ManualClock clock;
    VLErrorService errors;
    VLOpenQueue queue(clock.makeTimer(), *bookmarks_, errors);
    queue.setHub(&hub());
    queue.openURLs({QUrl::fromLocalFile(path("there"))}, false);
    clock.advance(VLOpenQueue::collectionDelay);
    alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(buttonTitles(*alert), QStringList({"Cancel", "Open Anyway"}));
    click(*alert, "Cancel");
    waitIdle();
    EXPECT_EQ(listedPaths().size(), 2);
    // Cancel changed nothing, so the file still holds the value the failed undo left.
    EXPECT_EQ(onDisk(files[0]), "saved");

    // The kept history lets Undo restore the file now that it is free.
    ASSERT_TRUE(hub().commandRunner().undo());
    waitIdle();
    EXPECT_EQ(onDisk(files[0]), "a");
    EXPECT_EQ(onDisk(files[1]), "b");

    // Redone and left unrestored again: Open Anyway opens the folder and drops the history.
    ASSERT_TRUE(hub().commandRunner().redo());
    waitIdle();
    undoSkippingLocked(files[0]);
    QSignalSpy loaded(&hub(), &VLMainViewController::loadDidFinish);
    // loadFiles is entered with the operation lock taken, as on every direct call in these tests.
    ASSERT_TRUE(hub().operationLock().tryAcquire());
    hub().loadFiles({QUrl::fromLocalFile(path("there"))}, {}, false, false);
    alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    click(*alert, "Open Anyway");
    ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
    waitIdle();
    EXPECT_EQ(listedPaths(), QStringList{path("there/c.mp3")});
    // Open Anyway drops the whole history along with the old list.
    EXPECT_TRUE(undoSteps().isEmpty());
    EXPECT_EQ(onDisk(files[0]), "saved") << "the user chose to keep the change";
}

// ---- Commands
// -------------------------------------------------------------------------------------

std::shared_ptr<VLActionGroupsNode> exclaimTitleGroup() {
    auto group = std::make_shared<VLActionGroupsNode>();
    group->type = VLActionGroupsNodeType::action;
    group->title = "Exclaim";
    group->identifier = newActionGroupsNodeIdentifier();
    auto action = std::make_shared<VLActionFormatTagField>();
    action->field = "TITLE";
    action->format = "%title%!";
    group->actions.push_back(action->codable());
    return group;
}

// For each command the typed genre is written as its own "Write Tag" step before the command's
// step, so undoing once takes back the command alone.
TEST_F(PendingEdits, CommandsWriteTheTypedEditsFirstAsAStepOfTheirOwn) {
    // Per-command setup and the results expected afterwards. `step` is the undo name the command
    // leaves.
    struct Command {
        const char* selector;
        QString step;
        // Prepares the command's answers.
        std::function<void()> prepare;
        // Where the file is after the command (a copy: the copy).
        std::function<QString(const QString& file)> fileAfter;
        // What the command leaves in the file's title.
        QString title;
    };
    // For commands that leave the file where it was.
    const auto same = [](const QString& file) { return file; };
    const auto none = [] {};
    // Maps the file to the same name inside `folder`. For example, f0/song.mp3 with "moved"
    // becomes <root>/moved/song.mp3.
    const auto inFolder = [this](const char* folder) {
        return [this, folder](const QString& file) {
            return path(folder) + u'/' + QFileInfo(file).fileName();
        };
    };
    // Creates the target folder and stores it in both entries of the folder choice, which the move
    // and copy commands take as their answer.
    const auto chooseFolder = [this](const char* folder) {
        return [this, folder] {
            QDir().mkpath(path(folder));
            folderChoice_ = {path(folder), path(folder)};
        };
    };
    // Nine commands. Each expected title follows from the typed genre "Typed Genre" and the
    // original title "t". For example, the rename format "%genre% %title%" gives "Typed Genre
    // t.mp3", and that only works if the genre reached the file before the command read it.
    const std::vector<Command> commands = {
        {"moveFileTo:", "Move File", chooseFolder("moved"), inFolder("moved"), "t"},
        {"copyFileTo:", "Copy File", chooseFolder("copied"), inFolder("copied"), "t"},
        {"convertTagToFilename:", "Rename File",
         [this] {
             answerDialog_ = [](QObject& dialog) {
                 auto& rename = dynamic_cast<TagToFilenameWindowController&>(dialog);
                 rename.windowDidLoad();
                 rename.tokenField()->setFormatString(QStringLiteral("%genre% %title%"));
                 rename.rename();
                 return rename.result();
             };
         },
         [](const QString& file) { return QFileInfo(file).absolutePath() + "/Typed Genre t.mp3"; },
         "t"},
        {"convertTagToTag:", "Write Tag",
         [this] {
             answerDialog_ = [](QObject& dialog) {
                 auto& convert = dynamic_cast<TagToTagWindowController&>(dialog);
                 convert.windowDidLoad();
                 convert.tokenField()->setFormatString(QStringLiteral("%genre%!"));
                 convert.fieldComboBox()->setEditText(QStringLiteral("TITLE"));
                 convert.convert();
                 return convert.result();
             };
         },
         same, "Typed Genre!"},
        {"convertFilenameToTag:", "Write Tag",
         [this] {
             answerDialog_ = [](QObject& dialog) {
                 auto& convert = dynamic_cast<FilenameToTagWindowController&>(dialog);
                 convert.contentViewController()->tokenField()->setFormatString(
                     QStringLiteral("%title%"));
                 convert.contentViewController()->convert();
                 return convert.formatString() ? 1 : 0;
             };
         },
         same, "song"},
        {"removeTags:", "Remove Tag", none, same, ""},
        {"paste:", "Write Tag",
         [this] {
             CVLMetaData copied;
             vlbridge::metaSet(copied, "TITLE", "pasted");
             vlbridge::metaSet(copied, "GENRE", "Typed Genre");
             pasteboard_->copy(std::vector<CVLMetaData>{copied});
         },
         same, "pasted"},
        {"runActionGroupMenu:", "Exclaim", [this] { registerActionCommands(hub()); }, same, "t!"},
        {"tagSources:", "Write Tag",
         [this] {
             // The source's window finds a title for the file and saves it merged.
             VLTagSourceCommandHooks hooks;
             // The source window is replaced by a function that answers with response 1 and a
             // merged save. It copies the first file's info and sets its TITLE to "sourced".
             hooks.runWindow = [](VLMainViewController&, std::shared_ptr<VLWebSource>,
                                  const std::vector<CVLMetaData>& metas) {
                 VLTagSourcesWindowOutcome outcome;
                 outcome.response = 1;
                 outcome.saveIsMerge = true;
                 CVLMetaData found;
                 found.copyInfo(metas.at(0));
                 vlbridge::metaSet(found, "TITLE", "sourced");
                 outcome.metaResult.push_back(found);
                 return outcome;
             };
             // An empty folder choice and an open-URL hook that does nothing, so the command needs
             // neither a dialog nor a browser.
             hooks.folder = [] { return std::optional<QString>(); };
             hooks.openURL = [](const QUrl&) {};
             registerTagSourceCommands(hub(), hooks);
         },
         same, "sourced"},
    };
    int round = 0;
    for (const Command& command : commands) {
        SCOPED_TRACE(command.selector);
        // A fresh folder per command, f0 to f8, each holding one song.mp3 titled "t".
        const QString folder = QStringLiteral("f%1").arg(round++);
        const QString file = titled(folder + "/song.mp3", "t");
        showFolder(path(folder));
        // Answers are prepared before the selection and typing, so the command finds them ready
        // when it runs.
        command.prepare();
        list().selectFiles({0});
        typeInto(QStringLiteral("GENRE"), "Typed Genre");

        // Only the action-group and tag-source commands read the sender. They get the Exclaim node
        // and the web source type.
        VLCommandSender sender;
        if (QString::fromLatin1(command.selector) == "runActionGroupMenu:")
            sender.representedObject = QVariant::fromValue(exclaimTitleGroup());
        if (QString::fromLatin1(command.selector) == "tagSources:")
            sender.representedObject = QVariant::fromValue(VLWebSourceType::musicbrainz);
        ASSERT_TRUE(hub().perform(QString::fromLatin1(command.selector), sender));
        // Two steps are expected: the write of the typed genre, then the command itself. On
        // timeout the actual steps are printed.
        ASSERT_TRUE(waitFor([&] { return undoSteps().size() == 2; }))
            << qPrintable(undoSteps().join(", "));
        waitIdle();
        EXPECT_EQ(undoSteps(), QStringList({"Write Tag", command.step}));
        const QString after = command.fileAfter(file);
        EXPECT_EQ(onDisk(after), command.title);
        // Remove Tag clears the genre along with the title. Every other command must leave the
        // typed genre in place.
        EXPECT_EQ(onDisk(after, "GENRE"),
                  command.step == "Remove Tag" ? QString() : QStringLiteral("Typed Genre"));
        EXPECT_FALSE(panel().isDirty());

        // Undo takes back the command alone; the typed genre stays in the file.
        ASSERT_TRUE(hub().commandRunner().undo());
        waitIdle();
        EXPECT_EQ(onDisk(file), "t");
        EXPECT_EQ(onDisk(file, "GENRE"), "Typed Genre");
    }
}

// ---- The Delete key, an open cell edit, the panel's rows ----------------------------------------

TEST_F(PendingEdits, TheDeleteKeyWritesTheTypedEditBeforeItsRowLeaves) {
    // Three files, so that removing the middle one leaves two rows, and a neighbour that must not
    // receive the edit.
    const QStringList files = {titled("del/a.mp3", "a"), titled("del/b.mp3", "b"),
                               titled("del/c.mp3", "c")};
    openFolder(path("del"));
    list().selectFiles({rowOf(files[1])});
    typeInto(QStringLiteral("GENRE"), "Typed Genre");
    // Focus moves to the file view so the Delete key reaches the list, not the panel field.
    list().fileView()->setFocus();
    QTest::keyClick(list().fileView(), Qt::Key_Delete);
    ASSERT_TRUE(waitFor([&] { return listedPaths().size() == 2; }));
    waitIdle();
    EXPECT_FALSE(listedPaths().contains(files[1]));
    // Delete takes the row out of the list only. The file stays on disk.
    EXPECT_TRUE(QFileInfo::exists(files[1])) << "the file stays on disk";
    EXPECT_EQ(onDisk(files[1], "GENRE"), "Typed Genre");
    // The neighbour a.mp3 gets no genre, so the edit did not move to whichever row came next.
    EXPECT_EQ(onDisk(files[0], "GENRE"), "");
    // Removing the row adds no undo step. Only the write of the typed genre is recorded.
    EXPECT_EQ(undoSteps(), QStringList{"Write Tag"});
    EXPECT_FALSE(panel().isDirty());
}

// The table cell's own edit is written as a "Set Title" step, before a load reads the folder or
// before a command reads the tags.
TEST_F(PendingEdits, AnOpenCellEditIsWrittenAsItsOwnStepBeforeALoadOrACommand) {
    // Two of the roads load and empty the history. The third runs Tag - Filename and leaves its
    // step after the cell's.
    struct Road {
        const char* name;
        std::function<void(const QString& folder)> start;
        // The step the road leaves after the cell's own, none when it empties the history.
        QString step;
    };
    const std::vector<Road> roads = {
        {"Reload", [this](const QString&) { hub().perform(QStringLiteral("reload:")); }, {}},
        {"File > Open",
         [this](const QString& folder) {
             hub().setOpenPanel([folder](QWidget*, const QString&, auto done) {
                 done(VLMainViewController::OpenPanelResult{{QUrl::fromLocalFile(folder)}, {}});
             });
             hub().perform(QStringLiteral("openDocument:"));
         },
         {}},
        {"Tag - Filename",
         [this](const QString&) {
             answerDialog_ = [](QObject& dialog) {
                 auto& rename = dynamic_cast<TagToFilenameWindowController&>(dialog);
                 rename.windowDidLoad();
                 rename.tokenField()->setFormatString(QStringLiteral("%title%"));
                 rename.rename();
                 return rename.result();
             };
             hub().perform(QStringLiteral("convertTagToFilename:"));
         },
         "Rename File"},
    };
    int round = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString folder = QStringLiteral("cell%1").arg(round++);
        // Two files make the row lookup meaningful. The edited one starts with the title "old".
        const QString file = titled(folder + "/b.mp3", "old");
        titled(folder + "/a.mp3", "a");
        showFolder(path(folder));
        list().selectFiles({rowOf(file)});
        waitIdle();
        // Leaves the title cell open, with text typed but not committed.
        typeIntoTitleCell(rowOf(file), "New Title");

        QSignalSpy loaded(&hub(), &VLMainViewController::loadDidFinish);
        // Captured when loadDidFinish fires, which shows what the file held once the folder had
        // been read.
        QString writtenWhenLoaded;
        const QMetaObject::Connection spy =
            QObject::connect(&hub(), &VLMainViewController::loadDidFinish,
                             [&] { writtenWhenLoaded = onDisk(file); });
        road.start(path(folder));
        // An empty step marks a road that loads. Otherwise the road runs a command, and two undo
        // steps are awaited.
        if (road.step.isEmpty()) {
            ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
            waitIdle();
            EXPECT_EQ(writtenWhenLoaded, "New Title") << "written before the list was read";
            EXPECT_EQ(onDisk(file), "New Title");
            // The row is looked up again because the load rebuilt the list.
            const std::optional<std::int64_t> row = rowOf(file);
            ASSERT_GE(*row, 0);
            EXPECT_EQ(list().tableModel()->index(int(*row), titleSection()).data().toString(),
                      "New Title")
                << "the row shows what the file holds";
            EXPECT_TRUE(undoSteps().isEmpty()) << "the load empties the history";
        } else {
            ASSERT_TRUE(waitFor([&] { return undoSteps().size() == 2; }))
                << qPrintable(undoSteps().join(", "));
            waitIdle();
            EXPECT_EQ(undoSteps(), QStringList({"Set Title", road.step}));
            // With the format "%title%", the new name comes from the written cell value, "New
            // Title.mp3", not from "old".
            const QString renamed = path(folder + "/New Title.mp3");
            EXPECT_TRUE(QFileInfo::exists(renamed)) << "the rename uses the file's title";
            EXPECT_EQ(onDisk(renamed), "New Title");
        }
        QObject::disconnect(spy);
        // After either kind of road, no cell edit may remain open.
        EXPECT_FALSE(list().hasUnsavedCellEdit());
    }
}

TEST_F(PendingEdits, HidingAPanelRowWritesTheValueTypedInItFirst) {
    const QStringList files = {titled("rows/a.mp3", "a"), titled("rows/b.mp3", "b"),
                               titled("rows/c.mp3", "c")};
    openFolder(path("rows"));
    list().selectFiles({rowOf(files[2])});
    typeInto(QStringLiteral("GENRE"), "Typed Genre");

    // GENRE is turned off in the saved panel fields, matched without regard to case, and the
    // change is announced the way the preferences announce it.
    QList<VLTagPanelFieldConfig> fields = preferences().loadTagPanelFields();
    for (VLTagPanelFieldConfig& field : fields) {
        if (field.field.compare(u"GENRE", Qt::CaseInsensitive) == 0)
            field.active = false;
    }
    preferences().saveTagPanelFields(fields);
    VLNotificationCenter::shared().post(QStringLiteral("TagPanelFieldsDidChange"));
    // The panel must first become clean, meaning the typed genre was written, before the GENRE row
    // goes away.
    ASSERT_TRUE(waitFor([&] { return !panel().isDirty(); }));
    waitIdle();
    // Polls until no row of the panel is configured for GENRE.
    ASSERT_TRUE(waitFor([&] {
        const QList<VLTagPanelRow>& rows = panel().rows();
        return std::none_of(rows.begin(), rows.end(), [](const VLTagPanelRow& row) {
            return row.config.field.compare(u"GENRE", Qt::CaseInsensitive) == 0;
        });
    })) << "the rows change once the edit is written";
    EXPECT_EQ(onDisk(files[2], "GENRE"), "Typed Genre");
    // A single "Write Tag" step, holding the genre typed for the third file.
    EXPECT_EQ(undoSteps(), QStringList{"Write Tag"});

    // A click on another row writes nothing more.
    list().selectFiles({rowOf(files[1])});
    waitIdle();
    EXPECT_EQ(undoSteps(), QStringList{"Write Tag"});
    EXPECT_EQ(onDisk(files[1], "GENRE"), "");
}

// ---- Files handed over by a second start -----------------------------------------------------

TEST_F(PendingEdits, FilesHandedOverWhileACommandsDialogIsOpenWaitUntilItHasClosed) {
    // A folder handed over by the open queue while a command's dialog is up must not replace the
    // list under the dialog. It loads once the command has ended.
    struct Command {
        const char* selector;
        // Fills the dialog in and runs it; the dialog is shown, modal, while `handOver` runs.
        std::function<int(QObject& dialog, const std::function<void()>& handOver)> answer;
        // What the third file of A holds afterwards, and where.
        QString fileAfter;
        // The tag field read from the file after the command, with the value it must hold.
        const char* field;
        QString value;
    };
    // Shows the dialog as application-modal, runs `handOver` while it is visible, and then hides
    // it before the command goes on.
    const auto shownWhile = [](QDialog& dialog, const std::function<void()>& handOver) {
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        handOver();
        dialog.hide();
    };
    // All three act on the third file of A, a003.mp3, titled "T-a003". The rename format
    // "zz-%title%" gives "zz-T-a003.mp3", and "C %title%" written to COMMENT gives "C T-a003".
    const std::vector<Command> commands = {
        {"convertTagToFilename:",
         [shownWhile](QObject& dialog, const std::function<void()>& handOver) {
             auto& rename = dynamic_cast<TagToFilenameWindowController&>(dialog);
             rename.windowDidLoad();
             rename.tokenField()->setFormatString(QStringLiteral("zz-%title%"));
             shownWhile(rename, handOver);
             rename.rename();
             return rename.result();
         },
         "zz-T-a003.mp3", "TITLE", "T-a003"},
        {"convertTagToTag:",
         [shownWhile](QObject& dialog, const std::function<void()>& handOver) {
             auto& convert = dynamic_cast<TagToTagWindowController&>(dialog);
             convert.windowDidLoad();
             convert.tokenField()->setFormatString(QStringLiteral("C %title%"));
             convert.fieldComboBox()->setEditText(QStringLiteral("COMMENT"));
             shownWhile(convert, handOver);
             convert.convert();
             return convert.result();
         },
         "a003.mp3", "COMMENT", "C T-a003"},
        {"extendedTags:",
         [shownWhile](QObject& dialog, const std::function<void()>& handOver) {
             auto& window = dynamic_cast<ExtendedTagsWindowController&>(dialog);
             window.windowDidLoad();
             // The MOOD field is added through the edit-field window, and the handover runs before
             // the window's own save.
             shownWhile(window, [&] {
                 window.add();
                 EditFieldWindowController* edit = window.editFieldWindowController();
                 edit->fieldComboBox()->setEditText(QStringLiteral("MOOD"));
                 edit->valueTextView()->setPlainText(QStringLiteral("calm"));
                 edit->editButton()->click();
                 handOver();
             });
             window.save();
             return window.result();
         },
         "a003.mp3", "MOOD", "calm"},
    };
    int round = 0;
    for (const Command& command : commands) {
        SCOPED_TRACE(command.selector);
        const QString a = QStringLiteral("A%1").arg(round);
        const QString b = QStringLiteral("B%1").arg(round++);
        QStringList aFiles, bFiles;
        // Numbers are padded to three digits: i = 3 gives a003.mp3 with the title "T-a003". A gets
        // three files and B gets six.
        for (int i = 1; i <= 3; ++i)
            aFiles.append(titled(QStringLiteral("%1/a%2.mp3").arg(a).arg(i, 3, 10, QChar(u'0')),
                                 QStringLiteral("T-a%1").arg(i, 3, 10, QChar(u'0'))));
        for (int i = 1; i <= 6; ++i)
            bFiles.append(titled(QStringLiteral("%1/b%2.mp3").arg(b).arg(i, 3, 10, QChar(u'0')),
                                 QStringLiteral("T-b%1").arg(i, 3, 10, QChar(u'0'))));
        // B's files are hashed before anything runs, to prove afterwards that the command never
        // wrote into them.
        QByteArray bBefore;
        for (const QString& file : bFiles) bBefore += md5Of(file);
        showFolder(path(a));
        // The third file of A is selected, so each command acts on a003.
        list().selectFiles({rowOf(aFiles[2])});
        waitIdle();

        vlshelltest::ManualClock clock;
        VLErrorService errors;
        VLOpenQueue queue(clock.makeTimer(), *bookmarks_, errors);
        queue.setHub(&hub());
        QStringList listedUnderDialog;
        // Captures the queue, clock and command by reference. While the dialog shows, it hands B
        // over, fires the queue's timer, lets events run for 50 ms and records what the list
        // holds.
        answerDialog_ = [&](QObject& dialog) {
            return command.answer(dialog, [&] {
                queue.openURLs({QUrl::fromLocalFile(path(b))}, false);
                clock.advance(VLOpenQueue::collectionDelay);
                QTest::qWait(50);
                listedUnderDialog = listedPaths();
            });
        };
        QSignalSpy loaded(&hub(), &VLMainViewController::loadDidFinish);
        ASSERT_TRUE(hub().perform(QString::fromLatin1(command.selector)));
        // Three rows is A's count. Six would mean B had already loaded under the dialog.
        EXPECT_EQ(listedUnderDialog.size(), 3) << "the list stays on A under the dialog";
        // The handed-over folder opens once the dialog has closed and the command has ended.
        ASSERT_TRUE(waitFor([&] {
            clock.advance(VLOpenQueue::retryDelay);
            return !loaded.isEmpty();
        }));
        waitIdle();
        const QString after = path(a + u'/' + command.fileAfter);
        EXPECT_TRUE(QFileInfo::exists(after));
        EXPECT_EQ(onDisk(after, command.field), command.value);
        QByteArray bAfter;
        for (const QString& file : bFiles) bAfter += md5Of(file);
        EXPECT_EQ(bAfter, bBefore) << "B's files were never touched";
        // Six rows is B's count, so the handed-over folder did load in the end.
        EXPECT_EQ(listedPaths().size(), 6);
    }
}

TEST_F(PendingEdits, FilesHandedOverWhileAWritesAlertIsOpenOpenAfterTheWrite) {
    const QStringList files = {titled("busy/a.mp3", "a"), titled("busy/b.mp3", "b")};
    titled("next/c.mp3", "c");
    openFolder(path("busy"));
    // Both files are selected, so the typed genre is to be written to each.
    list().selectFiles({0, 1});
    typeInto(QStringLiteral("GENRE"), "Typed Genre");

    vlshelltest::ManualClock clock;
    VLErrorService errors;
    VLOpenQueue queue(clock.makeTimer(), *bookmarks_, errors);
    queue.setHub(&hub());
    {
        // Only the first file is locked, so its write raises the alert while the second file can
        // still be written.
        velora_test::lock_holder busy(files[0].toStdString());
        ASSERT_TRUE(busy.holds());
        // The alert is answered with its second button. Its callback hands the folder `next` over
        // while the alert is still up.
        alerts_->script({VLAlertResponse::second, false, [&] {
                             queue.openURLs({QUrl::fromLocalFile(path("next"))}, false);
                             clock.advance(VLOpenQueue::collectionDelay);
                         }});
        hub().perform(QStringLiteral("saveDocument:"));
        waitIdle();
    }
    ASSERT_EQ(alerts_->shown.size(), 1u);
    alerts_->shown.clear();
    // The handover during the alert must not have replaced the list.
    EXPECT_EQ(listedPaths().size(), 2) << "nothing replaced the list during the write";
    EXPECT_EQ(onDisk(files[1], "GENRE"), "Typed Genre");

    // Not dropped: once the write has ended the folder opens through the same gate as File >
    // Open, which writes the skipped file's pending edit first.
    QSignalSpy loaded(&hub(), &VLMainViewController::loadDidFinish);
    // The retries run after the lock's block has ended, so the pending edit for the first file can
    // now be written before `next` loads.
    ASSERT_TRUE(waitFor([&] {
        clock.advance(VLOpenQueue::retryDelay);
        return !loaded.isEmpty();
    }));
    waitIdle();
    EXPECT_EQ(listedPaths(), QStringList{path("next/c.mp3")});
    EXPECT_EQ(onDisk(files[0], "GENRE"), "Typed Genre");
}

// ---- The alert of the write before a command ---------------------------------------------------

TEST_F(PendingEdits, TheAlertOfTheWriteBeforeALoadIsOnTopAndAnswersAtOnce) {
    // A real alert dialog, a real mouse click, and the reload stops after Skip.
    const QStringList files = {titled("top/a.mp3", "a"), titled("top/b.mp3", "b"),
                               titled("top/c.mp3", "c")};
    openFolder(path("top"));
    list().selectFiles({0, 1, 2});
    typeInto(QStringLiteral("GENRE"), "Typed Genre");
    // The write goes through the files in the model's order, which follows the folder's listing
    // order on disk: the first of them is locked, so that its alert offers Skip (the last file's
    // alert does not).
    const QString locked = listedPaths().value(0);
    ASSERT_TRUE(files.contains(locked));

    // The scripted presenter is swapped for a real alert dialog. The scripted one is put back
    // after the locked block.
    VLErrorService::setAlertPresenter(std::make_shared<VLErrorAlertDialog>());
    // How long the test waits after first seeing the alert before clicking. With a 400 ms
    // double-click interval that is 700 ms.
    const int settle = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 300;
    bool alertOnTop = false;
    bool skipAnswered = false;
    // Polls every 20 ms for a visible message box among the top-level windows. If several are
    // visible, the last one found is taken.
    QTimer watch;
    QElapsedTimer seen;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QMessageBox* alert = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                alert = box;
        }
        if (!alert)
            return;
        // The settle time counts from the first poll that sees the alert.
        if (!seen.isValid())
            seen.start();
        if (seen.elapsed() < settle)
            return;
        watch.stop();
        // Checks that the alert itself, not another window, is the active modal widget when the
        // click is made.
        alertOnTop = QApplication::activeModalWidget() == alert;
        QAbstractButton* skip = nullptr;
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == "Skip")
                skip = button;
        }
        if (!skip || !skip->isEnabled()) {
            // Ended without Skip, so that the write, and the test, go on.
            ADD_FAILURE() << "the alert offers no Skip";
            // Closing the alert with -1 lets the write finish, so a missing Skip shows up as a
            // failure rather than a hang.
            alert->done(-1);
            return;
        }
        // A real mouse click. The events are then processed, and the alert being hidden right away
        // counts as Skip having answered.
        QTest::mouseClick(skip, Qt::LeftButton);
        QCoreApplication::processEvents();
        skipAnswered = !alert->isVisible();
        if (!skipAnswered)
            skip->click();  // the input went elsewhere: answered by hand, to end the test
    });
    watch.start();
    QSignalSpy loaded(&hub(), &VLMainViewController::loadDidFinish);
    {
        // The lock is held through the reload and until 100 ms after the watch has stopped, so the
        // skipped file cannot be written late.
        velora_test::lock_holder busy(locked.toStdString());
        ASSERT_TRUE(busy.holds());
        hub().perform(QStringLiteral("reload:"));
        ASSERT_TRUE(waitFor([&] { return !watch.isActive(); }));
        waitIdle();
        QTest::qWait(100);
    }
    VLErrorService::setAlertPresenter(alerts_);
    EXPECT_TRUE(alertOnTop) << "the alert, not the progress window, takes the input";
    EXPECT_TRUE(skipAnswered) << "Skip answers at once";
    // After Skip the reload must not load. The pending edit for the locked file still stands in
    // the way.
    EXPECT_TRUE(loaded.isEmpty()) << "the load does not run after Skip";
    EXPECT_TRUE(panel().isDirty()) << "the skipped file's edit stays pending";
    for (const QString& file : files)
        EXPECT_EQ(onDisk(file, "GENRE"), file == locked ? "" : "Typed Genre") << qPrintable(file);
}

// ---- The keyboard after windows close -----------------------------------------------------------

TEST_F(PendingEdits, TheKeyboardComesBackAfterPreferencesAndTheActionGroupsEditorClose) {
    const QString file = titled("keys/a.mp3", "a");
    openFolder(path("keys"));
    // The Preferences window is built by the real factory, from the test's preferences, bookmarks
    // and service.
    hub().registerWindowFactory(QStringLiteral("Preferences"), [this](QWidget* parent) {
        return makePreferencesWindow(
            {preferences(), VLNotificationCenter::shared(), *bookmarks_, service()}, parent);
    });
    // Replaced by a modal editor that rejects itself after 50 ms. It returns no node, so nothing
    // changes.
    registerActionGroupsWindow(hub(), [](QWidget* parent, bool) {
        QDialog editor(parent);
        editor.setAccessibleName("Action Groups");
        QTimer::singleShot(50, &editor, &QDialog::reject);
        editor.exec();
        return std::shared_ptr<VLActionGroupsNode>();
    });
    struct Window {
        const char* name;
        std::function<void()> openAndClose;
    };
    // Each entry opens a window and closes it again. The field that was typed in must then get the
    // keyboard back.
    const std::vector<Window> windows = {
        {"Preferences",
         [this] {
             QWidget* window = hub().showWindow(QStringLiteral("Preferences"));
             ASSERT_NE(window, nullptr);
             ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));
             window->close();
         }},
        {"Action Groups", [this] { hub().perform(QStringLiteral("actions:")); }},
    };
    list().selectFiles({0});
    for (const Window& window : windows) {
        SCOPED_TRACE(window.name);
        // The typed value includes the window's name, for example "Genre Preferences", so each
        // round's save can be told apart.
        typeInto(QStringLiteral("GENRE"), QStringLiteral("Genre %1").arg(window.name));
        QWidget* typedIn = QApplication::focusWidget();
        ASSERT_NE(typedIn, nullptr);
        window.openAndClose();
        // EXPECT rather than ASSERT, so a lost focus is reported and the round is skipped when no
        // widget has focus.
        EXPECT_TRUE(waitFor([&] {
            return QApplication::activeWindow() == window_.get() &&
                   QApplication::focusWidget() == typedIn;
        })) << "the field that had the keyboard has it again";
        if (!QApplication::focusWidget())
            continue;
        // Ctrl+S is sent to whichever widget has focus, so it only saves if the keyboard truly
        // came back.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return !panel().isDirty(); })) << "Ctrl+S saved";
        waitIdle();
        EXPECT_EQ(onDisk(file, "GENRE"), QStringLiteral("Genre %1").arg(window.name));
    }
}

// Ctrl+Z in a panel field triggers the Edit menu's undo, and that undo takes back all of the
// panel's typing.
TEST_F(PendingEdits, CtrlZInAPanelFieldIsEditUndo) {
    const QString file = titled("undo/a.mp3", "a");
    openFolder(path("undo"));
    list().selectFiles({0});
    typeInto(QStringLiteral("TITLE"), "typed");
    QLineEdit* field = nullptr;
    // The TITLE control is a combo box. Its line edit is the widget that gets the focus and the
    // key.
    for (const VLTagPanelRow& row : panel().rows()) {
        if (row.config.field == "TITLE")
            field = qobject_cast<QComboBox*>(panel().control(row.identifier))->lineEdit();
    }
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // The undo action is named for typing, not for a file write, because nothing has been written
    // yet.
    ASSERT_EQ(hub().action(QStringLiteral("undo:"))->text(), "Undo Typing");
    QSignalSpy undone(hub().action(QStringLiteral("undo:")), &QAction::triggered);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    // Exactly one trigger, so the key went to the action rather than only to the line edit's own
    // undo.
    EXPECT_EQ(undone.size(), 1);
    EXPECT_FALSE(panel().isDirty()) << "the whole panel's typing is taken back";
    // The field shows the file's title again, "a".
    EXPECT_EQ(field->text(), "a");
    // Refreshes the action texts before the redo text is read.
    hub().validateCommands();
    EXPECT_EQ(hub().action(QStringLiteral("redo:"))->text(), "Redo Typing");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(panel().isDirty());
    EXPECT_EQ(field->text(), "typed");
    // Neither undo nor redo of the typing touches the file.
    EXPECT_EQ(onDisk(file), "a");
}

// After the question about the unrestored file is cancelled, the file list has the keyboard again
// and Ctrl+Z reaches Edit > Undo.
TEST_F(PendingEdits, TheKeyboardComesBackAfterTheQuestionAboutAnUnrestoredUndo) {
    const QStringList files = {titled("q/a.mp3", "a"), titled("q/b.mp3", "b")};
    titled("q2/c.mp3", "c");
    openFolder(path("q"));
    // The first file is left holding "saved", not restored, so the Open below asks before loading.
    leaveFirstFileUnrestored(files);
    list().fileView()->setFocus();
    // File > Open: its file dialog closes, then the question opens; Cancel.
    hub().setOpenPanel([this](QWidget* parent, const QString&, auto done) {
        auto* dialog = new QDialog(parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAccessibleName("Open");
        dialog->open();
        QTimer::singleShot(50, dialog, [this, dialog, done] {
            dialog->accept();
            done(VLMainViewController::OpenPanelResult{{QUrl::fromLocalFile(path("q2"))}, {}});
        });
    });
    hub().perform(QStringLiteral("openDocument:"));
    QMessageBox* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    click(*alert, "Cancel");
    // The main window must be active again, with the focus on the file view that had it before the
    // Open.
    EXPECT_TRUE(waitFor([&] {
        return QApplication::activeWindow() == window_.get() &&
               QApplication::focusWidget() == list().fileView();
    }));
    // Ctrl+Z reaches Edit > Undo, which can restore the file now.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Waits until Undo is enabled, so the key press is not lost on a disabled action.
    ASSERT_TRUE(waitFor([&] { return hub().action(QStringLiteral("undo:"))->isEnabled(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    waitIdle();
    // The undo restored the file that had been left, so none remain.
    EXPECT_TRUE(hub().commandRunner().filesLeftToRestore().isEmpty());
    EXPECT_EQ(onDisk(files[0]), "a");
}

}  // namespace
