/*
 * Tests how APE tags at the end of a file are read, written and removed, and how they sit next to
 * trailing ID3v1 and Lyrics3v2 tags. The fixture's Read runs the ID3v1, Lyrics3v2 and APE readers
 * in that order on one record and one trailing-byte counter, so each reader works in front of the
 * bytes the earlier ones claimed. Write and Remove open the file writable and hand it to the
 * writer or remover. MakeFile gives each test a new numbered file, built from 1000 bytes of audio
 * plus tag bytes. Each test then compares raw bytes and reread values.
 */
#include "formats/ape_tag.h"

#include "core/file_fs.h"
#include "formats/ape_family_test_util.h"
#include "formats/id3v1.h"
#include "formats/lyrics3.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ape_family_test;
using namespace ape_family_test::tag_bytes;

// Each test checks that the first 1000 bytes of a file equal this block after a write or a
// removal.
Bytes Audio() {
    return Bytes(1000, 0x55);
}

// One instance per test, so the temporary folder, the store, the record and the counters start
// empty in every test.
class ApeTagTest : public ::testing::Test {
protected:
    // Reads the trailing ID3v1, Lyrics3v2 and APE tags of a file the way the handlers do.
    void Read(const std::string& path, int64_t mask = 8, bool with_store = true) {
        stream_io::file_fs file;
        file.open(path.c_str(), 0, abort);
        // Resetting the counter lets the readers measure from the real end of the file, even if
        // Read is called again in the same test.
        trailing = 0;
        ReadID3v1(file, meta, trailing, mask, abort);
        ReadLyrics3v2Size(file, meta, trailing, mask, abort);
        // The APE reader runs last, after ID3v1 and Lyrics3v2 have added their sizes to trailing,
        // so it can find a footer that lies in front of them. Passing a null store drops binary
        // items, as the test of text item rules shows.
        ReadAPETag(file, meta, trailing, mask, with_store ? &store : nullptr, abort);
    }
    void Write(const std::string& path, const meta_data::IMetaData_v2& record) {
        stream_io::file_fs file;
        file.open(path.c_str(), 1, abort);
        WriteAPEv2(file, record, store, abort);
    }
    void Remove(const std::string& path, bool preserve_id3v1) {
        stream_io::file_fs file;
        file.open(path.c_str(), 1, abort);
        RemoveAPETag(file, preserve_id3v1, abort);
    }
    std::string MakeFile(const Bytes& bytes) {
        // The counter is incremented first, so a test's files are named t1.mp3, t2.mp3 and so on.
        const std::string path = dir.file("t" + std::to_string(++files) + ".mp3");
        WriteAll(path, bytes);
        return path;
    }
    std::shared_ptr<meta_data::IMetaDataCover> Cover(size_t i) {
        std::shared_ptr<meta_data::IMetaDataCover> cover;
        meta.CoverGet(i, cover);
        return cover;
    }
    Bytes CoverBytes(size_t i) {
        // The picture bytes live in the store under the cover's MD5, so this works only after a
        // Read that was given the store.
        auto data = store.GetCoverData(Cover(i)->GetMD5());
        return Bytes(data->GetData(), data->GetData() + data->GetSize());
    }
    // Reads the fixture image and attaches it through CoverAdd, which puts the bytes into the
    // fixture's store. Write later takes its covers from that same store.
    void AddCover(meta_data::IMetaData_v2& record, uint64_t type, const std::string& fixture,
                  const char* mime, const char* description = "") {
        auto cover = std::make_shared<meta_data::SMetaDataCover_v2>();
        cover->SetType(type);
        cover->SetMimeType(mime);
        cover->SetDescription(description);
        auto data = std::make_shared<meta_data::SMetaDataCoverData>();
        const Bytes bytes = ReadAll(Fixture(fixture));
        data->SetData(bytes.data(), bytes.size());
        record.CoverAdd(cover, data, store);
    }

    velora_test::temp_folder dir;
    int files = 0;
    velora_io::abort_callback_impl abort;
    // Shared by AddCover, Write and Read, so covers written in a test can be compared byte for
    // byte once they are read back.
    meta_data::SMetaDataInMemoryStore store;
    // The record that Read fills. Read does not clear it first.
    meta_data::SMetaData_v2 meta;
    uint64_t trailing = 0;
};

