/*
 * Tests the folder move used by action runs: the path helpers in vlfolderpaths, the delegate that
 * decides which errors may be passed over, and moveActionResult. That function moves a folder's
 * contents to a target given the service and bookmarks, updates the loaded records, and reports a
 * VLFolderMoveOutcome of nothingToDo, moved or failed. The fixture loads two titled files into
 * M/Album. The tests cover merging, name clashes, targets inside the source, hidden files, letter
 * case and symlinks, plus moves onto a small mounted disk that must copy, run out of space or meet
 * an entry the source won't release.
 */
#include "actionrun/vl_folder_move.h"

#include <unistd.h>

#include "actionrun/vl_entry_move.h"
#include "app/commands/file_command_test_support.h"
#include "support/small_disk.h"

namespace {

using vlcommandtest::FileCommandTest;
using Result = VLFolderMoveOutcome::Result;

// A folder matches only at a separator: "/M/Album 2" is not inside "/M/Album", and "/M/Al"
// contains neither. A trailing slash on either side still matches, and the replacement keeps the
// path's own trailing slash, so "/M/Album/" becomes "/N/".
TEST(VLFolderPaths, ComparesAndReplacesWholeComponents) {
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
        const char* replaced;  // with folder → "/N"
    };
    const Case cases[] = {
        {"/M/Album/x.mp3", "/M/Album", true, "/N/x.mp3"},
        {"/M/Album", "/M/Album/", true, "/N"},
        {"/M/Album/", "/M/Album", true, "/N/"},
        {"/M/Album 2/x.mp3", "/M/Album", false, "/M/Album 2/x.mp3"},
        {"/M/Al", "/M/Album", false, "/M/Al"},
        {"/M/Album/x.mp3", "/M/Al", false, "/M/Album/x.mp3"},
        // Only the leading folder, once.
        {"/M/A/M/A/x", "/M/A", true, "/N/M/A/x"},
        {"/x/M/A", "/M/A", false, "/x/M/A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.folder);
        EXPECT_EQ(vlfolderpaths::isSameOrInside(c.path, c.folder), c.inside);
        EXPECT_EQ(vlfolderpaths::replacingLeadingFolder(c.path, c.folder, "/N"),
                  QString(c.replaced));
    }
}

// The match is exact in letter case: only ".DS_Store" may be passed over, and ".ds_store" may not.
TEST(RenameFolderFileManagerDelegate, ProceedsOnlyForDSStore) {
    const RenameFolderFileManagerDelegate delegate;
    EXPECT_TRUE(delegate.shouldProceedAfterError("/M/A/.DS_Store"));
    EXPECT_FALSE(delegate.shouldProceedAfterError("/M/A/.ds_store"));
    EXPECT_FALSE(delegate.shouldProceedAfterError("/M/A/x.mp3"));
}

class FolderMoveTest : public FileCommandTest {
protected:
    // Two loaded files in M/Album.
    void SetUp() override {
        FileCommandTest::SetUp();
        files_ = loadTitled({"A", "B"}, "M/Album/t");
        album_ = path("M/Album");
    }
    // moved lists folders this run has already moved; a source equal to one of them, or inside
    // one, needs no move.
    VLFolderMoveOutcome move(const QString& from, const QString& to,
                             const VLMovedFolders& moved = {}) {
        return moveActionResult(from, to, moved, service(), *bookmarks_);
    }
    QStringList loadedPaths() {
        QStringList paths;
        for (const CVLMetaData& meta : service().snapshot()->metadatas)
            paths.append(vlbridge::infoGetFilepath(meta));
        return paths;
    }

