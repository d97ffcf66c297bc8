// A write that makes a file larger on a disk with no room left: every handler reports the failure,
// leaves the file byte for byte as it was and no temporary file behind, and the same write
// succeeds once there is room again. The disk is a small tmpfs (for a song with a second name, an
// ext2 image too), which needs root to mount; a hook on the writes into such a song stands in for
// a disk without room for its growth where nothing can be mounted.
#include "audio_content.h"
#include "bridge/audio_file.h"
#include "core/file_replace.h"
#include "core/payload_store.h"
#include "support/fault_sweep.h"
#include "support/log_capture.h"
#include "support/small_disk.h"
#include "support/song_write_faults.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <optional>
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

// A song with a second name (a hard link) saved with a longer comment on a disk with little room
// left, at every level from room for its new version and its growth down to none, on a file
// system that can reserve room (tmpfs) and on one that cannot (ext2): both names stay one file
// holding exactly the old bytes (the save refused, its cause named) or exactly the new ones (the
// save done), nothing is left beside it, and a refused save is done once there is room.
struct linked_full_disk_case {
    const char* fixture;
    const char* file_name;
    velora_test::small_disk::kind disk;
};

// Saves a song with a longer comment.
class LinkedSongSave {
protected:
    int Write(const std::string& path) {
        meta_data::SMetaData_v2 record;
        record.MetaSet("COMMENT", std::string(kLinkedCommentSize, 'c').c_str());
        velora_io::abort_callback_impl abort;
        return bridge.WriteTag(path.c_str(), 0, record, -1, store, abort);
    }

