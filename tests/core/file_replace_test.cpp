/*
 * Tests how a file is replaced through a temporary copy: how the copy is named, where it is
 * created (a private folder beside the target, else the system temporary directory) and how
 * CommitTemporaryFile puts it in the target's place. The FileReplace and FileReplaceIdentity
 * fixtures give each test a fresh folder and a closed filetemp holding the new content. Scoped
 * helpers swap in faults or settings for one block and restore them when destroyed. Failure cases
 * check the logged text, what is left on disk and the report TakeWriteFailure hands out once.
 * FileReplaceInterrupted breaks a streamed save at each write, byte limit and abort check, and
 * requires the target to be wholly old or wholly new afterwards.
 */
#include "core/file_replace.h"
#include "core/file_fs.h"
#include "core/filetemp.h"
#include "core/private_folder.h"
#include "support/attribute_folder.h"
#include "support/fault_sweep.h"
#include "support/faulty_file.h"
#include "support/log_capture.h"
#include "support/read_only_folder.h"
#include "support/scoped_env.h"
#include "support/small_disk.h"
#include "support/song_write_faults.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using velora_test::acl_text;
using velora_test::read_whole_file;
using velora_test::scoped_env;
using velora_test::set_acl;
using velora_test::write_whole_file;

// Uses lstat, so a symbolic link reports itself and not what it points to, which the link test
// needs for S_ISLNK. On failure the expectation is recorded and the zeroed struct is returned, so
// later field checks fail instead of reading garbage.
struct stat stat_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Any lstat error, not only a missing file, reads as absent; a dangling link counts as present
// because lstat does not follow it.
bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Whether text matches pattern, where each "*" stands for one letter or digit.
bool matches_pattern(const std::string& text, const std::string& pattern) {
    // A "*" matches exactly one character, so the lengths must be equal: "Song-a1B2c3.flac"
    // against "Song-******.flac" is 16 against 16 and passes, while "Song-a1_2c3.flac" fails at
    // the underscore.
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The cast is needed because isalnum on a negative char is undefined, and bytes above 0x7F
        // are negative where char is signed.
        if (pattern[i] == '*' ? !std::isalnum(static_cast<unsigned char>(text[i]))
                              : text[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

// Replaces the exchange and the rename for the lifetime of the object.
class scoped_operations {
public:
    // set_operations returns the operations it replaced, kept in old_ and put back by the
    // destructor, so nested objects restore in reverse order of construction.
    explicit scoped_operations(file_replace_testing::operations replacement)
        : old_(file_replace_testing::set_operations(replacement)) {}
    ~scoped_operations() { file_replace_testing::set_operations(old_); }

private:
    file_replace_testing::operations old_;
};

// errno is set before returning -1 because the commit reads errno to choose its path. EINVAL from
// the exchange makes it fall back to a rename, which the rename test logs as information and not
// as an error.
int fail_with_einval(const char*, const char*) {
    errno = EINVAL;
    return -1;
}

// EACCES is what the failed-commit test later sees as "Permission denied" in the logged message.
int fail_with_eacces(const char*, const char*) {
    errno = EACCES;
    return -1;
}

// Writes content into a new temporary file for target and closes it.
std::shared_ptr<stream_io::filetemp> temp_holding(const std::string& target,
                                                  const std::string& content,
                                                  velora_io::abort_callback& abort) {
    // The file is closed before being returned, so each commit in these tests starts from a closed
    // temporary file whose content is complete.
    auto temp = stream_io::filetemp::g_create(target, abort);
    temp->write(content.data(), content.size(), abort);
    temp->close();
    return temp;
}

// Test-body locals such as a prepared temp are destroyed before these members, so a temp's
// clean-up runs while the folder still exists, and the folder's entries can be checked after a
// reset.
class FileReplace : public ::testing::Test {
protected:
    // The name may include a subfolder, but that subfolder must already exist; the tests that need
    // one create it first.
    std::string make_target(const std::string& name, const std::string& content) {
        const std::string path = folder.file(name);
        write_whole_file(path, content);
        return path;
    }

    std::shared_ptr<stream_io::filetemp> prepared_temp(const std::string& target,
                                                       const std::string& content) {
        return temp_holding(target, content, abort);
    }

    velora_test::temp_folder folder;
    velora_io::abort_callback_impl abort;
};

// Each row gives the temporary name and the length of its part after the "XXXXXX" run. For
// "/Music/Song.flac" the folder is dropped, the stem "Song" gets "-XXXXXX" and the extension
// ".flac" follows, so suffix is 5. The other rows fix edge cases: a name that starts with a dot, a
// trailing dot, names with "?", and an empty name or one ending in "/", which get the fixed
// fallback name.
TEST(TemporaryFileName, IsBuiltFromTheTargetName) {
    struct row {
        const char* target;
        const char* name;
        // Counts the characters after the "XXXXXX" run, that is the extension with its dot, and is
        // 0 when the name has no extension.
        int suffix;
    };
    const row rows[] = {
        {"/Music/Song.flac", "Song-XXXXXX.flac", 5},
        {"/Music/Track", "Track-XXXXXX", 0},
        {"/Music/Live.At.Home.ogg", "Live.At.Home-XXXXXX.ogg", 4},
        {"/Music/.hidden", ".hidden-XXXXXX.hidden", 7},
        {"/Music/ends.", "ends-XXXXXX", 0},
        {"/Music/a.b?c.d", "a-XXXXXX.b", 2},
        {"/Music/x?y.z", "x?y.z-XXXXXX", 0},
        {"/Music/", "VeloraTmpFile-XXXXXX", 0},
        {"", "VeloraTmpFile-XXXXXX", 0},
        {"Song.m4a", "Song-XXXXXX.m4a", 4},
    };
    for (const row& r : rows) {
        const stream_io::temp_file_name result = stream_io::TemporaryFileNameFor(r.target);
        EXPECT_EQ(result.name, r.name) << r.target;
        EXPECT_EQ(result.suffix_length, r.suffix) << r.target;
    }
}

TEST(TemporaryFileName, LongNamesAreCutOnCharacterBoundaries) {
    std::string stem;
    // A stem of 400 bytes is longer than NAME_MAX, so the name must be cut to fit with the added
    // "-XXXXXX.flac".
    for (int i = 0; i < 200; ++i) stem += "\xC3\xA9";  // 400 bytes of two-byte characters
    const stream_io::temp_file_name result =
        stream_io::TemporaryFileNameFor("/M/" + stem + ".flac");
    EXPECT_LE(result.name.size(), static_cast<size_t>(NAME_MAX));
    ASSERT_GT(result.name.size(), 12u);
    EXPECT_EQ(result.suffix_length, 5);
    const std::string kept = result.name.substr(0, result.name.size() - 12);  // before -XXXXXX.flac
    // The stem has only two-byte characters, so an even kept length shows no character was split.
    // Where NAME_MAX is 255, 255 - 12 leaves 243 bytes, and the cut keeps 242.
    EXPECT_EQ(kept.size() % 2, 0u);
    EXPECT_EQ(kept, stem.substr(0, kept.size()));
    EXPECT_EQ(result.name.substr(kept.size()), "-XXXXXX.flac");

    // An extension of 300 bytes cannot fit even with an empty stem, so the fixed fallback name is
    // used and no part of the extension is kept.
    const std::string long_ext(300, 'e');
    EXPECT_EQ(stream_io::TemporaryFileNameFor("/M/song." + long_ext).name, "VeloraTmpFile-XXXXXX");
}

TEST_F(FileReplace, LongTargetNameStillGetsATemporaryFile) {
    std::string stem;
    // 124 two-byte characters plus ".flac" make 253 bytes, within NAME_MAX on a 255-byte system.
    // The temporary name would be 248 + 12 = 260 bytes and so must be shortened, yet the commit
    // still lands at the full target name.
    for (int i = 0; i < 124; ++i) stem += "\xC3\xA9";  // the target fits, its temp name would not
    const std::string target = make_target(stem + ".flac", "old");
    auto temp = prepared_temp(target, "new");
    EXPECT_TRUE(exists(temp->get_temp_path()));
    EXPECT_TRUE(CommitTemporaryFile(*temp, target));
    EXPECT_EQ(read_whole_file(target), "new");
}

TEST_F(FileReplace, TemporaryFileLivesInAPrivateFolderBesideTheTarget) {
    const std::string target = make_target("Song.flac", "old");
    {
        auto temp = stream_io::filetemp::g_create(target, abort);
        const std::string path = temp->get_path();
        // For a temporary file, get_path and get_temp_path name the same place.
        EXPECT_EQ(path, temp->get_temp_path());
        EXPECT_TRUE(matches_pattern(path, folder.path() + "/.velora-******/Song-******.flac"))
            << path;
        EXPECT_EQ(temp->get_replacement_directory(), path.substr(0, path.rfind('/')));
        EXPECT_TRUE(temp->removes_directory());
        // "& 07777" keeps the permission and special bits and drops the file-type bits, so the
        // private folder must be exactly 0700 and the file 0600.
        EXPECT_EQ(stat_of(temp->get_replacement_directory()).st_mode & 07777, 0700u);
        EXPECT_EQ(stat_of(path).st_mode & 07777, 0600u);
        EXPECT_EQ(velora_test::descriptor_is_close_on_exec(path), std::optional<bool>(true));

        EXPECT_TRUE(temp->holds_lock());
        stream_io::file_fs other;
        // While the temp holds its lock, a second open of the same path through another file_fs is
        // refused with a sharing violation.
        EXPECT_THROW(other.open(path.c_str(), 1, abort), stream_io::exception_io_sharing_violation);

        temp->write("abc", 3, abort);
        // Seeking back one byte and reading two returns "bc", so the temporary file is readable
        // and seekable through the same object, not only writable.
        temp->seek(1, abort);
        char buffer[2];
        EXPECT_EQ(temp->read(buffer, 2, abort), 2u);
        EXPECT_EQ(std::string(buffer, 2), "bc");
    }
    // Only what the object created went away.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Song.flac"});
    EXPECT_EQ(read_whole_file(target), "old");
}

TEST_F(FileReplace, DestructionRemovesNothingItDidNotCreate) {
    const std::string target = make_target("Song.flac", "old");
    std::string directory;
    {
        auto temp = stream_io::filetemp::g_create(target, abort);
        directory = temp->get_replacement_directory();
        // A file that the temp object did not create is put inside its private folder before the
        // object is destroyed.
        write_whole_file(directory + "/someone-elses.txt", "keep me");
    }
    // The foreign file survives, so destruction removes only entries the object made, and the
    // folder holding the file stays as well.
    EXPECT_EQ(read_whole_file(directory + "/someone-elses.txt"), "keep me");
}

TEST_F(FileReplace, WithoutAPrivateFolderTheSystemTemporaryDirectoryIsUsed) {
    const std::string system_temp = folder.file("system-tmp");
    // The target's folder is never created below, so no private folder can be made beside it and
    // the temporary file goes to TMPDIR.
    std::filesystem::create_directory(system_temp);
    scoped_env tmpdir("TMPDIR", system_temp);
    // TemporaryDirectory returns TMPDIR with a slash appended.
    EXPECT_EQ(TemporaryDirectory(), system_temp + "/");

    const std::string target = folder.file("missing-folder/Song.flac");
    std::string path;
    {
        auto temp = stream_io::filetemp::g_create(target, abort);
        path = temp->get_temp_path();
        // rfind with start position 0 can only match at the beginning, so comparing the result
        // with 0 tests for a prefix.
        EXPECT_EQ(path.rfind(system_temp + "/Song-", 0), 0u) << path;
        EXPECT_TRUE(temp->get_replacement_directory().empty());
        // A temporary file in the system directory has no replacement directory, and the object
        // does not remove it on destruction.
        EXPECT_FALSE(temp->removes_directory());
    }
    EXPECT_TRUE(exists(path));  // left where it is

    // TMPDIR now names a missing directory, so both places fail and the constructor throws an
    // exception_io whose text is exactly "I/O error".
    scoped_env nowhere("TMPDIR", folder.file("no-such-tmp"));
    try {
        stream_io::filetemp temp(target, abort);
        FAIL() << "created a temporary file nowhere";
    } catch (const stream_io::exception_io& e) {
        EXPECT_STREQ(e.what(), "I/O error");
    }
}

TEST_F(FileReplace, CommitSwapsTheContentAndKeepsModeOwnerAndAcl) {
    const std::string target = make_target("Song.flac", "old content");
    // The mode 0640 differs from the 0600 of the temporary file, so keeping it shows the commit
    // copied the target's mode.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const bool as_root = geteuid() == 0;
    // The owner is changed only when running as root, because chown to another user needs that
    // privilege; the owner checks are skipped otherwise.
    if (as_root) {
        ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    }
    // set_acl reports whether the file system took the ACL; without it the ACL checks are skipped
    // and a note is printed.
    const bool with_acl = set_acl(target, "u::rw-,u:65534:rw-,g::r--,m::rw-,o::---");
    if (!with_acl)
        std::printf("file system without ACL support: ACL part not checked\n");
    // Both times are set to a fixed early value, so the later mtime check cannot pass by equality.
    const struct timeval long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(target.c_str(), long_ago), 0);
    const struct stat before = stat_of(target);

    velora_test::log_capture log;
    auto temp = prepared_temp(target, "new content");
    const std::string temp_path = temp->get_temp_path();
    ASSERT_TRUE(CommitTemporaryFile(*temp, target));

    EXPECT_EQ(read_whole_file(target), "new content");
    const struct stat after = stat_of(target);
    // A new inode at the target shows the temporary file was swapped into place and its bytes were
    // not copied into the old file.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    if (as_root) {
        EXPECT_EQ(after.st_uid, 65534u);
        EXPECT_EQ(after.st_gid, 65534u);
    }
    if (with_acl) {
        // After the exchange the old file sits at temp_path until the temp is reset, so its ACL is
        // the reference to compare with.
        EXPECT_EQ(acl_text(target), acl_text(temp_path));  // the old file, now at temp_path
        EXPECT_NE(acl_text(target).find("user:65534:rw-"), std::string::npos);
    }
    EXPECT_GT(after.st_mtime, before.st_mtime);  // the new file's own time
    EXPECT_EQ(read_whole_file(temp_path), "old content");
    EXPECT_TRUE(log.lines.empty());

    // Resetting the last owner destroys the temp, which removes the old file and the private
    // folder, leaving only the target.
    temp.reset();
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Song.flac"});
}

TEST_F(FileReplace, CommitOverAPlainTargetLogsNothing) {
    // A target without an extension and without extra attributes is committed with no log line at
    // all.
    const std::string target = make_target("Track", "old");
    velora_test::log_capture log;
    auto temp = prepared_temp(target, "new");
    EXPECT_TRUE(CommitTemporaryFile(*temp, target));
    temp.reset();
    EXPECT_EQ(read_whole_file(target), "new");
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Track"});
}

TEST_F(FileReplace, WithoutTheExchangeTheTemporaryFileIsRenamedOverTheTarget) {
    const std::string target = make_target("Song.ogg", "old");
    ASSERT_EQ(chmod(target.c_str(), 0604), 0);
    // The exchange fails with EINVAL and the rename entry is left null.
    scoped_operations no_exchange({fail_with_einval, nullptr});
    velora_test::log_capture log;
    auto temp = prepared_temp(target, "new");
    const std::string temp_path = temp->get_temp_path();
    EXPECT_TRUE(CommitTemporaryFile(*temp, target));
    EXPECT_EQ(read_whole_file(target), "new");
    // The mode 0604 survives although the temporary file was created 0600, so the fallback copies
    // the mode before renaming.
    EXPECT_EQ(stat_of(target).st_mode & 07777, 0604u);
    // The rename moved the temporary file onto the target, so nothing remains at its old path.
    EXPECT_FALSE(exists(temp_path));
    EXPECT_EQ(log.infos, std::vector<std::string>{
                             "Cannot use atomic rename for temporary file '" + temp_path +
                             "' to be renamed to '" + target +
                             "'. Attempting to remove original and copy temporary file."});
    EXPECT_TRUE(log.errors.empty());
    temp.reset();
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Song.ogg"});
}

TEST_F(FileReplace, FailedCommitLeavesTheTargetAndRemovesTheTemporaryFile) {
    const std::string target = make_target("Song.m4a", "old");
    const ino_t old_inode = stat_of(target).st_ino;
    // Both the exchange and the rename fail with EACCES, so the commit has no way to put the new
    // file in place.
    scoped_operations nothing_works({fail_with_eacces, fail_with_eacces});
    velora_test::log_capture log;
    auto temp = prepared_temp(target, "new");
    const std::string temp_path = temp->get_temp_path();
    EXPECT_FALSE(CommitTemporaryFile(*temp, target));
    // The original is whole in its place: the copy is gone at once, with its folder.
    EXPECT_FALSE(exists(temp_path));
    // The folder is checked before the temp is reset: the failed commit itself already removed the
    // temporary file and its private folder.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Song.m4a"});
    EXPECT_EQ(log.errors, std::vector<std::string>{
                              "Error at moving temporary file '" + temp_path +
                              "' to original file location '" + target +
                              "': Permission denied. The original file is unchanged: the write "
                              "was refused and the temporary file removed."});
    // This refused commit leaves no write failure for the application to take.
    EXPECT_FALSE(TakeWriteFailure());
    temp.reset();
    EXPECT_EQ(read_whole_file(target), "old");
    // The same inode shows the original file was neither swapped out nor rewritten.
    EXPECT_EQ(stat_of(target).st_ino, old_inode);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Song.m4a"});
}

TEST_F(FileReplace, ACommitThatLostTheTargetKeepsTheNewVersionForTheUser) {
    const std::string target = make_target("Song.flac", "old");
    // While this object exists, the commit ends with the target gone and the new version only at
    // the temporary path.
    const velora_test::lost_target_replace losing;
    velora_test::log_capture log;
    auto temp = prepared_temp(target, "new");
    const std::string temp_path = temp->get_temp_path();
    EXPECT_FALSE(CommitTemporaryFile(*temp, target));
    // The folder holding the only copy of the new version is no longer marked for removal.
    EXPECT_FALSE(temp->removes_directory());
    EXPECT_EQ(log.errors,
              std::vector<std::string>{
                  "Error at moving temporary file '" + temp_path + "' to original file location '" +
                  target +
                  "'. This error cannot be recovered from and the temporary file must be "
                  "restored by the user."});
    temp.reset();
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(read_whole_file(temp_path), "new");  // all that is left of the song

    // Its folder is marked as kept: no clean-up takes it, whatever tools do to its permissions
    // and whether a file stands at the target's path again or not.
    const std::string kept_folder = temp_path.substr(0, temp_path.rfind('/'));
    const std::string kept_name = kept_folder.substr(kept_folder.rfind('/') + 1);
    // The folder is made 0755 so that it no longer has a private folder's mode; the clean-up must
    // still leave it.
    ASSERT_EQ(chmod(kept_folder.c_str(), 0755), 0);
    RemoveStalePrivateFolders(target);
    // RemoveStalePrivateEntry returns false when it keeps the entry, here because the folder holds
    // a kept file.
    EXPECT_FALSE(RemoveStalePrivateEntry(folder.path(), kept_name));
    // A file is written at the target's path again, and the kept folder must still survive a
    // clean-up.
    write_whole_file(target, "put back");
    RemoveStalePrivateFolders(target);
    EXPECT_FALSE(RemoveStalePrivateEntry(folder.path(), kept_name));
    EXPECT_EQ(read_whole_file(temp_path), "new");

    // Once the user has taken the file out, the empty folder and its marker go.
    ASSERT_EQ(unlink(temp_path.c_str()), 0);
    // With its file gone the folder is removed, and the returned true reports that.
    EXPECT_TRUE(RemoveStalePrivateEntry(folder.path(), kept_name));
    // Only the re-created target remains, so the folder's marker was removed with it.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Song.flac"});

    // The application asks where it is, once.
    const std::optional<write_failure> kept = TakeWriteFailure();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->target, target);
    EXPECT_EQ(kept->kept_path, temp_path);
    EXPECT_EQ(kept->state, write_failure::file_state::gone);
    // The record is handed out once: a second call returns nothing.
    EXPECT_FALSE(TakeWriteFailure());
}

