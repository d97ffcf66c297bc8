/*
 * Tests the popularimeter rating reader and writer, the unique file identifier frames and the
 * user-defined text name table. Each payload is built by hand from an owner string with its zero
 * terminator, a rating byte and an optional big-endian play counter. It is then either read into a
 * record and compared as one field name and value, or produced by PopularimeterRatings from a
 * one-field record and compared byte for byte. The writers take an ID3v2FieldMarks sized to the
 * record, which they set for each field they consume, and they can be handed old frames to reuse.
 */
#include "formats/id3v2/id3v2_ratings.h"

#include "formats/id3v2/id3v2_bytes.h"
#include "formats/id3v2/id3v2_exceptions.h"
#include "formats/id3v2/txxx_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace id3v2_bytes;

// Wraps a payload as a POPM frame with an empty third member, so tests need only give the payload
// bytes.
TID3v2Frame Popm(const Bytes& payload) {
    return TID3v2Frame{ID3v2FrameId("POPM"), payload, {}};
}

// The zero byte ends the owner string, which the reader expects before the rating byte.
Bytes Owner(std::string_view owner) {
    return S(owner) + B({0});
}

// Field name and first value of the single field the frame produced.
std::pair<std::string, std::string> ReadPopm(const Bytes& payload) {
    meta_data::SMetaData_v2 record;
    ReadPopularimeterFrame(Popm(payload), record);
    // Any count other than one, including none, gives an empty pair, so the comparison fails
    // visibly instead of reading a missing field.
    if (record.MetaGetCount() != 1)
        return {"", ""};
    return {record.MetaEnumName(0), record.MetaEnumValue(0, 0)};
}

using Field = std::pair<std::string, std::string>;

TEST(PopularimeterTest, ReadsByOwner) {
    // A recognised owner with a rating on the half-star steps reads as a named rating field, where
    // 242 becomes 4.5, and the play counter of 9 is not shown.
    EXPECT_EQ(ReadPopm(Owner(RatingOwnerMM) + B({242, 0, 0, 0, 9})), (Field{"RATING MM", "4.5"}));
    // The owner matches in any letter case, and 13 reads as half a star.
    EXPECT_EQ(ReadPopm(Owner("NO@EMAIL") + B({13})), (Field{"RATING MM", "0.5"}));
    // A rating byte off the steps falls back to the full owner|rating|counter form, with the owner
    // spelled as the constant is.
    EXPECT_EQ(ReadPopm(Owner(RatingOwnerMM) + B({100, 0, 0, 0, 9})),
              (Field{"POPULARIMETER", "no@email|100|9"}));
    // For this owner a byte that is no step stays its number, while 196 on the next line becomes
    // 4.
    EXPECT_EQ(ReadPopm(Owner(RatingOwnerWinamp) + B({100})), (Field{"RATING WINAMP", "100"}));
    EXPECT_EQ(ReadPopm(Owner(RatingOwnerWinamp) + B({196})), (Field{"RATING WINAMP", "4"}));
    EXPECT_EQ(ReadPopm(Owner("Windows Media Player 9 Series") + B({255, 0, 0, 0, 0})),
              (Field{"RATING WMP", "5"}));
    // For the owner that bare values are written under, only the rating is shown, even with a
    // counter of 256.
    EXPECT_EQ(ReadPopm(Owner("Velora") + B({5, 0, 0, 1, 0})), (Field{"POPULARIMETER", "5"}));
    // The counter is read from its first four bytes, big-endian (0,0,1,0 is 256), and the byte
    // after them is ignored.
    EXPECT_EQ(ReadPopm(Owner("x") + B({7, 0, 0, 1, 0, 0xFF})), (Field{"POPULARIMETER", "x|7|256"}));
}

