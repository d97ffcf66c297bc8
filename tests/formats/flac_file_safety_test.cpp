// The FLAC writer never loses audio: a failure at any point of a write, in place or through the
// temporary file, leaves the file byte for byte as it was (or, when only the final swap failed,
// the original in place and the complete new file beside it), and no temporary file behind.
#include "formats/flac_file.h"

#include "core/file_replace.h"
#include "flac_test_util.h"
#include "support/fault_sweep.h"
#include "support/faulty_file.h"
#include "support/lock_holder.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <filesystem>

using namespace flac_test;
using flac_file_testing::file_role;

namespace {

// Restores the handler's and the base class's file wrappers and the replace operations.
class hooks_guard {
public:
    ~hooks_guard() {
        flac_file_testing::set_file_wrapper({});
        ape_tagged_testing::set_file_wrapper({});
        file_replace_testing::set_operations({});
    }
};

// Whether the target was still locked when the new file was swapped in.
std::string g_swap_target;
bool g_locked_at_swap = false;

int ExchangeCheckingTheLock(const char* from, const char* to) {
    const int fd = open(g_swap_target.c_str(), O_RDONLY | O_CLOEXEC);
    g_locked_at_swap = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0)
        close(fd);
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
}

class FlacFileSafetyTest : public ::testing::Test {
protected:
    std::string Copy(const std::string& fixture) {
        return Place(folder, fixture, FixtureBytes(fixture));
    }

    // A record that changes the file: replaces the title and adds a field of `extra` bytes.
    int WriteChange(const std::string& path, std::size_t extra) {
        meta_data::SMetaData_v2 record;
        EXPECT_EQ(handler.ReadTag(path.c_str(), 0, record, 0, store, abort), 1);
        record.MetaSet("TITLE", "Changed");
        if (extra > 0)
            record.MetaSet("NOTES", std::string(extra, 'n').c_str());
        return handler.WriteTag(path.c_str(), 0, record, 0, store, abort);
    }

    // Runs the write once per fault point of the plan that `make` returns for n = 1, 2, ...;
    // after every failed attempt the file must be as it was. Ends when a run trips no fault,
    // which must then succeed. Returns the number of fault points that fired.
    std::uint64_t ForEachFaultPoint(
        const std::string& fixture, std::size_t extra, file_role role,
        const std::function<velora_test::fault_plan(std::uint64_t)>& make) {
        hooks_guard guard;
        const std::string path = Copy(fixture);
        const std::string original = velora_test::read_whole_file(path);
        return velora_test::sweep_until_clean([&](std::uint64_t n) {
            SCOPED_TRACE(n);
            velora_test::fault_injector faults(make(n));
            flac_file_testing::set_file_wrapper(
                [&](std::shared_ptr<stream_io::file> file, file_role opened_as) {
                    return opened_as == role ? faults.wrap(std::move(file)) : file;
                });
            velora_test::log_capture log;
            const int result = WriteChange(path, extra);
            flac_file_testing::set_file_wrapper({});
            if (!faults.tripped()) {
                EXPECT_EQ(result, 1);
                EXPECT_NE(velora_test::read_whole_file(path), original);
                EXPECT_TRUE(DecodeAll(path).ok);
                EXPECT_EQ(folder.entries(), (std::vector<std::string>{fixture}));
                return false;
            }
            EXPECT_EQ(result, 0);
            EXPECT_FALSE(log.errors.empty());
            EXPECT_EQ(velora_test::read_whole_file(path), original);
            EXPECT_EQ(folder.entries(), (std::vector<std::string>{fixture}));
            return true;
        });
    }

    velora_test::temp_folder folder;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
    SFlacFile handler;
};

