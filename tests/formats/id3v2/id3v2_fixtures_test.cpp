// Tags written by mutagen and eyeD3 (tests/fixtures) read into the fields they name; damaged
// copies of them fail cleanly.
#include "core/file_memory.h"
#include "core/stream_memory.h"
#include "formats/id3v2/fields_to_id3v2.h"
#include "formats/id3v2/id3v2_bytes.h"
#include "formats/id3v2/id3v2_codec.h"
#include "formats/id3v2/id3v2_exceptions.h"
#include "formats/id3v2/id3v2_to_fields.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace {

using namespace id3v2_bytes;
using V = std::vector<std::string>;

// One abort callback is passed to every read and parse in this file; nothing here signals it.
velora_io::abort_callback_impl g_abort;

// Reads the whole named file from the directory that VELORA_FIXTURES_DIR holds when the tests are
// built, and returns its bytes as a string.
std::string Fixture(const char* name) {
    return velora_test::read_whole_file(std::string(VELORA_FIXTURES_DIR) + "/" + name);
}

// The seek back to 0 is needed because the write leaves the position at the end, and ReadID3v2Tag
// must start at the tag header.
std::shared_ptr<stream_io::filetempmem_v2> MemoryFile(const std::string& bytes) {
    auto file = std::make_shared<stream_io::filetempmem_v2>();
    file->write(bytes.data(), bytes.size(), g_abort);
    file->seek(0, g_abort);
    return file;
}

// Collects all values of one field in their stored order. It returns an empty vector when the
// field is absent, so a missing field shows up as a failed comparison with V{...} rather than as a
// bad index.
V Values(const meta_data::IMetaData_v2& record, const char* field) {
    V values;
    const size_t i = record.MetaFind(field);
    if (i == meta_data::npos)
        return values;
    for (size_t j = 0; j < record.MetaEnumValueCount(i); ++j) {
        values.emplace_back(record.MetaEnumValue(i, j));
    }
    return values;
}

// tag_, record_ and store_ live as long as one test. Cover images go into store_ and are found
// again by the cover's MD5.
class ID3v2FixtureTest : public ::testing::Test {
protected:
    // Reads the leading tag of a fixture into record_; answers the tag's size.
    uint64_t Read(const char* name) {
        auto file = MemoryFile(Fixture(name));
        stream_io::t_filesize size = 0;
        // Expects a return of 1. The byte count that Read answers comes back through size.
        EXPECT_EQ(ReadID3v2Tag(tag_, size, *file, g_abort), 1);
        ID3v2FramesToFields(tag_, record_, store_);
        return size;
    }

    // Fetches the image bytes of cover i from store_ by its MD5. If the store has none, it gives
    // an empty string, which then fails against the fixture bytes instead of dereferencing null.
    std::string CoverBytes(size_t i) {
        std::shared_ptr<meta_data::IMetaDataCover> cover;
        record_.CoverGet(i, cover);
        const auto data = store_.GetCoverData(cover->GetMD5());
        return data ? std::string(reinterpret_cast<const char*>(data->GetData()), data->GetSize())
                    : std::string();
    }

    TID3v2Tag tag_;
    meta_data::SMetaData_v2 record_;
    meta_data::SMetaDataInMemoryStore store_;
};

TEST_F(ID3v2FixtureTest, MutagenID3v23) {
    // 864 counts the whole tag, with its 10-byte header and its padding, but none of the audio
    // after it.
    EXPECT_EQ(Read("mp3-id3v23.mp3"), 864u);
    EXPECT_EQ(tag_.major_version, 3);
    EXPECT_EQ(Values(record_, "TITLE"), V{"Caf\u00E9 v2.3"});
    EXPECT_EQ(Values(record_, "ARTIST"), V{"Bj\u00F6rk/Sigur R\u00F3s"});
    EXPECT_EQ(Values(record_, "ALBUM"), V{"\u591C\u660E\u3051\u306E\u6B4C \U0001F305"});
    EXPECT_EQ(Values(record_, "TRACK"), V{"3/12"});
    EXPECT_EQ(Values(record_, "DISCNUMBER"), V{"1/2"});
    EXPECT_EQ(Values(record_, "GENRE"), V{"Rock"});
    EXPECT_EQ(Values(record_, "YEAR"), V{"2021"});
    EXPECT_EQ(Values(record_, "CATALOGNUMBER"), V{"VLR-0003"});
    EXPECT_EQ(Values(record_, "COMMENT"), V{"Fixture comment \u2013 \u00FCn\u00EFc\u00F6d\u00E9"});
    EXPECT_STREQ(record_.InfoGet("id3v2_character_encoding"), "UTF-16");
    ASSERT_EQ(record_.CoverGetCount(), 1u);
    std::shared_ptr<meta_data::IMetaDataCover> cover;
    record_.CoverGet(0, cover);
    EXPECT_STREQ(cover->GetMimeType(), "image/jpeg");
    EXPECT_EQ(cover->GetType(), 3u);
    EXPECT_EQ(CoverBytes(0), Fixture("cover.jpg"));
    EXPECT_FALSE(record_.InfoExists("id3v2_unknown_frames"));
}

