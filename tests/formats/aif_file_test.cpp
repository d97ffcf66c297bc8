/*
 * Tests the AIFF and AIFC handler SAifFile. The tests cover the 80-bit extended sample rate
 * decoder, stream information from fixtures and from files built chunk by chunk, reading of the
 * "id3 " and "ID3 " chunks, where a write places the tag chunk, a rewrite as ID3v2.3, and a fault
 * sweep over every write of an edit. When TagLib is present, they also check that TagLib reads
 * what was written. The fixture's Read runs ReadTag and then ReadHeader on one record, so one
 * record holds both the tag fields and the stream information. Extended and Comm build big-endian
 * COMM payloads by hand, so malformed headers can be passed through BuildForm.
 */
#include "formats/aif_file.h"

#include "chunk_test_util.h"
#include "core/payload_store.h"
#include "formats/riff_chunk_file.h"
#include "id3v2/id3v2_bytes.h"
#include "support/fault_sweep.h"
#include "support/id3v2_setting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#ifdef VELORA_HAVE_TAGLIB
#include <taglib/aifffile.h>
#include <taglib/id3v2tag.h>
#endif

using namespace chunk_test;
using id3v2_bytes::operator+;

namespace {

class AifFileTest : public ::testing::Test {
protected:
    // Hands back a heap record so callers can chain Field(*Read(path), ...), and passes out the
    // ReadHeader result only when header is non-null.
    std::unique_ptr<meta_data::SMetaData_v2> Read(const std::string& path,
                                                  VLAudioFileResult* header = nullptr) {
        auto record = std::make_unique<meta_data::SMetaData_v2>();
        // ReadTag is expected to answer 1 even for files whose header later fails with -1 or -2.
        // EXPECT rather than ASSERT lets the header result still be collected for those edge
        // cases.
        EXPECT_EQ(aif.ReadTag(path.c_str(), 0, *record, -1, store, abort), 1);
        const VLAudioFileResult result = aif.ReadHeader(path.c_str(), 0, *record, abort);
        if (header)
            *header = result;
        return record;
    }

    // The four fields that every write test stores. The "é" checks that non-ASCII text survives a
    // round trip, and TRACK "3" is what TagLib later reads back as track 3.
    static void Tagged(meta_data::SMetaData_v2& record) {
        record.MetaSet("TITLE", "Title Café");
        record.MetaSet("ARTIST", "Artist");
        record.MetaSet("ALBUM", "Album");
        record.MetaSet("TRACK", "3");
    }

    // The SSND payload, compared before and after each write to show that the audio bytes were not
    // touched. The false flag is the same one passed to every chunk helper in this file.
    static bytes Sound(const std::string& path) { return FindChunk(ReadAll(path), "SSND", false); }

