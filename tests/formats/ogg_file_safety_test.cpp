// The Ogg Vorbis and Opus writers never lose audio: a failure at any point of a write, in place
// or through the temporary file, or an abort, leaves the file byte for byte as it was (or, when
// only the final swap failed, the original in place and the complete new file beside it), and
// no temporary file behind. A file locked by another process is not written.
#include "formats/ogg_file.h"
#include "formats/ogg_updater.h"
#include "formats/opus_file.h"

#include "core/file_replace.h"
#include "ogg_test_util.h"
#include "support/fault_sweep.h"
#include "support/faulty_file.h"
#include "support/lock_holder.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace ogg_test;
using ogg_file_testing::file_role;
using plan = velora_test::fault_plan;

namespace {

// Restores the file wrapper and the replace operations.
class hooks_guard {
public:
    ~hooks_guard() {
        ogg_file_testing::set_file_wrapper({});
        file_replace_testing::set_operations({});
    }
};

// One write path: the fixture, the handler, and the change it makes.
struct write_path {
    const char* name;
    const char* fixture;
    bool opus;
    std::size_t extra;  // bytes added to the tag; 0 removes the tags
};

// In place: a changed title that fits the old room. Rewritten: a 100 KB cover.
constexpr write_path kOpusInPlace{"opus in place", "opus.opus", true, 1};
constexpr write_path kOpusRebuilt{"opus rebuilt", "opus.opus", true, 100 * 1024};
constexpr write_path kOpusRemoved{"opus removed", "opus.opus", true, 0};
constexpr write_path kVorbisInPlace{"vorbis in place", "vorbis.ogg", false, 1};
constexpr write_path kVorbisRewritten{"vorbis rewritten", "vorbis.ogg", false, 100 * 1024};
constexpr write_path kVorbisRemoved{"vorbis removed", "vorbis-multipage-comment.ogg", false, 0};
constexpr write_path kChainRewritten{"chain rewritten", "vorbis-chained.ogg", false, 100 * 1024};

class OggFileSafetyTest : public ::testing::Test {
protected:
    IAudioFile& Handler(const write_path& w) {
        return w.opus ? static_cast<IAudioFile&>(opus) : static_cast<IAudioFile&>(ogg);
    }

    int Write(const write_path& w, const std::string& path, velora_io::abort_callback& abort) {
        IAudioFile& handler = Handler(w);
        if (w.extra == 0)
            return handler.RemoveTag(path.c_str(), 0, -1, abort);
        meta_data::SMetaData_v2 record;
        velora_io::abort_callback_impl reading;
        EXPECT_EQ(handler.ReadTag(path.c_str(), 0, record, 0, store, reading), 1);
        record.MetaSet("TITLE", "Changed");
        if (w.extra > 1)
            AddCover(record, store, 4, "image/png", "Big", BigCover(w.extra));
        return handler.WriteTag(path.c_str(), 0, record, 0, store, abort);
    }

    pcm Decode(const write_path& w, const std::string& path) {
        return w.opus ? DecodeOpus(path) : DecodeVorbis(path);
    }

    // Runs the write once per fault point of the plans that `make` returns for n = 1, 2, ...
    // (applied to the file opened in `role`); after every failed attempt the file must be as it
    // was and no temporary file left. Ends when a run trips no fault, which must succeed with
    // the audio unchanged. Returns the number of fault points that fired.
    std::uint64_t ForEachFaultPoint(const write_path& w, file_role role,
                                    const std::function<plan(std::uint64_t)>& make) {
        SCOPED_TRACE(w.name);
        hooks_guard guard;
        const std::string path = Place(folder, w.fixture, FixtureBytes(w.fixture));
        const std::string original = velora_test::read_whole_file(path);
        const pcm audio = Decode(w, path);
        const std::uint64_t fired = velora_test::sweep_until_clean([&](std::uint64_t n) {
            SCOPED_TRACE(n);
            velora_test::fault_injector faults(make(n));
            ogg_file_testing::set_file_wrapper(
                [&](std::shared_ptr<stream_io::file> file, file_role opened_as) {
                    return opened_as == role ? faults.wrap(std::move(file)) : file;
                });
            velora_test::log_capture log;
            velora_io::abort_callback_impl abort;
            const int result = Write(w, path, abort);
            ogg_file_testing::set_file_wrapper({});
            if (!faults.tripped()) {
                EXPECT_EQ(result, 1);
                const std::string written = velora_test::read_whole_file(path);
                EXPECT_FALSE(SameBytes(written, original));
                EXPECT_EQ(CheckStructure(written), "");
                EXPECT_TRUE(SameBytes(Decode(w, path).samples, audio.samples));
                EXPECT_EQ(folder.entries(), std::vector<std::string>{w.fixture});
                return false;
            }
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(SameBytes(velora_test::read_whole_file(path), original));
            EXPECT_EQ(folder.entries(), std::vector<std::string>{w.fixture});
            return true;
        });
        std::filesystem::remove(path);
        return fired;
    }

