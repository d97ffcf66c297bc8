/*
 * Tests the Vorbis comment reader and writer. ReadEntry turns each "NAME=value" entry into a
 * record field or, for a picture entry read from Ogg with a store, into a cover whose bytes go to
 * the store under their MD5 key. FieldEntries and OggEntries turn a record back into entries, with
 * covers placed after the fields through CoverPicture and RenderPictureBlock. Picture blocks and
 * comment packets are also built and parsed directly, to pin their byte layout and to check that
 * any length running past the end throws a truncation exception.
 */
#include "formats/vorbis_comment.h"

#include "core/base64.h"
#include "core/exceptions.h"
#include "core/stream_io.h"
#include "support/log_capture.h"
#include "support/record_helpers.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorbis_comment;

namespace {

using bytes = std::vector<std::uint8_t>;

// Reads a whole fixture file from the directory given at build time in VELORA_FIXTURES_DIR.
std::string Fixture(const char* name) {
    return velora_test::read_whole_file(std::string(VELORA_FIXTURES_DIR) + "/" + name);
}

bytes ImageBytes(std::size_t size) {
    bytes data(size);
    // Each byte is i * 13 + 1 kept to its low 8 bits (1, 14, 27, …), so neighbouring bytes differ
    // and a shifted or stale buffer shows up in a comparison.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return data;
}

TPictureBlock Picture(std::uint32_t type, std::string mime, std::string description, bytes data) {
    TPictureBlock picture;
    picture.type = type;
    picture.mime_type = std::move(mime);
    picture.description = std::move(description);
    picture.data = std::move(data);
    return picture;
}

// Builds the entry as a file would hold it: the rendered block in base64 behind a lower-case name,
// which the reader must match without regard to case.
std::string PictureEntryText(const TPictureBlock& picture) {
    const bytes block = RenderPictureBlock(picture);
    pfc::stringLite text;
    pfc::base64_encode(text, block.data(), block.size());
    return std::string("metadata_block_picture=") + text.c_str();
}

using velora_test::Cover;
using velora_test::Values;

// The entry_result of each read is dropped here; tests that check results call ReadEntry
// themselves.
void ReadAll(const std::vector<std::string>& entries, container kind,
             meta_data::IMetaData_v2& record, meta_data::IMetaDataCoverStore* store) {
    for (const std::string& entry : entries) ReadEntry(entry, kind, record, store);
}

TEST(VorbisCommentRead, EntriesBecomeFieldsInOrderWithCaseBlindNames) {
    meta_data::SMetaData_v2 record;
    // Six entries give four fields. "TITLE" has no "=" and adds nothing, "ARTIST=B" joins "artist"
    // as its second value, and "=nameless" becomes a field with an empty name at index 3.
    ReadAll({"artist=A", "TITLE", "ARTIST=B", "comment=", "Title=T=1", "=nameless"},
            container::flac, record, nullptr);
    ASSERT_EQ(record.MetaGetCount(), 4u);
    // The field keeps the spelling of its first entry, while a lookup by "ARTIST" still finds both
    // values.
    EXPECT_STREQ(record.MetaEnumName(0), "artist");
    EXPECT_EQ(Values(record, "ARTIST"), (std::vector<std::string>{"A", "B"}));
    EXPECT_STREQ(record.MetaEnumName(1), "comment");
    EXPECT_EQ(Values(record, "comment"), (std::vector<std::string>{""}));
    // The name ends at the first "=": later ones belong to the value.
    EXPECT_EQ(Values(record, "title"), (std::vector<std::string>{"T=1"}));
    EXPECT_STREQ(record.MetaEnumName(3), "");
}

TEST(VorbisCommentRead, InvalidUtf8InNameOrValueDropsOnlyThatEntry) {
    meta_data::SMetaData_v2 record;
    // "\xff" never occurs in UTF-8, and a lone "\xc3" is a two-byte sequence cut short.
    const std::vector<std::string> entries = {"BAD\xff=x", "GOOD=caf\xc3\xa9", "VALUE=\xc3",
                                              "LAST=1"};
    std::vector<entry_result> results;
    for (const auto& entry : entries) {
        results.push_back(ReadEntry(entry, container::ogg, record, nullptr));
    }
    // A skipped entry does not stop the read: "LAST" after it still becomes a field.
    EXPECT_EQ(results, (std::vector<entry_result>{entry_result::skipped, entry_result::field,
                                                  entry_result::skipped, entry_result::field}));
    ASSERT_EQ(record.MetaGetCount(), 2u);
    EXPECT_EQ(Values(record, "GOOD"), (std::vector<std::string>{"caf\xc3\xa9"}));
}

TEST(VorbisCommentRead, PictureEntryIsCoverInOggAndFieldInFlac) {
    const std::string png = Fixture("cover.png");
    // The two-byte UTF-8 letter in the description checks that non-ASCII text survives the block.
    const std::string entry =
        PictureEntryText(Picture(4, "image/png", "Back \xc3\x86", bytes(png.begin(), png.end())));

    meta_data::SMetaDataInMemoryStore store;
    meta_data::SMetaData_v2 ogg;
    EXPECT_EQ(ReadEntry(entry, container::ogg, ogg, &store), entry_result::cover);
    EXPECT_EQ(ogg.MetaGetCount(), 0u);
    ASSERT_EQ(ogg.CoverGetCount(), 1u);
    std::shared_ptr<meta_data::IMetaDataCover> cover;
    ogg.CoverGet(0, cover);
    EXPECT_EQ(cover->GetType(), 4u);
    EXPECT_STREQ(cover->GetMimeType(), "image/png");
    EXPECT_STREQ(cover->GetDescription(), "Back \xc3\x86");
    EXPECT_EQ(cover->GetSize(), png.size());
    // The record's cover holds only the MD5 key; the image bytes come from the store by that key.
    auto payload = store.GetCoverData(cover->GetMD5());
    ASSERT_TRUE(payload);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload->GetData()), payload->GetSize()),
              png);

    meta_data::SMetaData_v2 flac;
    // In FLAC the same entry stays a plain field even though a store is given, and the upper-case
    // lookup finds the lower-case name.
    EXPECT_EQ(ReadEntry(entry, container::flac, flac, &store), entry_result::field);
    EXPECT_EQ(flac.CoverGetCount(), 0u);
    EXPECT_TRUE(flac.MetaExists("METADATA_BLOCK_PICTURE"));

    // Without a store the picture cannot be kept and is skipped, never turned into a field.
    meta_data::SMetaData_v2 no_store;
    EXPECT_EQ(ReadEntry(entry, container::ogg, no_store, nullptr), entry_result::skipped);
    EXPECT_TRUE(no_store.IsEmpty());
}