// Another program removes the target while its new version is written, or before: the new
// version takes the target's place with the mode the target had when the write began, else with
// the mode a new file gets there (the umask's), never with the temporary file's owner-only mode;
// nothing is reported as an error.
TEST_F(FileReplace, ANewVersionInPlaceOfAVanishedTargetGetsItsModeOrANewFilesMode) {
    struct row {
        const char* name;
        bool gone_before_the_write;
        mode_t original_mode;
        mode_t mask;
        mode_t expected;
    };
    // The first two rows remove the target after the temp exists, so the mode read when the write
    // began is used even when the umask would give less: with 077 a new file would be 0600, but
    // 0644 is expected. The last two have no target to read, so a new file's mode applies: 0666 &
    // ~027 = 0640 and 0666 & ~002 = 0664, whatever the original mode was.
    const row rows[] = {
        {"gone during the write", false, 0644, 077, 0644},
        {"gone during the write, group-writable", false, 0664, 022, 0664},
        {"gone before the write", true, 0644, 027, 0640},
        {"gone before the write, open umask", true, 0600, 002, 0664},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string target = make_target("k1.wav", "old");
        ASSERT_EQ(chmod(target.c_str(), row.original_mode), 0);
        // The umask is process-wide, so it is set before the temp is made and restored straight
        // after the commit.
        const mode_t old_mask = umask(row.mask);
        if (row.gone_before_the_write) {
            ASSERT_EQ(unlink(target.c_str()), 0);
        }
        velora_test::log_capture log;
        auto temp = prepared_temp(target, "new");
        if (!row.gone_before_the_write) {
            ASSERT_EQ(unlink(target.c_str()), 0);
        }
        const bool committed = CommitTemporaryFile(*temp, target);
        umask(old_mask);
        EXPECT_TRUE(committed);
        temp.reset();
        EXPECT_EQ(read_whole_file(target), "new");
        EXPECT_EQ(stat_of(target).st_mode & 07777, row.expected);
        // The streamed message is evaluated only when the expectation fails, so front() is read
        // only when there is an error.
        EXPECT_TRUE(log.errors.empty()) << log.errors.front();
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"k1.wav"});
        // The target is removed so the next row starts from a newly made file and the entries
        // check sees only it.
        ASSERT_EQ(unlink(target.c_str()), 0);
    }
}

