// An MP4 write never loses audio: a failure at any point, in place or through the temporary
// file, leaves the file byte for byte as it was and no temporary file behind (or, when only the
// final swap failed, the original in place and the complete new file beside it); a file that
// another process holds is not written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/file_replace.h"
#include "core/metadata.h"
#include "core/payload_store.h"
#include "mp4/mp4_file.h"
#include "mp4/mp4_file_write.h"
#include "mp4_write_test_util.h"
#include "support/fault_sweep.h"
#include "support/faulty_file.h"
#include "support/lock_holder.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

using namespace mp4test;
using mp4_file_testing::file_role;
using plan = velora_test::fault_plan;

class hooks_guard {
public:
    ~hooks_guard() {
        mp4_file_testing::set_file_wrapper({});
        file_replace_testing::set_operations({});
    }
};

class Mp4FileWriteSafetyTest : public ::testing::Test {
protected:
    std::string Place(const std::string& name, const bytes& content) {
        return folder.place(name, std::string(content.begin(), content.end()));
    }

    // Reads the tags, sets the title and a comment of `extra` bytes, writes them back.
    int WriteChange(const std::string& path, size_t extra) {
        meta_data::SMetaData_v2 record;
        EXPECT_EQ(handler.ReadTag(path.c_str(), 0, record, 0, store, abort), 1);
        record.MetaSet("TITLE", "Changed");
        record.MetaSet("COMMENT", std::string(extra, 'c').c_str());
        return handler.WriteTag(path.c_str(), 0, record, 0, store, abort);
    }

    // Runs the write once per fault point of the plan that `make` gives for n = 1, 2, ...; after
    // every failed attempt the file must be as it was. Ends when a run trips no fault, which must
    // then succeed with the same media samples. Returns the number of fault points that fired.
    uint64_t ForEachFaultPoint(const bytes& content, size_t extra, file_role role,
                               const std::function<plan(uint64_t)>& make) {
        hooks_guard guard;
        const std::string path = Place("song.m4a", content);
        const auto samples = track_samples(path);
        return velora_test::sweep_until_clean([&](uint64_t n) {
            SCOPED_TRACE(n);
            velora_test::fault_injector faults(make(n));
            mp4_file_testing::set_file_wrapper(
                [&](std::shared_ptr<stream_io::file> file, file_role opened_as) {
                    return opened_as == role ? faults.wrap(std::move(file)) : file;
                });
            velora_test::log_capture log;
            const int result = WriteChange(path, extra);
            mp4_file_testing::set_file_wrapper({});
            if (!faults.tripped()) {
                EXPECT_EQ(result, 1);
                EXPECT_NE(read_bytes(path), content);
                EXPECT_EQ(track_samples(path), samples);
                EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.m4a"});
                return false;
            }
            EXPECT_NE(result, 1);
            EXPECT_FALSE(log.errors.empty());
            EXPECT_EQ(read_bytes(path), content);
            EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.m4a"});
            return true;
        });
    }

    velora_test::temp_folder folder;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
    SMp4File handler;
};

bytes Fixture(const char* name) {
    return read_bytes(fixture_path(name));
}

bytes WithId3v1(bytes data) {
    bytes tag(128, 'x');
    tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
    data.insert(data.end(), tag.begin(), tag.end());
    return data;
}

// In place: the disk refuses one write (later ones succeed, as overwriting bytes that exist
// does on a full disk), or a read, seek or the final cut fails.
TEST_F(Mp4FileWriteSafetyTest, InPlaceFailuresLeaveTheFileAsItWas) {
    const bytes roomy = Fixture("m4a-free-after-moov.m4a");
    EXPECT_GT(ForEachFaultPoint(roomy, 10, file_role::target,
                                [](uint64_t n) {
                                    plan p;
                                    p.fail_write_at = n;
                                    p.sticky = false;
                                    return p;
                                }),
              0u);
    EXPECT_GT(ForEachFaultPoint(roomy, 10, file_role::target,
                                [](uint64_t n) { return plan{.fail_read_at = n}; }),
              0u);
    EXPECT_GT(ForEachFaultPoint(roomy, 10, file_role::target,
                                [](uint64_t n) { return plan{.fail_seek_at = n}; }),
              0u);
    // The appended ID3v1 tag is cut in the same step as the new movie box goes in.
    EXPECT_GT(ForEachFaultPoint(WithId3v1(roomy), 10, file_role::target,
                                [](uint64_t n) { return plan{.fail_resize_at = n}; }),
              0u);
}