// In place: the disk refuses one write (later ones succeed, as overwriting bytes that exist
// does on a full disk), or a read or seek fails.
TEST_F(FlacFileSafetyTest, InPlaceWriteFailuresLeaveTheFileAsItWas) {
    using plan = velora_test::fault_plan;
    EXPECT_GT(ForEachFaultPoint("flac-padding-large.flac", 10, file_role::target,
                                [](std::uint64_t n) {
                                    plan p;
                                    p.fail_write_at = n;
                                    p.sticky = false;
                                    return p;
                                }),
              0u);
    EXPECT_GT(ForEachFaultPoint("flac-padding-large.flac", 10, file_role::target,
                                [](std::uint64_t n) { return plan{.fail_read_at = n}; }),
              0u);
    EXPECT_GT(ForEachFaultPoint("flac-padding-large.flac", 10, file_role::target,
                                [](std::uint64_t n) { return plan{.fail_seek_at = n}; }),
              0u);
}

// Through the temporary file: writes to it fail (also as a full disk part-way through a
// write), or reading the original's audio fails while it is copied.
TEST_F(FlacFileSafetyTest, TemporaryFileFailuresLeaveTheFileAsItWasAndNoTemporaryFile) {
    using plan = velora_test::fault_plan;
    EXPECT_GT(ForEachFaultPoint("flac-nopadding.flac", 100, file_role::temporary,
                                [](std::uint64_t n) { return plan{.fail_write_at = n}; }),
              0u);
    EXPECT_GT(
        ForEachFaultPoint("flac-nopadding.flac", 100, file_role::temporary,
                          [](std::uint64_t n) { return plan{.write_byte_limit = (n - 1) * 397}; }),
        0u);
    EXPECT_GT(ForEachFaultPoint("flac-nopadding.flac", 100, file_role::target,
                                [](std::uint64_t n) { return plan{.fail_read_at = n}; }),
              0u);
}

// A swap that fails leaves the original whole and no copy; only a swap that lost the original
// on its way leaves the complete new file, for the user.
TEST_F(FlacFileSafetyTest, FailedSwapLeavesTheOriginalOrWhenItWasLostTheNewFile) {
    hooks_guard guard;
    const std::string path = Copy("flac-nopadding.flac");
    const std::string original = velora_test::read_whole_file(path);
    velora_test::log_capture log;
    {
        velora_test::replace_faults failing(1, true);
        EXPECT_EQ(WriteChange(path, 100), 0);
    }
    EXPECT_EQ(velora_test::read_whole_file(path), original);
    EXPECT_EQ(velora_test::files_besides(folder.path(), path), std::vector<std::string>());
    EXPECT_FALSE(log.errors.empty());

    {
        const velora_test::lost_target_replace losing;
        EXPECT_EQ(WriteChange(path, 100), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::vector<std::string> left = velora_test::kept_files_besides(folder.path(), path);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(DecodeAll(left[0]).ok);
    meta_data::SMetaData_v2 record;
    ASSERT_EQ(handler.ReadTag(left[0].c_str(), 0, record, 0, store, abort), 1);
    EXPECT_EQ(Values(record, "TITLE"), (std::vector<std::string>{"Changed"}));
}

// A writer in another process holds the lock: the write is refused and nothing changes.
TEST_F(FlacFileSafetyTest, FileLockedByAnotherProcessIsNotWritten) {
    const std::string path = Copy("flac-padding-large.flac");
    const std::string original = velora_test::read_whole_file(path);
    velora_test::lock_holder other(path);
    ASSERT_TRUE(other.holds());

    velora_test::log_capture log;
    for (const std::size_t extra : {10, 20000}) {  // in place and through a temporary file
        EXPECT_EQ(WriteChange(path, extra), 0);
        EXPECT_EQ(velora_test::read_whole_file(path), original);
    }
    EXPECT_EQ(handler.RemoveTag(path.c_str(), 0, 0, abort), 0);
    EXPECT_EQ(velora_test::read_whole_file(path), original);
    ASSERT_FALSE(log.errors.empty());
    EXPECT_NE(log.errors[0].find("Error at opening FLAC file"), std::string::npos);
    EXPECT_NE(log.errors[0].find("File is already in use"), std::string::npos);

    other.release();
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"flac-padding-large.flac"}));
}