// A folder that cannot be changed refuses both the private folder and the exchange: the copy is
// made in the system's temporary directory, and it must not stay there.
TEST_F(FileReplace, AWriteRefusedByAFolderThatCannotBeChangedLeavesNoCopyAnywhere) {
    std::filesystem::create_directory(folder.file("locked"));
    std::filesystem::create_directory(folder.file("system-tmp"));
    const std::string target = make_target("locked/Song.m4a", "old");
    // A folder that cannot be changed refuses both a private folder inside it and the exchange at
    // commit; the test is skipped where no folder can be made read-only.
    const velora_test::read_only_folder locked(folder.file("locked"));
    if (!locked.ok())
        GTEST_SKIP() << "the file system cannot make a folder read-only";
    scoped_env tmpdir("TMPDIR", folder.file("system-tmp"));
    velora_test::log_capture log;
    auto temp = prepared_temp(target, "new");
    const std::string temp_path = temp->get_temp_path();
    // The temporary file had to go to TMPDIR because the target's own folder took no new entries.
    EXPECT_EQ(temp_path.rfind(folder.file("system-tmp/Song-"), 0), 0u) << temp_path;
    EXPECT_FALSE(CommitTemporaryFile(*temp, target));
    // The system folder is already empty before the temp is reset, so the failed commit removed
    // the copy itself.
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("system-tmp")));
    temp.reset();
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("system-tmp")));
    EXPECT_EQ(read_whole_file(target), "old");
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("the write was refused and the temporary file removed"),
              std::string::npos)
        << log.errors[0];
    EXPECT_FALSE(TakeWriteFailure());
}