// A picture the store already holds is dropped and its buffer reused for the next decode: the
// pooled payloads must keep their own bytes whatever is decoded after them.
TEST(VorbisCommentRead, RepeatedAndNewPicturesKeepTheirOwnBytes) {
    // The second image differs from a 7000-byte run of the same pattern only in byte 0, and the
    // smaller one is a 3000-byte prefix of the first. A pooled buffer that kept bytes from an
    // earlier decode would therefore not match the image it claims to hold.
    const bytes first = ImageBytes(5000);
    bytes second = ImageBytes(7000);
    second[0] ^= 0xFF;
    const bytes smaller(first.begin(), first.begin() + 3000);
    meta_data::SMetaDataInMemoryStore store;
    std::vector<std::string> keys;
    for (const bytes* data :
         std::vector<const bytes*>{&first, &first, &second, &first, &smaller, &second}) {
        meta_data::SMetaData_v2 record;
        ASSERT_EQ(ReadEntry(PictureEntryText(Picture(3, "image/jpeg", "", *data)), container::ogg,
                            record, &store),
                  entry_result::cover);
        keys.emplace_back(Cover(record, 0)->GetMD5());
    }
    EXPECT_EQ(store.CoverCount(), 3u);
    EXPECT_EQ(keys[0], keys[1]);
    EXPECT_EQ(keys[0], keys[3]);
    EXPECT_EQ(keys[2], keys[5]);
    const std::pair<std::size_t, const bytes*> expected[] = {
        {0, &first}, {2, &second}, {4, &smaller}};
    for (const auto& [index, data] : expected) {
        const auto payload = store.GetCoverData(keys[index].c_str());
        ASSERT_TRUE(payload);
        EXPECT_EQ(bytes(payload->GetData(), payload->GetData() + payload->GetSize()), *data);
        // The key is the MD5 of the image bytes alone, which is why equal images share one key.
        EXPECT_EQ(keys[index], meta_data::PayloadMD5(data->data(), data->size()));
    }
}

