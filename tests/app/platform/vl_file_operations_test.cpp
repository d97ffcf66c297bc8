/*
 * Runs the vlfileops move, copy, replace, remove and folder-making calls on real temporary
 * folders, and checks after each one that nothing was replaced, lost or left half-written. The
 * helpers in the anonymous namespace read stat data, user attributes and access ACLs straight from
 * the kernel, so the checks do not go through the code under test. Faults are injected with
 * vlfileops_testing::setFaults, always through a FaultsGuard, so one case's faults end with its
 * scope. Tests that need a second file system, extended attributes or a read-only folder skip
 * themselves when the host cannot give them.
 */
#include "platform/vl_file_operations.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QString>
#include <cerrno>
#include <climits>
#include <filesystem>

#include "app/platform/file_operations_test_support.h"
#include "core/private_folder.h"
#include "support/fault_sweep.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"

using Kind = VLFileOperationError::Kind;
using velora_test::folder_holds_exactly;
using velora_test::read_whole_file;
using vlfileopstest::expectThrowsKind;
using vlfileopstest::q;
using vlfileopstest::ReadOnlyFolder;

namespace {

// When stat fails this records a non-fatal failure naming the path and returns the zeroed struct,
// so later field comparisons fail visibly instead of reading garbage.
struct stat statOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// A file below the folder, its subfolders made.
std::string placeDeep(const velora_test::temp_folder& folder, const std::string& relative,
                      const std::string& content) {
    // create_directories succeeds on folders that already exist, so several files can be placed
    // under the same subfolder.
    std::filesystem::create_directories(std::filesystem::path(folder.file(relative)).parent_path());
    return folder.place(relative, content);
}

// A user attribute and an access ACL with a named user's entry on the file; false where the
// file system refuses either.
bool annotate(const std::string& path) {
    // The length 4 covers the bytes of "kept" without a terminator, which is exactly what
    // userAttribute reads back.
    if (::setxattr(path.c_str(), "user.velora.note", "kept", 4, 0) != 0)
        return false;
    // A named-user entry needs a mask entry, which m::r-- supplies; without it the text would not
    // form a valid access ACL.
    const acl_t acl = ::acl_from_text("u::rw-,u:4321:r--,g::r--,m::r--,o::---");
    const bool set = acl != nullptr && ::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    // The ACL object is released whether or not acl_set_file succeeded; the early return above
    // happens before anything is allocated.
    if (acl != nullptr)
        ::acl_free(acl);
    return set;
}

std::string userAttribute(const std::string& path) {
    // Sixteen bytes hold "kept" easily; a longer value makes getxattr fail with ERANGE, which
    // reads as the same empty string as a missing attribute.
    char value[16] = {};
    const ssize_t got = ::getxattr(path.c_str(), "user.velora.note", value, sizeof value);
    // getxattr writes no terminator, so the string is built from the returned length.
    return got < 0 ? std::string() : std::string(value, std::size_t(got));
}

std::string accessAcl(const std::string& path) {
    // An empty result for both sides of a comparison would match, which is why the
    // cross-file-system test asserts the source's ACL text first.
    const acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr)
        return {};
    // TEXT_NUMERIC_IDS keeps uid 4321 as a number instead of a user name looked up on this host,
    // and the ',' separator puts every entry on one line.
    char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
    std::string result = text != nullptr ? text : "";
    ::acl_free(text);
    ::acl_free(acl);
    return result;
}

// Clears the injected faults whatever the test does.
struct FaultsGuard {
    explicit FaultsGuard(const vlfileops_testing::Faults& faults) {
        vlfileops_testing::setFaults(faults);
    }
    // Resetting to a default-built Faults turns every injection off, even when an assertion or an
    // exception leaves the scope early; each loop pass in the midway-failure test ends its guard
    // before the next is built.
    ~FaultsGuard() { vlfileops_testing::setFaults({}); }
};

}  // namespace