TEST_F(FileReplace, AWriteInProgressKeepsItsFolder) {
    const std::string target = make_target("Song.flac", "old");
    auto temp = prepared_temp(target, "new");
    // The clean-up runs while the temp object is alive and must not take its folder; reading the
    // file afterwards shows it is still there.
    RemoveStalePrivateFolders(target);
    EXPECT_EQ(read_whole_file(temp->get_temp_path()), "new");
    EXPECT_TRUE(CommitTemporaryFile(*temp, target));
    temp.reset();
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Song.flac"});
    EXPECT_EQ(read_whole_file(target), "new");
}

TEST_F(FileReplace, SymbolicLinkTargetStaysALink) {
    std::filesystem::create_directory(folder.file("real"));
    std::filesystem::create_directory(folder.file("links"));
    const std::string real = make_target("real/Song.flac", "old");
    const std::string link = folder.file("links/Song.flac");
    // The link is relative, so its stored text can be compared exactly after the commit.
    ASSERT_EQ(symlink("../real/Song.flac", link.c_str()), 0);

    auto temp = prepared_temp(link, "new");
    // The new file is made beside the real file, on its file system.
    EXPECT_EQ(temp->get_temp_path().rfind(folder.file("real/.velora-"), 0), 0u);
    EXPECT_TRUE(CommitTemporaryFile(*temp, link));
    temp.reset();

    EXPECT_TRUE(S_ISLNK(stat_of(link).st_mode));
    // The link's text is unchanged and only the real file's content was replaced.
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), "../real/Song.flac");
    EXPECT_EQ(read_whole_file(real), "new");
    EXPECT_EQ(std::filesystem::path(real).filename(), "Song.flac");
    std::vector<std::string> real_entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder.file("real"))) {
        real_entries.push_back(entry.path().filename().string());
    }
    // No private folder or temporary file is left beside the real file.
    EXPECT_EQ(real_entries, std::vector<std::string>{"Song.flac"});
}

