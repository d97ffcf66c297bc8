// Removing and replacing the leading ID3v2 tag on real files, including failures in the middle.
#include "core/file_fs.h"
#include "core/file_replace.h"
#include "formats/id3v2/id3v2_codec.h"
#include "support/fault_sweep.h"
#include "support/faulty_file.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using velora_test::read_whole_file;
using velora_test::temp_folder;
using velora_test::write_whole_file;

velora_io::abort_callback_impl g_abort;

using velora_test::same_bytes;

// kTagged starts with an ID3v2 tag and kUntagged has none; both are read only through Copy, so the
// fixtures on disk are never modified.
const std::string kTagged = std::string(VELORA_FIXTURES_DIR) + "/mp3-id3v23.mp3";
const std::string kUntagged = std::string(VELORA_FIXTURES_DIR) + "/mp3-cbr-info.mp3";
// Byte count the removal is expected to strip from kTagged; every success check compares against
// original.substr(kTaggedTagSize).
constexpr size_t kTaggedTagSize = 864;

// Fixture that gives each test a temporary folder and resets the test hooks after it.
class LeadingTagTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Passing empty values to both hooks means a file wrapper or rename override installed by
        // one test cannot leak into the next test.
        id3v2_codec_testing::set_file_wrapper({});
        file_replace_testing::set_operations({});
    }

    // Returns the path of song.mp3 in the temporary folder, filled with the fixture's bytes; a
    // second call overwrites the same file.
    std::string Copy(const std::string& fixture) {
        const std::string path = folder_.file("song.mp3");
        write_whole_file(path, read_whole_file(fixture));
        return path;
    }

    temp_folder folder_;
};

// Checks the removal's success path: the tag is removed through the already open object, and
// afterwards the object still refers to the file at the same path.
TEST_F(LeadingTagTest, RemovesTheTagBesideTheOriginal) {
    const std::string original = read_whole_file(kTagged);
    const std::string path = Copy(kTagged);
    stream_io::file_fs file;
    file.open(path.c_str(), stream_io::file_fs::open_mode_write_existing, g_abort);
    RemoveLeadingId3v2Tag(file, g_abort);
    // The object now stands on the new content, still locked for writing.
    EXPECT_TRUE(file.holds_lock());
    EXPECT_EQ(file.get_size(g_abort), original.size() - kTaggedTagSize);
    file.close();
    EXPECT_TRUE(same_bytes(read_whole_file(path), original.substr(kTaggedTagSize)));
    // Only song.mp3 remains, so any temporary file used for the rewrite is gone after a successful
    // swap.
    EXPECT_EQ(folder_.entries(), std::vector<std::string>{"song.mp3"});
}

TEST_F(LeadingTagTest, EdgeCasesOfRemoval) {
    const std::string path = folder_.file("x.mp3");
    // Under the ID3v2 header layout, the last size byte declares a 5-byte body, which "12345"
    // fills, making a 15-byte file that is all tag.
    const std::string tag_only = std::string("ID3\x03\x00\x00\x00\x00\x00\x05", 10) + "12345";
    struct Case {
        std::string content;
        std::string after;
    };
    const std::vector<Case> cases = {
        {tag_only, ""},                                    // nothing but the tag: emptied
        {tag_only.substr(0, 12), tag_only.substr(0, 12)},  // claims more than the file has
        {"no tag here", "no tag here"},
    };
    for (const auto& c : cases) {
        write_whole_file(path, c.content);
        stream_io::file_fs file;
        file.open(path.c_str(), stream_io::file_fs::open_mode_write_existing, g_abort);
        RemoveLeadingId3v2Tag(file, g_abort);
        file.close();
        EXPECT_TRUE(same_bytes(read_whole_file(path), c.after));
    }
    // An empty file is not treated as tagless; the removal throws exception_io_no_length instead.
    write_whole_file(path, "");
    stream_io::file_fs file;
    file.open(path.c_str(), stream_io::file_fs::open_mode_write_existing, g_abort);
    EXPECT_THROW(RemoveLeadingId3v2Tag(file, g_abort), stream_io::exception_io_no_length);
}

TEST_F(LeadingTagTest, ReplacesOrPrependsATag) {
    const std::string audio = read_whole_file(kUntagged);
    const std::string path = Copy(kUntagged);
    // Two well-formed tags of different versions and body sizes (4 and 2 zero bytes), used to tell
    // which tag ended up in the file.
    const std::string tag1 =
        std::string("ID3\x04\x00\x00\x00\x00\x00\x04", 10) + std::string(4, '\0');
    const std::string tag2 =
        std::string("ID3\x03\x00\x00\x00\x00\x00\x02", 10) + std::string(2, '\0');
    stream_io::file_fs file;
    file.open(path.c_str(), stream_io::file_fs::open_mode_write_existing, g_abort);
    ReplaceLeadingId3v2Tag(file, tag1.data(), tag1.size(), g_abort);
    EXPECT_TRUE(same_bytes(read_whole_file(path), tag1 + audio));
    // The second call must swap out tag1 and not stack on it: the result is tag2 + audio, not tag2
    // + tag1 + audio. It also shows that the same open object stays usable after a replacement.
    ReplaceLeadingId3v2Tag(file, tag2.data(), tag2.size(), g_abort);
    file.close();
    EXPECT_TRUE(same_bytes(read_whole_file(path), tag2 + audio));
}