TEST_F(ApeTagTest, ReadsTheFixtureBehindAnId3v1Tag) {
    const std::string path = dir.copy_fixture("mp3-apev2-id3v1.mp3");
    Read(path);
    EXPECT_EQ(Values(meta, "Title"), "APE Café");
    EXPECT_EQ(Values(meta, "Artist"), "Björk|Sigur Rós");
    EXPECT_EQ(Values(meta, "Album"), "夜明けの歌 🌅");
    EXPECT_EQ(Values(meta, "Track"), "3/12");
    EXPECT_STREQ(meta.InfoGet("tag"), "ID3v1 APEv2");
    EXPECT_STREQ(meta.InfoGet("tag_read"), "APEv2");
    // mutagen writes the header: the appended size counts it.
    const Bytes file = ReadAll(path);
    // The 32-byte APE footer ends just where the 128-byte ID3v1 tag begins. Only the two low bytes
    // of the little-endian size at footer offset 12 are read.
    const size_t footer = file.size() - 128 - 32;
    const uint32_t size = file[footer + 12] | file[footer + 13] << 8;
    // The size field counts the items and the footer. The header's 32 bytes and the 128 bytes of
    // ID3v1 come on top of it.
    EXPECT_EQ(meta.InfoGetInt("tag_size_appended"), 128 + size + 32);
    EXPECT_EQ(trailing, 128u + size + 32);
}

TEST_F(ApeTagTest, WriteKeepsTrailingId3v1AndLyricsByteForByte) {
    // The writer has to replace only the APE tag in front of this tail and leave the Lyrics3v2 and
    // ID3v1 bytes unchanged.
    const Bytes tail = Concat(Lyrics3v2(), Id3v1("Old"));
    const std::string path =
        MakeFile(Concat(Concat(Audio(), Tag(Item("Title", Text("x")), 1)), tail));
    auto record = Record({{"Title", "New"}, {"Artist", "A"}, {"Artist", "B"}});
    Write(path, *record);
    const Bytes after = ReadAll(path);
    EXPECT_EQ(Slice(after, 0, 1000), Audio());
    EXPECT_EQ(Slice(after, after.size() - tail.size(), tail.size()), tail);

    Read(path);
    EXPECT_EQ(Values(meta, "Title"), "New");
    EXPECT_EQ(Values(meta, "Artist"), "A|B");
    EXPECT_STREQ(meta.InfoGet("tag"), "ID3v1 Lyrics3v2 APEv2");
    // Item "Artist" is one item whose value is A, NUL, B.
    const Bytes artist = Item("Artist", Bytes{'A', 0, 'B'});
    EXPECT_NE(std::search(after.begin(), after.end(), artist.begin(), artist.end()), after.end());
}

TEST_F(ApeTagTest, CoversAndBinaryItemsRoundTrip) {
    const std::string path = MakeFile(Audio());
    meta_data::SMetaData_v2 record;
    record.MetaAdd("Title", "Pictures");
    AddCover(record, 3, "cover.png", "image/png");
    AddCover(record, 3, "cover.jpg", "image/jpeg", "second.jpg");
    AddCover(record, 17, "cover.jpg", "image/jpeg");  // no key of its own
    AddCover(record, 0, "cover.png", "image/png");
    auto item = std::make_shared<meta_data::SMetaDataBinary_v2>();
    item->SetDescription("Private Data");
    auto data = std::make_shared<meta_data::SMetaDataBinaryData>();
    data->SetData("\x01\x02\x03", 3);
    record.BinaryAdd(item, data, store);
    Write(path, record);

    const Bytes after = ReadAll(path);
    const auto contains = [&](const std::string& text) {
        return std::search(after.begin(), after.end(), text.begin(), text.end()) != after.end();
    };
    // The strings are built with explicit lengths so that they keep their embedded NUL. Each
    // picture item is a key, then either the description or, when that is empty, the key plus an
    // extension taken from the MIME type, then a NUL, then the image.
    EXPECT_TRUE(contains(std::string("Cover Art (Front)\0Cover Art (Front).png", 39)));
    EXPECT_TRUE(contains(std::string("Cover Art (Front) 1\0second.jpg", 30)));
    EXPECT_TRUE(contains(std::string("Cover Art (Other)\0Cover Art (Other).jpg", 39)));
    // Type 0 maps to the same key as type 17, so this second "Other" cover gets the suffix " 1",
    // just like the second front cover.
    EXPECT_TRUE(contains(std::string("Cover Art (Other) 1\0Cover Art (Other) 1.png", 43)));

    Read(path);
    ASSERT_EQ(meta.CoverGetCount(), 4u);
    EXPECT_EQ(Cover(0)->GetType(), 3u);
    EXPECT_STREQ(Cover(0)->GetMimeType(), "image/png");
    EXPECT_STREQ(Cover(0)->GetDescription(), "Cover Art (Front).png");
    EXPECT_EQ(CoverBytes(0), ReadAll(Fixture("cover.png")));
    EXPECT_EQ(Cover(1)->GetType(), 3u);
    EXPECT_STREQ(Cover(1)->GetDescription(), "second.jpg");
    // Type 17 has no key of its own and was written as "Other", so it reads back as type 0.
    EXPECT_EQ(Cover(2)->GetType(), 0u);
    EXPECT_EQ(Cover(3)->GetType(), 0u);
    ASSERT_EQ(meta.BinaryGetCount(), 1u);
    std::shared_ptr<meta_data::IMetaDataBinary> binary;
    meta.BinaryGet(0, binary);
    EXPECT_STREQ(binary->GetDescription(), "Private Data");
    EXPECT_EQ(binary->GetSize(), 3u);
}