TEST(VorbisCommentRead, PictureNeedsElevenBytesOfData) {
    meta_data::SMetaDataInMemoryStore store;
    meta_data::SMetaData_v2 record;
    // The MIME type and description are empty here, so the ten-byte case is refused on its data
    // alone.
    EXPECT_EQ(ReadEntry(PictureEntryText(Picture(3, "", "", ImageBytes(10))), container::ogg,
                        record, &store),
              entry_result::skipped);
    EXPECT_EQ(ReadEntry(PictureEntryText(Picture(3, "", "", ImageBytes(11))), container::ogg,
                        record, &store),
              entry_result::cover);
    ASSERT_EQ(record.CoverGetCount(), 1u);
    std::shared_ptr<meta_data::IMetaDataCover> cover;
    record.CoverGet(0, cover);
    // Empty MIME type and description are not set: the cover keeps its defaults.
    EXPECT_STREQ(cover->GetMimeType(), "");
    EXPECT_EQ(cover->GetSize(), 11u);
}

TEST(VorbisCommentPicture, RoundTripKeepsEveryField) {
    TPictureBlock picture = Picture(20, "image/jpeg", "d", ImageBytes(40));
    picture.width = 16;
    picture.height = 12;
    picture.depth = 24;
    picture.colors = 7;
    const bytes block = RenderPictureBlock(picture);
    // 32 bytes of fixed fields (eight 32-bit integers: type, MIME length, description length,
    // width, height, depth, colours and data length), plus 10 for "image/jpeg", 1 for "d" and 40
    // of data, make 83.
    EXPECT_EQ(block.size(), 32u + 10u + 1u + 40u);
    // Big-endian integers: type, then the MIME length.
    EXPECT_EQ(bytes(block.begin(), block.begin() + 8), (bytes{0, 0, 0, 20, 0, 0, 0, 10}));
    const TPictureBlock parsed = ParsePictureBlock(block.data(), block.size());
    EXPECT_EQ(parsed.type, 20u);
    EXPECT_EQ(parsed.mime_type, "image/jpeg");
    EXPECT_EQ(parsed.description, "d");
    EXPECT_EQ(parsed.width, 16u);
    EXPECT_EQ(parsed.height, 12u);
    EXPECT_EQ(parsed.depth, 24u);
    EXPECT_EQ(parsed.colors, 7u);
    EXPECT_EQ(parsed.data, picture.data);
}

