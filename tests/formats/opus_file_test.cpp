// The Opus handler: OpusTags comments and pictures into the record, the stream information
// (always at 48000 Hz), and writing and removing through the comment-packet updater.
#include "formats/opus_file.h"

#include "core/field_mapping.h"
#include "core/metadata_helpers.h"
#include "ogg_test_util.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace ogg_test;

namespace {

// Builds the four bytes of a value least significant first, as OpusHead stores its fields; 44100
// (0x0000AC44) gives the bytes 44 AC 00 00.
std::string Le32(std::uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

// Each test gets its own temporary folder, payload store, abort callback and handler, so state
// written by one test never reaches the next.
class OpusFileTest : public ::testing::Test {
protected:
    // Writes the content into the temporary folder and answers its path, so the tests edit a copy
    // and the fixture on disk stays unchanged.
    std::string Copy(const std::string& content, const std::string& name = "song.opus") {
        return Place(folder, name, content);
    }

    velora_test::temp_folder folder;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
    SOpusFile handler;
};

TEST_F(OpusFileTest, ReadsCommentsPictureAndStreamInformation) {
    meta_data::SMetaData_v2 record;
    // ReadData answers 1 on success and fills both the comment fields and the stream information
    // that the rest of the test checks.
    ASSERT_EQ(handler.ReadData(FixturePath("opus.opus").c_str(), 0, record, 0, store, abort), 1);
    EXPECT_EQ(Values(record, "TITLE"), std::vector<std::string>{"Opus Café"});
    EXPECT_EQ(Values(record, "artist"), (std::vector<std::string>{"Björk", "Sigur Rós"}));
    EXPECT_EQ(Values(record, "R128_TRACK_GAIN"), std::vector<std::string>{"-512"});
    // The picture entry is decoded into a cover, so it must not also show up as a text field.
    EXPECT_FALSE(record.MetaExists("METADATA_BLOCK_PICTURE"));
    ASSERT_EQ(record.CoverGetCount(), 1u);
    const auto cover = Cover(record, 0);
    EXPECT_EQ(cover->GetType(), 3u);
    EXPECT_STREQ(cover->GetMimeType(), "image/jpeg");
    EXPECT_STREQ(cover->GetDescription(), "Front");
    EXPECT_EQ(Payload(store, *cover), FixtureBytes("cover.jpg"));

    EXPECT_STREQ(record.InfoGet("tag"), "Vorbis Comment");
    EXPECT_STREQ(record.InfoGet("tag_read"), "Vorbis Comment");
    // The 8 is the length of the "OpusTags" magic that opens the comment packet, and ParseComments
    // skips it before reading the vendor and the entries.
    const comment_list list = ParseComments(CommentPacket(FixtureBytes("opus.opus")), 8);
    ASSERT_EQ(list.entries.size(), 13u);
    std::int64_t sum = 0;
    for (const std::string& entry : list.entries) sum += static_cast<std::int64_t>(entry.size());
    // The expected size is only the sum of the raw entry lengths; the vendor string and the
    // four-byte length fields are left out.
    EXPECT_EQ(record.InfoGetInt("tag_size_prepended"), sum);
    EXPECT_FALSE(record.InfoExists("tool"));

    EXPECT_EQ(record.InfoGetInt("samplerate"), 48000);
    EXPECT_STREQ(record.InfoGet("codec"), "Opus");
    EXPECT_STREQ(record.InfoGet("mode"), "Mono");
    EXPECT_EQ(record.InfoGetInt("length_seconds"), 1);  // 0.5065 s, rounded half away from zero
    // Only a positive value is checked, because the bitrate depends on the fixture's encoded size.
    EXPECT_GT(record.InfoGetInt("bitrate"), 0);
    EXPECT_EQ(record.InfoGetInt("subsong"), 0);
    EXPECT_EQ(record.InfoGetInt("subsong_count"), 1);
}

// The stream header's input rate and channel layout, changed by byte surgery on OpusHead.
TEST_F(OpusFileTest, SampleRateIsAlways48000AndChannelsNameTheMode) {
    const std::string fixture = FixtureBytes("opus.opus");
    // The first packet is OpusHead, which is 19 bytes when the channel mapping family is 0; the
    // size assertion guards the fixed offsets patched below.
    const std::string head = Packets(fixture, 3001).at(0);
    ASSERT_EQ(head.size(), 19u);

    // Bytes 12 to 15 hold the input sample rate; the handler must still report 48000, so the rate
    // the encoder was given never leaks into "samplerate".
    std::string at_44100 = head;
    at_44100.replace(12, 4, Le32(44100));
    std::string stereo = head;
    // Byte 9 is the channel count.
    stereo[9] = 2;
    // 5.1: mapping family 1, four streams, two of them coupled, and the channel mapping.
    std::string surround = head;
    surround[9] = 6;
    // Byte 18 is the mapping family; family 1 requires the stream count, the coupled count and the
    // mapping table appended after the 19 fixed bytes.
    surround[18] = 1;
    surround += std::string("\x04\x02\x00\x04\x01\x02\x03\x05", 8);

    struct Case {
        const char* name;
        std::string head;
        const char* mode;
    };
    // The mode is "Mono" for one channel and "Stereo" for two; any other count is reported as the
    // number itself, so six channels give "6".
    for (const Case& c : {Case{"44100 Hz input", at_44100, "Mono"},
                          Case{"stereo", stereo, "Stereo"}, Case{"5.1", surround, "6"}}) {
        SCOPED_TRACE(c.name);
        // Only the head packet is swapped, so the comment packet and the audio stay those of the
        // fixture.
        const std::string path = Copy(ReplaceFirstPacket(fixture, c.head));
        meta_data::SMetaData_v2 record;
        ASSERT_EQ(handler.ReadHeader(path.c_str(), 0, record, abort), 1);
        EXPECT_EQ(record.InfoGetInt("samplerate"), 48000);
        EXPECT_STREQ(record.InfoGet("mode"), c.mode);
    }
}

// The new title is written in place and COMMENT is removed; the test then expects the file length
// to stay the same.
TEST_F(OpusFileTest, WritingATagThatFitsKeepsTheFileSize) {
    const std::string path = Copy(FixtureBytes("opus.opus"));
    const std::string original = velora_test::read_whole_file(path);
    meta_data::SMetaData_v2 record;
    ASSERT_EQ(handler.ReadTag(path.c_str(), 0, record, 0, store, abort), 1);
    record.MetaSet("title", "New title");
    record.MetaRemove("COMMENT");
    ASSERT_EQ(handler.WriteTag(path.c_str(), 0, record, 0, store, abort), 1);

    const std::string written = velora_test::read_whole_file(path);
    EXPECT_EQ(written.size(), original.size());
    // CheckStructure answers an empty string when the Ogg pages of the written file are well
    // formed.
    EXPECT_EQ(CheckStructure(written), "");
    meta_data::SMetaData_v2 back;
    ASSERT_EQ(handler.ReadTag(path.c_str(), 0, back, 0, store, abort), 1);
    EXPECT_EQ(Values(back, "title"), std::vector<std::string>{"New title"});
    EXPECT_FALSE(back.MetaExists("COMMENT"));
    EXPECT_EQ(Values(back, "artist"), (std::vector<std::string>{"Björk", "Sigur Rós"}));
    EXPECT_EQ(back.CoverGetCount(), 1u);
    // Only the edited file remains in the folder, so no temporary file is left behind after the
    // write.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.opus"});
}

TEST_F(OpusFileTest, LargeCoverIsWrittenAndReadBack) {
    const std::string path = Copy(FixtureBytes("opus.opus"));
    meta_data::SMetaData_v2 record;
    ASSERT_EQ(handler.ReadTag(path.c_str(), 0, record, 0, store, abort), 1);
    // AddCover appends a type-4 PNG cover named "Back" whose bytes come from BigCover, alongside
    // the JPEG cover the fixture already holds.
    AddCover(record, store, 4, "image/png", "Back", BigCover());
    ASSERT_EQ(handler.WriteTag(path.c_str(), 0, record, 0, store, abort), 1);

    EXPECT_EQ(CheckStructure(velora_test::read_whole_file(path)), "");
    meta_data::SMetaData_v2 back;
    meta_data::SMetaDataInMemoryStore fresh;
    // A fresh store is used so that the payloads must come from the file and not from the store
    // that held them while writing.
    ASSERT_EQ(handler.ReadData(path.c_str(), 0, back, 0, fresh, abort), 1);
    ASSERT_EQ(back.CoverGetCount(), 2u);
    EXPECT_EQ(Cover(back, 1)->GetType(), 4u);
    EXPECT_STREQ(Cover(back, 1)->GetDescription(), "Back");
    EXPECT_EQ(Payload(fresh, *Cover(back, 1)), BigCover());
    // The existing cover keeps index 0 and the added cover follows it at index 1.
    EXPECT_EQ(Payload(fresh, *Cover(back, 0)), FixtureBytes("cover.jpg"));
    EXPECT_EQ(back.InfoGetInt("samplerate"), 48000);
    EXPECT_EQ(back.InfoGetInt("length_seconds"), 1);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.opus"});
}

TEST_F(OpusFileTest, RemovingKeepsTheVendorAndLeavesNoComments) {
    const std::string path = Copy(FixtureBytes("opus.opus"));
    const std::size_t size = velora_test::read_whole_file(path).size();
    // RemoveTag answers 1 and must keep the file length.
    ASSERT_EQ(handler.RemoveTag(path.c_str(), 0, -1, abort), 1);
    const std::string written = velora_test::read_whole_file(path);
    EXPECT_EQ(written.size(), size);
    const std::string vendor = "libopus 1.3.1, libopusenc 0.2.1";
    // The packet must begin with the magic, the vendor length, the unchanged vendor and an entry
    // count of 0.
    EXPECT_EQ(CommentPacket(written).substr(0, 8 + 4 + vendor.size() + 4),
              "OpusTags" + Le32(static_cast<std::uint32_t>(vendor.size())) + vendor + Le32(0));

    // A file without comments: "tag" stays as it was, the comment size is 0.
    meta_data::SMetaData_v2 record;
    // "tag" is set beforehand to show that reading a file with no comments leaves this key
    // untouched instead of clearing it.
    record.InfoSet("tag", "set before");
    ASSERT_EQ(handler.ReadTag(path.c_str(), 0, record, 0, store, abort), 1);
    EXPECT_STREQ(record.InfoGet("tag"), "set before");
    EXPECT_EQ(record.InfoGetInt("tag_size_prepended"), 0);
    EXPECT_EQ(record.MetaGetCount(), 0u);
    EXPECT_EQ(record.CoverGetCount(), 0u);
}

// Names are renamed on reading and back on writing; the caller's record stays as it was.
TEST_F(OpusFileTest, FieldMappingsApplyBothWays) {
    const std::string path = Copy(FixtureBytes("opus.opus"));
    // The mapping is process-wide state, so RemoveFieldMappings below must run before the file is
    // read back under the original name.
    AddFieldMapping("VorbisComment", "R128_TRACK_GAIN", "Track Gain");
    meta_data::SMetaData_v2 record;
    ASSERT_EQ(handler.ReadTag(path.c_str(), 0, record, 0, store, abort), 1);
    EXPECT_EQ(Values(record, "Track Gain"), std::vector<std::string>{"-512"});
    record.MetaSet("Track Gain", "-256");
    ASSERT_EQ(handler.WriteTag(path.c_str(), 0, record, 0, store, abort), 1);
    // WriteTag renames a copy of the fields, so the caller's record still holds the mapped name.
    EXPECT_EQ(Values(record, "Track Gain"), std::vector<std::string>{"-256"});
    RemoveFieldMappings();

    meta_data::SMetaData_v2 back;
    ASSERT_EQ(handler.ReadTag(path.c_str(), 0, back, 0, store, abort), 1);
    EXPECT_EQ(Values(back, "R128_TRACK_GAIN"), std::vector<std::string>{"-256"});
    EXPECT_FALSE(back.MetaExists("Track Gain"));
}

TEST_F(OpusFileTest, FilesThatAreNotOpusFailEverySlot) {
    struct Case {
        const char* name;
        std::string content;
    };
    for (const Case& c :
         {Case{"text", std::string(3000, 'x')}, Case{"vorbis", FixtureBytes("vorbis.ogg")},
          Case{"empty", std::string()}}) {
        SCOPED_TRACE(c.name);
        const std::string path = Copy(c.content);
        meta_data::SMetaData_v2 record;
        // The record holds a field, so WriteTag does have something it could write.
        record.MetaSet("TITLE", "x");
        EXPECT_EQ(handler.ReadTag(path.c_str(), 0, record, 0, store, abort), -1);
        EXPECT_EQ(handler.ReadHeader(path.c_str(), 0, record, abort), -1);
        EXPECT_EQ(handler.ReadData(path.c_str(), 0, record, 0, store, abort), -1);
        // A Vorbis stream keeps its comment header: it is not rewritten as OpusTags.
        EXPECT_EQ(handler.WriteTag(path.c_str(), 0, record, 0, store, abort), -1);
        EXPECT_EQ(handler.RemoveTag(path.c_str(), 0, 0, abort), -1);
        // Every one of the five calls must fail without changing a single byte of the file.
        EXPECT_TRUE(SameBytes(velora_test::read_whole_file(path), c.content));
    }
    meta_data::SMetaData_v2 record;
    // folder.file only names a path in the folder; since nothing is written there, ReadData and
    // WriteTag must fail on a file that does not exist.
    const std::string missing = folder.file("missing.opus");
    EXPECT_EQ(handler.ReadData(missing.c_str(), 0, record, 0, store, abort), -1);
    EXPECT_EQ(handler.WriteTag(missing.c_str(), 0, record, 0, store, abort), -1);
}

}  // namespace