// Truncated payloads give partial values instead of failing, built only from the bytes present.
TEST(PopularimeterTest, ShortFramesReadWhatIsThere) {
    EXPECT_EQ(ReadPopm(Owner("x") + B({7})), (Field{"POPULARIMETER", "x|7"}));
    // Two counter bytes read as one big-endian number: 1 and 2 give 258.
    EXPECT_EQ(ReadPopm(Owner("x") + B({7, 1, 2})), (Field{"POPULARIMETER", "x|7|258"}));
    // With no rating byte the rating reads as 0.
    EXPECT_EQ(ReadPopm(Owner("x")), (Field{"POPULARIMETER", "x|0"}));
    // Without a terminator the whole payload is taken as the owner.
    EXPECT_EQ(ReadPopm(S("no terminator")), (Field{"POPULARIMETER", "no terminator|0"}));
}

// Writes one field and returns the payload of the lone frame, or empty bytes when the count is not
// one; it also checks that the field was marked as consumed.
Bytes PopmPayload(const char* field, const char* value) {
    meta_data::SMetaData_v2 record;
    record.MetaSet(field, value);
    ID3v2FieldMarks marks(record.MetaGetCount());
    TID3v2Tag tag;
    PopularimeterRatings(field, record, tag, marks);
    EXPECT_TRUE(marks.get(0));
    return tag.frames.size() == 1 ? tag.frames.front().payload : Bytes{};
}

TEST(PopularimeterTest, WritesEachRatingField) {
    const Bytes mm = Owner(RatingOwnerMM);
    const Bytes counter0 = B({0, 0, 0, 0});
    // Named ratings are written with their field's owner and a four-byte zero counter; 4.5 becomes
    // 242.
    EXPECT_EQ(PopmPayload("RATING MM", "4.5"), mm + B({242}) + counter0);
    // A comma decimal, and stars with a trailing dash for the half, give the same byte as 4.5.
    EXPECT_EQ(PopmPayload("RATING MM", "4,5"), mm + B({242}) + counter0);
    EXPECT_EQ(PopmPayload("RATING MM", "****-"), mm + B({242}) + counter0);
    EXPECT_EQ(PopmPayload("RATING MM", "***"), mm + B({128}) + counter0);
    EXPECT_EQ(PopmPayload("RATING MM", "-"), mm + B({13}) + counter0);
    // 3.7 is not on a step and is written as byte 3.
    EXPECT_EQ(PopmPayload("RATING MM", "3.7"), mm + B({3}) + counter0);
    // Frames for this owner are written with no counter at all.
    EXPECT_EQ(PopmPayload("RATING WMP", "3"), Owner("Windows Media Player 9 Series") + B({128}));
    EXPECT_EQ(PopmPayload("RATING WINAMP", "7"), Owner(RatingOwnerWinamp) + B({7}) + counter0);
    EXPECT_EQ(PopmPayload("RATING WINAMP", "1"), Owner(RatingOwnerWinamp) + B({1}) + counter0);
    // A bare number goes under the writer's own owner, with no counter.
    EXPECT_EQ(PopmPayload("POPULARIMETER", "200"), Owner("Velora") + B({200}));
    // In the full form the counter takes four big-endian bytes, so 34 is written as 0x22.
    EXPECT_EQ(PopmPayload("POPULARIMETER", "a|12|34"), Owner("a") + B({12, 0, 0, 0, 0x22}));
    // Stars are accepted in the rating position of the full form too, and four give 196.
    EXPECT_EQ(PopmPayload("POPULARIMETER", "x|****|7"), Owner("x") + B({196, 0, 0, 0, 7}));
}

