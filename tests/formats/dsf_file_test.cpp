/*
 * Tests the DSF handler against fixtures and byte-edited copies of them. It covers the stream
 * information read from the header, the ID3v2 tag found through the header's pointer, and
 * appending, replacing and removing that tag. It also covers header fields that disagree with the
 * file, write faults at every step, and other readers of the written tag. Each case writes a file
 * into a temporary folder, runs the handler on it, and checks the result codes, the record and the
 * raw bytes. Files are compared through Audio(), which blanks the two header fields a tag write
 * rewrites.
 */
#include "formats/dsf_file.h"

#include "chunk_test_util.h"
#include "core/payload_store.h"
#include "formats/riff_chunk_file.h"
#include "id3v2/id3v2_bytes.h"
#include "support/fault_sweep.h"

#include <gtest/gtest.h>

#include <cstdio>

#ifdef VELORA_HAVE_TAGLIB
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#endif

using namespace chunk_test;

namespace {

// Header field holding the file's total size as a little-endian 64-bit value; the tests expect it
// to equal the real file size after every write.
constexpr size_t total_size_offset = 12;
// Header field holding the tag's position; 0 after a removal, and the old end of the file after
// the first append.
constexpr size_t pointer_offset = 20;

// Writes all 8 bytes low byte first, even where the field edited is narrower, so neighbouring
// bytes are overwritten. For example, 2822400 (0x2B1100) becomes 00 11 2B 00 00 00 00 00.
void PutU64(bytes& file, size_t offset, uint64_t value) {
    for (int i = 0; i < 8; ++i) file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

class DsfFileTest : public ::testing::Test {
protected:
    // ReadTag runs before ReadHeader on the same record, so one record holds both the tag fields
    // and the stream information; each result is reported only through a non-null pointer.
    std::unique_ptr<meta_data::SMetaData_v2> Read(const std::string& path,
                                                  VLAudioFileResult* tag = nullptr,
                                                  VLAudioFileResult* header = nullptr) {
        auto record = std::make_unique<meta_data::SMetaData_v2>();
        const VLAudioFileResult tag_result =
            dsf.ReadTag(path.c_str(), 0, *record, -1, store, abort);
        const VLAudioFileResult header_result = dsf.ReadHeader(path.c_str(), 0, *record, abort);
        if (tag)
            *tag = tag_result;
        if (header)
            *header = header_result;
        return record;
    }

    static void Tagged(meta_data::SMetaData_v2& record) {
        record.MetaSet("TITLE", "DSF Café");
        record.MetaSet("ARTIST", "Artist");
        record.MetaSet("ALBUM", "Album");
        record.MetaSet("TRACK", "3");
    }

    // The file up to the end of the data chunk, without the two header fields that tag writes
    // change.
    static bytes Audio(const bytes& file) {
        // The size field 4 bytes into the chunk at offset 28, read as the length of that chunk,
        // places the next chunk at 28 + fmt_size; the data chunk's own size is 4 bytes into it.
        const uint64_t fmt_size = GetU64LE(file, 32);
        const uint64_t data_size = GetU64LE(file, 28 + fmt_size + 4);
        // Keeps everything up to the end of the data chunk, so an appended, replaced or removed
        // tag does not change the result.
        bytes out(file.begin(), file.begin() + 28 + fmt_size + data_size);
        // Zeroes bytes 12 to 27, the total size and the pointer, which a tag write is allowed to
        // change.
        std::fill(out.begin() + total_size_offset, out.begin() + 28, 0);
        return out;
    }

    // Offset just past the data chunk, where an appended tag may start.
    static uint64_t DataEnd(const bytes& file) { return Audio(file).size(); }

    SDsfFile dsf;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
    velora_test::temp_folder dir;
};

TEST_F(DsfFileTest, StreamInformation) {
    const bytes untagged = ReadAll(Fixture("dsf-untagged.dsf"));
    struct Case {
        const char* what;
        std::function<void(bytes&)> change;
        VLAudioFileResult result;
        const char* codec;
        int64_t bitrate;
        int64_t seconds;
        const char* mode;
    };
    // Expected bitrates follow from rate times channels: 2822400 Hz × 1 channel = 2822 kbit/s, and
    // 2 channels or a 5644800 Hz rate give 5644.8, which becomes 5645. Rejected headers are
    // expected to give -1 with every field empty or zero.
    const Case cases[] = {
        {"mono DSD64 fixture", [](bytes&) {}, 1, "DSD 64", 2822, 0, "1"},
        {"stereo DSD64, one second",
         [](bytes& f) {
             // Byte 52 holds the channel count, per the "7 channels" case below.
             f[52] = 2;
             // 2822400 samples at the unchanged 2822400 Hz rate make exactly one second.
             PutU64(f, 64, 2822400);
         },
         1, "DSD 64", 5645, 1, "2"},
        {"DSD128",
         [](bytes& f) {
             // This 8-byte write also zeroes bytes 60 to 63, so the next four lines restore the
             // bits-per-sample value to 1.
             PutU64(f, 56, 5644800);
             f[60] = 1;
             f[61] = 0;
             f[62] = 0;
             f[63] = 0;
         },
         1, "DSD 128", 5645, 0, "1"},
        {"chunk size not 28", [](bytes& f) { f[4] = 29; }, -1, "", 0, 0, ""},
        {"format identifier not 0", [](bytes& f) { f[44] = 1; }, -1, "", 0, 0, ""},
        {"7 channels", [](bytes& f) { f[52] = 7; }, -1, "", 0, 0, ""},
        {"4 bits per sample", [](bytes& f) { f[60] = 4; }, -1, "", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bytes file = untagged;
        c.change(file);
        // Every case reuses the same path, so each write replaces the previous case's file.
        const std::string path = dir.file("info.dsf");
        WriteAll(path, file);
        VLAudioFileResult header = 0;
        const auto got = Read(path, nullptr, &header);
        EXPECT_EQ(header, c.result);
        EXPECT_EQ(Info(*got, "codec"), c.codec);
        EXPECT_EQ(got->InfoGetInt("bitrate"), c.bitrate);
        EXPECT_EQ(got->InfoGetInt("length_seconds"), c.seconds);
        EXPECT_EQ(Info(*got, "mode"), c.mode);
        // Bits per sample and the subsong count are checked only for accepted headers.
        if (c.result == 1) {
            EXPECT_EQ(got->InfoGetInt("bitspersample"), 1);
            EXPECT_EQ(Info(*got, "subsong_count"), "1");
        }
    }
}

TEST_F(DsfFileTest, ReadsTheTagBehindTheData) {
    VLAudioFileResult tag = 0;
    const auto tagged = Read(Fixture("dsf-tagged.dsf"), &tag);
    EXPECT_EQ(tag, 1);
    // The fixture's title holds a character outside the Basic Multilingual Plane, so it must come
    // back whole from UTF-16 or UTF-8 decoding.
    EXPECT_EQ(Field(*tagged, "TITLE"), "DSF Café 🎧");
    EXPECT_EQ(Info(*tagged, "tag_read"), "ID3v2.3");
    EXPECT_GT(tagged->InfoGetInt("tag_size_appended"), 0);
    EXPECT_FALSE(tagged->InfoExists("tag"));
    EXPECT_EQ(tagged->CoverGetCount(), 1u);

    const auto untagged = Read(Fixture("dsf-untagged.dsf"), &tag);
    EXPECT_EQ(tag, 1);
    EXPECT_FALSE(untagged->InfoExists("tag_read"));
    // A file with no tag still reads with result 1; only the tag-related information is absent.
    EXPECT_FALSE(untagged->InfoExists("tag_size_appended"));
}

TEST_F(DsfFileTest, WriteAppendsThenReplacesAndRemoves) {
    const std::string path = dir.copy_fixture("dsf-untagged.dsf", "w.dsf");
    const bytes original = ReadAll(path);
    meta_data::SMetaData_v2 record;
    Tagged(record);
    ASSERT_EQ(dsf.WriteTag(path.c_str(), 0, record, -1, store, abort), 1);
    bytes file = ReadAll(path);
    // The first write appends the tag exactly at the old end of the file and points the header
    // there.
    EXPECT_EQ(GetU64LE(file, pointer_offset), original.size());
    EXPECT_EQ(GetU64LE(file, total_size_offset), file.size());
    // Audio() comparison shows the appended tag left the audio and every other header byte
    // unchanged.
    EXPECT_EQ(Audio(file), Audio(original));
    EXPECT_EQ(Field(*Read(path), "TITLE"), "DSF Café");

    record.MetaSet("TITLE", "A much longer title than before, to make the tag grow a little");
    ASSERT_EQ(dsf.WriteTag(path.c_str(), 0, record, -1, store, abort), 1);
    file = ReadAll(path);
    // A longer tag is written at the same position rather than moved.
    EXPECT_EQ(GetU64LE(file, pointer_offset), original.size());
    EXPECT_EQ(GetU64LE(file, total_size_offset), file.size());
    EXPECT_EQ(Audio(file), Audio(original));

    // An empty record removes the tag.
    meta_data::SMetaData_v2 empty;
    ASSERT_EQ(dsf.WriteTag(path.c_str(), 0, empty, -1, store, abort), 1);
    // Removing the tag restores the untagged original exactly, including the header's size and
    // pointer.
    EXPECT_EQ(ReadAll(path), original);

    // The mutagen-tagged fixture: rewritten at its own position, then removed.
    const std::string tagged = dir.copy_fixture("dsf-tagged.dsf", "t.dsf");
    const bytes before = ReadAll(tagged);
    // The fixture's tag was written by another tool; its position is kept through the rewrite and
    // becomes the file's length after removal.
    const uint64_t position = GetU64LE(before, pointer_offset);
    ASSERT_EQ(dsf.WriteTag(tagged.c_str(), 0, record, -1, store, abort), 1);
    file = ReadAll(tagged);
    EXPECT_EQ(GetU64LE(file, pointer_offset), position);
    EXPECT_EQ(GetU64LE(file, total_size_offset), file.size());
    ASSERT_EQ(dsf.RemoveTag(tagged.c_str(), 0, -1, abort), 1);
    file = ReadAll(tagged);
    // Removal cuts the file at the tag's position and points nowhere.
    EXPECT_EQ(file.size(), position);
    EXPECT_EQ(GetU64LE(file, pointer_offset), 0u);
    EXPECT_EQ(GetU64LE(file, total_size_offset), position);
    EXPECT_EQ(Audio(file), Audio(before));
}

// Header fields that disagree with the file are not trusted: nothing is read from or cut at a
// bad pointer, and the tag goes behind everything the file holds.
TEST_F(DsfFileTest, UntrustedPointerAndSizeCutNothing) {
    // Each case edits only the pointer and total of this tagged fixture, so the old tag bytes stay
    // in the file.
    const bytes tagged = ReadAll(Fixture("dsf-tagged.dsf"));
    const uint64_t data_end = DataEnd(tagged);
    struct Case {
        const char* what;
        uint64_t pointer;
        uint64_t total;
    };
    // A pointer inside the audio, past the end, at a non-ID3 byte or with a total far beyond the
    // file must neither be read as a tag nor be used to cut the file.
    const Case cases[] = {
        {"pointer inside the audio", 100, tagged.size()},
        {"pointer past the end", tagged.size() + 1000, tagged.size()},
        {"pointer at something else than ID3", data_end + 1, tagged.size()},
        {"pointer to a huge total", data_end - 12, uint64_t(1) << 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bytes file = tagged;
        PutU64(file, pointer_offset, c.pointer);
        PutU64(file, total_size_offset, c.total);
        const std::string path = dir.file("bad.dsf");
        WriteAll(path, file);
        VLAudioFileResult tag = 0;
        const auto got = Read(path, &tag);
        EXPECT_EQ(tag, 1);
        EXPECT_FALSE(got->InfoExists("tag_read"));

        meta_data::SMetaData_v2 record;
        Tagged(record);
        // With the pointer distrusted, the new tag is appended after every existing byte,
        // including the old tag.
        ASSERT_EQ(dsf.WriteTag(path.c_str(), 0, record, -1, store, abort), 1);
        const bytes after = ReadAll(path);
        // Everything after the first 28 bytes, including the old tag, must survive unchanged ahead
        // of the new tag.
        EXPECT_EQ(bytes(after.begin() + 28, after.begin() + file.size()),
                  bytes(file.begin() + 28, file.end()));
        EXPECT_EQ(GetU64LE(after, pointer_offset), file.size());
        EXPECT_EQ(GetU64LE(after, total_size_offset), after.size());
        EXPECT_EQ(Field(*Read(path), "TITLE"), "DSF Café");

        // Restores the edited file before removal, so removal is tested on the bad pointer and not
        // on the file just written.
        WriteAll(path, file);
        ASSERT_EQ(dsf.RemoveTag(path.c_str(), 0, -1, abort), 1);
        const bytes removed = ReadAll(path);
        // Nothing is cut; only the pointer is cleared.
        EXPECT_EQ(removed.size(), file.size());
        EXPECT_EQ(GetU64LE(removed, pointer_offset), 0u);
    }

    // A total size smaller than the file: the real size bounds the tag, which reads whole.
    bytes small_total = tagged;
    // Total ends 20 bytes into the tag, well short of the file; the tag must still be read whole
    // from the real file size.
    PutU64(small_total, total_size_offset, GetU64LE(tagged, pointer_offset) + 20);
    const std::string path = dir.file("short-total.dsf");
    WriteAll(path, small_total);
    EXPECT_EQ(Field(*Read(path), "TITLE"), "DSF Café 🎧");
}

TEST_F(DsfFileTest, DamagedOldTagIsReplaced) {
    using namespace id3v2_bytes;
    bytes file = ReadAll(Fixture("dsf-untagged.dsf"));
    const uint64_t position = file.size();
    // A version 3 tag built with a frame id the test treats as broken, appended at the end and
    // pointed to as the file's tag.
    const Bytes broken = Tag(3, 0, Frame23("tit2", S("x")));
    file.insert(file.end(), broken.begin(), broken.end());
    PutU64(file, pointer_offset, position);
    PutU64(file, total_size_offset, file.size());
    const std::string path = dir.file("damaged.dsf");
    WriteAll(path, file);
    meta_data::SMetaData_v2 record;
    Tagged(record);
    ASSERT_EQ(dsf.WriteTag(path.c_str(), 0, record, -1, store, abort), 1);
    // The replacement goes at the old tag's position rather than after it.
    EXPECT_EQ(GetU64LE(ReadAll(path), pointer_offset), position);
    EXPECT_EQ(Field(*Read(path), "TITLE"), "DSF Café");
}

// Every write of the edit fails in turn. When only that write fails, the staged edit leaves the
// file byte for byte as it was; when every later write fails too, the old bytes cannot be
// written back, but the audio stays intact. A full disk is in full_disk_test.cpp.
TEST_F(DsfFileTest, FaultsAtEveryWriteLeaveTheFileAsItWas) {
    const bytes original = ReadAll(Fixture("dsf-tagged.dsf"));
    meta_data::SMetaData_v2 record;
    Tagged(record);
    const std::string path = dir.file("fault.dsf");
    // Arguments in order: restore the file, install the write wrapper, run the edit, then check
    // each run's outcome.
    velora_test::sweep_write_faults(
        [&] { WriteAll(path, original); }, riff_chunk_file_testing::set_file_wrapper,
        [&] { return dsf.WriteTag(path.c_str(), 0, record, -1, store, abort); },
        [&](int result, bool tripped, bool sticky) {
            // Whatever write fails, the audio must survive unchanged.
            EXPECT_EQ(Audio(ReadAll(path)), Audio(original));
            if (!tripped) {
                // A run where no fault was hit must have finished the edit normally.
                EXPECT_EQ(result, 1);
                EXPECT_EQ(Field(*Read(path), "TITLE"), "DSF Café");
                return;
            }
            EXPECT_EQ(result, 0);
            // Only a single failed write allows the old bytes to be restored; sticky failures
            // leave the rest unchecked.
            if (!sticky) {
                EXPECT_EQ(ReadAll(path), original);
            }
        });
}

// TagLib has no DSF reader: its ID3v2 reader reads the tag found through the pointer, and
// mutagen, where present, reads the whole file.
TEST_F(DsfFileTest, OtherReadersSeeTheWrittenTag) {
    const std::string path = dir.copy_fixture("dsf-untagged.dsf", "interop.dsf");
    meta_data::SMetaData_v2 record;
    Tagged(record);
    ASSERT_EQ(dsf.WriteTag(path.c_str(), 0, record, -1, store, abort), 1);
    const bytes file = ReadAll(path);
#ifdef VELORA_HAVE_TAGLIB
    const std::string tag_path = dir.file("tag.mp3");
    // The bytes from the pointer to the end form a bare ID3v2 tag, which TagLib's MPEG reader
    // finds at the start of the file.
    WriteAll(tag_path, bytes(file.begin() + GetU64LE(file, pointer_offset), file.end()));
    TagLib::MPEG::File tag_file(tag_path.c_str());
    ASSERT_TRUE(tag_file.hasID3v2Tag());
    EXPECT_EQ(tag_file.ID3v2Tag()->title().to8Bit(true), "DSF Café");
    EXPECT_EQ(tag_file.ID3v2Tag()->artist().to8Bit(true), "Artist");
    EXPECT_EQ(tag_file.ID3v2Tag()->track(), 3u);
#endif
    // Skips, rather than fails, when the Python module cannot be imported.
    if (std::system("/usr/bin/python3 -c 'import mutagen.dsf' 2>/dev/null") != 0) {
        GTEST_SKIP() << "mutagen is not installed; DSF cross-check skipped";
    }
    const std::string command =
        "/usr/bin/python3 -c \"import sys, mutagen.dsf; "
        "f = mutagen.dsf.DSF(sys.argv[1]); "
        "print(f.tags['TIT2'].text[0], f.tags['TPE1'].text[0])\" " +
        path;
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof(line), pipe), nullptr);
    pclose(pipe);
    // mutagen prints the title and artist separated by a space, followed by a newline.
    EXPECT_EQ(std::string(line), "DSF Café Artist\n");
}

}  // namespace
