/*
 * Tests the CVLMetaData record: its named fields with their value lists, its information fields,
 * copying between records, and covers held through a CVLMetaDataStore. The store pools a cover's
 * bytes under their MD5, and records keep cover handles whose size and digest refer back to that
 * pool. Adding or replacing a cover fills information fields such as cover_width and cover_type,
 * and removing all covers clears them.
 */
#include "bridge/cvl_metadata.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support/temp_folder.h"

namespace {

// Reads a fixture from VELORA_FIXTURES_DIR and turns its characters into raw bytes for cover data.
std::vector<std::uint8_t> fixture_bytes(const char* name) {
    const std::string data =
        velora_test::read_whole_file(std::string(VELORA_FIXTURES_DIR) + "/" + name);
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

TEST(CVLMetaData, FieldOperations) {
    CVLMetaData meta;
    // A missing field answers the largest 64-bit value as its position, not an error.
    EXPECT_EQ(meta.metaFind("ARTIST"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(meta.metaExists("ARTIST"));
    meta.metaAdd("ARTIST", "A");
    meta.metaAdd("artist", "B");
    // Field names match without regard to case, so both adds land in one field, and values are
    // joined with ", " unless another separator is given.
    EXPECT_EQ(meta.metaFormat("Artist"), "A, B");
    EXPECT_EQ(meta.metaFormat("Artist", "/"), "A/B");
    EXPECT_EQ(meta.metaFormat("missing"), "");
    EXPECT_EQ(meta.metaGet("ARTIST", 1), "B");
    // A value index past the end answers an empty string.
    EXPECT_EQ(meta.metaGet("ARTIST", 5), "");

    meta.metaAppendValue("TITLE", "x", std::nullopt, 0);
    meta.metaAppendValue("TITLE", "y", std::nullopt, 0);
    EXPECT_EQ(meta.metaGet("TITLE", 0), "xy");
    // Appending joins onto value 0: "xy" plus the separator " - " and "z" gives "xy - z".
    meta.metaAppendValue("TITLE", "z", std::string(" - "), 0);
    EXPECT_EQ(meta.metaGet("TITLE", 0), "xy - z");

    meta.metaSet("B", "1");
    // After sorting, the fields go by name: ARTIST, B, TITLE.
    meta.metaSort();
    EXPECT_EQ(meta.metaEnumName(0), "ARTIST");
    EXPECT_EQ(meta.metaEnumName(1), "B");
    meta.metaModifyValue(0, 1, "C");
    meta.metaReplaceValues(0, "only");
    EXPECT_EQ(meta.metaEnumValueCount(0), 1u);
    meta.metaRename("ARTIST", "PERFORMER");
    meta.metaRemoveField("B");
    // PERFORMER and TITLE remain.
    EXPECT_EQ(meta.metaGetCount(), 2u);
    EXPECT_TRUE(meta.metaSetMultiple("NEW", "v", "< keep >"));
    // The second call answers false because NEW already exists.
    EXPECT_FALSE(meta.metaSetMultiple("NEW", "w", "< keep >"));
}

TEST(CVLMetaData, InvalidUtf8ComesOutAsNothing) {
    CVLMetaData meta;
    meta.metaSet("BAD",
                 "a\xFF"
                 "b");
    meta.infoSet("bad", "\xC0\x80");
    // A value with an invalid UTF-8 byte reads as nullopt.
    EXPECT_EQ(meta.metaGet("BAD", 0), std::nullopt);
    EXPECT_EQ(meta.metaEnumValue(0, 0), std::nullopt);
    EXPECT_EQ(meta.metaFormat("BAD"), "");
    EXPECT_EQ(meta.infoGet("bad"), std::nullopt);
    // An absent information field reads as an empty string, unlike an invalid one, which reads as
    // nullopt.
    EXPECT_EQ(meta.infoGet("absent"), std::string());
}

TEST(CVLMetaData, InformationGetters) {
    CVLMetaData meta;
    meta.infoSetFilename("track.mp3");
    meta.infoSetFolderpath("/music");
    meta.infoSet("subsong_count", "4294967297");
    meta.infoSet("bitrate", "320");
    meta.infoSet("codec", "MP3");
    // 4294967297 is 2^32 + 1, and the expected count of 1 is its low 32 bits.
    EXPECT_EQ(meta.infoGetSubsongCount(), 1u);
    EXPECT_EQ(meta.infoGetBitrate(), 320);
    EXPECT_EQ(meta.infoGetSamplerate(), 0);
    EXPECT_EQ(meta.infoGetCodec(), "MP3");
    EXPECT_EQ(meta.infoGetMode(), "");
    EXPECT_EQ(meta.infoGetFilename(), "track.mp3");
    EXPECT_EQ(meta.infoGetFileExtension(), "mp3");
    // The folder path comes back with a trailing slash, and the file path joins it with the file
    // name.
    EXPECT_EQ(meta.infoGetFolderpath(), "/music/");
    EXPECT_EQ(meta.infoGetFilepath(), "/music/track.mp3");
}

TEST(CVLMetaData, IndexIsPerHandleAndNotCopied) {
    CVLMetaData a;
    a.setIndex(7);
    EXPECT_EQ(a.index(), 7);
    a.metaSet("X", "1");
    CVLMetaData b;
    b.copy(a);
    EXPECT_EQ(b.index(), 0);
    EXPECT_EQ(b.metaGet("X", 0), "1");
    // A copy takes the fields but keeps its own index and its own underlying handle.
    EXPECT_NE(b.cpp(), a.cpp());
}

TEST(CVLMetaData, AFullCopyHasTheOtherRecordsInformationFieldsAsTheyAre) {
    // Without covers the cover information fields stay absent (a list column that formats them
    // shows nothing); with a cover they are the other record's.
    CVLMetaDataStore store;
    CVLMetaData none;
    none.infoSet("codec", "MP3");
    CVLMetaData withCover;
    CVLMetaDataCoverData bytes;
    bytes.SetData(fixture_bytes("cover.png"));
    withCover.metaAddCover(CVLMetaDataCover(), bytes, store);
    // The same checks run for a record with no cover and for one with a cover.
    for (const CVLMetaData* other : {&none, &withCover}) {
        CVLMetaData copy;
        copy.copy(*other);
        ASSERT_EQ(copy.infoGetCount(), other->infoGetCount());
        for (std::uint64_t i = 0; i < other->infoGetCount(); ++i) {
            EXPECT_EQ(copy.infoEnumName(i), other->infoEnumName(i));
            EXPECT_EQ(copy.infoEnumValue(i), other->infoEnumValue(i));
        }
        EXPECT_EQ(copy.metaGetCoverCount(), other->metaGetCoverCount());
    }
}

TEST(CVLMetaData, CoversThroughTheApplicationsRoad) {
    CVLMetaDataStore store;
    CVLMetaData meta;

    CVLMetaDataCoverData bytes;
    bytes.SetData(fixture_bytes("cover.jpg"));
    // The pooled handle keeps the size and digest but not the bytes, and the digest looks the
    // bytes up again.
    const CVLMetaDataCoverData pooled = store.RetainCover(bytes);
    ASSERT_TRUE(pooled.MD5().has_value());
    EXPECT_TRUE(pooled.Data().empty());
    EXPECT_EQ(pooled.Size(), bytes.Size());
    const auto found = store.CoverData(*pooled.MD5());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->cpp(), bytes.cpp());
    EXPECT_EQ(found->Data(), bytes.Data());
    EXPECT_EQ(store.CoverData("0123"), std::nullopt);

    CVLMetaDataCover cover;
    cover.SetType(4);
    cover.SetMimetype("image/jpeg");
    cover.SetDescription("back");
    meta.metaAddCover(cover, *found, store);
    EXPECT_EQ(meta.metaGetCoverCount(), 1u);
    EXPECT_EQ(meta.infoGet("cover_width"), "16");
    // Type 4 formats as "Back Cover".
    EXPECT_EQ(meta.infoGet("cover_type"), "Back Cover");

    // Two handles on one cover share it with the record.
    CVLMetaDataCover one = meta.metaGetCover(0);
    CVLMetaDataCover two = meta.metaGetCover(0);
    one.SetType(3);
    EXPECT_EQ(two.Type(), 3u);
    // Covers are shared, so changing the type through one handle is seen through every handle and
    // through the added cover.
    EXPECT_EQ(cover.Type(), 3u);  // the record holds the very cover that was added
    EXPECT_EQ(two.MD5(), pooled.MD5());
    EXPECT_EQ(two.Size(), bytes.Size());
    // The information fields change only when they are refreshed, and type 3 then shows as "Front
    // Cover".
    meta.updateCoverInfo(0, store);
    EXPECT_EQ(meta.infoGet("cover_type"), "Front Cover");

    CVLMetaDataCover replacement;
    CVLMetaDataCoverData png;
    png.SetData(fixture_bytes("cover.png"));
    meta.metaReplaceCover(0, replacement, png, store);
    // The replacement's width comes from the PNG fixture.
    EXPECT_EQ(meta.infoGet("cover_width"), "8");

    EXPECT_THROW(meta.metaGetCover(1), std::out_of_range);
    meta.metaRemoveCovers();
    EXPECT_EQ(meta.metaGetCoverCount(), 0u);
    EXPECT_EQ(meta.infoGet("covers"), "");

    // Emptying the store drops every pooled digest.
    store.RemoveAll();
    EXPECT_EQ(store.CoverData(*pooled.MD5()), std::nullopt);
}

TEST(CVLMetaData, CoverDataSettersKeepTheMd5) {
    CVLMetaDataCoverData data;
    data.SetMD5("feed");
    // Setting the bytes after the digest leaves the digest as it was set.
    data.SetData("abc", 3);
    EXPECT_EQ(data.MD5(), "feed");
    EXPECT_EQ(data.Size(), 3u);
    EXPECT_EQ(data.Data(), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

}  // namespace
