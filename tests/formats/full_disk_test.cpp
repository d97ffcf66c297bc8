// A write that makes a file larger on a disk with no room left: every handler reports the failure,
// leaves the file byte for byte as it was and no temporary file behind, and the same write
// succeeds once there is room again. The disk is a small tmpfs, which needs root to mount.
#include "audio_content.h"
#include "bridge/audio_file.h"
#include "core/payload_store.h"
#include "support/fault_sweep.h"
#include "support/log_capture.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

struct full_disk_case {
    const char* fixture;
    // The name on the disk; its extension picks the handler.
    const char* file_name;
    std::int64_t mask;
    // How the write grows the file.
    const char* path;
};

void PrintTo(const full_disk_case& c, std::ostream* out) {
    *out << c.fixture << " (" << c.path << ")";
}

const full_disk_case kCases[] = {
    {"mp3-id3v2-id3v1.mp3", "song.mp3", -1, "a larger leading tag, through a new file"},
    {"mp3-apev2-id3v1.mp3", "song.mp3", 9, "a larger APE tag, in place"},
    {"m4a-moov-first.m4a", "song.m4a", 0, "a larger movie box before the media"},
    {"m4a-moov-end.m4a", "song.m4a", 0, "a larger movie box behind the media"},
    {"flac-nopadding.flac", "song.flac", 0, "larger comments, through a new file"},
    {"vorbis.ogg", "song.ogg", 0, "larger header pages, through a new file"},
    {"opus.opus", "song.opus", 0, "larger header pages, through a new file"},
    {"wavpack-lossless.wv", "song.wv", -1, "a larger APE tag, in place"},
    {"musepack-sv8.mpc", "song.mpc", -1, "a larger APE tag, in place"},
    {"wav-id3.wav", "song.wav", -1, "larger tag chunks behind the audio, in place"},
    {"wav-info.wav", "song.wav", -1, "a tag chunk in front of the audio, through a copy"},
    {"aiff-id3.aiff", "song.aiff", -1, "a larger tag chunk behind the audio, in place"},
    {"dsf-tagged.dsf", "song.dsf", -1, "a larger tag behind the audio"},
    {"dsf-untagged.dsf", "song.dsf", -1, "a tag appended behind the audio"},
};

constexpr char kTitle[] = "Written on a full disk";
// Larger than any padding the fixtures have and than the last page of the file on tmpfs.
constexpr std::size_t kCommentSize = 48 * 1024;

class FullDisk : public ::testing::TestWithParam<full_disk_case> {
protected:
    int Write(const std::string& path) {
        meta_data::SMetaData_v2 record;
        record.MetaSet("TITLE", kTitle);
        record.MetaSet("COMMENT", std::string(kCommentSize, 'c').c_str());
        velora_io::abort_callback_impl abort;
        return bridge.WriteTag(path.c_str(), 0, record, GetParam().mask, store, abort);
    }

    SAudioFile bridge;
    meta_data::SMetaDataInMemoryStore store;
};

TEST_P(FullDisk, GrowingWriteFailsWithTheOriginalIntactAndSucceedsOnceThereIsRoom) {
    const full_disk_case& c = GetParam();
    velora_test::small_disk disk(512 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root; full-disk test skipped";
    const std::string original = velora_test::fixture_bytes(c.fixture);
    const std::string path = disk.file(c.file_name);
    velora_test::write_whole_file(path, original);
    const std::string audio = audio_content::Of(path);
    disk.fill();

    {
        velora_test::log_capture quiet;
        EXPECT_NE(Write(path), kAudioFileDone);
    }
    EXPECT_TRUE(velora_test::same_bytes(velora_test::read_whole_file(path), original));
    EXPECT_EQ(disk.entries(), std::vector<std::string>{c.file_name});

    disk.make_room();
    ASSERT_EQ(Write(path), kAudioFileDone);
    EXPECT_EQ(audio_content::OrProblem(path), audio);
    EXPECT_EQ(disk.entries(), std::vector<std::string>{c.file_name});
    meta_data::SMetaData_v2 back;
    velora_io::abort_callback_impl abort;
    ASSERT_EQ(bridge.ReadTag(path.c_str(), 0, back, -1, store, abort), kAudioFileDone);
    EXPECT_STREQ(back.MetaGet("TITLE", 0), kTitle);
    EXPECT_EQ(std::string(back.MetaGet("COMMENT", 0)).size(), kCommentSize);
}

INSTANTIATE_TEST_SUITE_P(Handlers, FullDisk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<full_disk_case>& info) {
                             std::string name = std::to_string(info.index) + "_";
                             for (const char ch : std::string(info.param.fixture))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

}  // namespace
