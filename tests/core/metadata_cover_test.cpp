/*
 * Exercises cover and binary attachments on meta_data::SMetaData_v2. CoverAdd fills the cover's
 * size and MD5 text and pools the payload in an SMetaDataInMemoryStore under that MD5. The record
 * keeps summary info fields (covers, cover_type, cover_width and others) taken from its first
 * cover. Tests follow those fields through add, remove, replace and copy. They also check that
 * equal payloads are pooled once, that unreadable payloads leave width and height unset, typed and
 * indexed lookup, binary items, and cover type names.
 */
#include "core/metadata_cover.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/metadata.h"
#include "support/temp_folder.h"

namespace {

using meta_data::SMetaData_v2;
using meta_data::SMetaDataCover_v2;
using meta_data::SMetaDataCoverData;

std::string fixture(const char* name) {
    return velora_test::read_whole_file(std::string(VELORA_FIXTURES_DIR) + "/" + name);
}

// A fresh payload holding the bytes, with its MD5 text left empty.
std::shared_ptr<SMetaDataCoverData> payload(const std::string& bytes) {
    auto data = std::make_shared<SMetaDataCoverData>();
    data->SetData(bytes.data(), bytes.size());
    return data;
}

// Every cover gets the PNG mime type, even when it is later paired with the JPEG payload.
std::shared_ptr<SMetaDataCover_v2> cover(std::uint64_t type, const char* description = "") {
    auto c = std::make_shared<SMetaDataCover_v2>();
    c->SetType(type);
    c->SetDescription(description);
    c->SetMimeType("image/png");
    return c;
}

// Each test starts with its own empty store and record; the fixture files are read anew for each
// test.
class CoverTest : public ::testing::Test {
protected:
    meta_data::SMetaDataInMemoryStore store;
    SMetaData_v2 record;
    const std::string png = fixture("cover.png");  // 8 x 8
    const std::string jpg = fixture("cover.jpg");  // 16 x 12
};

TEST_F(CoverTest, NewDescriptionsAndPayloads) {
    SMetaDataCover_v2 c;
    // A new cover defaults to type 3, with no size and an empty MD5.
    EXPECT_EQ(c.GetType(), 3u);
    EXPECT_EQ(c.GetSize(), 0u);
    EXPECT_STREQ(c.GetMD5(), "");
    // Constructed from an MD5 text and a declared size without bytes.
    SMetaDataCoverData data("abc", 99);
    EXPECT_EQ(data.GetSize(), 99u);  // the declared size stands in for missing bytes
    EXPECT_EQ(data.GetData(), nullptr);
    data.SetData("xy", 2);
    EXPECT_EQ(data.GetSize(), 2u);
    EXPECT_STREQ(data.GetMD5(), "abc");  // SetData leaves the MD5 text alone
}

TEST_F(CoverTest, AddPoolsThePayloadAndDescribesTheFirstCover) {
    auto data = payload(png);
    auto first = cover(3, "front");
    // The MD5 and size land on the cover, while the store maps that MD5 to the very payload object
    // passed in.
    record.CoverAdd(first, data, store);
    EXPECT_EQ(first->GetSize(), png.size());
    EXPECT_EQ(std::string(first->GetMD5()).size(), 32u);
    EXPECT_STREQ(data->GetMD5(), "");  // the payload's own text stays empty
    EXPECT_EQ(store.GetCoverData(first->GetMD5()), data);

    EXPECT_STREQ(record.InfoGet("covers"), "1");
    EXPECT_STREQ(record.InfoGet("cover_type"), "Front Cover");
    EXPECT_STREQ(record.InfoGet("cover_description"), "front");
    EXPECT_STREQ(record.InfoGet("cover_mimetype"), "image/png");
    EXPECT_EQ(record.InfoGetInt("cover_size"), static_cast<std::int64_t>(png.size()));
    EXPECT_STREQ(record.InfoGet("cover_width"), "8");
    EXPECT_STREQ(record.InfoGet("cover_height"), "8");

    // The summary fields still come from cover 0, so adding a second cover changes only the count.
    record.CoverAdd(cover(4, "back"), payload(jpg), store);
    EXPECT_STREQ(record.InfoGet("covers"), "2");
    EXPECT_STREQ(record.InfoGet("cover_type"), "Front Cover");
    EXPECT_STREQ(record.InfoGet("cover_width"), "8");

    record.CoverRemove(0, store);  // the former cover 1 now feeds the fields
    EXPECT_STREQ(record.InfoGet("covers"), "1");
    EXPECT_STREQ(record.InfoGet("cover_type"), "Back Cover");
    EXPECT_STREQ(record.InfoGet("cover_width"), "16");
    EXPECT_STREQ(record.InfoGet("cover_height"), "12");

    // Removing the last cover deletes the summary fields outright, unlike copying from an empty
    // record, which sets them to zero or empty.
    record.CoverRemove(0, store);
    for (const char* name : {"covers", "cover_description", "cover_mimetype", "cover_size",
                             "cover_type", "cover_width", "cover_height"}) {
        EXPECT_FALSE(record.InfoExists(name)) << name;
    }
}

TEST_F(CoverTest, SameBytesInTwoRecordsArePooledOnce) {
    SMetaData_v2 other;
    auto a = cover(3);
    auto b = cover(3);
    record.CoverAdd(a, payload(png), store);
    other.CoverAdd(b, payload(png), store);
    // Two distinct cover objects with equal bytes get the same MD5, so the store keeps one entry.
    EXPECT_STREQ(a->GetMD5(), b->GetMD5());
    EXPECT_EQ(store.CoverCount(), 1u);
}

TEST_F(CoverTest, SmallOrUnreadableCoversHaveNoPixelSize) {
    record.CoverAdd(cover(17), payload("0123456789"), store);  // 10 bytes: never measured
    EXPECT_STREQ(record.InfoGet("cover_size"), "10");
    EXPECT_STREQ(record.InfoGet("cover_type"), "");  // type 17 has no name
    EXPECT_FALSE(record.InfoExists("cover_width"));

    record.CoverRemoveAll();
    // A longer payload is measured but unreadable, so only the byte size is recorded.
    record.CoverAdd(cover(3), payload("definitely not a picture"), store);
    EXPECT_TRUE(record.InfoExists("cover_size"));
    EXPECT_FALSE(record.InfoExists("cover_width"));
    EXPECT_FALSE(record.InfoExists("cover_height"));

    // A payload the store does not hold (emptied meanwhile) cannot be measured either.
    record.CoverRemoveAll();
    record.CoverAdd(cover(3), payload(png), store);
    store.RemoveAll();
    // Rebuilds the summary from cover 0; the payload lookup fails, so width goes missing while the
    // count stays.
    record.UpdateCoverInfo(0, store);
    EXPECT_FALSE(record.InfoExists("cover_width"));
    EXPECT_STREQ(record.InfoGet("covers"), "1");
}

TEST_F(CoverTest, LookupByTypeAndIndex) {
    record.CoverAdd(cover(3, "a"), payload(png), store);
    record.CoverAdd(cover(4, "b"), payload(png), store);
    record.CoverAdd(cover(3, "c"), payload(png), store);
    EXPECT_EQ(record.CoverCountOfType(3), 2u);
    std::shared_ptr<meta_data::IMetaDataCover> out;
    // Among the type-3 covers ("a" and "c"), ordinal 2 yields "c", while 3 and 0 leave out
    // unchanged. The ordinal therefore counts matching covers from one, and a miss writes nothing.
    record.CoverGetOfType(3, 2, out);
    EXPECT_STREQ(out->GetDescription(), "c");
    auto untouched = out;
    record.CoverGetOfType(3, 3, out);
    record.CoverGetOfType(3, 0, out);
    EXPECT_EQ(out, untouched);
    // Index 3 is past the three covers, and any index on an empty record throws.
    EXPECT_THROW(record.CoverGet(3, out), std::out_of_range);
    EXPECT_THROW(SMetaData_v2().CoverGet(0, out), std::out_of_range);
}

TEST_F(CoverTest, HandedOutCoversAreSharedAndCopiedCoversIndependent) {
    record.CoverAdd(cover(3, "front"), payload(png), store);
    std::shared_ptr<meta_data::IMetaDataCover> shared;
    // CoverGet hands out the stored object itself, so edits through it persist in the record.
    record.CoverGet(0, shared);
    shared->SetDescription("changed");
    std::shared_ptr<meta_data::IMetaDataCover> again;
    record.CoverGet(0, again);
    EXPECT_STREQ(again->GetDescription(), "changed");

    SMetaData_v2 copy;
    // The copy holds new cover objects with the same MD5 and size, so changing one leaves the
    // other alone; its summary fields are filled even though no store is passed.
    copy.CopyCovers(record);
    std::shared_ptr<meta_data::IMetaDataCover> copied;
    copy.CoverGet(0, copied);
    EXPECT_NE(copied, shared);
    EXPECT_STREQ(copied->GetMD5(), shared->GetMD5());
    EXPECT_EQ(copied->GetSize(), shared->GetSize());
    copied->SetType(9);
    EXPECT_EQ(shared->GetType(), 3u);
    EXPECT_STREQ(copy.InfoGet("cover_width"), "8");
}

TEST_F(CoverTest, CopyingNoCoversSetsEmptyCoverFields) {
    record.CoverAdd(cover(3), payload(png), store);
    SMetaData_v2 empty;
    // Copying an empty record removes all covers and writes "0" or empty values rather than
    // deleting the fields.
    record.CopyCovers(empty);
    EXPECT_EQ(record.CoverGetCount(), 0u);
    for (const char* name : {"covers", "cover_size", "cover_width", "cover_height"}) {
        EXPECT_STREQ(record.InfoGet(name), "0") << name;
    }
    for (const char* name : {"cover_description", "cover_mimetype", "cover_type"}) {
        EXPECT_TRUE(record.InfoExists(name)) << name;
        EXPECT_STREQ(record.InfoGet(name), "") << name;
    }
}

TEST_F(CoverTest, ReplaceAndSet) {
    record.CoverAdd(cover(3, "old"), payload(png), store);
    auto replacement = cover(5, "new");
    // The replacement takes the JPEG's size and measurements, and its type 5 is named "Leaflet".
    record.CoverReplace(0, replacement, payload(jpg), store);
    EXPECT_EQ(record.CoverGetCount(), 1u);
    EXPECT_EQ(replacement->GetSize(), jpg.size());
    EXPECT_STREQ(record.InfoGet("cover_type"), "Leaflet");
    EXPECT_STREQ(record.InfoGet("cover_width"), "16");
}

TEST_F(CoverTest, BinaryItems) {
    auto item = std::make_shared<meta_data::SMetaDataBinary_v2>();
    item->SetDescription("http://example.org");
    item->SetType(0x55464944);  // UFID
    auto data = std::make_shared<meta_data::SMetaDataBinaryData>();
    data->SetData("abc", 3);
    // BinaryAdd stores the MD5 of "abc", the same digest as in the MD5 tests, and the size on the
    // item. It adds no cover fields but makes the record non-empty.
    record.BinaryAdd(item, data, store);
    EXPECT_STREQ(item->GetMD5(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(item->GetSize(), 3u);
    EXPECT_FALSE(record.InfoExists("covers"));
    EXPECT_FALSE(record.IsEmpty());

    SMetaData_v2 copy;
    // Copies are new objects that carry the same description, type and size.
    copy.CopyBinaries(record);
    std::shared_ptr<meta_data::IMetaDataBinary> copied;
    copy.BinaryGet(0, copied);
    EXPECT_NE(copied, std::shared_ptr<meta_data::IMetaDataBinary>(item));
    EXPECT_STREQ(copied->GetDescription(), "http://example.org");
    EXPECT_EQ(copied->GetType(), 0x55464944u);
    EXPECT_EQ(copied->GetSize(), 3u);

    // After removal, index 0 is out of range.
    record.BinaryRemove(0);
    EXPECT_EQ(record.BinaryGetCount(), 0u);
    EXPECT_THROW(record.BinaryGet(0, copied), std::out_of_range);
}

// Named types return fixed text; type 1 and values outside 0 to 20 return an empty string rather
// than failing.
TEST(CoverTypeNames, FollowTheId3v2PictureTypes) {
    EXPECT_STREQ(meta_data::CoverTypeName(0), "Other");
    EXPECT_STREQ(meta_data::CoverTypeName(1), "");
    EXPECT_STREQ(meta_data::CoverTypeName(3), "Front Cover");
    EXPECT_STREQ(meta_data::CoverTypeName(16), "Video Capture");
    EXPECT_STREQ(meta_data::CoverTypeName(17), "");
    EXPECT_STREQ(meta_data::CoverTypeName(20), "Publisher Logotype");
    EXPECT_STREQ(meta_data::CoverTypeName(21), "");
}

}  // namespace