// Through the temporary file: writes to it fail (also as a full disk part-way through a write),
// sizing or seeking it fails, or reading the original fails while it is copied.
TEST_F(Mp4FileWriteSafetyTest, RewriteFailuresLeaveTheFileAsItWasAndNoTemporaryFile) {
    for (const char* name : {"m4a-moov-end.m4a", "m4b-chapters.m4b"}) {
        SCOPED_TRACE(name);
        const bytes content = WithId3v1(Fixture(name));
        EXPECT_GT(ForEachFaultPoint(content, 100, file_role::temporary,
                                    [](uint64_t n) { return plan{.fail_write_at = n}; }),
                  0u);
        EXPECT_GT(
            ForEachFaultPoint(content, 100, file_role::temporary,
                              [](uint64_t n) { return plan{.write_byte_limit = (n - 1) * 397}; }),
            0u);
        EXPECT_GT(ForEachFaultPoint(content, 100, file_role::temporary,
                                    [](uint64_t n) { return plan{.fail_resize_at = n}; }),
                  0u);
        EXPECT_GT(ForEachFaultPoint(content, 100, file_role::temporary,
                                    [](uint64_t n) { return plan{.fail_seek_at = n}; }),
                  0u);
        EXPECT_GT(ForEachFaultPoint(content, 100, file_role::target,
                                    [](uint64_t n) { return plan{.fail_read_at = n}; }),
                  0u);
    }
}

// A swap that fails leaves the original whole and no copy; only a swap that lost the original
// on its way leaves the complete new file, for the user.
TEST_F(Mp4FileWriteSafetyTest, FailedSwapLeavesTheOriginalOrWhenItWasLostTheNewFile) {
    hooks_guard guard;
    const bytes original = Fixture("m4a-moov-end.m4a");
    const std::string path = Place("song.m4a", original);
    const auto samples = track_samples(path);
    velora_test::log_capture log;
    {
        velora_test::replace_faults failing(1, true);
        EXPECT_EQ(WriteChange(path, 100), 0);
    }
    EXPECT_EQ(read_bytes(path), original);
    EXPECT_EQ(velora_test::files_besides(folder.path(), path), std::vector<std::string>());
    EXPECT_FALSE(log.errors.empty());

    {
        const velora_test::lost_target_replace losing;
        EXPECT_EQ(WriteChange(path, 100), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::vector<std::string> left = velora_test::kept_files_besides(folder.path(), path);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(track_samples(left[0]), samples);
    meta_data::SMetaData_v2 record;
    ASSERT_EQ(handler.ReadTag(left[0].c_str(), 0, record, 0, store, abort), 1);
    EXPECT_STREQ(record.MetaGet("TITLE", 0), "Changed");
}

// A writer in another process holds the lock: the write is refused and nothing changes.
TEST_F(Mp4FileWriteSafetyTest, FileLockedByAnotherProcessIsNotWritten) {
    const bytes original = Fixture("m4a-free-after-moov.m4a");
    const std::string path = Place("song.m4a", original);
    velora_test::lock_holder other(path);
    ASSERT_TRUE(other.holds());

    velora_test::log_capture log;
    for (const size_t extra : {10, 20000}) {  // in place and through a temporary file
        EXPECT_EQ(WriteChange(path, extra), -1);
        EXPECT_EQ(read_bytes(path), original);
    }
    EXPECT_EQ(handler.RemoveTag(path.c_str(), 0, 0, abort), -1);
    EXPECT_EQ(read_bytes(path), original);
    ASSERT_FALSE(log.errors.empty());
    EXPECT_NE(log.errors[0].find("Exception during writing of MP4 tag"), std::string::npos);
    EXPECT_NE(log.errors[0].find("File is already in use"), std::string::npos);

    other.release();
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.m4a"});
}

}  // namespace
