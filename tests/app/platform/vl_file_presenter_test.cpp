// Folder watching on real temporary folders: renames and moves reach the delegate as (old URL,
// new URL) on the registry's thread; deletions and new files do not; removing the presenters
// ends the watches and leaves no descriptor open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "core/private_folder.h"
#include "platform/vl_file_presenter.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_file_urls.h"
#include "support/temp_folder.h"

namespace {

using velora_test::temp_folder;
using Move = std::pair<QUrl, QUrl>;

QUrl fileURL(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
}
QUrl folderURL(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path) + u'/');
}

class RecordingDelegate : public VLFilePresenterDelegate {
public:
    void filePresenterItemDidMove(const QUrl& oldURL, const QUrl& newURL) override {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        moves.emplace_back(oldURL, newURL);
        if (onMove)
            onMove();
    }
    std::vector<Move> moves;
    std::function<void()> onMove;
};

// Runs the event loop until the delegate has heard `count` moves or five seconds have passed.
bool waitForMoves(const RecordingDelegate& delegate, std::size_t count) {
    QDeadlineTimer deadline(5000);
    while (delegate.moves.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return delegate.moves.size() >= count;
}

int openDescriptorCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

void rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from;
}

void makeFolder(const std::string& path) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}

struct Watching : testing::Test {
    temp_folder folder;
    RecordingDelegate delegate;
    VLFilePresenterRegistry registry;

    VLFilePresenter& watch(const QUrl& url) {
        return registry.addFilePresenter(std::make_unique<VLFilePresenter>(url, &delegate));
    }
};

TEST_F(Watching, RenameOfAFileAndOfAFileInASubfolderIsReported) {
    makeFolder(folder.file("Sub"));
    folder.place("a.mp3", "a");
    folder.place("Sub/b.mp3", "b");
    VLFilePresenter& presenter = watch(folderURL(folder.path()));

    rename(folder.file("a.mp3"), folder.file("c.mp3"));
    ASSERT_TRUE(waitForMoves(delegate, 1));
    EXPECT_EQ(delegate.moves[0],
              Move(fileURL(folder.file("a.mp3")), fileURL(folder.file("c.mp3"))));

    rename(folder.file("Sub/b.mp3"), folder.file("Sub/d.mp3"));
    ASSERT_TRUE(waitForMoves(delegate, 2));
    EXPECT_EQ(delegate.moves[1],
              Move(fileURL(folder.file("Sub/b.mp3")), fileURL(folder.file("Sub/d.mp3"))));
    EXPECT_EQ(presenter.presentedItemURL(), folderURL(folder.path()));
}

TEST_F(Watching, RenamedSubfolderIsReportedAsAFolderAndStaysWatchedUnderItsNewName) {
    makeFolder(folder.file("Old"));
    makeFolder(folder.file("Old/Deep"));
    folder.place("Old/Deep/x.mp3", "x");
    watch(folderURL(folder.path()));

    rename(folder.file("Old"), folder.file("New"));
    ASSERT_TRUE(waitForMoves(delegate, 1));
    EXPECT_EQ(delegate.moves[0],
              Move(folderURL(folder.file("Old")), folderURL(folder.file("New"))));

    rename(folder.file("New/Deep/x.mp3"), folder.file("New/Deep/y.mp3"));
    ASSERT_TRUE(waitForMoves(delegate, 2));
    EXPECT_EQ(delegate.moves[1],
              Move(fileURL(folder.file("New/Deep/x.mp3")), fileURL(folder.file("New/Deep/y.mp3"))));
}

TEST_F(Watching, WatchedFolderItselfMovesTwiceAndIsFollowed) {
    makeFolder(folder.file("A"));
    folder.place("A/x.mp3", "x");
    VLFilePresenter& presenter = watch(folderURL(folder.file("A")));

    rename(folder.file("A"), folder.file("B"));
    ASSERT_TRUE(waitForMoves(delegate, 1));
    EXPECT_EQ(delegate.moves[0], Move(folderURL(folder.file("A")), folderURL(folder.file("B"))));
    EXPECT_EQ(presenter.presentedItemURL(), folderURL(folder.file("B")));
    EXPECT_EQ(registry.presentedItemURLs(), QList<QUrl>{folderURL(folder.file("B"))});

    rename(folder.file("B"), folder.file("C"));
    ASSERT_TRUE(waitForMoves(delegate, 2));
    EXPECT_EQ(delegate.moves[1], Move(folderURL(folder.file("B")), folderURL(folder.file("C"))));

    // Items inside are reported under the folder's newest name.
    rename(folder.file("C/x.mp3"), folder.file("C/y.mp3"));
    ASSERT_TRUE(waitForMoves(delegate, 3));
    EXPECT_EQ(delegate.moves[2],
              Move(fileURL(folder.file("C/x.mp3")), fileURL(folder.file("C/y.mp3"))));
}

