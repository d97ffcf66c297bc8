/*
 * Tests MoveFilesCommand by loading files into the fixture's service, scripting the answers to its
 * alerts in order, running the command to its end, and then checking the files on disk, the paths
 * in the rows and the alerts shown. Undo and redo go through the same stack, so each test can step
 * back and forth and check every state. The cases cover a plain move, a move into the files' own
 * folder, Replace over a loaded file, Skip, a source that has vanished, a read-only target, a full
 * disk on another file system, and two sources of one name in one batch.
 */
#include "commands/vl_move_files_command.h"

#include "app/commands/file_command_test_support.h"
#include "support/small_disk.h"

namespace {

using vlcommandtest::FileCommandTest;
using vlfileopstest::ReadOnlyFolder;
using vlmodeltest::fixture;

// Builds each command from the fixture's own service, stack, sheet, lock, row recorder and
// bookmarks, so the checks below can read what the command did through them.
class MoveFilesCommandTest : public FileCommandTest {
protected:
    std::shared_ptr<MoveFilesCommand> makeCommand(const QStringList& paths, const QString& to) {
        // The records come from recordsOf for the given paths, so the paths passed in should
        // already be loaded.
        return std::make_shared<MoveFilesCommand>(service(), recordsOf(paths), to, &stack_, sheet_,
                                                  lock_, recordRows(), *bookmarks_);
    }
};

TEST_F(MoveFilesCommandTest, MovesWithTheRecordsAndUndoMovesBack) {
    const QStringList files = loadTitled({"A", "B"});
    const QByteArray first = contentOf(files[0]);
    const QString to = path("to/deeper");  // missing folders are made
    runToEnd(makeCommand(files, to));

    EXPECT_EQ(namesIn(to), (QStringList{"t0.mp3", "t1.mp3"}));
    EXPECT_EQ(contentOf(to + "/t0.mp3"), first);
    EXPECT_EQ(pathOfRow(0), to + "/t0.mp3");
    EXPECT_EQ(pathOfRow(1), to + "/t1.mp3");
    // The moved file keeps its row: t1 was row 1 and is found at row 1 under its new path.
    EXPECT_EQ(service().index(to + "/t1.mp3"), 1);
    // The old path no longer finds any row.
    EXPECT_FALSE(service().index(files[1]));
    vlmodeltest::expectInvariants(service());

    undoToEnd();
    EXPECT_FALSE(existsAt(path("to")));  // the folders the move made go with it
    EXPECT_EQ(pathOfRow(0), files[0]);
    EXPECT_EQ(contentOf(files[0]), first);
    redoToEnd();
    EXPECT_EQ(pathOfRow(1), to + "/t1.mp3");
    EXPECT_EQ(namesIn(to), (QStringList{"t0.mp3", "t1.mp3"}));
    EXPECT_TRUE(alerts_->shown.empty());
}

TEST_F(MoveFilesCommandTest, IntoTheFilesOwnFolderNothingHappens) {
    const QStringList files = loadTitled({"A"});
    // loadTitled with its default prefix writes into the test's root folder, so path("") is the
    // folder the file is already in.
    runToEnd(makeCommand(files, path("")));
    EXPECT_TRUE(alerts_->shown.empty());
    EXPECT_EQ(pathOfRow(0), files[0]);
}

// "New" is loaded as t0.mp3 at row 0 and "Old" as other/t0.mp3 at row 1, so the move meets a file
// of the same name that is also loaded.
TEST_F(MoveFilesCommandTest, ReplaceOverALoadedFileReportsItsRowAndUndoBringsItBack) {
    const QStringList files = loadTitled({"New"});
    const QStringList others = loadTitled({"Old"}, "other/t");
    const QByteArray moved = contentOf(files[0]);
    const QByteArray oldBytes = contentOf(others[0]);
    alerts_->script(VLAlertResponse::third);  // Replace
    runToEnd(makeCommand(files, path("other")));

    EXPECT_EQ(contentOf(others[0]), moved);
    EXPECT_FALSE(existsAt(files[0]));
    EXPECT_EQ(reported_.back(), VLRowSet{1});  // the row of the file that was replaced
    EXPECT_EQ(pathOfRow(0), others[0]);

    undoToEnd();
    EXPECT_EQ(contentOf(files[0]), moved);
    EXPECT_EQ(pathOfRow(0), files[0]);
    EXPECT_EQ(contentOf(others[0]), oldBytes);
    EXPECT_EQ(namesIn(path("other")), QStringList{"t0.mp3"});

    redoToEnd();  // replaces again without asking
    EXPECT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(contentOf(others[0]), moved);
    EXPECT_FALSE(existsAt(files[0]));
    EXPECT_EQ(namesIn(path("other")).size(), 2);  // t0.mp3 and the kept file's folder

    // Clearing the runner's history lets go of the replaced file kept for undo, so only t0.mp3 is
    // left, holding the moved bytes.
    runner_.clear();
    EXPECT_EQ(namesIn(path("other")), QStringList{"t0.mp3"});
    EXPECT_EQ(contentOf(others[0]), moved);
}

TEST_F(MoveFilesCommandTest, UndoAfterSkipAndAfterAFirstPathWasTaken) {
    const QStringList files = loadTitled({"A", "B", "C"});
    const QString to = folderPath("to");
    // A file placed at t1.mp3 in the target makes B's move collide, and that collision is the
    // first alert.
    QFile::copy(fixture("mp3-notag.mp3"), to + "/t1.mp3");
    alerts_->script(VLAlertResponse::second);  // Skip B
    runToEnd(makeCommand(files, to));
    EXPECT_EQ(pathOfRow(1), files[1]);
    EXPECT_EQ(pathOfRow(2), to + "/t2.mp3");

    // Another file takes A's first path meanwhile; undo asks, Replace moves A back over it.
    QFile::copy(fixture("mp3-notag.mp3"), files[0]);
    alerts_->script(VLAlertResponse::third);
    // The second alert comes from this undo; the redo below adds none.
    undoToEnd();
    ASSERT_EQ(alerts_->shown.size(), 2u);
    EXPECT_EQ(alerts_->shown[1].thirdTitle, "Replace");
    EXPECT_EQ(pathOfRow(0), files[0]);
    // Row 0 and the file on disk both read "A", so the file moved back is A and not the fixture
    // copy that was standing in its path.
    EXPECT_EQ(vlbridge::metaGet(*service().meta(0), "TITLE"), "A");
    EXPECT_EQ(titleOnDisk(files[0]), "A");
    EXPECT_EQ(pathOfRow(1), files[1]);  // skipped: left alone
    EXPECT_EQ(pathOfRow(2), files[2]);
    EXPECT_EQ(namesIn(to), QStringList{"t1.mp3"});

    // Redo moves A and C away again (not B, which the first run skipped) and gives back the
    // file that undo's Replace had set aside.
    redoToEnd();
    EXPECT_EQ(alerts_->shown.size(), 2u);
    EXPECT_EQ(pathOfRow(1), files[1]);
    EXPECT_EQ(pathOfRow(2), to + "/t2.mp3");
    EXPECT_EQ(pathOfRow(0), to + "/t0.mp3");
    EXPECT_EQ(contentOf(files[0]), contentOf(fixture("mp3-notag.mp3")));
}

TEST_F(MoveFilesCommandTest, AVanishedSourceAndAReadOnlyFolderKeepEveryFileWhole) {
    const QStringList files = loadTitled({"A", "B", "C"}, "src/t");
    const QString to = folderPath("to");
    QFile::remove(files[0]);
    const QByteArray third = contentOf(files[2]);
    // When the folder cannot be made read-only here, the test is skipped rather than run without
    // the refusal.
    const ReadOnlyFolder locked(QFile::encodeName(to).toStdString());
    if (!locked.ok())
        GTEST_SKIP() << "cannot make a folder read-only here";
    alerts_->script(VLAlertResponse::second);        // the vanished file: Skip
    alerts_->script(VLAlertResponse::second, true);  // refused by the folder: Skip all
    runToEnd(makeCommand(files, to));
    // A's vanished source gives the first alert and the refusal the second; Skip all answers every
    // later refusal, so C brings no third alert.
    ASSERT_EQ(alerts_->shown.size(), 2u);
    EXPECT_TRUE(alerts_->shown[1].message.contains("permission"))
        << alerts_->shown[1].message.toStdString();
    EXPECT_EQ(contentOf(files[2]), third);
    EXPECT_EQ(pathOfRow(2), files[2]);
    EXPECT_TRUE(namesIn(to).isEmpty());
}

TEST_F(MoveFilesCommandTest, AcrossFileSystemsAndOntoAFullOne) {
    // A 256 KiB disk is a different file system from the test folder, so the first move must copy
    // across and not simply rename.
    velora_test::small_disk disk(256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here";
    const QStringList files = loadTitled({"A", "B"});
    const QString to = QString::fromStdString(disk.path());
    const QByteArray second = contentOf(files[1]);
    runToEnd(makeCommand({files[0]}, to));
    EXPECT_FALSE(existsAt(files[0]));
    EXPECT_EQ(titleOnDisk(to + "/t0.mp3"), "A");
    EXPECT_EQ(pathOfRow(0), to + "/t0.mp3");

    // Once the disk is full, B's copy onto it fails for lack of space, while A, moved before,
    // stays on it.
    disk.fill();
    alerts_->script(VLAlertResponse::third);  // Retry: the disk is still full
    alerts_->script(VLAlertResponse::first);  // Stop
    runToEnd(makeCommand({files[1]}, to));
    // The alert names the user's file, not the hidden copy that ran out of space, and offers
    // Retry rather than Replace.
    ASSERT_EQ(alerts_->shown.size(), 2u);
    for (const auto& shown : alerts_->shown) {
        EXPECT_EQ(shown.thirdTitle, "Retry");
        EXPECT_TRUE(shown.message.contains("\"t1.mp3\"") && shown.message.contains("space"))
            << shown.message.toStdString();
    }
    EXPECT_EQ(contentOf(files[1]), second);
    // No partial copy of t1 is left on the disk after Stop.
    EXPECT_EQ(disk.entries(), std::vector<std::string>{"t0.mp3"});
    EXPECT_EQ(pathOfRow(1), files[1]);
}

TEST_F(MoveFilesCommandTest, ReplaceOfAFileOfTheSameBatchAndItsUndoPutEachFileBack) {
    // sA/same.mp3 and sB/same.mp3 into sD: the second replaces the first.
    const QString a = copy("mp3-notag.mp3", "sA/same.mp3");
    const QString b = copy("mp3-notag.mp3", "sB/same.mp3");
    // Each source is given its own title on disk before loading, so the rows and the files can be
    // told apart after the move.
    for (const auto& [file, title] : {std::pair{a, "from A"}, std::pair{b, "from B"}}) {
        CVLMetaData meta;
        vlbridge::metaSet(meta, "TITLE", title);
        service().writeTags(file, 0, meta);
    }
    service().loadFiles({a, b}, nullptr, true);
    const QByteArray aBytes = contentOf(a);
    const QByteArray bBytes = contentOf(b);
    const QString d = folderPath("sD");
    const QString target = d + "/same.mp3";
    // The second source meets the first one's moved file at sD/same.mp3, and Replace lets it
    // through.
    alerts_->script(VLAlertResponse::third);  // Replace
    runToEnd(makeCommand({a, b}, d));

    // Lists each row as its path relative to the test folder and its title, and checks that the
    // title in the row matches the title in the file on disk.
    const auto rows = [&] {
        QStringList shown;
        for (const CVLMetaData& meta : service().snapshot()->metadatas) {
            const QString file = vlbridge::infoGetFilepath(meta);
            const QString title = vlbridge::metaGet(meta, "TITLE");
            EXPECT_EQ(titleOnDisk(file), title) << file.toStdString();
            shown.append(QDir(path("")).relativeFilePath(file) + u'=' + title);
        }
        return shown;
    };
    // The row of the replaced file went: no row names a path that holds another file.
    EXPECT_EQ(rows(), QStringList{"sD/same.mp3=from B"});
    EXPECT_EQ(contentOf(target), bBytes);

    undoToEnd();
    EXPECT_EQ(contentOf(a), aBytes);
    EXPECT_EQ(contentOf(b), bBytes);
    EXPECT_TRUE(namesIn(d).isEmpty());
    // After the undo both files are back in their own folders, each listed again with its own
    // title.
    EXPECT_EQ(rows(), (QStringList{"sB/same.mp3=from B", "sA/same.mp3=from A"}));

    redoToEnd();
    // The single alert is still the one from the first run.
    EXPECT_EQ(alerts_->shown.size(), 1u);  // the redo replaces again without asking
    EXPECT_EQ(contentOf(target), bBytes);
    EXPECT_FALSE(existsAt(a));
    EXPECT_FALSE(existsAt(b));
    EXPECT_EQ(rows(), QStringList{"sD/same.mp3=from B"});
    undoToEnd();
    EXPECT_EQ(contentOf(a), aBytes);
    EXPECT_EQ(contentOf(b), bBytes);
    EXPECT_TRUE(namesIn(d).isEmpty());
}

}  // namespace
