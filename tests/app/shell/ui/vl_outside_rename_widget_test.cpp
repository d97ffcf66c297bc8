// The main window while another program renames or replaces listed files: the list follows
// them, keeps one row per path, and Undo reaches a file where the list now has it.
#include "app/shell/ui/main_window_test_support.h"
#include "app/support/file_bytes.h"

namespace {

using vlshelltest::waitFor;

using vltestfiles::bytesOf;

using OutsideRenameWindow = vlshelltest::MainWindowTest;

TEST_F(OutsideRenameWindow, UndoRestoresAFileAnotherProgramRenamedUnderItsNewName) {
    const QString file = copy("mp3-id3v24.mp3", "music/g1.mp3");
    const QByteArray original = bytesOf(file);
    openFolder(path("music"));
    list().selectFiles({0});
    saveField("ALBUM", "Saved album");
    ASSERT_NE(bytesOf(file), original);

    outside("mv g1.mp3 g1-moved.mp3");
    const QString moved = path("music/g1-moved.mp3");
    ASSERT_TRUE(waitFor([&] { return listedPaths() == QStringList{moved}; }));

    ASSERT_TRUE(hub().commandRunner().undo());
    waitIdle();
    EXPECT_EQ(bytesOf(moved), original);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(listedPaths(), QStringList{moved});
}

TEST_F(OutsideRenameWindow, AListedFileMovedOntoAnotherLeavesOneRowOnThatPath) {
    copy("mp3-id3v24.mp3", "music/a.mp3");
    copy("mp3-id3v24.mp3", "music/b.mp3");
    openFolder(path("music"));
    ASSERT_EQ(listedPaths().size(), 2);

    outside("mv -f b.mp3 a.mp3");
    EXPECT_TRUE(waitFor([&] { return listedPaths() == QStringList{path("music/a.mp3")}; }))
        << qPrintable(listedPaths().join(", "));
    EXPECT_TRUE(waitFor([&] { return list().tableModel()->count() == 1; }));
}

}  // namespace