TEST_F(ApeTagTest, PictureItemsThatAreNoCovers) {
    const Bytes png = ReadAll(Fixture("cover.png"));
    const Bytes items = Concat(
        Concat(Item("COVER ART (BACK)", Concat(Text(std::string("back.png\0", 9)), png), 2),
               Item("Cover Art (Front)", Text("no separator at all"), 2)),
        Concat(
            Item("Cover Art (Icon)", Text(std::string("x\0not an image", 14)), 2),
            Item("Cover Art (Media)", Concat(Text(std::string("s\0", 2)), Slice(png, 0, 10)), 2)));
    const std::string path = MakeFile(Concat(Audio(), Tag(items, 4)));
    Read(path);
    // Only the back cover has a NUL and a full image after it.
    ASSERT_EQ(meta.CoverGetCount(), 1u);
    EXPECT_EQ(Cover(0)->GetType(), 4u);
    EXPECT_STREQ(Cover(0)->GetDescription(), "back.png");
    EXPECT_STREQ(Cover(0)->GetMimeType(), "image/png");
    // Without a NUL, or without image bytes, the item is kept whole as a binary item; a
    // recognised image of fewer than 11 bytes is dropped.
    ASSERT_EQ(meta.BinaryGetCount(), 2u);
    std::shared_ptr<meta_data::IMetaDataBinary> binary;
    meta.BinaryGet(0, binary);
    EXPECT_STREQ(binary->GetDescription(), "Cover Art (Front)");
    EXPECT_EQ(binary->GetSize(), 19u);
    meta.BinaryGet(1, binary);
    EXPECT_STREQ(binary->GetDescription(), "Cover Art (Icon)");
    EXPECT_EQ(binary->GetSize(), 14u);
}

TEST_F(ApeTagTest, TextItemRulesAndReadingWithoutStore) {
    const Bytes items =
        Concat(Concat(Item("Artist", Bytes{'A', 0, 0xFF, 0xFE, 0, 'C', 0}),  // bad second value
                      Item(std::string("K\xFF", 2), Text("bad key"))),
               Concat(Concat(Item("Empty", Bytes()), Item("Genre", Bytes{'R', 0, 0, 'J'})),
                      Item("Blob", Bytes{1, 2, 3}, 2)));
    const std::string path = MakeFile(Concat(Audio(), Tag(items, 5)));
    // Without a store the binary item "Blob" is not kept, so BinaryGetCount is 0.
    Read(path, 8, /*with_store=*/false);
    EXPECT_EQ(Values(meta, "Artist"), "A|C");
    // "Empty" has no value, and the key with byte 0xFF is rejected. Neither becomes a field.
    EXPECT_EQ(meta.MetaGetCount(), 2u);  // Artist and Genre
    // The empty value between two NULs is kept, so the result is "R||J".
    EXPECT_EQ(Values(meta, "Genre"), "R||J");
    EXPECT_EQ(meta.BinaryGetCount(), 0u);
}