    SAifFile aif;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
    velora_test::temp_folder dir;
    velora_test::log_capture log;
};

// Only positive finite values are encoded, because the sign bit is left clear; the negative case
// sets it by hand.
bytes Extended(double value) {
    // 80-bit extended: sign and exponent, then a 64-bit mantissa with the integer bit.
    int exponent = 0;
    // frexp keeps the fraction in [0.5, 1), so ldexp(fraction, 64) puts the leading 1 in bit 63,
    // which is the explicit integer bit of the 80-bit format.
    const double fraction = std::frexp(value, &exponent);  // value = fraction * 2^exponent
    const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
    // The minus 1 is needed because frexp's fraction is half the 1.x significand. For 44100 =
    // 0.6729 × 2^16, exponent 16 gives biased 16398 (0x400E); for 0.5, exponent 0 gives 0x3FFE.
    const int biased = exponent - 1 + 16383;
    bytes out = {uint8_t(biased >> 8), uint8_t(biased)};
    // Eight mantissa bytes, most significant first, follow the two exponent bytes, making 10 bytes
    // in all.
    for (int i = 7; i >= 0; --i) out.push_back(uint8_t(mantissa >> (8 * i)));
    return out;
}

// Lays out channels (2 bytes), frame count (4), bits (2) and rate (10) for 18 bytes. For AIFC,
// tail appends the compression type and name after them.
bytes Comm(uint16_t channels, uint32_t frames, uint16_t bits, double rate, const bytes& tail = {}) {
    bytes out = {uint8_t(channels >> 8), uint8_t(channels)};
    PutU32(out, frames, false);
    out.insert(out.end(), {uint8_t(bits >> 8), uint8_t(bits)});
    const bytes ext = Extended(rate);
    out.insert(out.end(), ext.begin(), ext.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// 44100 and 0.5 must come back exactly, and an all-zero value reads as 0.0. The maximum exponent
// reads as 0.0 instead of infinity, and a set sign bit in byte 0 gives -8000.
TEST_F(AifFileTest, ReadExtended80) {
    EXPECT_EQ(ReadExtended80(Extended(44100).data()), 44100.0);
    EXPECT_EQ(ReadExtended80(Extended(0.5).data()), 0.5);
    const uint8_t zero[10] = {};
    EXPECT_EQ(ReadExtended80(zero), 0.0);
    // 0x7F 0xFF is the largest exponent and 0x80 sets the integer bit; every other byte is zero.
    const uint8_t infinity[10] = {0x7F, 0xFF, 0x80};
    EXPECT_EQ(ReadExtended80(infinity), 0.0);
    bytes negative = Extended(8000);
    negative[0] |= 0x80;
    EXPECT_EQ(ReadExtended80(negative.data()), -8000.0);
}

TEST_F(AifFileTest, StreamInformation) {
    struct Case {
        const char* fixture;
        const char* codec;
        const char* mode;
        int64_t bitrate;
        int64_t seconds;
        int64_t rate;
    };
    // Bitrates are in kbit/s. For the first case, 44100 × 2 channels × 16 bits = 1,411,200 bit/s,
    // which gives 1411 and exactly one second.
    const Case cases[] = {
        {"aiff-stereo-1s.aiff", "PCM", "Stereo", 1411, 1, 44100},
        {"aiff-plain.aiff", "PCM", "Mono", 128, 0, 8000},
        {"aifc-plain.aifc", "PCM", "Mono", 128, 0, 8000},
        {"aifc-alaw.aifc", "ALAW", "Mono", 65, 0, 8000},
        {"aifc-fl32.aifc", "PCM (floating-point)", "Mono", 257, 0, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        VLAudioFileResult result = 0;
        const auto got = Read(Fixture(c.fixture), &result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(Info(*got, "codec"), c.codec);
        EXPECT_EQ(Info(*got, "mode"), c.mode);
        EXPECT_EQ(got->InfoGetInt("bitrate"), c.bitrate);
        EXPECT_EQ(got->InfoGetInt("length_seconds"), c.seconds);
        EXPECT_EQ(got->InfoGetInt("samplerate"), c.rate);
    }
}

TEST_F(AifFileTest, StreamInformationEdgeCases) {
    // A Pascal-style name: the count 4, four characters, and a pad byte that makes the total even.
    const bytes name = {4, 'a', 'b', 'c', 'd', 0};
    struct Case {
        const char* what;
        std::vector<ChunkSpec> chunks;
        VLAudioFileResult result;
        const char* codec;
        int64_t rate;
    };
    // 176408 bytes of SSND is 44100 frames × 2 channels × 2 bytes = 176400 bytes of samples, plus
    // the 8-byte offset and block-size fields. The 22-byte COMM carries a type but no name and is
    // still read as PCM. The 17-byte COMM, one short of the basic 18, and a missing or empty SSND
    // all give -2. A name length of 9 with one byte present gives -1. Rate 0.5 is reported as 1.
    const Case cases[] = {
        {"44100 frames of stereo 16-bit",
         {{"COMM", Comm(2, 44100, 16, 44100)}, {"SSND", bytes(176408)}},
         1,
         "PCM",
         44100},
        {"sowt",
         {{"COMM", Comm(1, 10, 16, 8000, Text("sowt") + name)}, {"SSND", bytes(28)}},
         1,
         "PCM",
         8000},
        {"ulaw",
         {{"COMM", Comm(1, 10, 16, 8000, Text("ulaw") + name)}, {"SSND", bytes(28)}},
         1,
         "ULAW",
         8000},
        {"22 bytes: type without name",
         {{"COMM", Comm(1, 10, 16, 8000, Text("ulaw"))}, {"SSND", bytes(28)}},
         1,
         "PCM",
         8000},
        {"rate 0.5", {{"COMM", Comm(1, 10, 16, 0.5)}, {"SSND", bytes(28)}}, 1, "PCM", 1},
        {"17-byte COMM", {{"COMM", bytes(17)}, {"SSND", bytes(28)}}, -2, "", 0},
        {"empty SSND", {{"COMM", Comm(1, 10, 16, 8000)}, {"SSND", {}}}, -2, "", 0},
        {"no SSND", {{"COMM", Comm(1, 10, 16, 8000)}}, -2, "", 0},
        {"compression name past the end",
         {{"COMM", Comm(1, 10, 16, 8000, Text("ulaw") + bytes{9, 'a'})}, {"SSND", bytes(28)}},
         -1,
         "",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("edge.aiff");
        WriteAll(path, BuildForm(c.chunks, false));
        VLAudioFileResult result = 0;
        const auto got = Read(path, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Info(*got, "codec"), c.codec);
        EXPECT_EQ(got->InfoGetInt("samplerate"), c.rate);
        // Bitrate and length are checked only for the one-second stereo case.
        if (c.result == 1 && c.rate == 44100) {
            EXPECT_EQ(got->InfoGetInt("bitrate"), 1411);
            EXPECT_EQ(got->InfoGetInt("length_seconds"), 1);
        }
        // Only the -1 result comes with the tag_read error text; the -2 cases are not checked for
        // it.
        if (c.result == -1) {
            EXPECT_EQ(Info(*got, "tag_read"), "ERROR: Unsupported format or corrupted file");
        }
    }
}

TEST_F(AifFileTest, ReadsTheId3Chunk) {
    // The fixture's tag carries a title with an emoji, a track with a total, one cover and 399
    // bytes of appended tag.
    const auto got = Read(Fixture("aiff-id3.aiff"));
    EXPECT_EQ(Field(*got, "TITLE"), "AIFF Café 🎧");
    EXPECT_EQ(Field(*got, "TRACK"), "3/12");
    EXPECT_EQ(Info(*got, "tag_read"), "ID3v2.4");
    EXPECT_EQ(Info(*got, "tag"), "ID3v2.4");
    EXPECT_EQ(got->CoverGetCount(), 1u);
    EXPECT_EQ(got->InfoGetInt("tag_size_appended"), 399);

    // An "id3 " chunk without a tag changes no field but is named.
    const std::string path = dir.file("empty-id3.aiff");
    // The "id3 " chunk holds plain text without an ID3 header, so the read names the tag "ID3v2"
    // but reports size 0 and sets no tag_read.
    WriteAll(path, BuildForm({{"COMM", Comm(1, 10, 16, 8000)},
                              {"SSND", bytes(28)},
                              {"id3 ", Text("nothing here")}},
                             false));
    const auto none = Read(path);
    EXPECT_EQ(Info(*none, "tag"), "ID3v2");
    EXPECT_EQ(Info(*none, "tag_size_appended"), "0");
    EXPECT_FALSE(none->InfoExists("tag_read"));
}

TEST_F(AifFileTest, WriteReplacesTheLastChunkInPlaceOrAppends) {
    using namespace id3v2_bytes;
    // An "id3 " chunk before SSND: the new tag is appended, keeps the name, the old one goes.
    const std::string path = dir.file("middle.aiff");
    // The tag chunk sits between COMM and SSND, and the SSND bytes are all 9 so later comparisons
    // can spot any shifted or rewritten audio.
    WriteAll(path, BuildForm({{"COMM", Comm(1, 16, 16, 8000)},
                              {"id3 ", Tag(4, 0, Frame24("TIT2", B({3}) + S("Old")))},
                              {"SSND", bytes(40, 9)}},
                             false));
    meta_data::SMetaData_v2 record;
    Tagged(record);
    ASSERT_EQ(aif.WriteTag(path.c_str(), 0, record, -1, store, abort), 1);
    bytes file = ReadAll(path);
    // The new tag now follows SSND and keeps the lowercase "id3 " name of the chunk it replaced.
    EXPECT_EQ(ChunkNames(file, false), (std::vector<std::string>{"COMM", "SSND", "id3 "}));
    // The FORM size at offset 4 must equal the file size minus the 8-byte FORM header after the
    // chunks move.
    EXPECT_EQ(GetU32(file, 4, false), file.size() - 8);
    EXPECT_EQ(Sound(path), bytes(40, 9));

    // Written again: the last chunk is rewritten where it is.
    record.MetaSet("TITLE", "Second");
    // A second write must keep the same chunk order, which shows the tag chunk already at the end
    // is reused rather than another one being added.
    ASSERT_EQ(aif.WriteTag(path.c_str(), 0, record, -1, store, abort), 1);
    file = ReadAll(path);
    EXPECT_EQ(ChunkNames(file, false), (std::vector<std::string>{"COMM", "SSND", "id3 "}));
    EXPECT_EQ(Field(*Read(path), "TITLE"), "Second");

    // A file without tag gets "ID3 "; removing leaves the audio chunks.
    const std::string plain = dir.copy_fixture("aifc-plain.aifc", "plain.aifc");
    const bytes sound = Sound(plain);
    ASSERT_EQ(aif.WriteTag(plain.c_str(), 0, record, -1, store, abort), 1);
    // A file with no tag chunk gets an uppercase "ID3 " chunk appended after its existing chunks.
    EXPECT_EQ(ChunkNames(ReadAll(plain), false),
              (std::vector<std::string>{"FVER", "COMM", "SSND", "ID3 "}));
    EXPECT_EQ(Sound(plain), sound);
    ASSERT_EQ(aif.RemoveTag(plain.c_str(), 0, -1, abort), 1);
    // Removal must restore the original file exactly, including the FORM size.
    EXPECT_EQ(ReadAll(plain), ReadAll(Fixture("aifc-plain.aifc")));
}

// A save of another field as ID3v2.3 into the ID3 chunk: the year of an ID3v2.4 date goes into
// TYER and TDAT, and the comment keeps the language that the record cannot hold.
TEST_F(AifFileTest, ARewriteAsID3v23SplitsTheDateAndKeepsTheCommentLanguage) {
    using namespace id3v2_bytes;
    const std::string path = dir.file("eyed3.aiff");
    // The tag is ID3v2.4 with TDRC "2011-05-06" and a UTF-8 (encoding 3) COMM frame in language
    // "deu" with description "desc".
    WriteAll(path, BuildForm({{"COMM", Comm(1, 16, 16, 8000)},
                              {"SSND", bytes(40, 9)},
                              {"ID3 ", Tag(4, 0,
                                           Frame24("TDRC", Latin("2011-05-06")) +
                                               Frame24("COMM", B({3}) + S("deu") +
                                                                   Strings({"desc", "zweite"})))}},
                             false));
    // Setting 1 for this scope makes the write produce ID3v2.3, as the check on chunk[3] confirms.
    const velora_test::scoped_id3v2_type id3v23(1);
    auto record = Read(path);
    record->MetaSet("ALBUM", "New");
    ASSERT_EQ(aif.WriteTag(path.c_str(), 0, *record, -1, store, abort), 1);

    const bytes chunk = FindChunk(ReadAll(path), "ID3 ", false);
    ASSERT_GT(chunk.size(), 3u);
    // Byte 3 of an ID3v2 header is the major version.
    EXPECT_EQ(chunk[3], 3);  // ID3v2.3
    const auto has = [&](const bytes& part) {
        return std::search(chunk.begin(), chunk.end(), part.begin(), part.end()) != chunk.end();
    };
    // COMM, its size (a UTF-16 description and text), no flags, UTF-16, the language.
    EXPECT_TRUE(has(S("COMM") + BigEndian(32, 4) + B({0, 0, 1}) + S("deu")));
    const auto back = Read(path);
    EXPECT_EQ(Field(*back, "YEAR"), "2011");
    // TDAT holds day then month, so 6 May becomes "0605".
    EXPECT_EQ(Field(*back, "DATE"), "0605");
    EXPECT_EQ(Field(*back, "COMMENT desc"), "zweite");
    EXPECT_EQ(Field(*back, "ALBUM"), "New");
}

// Every write of the edit fails in turn. When only that write fails, the staged edit leaves the
// file byte for byte as it was; when every later write fails too, the old bytes cannot be
// written back, but the audio stays intact. A full disk is in full_disk_test.cpp.
TEST_F(AifFileTest, FaultsAtEveryWriteLeaveTheFileAsItWas) {
    // Each attempt starts from these bytes, which already carry an ID3 chunk, so a failed write
    // has an existing tag to damage.
    const bytes original = ReadAll(Fixture("aiff-id3.aiff"));
    meta_data::SMetaData_v2 record;
    Tagged(record);
    const std::string path = dir.file("fault.aiff");
    // The arguments are, in order: restore the file, install the file wrapper that injects faults,
    // run the write, and judge each attempt.
    velora_test::sweep_write_faults(
        [&] { WriteAll(path, original); }, riff_chunk_file_testing::set_file_wrapper,
        [&] { return aif.WriteTag(path.c_str(), 0, record, -1, store, abort); },
        [&](int result, bool tripped, bool sticky) {
            // Whatever the outcome, the SSND and COMM payloads must match the original.
            EXPECT_EQ(Sound(path), FindChunk(original, "SSND", false));
            EXPECT_EQ(FindChunk(ReadAll(path), "COMM", false), FindChunk(original, "COMM", false));
            // When no fault fired, the write must succeed and its title must read back.
            if (!tripped) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(Field(*Read(path), "TITLE"), "Title Café");
                return;
            }
            EXPECT_EQ(result, -1);
            // The exact original bytes are required only when the fault hit a single write, not
            // when every later write failed too.
            if (!sticky) {
                EXPECT_EQ(ReadAll(path), original);
            }
        });
}

#ifdef VELORA_HAVE_TAGLIB
TEST_F(AifFileTest, TagLibReadsWhatWasWritten) {
    // Three layouts: plain AIFF, AIFF that already has an ID3 chunk, and AIFC. All three fixtures
    // are 8000 Hz, which the sample rate check relies on.
    for (const char* fixture : {"aiff-plain.aiff", "aiff-id3.aiff", "aifc-plain.aifc"}) {
        SCOPED_TRACE(fixture);
        const std::string path = dir.copy_fixture(fixture);
        meta_data::SMetaData_v2 record;
        Tagged(record);
        ASSERT_EQ(aif.WriteTag(path.c_str(), 0, record, -1, store, abort), 1);
        TagLib::RIFF::AIFF::File file(path.c_str());
        ASSERT_TRUE(file.isValid());
        ASSERT_TRUE(file.hasID3v2Tag());
        EXPECT_EQ(file.tag()->title().to8Bit(true), "Title Café");
        EXPECT_EQ(file.tag()->artist().to8Bit(true), "Artist");
        EXPECT_EQ(file.tag()->album().to8Bit(true), "Album");
        EXPECT_EQ(file.tag()->track(), 3u);
        EXPECT_EQ(file.audioProperties()->sampleRate(), 8000);
    }
}
#endif

}  // namespace