// Every way a block can be short or claim more than it holds is refused; a huge declared length
// must not be allocated (the sanitizer build would report a 4 GiB allocation).
TEST(VorbisCommentPicture, DamagedBlocksAreRefused) {
    // Layout of this block: type 4 bytes, MIME length 4, "image/png" 9, description length 4,
    // "desc" 4, then four size fields and the data length.
    const bytes good = RenderPictureBlock(Picture(3, "image/png", "desc", ImageBytes(20)));
    auto with_u32 = [&](std::size_t offset, std::uint32_t value) {
        bytes out = good;
        out[offset] = static_cast<std::uint8_t>(value >> 24);
        out[offset + 1] = static_cast<std::uint8_t>(value >> 16);
        out[offset + 2] = static_cast<std::uint8_t>(value >> 8);
        out[offset + 3] = static_cast<std::uint8_t>(value);
        return out;
    };
    // 4 + 4 + 9 + 4 + 4 + 16 = 41, where the data length field starts; the description length sits
    // at offset 17.
    const std::size_t data_length_offset = 4 + 4 + 9 + 4 + 4 + 16;
    struct Case {
        const char* what;
        bytes block;
    };
    // Each case throws the same truncation exception, from an empty block up to a 4 GiB data
    // length.
    const Case cases[] = {
        {"empty", {}},
        {"type cut short", bytes(good.begin(), good.begin() + 3)},
        {"cut inside the MIME type", bytes(good.begin(), good.begin() + 12)},
        {"MIME length beyond the end", with_u32(4, 0xFFFFFFFFu)},
        {"description length beyond the end", with_u32(17, 0x7FFFFFFFu)},
        {"data length one beyond the end", with_u32(data_length_offset, 21)},
        {"data length 4 GiB", with_u32(data_length_offset, 0xFFFFFFFFu)},
        {"data cut short", bytes(good.begin(), good.end() - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(ParsePictureBlock(c.block.data(), c.block.size()),
                     stream_io::exception_io_data_truncation);
    }
    EXPECT_NO_THROW(ParsePictureBlock(good.data(), good.size()));
}

// A picture entry that does not decode into a whole block (no zero-filling of missing data)
// does not fail the read: it stays a field named as in the file, one log line names it, and the
// writers put it back unchanged, so that it reads the same way again.
TEST(VorbisCommentPicture, UndecodablePictureEntryStaysAField) {
    bytes cut = RenderPictureBlock(Picture(3, "image/png", "", ImageBytes(30)));
    // Dropping 5 of the 30 data bytes leaves the declared data length past the end of the block.
    cut.resize(cut.size() - 5);
    pfc::stringLite cut_text;
    pfc::base64_encode(cut_text, cut.data(), cut.size());
    const std::string cut_entry = std::string("METADATA_BLOCK_PICTURE=") + cut_text.c_str();
    struct Case {
        const char* what;
        std::string entry;
        std::string field;  // the entry as the record gives it back
    };
    const Case cases[] = {
        {"data length past the end", cut_entry, cut_entry},
        {"too short for a block", "metadata_block_picture=AAAAAwAAAAlpbWFnZS9wbmc=",
         "metadata_block_picture=AAAAAwAAAAlpbWFnZS9wbmc="},
        {"empty", "Metadata_Block_Picture=", "Metadata_Block_Picture="},
        {"name up to a zero byte", std::string("METADATA_BLOCK_PICTURE\0x=AAAA", 29),
         "METADATA_BLOCK_PICTURE=AAAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        meta_data::SMetaDataInMemoryStore store;
        meta_data::SMetaData_v2 record;
        velora_test::log_capture log;
        EXPECT_EQ(ReadEntry(c.entry, container::ogg, record, &store), entry_result::field);
        EXPECT_EQ(record.CoverGetCount(), 0u);
        ASSERT_EQ(log.lines.size(), 1u);
        // The log line is checked only for the field name, the text before the first "=".
        EXPECT_NE(log.lines[0].find(c.field.substr(0, c.field.find('='))), std::string::npos);

        // The store is empty, so the entry is written back as the field it was read as. Reading
        // that output again gives the same entry, so repeated saves do not drift.
        const std::vector<std::string> written = OggEntries({}, record, store);
        EXPECT_EQ(written, std::vector<std::string>{c.field});
        meta_data::SMetaData_v2 again;
        EXPECT_EQ(ReadEntry(written[0], container::ogg, again, &store), entry_result::field);
        EXPECT_EQ(FieldEntries(again), written);
    }
}

class VorbisCommentWrite : public ::testing::Test {
protected:
    void AddCover(std::uint32_t type, const char* mime, const char* description,
                  const bytes& data) {
        // Puts the bytes in the fixture's store and the cover in the record, so the writers below
        // find every payload they need.
        velora_test::AddCover(record, store, type, mime, description,
                              std::string(data.begin(), data.end()));
    }

    meta_data::SMetaDataInMemoryStore store;
    meta_data::SMetaData_v2 record;
};

TEST_F(VorbisCommentWrite, FieldEntriesFollowRecordOrderAndSkipEverythingElse) {
    record.MetaAdd("ARTIST", "Bj\xc3\xb6rk");
    record.MetaAdd("title", "T");
    record.MetaAdd("artist", "Sigur R\xc3\xb3s");
    record.MetaAdd("Comment", "");
    record.InfoSet("codec", "FLAC");
    AddCover(3, "image/png", "", ImageBytes(20));
    auto binary = std::make_shared<meta_data::SMetaDataBinary_v2>();
    auto binary_data = std::make_shared<meta_data::SMetaDataBinaryData>();
    binary_data->SetData("abc", 3);
    record.BinaryAdd(binary, binary_data, store);

    // Values are grouped by field in record order: both ARTIST values come before "title",
    // although "artist" was added after it. Info values, covers and binary data give no entries,
    // and an empty value still gives "Comment=".
    EXPECT_EQ(FieldEntries(record),
              (std::vector<std::string>{"ARTIST=Bj\xc3\xb6rk", "ARTIST=Sigur R\xc3\xb3s", "title=T",
                                        "Comment="}));
}

TEST(VorbisCommentNames, OnlyPrintableAsciiUpToBraceWithoutEquals) {
    EXPECT_TRUE(IsValidFieldName("REPLAYGAIN_TRACK_GAIN"));
    // Space (0x20) through "}" (0x7D) are allowed, "~" (0x7E) is not, and the empty name is valid.
    EXPECT_TRUE(IsValidFieldName(" !}{ "));
    EXPECT_TRUE(IsValidFieldName(""));
    for (const char* name : {"A=B", "TILDE~", "T\xc3\xafTLE", "TAB\t", "DEL\x7f"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsValidFieldName(name));
    }
}

TEST_F(VorbisCommentWrite, OggEntriesPutCoversAfterFieldsAndReadBack) {
    record.MetaAdd("TITLE", "x");
    AddCover(3, "image/png", "Front", ImageBytes(30));
    AddCover(4, "image/jpeg", "", ImageBytes(12));
    const std::vector<std::string> entries = OggEntries({}, record, store);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], "TITLE=x");
    ASSERT_EQ(entries[1].rfind("METADATA_BLOCK_PICTURE=", 0), 0u);
    // Standard base64 with "=" padding: a 30 + 9 + 5 + 32 = 76-byte block gives 104 characters.
    EXPECT_EQ(entries[1].size(), 23u + 104u);
    EXPECT_EQ(entries[1].back(), '=');

    // A separate store shows that the entries carry the whole image rather than a key into the
    // first store.
    meta_data::SMetaDataInMemoryStore other_store;
    meta_data::SMetaData_v2 back;
    ReadAll(entries, container::ogg, back, &other_store);
    ASSERT_EQ(back.CoverGetCount(), 2u);
    std::shared_ptr<meta_data::IMetaDataCover> first, second;
    back.CoverGet(0, first);
    back.CoverGet(1, second);
    EXPECT_EQ(first->GetType(), 3u);
    EXPECT_STREQ(first->GetDescription(), "Front");
    EXPECT_EQ(first->GetSize(), 30u);
    EXPECT_EQ(second->GetType(), 4u);
    EXPECT_STREQ(second->GetMimeType(), "image/jpeg");
    EXPECT_EQ(Values(back, "TITLE"), (std::vector<std::string>{"x"}));
}

TEST_F(VorbisCommentWrite, CoverWithoutPayloadIsAnError) {
    record.MetaAdd("TITLE", "x");
    AddCover(3, "image/png", "", ImageBytes(30));
    meta_data::SMetaDataInMemoryStore empty_store;
    // The cover's bytes are absent from this store, so both the whole write and the single cover
    // conversion throw.
    EXPECT_THROW(OggEntries({}, record, empty_store), exception_cover_payload_missing);
    std::shared_ptr<meta_data::IMetaDataCover> cover;
    record.CoverGet(0, cover);
    EXPECT_THROW(CoverPicture(*cover, empty_store), exception_cover_payload_missing);
    const TPictureBlock picture = CoverPicture(*cover, store);
    EXPECT_EQ(picture.data, ImageBytes(30));
    // Thirty pattern bytes are no image header, so the size fields stay zero.
    EXPECT_EQ(picture.width, 0u);
}

// Pictures the engine can measure carry their width, height and colour depth, in picture
// blocks and in Ogg picture entries alike; anything else keeps zeros.
TEST_F(VorbisCommentWrite, PicturesCarryTheSizeTheirHeaderGives) {
    struct Case {
        const char* mime;
        std::string data;
        std::uint32_t width, height, depth;
    };
    const bytes unknown = ImageBytes(30);
    const Case cases[] = {
        {"image/png", velora_test::CoverPngHeaderSized(240, 180), 240, 180, 32},
        {"image/jpeg", Fixture("cover.jpg"), 16, 12, 24},
        {"image/gif", std::string("GIF89a\x05\x00\x03\x00\x00\x00\x00", 13), 5, 3, 0},
        {"image/png", std::string(unknown.begin(), unknown.end()), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mime);
        // Clearing the covers first leaves exactly one cover per case, read back at index 0.
        record.CoverRemoveAll();
        AddCover(3, c.mime, "", bytes(c.data.begin(), c.data.end()));
        const TPictureBlock picture = CoverPicture(*Cover(record, 0), store);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(picture.depth, c.depth);
        EXPECT_EQ(picture.colors, 0u);

        const std::vector<std::string> entries = OggEntries({}, record, store);
        ASSERT_EQ(entries.size(), 1u);
        // Offset 23 skips "METADATA_BLOCK_PICTURE=" to reach the base64 text.
        const bytes block = pfc::base64_decode(std::string_view(entries[0]).substr(23));
        const TPictureBlock parsed = ParsePictureBlock(block.data(), block.size());
        EXPECT_EQ(parsed.width, c.width);
        EXPECT_EQ(parsed.height, c.height);
        EXPECT_EQ(parsed.depth, c.depth);
    }
}

TEST(VorbisCommentPacket, BuildsTheDocumentedLayout) {
    // Packet type 3 and "vorbis", the little-endian vendor length 3 and "ven", an entry count of
    // 2, entries of lengths 3 and 0, then framing byte 1 because the last argument is true.
    const bytes vorbis = BuildCommentPacket(kVorbisMagic, "ven", {"A=1", ""}, true);
    const bytes expected_vorbis = {3, 'v', 'o', 'r', 'b', 'i', 's', 3, 0, 0,
                                   0, 'v', 'e', 'n', 2,   0,   0,   0, 3, 0,
                                   0, 0,   'A', '=', '1', 0,   0,   0, 0, 1};
    EXPECT_EQ(vorbis, expected_vorbis);

    const bytes opus = BuildCommentPacket(kOpusMagic, "", {}, false);
    // Eight bytes of magic, then zero vendor length and zero entries, with no framing byte since
    // the last argument is false.
    const bytes expected_opus = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(opus, expected_opus);
}

TEST(VorbisCommentPacket, ParsesBackAndIgnoresFramingAndPadding) {
    bytes packet = BuildCommentPacket(kOpusMagic, "libopus 1.3.1", {"TITLE=a", "X="}, false);
    packet.resize(packet.size() + 100, 0);
    // The third argument is the magic's length (8 for OpusTags here, 7 for the Vorbis header
    // below); the 100 trailing zero bytes are left unread.
    const TCommentPacket parsed = ParseCommentPacket(packet.data(), packet.size(), 8);
    EXPECT_EQ(parsed.vendor, "libopus 1.3.1");
    EXPECT_EQ(parsed.entries, (std::vector<std::string>{"TITLE=a", "X="}));
}

TEST(VorbisCommentPacket, DeclarationsBeyondTheEndAreRefused) {
    const bytes good = BuildCommentPacket(kVorbisMagic, "v", {"A=1"}, true);
    auto patched = [&](std::size_t offset, std::uint32_t value) {
        bytes out = good;
        // Comment packet integers are little-endian, unlike the big-endian picture block.
        for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return out;
    };
    struct Case {
        const char* what;
        bytes packet;
    };
    // Offsets in this packet: vendor length at 7, "v" at 11, entry count at 12 and the first
    // entry's length at 16.
    const Case cases[] = {
        {"magic only", bytes(good.begin(), good.begin() + 7)},
        {"vendor length beyond the end", patched(7, 0xFFFFFFF0u)},
        {"entry count of 4 billion", patched(12, 0xFFFFFFFFu)},
        {"entry count one too high", patched(12, 2)},
        {"entry length beyond the end", patched(16, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(ParseCommentPacket(c.packet.data(), c.packet.size(), 7),
                     stream_io::exception_io_data_truncation);
    }
}

}  // namespace