TEST_F(ApeTagTest, DamagedItemListsAreMarked) {
    struct Case {
        const char* what;
        Bytes items;
        uint32_t count;
    };
    Bytes oversized;
    // 16777217 is 16 MiB plus one. The test of a value of exactly 16777216 bytes shows that the
    // limit itself is still read.
    Put32(oversized, 16777217);
    Put32(oversized, 0);
    oversized = Concat(Concat(oversized, Text(std::string("Big\0", 4))), Bytes(20, 'x'));
    Bytes no_nul;
    Put32(no_nul, 1);
    Put32(no_nul, 0);
    no_nul = Concat(no_nul, Text("KEYWITHOUTEND"));
    Bytes overrun;
    Put32(overrun, 500);
    Put32(overrun, 0);
    overrun = Concat(overrun, Text(std::string("Key\0short", 9)));
    const Case cases[] = {{"value over 16 MiB", oversized, 1},
                          {"key without NUL", no_nul, 1},
                          {"value past the end", overrun, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        meta_data::SMetaData_v2 fresh;
        const Bytes good = Item("Title", Text("kept"));
        // The good Title item comes first, so the test can check that items read before the damage
        // are kept.
        const std::string path = MakeFile(Concat(Audio(), Tag(Concat(good, c.items), 2)));
        stream_io::file_fs file;
        file.open(path.c_str(), 0, abort);
        uint64_t t = 0;
        ReadAPETag(file, fresh, t, 8, &store, abort);
        EXPECT_STREQ(fresh.InfoGet("tag"), "!BAD APE2");
        EXPECT_EQ(Values(fresh, "Title"), "kept");
        // A damaged tag is marked "!BAD APE2" but claims no trailing bytes.
        EXPECT_EQ(t, 0u);
    }
}

TEST_F(ApeTagTest, AValueOfExactly16MiBIsRead) {
    const Bytes items = Item("Huge", Bytes(16777216, 'a'));
    const std::string path = MakeFile(Concat(Audio(), Tag(items, 1)));
    Read(path);
    EXPECT_STREQ(meta.InfoGet("tag"), "APEv2");
    EXPECT_EQ(std::strlen(meta.MetaGet("Huge", 0)), 16777216u);
}

// The first argument of Block is the version, as the "unknown version" case shows by using 3000
// instead of 2000. In each case the footer is rejected whole: no tag info is set, the field set
// before stays, and trailing stays 0.
TEST_F(ApeTagTest, FootersThatCannotBeTrueAreIgnoredBeforeAnyAllocation) {
    const Bytes items = Item("Title", Text("t"));
    const struct {
        const char* what;
        Bytes footer;
    } cases[] = {
        {"size beyond the file", Block(2000, 0xFFFFFFF0u, 1, 0)},
        {"more items than bytes",
         Block(2000, static_cast<uint32_t>(items.size() + 32), 0x7FFFFFFF, 0)},
        {"size below the footer", Block(2000, 31, 1, 0)},
        {"unknown version", Block(3000, static_cast<uint32_t>(items.size() + 32), 1, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        meta_data::SMetaData_v2 fresh;
        fresh.MetaSet("Kept", "yes");
        const std::string path = MakeFile(Concat(Concat(Audio(), items), c.footer));
        stream_io::file_fs file;
        file.open(path.c_str(), 0, abort);
        uint64_t t = 0;
        ReadAPETag(file, fresh, t, 8, &store, abort);
        EXPECT_STREQ(fresh.InfoGet("tag"), "");
        EXPECT_EQ(Values(fresh, "Kept"), "yes");
        EXPECT_EQ(t, 0u);
    }
}

TEST_F(ApeTagTest, UnannouncedHeaderIsMeasuredAlsoBehindId3v1) {
    // The header is written, but the footer's flags do not say so. The reader still finds it and
    // counts its 32 bytes.
    const Bytes tag = Tag(Item("Title", Text("t")), 1, 2000, true, /*announce_header=*/false);
    const std::string path = MakeFile(Concat(Concat(Audio(), tag), Id3v1("v1")));
    Read(path);
    EXPECT_EQ(trailing, 128 + tag.size());
    EXPECT_EQ(meta.InfoGetInt("tag_size_appended"), static_cast<int64_t>(128 + tag.size()));
    // And the removal takes the header too.
    Remove(path, true);
    const Bytes after = ReadAll(path);
    EXPECT_EQ(Slice(after, 0, 1000), Audio());
    EXPECT_EQ(after.size(), 1000u + 128);
}

TEST_F(ApeTagTest, Apev1IsReadAndReplacedByApev2) {
    const Bytes items = Concat(Item("Title", Text("One")), Item("Title", Text("Two")));
    // Version 1000 and no header make an APEv1 tag. Its two Title items with the same key read
    // back as two values.
    const std::string path = MakeFile(Concat(Audio(), Tag(items, 2, 1000, false)));
    Read(path);
    EXPECT_STREQ(meta.InfoGet("tag_read"), "APEv1");
    EXPECT_STREQ(meta.InfoGet("tag"), "APEv1");
    EXPECT_EQ(Values(meta, "Title"), "One|Two");
    // Writing the record read from the APEv1 tag replaces it, and the reread reports APEv2.
    Write(path, meta);
    const Bytes after = ReadAll(path);
    EXPECT_EQ(Slice(after, 0, 1000), Audio());
    meta_data::SMetaData_v2 reread;
    stream_io::file_fs file;
    file.open(path.c_str(), 0, abort);
    uint64_t t = 0;
    ReadAPETag(file, reread, t, 8, &store, abort);
    EXPECT_STREQ(reread.InfoGet("tag_read"), "APEv2");
    EXPECT_EQ(Values(reread, "Title"), "One|Two");
}

TEST_F(ApeTagTest, RemovalKeepsTheId3v1ValuesButNotTheLyrics) {
    const std::string path = MakeFile(Concat(Concat(Audio(), Tag(Item("Title", Text("t")), 1)),
                                             Concat(Lyrics3v2(), Id3v1("Kept title"))));
    Remove(path, true);
    const Bytes after = ReadAll(path);
    // The Lyrics3v2 block between the APE tag and ID3v1 is gone, and only the ID3v1 tag stays
    // behind the audio.
    ASSERT_EQ(after.size(), 1000u + 128);
    EXPECT_EQ(Slice(after, 0, 1000), Audio());
    meta_data::SMetaData_v2 id3v1;
    stream_io::file_fs file;
    file.open(path.c_str(), 0, abort);
    uint64_t t = 0;
    ReadID3v1(file, id3v1, t, 1, abort);
    EXPECT_EQ(Values(id3v1, "Title"), "Kept title");
    // The genre comes from the ID3v1 helper's bytes, which shows the kept tag was copied
    // unchanged.
    EXPECT_EQ(Values(id3v1, "Genre"), "Rock");
}

TEST_F(ApeTagTest, RemovalAddsNoId3v1TagThatWasNotThere) {
    const std::string path =
        MakeFile(Concat(Concat(Audio(), Tag(Item("Title", Text("t")), 1)), Lyrics3v2()));
    Remove(path, true);
    EXPECT_EQ(ReadAll(path), Audio());
}

TEST_F(ApeTagTest, RemovalWithoutPreservingCutsEverythingBehindTheAudio) {
    const std::string path =
        MakeFile(Concat(Concat(Audio(), Tag(Item("Title", Text("t")), 1)), Id3v1("gone")));
    Remove(path, false);
    EXPECT_EQ(ReadAll(path), Audio());
}

TEST_F(ApeTagTest, KeysThatStrictReadersRejectFailTheRender) {
    // The rejected keys are a single character, reserved words in any case ("tag" matches TAG), a
    // control byte, and a non-ASCII character.
    for (const char* key : {"A", "ID3", "tag", "OggS", "MP+", "Bad\x7F", "Caf\xC3\xA9"}) {
        SCOPED_TRACE(key);
        auto record = Record({{key, "value"}});
        EXPECT_THROW(RenderAPEv2(*record, store, {}), exception_ape_item);
    }
    EXPECT_THROW(RenderAPEv2(*Record({{std::string(256, 'k').c_str(), "v"}}), store, {}),
                 exception_ape_item);
    EXPECT_NO_THROW(RenderAPEv2(*Record({{std::string(255, 'k').c_str(), "v"}}), store, {}));
    // "ID" and "Tags" only contain or resemble reserved words, so they pass. The length limit is
    // 255 bytes.
    EXPECT_NO_THROW(RenderAPEv2(*Record({{"ID", "v"}, {"Tags", "v"}}), store, {}));

    const Bytes original = Concat(Audio(), Id3v1("v1"));
    const std::string path = MakeFile(original);
    auto record = Record({{"Title", "fine"}, {"TAG", "reserved"}});
    stream_io::file_fs file;
    file.open(path.c_str(), 1, abort);
    // The bad key throws before any byte is written, so the file stays equal to the original.
    EXPECT_THROW(WriteAPEv2(file, *record, store, abort), exception_ape_item);
    file.close();
    EXPECT_EQ(ReadAll(path), original);
}

TEST_F(ApeTagTest, FieldsSharingANameBecomeOneItem) {
    meta_data::SMetaData_v2 record;
    record.MetaAddField("Artist", "A");
    record.MetaAddField("Title", "T");
    // "ARTIST" matches "Artist" without regard to case, so both values go into one item.
    record.MetaAddField("ARTIST", "B");
    const Bytes tag = RenderAPEv2(record, store, {});
    EXPECT_EQ(tag[16], 2);  // item count in the header
    const std::string path = MakeFile(Audio());
    Write(path, record);
    Read(path);
    EXPECT_EQ(Values(meta, "Artist"), "A|B");
}

}  // namespace