TEST(FileOperations, MoveNeverReplacesAndReportsWhatWentWrong) {
    velora_test::temp_folder folder;
    const std::string a = folder.place("a.mp3", "aaa");
    const std::string b = folder.place("b.mp3", "bbb");

    // The error names the target that blocked the move, not the source.
    const auto error = expectThrowsKind(Kind::Exists, [&] { vlfileops::moveItem(q(a), q(b)); });
    EXPECT_EQ(error.path, q(b));
    EXPECT_EQ(read_whole_file(a), "aaa");
    EXPECT_EQ(read_whole_file(b), "bbb");

    // A missing source fails before anything named x is made.
    expectThrowsKind(Kind::NotFound,
                     [&] { vlfileops::moveItem(q(folder.file("gone.mp3")), q(folder.file("x"))); });

    vlfileops::moveItem(q(a), q(folder.file("c.mp3")));
    EXPECT_TRUE(folder_holds_exactly(folder.path(), {"b.mp3", "c.mp3"}));
    EXPECT_EQ(read_whole_file(folder.file("c.mp3")), "aaa");
}

TEST(FileOperations, AHardLinkIsAnotherNameNotTheSameEntry) {
    velora_test::temp_folder folder;
    const std::string a = folder.place("a.mp3", "aaa");
    const std::string link = folder.file("link.mp3");
    ASSERT_EQ(::link(a.c_str(), link.c_str()), 0);
    // Two hard links share one file, so isSameFile is true although the paths differ.
    EXPECT_TRUE(vlfileops::isSameFile(q(a), q(link)));

    // Moving one name onto the other must not drop a name.
    expectThrowsKind(Kind::Exists, [&] { vlfileops::moveItem(q(a), q(link)); });
    EXPECT_TRUE(folder_holds_exactly(folder.path(), {"a.mp3", "link.mp3"}));

    // Replace of the same file under a second path: nothing happens, nothing is lost.
    EXPECT_FALSE(vlfileops::replaceItemWithCopy(q(a), q(link)));
    // A plain rename of one hard link onto another of the same file succeeds and changes nothing,
    // so the listing below checks that neither name went missing and nothing was kept.
    EXPECT_FALSE(vlfileops::replaceItemWithMove(q(a), q(link)));
    EXPECT_TRUE(folder_holds_exactly(folder.path(), {"a.mp3", "link.mp3"}));
    EXPECT_EQ(read_whole_file(a), "aaa");
    EXPECT_EQ(read_whole_file(link), "aaa");
}