TEST_F(ID3v2FixtureTest, MutagenID3v24WithEveryMappedKind) {
    EXPECT_EQ(Read("mp3-id3v24.mp3"), 1455u);
    EXPECT_EQ(Values(record_, "TITLE"), V{"Caf\u00E9 \u00C6r\u00F8 \u591C\u660E\u3051 \U0001F3B5"});
    EXPECT_EQ(Values(record_, "ARTIST"), (V{"Bj\u00F6rk", "Sigur R\u00F3s"}));
    EXPECT_EQ(Values(record_, "YEAR"), V{"2021-05-17"});
    EXPECT_EQ(Values(record_, "GENRE"), (V{"Electronic", "Ambient"}));
    EXPECT_EQ(Values(record_, "BPM"), V{"120"});
    EXPECT_EQ(Values(record_, "COMPOSER"), V{"\u00C6r\u00F8 Composer"});
    EXPECT_EQ(Values(record_, "ALBUMARTIST"), V{"\u00C6r\u00F8 Ensemble"});
    EXPECT_EQ(Values(record_, "MOOD"), (V{"Calm", "Dreamy"}));
    EXPECT_EQ(Values(record_, "POPULARIMETER"), V{"rating@velora.test|196|7"});
    EXPECT_EQ(Values(record_, "COMMENT Notiz"), V{"Gr\u00FC\u00DFe aus K\u00F6ln"});
    EXPECT_EQ(Values(record_, "COMMENT"), V{"Fixture comment \u2013 \u00FCn\u00EFc\u00F6d\u00E9"});
    EXPECT_EQ(Values(record_, "REPLAYGAIN_TRACK_GAIN"), V{"-6.50 dB"});
    EXPECT_EQ(Values(record_, "REPLAYGAIN_TRACK_PEAK"), V{"0.988769"});
    EXPECT_EQ(Values(record_, "UNSYNCEDLYRICS"),
              V{"jpn||\u4E00\u884C\u76EE\u306E\u6B4C\u8A5E\nSecond line \u2013 \u00C6r\u00F8"});
    EXPECT_EQ(Values(record_, "MUSICBRAINZ_TRACKID"), V{"3f0e9c1a-5b2d-4c7e-9a8f-0123456789ab"});
    // The last ordinary text frame is UTF-8; the UTF-16 comment does not count.
    EXPECT_STREQ(record_.InfoGet("id3v2_character_encoding"), "UTF-8");
    ASSERT_EQ(record_.CoverGetCount(), 2u);
    std::shared_ptr<meta_data::IMetaDataCover> front, back;
    record_.CoverGet(0, front);
    record_.CoverGet(1, back);
    EXPECT_STREQ(front->GetDescription(), "Front \u00C6r\u00F8");
    EXPECT_STREQ(front->GetMimeType(), "image/png");
    EXPECT_EQ(front->GetType(), 3u);
    EXPECT_STREQ(back->GetDescription(), "Back");
    EXPECT_EQ(back->GetType(), 4u);
    EXPECT_EQ(CoverBytes(0), Fixture("cover.png"));
    EXPECT_EQ(CoverBytes(1), Fixture("cover.jpg"));
}

TEST_F(ID3v2FixtureTest, EyeD3AndFlacLeadingTags) {
    EXPECT_EQ(Read("mp3-id3v2-id3v1.mp3"), 432u);
    EXPECT_EQ(Values(record_, "TITLE"), V{"Both Tags \u00C6r\u00F8"});
    EXPECT_EQ(Values(record_, "TRACK"), V{"05/09"});
    EXPECT_EQ(Values(record_, "GENRE"), V{"Jazz"});
    EXPECT_EQ(Values(record_, "RELEASETIME"), V{"2020"});
    EXPECT_EQ(Values(record_, "COMMENT"), V{"Fixture comment \u2013 \u00FCn\u00EFc\u00F6d\u00E9"});
    // Read adds to the same record_, so the first file's fields are cleared before the second file
    // is read.
    record_.MetaRemoveAll();
    EXPECT_EQ(Read("flac-id3v2.flac"), 339u);
    EXPECT_EQ(Values(record_, "TITLE"), V{"Leading ID3v2 on FLAC"});
}