// Each value takes the first old frame of its owner: a frame that reads as the value stays as it
// is, play counter included (also one longer than four bytes); a changed rating keeps the old
// counter, or its lack of one, unless the value names a counter.
TEST(PopularimeterTest, OldFramesOfTheOwnerKeepTheirPlayCounters) {
    const Bytes wmp = Owner(RatingOwnerWMP);
    const Bytes rater = Owner("rater@example.org");
    const Bytes velora = Owner("Velora");
    // taken says whether the writer should consume the old frame, which the loop checks by whether
    // the list ends up empty.
    struct Case {
        Bytes old;
        const char* field;
        const char* value;
        Bytes expected;
        bool taken = true;
    };
    const Case cases[] = {
        {wmp + B({196, 0, 0, 0, 3}), "RATING WMP", "4", wmp + B({196, 0, 0, 0, 3})},
        {wmp + B({196, 0, 0, 0, 3}), "RATING WMP", "5", wmp + B({255, 0, 0, 0, 3})},
        {Owner(RatingOwnerMM) + B({242, 0, 0, 0, 9}), "RATING MM", "3",
         Owner(RatingOwnerMM) + B({128, 0, 0, 0, 9})},
        {Owner(RatingOwnerWinamp) + B({64}), "RATING WINAMP", "3",
         Owner(RatingOwnerWinamp) + B({128})},
        {rater + B({64, 0, 0, 0, 1, 0}), "POPULARIMETER", "rater@example.org|64|1",
         rater + B({64, 0, 0, 0, 1, 0})},
        {rater + B({64, 0, 0, 0, 7}), "POPULARIMETER", "rater@example.org|100",
         rater + B({100, 0, 0, 0, 7})},
        {rater + B({64, 0, 0, 0, 7}), "POPULARIMETER", "rater@example.org|100|2",
         rater + B({100, 0, 0, 0, 2})},
        {velora + B({5, 0, 0, 1, 0}), "POPULARIMETER", "5", velora + B({5, 0, 0, 1, 0})},
        {velora + B({5, 0, 0, 1, 0}), "POPULARIMETER", "6", velora + B({6, 0, 0, 1, 0})},
        // Another owner's frame is not taken.
        {rater + B({5, 0, 0, 1, 0}), "RATING WMP", "3", wmp + B({128}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        meta_data::SMetaData_v2 record;
        record.MetaSet(c.field, c.value);
        ID3v2FieldMarks marks(record.MetaGetCount());
        const TID3v2Frame old_frame = Popm(c.old);
        // The list holds only a pointer to old_frame, which must therefore outlive the write.
        OldPopularimeters old{&old_frame};
        TID3v2Tag tag;
        PopularimeterRatings(c.field, record, tag, marks, &old);
        ASSERT_EQ(tag.frames.size(), 1u);
        EXPECT_EQ(tag.frames.front().payload, c.expected);
        EXPECT_EQ(old.empty(), c.taken);
    }
}

TEST(PopularimeterTest, OutOfRangeValuesAreClamped) {
    // A rating above 255 is clamped to 255.
    EXPECT_EQ(PopmPayload("POPULARIMETER", "a|300"), Owner("a") + B({255}));
    // A negative rating and a negative counter both become zero.
    EXPECT_EQ(PopmPayload("POPULARIMETER", "a|-4|-1"), Owner("a") + B({0, 0, 0, 0, 0}));
    // A counter beyond four bytes saturates at 0xFFFFFFFF instead of wrapping or growing the
    // field.
    EXPECT_EQ(PopmPayload("POPULARIMETER", "a|1|99999999999"),
              Owner("a") + B({1, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Four frames are read into one record: the owner constant gives its own field, and a text
// identifier gives UNIQUEFILEID as owner|id. A binary identifier becomes a binary item whose bytes
// go to the store, and a payload without a terminator adds nothing, which leaves two fields.
TEST(UniqueFileIdTest, ReadsTextAndBinaryIdentifiers) {
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    const std::string mbid = "3f0e9c1a-5b2d-4c7e-9a8f-0123456789ab";
    ReadUniqueFileIdFrame({ID3v2FrameId("UFID"), Owner(MusicBrainzUfidOwner) + S(mbid), {}}, record,
                          store);
    ReadUniqueFileIdFrame({ID3v2FrameId("UFID"), Owner("owner") + S("id"), {}}, record, store);
    ReadUniqueFileIdFrame({ID3v2FrameId("UFID"), Owner("x") + B({0, 1, 2}), {}}, record, store);
    ReadUniqueFileIdFrame({ID3v2FrameId("UFID"), S("no terminator"), {}}, record, store);
    EXPECT_STREQ(record.MetaGet("MUSICBRAINZ_TRACKID", 0), mbid.c_str());
    EXPECT_STREQ(record.MetaGet("UNIQUEFILEID", 0), "owner|id");
    EXPECT_EQ(record.MetaGetCount(), 2u);
    ASSERT_EQ(record.BinaryGetCount(), 1u);
    std::shared_ptr<meta_data::IMetaDataBinary> item;
    record.BinaryGet(0, item);
    // The owner becomes the item's description and the frame identifier its type.
    EXPECT_STREQ(item->GetDescription(), "x");
    EXPECT_EQ(item->GetType(), ID3v2FrameId("UFID"));
    // The record keeps only the item's MD5; the bytes themselves are fetched from the store.
    const auto data = store.GetBinaryData(item->GetMD5());
    ASSERT_TRUE(data != nullptr);
    EXPECT_EQ(Bytes(data->GetData(), data->GetData() + data->GetSize()), B({0, 1, 2}));

    // Written back: fields first in step order, then the binary items.
    TID3v2Tag tag;
    ID3v2FieldMarks marks(record.MetaGetCount());
    for (const char* field : {"UNIQUEFILEID", "MUSICBRAINZ_TRACKID", "_BINARY_UFID"}) {
        UniqueFileIdFrames(field, record, store, tag, marks);
    }
    std::vector<Bytes> payloads;
    for (const auto& frame : tag.frames) payloads.push_back(frame.payload);
    EXPECT_EQ(payloads,
              (std::vector<Bytes>{Owner("owner") + S("id"), Owner(MusicBrainzUfidOwner) + S(mbid),
                                  Owner("x") + B({0, 1, 2})}));

    // Once the store is emptied, the binary item's data can no longer be found, and writing it
    // throws writeError.
    store.RemoveAll();
    TID3v2Tag again;
    EXPECT_THROW(UniqueFileIdFrames("_BINARY_UFID", record, store, again, marks),
                 id3parser::writeError);
}

TEST(UniqueFileIdTest, ValueWithoutOwner) {
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    record.MetaSet("UNIQUEFILEID", "abc");
    TID3v2Tag tag;
    // One mark for the record's single field.
    ID3v2FieldMarks marks(1);
    UniqueFileIdFrames("UNIQUEFILEID", record, store, tag, marks);
    ASSERT_EQ(tag.frames.size(), 1u);
    // A value without an owner part is written under the owner "unknown".
    EXPECT_EQ(tag.frames.front().payload, Owner("unknown") + S("abc"));
    // A marked field is not written twice.
    UniqueFileIdFrames("UNIQUEFILEID", record, store, tag, marks);
    EXPECT_EQ(tag.frames.size(), 1u);
}

TEST(TxxxNamesTest, TranslatesBothWays) {
    // For entries in the table, descriptions map to field names regardless of case, and field
    // names map back to the table's spelling of the description.
    EXPECT_EQ(TxxxDescriptionToField("MUSICBRAINZ ALBUM ID"), "MUSICBRAINZ_ALBUMID");
    EXPECT_EQ(TxxxFieldToDescription("musicbrainz_albumid"), "MusicBrainz Album Id");
    // Names outside the table give nullopt in both directions.
    EXPECT_EQ(TxxxDescriptionToField("MOOD"), std::nullopt);
    EXPECT_EQ(TxxxFieldToDescription("Acoustid Id"), std::nullopt);
    EXPECT_TRUE(IsReplayGainField("REPLAYGAIN_ALBUM_PEAK"));
    // The lower-case reference loudness name is not reported as a ReplayGain field.
    EXPECT_FALSE(IsReplayGainField("replaygain_reference_loudness"));
}

}  // namespace