// No other writer can slip in between the rewrite and the swap.
TEST_F(FlacFileSafetyTest, TargetStaysLockedUntilTheSwap) {
    hooks_guard guard;
    g_swap_target = Copy("flac-nopadding.flac");
    g_locked_at_swap = false;
    file_replace_testing::set_operations({ExchangeCheckingTheLock, nullptr});
    ASSERT_EQ(WriteChange(g_swap_target, 100), 1);
    EXPECT_TRUE(g_locked_at_swap);
}

TEST_F(FlacFileSafetyTest, RewriteKeepsModeOwnerAndAccessList) {
    const std::string path = Copy("flac-nopadding.flac");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 1234, 2345), 0);
    }
    acl_t acl = acl_from_text("u::rw-,u:4321:r--,g::r--,m::r--,o::---");
    ASSERT_NE(acl, nullptr);
    const bool has_acl = acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    acl_free(acl);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    ASSERT_EQ(WriteChange(path, 20000), 1);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the old one's place
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    if (root) {
        EXPECT_EQ(after.st_uid, 1234u);
        EXPECT_EQ(after.st_gid, 2345u);
    }
    if (has_acl) {
        acl_t now = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
        ASSERT_NE(now, nullptr);
        char* text = acl_to_any_text(now, nullptr, ',', 0);
        EXPECT_NE(std::string(text).find("user:4321:r--"), std::string::npos) << text;
        acl_free(text);
        acl_free(now);
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"flac-nopadding.flac"}));
}

// The removal fails, and writes nothing more, when the ID3 tags cannot be removed.
TEST_F(FlacFileSafetyTest, RemovalFailsWhenTheId3TagsCannotBeRemoved) {
    hooks_guard guard;
    {
        const std::string path = Copy("flac-id3v2-id3v1.flac");
        const std::string original = velora_test::read_whole_file(path);
        file_replace_testing::set_operations(
            {velora_test::failing_rename, velora_test::failing_rename});
        velora_test::log_capture log;
        EXPECT_EQ(handler.RemoveTag(path.c_str(), 0, 0, abort), 0);
        EXPECT_EQ(velora_test::read_whole_file(path), original);
        file_replace_testing::set_operations({});
    }
    {
        const std::string path = Copy("flac-id3v1.flac");
        const std::string original = velora_test::read_whole_file(path);
        ape_tagged_testing::set_file_wrapper([](std::shared_ptr<stream_io::file> file) {
            return std::shared_ptr<stream_io::file>(
                velora_test::faulty_file::wrap(file, {.fail_resize_at = 1}));
        });
        velora_test::log_capture log;
        EXPECT_EQ(handler.RemoveTag(path.c_str(), 0, 0, abort), 0);
        EXPECT_EQ(velora_test::read_whole_file(path), original);
    }
}

// Failures inside the decoder's callbacks come back as a logged read failure.
TEST_F(FlacFileSafetyTest, ReadFailuresAreReportedNotThrown) {
    hooks_guard guard;
    const std::string path = Copy("flac-tagged.flac");
    for (std::uint64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        std::shared_ptr<velora_test::faulty_file> faulty;
        flac_file_testing::set_file_wrapper([&](std::shared_ptr<stream_io::file> file, file_role) {
            faulty = velora_test::faulty_file::wrap(file, {.fail_read_at = n});
            return std::shared_ptr<stream_io::file>(faulty);
        });
        velora_test::log_capture log;
        meta_data::SMetaData_v2 record;
        const int result = handler.ReadTag(path.c_str(), 0, record, 0, store, abort);
        if (!faulty->tripped()) {
            EXPECT_EQ(result, 1);
            break;
        }
        EXPECT_EQ(result, -1);
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_NE(log.errors[0].find("Error at reading FLAC tags from file"), std::string::npos);
    }
    flac_file_testing::set_file_wrapper({});
    for (std::uint64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        velora_test::counting_abort aborting(n);
        velora_test::log_capture log;
        meta_data::SMetaData_v2 record;
        const int result = handler.ReadHeader(path.c_str(), 0, record, aborting);
        if (!aborting.tripped()) {
            EXPECT_EQ(result, 1);
            break;
        }
        EXPECT_EQ(result, -1);
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_NE(log.errors[0].find("User abort"), std::string::npos);
    }
}

}  // namespace