    static ino_t Inode(const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    static constexpr std::size_t kLinkedCommentSize = 8 * 1024;
    SAudioFile bridge;
    meta_data::SMetaDataInMemoryStore store;
};

class FullDiskLinkedSong : public LinkedSongSave,
                           public ::testing::TestWithParam<linked_full_disk_case> {};

TEST_P(FullDiskLinkedSong, IsWrittenWholeOrRefusedWholeAtEveryFillLevel) {
    const linked_full_disk_case& c = GetParam();
    velora_test::small_disk disk(2 * 1024 * 1024, c.disk);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small " << velora_test::kind_name(c.disk) << " here";
    const std::string old_bytes = velora_test::fixture_bytes(c.fixture);
    // The new version, as the same save makes it where there is room.
    velora_test::temp_folder roomy;
    const std::string reference = roomy.place(c.file_name, old_bytes);
    ASSERT_EQ(link(reference.c_str(), roomy.file("second").c_str()), 0);
    ASSERT_EQ(Write(reference), kAudioFileDone);
    const std::string new_bytes = velora_test::read_whole_file(reference);
    ASSERT_GT(new_bytes.size(), old_bytes.size());

    const std::string path = disk.file(c.file_name);
    const std::string second = disk.file(std::string("links/") + c.file_name);
    velora_test::write_whole_file(path, old_bytes);
    ASSERT_EQ(mkdir(disk.file("links").c_str(), 0755), 0);
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    const std::vector<std::string> entries = disk.entries();
    const std::size_t step = disk.block_size();
    // Room for the new version, the growth, the private folder and what the file system needs
    // to find their blocks.
    const std::size_t most = new_bytes.size() * 2 - old_bytes.size() + 16 * step;
    // Refusals by the room for the growth, where the new version itself fitted.
    int written = 0, refused = 0, refused_growth = 0;
    for (std::size_t leave = most / step * step;; leave -= step) {
        SCOPED_TRACE(std::to_string(leave) + " bytes left");
        velora_test::write_whole_file(path, old_bytes);
        disk.fill(leave);
        int result;
        {
            velora_test::log_capture log;
            result = Write(path);
            for (const std::string& error : log.errors)
                refused_growth += error.rfind("Cannot make room for temporary file", 0) == 0;
        }
        const std::optional<write_failure> failure = TakeWriteFailure();
        disk.make_room();
        const std::string now = velora_test::read_whole_file(second);
        EXPECT_TRUE(velora_test::same_bytes(now, result == kAudioFileDone ? new_bytes : old_bytes));
        EXPECT_EQ(Inode(path), Inode(second));
        EXPECT_EQ(disk.entries(), entries);
        if (result == kAudioFileDone) {
            ++written;
        } else {
            ++refused;
            // The cause, where the write into the song refused it (not the new version's own).
            if (failure) {
                EXPECT_EQ(failure->error, ENOSPC);
                EXPECT_TRUE(failure->kept_path.empty());
            }
            ASSERT_EQ(Write(path), kAudioFileDone);
            EXPECT_TRUE(velora_test::same_bytes(velora_test::read_whole_file(second), new_bytes));
        }
        if (HasFailure() || leave < step)
            break;
    }
    EXPECT_GT(written, 0);
    EXPECT_GT(refused_growth, 0);
    EXPECT_GT(refused, refused_growth);
}

// The same save on a disk with room for its new version but, at levels from all of its growth
// down to none, not for what the song grows by: refused with the song whole and the cause named,
// then done once there is room; or done whole.
class LinkedSongWithoutRoomToGrow : public LinkedSongSave,
                                    public ::testing::TestWithParam<const char*> {};

TEST_P(LinkedSongWithoutRoomToGrow, IsRefusedWholeOrWrittenWhole) {
    const std::string file_name = std::string("song.") + GetParam();
    const std::string old_bytes = velora_test::fixture_bytes(
        GetParam() == std::string("flac") ? "flac-nopadding.flac" : "mp3-id3v2-id3v1.mp3");
    velora_test::temp_folder folder;
    const std::string path = folder.place(file_name, old_bytes);
    const std::string second = folder.file("second");
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    ASSERT_EQ(Write(path), kAudioFileDone);
    const std::string new_bytes = velora_test::read_whole_file(path);
    const std::size_t growth = new_bytes.size() - old_bytes.size();
    const std::vector<std::string> entries = velora_test::tree_entries(folder.path());
    for (const std::size_t room :
         {growth, growth - 1, growth / 2, std::size_t{4096}, std::size_t{1}, std::size_t{0}}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " of " + std::to_string(growth));
        velora_test::write_whole_file(path, old_bytes);
        velora_test::song_room_end = static_cast<off_t>(old_bytes.size() + room);
        int result;
        {
            const velora_test::scoped_song_writes full(velora_test::write_on_a_full_disk);
            velora_test::log_capture quiet;
            result = Write(path);
        }
        const std::optional<write_failure> failure = TakeWriteFailure();
        EXPECT_EQ(result, room >= growth ? kAudioFileDone : kAudioFileWriteFailed);
        EXPECT_TRUE(velora_test::same_bytes(velora_test::read_whole_file(second),
                                            result == kAudioFileDone ? new_bytes : old_bytes));
        EXPECT_EQ(Inode(path), Inode(second));
        EXPECT_EQ(velora_test::tree_entries(folder.path()), entries);
        if (result != kAudioFileDone) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->error, ENOSPC);
            EXPECT_TRUE(failure->kept_path.empty());
            ASSERT_EQ(Write(path), kAudioFileDone);
            EXPECT_TRUE(velora_test::same_bytes(velora_test::read_whole_file(second), new_bytes));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Growth, LinkedSongWithoutRoomToGrow, ::testing::Values("flac", "mp3"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(
    FillLevels, FullDiskLinkedSong,
    ::testing::Values(linked_full_disk_case{"flac-nopadding.flac", "song.flac",
                                            velora_test::small_disk::kind::tmpfs},
                      linked_full_disk_case{"mp3-id3v2-id3v1.mp3", "song.mp3",
                                            velora_test::small_disk::kind::tmpfs},
                      linked_full_disk_case{"flac-nopadding.flac", "song.flac",
                                            velora_test::small_disk::kind::ext2},
                      linked_full_disk_case{"mp3-id3v2-id3v1.mp3", "song.mp3",
                                            velora_test::small_disk::kind::ext2}),
    [](const ::testing::TestParamInfo<linked_full_disk_case>& info) {
        return std::string(info.param.file_name[5] == 'f' ? "flac_" : "mp3_") +
               velora_test::kind_name(info.param.disk);
    });

}  // namespace