// The handlers' rewrite: unmapped frames survive, in their old order, after the new ones.
TEST_F(ID3v2FixtureTest, RewriteKeepsUnmappedFrames) {
    // Keeps only the tag bytes, so the parser sees no audio.
    std::string bytes = Fixture("mp3-id3v23.mp3").substr(0, 864);
    // Turn the padding into a PRIV and a GEOB frame.
    const Bytes extra =
        Frame23("PRIV", S("owner") + B({0, 1, 2})) + Frame23("GEOB", B({0, 0, 0, 0, 9}));
    // Writes over the last 64 bytes of padding, starting at 864 - 64 = 800. The PRIV frame takes
    // 10 + 8 = 18 bytes and the GEOB frame 10 + 5 = 15, 33 in all, and the 31 zero bytes left over
    // still read as padding.
    std::copy(extra.begin(), extra.end(), bytes.begin() + (864 - 64));
    ParseID3v2Tag(tag_, bytes.data(), bytes.size(), g_abort);
    ID3v2FramesToFields(tag_, record_, store_);
    // Unmapped frames are named in tag order, and PRIV also shows its owner string.
    EXPECT_STREQ(record_.InfoGet("id3v2_unknown_frames"), "PRIV (owner), GEOB");

    // The order matters. Managed frames are dropped, the unmapped rest is copied, the tag is
    // emptied, and the record is rendered afresh with setting 1. Only then are the kept frames
    // appended, so they follow every newly rendered frame.
    RemoveManagedID3v2Frames(tag_);
    const TID3v2FrameList kept = CopyID3v2Frames(tag_);
    RemoveAllID3v2Frames(tag_);
    record_.MetaSet("TITLE", "New");
    FieldsToID3v2FramesAs(1, tag_, record_, store_);
    for (const auto& frame : kept) tag_.frames.push_back(frame);
    std::vector<std::string> ids;
    for (const auto& frame : tag_.frames) ids.push_back(ID3v2FrameIdText(frame.identifier));
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(V(ids.end() - 2, ids.end()), (V{"PRIV", "GEOB"}));
    // The fixture's cover is rendered last among the new frames, just before the kept ones.
    EXPECT_EQ(ids[ids.size() - 3], "APIC");
    // The kept GEOB payload comes through byte for byte.
    EXPECT_EQ(tag_.frames.back().payload, B({0, 0, 0, 0, 9}));
}

// Cut short at every length, and with bytes flipped, a real tag fails with the codec's own
// errors or reads; nothing else escapes and the sanitizers stay quiet.
TEST_F(ID3v2FixtureTest, DamagedCopiesFailCleanly) {
    // These sizes are the ones Read answers for the same fixtures in the tests above.
    for (const auto& [name, tag_size] : {std::pair<const char*, size_t>{"mp3-id3v23.mp3", 864},
                                         std::pair<const char*, size_t>{"mp3-id3v24.mp3", 1455}}) {
        const std::string whole = Fixture(name);
        // Each attempt gets a fresh tag and record but shares store_. Only these two exception
        // types are caught; any other escapes and fails the test.
        const auto attempt = [&](const std::string& bytes) {
            TID3v2Tag tag;
            meta_data::SMetaData_v2 record;
            try {
                ParseID3v2Tag(tag, bytes.data(), bytes.size(), g_abort);
                ID3v2FramesToFields(tag, record, store_);
            } catch (const stream_io::exception_io_data&) {
            } catch (const id3parser::parseError&) {
            }
        };
        // Tries every prefix, from empty up to one byte short of the whole tag.
        for (size_t n = 0; n < tag_size; ++n) attempt(whole.substr(0, n));
        // The fixed seed 7 makes the damaged copies the same on every run.
        std::mt19937 random(7);
        for (int round = 0; round < 2000; ++round) {
            std::string bytes = whole.substr(0, tag_size);
            for (int flips = 0; flips < 4; ++flips) {
                const size_t at = random() % tag_size;
                // Flips one random bit of one random byte in the tag. Four flips may hit the same
                // bit twice and cancel out.
                bytes[at] = static_cast<char>(bytes[at] ^ (1u << (random() % 8)));
            }
            attempt(bytes);
        }
    }
    // Damaged tags in files: the size check comes before the tag is read into memory.
    std::string big = Fixture("mp3-id3v24.mp3");
    // Byte 6 is the first of the header's four syncsafe size bytes. 0x7F there declares at least
    // 127 << 21 = 266,338,304 bytes, far past the end of the file, so the read must throw a
    // truncation error.
    big[6] = 0x7F;
    auto file = MemoryFile(big);
    TID3v2Tag tag;
    stream_io::t_filesize size = 0;
    EXPECT_THROW(ReadID3v2Tag(tag, size, *file, g_abort), stream_io::exception_io_data_truncation);
}

}  // namespace