    QStringList files_;
    QString album_;
};

// "/M/Album/" names the same folder as "/M/Album", and sub lies inside a folder already moved. All
// three calls change nothing on disk or in the records.
TEST_F(FolderMoveTest, NothingToDoForTheSameFolderOrOneMovedAlready) {
    QDir().mkpath(album_ + "/sub");
    QDir().mkpath(path("M/Album 2"));
    place("M/Album 2/x.mp3");
    EXPECT_EQ(move(album_, album_ + "/").result, Result::nothingToDo);
    EXPECT_EQ(move(album_, path("N"), {album_}).result, Result::nothingToDo);
    EXPECT_EQ(move(album_ + "/sub", path("N"), {album_}).result, Result::nothingToDo);
    EXPECT_EQ(loadedPaths(), files_);
    EXPECT_FALSE(existsAt(path("N")));
    // A folder whose name merely begins alike is another folder.
    EXPECT_EQ(move(path("M/Album 2"), path("N"), {album_}).result, Result::moved);
    EXPECT_TRUE(existsAt(path("N/x.mp3")));
}

// The missing chain Other/Deep/New is made. locationOf maps a file's old path to where it went,
// and Album is removed once empty.
TEST_F(FolderMoveTest, ANewTargetIsMadeAndTheEmptiedSourceRemoved) {
    const QByteArray content = contentOf(files_[0]);
    const QString target = path("Other/Deep/New");
    const VLFolderMoveOutcome outcome = move(album_, target);
    EXPECT_EQ(outcome.result, Result::moved);
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(existsAt(album_));
    EXPECT_EQ(namesIn(target), (QStringList{"t0.mp3", "t1.mp3"}));
    EXPECT_EQ(contentOf(target + "/t0.mp3"), content);
    EXPECT_EQ(loadedPaths(), (QStringList{target + "/t0.mp3", target + "/t1.mp3"}));
    EXPECT_EQ(outcome.locationOf(files_[1]), target + "/t1.mp3");
    vlmodeltest::expectInvariants(service());
}

// Merging keeps the target's own files untouched beside the moved ones.
TEST_F(FolderMoveTest, MergesIntoAnExistingFolder) {
    const QString target = path("M/Existing");
    place("M/Existing/other.txt", "kept");
    EXPECT_EQ(move(album_, target).result, Result::moved);
    EXPECT_EQ(namesIn(target), (QStringList{"other.txt", "t0.mp3", "t1.mp3"}));
    EXPECT_EQ(contentOf(target + "/other.txt"), "kept");
    EXPECT_FALSE(existsAt(album_));
}

// A t1.mp3 already in the target makes the result failed, with an error naming it. t0 and the sub
// folder still move, so Album keeps only t1. locationOf returns the old path for a file that
// stayed.
TEST_F(FolderMoveTest, ANameTakenInTheTargetStaysWhileTheRestMove) {
    const QString target = path("M/Existing");
    place("M/Existing/t1.mp3", "theirs");
    place("M/Album/sub/inner.mp3");
    const QString inner = album_ + "/sub/inner.mp3";
    service().loadFiles({inner}, nullptr, true);

    const VLFolderMoveOutcome outcome = move(album_, target);
    EXPECT_EQ(outcome.result, Result::failed);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->localizedDescription.contains("t1.mp3"));
    EXPECT_EQ(contentOf(target + "/t1.mp3"), "theirs");  // never replaced
    EXPECT_EQ(namesIn(album_), QStringList{"t1.mp3"});
    // The records of what moved follow it, a folder's records too; the rest stay.
    EXPECT_EQ(loadedPaths(),
              (QStringList{target + "/t0.mp3", files_[1], target + "/sub/inner.mp3"}));
    EXPECT_EQ(outcome.locationOf(files_[1]), files_[1]);
    vlmodeltest::expectInvariants(service());
}

// The target B is inside the source. It is left in place rather than moved into itself, and
// Album's other entries merge into it, with b.mp3's record updated only once.
TEST_F(FolderMoveTest, ATargetInsideTheSourceIsSkippedAndItsRecordsMovedOnce) {
    // B exists already with a loaded file; X holds the deeper target X/Y.
    place("M/Album/B/b.mp3");
    place("M/Album/X/x.txt");
    service().loadFiles({album_ + "/B/b.mp3"}, nullptr, true);
    EXPECT_EQ(move(album_, album_ + "/B").result, Result::moved);
    EXPECT_EQ(namesIn(album_), QStringList{"B"});
    EXPECT_EQ(namesIn(album_ + "/B"), (QStringList{"X", "b.mp3", "t0.mp3", "t1.mp3"}));
    EXPECT_EQ(loadedPaths(),
              (QStringList{album_ + "/B/t0.mp3", album_ + "/B/t1.mp3", album_ + "/B/b.mp3"}));

    // X already exists under B and holds the deeper target X/Y, so X stays with x.txt and Y
    // receives the rest.
    const QString deeper = album_ + "/B/X/Y";
    EXPECT_EQ(move(album_ + "/B", deeper).result, Result::moved);
    EXPECT_EQ(namesIn(album_ + "/B"), QStringList{"X"});
    EXPECT_EQ(namesIn(album_ + "/B/X"), (QStringList{"Y", "x.txt"}));
    EXPECT_EQ(namesIn(deeper), (QStringList{"b.mp3", "t0.mp3", "t1.mp3"}));
    vlmodeltest::expectInvariants(service());
}

// An own .DS_Store left in the source does not stop its removal, and the target's copy is kept. A
// clashing .hidden file does stop it: the result is failed and Two keeps .hidden.
TEST_F(FolderMoveTest, ASourceLeftWithOnlyDSStoreIsRemovedAnyOtherHiddenFileKeepsIt) {
    place("M/Album/.DS_Store", "ours");
    place("M/Existing/.DS_Store", "theirs");
    EXPECT_EQ(move(album_, path("M/Existing")).result, Result::moved);
    EXPECT_FALSE(existsAt(album_));
    EXPECT_EQ(contentOf(path("M/Existing/.DS_Store")), "theirs");

    place("M/Two/.hidden", "ours");
    place("M/Two/a.txt");
    place("M/Three/.hidden", "theirs");
    const VLFolderMoveOutcome outcome = move(path("M/Two"), path("M/Three"));
    EXPECT_EQ(outcome.result, Result::failed);
    EXPECT_EQ(namesIn(path("M/Two")), QStringList{".hidden"});
}