TEST(FileOperations, CopyKeepsModeAndTimesAndNeverReplaces) {
    velora_test::temp_folder folder;
    // 3 << 20 is 3,145,728 bytes of pattern data.
    const std::string a = folder.place("a.mp3", velora_test::pattern_bytes(3 << 20));
    ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
    // times[0] is the access time and times[1] the modification time; only the latter is checked,
    // down to its 123456789 nanoseconds.
    const struct timespec times[2] = {{1000000000, 5}, {1100000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);

    const std::string copy = folder.file("copy.mp3");
    vlfileops::copyItem(q(a), q(copy));
    EXPECT_TRUE(velora_test::same_bytes(read_whole_file(copy), read_whole_file(a)));
    const struct stat info = statOf(copy);
    // The 07777 mask keeps the permission and setuid, setgid and sticky bits and drops the
    // file-type bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
    // A different inode shows the copy is a new file, not another hard link.
    EXPECT_NE(info.st_ino, statOf(a).st_ino);

    const std::string taken = folder.place("taken.mp3", "keep me");
    expectThrowsKind(Kind::Exists, [&] { vlfileops::copyItem(q(a), q(taken)); });
    EXPECT_EQ(read_whole_file(taken), "keep me");

    // Placing sub/x makes sub a folder, which copyItem must refuse without creating y.
    placeDeep(folder, "sub/x", "");
    expectThrowsKind(Kind::IsFolder,
                     [&] { vlfileops::copyItem(q(folder.file("sub")), q(folder.file("y"))); });
    EXPECT_TRUE(
        folder_holds_exactly(folder.path(), {"a.mp3", "copy.mp3", "sub/", "sub/x", "taken.mp3"}));
}

TEST(FileOperations, CopiesAndMovesAcrossFileSystemsKeepAttributesAndAcl) {
    velora_test::temp_folder folder;
    const std::string a = folder.place("a.mp3", "aaa");
    if (!annotate(a))
        GTEST_SKIP() << "the test folder's file system refuses user attributes or ACLs";
    // The source's ACL text is read once, and every copy must reproduce it exactly.
    const std::string acl = accessAcl(a);
    ASSERT_NE(acl.find("user:4321:r--"), std::string::npos) << acl;

    const std::string copy = folder.file("copy.mp3");
    vlfileops::copyItem(q(a), q(copy));
    EXPECT_EQ(userAttribute(copy), "kept");
    EXPECT_EQ(accessAcl(copy), acl);
    EXPECT_EQ(statOf(copy).st_mode & 07777, statOf(a).st_mode & 07777);

    const std::string taken = folder.place("taken.mp3", "old");
    const auto kept = vlfileops::replaceItemWithCopy(q(a), q(taken));
    // These checks run before ASSERT_TRUE(kept) so attribute and ACL failures still show when
    // nothing was kept.
    EXPECT_EQ(userAttribute(taken), "kept");
    EXPECT_EQ(accessAcl(taken), acl);
    ASSERT_TRUE(kept);
    vlfileops::discardKeptItem(*kept);

    // 256 * 1024 is 262,144 bytes.
    velora_test::small_disk disk(256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no second file system can be mounted here";
    // Across file systems no rename is possible, so the attribute and ACL reach moved.mp3 only if
    // the move copies them.
    vlfileops::moveItem(q(copy), q(disk.file("moved.mp3")));
    // An empty attribute means the small disk's file system refused it, so the ACL check would
    // prove nothing about the move.
    if (userAttribute(disk.file("moved.mp3")).empty())
        GTEST_SKIP() << "the second file system refuses user attributes";
    EXPECT_EQ(accessAcl(disk.file("moved.mp3")), acl);
    EXPECT_EQ(read_whole_file(disk.file("moved.mp3")), "aaa");
}

TEST(FileOperations, AFailureMidwayLeavesNoHalfFileUnderTheTargetName) {
    velora_test::temp_folder folder;
    // 3 << 20 bytes, the same size as the copy test, so a fault after 1 << 20 bytes strikes
    // midway.
    const std::string source = velora_test::pattern_bytes(3 << 20);
    const std::string a = folder.place("a.mp3", source);
    const std::string old = folder.place("old.mp3", "the old target");
    struct Case {
        const char* name;
        vlfileops_testing::Faults faults;
        Kind kind;
        bool movesToo;  // a move on one file system copies nothing, only the commit can fail
    };
    // Each case pairs injected errnos with the Kind they must be reported as: ENOSPC as NoSpace,
    // EIO as Other, EACCES as PermissionDenied.
    const Case cases[] = {
        {"disk full after 1 MiB",
         {.failCopyAfterBytes = 1 << 20, .copyError = ENOSPC},
         Kind::NoSpace,
         false},
        {"nothing written", {.failCopyAfterBytes = 0, .copyError = EIO}, Kind::Other, false},
        {"commit refused", {.commitError = EACCES}, Kind::PermissionDenied, true},
        {"old item cannot be kept", {.asideError = EACCES}, Kind::PermissionDenied, true},
        {"commit refused, old item moved aside (no hard links)",
         {.commitError = EACCES, .linkError = EPERM},
         Kind::PermissionDenied,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FaultsGuard guard(c.faults);
        // A plain copy never puts an old item aside or links one, so cases faulting those steps
        // try only the replace calls.
        if (c.faults.asideError == 0 && c.faults.linkError == 0)  // a plain copy keeps nothing
            expectThrowsKind(c.kind, [&] { vlfileops::copyItem(q(a), q(folder.file("new.mp3"))); });
        expectThrowsKind(c.kind, [&] { (void)vlfileops::replaceItemWithCopy(q(a), q(old)); });
        if (c.movesToo)
            expectThrowsKind(c.kind, [&] { (void)vlfileops::replaceItemWithMove(q(a), q(old)); });
        // After every case the folder holds just the two originals, with old unchanged and a
        // byte-identical, so a failed move must not have used up the source.
        EXPECT_TRUE(folder_holds_exactly(folder.path(), {"a.mp3", "old.mp3"}));
        EXPECT_EQ(read_whole_file(old), "the old target");
        EXPECT_TRUE(velora_test::same_bytes(read_whole_file(a), source));
    }
}

// A copy's temporary file lies under the target's name in a private folder of the program's
// beside the target, whose lock the copy holds until the file takes the target's name: a sweep
// of the folder (by another instance opening it) leaves it alone, and the folder goes with the
// commit.
TEST(FileOperations, ASweepLeavesALiveCopysPrivateFolderAlone) {
    velora_test::temp_folder folder;
    const std::string a = folder.place("a.mp3", "audio");
    std::vector<std::string> temporaries;
    int swept = 0;
    {
        // The hook gets the temporary file's path just before it takes the target's name, and runs
        // the stale-folder sweeps there as another instance would; RemoveStalePrivateEntry
        // returning true counts as a sweep that removed the live folder.
        const FaultsGuard guard({.beforeCommit = [&](const QString& temporary) {
            const std::string path = temporary.toStdString();
            // The private folder is the temporary's path up to its last slash, and the sweep is
            // given that folder's last component, e.g. ".../X/b.mp3" gives ".../X" and then "X".
            const std::string privateFolder = path.substr(0, path.rfind('/'));
            temporaries.push_back(path);
            EXPECT_TRUE(IsPrivateFolder(privateFolder)) << privateFolder;
            RemoveStalePrivateFolders(path);
            swept += RemoveStalePrivateEntry(folder.path(),
                                             privateFolder.substr(privateFolder.rfind('/') + 1))
                         ? 1
                         : 0;
        }});
        vlfileops::copyItem(q(a), q(folder.file("b.mp3")));
        (void)vlfileops::moveItem(q(folder.file("b.mp3")), q(folder.file("c.mp3")));
        (void)vlfileops::replaceItemWithCopy(q(a), q(folder.file("c.mp3")));
    }
    EXPECT_EQ(swept, 0);
    ASSERT_EQ(temporaries.size(), 2u);  // the move within one file system is a rename
    // The first temporary, from the plain copy to b.mp3, carries the target's own name.
    EXPECT_EQ(temporaries[0].substr(temporaries[0].rfind('/')), "/b.mp3");
    EXPECT_EQ(read_whole_file(folder.file("c.mp3")), "audio");
    std::vector<std::string> names = folder.entries();
    // Replacing c.mp3 kept its old version in a .velora-replaced- entry that this test never
    // discards, so those entries are dropped before the comparison.
    std::erase_if(names,
                  [](const std::string& name) { return name.rfind(".velora-replaced-", 0) == 0; });
    // No private folder is left beside the targets once each copy has committed.
    EXPECT_EQ(names, (std::vector<std::string>{"a.mp3", "c.mp3"}));
}

TEST(FileOperations, ReplaceKeepsTheOldItemUntilRestoredOrDiscarded) {
    velora_test::temp_folder folder;
    const std::string a = folder.place("a.mp3", "new");
    const std::string b = folder.place("b.mp3", "new by move");
    const std::string old = folder.place("old.mp3", "old");
    const auto keptByCopy = vlfileops::replaceItemWithCopy(q(a), q(old));
    ASSERT_TRUE(keptByCopy);
    EXPECT_EQ(read_whole_file(old), "new");
    EXPECT_EQ(read_whole_file(a), "new");
    EXPECT_EQ(read_whole_file(keptByCopy->toStdString()), "old");
    // The kept item sits in a folder beside the target whose name starts with .velora-replaced-,
    // under the target's name plus ".replaced".
    EXPECT_TRUE(keptByCopy->startsWith(q(folder.file(".velora-replaced-"))));
    EXPECT_TRUE(keptByCopy->endsWith("/old.mp3.replaced"));

    // A second replace keeps its own old item apart from the first.
    const auto keptByMove = vlfileops::replaceItemWithMove(q(b), q(old));
    // keptByMove holds "new", what the first replace had put in place, so each replace keeps what
    // the target held at its moment.
    ASSERT_TRUE(keptByMove);
    EXPECT_EQ(read_whole_file(old), "new by move");
    EXPECT_EQ(read_whole_file(keptByMove->toStdString()), "new");
    // Replacing by move consumes the source.
    EXPECT_FALSE(vlfileops::exists(q(b)));

    // Restoring never replaces; once the name is free the item goes back and its folder goes.
    expectThrowsKind(Kind::Exists, [&] { vlfileops::restoreKeptItem(*keptByCopy, q(old)); });
    // Moving old.mp3 back to b.mp3 frees the name for the restore and recreates b.mp3 for the
    // final listing.
    vlfileops::moveItem(q(old), q(b));
    vlfileops::restoreKeptItem(*keptByMove, q(old));
    EXPECT_EQ(read_whole_file(old), "new");
    // The listing after this discard shows no .velora-replaced- entry, so discarding also removed
    // the kept item's folder.
    vlfileops::discardKeptItem(*keptByCopy);
    EXPECT_TRUE(folder_holds_exactly(folder.path(), {"a.mp3", "b.mp3", "old.mp3"}));

    // Without hard links the old item is moved aside; it is kept all the same.
    {
        // With hard links failing through EPERM, the old target goes aside by move instead.
        const FaultsGuard noLinks({.linkError = EPERM});
        const auto kept = vlfileops::replaceItemWithCopy(q(b), q(old));
        ASSERT_TRUE(kept);
        EXPECT_EQ(read_whole_file(old), "new by move");
        EXPECT_EQ(read_whole_file(kept->toStdString()), "new");
        vlfileops::discardKeptItem(*kept);
    }
    // The same listing as before shows that the moved-aside route leaves nothing behind after the
    // discard either.
    EXPECT_TRUE(folder_holds_exactly(folder.path(), {"a.mp3", "b.mp3", "old.mp3"}));

    // A missing target is simply created, nothing kept.
    EXPECT_FALSE(vlfileops::replaceItemWithCopy(q(a), q(folder.file("fresh.mp3"))));
    EXPECT_EQ(read_whole_file(folder.file("fresh.mp3")), "new");

    // album.mp3 is a folder with a file inside, which neither replace may overwrite.
    placeDeep(folder, "album.mp3/inside.txt", "precious");
    for (const auto& replace : {vlfileops::replaceItemWithCopy, vlfileops::replaceItemWithMove}) {
        const auto error = expectThrowsKind(
            Kind::IsFolder, [&] { (void)replace(q(a), q(folder.file("album.mp3"))); });
        // The error text must name the folder so the user can tell which item blocked the replace.
        EXPECT_TRUE(error.text().contains("album.mp3")) << error.text().toStdString();
    }
    EXPECT_EQ(read_whole_file(folder.file("album.mp3/inside.txt")), "precious");
    EXPECT_EQ(read_whole_file(a), "new");
}

TEST(FileOperations, ReplaceInAReadOnlyFolderChangesNothing) {
    velora_test::temp_folder folder;
    const std::string a = folder.place("a.mp3", "new");
    const std::string old = placeDeep(folder, "locked/old.mp3", "old");
    const ReadOnlyFolder locked(folder.file("locked"));
    if (!locked.ok())
        GTEST_SKIP() << "cannot make a folder read-only here";
    expectThrowsKind(Kind::PermissionDenied,
                     [&] { (void)vlfileops::replaceItemWithMove(q(a), q(old)); });
    expectThrowsKind(Kind::PermissionDenied,
                     [&] { (void)vlfileops::replaceItemWithCopy(q(a), q(old)); });
    // The listing has no private folder or kept item, so both refusals happened before anything
    // was written.
    EXPECT_TRUE(folder_holds_exactly(folder.path(), {"a.mp3", "locked/", "locked/old.mp3"}));
    EXPECT_EQ(read_whole_file(old), "old");
}

TEST(FileOperations, RemoveAndCreateFolders) {
    velora_test::temp_folder folder;
    const std::string file = placeDeep(folder, "sub/a.mp3", "a");
    // A folder with content is refused as Exists instead of being removed with what it holds.
    expectThrowsKind(Kind::Exists, [&] { vlfileops::removeItem(q(folder.file("sub"))); });
    vlfileops::removeItem(q(file));
    vlfileops::removeItem(q(folder.file("sub")));
    // Removing the same file twice reports NotFound the second time.
    expectThrowsKind(Kind::NotFound, [&] { vlfileops::removeItem(q(file)); });

    vlfileops::createFolders(q(folder.file("x/y/z")));
    vlfileops::createFolders(q(folder.file("x/y/z")));  // existing: fine
    folder.place("x/file", "");
    // The path runs through x/file, which exists but is no folder, so creation fails as Exists and
    // nothing is made below it.
    expectThrowsKind(Kind::Exists, [&] { vlfileops::createFolders(q(folder.file("x/file/w"))); });
    EXPECT_TRUE(folder_holds_exactly(folder.path(), {"x/", "x/file", "x/y/", "x/y/z/"}));
}

// Only what createFolders made is ever taken back: deepest first, while it is empty and is
// still the folder that was made.
TEST(FileOperations, MadeFoldersAreListedTopFirstAndTakenBackOnlyWhileEmpty) {
    velora_test::temp_folder folder;
    std::filesystem::create_directory(folder.file("old"));
    const auto pathsOf = [](const std::vector<VLMadeFolder>& made) {
        std::vector<std::string> paths;
        for (const VLMadeFolder& one : made) paths.push_back(one.path.toStdString());
        return paths;
    };
    std::vector<VLMadeFolder> made = vlfileops::createFolders(q(folder.file("old/a/b/c")));
    // Only folders this call made are listed, top first; old existed beforehand and is absent.
    EXPECT_EQ(pathsOf(made), (std::vector<std::string>{folder.file("old/a"), folder.file("old/a/b"),
                                                       folder.file("old/a/b/c")}));
    std::vector<VLMadeFolder> second = vlfileops::createFolders(q(folder.file("old/a/d")));
    EXPECT_EQ(pathsOf(second), std::vector<std::string>{folder.file("old/a/d")});
    made.insert(made.end(), second.begin(), second.end());
    // A path that already exists makes nothing and returns an empty list.
    EXPECT_TRUE(vlfileops::createFolders(q(folder.file("old/a/b"))).empty());

    // "d" holds a file; "c" was moved away by someone else, who made another folder there.
    folder.place("old/a/d/keep.txt", "keep");
    // The folder now at old/a/b/c has the right path but is not the folder that was made, so it
    // must never be removed.
    std::filesystem::rename(folder.file("old/a/b/c"), folder.file("old/moved"));
    std::filesystem::create_directory(folder.file("old/a/b/c"));
    // Trace: old/a/b/c is no longer the made folder and is dropped from the list; d holds
    // keep.txt, b holds the foreign c, and a holds both, so all three stay listed and on disk.
    vlfileops::removeMadeFolders(made);
    EXPECT_TRUE(
        folder_holds_exactly(folder.path(), {"old/", "old/a/", "old/a/b/", "old/a/b/c/", "old/a/d/",
                                             "old/a/d/keep.txt", "old/moved/"}));
    // What stays listed: the folder with the file and the one above it; "b" still holds the
    // folder that is no longer the one made, which is forgotten.
    EXPECT_EQ(pathsOf(made),
              (std::vector<std::string>{folder.file("old/a/b"), folder.file("old/a/d"),
                                        folder.file("old/a")}));

    std::filesystem::remove(folder.file("old/a/d/keep.txt"));
    std::filesystem::remove(folder.file("old/a/b/c"));
    // Now d and the foreign c are gone, so d, b and a are empty and are removed deepest first,
    // emptying the list.
    vlfileops::removeMadeFolders(made);
    EXPECT_TRUE(made.empty());
    EXPECT_TRUE(folder_holds_exactly(folder.path(), {"old/", "old/moved/"}));
}

TEST(FileOperations, FoldersMadeBeforeACreationFailsAreTakenBack) {
    velora_test::temp_folder folder;
    // NAME_MAX + 1 characters is one too many for a single name, so new and new/deeper are made
    // before the last step fails.
    const std::string tooLong(NAME_MAX + 1, 'x');
    expectThrowsKind(Kind::NameTooLong,
                     [&] { vlfileops::createFolders(q(folder.file("new/deeper/" + tooLong))); });
    // An empty listing shows those two folders were taken back.
    EXPECT_TRUE(folder_holds_exactly(folder.path(), {}));
}

TEST(FileOperations, AReadOnlyFolderRefusesAndKeepsEverything) {
    velora_test::temp_folder folder;
    const std::string inside = placeDeep(folder, "locked/a.mp3", "inside");
    const std::string outside = folder.place("b.mp3", "outside");
    const ReadOnlyFolder locked(folder.file("locked"));
    if (!locked.ok())
        GTEST_SKIP() << "cannot make a folder read-only here";

    // Moving out of, copying into and removing from a folder all need write permission on it, so
    // each call is refused.
    expectThrowsKind(Kind::PermissionDenied,
                     [&] { vlfileops::moveItem(q(inside), q(folder.file("a.mp3"))); });
    expectThrowsKind(Kind::PermissionDenied,
                     [&] { vlfileops::copyItem(q(outside), q(folder.file("locked/b.mp3"))); });
    expectThrowsKind(Kind::PermissionDenied, [&] { vlfileops::removeItem(q(inside)); });
    EXPECT_EQ(read_whole_file(inside), "inside");
    EXPECT_EQ(read_whole_file(outside), "outside");
    EXPECT_TRUE(folder_holds_exactly(folder.path(), {"b.mp3", "locked/", "locked/a.mp3"}));
}

TEST(FileOperations, AcrossFileSystemsAMoveCopiesThenRemovesTheSource) {
    velora_test::small_disk disk(256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here";
    velora_test::temp_folder folder;
    const std::string a = folder.place("a.mp3", velora_test::pattern_bytes(100 * 1024));
    // 0604 is unlikely to arise from a default umask, so finding it on the target shows the mode
    // was copied.
    ASSERT_EQ(::chmod(a.c_str(), 0604), 0);
    const auto before = statOf(a);

    vlfileops::moveItem(q(a), q(disk.file("a.mp3")));
    EXPECT_FALSE(vlfileops::exists(q(a)));
    EXPECT_TRUE(velora_test::same_bytes(read_whole_file(disk.file("a.mp3")),
                                        velora_test::pattern_bytes(100 * 1024)));
    const auto after = statOf(disk.file("a.mp3"));
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

    // Back again onto a taken name: refused, both whole.
    const std::string b = folder.place("a.mp3", "other");
    expectThrowsKind(Kind::Exists, [&] { vlfileops::moveItem(q(disk.file("a.mp3")), q(b)); });
    EXPECT_EQ(read_whole_file(b), "other");
    EXPECT_TRUE(velora_test::same_bytes(read_whole_file(disk.file("a.mp3")),
                                        velora_test::pattern_bytes(100 * 1024)));

    // Replace across file systems: the old target replaced and kept, the source gone.
    const auto kept = vlfileops::replaceItemWithMove(q(disk.file("a.mp3")), q(b));
    EXPECT_TRUE(
        velora_test::same_bytes(read_whole_file(b), velora_test::pattern_bytes(100 * 1024)));
    // An empty disk shows the source and any temporary or private folder there are gone.
    EXPECT_TRUE(disk.entries().empty());
    ASSERT_TRUE(kept);
    EXPECT_EQ(read_whole_file(kept->toStdString()), "other");
}

TEST(FileOperations, AFullDiskLeavesTheSourceWholeAndTheTargetAbsent) {
    velora_test::small_disk disk(256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk can be mounted here";
    velora_test::temp_folder folder;
    // 200 KiB cannot fit once fill has used up the 256 KiB disk.
    const std::string big = velora_test::pattern_bytes(200 * 1024);
    const std::string a = folder.place("a.mp3", big);
    const std::string old = disk.file("old.mp3");
    velora_test::write_whole_file(old, "old");
    disk.fill();

    expectThrowsKind(Kind::NoSpace, [&] { vlfileops::moveItem(q(a), q(disk.file("a.mp3"))); });
    expectThrowsKind(Kind::NoSpace, [&] { vlfileops::copyItem(q(a), q(disk.file("a.mp3"))); });
    expectThrowsKind(Kind::NoSpace, [&] { (void)vlfileops::replaceItemWithMove(q(a), q(old)); });
    EXPECT_TRUE(velora_test::same_bytes(read_whole_file(a), big));
    EXPECT_EQ(read_whole_file(old), "old");
    // Only old.mp3 remains, so the failed writes left no temporary, private folder or partial file
    // on the disk.
    EXPECT_EQ(disk.entries(), std::vector<std::string>{"old.mp3"});
}

TEST(FileOperations, TheTextNamesFileFolderAndReason) {
    const VLFileOperationError error(Kind::Exists, EEXIST, "/music/Album/Song.mp3",
                                     VLFileOperationError::Operation::Move);
    // The text gives the base name and the parent folder's name, not the full path.
    EXPECT_EQ(error.text(),
              "Cannot move \"Song.mp3\" in folder \"Album\": an item with the same name already "
              "exists.");
    EXPECT_STREQ(error.what(), error.text().toStdString().c_str());
    // On Linux EEXIST is 17, so the full description carries the raw errno number alongside the
    // text.
    EXPECT_TRUE(error.fullDescription().contains("errno: 17"))
        << error.fullDescription().toStdString();
    // kindFor maps an errno to a Kind on its own, without an error object.
    EXPECT_EQ(VLFileOperationError::kindFor(ENOSPC), Kind::NoSpace);
    EXPECT_EQ(VLFileOperationError::kindFor(ENAMETOOLONG), Kind::NameTooLong);
}