// Runs the removal once per fault point of one kind; the original must survive each failure.
template <typename MakePlan>
void ExpectOriginalSurvivesEachFault(const std::string& path, const std::string& original,
                                     bool fault_in_temporary, MakePlan make_plan) {
    // n selects the nth operation to fail. The loop stops on the first n that the removal finishes
    // without reaching, meaning every earlier operation has been failed once.
    uint64_t n = 1;
    for (;; ++n) {
        write_whole_file(path, original);
        std::shared_ptr<velora_test::faulty_file> faulty;
        id3v2_codec_testing::set_file_wrapper(
            [&](std::shared_ptr<stream_io::file> inner, bool is_temporary) {
                // With fault_in_temporary true only the newly written temporary file is wrapped;
                // with false only the original being read is wrapped.
                if (is_temporary != fault_in_temporary)
                    return inner;
                faulty = velora_test::faulty_file::wrap(inner, make_plan(n));
                return std::static_pointer_cast<stream_io::file>(faulty);
            });
        stream_io::file_fs file;
        file.open(path.c_str(), stream_io::file_fs::open_mode_write_existing, g_abort);
        bool failed = false;
        try {
            RemoveLeadingId3v2Tag(file, g_abort);
        } catch (const stream_io::exception_io&) {
            failed = true;
        }
        file.close();
        // The wrapper must have run at least once, or the loop could never trip a fault.
        ASSERT_TRUE(faulty != nullptr);
        if (!faulty->tripped()) {
            EXPECT_FALSE(failed);
            EXPECT_TRUE(same_bytes(read_whole_file(path), original.substr(kTaggedTagSize)));
            break;
        }
        EXPECT_TRUE(failed) << "fault " << n;
        EXPECT_TRUE(same_bytes(read_whole_file(path), original)) << "fault " << n;
    }
    // Guards against a vacuous pass: the first n must have tripped at least one fault before the
    // clean run.
    EXPECT_GT(n, 1u);
}

TEST_F(LeadingTagTest, OriginalSurvivesWriteFailures) {
    const std::string original = read_whole_file(kTagged);
    const std::string path = Copy(kTagged);
    ExpectOriginalSurvivesEachFault(path, original, true, [](uint64_t n) {
        return velora_test::fault_plan{.fail_write_at = n};
    });
    // A full disk half-way through the copy.
    ExpectOriginalSurvivesEachFault(path, original, true, [](uint64_t n) {
        // The byte limit grows by 1000 each round (1000, 2000, 3000, ...) until the whole copy
        // fits.
        return velora_test::fault_plan{.write_byte_limit = n * 1000};
    });
    // Every failed attempt must also clean up its temporary file, leaving only song.mp3.
    EXPECT_EQ(folder_.entries(), std::vector<std::string>{"song.mp3"});
}

TEST_F(LeadingTagTest, OriginalSurvivesReadAndSeekFailures) {
    const std::string original = read_whole_file(kTagged);
    const std::string path = Copy(kTagged);
    ExpectOriginalSurvivesEachFault(path, original, false, [](uint64_t n) {
        return velora_test::fault_plan{.fail_read_at = n};
    });
    ExpectOriginalSurvivesEachFault(path, original, false, [](uint64_t n) {
        return velora_test::fault_plan{.fail_seek_at = n};
    });
}

TEST_F(LeadingTagTest, OriginalSurvivesAnAbortAtEveryCheck) {
    const std::string original = read_whole_file(kTagged);
    const std::string path = Copy(kTagged);
    // counting_abort(n) trips at the nth abort check, so each round aborts one check later until
    // the removal completes without reaching it.
    for (uint64_t n = 1;; ++n) {
        write_whole_file(path, original);
        stream_io::file_fs file;
        file.open(path.c_str(), stream_io::file_fs::open_mode_write_existing, g_abort);
        velora_test::counting_abort abort(n);
        bool aborted = false;
        try {
            RemoveLeadingId3v2Tag(file, abort);
        } catch (const velora_io::exception_aborted&) {
            aborted = true;
        }
        file.close();
        if (!abort.tripped()) {
            EXPECT_TRUE(same_bytes(read_whole_file(path), original.substr(kTaggedTagSize)));
            break;
        }
        EXPECT_TRUE(aborted);
        EXPECT_TRUE(same_bytes(read_whole_file(path), original)) << "abort at check " << n;
    }
    EXPECT_EQ(folder_.entries(), std::vector<std::string>{"song.mp3"});
}

TEST_F(LeadingTagTest, FailedSwapKeepsTheOriginal) {
    const std::string original = read_whole_file(kTagged);
    const std::string path = Copy(kTagged);
    // Both file operations fail with EXDEV, so every route for swapping the new content in is
    // refused.
    const auto refuse = [](const char*, const char*) {
        errno = EXDEV;
        return -1;
    };
    file_replace_testing::set_operations({refuse, refuse});
    velora_test::log_capture log;
    stream_io::file_fs file;
    file.open(path.c_str(), stream_io::file_fs::open_mode_write_existing, g_abort);
    EXPECT_THROW(RemoveLeadingId3v2Tag(file, g_abort), stream_io::exception_io);
    // The object is open on the untouched original again.
    EXPECT_TRUE(file.holds_lock());
    // After the failed swap, the object reports the original's full size, tag included.
    EXPECT_EQ(file.get_size(g_abort), original.size());
    file.close();
    EXPECT_TRUE(same_bytes(read_whole_file(path), original));
}

}  // namespace