TEST_F(Watching, WatchedFileIsFollowedLikeAFolder) {
    folder.place("song.flac", "f");
    VLFilePresenter& presenter = watch(fileURL(folder.file("song.flac")));

    rename(folder.file("song.flac"), folder.file("renamed.flac"));
    ASSERT_TRUE(waitForMoves(delegate, 1));
    EXPECT_EQ(delegate.moves[0],
              Move(fileURL(folder.file("song.flac")), fileURL(folder.file("renamed.flac"))));
    EXPECT_EQ(presenter.presentedItemURL(), fileURL(folder.file("renamed.flac")));
}

TEST_F(Watching, MoveBetweenTwoWatchedFoldersIsReportedOnce) {
    makeFolder(folder.file("One"));
    makeFolder(folder.file("Two"));
    makeFolder(folder.file("One/Album"));
    folder.place("One/a.mp3", "a");
    folder.place("One/Album/t.mp3", "t");
    watch(folderURL(folder.file("One")));
    watch(folderURL(folder.file("Two")));

    rename(folder.file("One/a.mp3"), folder.file("Two/a.mp3"));
    rename(folder.file("One/Album"), folder.file("Two/Album"));
    ASSERT_TRUE(waitForMoves(delegate, 2));
    EXPECT_EQ(delegate.moves[0],
              Move(fileURL(folder.file("One/a.mp3")), fileURL(folder.file("Two/a.mp3"))));
    EXPECT_EQ(delegate.moves[1],
              Move(folderURL(folder.file("One/Album")), folderURL(folder.file("Two/Album"))));

    // The moved folder is now watched as part of the second tree.
    rename(folder.file("Two/Album/t.mp3"), folder.file("Two/Album/u.mp3"));
    ASSERT_TRUE(waitForMoves(delegate, 3));
    EXPECT_EQ(delegate.moves[2], Move(fileURL(folder.file("Two/Album/t.mp3")),
                                      fileURL(folder.file("Two/Album/u.mp3"))));
    EXPECT_EQ(delegate.moves.size(), 3u);
}

TEST_F(Watching, DeletionsNewItemsAndMovesOutAreNotReported) {
    makeFolder(folder.file("W"));
    makeFolder(folder.file("Outside"));
    folder.place("W/gone.mp3", "g");
    folder.place("W/leaves.mp3", "l");
    watch(folderURL(folder.file("W")));

    ASSERT_EQ(::unlink(folder.file("W/gone.mp3").c_str()), 0);
    folder.place("W/new.mp3", "n");
    makeFolder(folder.file("W/NewFolder"));
    folder.place("W/NewFolder/inner.mp3", "i");
    rename(folder.file("W/leaves.mp3"), folder.file("Outside/leaves.mp3"));
    ::chmod(folder.file("W/new.mp3").c_str(), 0600);

    // inotify keeps the order of events: once this rename is reported, everything above has
    // been handled.
    const std::string sentinel = "W/sentinel";
    folder.place(sentinel, "s");
    rename(folder.file(sentinel), folder.file("W/sentinel.moved"));
    ASSERT_TRUE(waitForMoves(delegate, 1));
    ASSERT_EQ(delegate.moves.size(), 1u);
    EXPECT_EQ(delegate.moves[0],
              Move(fileURL(folder.file(sentinel)), fileURL(folder.file("W/sentinel.moved"))));

    // A folder made after registering is watched too.
    rename(folder.file("W/NewFolder/inner.mp3"), folder.file("W/NewFolder/i2.mp3"));
    ASSERT_TRUE(waitForMoves(delegate, 2));
    EXPECT_EQ(delegate.moves[1].second, fileURL(folder.file("W/NewFolder/i2.mp3")));
}

// A safe save's private folder in `parent`, marked as the program makes it.
std::string privateFolderIn(const std::string& parent) {
    private_folder made = MakePrivateFolder(parent, private_folder_use::replacement, "song.mp3");
    EXPECT_TRUE(made.made()) << parent;
    ReleasePrivateFolder(made);
    return made.path;
}

void exchange(const std::string& first, const std::string& second) {
    ASSERT_EQ(::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE), 0)
        << first;
}

