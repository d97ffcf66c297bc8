/*
 * Runs SMp3File2 on fixture files and on copies of them in a temporary folder. It checks the
 * stream information reported, which tag is read when several are present, and how ID3v1, ID3v2
 * and APEv2 writes and removals change the bytes. It also checks that locks, rejected records,
 * injected I/O faults, a full disk and cancellation leave the file as it was. The fixture class
 * wraps the handler calls with track index 0 and the shared store and abort objects. Each read
 * gets a fresh record in meta, so Info reports on the latest read only.
 */
#include "formats/mp3_file.h"

#include "formats/ape_family_test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>

namespace {

using namespace ape_family_test;

class Mp3FileTest : public ::testing::Test {
protected:
    // A mask of -1 asks for every tag. The record is replaced before the call, so values from an
    // earlier read cannot show through.
    int Read(const std::string& path, int64_t mask = -1) {
        meta = std::make_unique<meta_data::SMetaData_v2>();
        return handler.ReadData(path.c_str(), 0, *meta, mask, store, abort);
    }
    int ReadTags(const std::string& path, int64_t mask) {
        meta = std::make_unique<meta_data::SMetaData_v2>();
        return handler.ReadTag(path.c_str(), 0, *meta, mask, store, abort);
    }
    int Write(const std::string& path, const meta_data::IMetaData_v2& record, int64_t mask) {
        return handler.WriteTag(path.c_str(), 0, record, mask, store, abort);
    }
    int Remove(const std::string& path, int64_t mask) {
        return handler.RemoveTag(path.c_str(), 0, mask, abort);
    }
    std::string Info(const char* name) const { return meta->InfoGet(name); }