TEST_F(FileReplace, CopyFileAttributesReportsAMissingSource) {
    const std::string destination = make_target("b", "x");
    velora_test::log_capture log;
    // A missing source and a missing destination are each reported by returning false and logging
    // one error.
    EXPECT_FALSE(CopyFileAttributes(folder.file("missing"), destination));
    EXPECT_EQ(log.errors.size(), 1u);
    EXPECT_FALSE(CopyFileAttributes(destination, folder.file("missing")));
    EXPECT_EQ(log.errors.size(), 2u);
}

// The new version is the same file to everything around it: its extended attributes, its
// access list (exactly: none gained from where the new version was made), and all its names.
class FileReplaceIdentity : public ::testing::Test {
protected:
    // attribute_folder returns a folder on a file system that takes extended attributes and ACLs,
    // or null with the reason in why. The fatal assertion in SetUp stops the test before its body
    // runs.
    void SetUp() override {
        std::string why;
        folder = velora_test::attribute_folder(why);
        ASSERT_TRUE(folder) << why;
    }

    std::shared_ptr<stream_io::filetemp> prepared_temp(const std::string& target,
                                                       const std::string& content) {
        return temp_holding(target, content, abort);
    }

    // The file with a second name in the subfolder "links".
    std::string linked_target(const std::string& content) {
        const std::string target = folder->place("Song.flac", content);
        std::filesystem::create_directory(folder->file("links"));
        // A hard link gives the song a second name on the same inode, which makes st_nlink 2.
        EXPECT_EQ(link(target.c_str(), folder->file("links/Song-2.flac").c_str()), 0);
        return target;
    }

    // Held through a pointer because attribute_folder may return none.
    std::unique_ptr<velora_test::temp_folder> folder;
    velora_io::abort_callback_impl abort;
};

TEST_F(FileReplaceIdentity, ExtendedAttributesGoWithTheNewVersion) {
    const std::string target = folder->place("Song.flac", "old");
    // The length constructor keeps the leading zero byte, which a plain literal would end at, so
    // the value checks that attributes are copied by length.
    const std::string binary("\0\x01\xff", 3);
    const std::string long_value = velora_test::pattern_bytes(3000);
    ASSERT_TRUE(velora_test::set_xattr(target, "user.test", "hello"));
    // This attribute is a plain byte string used only as a value to copy.
    ASSERT_TRUE(velora_test::set_xattr(target, "user.xdg.origin.url", "https://example.org/a"));
    ASSERT_TRUE(velora_test::set_xattr(target, "user.binary", binary));
    ASSERT_TRUE(velora_test::set_xattr(target, "user.long", long_value));
    velora_test::log_capture log;
    auto temp = prepared_temp(target, "new");
    ASSERT_TRUE(CommitTemporaryFile(*temp, target));
    temp.reset();
    EXPECT_EQ(read_whole_file(target), "new");
    EXPECT_EQ(velora_test::xattr(target, "user.test"), "hello");
    EXPECT_EQ(velora_test::xattr(target, "user.xdg.origin.url"), "https://example.org/a");
    EXPECT_EQ(velora_test::xattr(target, "user.binary"), binary);
    EXPECT_EQ(velora_test::xattr(target, "user.long"), long_value);
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
}