// Safe saves put a file's new version in place by exchanging it with the old one, which goes to
// a temporary folder beside it and is then removed. That is no move, for a file in a watched
// folder or a file watched on its own (whether the old version is still there when the events
// are read or not), and each file stays watched at its path.
TEST_F(Watching, AFileExchangedWithItsNewVersionStaysWhereItIs) {
    for (const char* name : {"W", "S"}) makeFolder(folder.file(name));
    const std::string w = privateFolderIn(folder.file("W"));
    const std::string s = privateFolderIn(folder.file("S"));
    // Each file beside its new version in the temporary folder.
    const std::vector<std::pair<std::string, std::string>> files = {
        {folder.file("W/song.mp3"), w + "/song-k3j2h1.mp3"},
        {folder.file("S/one.mp3"), s + "/one-k3j2h1.mp3"},
        {folder.file("S/two.mp3"), s + "/two-k3j2h1.mp3"}};
    for (const auto& [file, newVersion] : files) {
        velora_test::write_whole_file(file, "old");
        velora_test::write_whole_file(newVersion, "new");
    }
    watch(folderURL(folder.file("W")));
    VLFilePresenter& one = watch(fileURL(folder.file("S/one.mp3")));
    VLFilePresenter& two = watch(fileURL(folder.file("S/two.mp3")));

    for (const auto& [file, newVersion] : files) exchange(newVersion, file);
    // One old version is removed before the events are read, the others after.
    ASSERT_EQ(::unlink(files[1].second.c_str()), 0);
    rename(folder.file("W/song.mp3"), folder.file("W/sentinel.mp3"));
    ASSERT_TRUE(waitForMoves(delegate, 1));
    ASSERT_EQ(delegate.moves.size(), 1u);
    EXPECT_EQ(delegate.moves[0],
              Move(fileURL(folder.file("W/song.mp3")), fileURL(folder.file("W/sentinel.mp3"))));
    EXPECT_EQ(one.presentedItemURL(), fileURL(folder.file("S/one.mp3")));
    EXPECT_EQ(two.presentedItemURL(), fileURL(folder.file("S/two.mp3")));

    // The new versions are the ones followed.
    ASSERT_EQ(::unlink(files[2].second.c_str()), 0);
    rename(folder.file("S/one.mp3"), folder.file("S/one-renamed.mp3"));
    rename(folder.file("S/two.mp3"), folder.file("S/two-renamed.mp3"));
    ASSERT_TRUE(waitForMoves(delegate, 3));
    EXPECT_EQ(one.presentedItemURL(), fileURL(folder.file("S/one-renamed.mp3")));
    EXPECT_EQ(two.presentedItemURL(), fileURL(folder.file("S/two-renamed.mp3")));
}

// The kernel reports an exchange as two moves, which a read of the events may see apart: the
// file into the safe save's private folder, and its new version out of it. Neither is a move of
// the file, so the private folders (made before or after the watching began), known by their
// markers, are not watched; a user's folder named alike is.
TEST_F(Watching, MovesThroughASafeSavesPrivateFolderAreNotReported) {
    for (const char* name : {"W", "W/.velora-user12"}) makeFolder(folder.file(name));
    const std::string before = privateFolderIn(folder.file("W"));
    for (const char* name : {"W/a.mp3", "W/b.mp3", "W/c.mp3"}) folder.place(name, "x");
    watch(folderURL(folder.file("W")));
    const std::string after = privateFolderIn(folder.file("W"));
    rename(folder.file("W/c.mp3"), folder.file("W/c-sentinel.mp3"));
    ASSERT_TRUE(waitForMoves(delegate, 1));

    rename(folder.file("W/a.mp3"), before + "/a-q1w2e3.mp3");
    rename(folder.file("W/b.mp3"), after + "/b-q1w2e3.mp3");
    rename(before + "/a-q1w2e3.mp3", folder.file("W/a.mp3"));
    rename(folder.file("W/c-sentinel.mp3"), folder.file("W/.velora-user12/c.mp3"));
    ASSERT_TRUE(waitForMoves(delegate, 2));
    ASSERT_EQ(delegate.moves.size(), 2u);
    EXPECT_EQ(delegate.moves[1], Move(fileURL(folder.file("W/c-sentinel.mp3")),
                                      fileURL(folder.file("W/.velora-user12/c.mp3"))));
}

TEST_F(Watching, DeadDelegateHearsNothingAndThePresenterKeepsItsURL) {
    makeFolder(folder.file("A"));
    auto gone = std::make_unique<RecordingDelegate>();
    VLFilePresenter& presenter = registry.addFilePresenter(
        std::make_unique<VLFilePresenter>(folderURL(folder.file("A")), gone.get()));
    gone.reset();
    watch(folderURL(folder.path()));  // a live presenter, to know when the events are handled

    rename(folder.file("A"), folder.file("B"));
    ASSERT_TRUE(waitForMoves(delegate, 1));
    EXPECT_EQ(presenter.delegate(), nullptr);
    EXPECT_EQ(presenter.presentedItemURL(), folderURL(folder.file("A")));
}