// On a case-sensitive file system "album" is a separate, existing folder, so Album merges into it.
// "ALBUM" does not exist yet and is made under that spelling.
TEST_F(FolderMoveTest, AFolderNamedInOtherLetterCaseIsAnotherFolderHere) {
    // A case-sensitive file system: "album" beside "Album" is merged into, not renamed over.
    place("M/album/other.txt");
    EXPECT_EQ(move(album_, path("M/album")).result, Result::moved);
    EXPECT_EQ(namesIn(path("M/album")), (QStringList{"other.txt", "t0.mp3", "t1.mp3"}));
    EXPECT_FALSE(existsAt(album_));
    // Not there yet: made under the new spelling.
    EXPECT_EQ(move(path("M/album"), path("M/ALBUM")).result, Result::moved);
    EXPECT_EQ(namesIn(path("M")), QStringList{"ALBUM"});
}

// Both links move as links, not as the files they point to. The absolute one keeps its target, and
// the targets themselves stay where they were.
TEST_F(FolderMoveTest, LinksMoveAsLinks) {
    place("Outside/song.mp3", "outside");
    QDir().mkpath(path("Outside/folder"));
    ASSERT_EQ(::symlink(qPrintable(path("Outside/song.mp3")), qPrintable(album_ + "/link.mp3")), 0);
    ASSERT_EQ(::symlink("../../Outside/folder", qPrintable(album_ + "/dir")), 0);
    EXPECT_EQ(move(album_, path("New")).result, Result::moved);
    EXPECT_EQ(QFileInfo(path("New/link.mp3")).symLinkTarget(), path("Outside/song.mp3"));
    EXPECT_TRUE(QFileInfo(path("New/dir")).isSymLink());
    EXPECT_EQ(contentOf(path("Outside/song.mp3")), "outside");
    EXPECT_TRUE(existsAt(path("Outside/folder")));
}

// A 512 KiB disk mounted elsewhere forces a copy across file systems. The relative link still
// resolves inside the copied tree, and the records follow the files.
TEST_F(FolderMoveTest, AcrossFileSystemsTheWholeTreeIsCopiedFirst) {
    velora_test::small_disk disk(512 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here";
    place("M/Album/sub/deeper/note.txt", "note");
    ASSERT_EQ(::symlink("sub/deeper/note.txt", qPrintable(album_ + "/link")), 0);
    const QByteArray content = contentOf(files_[0]);
    const QString target = QString::fromStdString(disk.path()) + "/Album";

    EXPECT_EQ(move(album_, target).result, Result::moved);
    EXPECT_FALSE(existsAt(album_));
    EXPECT_EQ(namesIn(target), (QStringList{"link", "sub", "t0.mp3", "t1.mp3"}));
    EXPECT_EQ(contentOf(target + "/t0.mp3"), content);
    EXPECT_EQ(contentOf(target + "/sub/deeper/note.txt"), "note");
    EXPECT_EQ(QFileInfo(target + "/link").symLinkTarget(), target + "/sub/deeper/note.txt");
    EXPECT_EQ(loadedPaths(), (QStringList{target + "/t0.mp3", target + "/t1.mp3"}));
}

// The 256 KiB file cannot fit on the 64 KiB disk. Its folder stays whole in the source, no partial
// big folder and no ".Velora"-prefixed temporary stays in the target, and the result is failed.
TEST_F(FolderMoveTest, AFullDiskLeavesTheSourceWholeAndNoTemporaryBehind) {
    velora_test::small_disk disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here";
    place("M/Album/big/data.bin", QByteArray(256 * 1024, 'x'));
    const QString target = QString::fromStdString(disk.path()) + "/Album";

    const VLFolderMoveOutcome outcome = move(album_, target);
    EXPECT_EQ(outcome.result, Result::failed);
    EXPECT_EQ(contentOf(album_ + "/big/data.bin"), QByteArray(256 * 1024, 'x'));
    EXPECT_FALSE(existsAt(target + "/big"));
    for (const QString& name : namesIn(target))
        EXPECT_FALSE(name.startsWith(".Velora")) << qPrintable(name);
    // The small files fitted and moved; their records follow, the source stays.
    EXPECT_TRUE(existsAt(album_));
    for (const QString& loaded : loadedPaths()) EXPECT_TRUE(existsAt(loaded)) << qPrintable(loaded);
}

TEST_F(FolderMoveTest, AnEntryWhoseSourceCannotLetGoStaysWhole) {
    velora_test::small_disk disk(512 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here";
    place("M/Album/locked/a.txt", "a");
    // ReadOnlyFolder keeps locked's entries from being removed from the source. The folder is
    // therefore neither copied to the target nor taken from the source, while t0 and t1 still
    // move.
    vlfileopstest::ReadOnlyFolder readOnly(album_.toStdString() + "/locked");
    ASSERT_TRUE(readOnly.ok());
    const QString target = QString::fromStdString(disk.path()) + "/Album";

    const VLFolderMoveOutcome outcome = move(album_, target);
    EXPECT_EQ(outcome.result, Result::failed);
    EXPECT_EQ(contentOf(album_ + "/locked/a.txt"), "a");
    EXPECT_FALSE(existsAt(target + "/locked"));
    EXPECT_EQ(namesIn(target), (QStringList{"t0.mp3", "t1.mp3"}));
}

}  // namespace