// A music folder whose default ACL gives another user everything: a private song keeps its
// mode and gains no ACL, a song with an ACL of its own keeps exactly that one, and neither the
// new version nor its folder ever carries the inherited entries.
TEST_F(FileReplaceIdentity, NoAccessComesFromTheFoldersDefaultAcl) {
    const std::string other = std::to_string(velora_test::kOtherUser);
    const std::string own_acl = "user::rw-,user:" + other + ":r--,group::r--,mask::r--,other::---";
    struct row {
        const char* name;
        const char* acl;  // the song's own access ACL, or none
    };
    const std::vector<row> rows = {{"a private song", nullptr},
                                   {"a song with its ACL", own_acl.c_str()}};
    for (const row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string target = folder->place("Song.flac", "old");
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        if (row.acl) {
            ASSERT_TRUE(velora_test::set_acl(target, row.acl));
        }
        const std::string inherited = "u::rwx,u:" + other + ":rwx,g::r-x,m::rwx,o::---";
        // The default ACL is set after the song exists, so the song itself inherits nothing; only
        // entries created later, such as the temporary file and its folder, could.
        ASSERT_TRUE(velora_test::set_acl(folder->path(), inherited.c_str(), ACL_TYPE_DEFAULT));
        const std::string before = velora_test::acl_text(target);

        auto temp = prepared_temp(target, "new");
        // Neither the temporary file nor its private folder carries extended ACL entries despite
        // the folder's default.
        EXPECT_FALSE(velora_test::has_extended_acl(temp->get_temp_path()));
        EXPECT_FALSE(velora_test::has_extended_acl(temp->get_replacement_directory()));
        velora_test::log_capture log;
        ASSERT_TRUE(CommitTemporaryFile(*temp, target));
        temp.reset();

        EXPECT_EQ(read_whole_file(target), "new");
        EXPECT_EQ(stat_of(target).st_mode & 07777, 0640u);
        EXPECT_EQ(velora_test::has_extended_acl(target), row.acl != nullptr);
        EXPECT_EQ(velora_test::acl_text(target), before);
        EXPECT_TRUE(log.errors.empty()) << log.errors.front();
        // Removing the default ACL before the next row means the next song is created without
        // inheriting it.
        ASSERT_EQ(acl_delete_def_file(folder->path().c_str()), 0);
        ASSERT_EQ(unlink(target.c_str()), 0);
    }
}

// A song with a second name stays one file: the new version is written into it, whether it is
// longer, shorter, of the same size or the same, and everything of the file stays its own.
TEST_F(FileReplaceIdentity, ASongWithASecondNameStaysOneFile) {
    const std::string old_content = velora_test::pattern_bytes(300000, 1);
    std::string late_change = old_content;
    // Flipping the lowest bit of the last byte makes the two contents differ only in their final
    // byte.
    late_change.back() ^= 1;
    struct row {
        const char* name;
        std::string new_content;
    };
    const std::vector<row> rows = {
        {"longer", velora_test::pattern_bytes(700000, 2)},
        {"shorter", old_content.substr(0, 4096) + velora_test::pattern_bytes(1000, 3)},
        {"the same size, changed at the end", late_change},
        {"the same", old_content},
        {"empty", ""},
    };
    const std::string own_acl = "user::rw-,user:" + std::to_string(velora_test::kOtherUser) +
                                ":r--,group::r--,mask::r--,other::---";
    for (const row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string target = linked_target(old_content);
        const std::string second = folder->file("links/Song-2.flac");
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        ASSERT_TRUE(velora_test::set_xattr(target, "user.test", "hello"));
        ASSERT_TRUE(velora_test::set_acl(target, own_acl.c_str()));
        const ino_t inode = stat_of(target).st_ino;

        velora_test::log_capture log;
        auto temp = prepared_temp(target, row.new_content);
        ASSERT_TRUE(CommitTemporaryFile(*temp, target));
        temp.reset();

        EXPECT_EQ(read_whole_file(target), row.new_content);
        EXPECT_EQ(read_whole_file(second), row.new_content);
        const struct stat after = stat_of(target);
        // The same inode and a link count of 2 show the new content was written into the existing
        // file, so both names still share it.
        EXPECT_EQ(after.st_ino, inode);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(velora_test::xattr(target, "user.test"), "hello");
        EXPECT_EQ(velora_test::acl_text(target), own_acl);
        // Only the song and the links folder are left, so no private folder survives a commit into
        // a file with two names.
        EXPECT_EQ(folder->entries(), (std::vector<std::string>{"Song.flac", "links"}));
        EXPECT_TRUE(log.errors.empty()) << log.errors.front();
        // The second name is removed with its folder before the target, so the next row builds the
        // link again from scratch.
        std::filesystem::remove_all(folder->file("links"));
        ASSERT_EQ(unlink(target.c_str()), 0);
    }
}

