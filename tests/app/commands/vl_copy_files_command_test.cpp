/*
 * Tests the file copy command end to end through the command fixture: a run, its undo and redo,
 * and the runner dropping the step for good. Each test loads titled files, which are named t0.mp3,
 * t1.mp3 and so on in order, and builds a command with makeCommand. Conflicts and failures are
 * answered by scripted alerts, used in the order they were queued, and each alert shown is
 * recorded in alerts_->shown. The checks look at the names and bytes on disk, the model's records
 * and reported rows, and the alerts, including replaced files set aside and later restored,
 * refused removals, injected faults, a hard link and a full disk.
 */
#include "commands/vl_copy_files_command.h"

#include <unistd.h>

#include <QRegularExpression>
#include <cerrno>

#include "app/commands/file_command_test_support.h"
#include "support/read_only_folder.h"
#include "support/small_disk.h"

namespace {

using vlcommandtest::FileCommandTest;
using Shown = vlcommandtest::ScriptedAlerts::Shown;
using vlmodeltest::fixture;

class CopyFilesCommandTest : public FileCommandTest {
protected:
    // Each call builds a new command over the model's records for the paths. It shares the
    // fixture's undo stack, sheet and lock, reports its rows to reported_, and uses the bookmark
    // service.
    std::shared_ptr<CopyFilesCommand> makeCommand(const QStringList& paths, const QString& to) {
        return std::make_shared<CopyFilesCommand>(service(), recordsOf(paths), to, &stack_, sheet_,
                                                  lock_, recordRows(), *bookmarks_);
    }
};

// Neither folder level of the target exists before the run. The copy makes both, undo removes the
// top folder "new" entirely, and redo makes both again with the same bytes.
TEST_F(CopyFilesCommandTest, UndoRemovesTheFoldersTheCopyMadeAndRedoMakesThemAgain) {
    const QStringList files = loadTitled({"A", "B"});
    const QString to = path("new/deeper");
    runToEnd(makeCommand(files, to));
    EXPECT_EQ(namesIn(to), (QStringList{"t0.mp3", "t1.mp3"}));
    undoToEnd();
    EXPECT_FALSE(existsAt(path("new")));
    redoToEnd();
    EXPECT_EQ(namesIn(to), (QStringList{"t0.mp3", "t1.mp3"}));
    EXPECT_EQ(contentOf(to + "/t1.mp3"), contentOf(files[1]));
    EXPECT_TRUE(alerts_->shown.empty());
}

TEST_F(CopyFilesCommandTest, CopiesUndoRemovesOnlyTheCopiesTheRunMade) {
    const QStringList files = loadTitled({"A", "B", "C"});
    const QString to = folderPath("to");
    const QString standing = to + "/t1.mp3";
    QFile::copy(fixture("mp3-notag.mp3"), standing);  // "B"'s name is taken by another file
    const QByteArray standingContent = contentOf(standing);

    // Answers the one conflict, on t1.mp3, with Skip, so only t0.mp3 and t2.mp3 are copied.
    alerts_->script(VLAlertResponse::second);  // Skip
    runToEnd(makeCommand(files, to));
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(alerts_->shown[0].thirdTitle, "Replace");
    EXPECT_TRUE(alerts_->shown[0].skipEnabled);
    EXPECT_EQ(namesIn(to), (QStringList{"t0.mp3", "t1.mp3", "t2.mp3"}));
    EXPECT_EQ(contentOf(to + "/t0.mp3"), contentOf(files[0]));
    EXPECT_EQ(contentOf(standing), standingContent);
    // The copies are not added to the model, and no loaded file changed, so the run reports an
    // empty row set.
    EXPECT_EQ(service().count(), 3);  // the copies are not loaded
    EXPECT_EQ(reported_.back(), VLRowSet{});
    EXPECT_EQ(stack_.undoText(), "Copy File");

    // Undo removes only the two copies it made. The standing t1.mp3 and every source stay.
    undoToEnd();
    EXPECT_EQ(namesIn(to), QStringList{"t1.mp3"});
    EXPECT_EQ(contentOf(standing), standingContent);
    for (const QString& file : files) EXPECT_TRUE(existsAt(file));

    // Redo copies again; the standing file is asked about again.
    alerts_->script(VLAlertResponse::second);
    redoToEnd();
    EXPECT_EQ(namesIn(to), (QStringList{"t0.mp3", "t1.mp3", "t2.mp3"}));
}

TEST_F(CopyFilesCommandTest, IntoTheFilesOwnFolderNothingHappens) {
    const QStringList files = loadTitled({"A", "B"});
    const QStringList before = namesIn(path(""));
    // The target is the sources' own folder, so the run shows no alert and the folder is the same
    // after the run and its undo.
    runToEnd(makeCommand(files, path("")));
    undoToEnd();
    EXPECT_TRUE(alerts_->shown.empty());
    EXPECT_EQ(namesIn(path("")), before);
}

TEST_F(CopyFilesCommandTest, ReplaceOntoALoadedFileKeepsItAndUndoBringsItBack) {
    const QStringList files = loadTitled({"New"});
    const QStringList others = loadTitled({"Old"}, "other/t");  // other/t0.mp3, loaded
    const QString target = others[0];
    const QByteArray oldBytes = contentOf(target);
    const QByteArray sourceBytes = contentOf(files[0]);
    // Replaces the loaded other/t0.mp3 with the new file's bytes.
    alerts_->script(VLAlertResponse::third);  // Replace
    runToEnd(makeCommand(files, path("other")));

    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_FALSE(alerts_->shown[0].skipEnabled);  // the last file
    EXPECT_EQ(contentOf(target), sourceBytes);
    // The replaced file is loaded, so its existing row is reported and its record is reread to
    // title "New".
    const auto row = service().index(target);
    ASSERT_TRUE(row);
    EXPECT_EQ(reported_.back(), VLRowSet{*row});
    EXPECT_EQ(vlbridge::metaGet(*service().meta(*row), "TITLE"), "New");
    EXPECT_EQ(namesIn(path("other")).size(), 2);  // the replaced file is kept aside

    // Undo puts back the old bytes and the old title in the same row, removes the aside entry and
    // leaves the source untouched.
    undoToEnd();
    EXPECT_EQ(contentOf(target), oldBytes);
    EXPECT_EQ(vlbridge::metaGet(*service().meta(*row), "TITLE"), "Old");
    EXPECT_EQ(namesIn(path("other")), QStringList{"t0.mp3"});
    EXPECT_EQ(contentOf(files[0]), sourceBytes);

    alerts_->script(VLAlertResponse::third);  // asked again at redo: Replace
    redoToEnd();
    EXPECT_EQ(contentOf(target), sourceBytes);
    EXPECT_EQ(vlbridge::metaGet(*service().meta(*row), "TITLE"), "New");

    // The step dropped for good: the kept file goes, the copy stays.
    runner_.clear();
    EXPECT_EQ(namesIn(path("other")), QStringList{"t0.mp3"});
    EXPECT_EQ(contentOf(target), sourceBytes);
}

TEST_F(CopyFilesCommandTest, AKeptFileThatCannotGoBackIsNamedAndNeverDiscarded) {
    const QStringList files = loadTitled({"New"});
    const QString to = folderPath("to");
    const QString target = to + "/t0.mp3";
    // A standing file that is not loaded is the one replaced here.
    QFile::copy(fixture("mp3-notag.mp3"), target);
    const QByteArray oldBytes = contentOf(target);
    alerts_->script(VLAlertResponse::third);  // Replace
    runToEnd(makeCommand(files, to));
    {
        QFile copy(target);  // the user changes the copy: undo leaves it in place
        ASSERT_TRUE(copy.open(QIODevice::Append));
        copy.write("changed by the user");
    }
    alerts_->script(VLAlertResponse::first);  // changed copy: OK
    alerts_->script(VLAlertResponse::first);  // kept file not put back: OK
    undoToEnd();
    // Three alerts are shown: the Replace question at the run, then the two notes from the undo.
    ASSERT_EQ(alerts_->shown.size(), 3u);
    const QString message = alerts_->shown[1].message + alerts_->shown[2].message;
    const QStringList names = namesIn(to);
    ASSERT_EQ(names.size(), 2);
    // Of the two names, one is the hidden folder holding the replaced file as t0.mp3.replaced. The
    // undo's messages must give that file's full path.
    const QString keptFolder = names[0].startsWith(".velora-replaced-") ? names[0] : names[1];
    const QString kept = to + "/" + keptFolder + "/t0.mp3.replaced";
    EXPECT_TRUE(message.contains(kept)) << message.toStdString();
    EXPECT_EQ(contentOf(kept), oldBytes);

    // Dropping the step leaves the kept file in place, since it was never put back.
    runner_.clear();
    EXPECT_EQ(contentOf(kept), oldBytes);
}

// Two copies with Replace over the user's own files, and a folder that refuses their removal:
// the Undo asks as every undo does. Skip at the first copy it meets names, in its note, where
// the user's file is kept; Stop at the last leaves that one too. The step stays on the undo
// side, and the Undo once the folder lets go removes both copies and brings the user's files
// back byte for byte, leaving nothing hidden beside them.
TEST_F(CopyFilesCommandTest, AnUndoThatCannotRemoveACopyAsksAndKeepsTheStepForTheUsersFile) {
    const QStringList files = loadTitled({"New A", "New B"});
    const QString to = folderPath("to");
    QStringList own;
    for (const QString& name : {QString("t0.mp3"), QString("t1.mp3")}) {
        QFile::copy(fixture("mp3-notag.mp3"), to + "/" + name);
        QFile out(to + "/" + name);
        ASSERT_TRUE(out.open(QIODevice::Append));
        out.write(name.toUtf8());  // the user's files differ from one another
        own.append(to + "/" + name);
    }
    const QByteArray ownBytes[] = {contentOf(own[0]), contentOf(own[1])};
    // One Replace answer with Apply to All covers both conflicts, so both user files are set
    // aside.
    alerts_->script(VLAlertResponse::third, true);  // Replace, Apply to All
    runToEnd(makeCommand(files, to));
    ASSERT_EQ(contentOf(own[1]), contentOf(files[1]));

    {
        // The folder refuses removals while this object is in scope. The test is skipped where the
        // file system cannot do that.
        velora_test::read_only_folder locked(to.toStdString());
        if (!locked.ok())
            GTEST_SKIP() << "the file system cannot refuse removals here";
        alerts_->script(VLAlertResponse::second);  // t1.mp3, met first: Skip
        alerts_->script(VLAlertResponse::first);   // t0.mp3, the last: Stop
        undoToEnd();
    }
    // Four alerts are shown: the run's Replace question, the undo's two batch questions with Retry
    // as their third button, and a closing error note.
    ASSERT_EQ(alerts_->shown.size(), 4u);
    for (const int asked : {1, 2}) {
        EXPECT_EQ(alerts_->shown[asked].kind, Shown::Kind::batch);
        EXPECT_EQ(alerts_->shown[asked].thirdTitle, "Retry");
    }
    // Skip is offered for the first file met but not for the last.
    EXPECT_TRUE(alerts_->shown[1].skipEnabled);
    EXPECT_FALSE(alerts_->shown[2].skipEnabled);
    // The note names the copy left in place and where the user's file it replaced is kept.
    const Shown& note = alerts_->shown[3];
    EXPECT_EQ(note.kind, Shown::Kind::error);
    EXPECT_TRUE(note.message.contains(own[1])) << note.message.toStdString();
    // Captures the quoted full path of t1.mp3.replaced inside the hidden folder, as the note gives
    // it.
    const QRegularExpressionMatch kept =
        QRegularExpression(R"re("([^"]*/\.velora-replaced-[^"/]*/t1\.mp3\.replaced)")re")
            .match(note.message);
    ASSERT_TRUE(kept.hasMatch()) << note.message.toStdString();
    EXPECT_EQ(contentOf(kept.captured(1)), ownBytes[1]);
    EXPECT_EQ(contentOf(own[0]), contentOf(files[0]));
    EXPECT_EQ(contentOf(own[1]), contentOf(files[1]));
    EXPECT_TRUE(runner_.canUndo());
    EXPECT_EQ(runner_.undoText(), "Copy File");
    EXPECT_FALSE(runner_.canRedo());
    // Both user files are still waiting to be restored, in load order.
    EXPECT_EQ(runner_.filesLeftToRestore(), own);

    // With the folder writable again, this undo asks nothing, restores both files exactly, leaves
    // no hidden folder, and moves the step to the redo side.
    undoToEnd();
    EXPECT_EQ(alerts_->shown.size(), 4u);
    EXPECT_EQ(contentOf(own[0]), ownBytes[0]);
    EXPECT_EQ(contentOf(own[1]), ownBytes[1]);
    EXPECT_EQ(namesIn(to), (QStringList{"t0.mp3", "t1.mp3"}));
    EXPECT_FALSE(runner_.canUndo());
    EXPECT_EQ(runner_.redoText(), "Copy File");
}

TEST_F(CopyFilesCommandTest, WhenTheOldFileCannotMoveAsideNothingIsReplaced) {
    const QStringList files = loadTitled({"New"});
    const QString to = folderPath("to");
    const QString target = to + "/t0.mp3";
    QFile::copy(fixture("mp3-notag.mp3"), target);
    const QByteArray oldBytes = contentOf(target);
    {
        // Resets the injected faults when the scope ends, even if an assertion leaves it early, so
        // later tests run without faults.
        struct ClearFaults {
            ~ClearFaults() { vlfileops_testing::setFaults({}); }
        } clearFaults;
        // Makes moving the old file aside fail with EACCES.
        vlfileops_testing::setFaults({.asideError = EACCES});
        alerts_->script(VLAlertResponse::third);  // Replace
        alerts_->script(VLAlertResponse::first);  // the failure: OK
        runToEnd(makeCommand(files, to));
    }

    ASSERT_EQ(alerts_->shown.size(), 2u);
    EXPECT_EQ(alerts_->shown[1].kind, Shown::Kind::errorWithCancel);
    EXPECT_TRUE(alerts_->shown[1].message.contains("permission"))
        << alerts_->shown[1].message.toStdString();
    // Because the old file could not be set aside, nothing was replaced and no aside entry was
    // left.
    EXPECT_EQ(namesIn(to), QStringList{"t0.mp3"});
    EXPECT_EQ(contentOf(target), oldBytes);
    undoToEnd();
    EXPECT_EQ(contentOf(target), oldBytes);
    EXPECT_TRUE(existsAt(files[0]));
}

TEST_F(CopyFilesCommandTest, ReplaceRefusesAFolderAndSparesTheSameFileUnderASecondPath) {
    const QStringList files = loadTitled({"A", "B"});
    const QString to = folderPath("to");
    // A folder with a file inside it takes the name t0.mp3, so Replace must refuse it.
    QDir().mkpath(to + "/t0.mp3");
    QFile inside(to + "/t0.mp3/keep.txt");
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("precious");
    inside.close();
    // A hard link makes t1.mp3 the same file as the second source, under a second path.
    ASSERT_EQ(::link(QFile::encodeName(files[1]).constData(),
                     QFile::encodeName(to + "/t1.mp3").constData()),
              0);
    const QByteArray second = contentOf(files[1]);

    alerts_->script(VLAlertResponse::third);  // Replace the folder: refused
    alerts_->script(VLAlertResponse::first);  // OK
    alerts_->script(VLAlertResponse::third);  // Replace the same file: nothing to do
    runToEnd(makeCommand(files, to));

    // Three alerts are shown: the two Replace questions and the refusal for the folder, which
    // names t0.mp3.
    ASSERT_EQ(alerts_->shown.size(), 3u);
    EXPECT_EQ(alerts_->shown[1].kind, Shown::Kind::errorWithCancel);
    EXPECT_TRUE(alerts_->shown[1].message.contains("t0.mp3"))
        << alerts_->shown[1].message.toStdString();
    // The folder and its content are untouched, and the linked file keeps its bytes at both paths.
    EXPECT_EQ(contentOf(to + "/t0.mp3/keep.txt"), "precious");
    EXPECT_EQ(contentOf(to + "/t1.mp3"), second);
    EXPECT_EQ(contentOf(files[1]), second);

    undoToEnd();  // made no copy: removes nothing
    EXPECT_EQ(namesIn(to), (QStringList{"t0.mp3", "t1.mp3"}));
    EXPECT_EQ(contentOf(files[1]), second);
}

TEST_F(CopyFilesCommandTest, UndoLeavesACopyChangedSinceAndNamesIt) {
    const QStringList files = loadTitled({"A", "B"});
    const QString to = folderPath("to");
    runToEnd(makeCommand(files, to));
    {
        QFile copy(to + "/t1.mp3");
        ASSERT_TRUE(copy.open(QIODevice::Append));
        copy.write("changed by the user");
    }
    // OK for the note about the changed copy that undo leaves in place.
    alerts_->script(VLAlertResponse::first);
    undoToEnd();
    // Undo removes the unchanged t0.mp3 copy and keeps t1.mp3, which the user changed, naming its
    // path.
    EXPECT_EQ(namesIn(to), QStringList{"t1.mp3"});
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_TRUE(alerts_->shown[0].message.contains(to + "/t1.mp3"));
}

TEST_F(CopyFilesCommandTest, ApplyToAllSkipsEveryLaterConflictAndStopEndsTheRun) {
    const QStringList files = loadTitled({"A", "B", "C", "D"});
    const QString to = folderPath("to");
    for (const char* name : {"t0.mp3", "t1.mp3", "t2.mp3"})
        QFile::copy(fixture("mp3-notag.mp3"), to + '/' + name);
    alerts_->script(VLAlertResponse::second, true);  // Skip, Apply to All
    runToEnd(makeCommand(files, to));
    // One Skip with Apply to All covers all three conflicts, so only t3.mp3 is copied.
    EXPECT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(contentOf(to + "/t3.mp3"), contentOf(files[3]));

    const QString to2 = folderPath("to2");
    QFile::copy(fixture("mp3-notag.mp3"), to2 + "/t1.mp3");
    // Stop at the t1.mp3 conflict ends the run after t0.mp3, so t2.mp3 and t3.mp3 are never
    // copied.
    alerts_->script(VLAlertResponse::first);  // Stop
    runToEnd(makeCommand(files, to2));
    EXPECT_EQ(namesIn(to2), (QStringList{"t0.mp3", "t1.mp3"}));
}

TEST_F(CopyFilesCommandTest, AFullDiskLeavesNoHalfCopyAndTheFilesWhole) {
    // A disk of 64 KiB. The test is skipped where none can be mounted.
    velora_test::small_disk disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here";
    const QStringList files = loadTitled({"A", "B"});
    const QByteArray first = contentOf(files[0]);
    // Fills the disk so that no copy fits.
    disk.fill();
    // Skip answers the first file's failure and Stop answers the second's.
    alerts_->script(VLAlertResponse::second);  // Skip
    alerts_->script(VLAlertResponse::first);   // Stop
    runToEnd(makeCommand(files, QString::fromStdString(disk.path())));
    ASSERT_EQ(alerts_->shown.size(), 2u);
    EXPECT_TRUE(alerts_->shown[0].message.contains("space"))
        << alerts_->shown[0].message.toStdString();
    // The disk holds no entry afterwards, so no partial copy was left, and the sources keep their
    // bytes.
    EXPECT_TRUE(disk.entries().empty());
    EXPECT_EQ(contentOf(files[0]), first);
}

}  // namespace