TEST_F(Watching, RemovingAllEndsWatchesAndClosesDescriptors) {
    const int before = openDescriptorCount();
    makeFolder(folder.file("A"));
    makeFolder(folder.file("A/B"));
    folder.place("f.mp3", "f");
    watch(folderURL(folder.file("A")));
    watch(fileURL(folder.file("f.mp3")));
    EXPECT_GT(openDescriptorCount(), before);
    EXPECT_EQ(registry.presentedItemURLs(),
              (QList<QUrl>{folderURL(folder.file("A")), fileURL(folder.file("f.mp3"))}));

    registry.removeAllFilePresenters();
    EXPECT_TRUE(registry.isEmpty());
    EXPECT_EQ(openDescriptorCount(), before);

    rename(folder.file("A"), folder.file("A2"));
    rename(folder.file("f.mp3"), folder.file("g.mp3"));
    QDeadlineTimer settle(200);
    while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(delegate.moves.empty());

    // Watching again after a removal works on a fresh instance.
    watch(folderURL(folder.file("A2")));
    rename(folder.file("A2/B"), folder.file("A2/C"));
    ASSERT_TRUE(waitForMoves(delegate, 1));
}

TEST_F(Watching, DelegateMayRemoveAllPresentersFromItsCallback) {
    folder.place("a", "a");
    folder.place("b", "b");
    watch(folderURL(folder.path()));
    watch(folderURL(folder.path()));  // the same folder twice: two reports per move
    delegate.onMove = [&] { registry.removeAllFilePresenters(); };

    rename(folder.file("a"), folder.file("a2"));
    ASSERT_TRUE(waitForMoves(delegate, 1));
    rename(folder.file("b"), folder.file("b2"));
    QDeadlineTimer settle(200);
    while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(delegate.moves.size(), 1u);
}

// The presenter's own rules, called directly as the watching service would.
TEST(FilePresenter, ChangeCallbacksReportOnlyWhenTheCanonicalURLDiffers) {
    temp_folder folder;
    makeFolder(folder.file("Real"));
    folder.place("Real/x.mp3", "x");
    ASSERT_EQ(::symlink(folder.file("Real").c_str(), folder.file("Link").c_str()), 0);
    const std::string real = std::filesystem::canonical(folder.file("Real")).string();
    RecordingDelegate delegate;
    VLFilePresenter presenter(folderURL(folder.file("Link")), &delegate);

    presenter.presentedSubitemDidChange(fileURL(real + "/x.mp3"));
    EXPECT_TRUE(delegate.moves.empty());

    presenter.presentedSubitemDidChange(fileURL(folder.file("Link/x.mp3")));
    ASSERT_EQ(delegate.moves.size(), 1u);
    EXPECT_EQ(delegate.moves[0].second, fileURL(real + "/x.mp3"));

    presenter.presentedItemDidChange();
    ASSERT_EQ(delegate.moves.size(), 2u);
    EXPECT_EQ(delegate.moves[1], Move(folderURL(folder.file("Link")), folderURL(real)));
    EXPECT_EQ(presenter.fileURL(), folderURL(real));

    int completions = 0;
    presenter.accommodatePresentedItemDeletion([&](std::error_code error) {
        EXPECT_FALSE(error);
        ++completions;
    });
    presenter.accommodatePresentedSubitemDeletion(fileURL(real + "/x.mp3"),
                                                  [&](std::error_code) { ++completions; });
    presenter.presentedSubitemDidAppear(fileURL(real + "/y.mp3"));
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(delegate.moves.size(), 2u);
}

TEST(FileURLs, FoldersEndInASlashAndCanonicalFormResolvesLinks) {
    temp_folder folder;
    makeFolder(folder.file("D"));
    ASSERT_EQ(::symlink(folder.file("D").c_str(), folder.file("L").c_str()), 0);
    const std::string real = std::filesystem::canonical(folder.file("D")).string();
    EXPECT_EQ(fileURLForPath(QString::fromStdString(folder.file("D"))),
              folderURL(folder.file("D")));
    EXPECT_EQ(fileURLForPath(QStringLiteral("/gone/x"), true), QUrl("file:///gone/x/"));
    EXPECT_EQ(canonicalFileURL(fileURL(folder.file("L"))), folderURL(real));
    EXPECT_EQ(canonicalFileURL(folderURL(folder.file("L/../D"))), folderURL(real));
    const QUrl missing = fileURL(folder.file("missing.mp3"));
    EXPECT_EQ(canonicalFileURL(missing), missing);
    EXPECT_EQ(canonicalFileURL(QUrl("https://example.org/a")), QUrl("https://example.org/a"));
}

}  // namespace