    velora_test::log_capture log;
    velora_test::temp_folder dir;
    SMp3File2 handler;
    velora_io::abort_callback_impl abort;
    meta_data::SMetaDataInMemoryStore store;
    // Null until the first Read or ReadTags; Info dereferences it.
    std::unique_ptr<meta_data::SMetaData_v2> meta;
};

TEST_F(Mp3FileTest, StreamInformation) {
    struct Case {
        const char* fixture;
        const char* codec;
        const char* mode;
        int samplerate, bitrate;
        const char* vbr;
        bool lame;
    };
    // The Xing file's 21 frames last 0.55 s, counted as the minimum of one second: its average
    // bit rate is its 3540 audio bytes over one second.
    const Case cases[] = {
        {"mp3-cbr-info.mp3", "MPEG 1 Layer III", "Single Channel", 44100, 64, "CBR", true},
        {"mp3-vbr-xing.mp3", "MPEG 1 Layer III", "Joint Stereo", 44100, 28, "VBR", true},
        {"mp3-mpeg2-22050.mp3", "MPEG 2 Layer III", "Single Channel", 22050, 64, "CBR", true},
        {"mp3-mpeg25-8000.mp3", "MPEG 2.5 Layer III", "Single Channel", 8000, 24, "CBR", true},
        {"mp3-notag.mp3", "MPEG 1 Layer III", "Single Channel", 44100, 64, "CBR", false},
        {"mp2-layer2.mp2", "MPEG 1 Layer II", "Single Channel", 48000, 64, "CBR", false},
        {"mp3-id3v24.mp3", "MPEG 1 Layer III", "Single Channel", 44100, 64, "CBR", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // ASSERT ends the whole test at the first fixture that fails to read, since every check
        // below needs the record.
        ASSERT_EQ(Read(Fixture(c.fixture)), 1);
        EXPECT_EQ(Info("codec"), c.codec);
        EXPECT_EQ(Info("mode"), c.mode);
        EXPECT_EQ(meta->InfoGetInt("samplerate"), c.samplerate);
        EXPECT_EQ(meta->InfoGetInt("bitrate"), c.bitrate);
        EXPECT_EQ(Info("vbr"), c.vbr);
        EXPECT_EQ(Info("length_seconds"), "1");
        EXPECT_EQ(Info("length"), "0:01");
        if (c.lame) {
            // rfind with position 0 tests only for a "LAME3." prefix, so any LAME version passes.
            EXPECT_EQ(Info("tool").rfind("LAME3.", 0), 0u) << Info("tool");
        } else {
            EXPECT_EQ(Info("tool"), "");
        }
        EXPECT_EQ(Info("subsong"), "0");
        EXPECT_EQ(Info("subsong_count"), "1");
    }
}

// A VBRI header put into the first frame of a stream that has none (a mono MPEG-1 stream, so the
// header sits at 36 and not where a Xing header would be).
TEST_F(Mp3FileTest, VbriHeaderFromByteSurgery) {
    // Byte 0 must be a frame sync byte, so file offset 36 is also offset 36 into the first frame.
    Bytes file = ReadAll(Fixture("mp3-notag.mp3"));
    ASSERT_EQ(file[0], 0xFF);
    // Big-endian fields: "VBRI", version 1 at bytes 4-5, a byte count of 0x1000 at 10-13 and the
    // frame count at 14-17. This is the same layout that PutVbri in the header test writes.
    const uint8_t vbri[] = {'V', 'B', 'R', 'I', 0, 1, 0, 0, 0, 50, 0, 0, 0x10, 0, 0, 0, 0x03, 0xE8};
    std::memcpy(file.data() + 36, vbri, sizeof vbri);  // 1000 frames
    const std::string path = dir.file("vbri.mp3");
    WriteAll(path, file);
    ASSERT_EQ(Read(path), 1);
    EXPECT_EQ(Info("vbr"), "VBR");
    const double length = 1152.0 * 1000 / 44100;  // 26.12 s
    EXPECT_EQ(meta->InfoGetInt("length_seconds"), 26);
    const double audio_bytes = static_cast<double>(file.size() - 418);  // first frame padded
    // The expected rate uses the file's bytes behind the first frame, turned into kbit/s over the
    // VBRI length and rounded.
    EXPECT_EQ(meta->InfoGetInt("bitrate"),
              static_cast<int64_t>(std::round(audio_bytes * 8 / 1000 / length)));
    EXPECT_EQ(Info("tool"), "");

    // Setting the low version byte to 2 makes the handler drop the VBRI data. The stream then
    // reads as CBR, and the length falls back to the one-second minimum.
    file[36 + 5] = 2;  // version 2: ignored
    WriteAll(path, file);
    ASSERT_EQ(Read(path), 1);
    EXPECT_EQ(Info("vbr"), "CBR");
    EXPECT_EQ(meta->InfoGetInt("length_seconds"), 1);
}

TEST_F(Mp3FileTest, StreamsWithoutAUsableHeader) {
    const std::string zeros = dir.file("zeros.mp3");
    WriteAll(zeros, Bytes(120000, 0));
    // 120000 zero bytes hold no frame sync, which is reported as a header parse error with no
    // stream fields filled in. A missing file below gives the same -2 but leaves tag_read empty.
    EXPECT_EQ(Read(zeros), -2);
    EXPECT_EQ(Info("tag_read"), "ERROR: MP3 header parse error");
    EXPECT_FALSE(meta->InfoExists("codec"));

    EXPECT_EQ(Read(Fixture("not-audio.mp3")), -2);
    EXPECT_EQ(Info("tag_read"), "ERROR: Unsupported format or corrupted file");
    EXPECT_EQ(Read(dir.file("missing.mp3")), -2);
    EXPECT_EQ(Info("tag_read"), "");
}

TEST_F(Mp3FileTest, AFileWithoutTags) {
    // A file with no tags still reads with 1: the tag list is empty, nothing is prepended and the
    // record has no values.
    EXPECT_EQ(ReadTags(Fixture("mp3-notag.mp3"), -1), 1);
    EXPECT_EQ(Info("tag"), "");
    EXPECT_EQ(Info("tag_size_prepended"), "0");
    EXPECT_EQ(meta->MetaGetCount(), 0u);
}

// ID3v2 and ID3v1 from the fixture, APEv2 added by the handler: the record holds the values of
// one tag only, chosen by precedence, while "tag" lists them all.
TEST_F(Mp3FileTest, TagPrecedenceOnRead) {
    const std::string path = dir.copy_fixture("mp3-id3v2-id3v1.mp3");
    // Adding APEv2 keeps the fixture's ID3v1 and ID3v2 tags, as the tag list below shows.
    ASSERT_EQ(Write(path, *Record({{"Title", "From APE"}}), SMp3File2::kApe), 1);

    ASSERT_EQ(ReadTags(path, -1), 1);
    EXPECT_EQ(Values(*meta, "Title"), "From APE");
    EXPECT_EQ(Info("tag"), "ID3v1 ID3v2 APEv2");
    EXPECT_EQ(Info("tag_read"), "APEv2");

    // With only ID3v1 allowed, its own title is read, while "tag" still lists every tag found in
    // the file.
    ASSERT_EQ(ReadTags(path, SMp3File2::kId3v1), 1);
    EXPECT_EQ(Values(*meta, "Title"), "Both Tags Aero");
    EXPECT_EQ(Info("tag"), "ID3v1 ID3v2 APEv2");
    EXPECT_EQ(Info("tag_read"), "ID3v1");

    // ID3v2 wins over ID3v1 when both are allowed, just as APEv2 won over both when every tag was
    // allowed. tag_read names the tag chosen.
    ASSERT_EQ(ReadTags(path, SMp3File2::kId3v1 | SMp3File2::kId3v2), 1);
    EXPECT_EQ(Values(*meta, "TITLE"), "Both Tags Ærø");
    EXPECT_EQ(Info("tag_read"), "ID3v2.4");
    EXPECT_GT(meta->InfoGetInt("tag_size_prepended"), 10);
    // Behind the audio: the APE tag and the ID3v1 tag.
    const int64_t audio = static_cast<int64_t>(ReadAll(Fixture("mp3-cbr-info.mp3")).size());
    // mp3-cbr-info.mp3 is taken as the audio the tagged fixture was made from. The appended size
    // is therefore the file size less that audio and less the prepended tag.
    EXPECT_EQ(meta->InfoGetInt("tag_size_appended"), static_cast<int64_t>(ReadAll(path).size()) -
                                                         audio -
                                                         meta->InfoGetInt("tag_size_prepended"));
}

TEST_F(Mp3FileTest, ADamagedId3v2TagIsReportedAndReplacedWhole) {
    Bytes file = ReadAll(Fixture("mp3-id3v23.mp3"));
    ASSERT_EQ(std::memcmp(file.data(), "ID3\x03", 4), 0);
    // Byte 10 is the first byte after the ten-byte ID3v2 header, so this change makes the first
    // frame identifier invalid.
    file[10] = 't';  // the first frame identifier in lower case
    const std::string path = dir.file("bad.mp3");
    WriteAll(path, file);
    // The read fails with -1 but still reports the tag and its prepended size, which the
    // comparison below uses.
    EXPECT_EQ(ReadTags(path, -1), -1);
    const std::string tag = Info("tag");
    EXPECT_EQ(tag.substr(tag.size() - 10), "!BAD ID3v2");
    const int64_t old_size = meta->InfoGetInt("tag_size_prepended");
    EXPECT_GT(old_size, 10);

    // Writing ID3v2 drops the damaged tag whole. The new tag holds only the one title and no
    // pictures, and everything behind the old tag follows the new one byte for byte.
    ASSERT_EQ(Write(path, *Record({{"TITLE", "Fresh"}}), SMp3File2::kId3v2), 1);
    ASSERT_EQ(ReadTags(path, SMp3File2::kId3v2), 1);
    EXPECT_EQ(Values(*meta, "TITLE"), "Fresh");
    EXPECT_EQ(meta->MetaGetCount(), 1u);
    EXPECT_EQ(meta->CoverGetCount(), 0u);
    const Bytes after = ReadAll(path);
    const int64_t new_size = meta->InfoGetInt("tag_size_prepended");
    EXPECT_EQ(Slice(after, new_size, after.size() - new_size),
              Slice(file, old_size, file.size() - old_size));
}

TEST_F(Mp3FileTest, WritingId3v1ChangesOnlyTheLastBytes) {
    const std::string path = dir.copy_fixture("mp3-id3v2-id3v1.mp3");
    const Bytes before = ReadAll(path);
    // The values exercise the ID3v1 field rules: the year keeps its first four characters, the
    // track "7/12" gives 7, and the genre is stored as one byte.
    auto record = Record({{"Title", "Only v1"},
                          {"Track", "7/12"},
                          {"Genre", "rock"},
                          {"Comment", "c"},
                          {"Year", "2021-06-01"}});
    ASSERT_EQ(Write(path, *record, SMp3File2::kId3v1), 1);
    const Bytes after = ReadAll(path);
    ASSERT_EQ(after.size(), before.size());
    // Only the last 128 bytes, the ID3v1 tag, may differ, and the file size stays the same.
    EXPECT_EQ(Slice(after, 0, after.size() - 128), Slice(before, 0, before.size() - 128));
    const Bytes v1 = Slice(after, after.size() - 128, 128);
    // ID3v1.1 layout: title at 3, year at 93, a zero at 125 marking the track byte at 126, and the
    // genre byte at 127.
    EXPECT_EQ(std::string(v1.begin() + 3, v1.begin() + 10), "Only v1");
    EXPECT_EQ(std::string(v1.begin() + 93, v1.begin() + 97), "2021");
    EXPECT_EQ(v1[125], 0);
    EXPECT_EQ(v1[126], 7);
    EXPECT_EQ(v1[127], 17);

    // A track of 300 does not fit in the track byte, which is then left zero, and "Gangsta Rap"
    // gives genre byte 255.
    ASSERT_EQ(Write(path, *Record({{"Track", "300"}, {"Genre", "Gangsta Rap"}}), SMp3File2::kId3v1),
              1);
    const Bytes again = ReadAll(path);
    EXPECT_EQ(again.size(), before.size());
    EXPECT_EQ(again[again.size() - 2], 0);
    EXPECT_EQ(again[again.size() - 1], 255);

    // A file without ID3v1 gets one appended.
    const std::string plain = dir.copy_fixture("mp3-notag.mp3");
    const Bytes audio = ReadAll(plain);
    // Without an ID3v1 tag, the 128 bytes are appended and the audio before them is untouched.
    ASSERT_EQ(Write(plain, *Record({{"Genre", "Rock & Roll"}}), SMp3File2::kId3v1), 1);
    const Bytes appended = ReadAll(plain);
    ASSERT_EQ(appended.size(), audio.size() + 128);
    EXPECT_EQ(Slice(appended, 0, audio.size()), audio);
    EXPECT_EQ(appended.back(), 78);
}

TEST_F(Mp3FileTest, AnId3v2RewriteOfTheSameSizeTouchesOnlyTheTag) {
    const std::string path = dir.copy_fixture("mp3-notag.mp3");
    const Bytes audio = ReadAll(path);
    // The first ID3v2 write into an untagged file puts a tag of tag_size_prepended bytes in front
    // of the unchanged audio.
    ASSERT_EQ(Write(path, *Record({{"TITLE", "First"}}), SMp3File2::kId3v2), 1);
    const Bytes first = ReadAll(path);
    ASSERT_EQ(ReadTags(path, SMp3File2::kId3v2), 1);
    const int64_t tag_size = meta->InfoGetInt("tag_size_prepended");
    EXPECT_EQ(static_cast<size_t>(tag_size) + audio.size(), first.size());
    EXPECT_EQ(Slice(first, tag_size, audio.size()), audio);

    struct stat before_stat;
    ASSERT_EQ(stat(path.c_str(), &before_stat), 0);
    // The second record holds more text than the first, yet the file size and the inode stay the
    // same. The new tag fits the old tag's space and is written over it in the file itself.
    ASSERT_EQ(Write(path, *Record({{"TITLE", "Second"}, {"ARTIST", "Someone"}}), SMp3File2::kId3v2),
              1);
    const Bytes second = ReadAll(path);
    ASSERT_EQ(second.size(), first.size());
    EXPECT_EQ(Slice(second, tag_size, audio.size()), audio);
    struct stat after_stat;
    ASSERT_EQ(stat(path.c_str(), &after_stat), 0);
    EXPECT_EQ(before_stat.st_ino, after_stat.st_ino);  // changed in place, not replaced
    ASSERT_EQ(ReadTags(path, SMp3File2::kId3v2), 1);
    EXPECT_EQ(Values(*meta, "TITLE"), "Second");
    EXPECT_EQ(Values(*meta, "ARTIST"), "Someone");
}

TEST_F(Mp3FileTest, AnId3v2TagThatChangesSizeIsWrittenIntoANewFile) {
    const std::string path = dir.copy_fixture("mp3-apev2-id3v1.mp3");
    const Bytes before = ReadAll(path);
    struct stat before_stat;
    ASSERT_EQ(stat(path.c_str(), &before_stat), 0);
    auto record = Record({{"Title", "All three"}, {"Artist", "X"}, {"Track", "4"}});
    // A write that changes the ID3v2 size goes through a new file. The inode changes, and a single
    // entry left in the folder shows that no temporary file remains.
    ASSERT_EQ(Write(path, *record, SMp3File2::kId3v1 | SMp3File2::kId3v2 | SMp3File2::kApe), 1);
    struct stat after_stat;
    ASSERT_EQ(stat(path.c_str(), &after_stat), 0);
    EXPECT_NE(before_stat.st_ino, after_stat.st_ino);
    EXPECT_EQ(dir.entries().size(), 1u);

    // Each tag read on its own must now hold the record, with track "4" written to all three.
    for (const int64_t mask : {SMp3File2::kId3v1, SMp3File2::kId3v2, SMp3File2::kApe}) {
        SCOPED_TRACE(mask);
        ASSERT_EQ(ReadTags(path, mask), 1);
        EXPECT_EQ(Values(*meta, "Title"), "All three");
        EXPECT_EQ(Values(*meta, "Track"), "4");
    }
    EXPECT_EQ(Info("tag"), "ID3v1 ID3v2 APEv2");
    // The audio sits unchanged between the new ID3v2 tag and the trailing tags.
    ASSERT_EQ(Read(path), 1);
    const int64_t leading = meta->InfoGetInt("tag_size_prepended");
    const int64_t trailing = meta->InfoGetInt("tag_size_appended");
    const Bytes after = ReadAll(path);
    const Bytes original_audio = ReadAll(Fixture("mp3-cbr-info.mp3"));
    EXPECT_EQ(Slice(after, leading, after.size() - leading - trailing), original_audio);
}

TEST_F(Mp3FileTest, RemovalByMask) {
    const Bytes audio = ReadAll(Fixture("mp3-cbr-info.mp3"));
    // Everything: the audio the taggers started from.
    std::string path = dir.copy_fixture("mp3-id3v2-id3v1.mp3", "a.mp3");
    // Removing all three tags must give back exactly the untagged audio, with no temporary file
    // left.
    ASSERT_EQ(Remove(path, SMp3File2::kId3v1 | SMp3File2::kId3v2 | SMp3File2::kApe), 1);
    EXPECT_EQ(ReadAll(path), audio);
    EXPECT_EQ(dir.entries().size(), 1u);

    // APE only: the ID3v1 values stay behind the audio.
    path = dir.copy_fixture("mp3-apev2-id3v1.mp3", "b.mp3");
    // Removing APEv2 alone keeps the ID3v1 tag, so the file is the audio plus 128 bytes.
    ASSERT_EQ(Remove(path, SMp3File2::kApe), 1);
    const Bytes after = ReadAll(path);
    ASSERT_EQ(after.size(), audio.size() + 128);
    EXPECT_EQ(Slice(after, 0, audio.size()), audio);
    ASSERT_EQ(ReadTags(path, -1), 1);
    EXPECT_EQ(Info("tag"), "ID3v1");
    EXPECT_EQ(Values(*meta, "Title"), "APE Cafe");

    // An empty record with mask 11 removes like RemoveTag.
    path = dir.copy_fixture("mp3-apev2-id3v1.mp3", "c.mp3");
    meta_data::SMetaData_v2 empty;
    ASSERT_EQ(Write(path, empty, 11), 1);
    EXPECT_EQ(ReadAll(path), audio);
}

TEST_F(Mp3FileTest, LockedFilesAreNotWritten) {
    const std::string path = dir.copy_fixture("mp3-id3v2-id3v1.mp3");
    const Bytes before = ReadAll(path);
    // lock_holder keeps a lock on the file for its scope; holds() confirms the lock was taken
    // before any write is tried.
    velora_test::lock_holder lock(path);
    ASSERT_TRUE(lock.holds());
    // Writes with every tag or only mask 1, and the removal, all return 0 without changing the
    // file or leaving a temporary file.
    EXPECT_EQ(Write(path, *Record({{"Title", "x"}}), 11), 0);
    EXPECT_EQ(Write(path, *Record({{"Title", "x"}}), 1), 0);
    EXPECT_EQ(Remove(path, 11), 0);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(dir.entries().size(), 1u);
}

TEST_F(Mp3FileTest, ARecordThatCannotBeWrittenLeavesTheFileAlone) {
    const std::string path = dir.copy_fixture("mp3-id3v2-id3v1.mp3");
    const Bytes before = ReadAll(path);
    // An APE key that readers reject, with ID3v1 and ID3v2 asked for as well.
    EXPECT_EQ(Write(path, *Record({{"Title", "x"}, {"ID3", "bad"}}), 11), 0);
    // Because the APE key "ID3" is rejected, the write returns 0 and the ID3v1 and ID3v2 parts are
    // not written either, so the file is unchanged.
    EXPECT_EQ(ReadAll(path), before);
}

// Every fault point of every write path: after a failure the file is as it was and no
// temporary file is left.
TEST_F(Mp3FileTest, FailuresLeaveTheFileAsItWas) {
    // One write or removal path: the fixture, the mask, whether a padded ID3v2 tag is written
    // first, and whether RemoveTag is run instead of WriteTag.
    struct Scenario {
        const char* what;
        const char* fixture;
        bool prewrite;  // first give the file a padded ID3v2 tag, so the next write fits
        int64_t mask;
        bool remove;
    };
    const Scenario scenarios[] = {
        {"in place: ID3v1, same-size ID3v2, APE", "mp3-id3v2-id3v1.mp3", true, 11, false},
        {"in place: ID3v1 appended, APE added", "mp3-notag.mp3", false, 9, false},
        {"new file: ID3v2 grows, with ID3v1 and APE", "mp3-apev2-id3v1.mp3", false, 11, false},
        {"removal in place", "mp3-apev2-id3v1.mp3", false, 9, true},
        {"removal through a new file", "mp3-id3v2-id3v1.mp3", false, 11, true},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        const std::string path = dir.file("f.mp3");
        // Resets the folder to a fresh copy, deleting every entry first so that a temporary file
        // from an earlier run cannot remain. It is called once here and also handed to
        // ForEachFaultPoint.
        const auto prepare = [&] {
            for (const std::string& name : dir.entries()) std::remove(dir.file(name).c_str());
            dir.copy_fixture(s.fixture, "f.mp3");
            if (s.prewrite) {
                // Mask 2 writes the padded ID3v2 tag, so the ID3v2 part of the later write keeps
                // its size and takes the in-place path.
                ASSERT_EQ(Write(path, *Record({{"TITLE", "Padded"}}), 2), 1);
            }
        };
        prepare();
        const Bytes original = ReadAll(path);
        auto record = Record({{"Title", "Faulty"}, {"Artist", "A"}, {"Track", "2"}});
        // ForEachFaultPoint returns how many fault points fired, and each scenario must reach more
        // than five.
        const int fired = ForEachFaultPoint(
            prepare, [&] { return s.remove ? Remove(path, s.mask) : Write(path, *record, s.mask); },
            [&](const velora_test::fault_point& point, int result) {
                SCOPED_TRACE(point.describe());
                EXPECT_EQ(result, 0);
                EXPECT_EQ(ReadAll(path), original);
                EXPECT_EQ(dir.entries(), std::vector<std::string>{"f.mp3"});
            });
        EXPECT_GT(fired, 5);
    }
}

// The disk fills up while the tags at the end grow: what was written is cut off again.
TEST_F(Mp3FileTest, AFullDiskWhileTheTagsGrowInPlace) {
    const std::string path = dir.file("g.mp3");
    const Bytes original = ReadAll(Fixture("mp3-notag.mp3"));
    auto record = Record({{"Title", "Growing"}, {"Comment", std::string(300, 'c').c_str()}});
    // Each byte budget stops the write at a different point while APEv2 and ID3v1 are appended to
    // an untagged copy, starting from the first byte.
    for (uint64_t budget : {1, 100, 200, 400}) {
        WriteAll(path, original);
        std::shared_ptr<velora_test::faulty_file> faulty;
        int result;
        {
            // The lambda wraps the file it is given in a faulty_file with the write budget and
            // keeps that wrapper in faulty, so it can be checked after the scope ends.
            FileWrapperScope scope(
                [&](std::shared_ptr<stream_io::file> file) -> std::shared_ptr<stream_io::file> {
                    velora_test::fault_plan plan;
                    plan.write_byte_limit = budget;
                    faulty = velora_test::faulty_file::wrap(std::move(file), plan);
                    return faulty;
                });
            result = Write(path, *record, SMp3File2::kId3v1 | SMp3File2::kApe);
        }
        // tripped() proves the budget was actually hit, so each pass tests a failed write and not
        // a finished one.
        ASSERT_TRUE(faulty->tripped());
        faulty.reset();
        EXPECT_EQ(result, 0);
        // Even bytes written past the old end are gone: the file has its original size and
        // content.
        EXPECT_EQ(ReadAll(path), original) << "budget " << budget;
    }
}

TEST_F(Mp3FileTest, CancellationLeavesTheFileAsItWas) {
    for (const char* fixture : {"mp3-id3v2-id3v1.mp3", "mp3-notag.mp3"}) {
        SCOPED_TRACE(fixture);
        const std::string path = dir.copy_fixture(fixture, "c.mp3");
        const Bytes original = ReadAll(path);
        auto record = Record({{"Title", "Cancelled"}});
        // Aborts at the n-th check of cancel and raises n until a run finishes before any abort.
        // That run must return 1, and every earlier run must leave the file and the folder
        // unchanged.
        for (uint64_t n = 1;; ++n) {
            velora_test::counting_abort cancel(n);
            const int result = handler.WriteTag(path.c_str(), 0, *record, 11, store, cancel);
            if (!cancel.tripped()) {
                EXPECT_EQ(result, 1);
                break;
            }
            EXPECT_EQ(result, 0);
            // Because each cancelled run leaves the file as it was, the next n starts from the
            // same bytes without copying the fixture again.
            EXPECT_EQ(ReadAll(path), original) << "abort at check " << n;
            EXPECT_EQ(dir.entries().size(), 1u);
        }
    }
}

}  // namespace