    velora_test::temp_folder folder;
    meta_data::SMetaDataInMemoryStore store;
    SOpusFile opus;
    SOggFile ogg;
};

// In place: the disk refuses one write (later ones succeed, as overwriting bytes that exist
// does on a full disk), or a read or a seek fails.
TEST_F(OggFileSafetyTest, InPlaceWriteFailuresLeaveTheFileAsItWas) {
    for (const write_path& w : {kOpusInPlace, kOpusRemoved, kVorbisInPlace}) {
        EXPECT_GT(ForEachFaultPoint(w, file_role::target,
                                    [](std::uint64_t n) {
                                        plan p;
                                        p.fail_write_at = n;
                                        p.sticky = false;
                                        return p;
                                    }),
                  0u);
        EXPECT_GT(ForEachFaultPoint(w, file_role::target,
                                    [](std::uint64_t n) { return plan{.fail_read_at = n}; }),
                  0u);
        EXPECT_GT(ForEachFaultPoint(w, file_role::target,
                                    [](std::uint64_t n) { return plan{.fail_seek_at = n}; }),
                  0u);
    }
}

// Through the temporary file: writes to it fail (also as a full disk part-way through a write),
// or reading the original fails while it is copied.
TEST_F(OggFileSafetyTest, RewriteFailuresLeaveTheFileAsItWasAndNoTemporaryFile) {
    for (const write_path& w : {kOpusRebuilt, kVorbisRewritten, kVorbisRemoved, kChainRewritten}) {
        EXPECT_GT(ForEachFaultPoint(w, file_role::temporary,
                                    [](std::uint64_t n) { return plan{.fail_write_at = n}; }),
                  0u);
        EXPECT_GT(ForEachFaultPoint(
                      w, file_role::temporary,
                      [](std::uint64_t n) { return plan{.write_byte_limit = (n - 1) * 7919}; }),
                  0u);
        EXPECT_GT(ForEachFaultPoint(w, file_role::target,
                                    [](std::uint64_t n) { return plan{.fail_read_at = n}; }),
                  0u);
    }
}

// The caller's abort callback fires at each of its checks in turn.
TEST_F(OggFileSafetyTest, AbortAtAnyPointLeavesTheFileAsItWas) {
    for (const write_path& w : {kOpusInPlace, kOpusRebuilt, kVorbisInPlace, kVorbisRewritten}) {
        SCOPED_TRACE(w.name);
        const std::string path = Place(folder, w.fixture, FixtureBytes(w.fixture));
        const std::string original = velora_test::read_whole_file(path);
        for (std::uint64_t n = 1;; ++n) {
            SCOPED_TRACE(n);
            velora_test::counting_abort aborting(n);
            velora_test::log_capture log;
            const int result = Write(w, path, aborting);
            if (!aborting.tripped()) {
                EXPECT_EQ(result, 1);
                EXPECT_GT(n, 1u);
                break;
            }
            EXPECT_EQ(result, -1);
            ASSERT_TRUE(SameBytes(velora_test::read_whole_file(path), original));
            ASSERT_EQ(folder.entries(), std::vector<std::string>{w.fixture});
        }
        std::filesystem::remove(path);
    }
}

// A swap that fails leaves the original whole and no copy; only a swap that lost the original
// on its way leaves the complete new file, for the user.
TEST_F(OggFileSafetyTest, FailedSwapLeavesTheOriginalOrWhenItWasLostTheNewFile) {
    for (const write_path& w : {kOpusRebuilt, kVorbisRewritten}) {
        SCOPED_TRACE(w.name);
        hooks_guard guard;
        velora_test::temp_folder own;
        const std::string path = Place(own, w.fixture, FixtureBytes(w.fixture));
        const std::string original = velora_test::read_whole_file(path);
        const pcm audio = Decode(w, path);
        velora_test::log_capture log;
        velora_io::abort_callback_impl abort;
        {
            velora_test::replace_faults failing(1, true);
            EXPECT_EQ(Write(w, path, abort), w.opus ? -1 : 0);
        }
        EXPECT_TRUE(SameBytes(velora_test::read_whole_file(path), original));
        EXPECT_EQ(velora_test::files_besides(own.path(), path), std::vector<std::string>());
        EXPECT_FALSE(log.errors.empty());

        {
            const velora_test::lost_target_replace losing;
            EXPECT_EQ(Write(w, path, abort), w.opus ? -1 : 0);
        }
        EXPECT_FALSE(std::filesystem::exists(path));
        const std::vector<std::string> left = velora_test::kept_files_besides(own.path(), path);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(CheckStructure(velora_test::read_whole_file(left[0])), "");
        EXPECT_TRUE(SameBytes(Decode(w, left[0]).samples, audio.samples));
        meta_data::SMetaData_v2 record;
        ASSERT_EQ(Handler(w).ReadTag(left[0].c_str(), 0, record, 0, store, abort), 1);
        EXPECT_EQ(Values(record, "TITLE"), std::vector<std::string>{"Changed"});
    }
}

// A writer in another process holds the lock: every write is refused and nothing changes.
TEST_F(OggFileSafetyTest, FileLockedByAnotherProcessIsNotWritten) {
    for (const char* fixture : {"opus.opus", "vorbis.ogg"}) {
        SCOPED_TRACE(fixture);
        const std::string path = Place(folder, fixture, FixtureBytes(fixture));
        const std::string original = velora_test::read_whole_file(path);
        {
            velora_test::lock_holder other(path);
            ASSERT_TRUE(other.holds());
            const bool is_opus = std::string(fixture) == "opus.opus";
            velora_test::log_capture log;
            for (const std::size_t extra :
                 {std::size_t{1}, std::size_t{100 * 1024}, std::size_t{0}}) {
                const write_path w{"locked", fixture, is_opus, extra};
                velora_io::abort_callback_impl abort;
                EXPECT_EQ(Write(w, path, abort), -1);
                EXPECT_TRUE(SameBytes(velora_test::read_whole_file(path), original));
            }
            if (!is_opus) {
                ASSERT_FALSE(log.errors.empty());
                EXPECT_NE(log.errors[0].find("File is already in use"), std::string::npos);
            }
        }
        EXPECT_EQ(folder.entries(), std::vector<std::string>{fixture});
        std::filesystem::remove(path);
    }
}

// Failures inside opusfile's and the editor's reads come back as -1, never as an exception.
TEST_F(OggFileSafetyTest, ReadFailuresAreReportedNotThrown) {
    hooks_guard guard;
    for (const write_path& w : {kOpusInPlace, kVorbisInPlace}) {
        SCOPED_TRACE(w.name);
        const std::string path = FixturePath(w.fixture);
        for (std::uint64_t n = 1;; ++n) {
            SCOPED_TRACE(n);
            std::shared_ptr<velora_test::faulty_file> faulty;
            ogg_file_testing::set_file_wrapper(
                [&](std::shared_ptr<stream_io::file> file, file_role) {
                    faulty = velora_test::faulty_file::wrap(file, {.fail_read_at = n});
                    return std::shared_ptr<stream_io::file>(faulty);
                });
            meta_data::SMetaData_v2 record;
            velora_io::abort_callback_impl abort;
            const int result = Handler(w).ReadTag(path.c_str(), 0, record, 0, store, abort);
            if (!faulty->tripped()) {
                EXPECT_EQ(result, 1);
                EXPECT_GT(record.MetaGetCount(), 0u);
                break;
            }
            EXPECT_EQ(result, -1);
        }
    }
}

}  // namespace