// A write into a song with a second name that fails part-way leaves the song incomplete: the
// new version stays whole in its folder, kept for the user, and the application learns where and
// why. The next write into the song, through either of its names, finishes it first once writing
// works again, and until then is refused, naming it.
TEST_F(FileReplaceIdentity, AWriteIntoTheSongThatFailsPartWayIsFinishedBeforeTheNextWrite) {
    const std::string old_content = velora_test::pattern_bytes(300000, 1);
    const std::string new_content = velora_test::pattern_bytes(700000, 2);
    const std::string target = linked_target(old_content);
    const std::string second = folder->file("links/Song-2.flac");
    velora_test::log_capture log;
    auto temp = prepared_temp(target, new_content);
    const std::string temp_path = temp->get_temp_path();
    {
        // The new bytes beyond the old end (two writes) and the first write in place go in.
        velora_test::song_writes_until_failure = 3;
        const velora_test::scoped_song_writes failing(velora_test::failing_write);
        EXPECT_FALSE(CommitTemporaryFile(*temp, target));
    }
    temp.reset();

    // The new version is still whole at the temporary path after the temp was reset, since it is
    // kept for the user.
    EXPECT_EQ(read_whole_file(temp_path), new_content);
    const std::string cut = read_whole_file(target);
    EXPECT_EQ(cut, read_whole_file(second));
    EXPECT_NE(cut, old_content);
    EXPECT_NE(cut, new_content);
    const std::optional<write_failure> failure = TakeWriteFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->target, target);
    EXPECT_EQ(failure->kept_path, temp_path);
    EXPECT_EQ(failure->state, write_failure::file_state::incomplete);
    EXPECT_EQ(failure->error, EIO);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error at writing temporary file '" + temp_path + "' into '" + target +
                                 "': Input/output error. The file is incomplete: its new version "
                                 "is kept at '" +
                                 temp_path + "' until the write is finished.");

    // While writing still fails, no write goes into the song, under either name.
    for (const std::string& name : {target, second}) {
        SCOPED_TRACE(name);
        // Zero makes the first song write fail, so finishing the earlier write cannot start.
        velora_test::song_writes_until_failure = 0;
        const velora_test::scoped_song_writes failing(velora_test::failing_write);
        // Settling fails under each name, and the record it leaves names the path asked about
        // while keeping the same kept_path.
        EXPECT_FALSE(SettleEarlierWritesInto(name));
        const std::optional<write_failure> waiting = TakeWriteFailure();
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting->target, name);
        EXPECT_EQ(waiting->kept_path, temp_path);
        EXPECT_EQ(waiting->state, write_failure::file_state::incomplete);
        EXPECT_EQ(waiting->error, EIO);
        EXPECT_EQ(read_whole_file(temp_path), new_content);
        EXPECT_EQ(read_whole_file(target), cut);
    }

    // Once it works, the next write finishes the song first.
    log.lines.clear();
    // Settling through the second name finishes the song, and the target and its second name again
    // read the new content on the same inode.
    EXPECT_TRUE(SettleEarlierWritesInto(second));
    EXPECT_FALSE(TakeWriteFailure());
    EXPECT_EQ(read_whole_file(target), new_content);
    EXPECT_EQ(read_whole_file(second), new_content);
    EXPECT_EQ(stat_of(target).st_ino, stat_of(second).st_ino);
    EXPECT_EQ(folder->entries(), (std::vector<std::string>{"Song.flac", "links"}));
    // The message names the path the failure was recorded under, the target, even though the
    // settle was asked through the second name.
    EXPECT_EQ(log.lines.front(),
              "Finished writing '" + target + "', which an interrupted write left incomplete.");
}

// A write into a song with a second name takes the room the song needs beyond its old end before
// it changes any of the song's bytes, without reserving it (which many file systems cannot do):
// on a full disk, whatever room is left, the song is refused whole or written whole, and a
// refusal names its cause.
TEST_F(FileReplaceIdentity, AWriteIntoASongWithASecondNameIsRefusedWholeWhenItsRoomRunsOut) {
    const std::string old_content = velora_test::pattern_bytes(300000, 1);
    // The same beginning, then longer: the writes in place start at the first difference.
    const std::string new_content =
        old_content.substr(0, 5000) + velora_test::pattern_bytes(700000, 2);
    // The new content is 5000 + 700000 = 705000 bytes against 300000 old, so growth is 405000.
    const off_t growth = static_cast<off_t>(new_content.size() - old_content.size());
    int refused = 0;
    // Only the first value equals growth; the other five are short of it, so exactly five writes
    // are refused.
    for (const off_t room : {growth, growth - 1, off_t{262144}, off_t{4096}, off_t{1}, off_t{0}}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " more bytes");
        const std::string target = linked_target(old_content);
        const std::string second = folder->file("links/Song-2.flac");
        velora_test::log_capture log;
        auto temp = prepared_temp(target, new_content);
        // Writes are treated as running out of room at the old size plus room: with room 262144
        // that is 562144, short of 705000, so the song must stay old.
        velora_test::song_room_end = static_cast<off_t>(old_content.size()) + room;
        bool written;
        {
            const velora_test::scoped_song_writes full(velora_test::write_on_a_full_disk);
            written = CommitTemporaryFile(*temp, target);
        }
        temp.reset();
        EXPECT_EQ(written, room >= growth);
        EXPECT_EQ(read_whole_file(target), written ? new_content : old_content);
        EXPECT_EQ(stat_of(target).st_ino, stat_of(second).st_ino);
        EXPECT_EQ(stat_of(target).st_nlink, 2u);
        EXPECT_EQ(folder->entries(), (std::vector<std::string>{"Song.flac", "links"}));
        const std::optional<write_failure> failure = TakeWriteFailure();
        if (!written) {
            ++refused;
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->state, write_failure::file_state::unchanged);
            EXPECT_EQ(failure->error, ENOSPC);
            // A refused write keeps no copy for the user, so no path is given.
            EXPECT_TRUE(failure->kept_path.empty());
            ASSERT_EQ(log.errors.size(), 1u);
            EXPECT_NE(log.errors[0].find("No space left on device. The original file is unchanged"),
                      std::string::npos)
                << log.errors[0];
        } else {
            EXPECT_FALSE(failure);
        }
        std::filesystem::remove_all(folder->file("links"));
        ASSERT_EQ(unlink(target.c_str()), 0);
    }
    EXPECT_EQ(refused, 5);
}

// On a full disk the write into a song with a second name is refused before the song changes.
TEST(FileReplaceFullDisk, AWriteIntoASongWithASecondNameNeedsItsRoomFirst) {
    // A real file system of 2 MiB is mounted; where that is not possible the test is skipped.
    velora_test::small_disk disk(2 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    const std::string old_content = velora_test::pattern_bytes(400000, 1);
    const std::string target = disk.file("Song.flac");
    write_whole_file(target, old_content);
    ASSERT_EQ(link(target.c_str(), disk.file("Song-2.flac").c_str()), 0);
    velora_io::abort_callback_impl abort;
    // The temp is filled before disk.fill, so only the commit meets the full disk.
    auto temp = temp_holding(target, velora_test::pattern_bytes(900000, 2), abort);
    disk.fill();
    velora_test::log_capture log;
    EXPECT_FALSE(CommitTemporaryFile(*temp, target));
    temp.reset();
    disk.make_room();
    EXPECT_EQ(read_whole_file(target), old_content);
    EXPECT_EQ(stat_of(target).st_nlink, 2u);
    // Only the song's two names remain, so nothing of the temporary file is left on the full disk.
    EXPECT_EQ(disk.entries(), (std::vector<std::string>{"Song-2.flac", "Song.flac"}));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("No space left on device. The original file is unchanged"),
              std::string::npos)
        << log.errors[0];
    const std::optional<write_failure> failure = TakeWriteFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, ENOSPC);
    EXPECT_TRUE(failure->kept_path.empty());
}

// One save as a handler does it: copy the new content through a stream into a temporary file
// for the target, then commit. Faults come from the plan or from the abort callback.
struct save_result {
    // Set only when CommitTemporaryFile returned true; any exception leaves it false.
    bool committed = false;
    // Copied from the wrapper's tripped() and used by the write-fault loop to tell a save that met
    // its fault from one that did not.
    bool tripped = false;
};

save_result save_through_faulty_stream(const std::string& source_path, const std::string& target,
                                       const velora_test::fault_plan& plan,
                                       velora_io::abort_callback& abort) {
    save_result result;
    // Declared before the try so tripped() can still be read after an exception; it is released
    // when the function returns, before check_after looks at the folder.
    std::shared_ptr<velora_test::faulty_file> faulty;
    try {
        auto temp = stream_io::filetemp::g_create(target, abort);
        faulty = velora_test::faulty_file::wrap(temp, plan);
        stream_io::file_fs source;
        source.open(source_path.c_str(), 0, abort);
        // With 16384-byte blocks, 200000 bytes arrive as 12 full blocks and one of 3392 bytes, 13
        // writes in all.
        char buffer[16384];
        for (;;) {
            const stream_io::t_size got = source.read(buffer, sizeof(buffer), abort);
            // A read of zero bytes marks the end of the source.
            if (got == 0)
                break;
            faulty->write(buffer, got, abort);
        }
        // The temp itself is closed, not through the wrapper, so the commit sees a closed file.
        temp->close();
        result.committed = CommitTemporaryFile(*temp, target);
    } catch (const stream_io::exception_io&) {
    } catch (const velora_io::exception_aborted&) {
    }
    result.tripped = faulty && faulty->tripped();
    return result;
}

class FileReplaceInterrupted : public FileReplace {
protected:
    void SetUp() override {
        // SetUp puts both files in the folder, so the entries every check expects are exactly
        // "Song.flac" and "new.bin".
        target = make_target("Song.flac", old_content);
        source = make_target("new.bin", new_content);
    }

    // After any attempt the target is the complete old or the complete new file, and no
    // temporary file is left behind.
    void check_after(const save_result& result, const std::string& what) {
        const std::string now = read_whole_file(target);
        if (result.committed) {
            EXPECT_EQ(now, new_content) << what;
        } else {
            // EXPECT_TRUE keeps a failure report short, where EXPECT_EQ would print both
            // 150000-byte contents.
            EXPECT_TRUE(now == old_content) << what << ": target damaged";
        }
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"Song.flac", "new.bin"})) << what;
        // The old content is written back so each attempt starts from the same target.
        write_whole_file(target, old_content);
    }

    const std::string old_content = velora_test::pattern_bytes(150000, 1);
    const std::string new_content = velora_test::pattern_bytes(200000, 2);
    std::string target;
    std::string source;
};

TEST_F(FileReplaceInterrupted, AtEveryWrite) {
    int points = 0;
    // A fault at write n trips for n from 1 to 13; at n = 14 no write fails, so that save must
    // commit and the loop stops.
    for (std::uint64_t n = 1; n < 100; ++n) {
        velora_test::fault_plan plan;
        plan.fail_write_at = n;
        const save_result result = save_through_faulty_stream(source, target, plan, abort);
        check_after(result, "write " + std::to_string(n));
        if (!result.tripped) {
            EXPECT_TRUE(result.committed);
            break;
        }
        EXPECT_FALSE(result.committed);
        ++points;
    }
    EXPECT_EQ(points, 13);  // 200000 bytes in blocks of 16384
}

TEST_F(FileReplaceInterrupted, WhenTheDiskFillsPartWay) {
    // The limits fall before, at and just after the first block boundary, in the middle, one byte
    // short and exactly at the full 200000 bytes; only the last lets every byte through and
    // commit.
    for (std::uint64_t limit : {0, 1, 16383, 16384, 16385, 100000, 199999, 200000}) {
        velora_test::fault_plan plan;
        plan.write_byte_limit = limit;
        const save_result result = save_through_faulty_stream(source, target, plan, abort);
        check_after(result, "limit " + std::to_string(limit));
        EXPECT_EQ(result.committed, limit == 200000) << limit;
    }
}

TEST_F(FileReplaceInterrupted, AtEveryAbortCheck) {
    for (std::uint64_t n = 1; n < 200; ++n) {
        // The counting abort trips at its n-th check; raising n moves the abort later until a save
        // gets through, which must then have committed.
        velora_test::counting_abort aborting(n);
        const save_result result = save_through_faulty_stream(source, target, {}, aborting);
        check_after(result, "abort " + std::to_string(n));
        if (!aborting.tripped()) {
            EXPECT_TRUE(result.committed);
            return;
        }
    }
    // Reached only if every count up to 199 aborted the save.
    FAIL() << "the save never got through";
}

}  // namespace
