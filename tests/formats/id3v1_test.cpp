/*
 * Tests the ID3v1 reader, writer and remover, the Lyrics3v2 size check and the genre table, by
 * writing bytes to a scratch file and reading them back through a file_fs. Each case in the
 * ID3v1Test fixture goes through Read, which runs ReadID3v1 and then ReadLyrics3v2Size on one
 * shared record and trailing count. WriteTo runs WriteID3v1 on an existing file and returns its
 * new bytes. record_ lives for the whole test, so cases that read more than once clear its fields
 * and reset "tag" between reads.
 */
#include "formats/id3v1.h"

#include "core/file_fs.h"
#include "formats/genres.h"
#include "formats/lyrics3.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using velora_test::read_whole_file;
using velora_test::temp_folder;
using velora_test::write_whole_file;

// One abort object is passed to every file call in these tests.
velora_io::abort_callback_impl g_abort;

// A 128-byte ID3v1 tag with the given parts (texts padded with zero bytes).
// Bytes 125 and 126 are left to the comment when given as -1.
std::string V1Tag(std::string title, std::string comment = "", int b125 = -1, int b126 = -1,
                  int genre = 255) {
    // The tag starts as zeros, so unused text bytes are terminators. A comment of 29 or 30 bytes
    // fills bytes 125 and 126 itself: 28 'c' + "de" puts 'd' at 125 and 'e' at 126.
    std::string tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(3, title.size(), title);
    tag.replace(97, comment.size(), comment);
    if (b125 >= 0)
        tag[125] = static_cast<char>(b125);
    if (b126 >= 0)
        tag[126] = static_cast<char>(b126);
    tag[127] = static_cast<char>(genre);
    return tag;
}

// The six digits give the size of "LYRICSBEGIN" plus the fields. For 20 field bytes the body is 31
// bytes, so the digits are "000031" and the block is 31 + 6 + 9 = 46 bytes.
std::string LyricsBlock(const std::string& fields) {
    const std::string body = "LYRICSBEGIN" + fields;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06zu", body.size());
    return body + digits + "LYRICS200";
}

class ID3v1Test : public ::testing::Test {
protected:
    // Reads the file at `content` with the mask; answers the trailing size.
    uint64_t Read(const std::string& content, int64_t mask = 1) {
        write_whole_file(path_, content);
        stream_io::file_fs file;
        file.open(path_.c_str(), stream_io::file_fs::open_mode_read, g_abort);
        uint64_t trailing = 0;
        ReadID3v1(file, record_, trailing, mask, g_abort);
        // The Lyrics3 size is added to the same trailing count after the ID3v1 read, giving 128 +
        // 46 = 174 in the Lyrics3 test.
        ReadLyrics3v2Size(file, record_, trailing, mask, g_abort);
        return trailing;
    }

    std::string Field(const char* name) const { return record_.MetaGet(name, 0); }

    std::string WriteTo(const std::string& content) {
        write_whole_file(path_, content);
        stream_io::file_fs file;
        // The file is opened as an existing file, so the write adds to it or replaces its tag:
        // "audio" becomes 5 + 128 bytes.
        file.open(path_.c_str(), stream_io::file_fs::open_mode_write_existing, g_abort);
        WriteID3v1(file, record_, g_abort);
        file.close();
        return read_whole_file(path_);
    }

    temp_folder folder_;
    // folder_ is declared before path_, so the folder exists by the time this initialiser asks it
    // for a path.
    std::string path_ = folder_.file("a.mp3");
    meta_data::SMetaData_v2 record_;
};

TEST_F(ID3v1Test, ReadsTheFixture) {
    const std::string content =
        read_whole_file(std::string(VELORA_FIXTURES_DIR) + "/mp3-id3v1.mp3");
    EXPECT_EQ(Read(content), 128u);
    EXPECT_EQ(Field("Title"), "Caf\u00E9 v1");
    EXPECT_EQ(Field("Artist"), "\u00C6r\u00F8 Artist");
    EXPECT_EQ(Field("Album"), "ID3v1 Album");
    EXPECT_EQ(Field("Year"), "2019");
    EXPECT_EQ(Field("Comment"), "v1 comment");
    EXPECT_EQ(Field("Track"), "3");
    EXPECT_EQ(Field("Genre"), "Rock");
    EXPECT_STREQ(record_.InfoGet("tag"), "ID3v1");
    EXPECT_STREQ(record_.InfoGet("tag_read"), "ID3v1");
    EXPECT_EQ(record_.InfoGetInt("tag_size_appended"), 128);
}

TEST_F(ID3v1Test, FieldRules) {
    // A zero at 125 with 9 at 126 reads as track 9, genre 17 reads as "Rock", and a 30-byte title
    // with no terminator is read whole.
    EXPECT_EQ(Read("abc" + V1Tag(std::string(30, 'T'), "comment", 0, 9, 17)), 128u);
    EXPECT_EQ(Field("Title"), std::string(30, 'T'));
    EXPECT_EQ(Field("Track"), "9");
    EXPECT_EQ(Field("Genre"), "Rock");
    record_.MetaRemoveAll();
    // "tag" is cleared because a read does nothing once "tag" already names ID3v1 (see
    // MaskAndEarlierReads).
    record_.InfoSet("tag", "");
    // ID3v1.0: a letter at 125 belongs to a 30-byte comment; genre 255 is no genre.
    Read("abc" + V1Tag("abc" + std::string(27, ' '), std::string(28, 'c') + "de"));
    EXPECT_EQ(Field("Title"), "abc");
    EXPECT_EQ(Field("Comment"), std::string(28, 'c') + "de");
    EXPECT_FALSE(record_.MetaExists("Track"));
    EXPECT_FALSE(record_.MetaExists("Genre"));
    record_.MetaRemoveAll();
    record_.InfoSet("tag", "");
    // An all-space title and genre 200, past the 148 names, give no fields at all.
    Read("abc" + V1Tag(std::string(30, ' '), "", -1, -1, 200));
    EXPECT_EQ(record_.MetaGetCount(), 0u);
}

TEST_F(ID3v1Test, MaskAndEarlierReads) {
    // Mask 0 still finds the tag and records its size and "tag", but reads no fields and sets no
    // "tag_read".
    EXPECT_EQ(Read("abc" + V1Tag("t"), 0), 128u);
    EXPECT_EQ(record_.MetaGetCount(), 0u);
    EXPECT_STREQ(record_.InfoGet("tag"), "ID3v1");
    EXPECT_FALSE(record_.InfoExists("tag_read"));
    // "tag" already names ID3v1: nothing happens.
    EXPECT_EQ(Read("abc" + V1Tag("t"), 1), 0u);
    EXPECT_EQ(record_.InfoGetInt("tag_size_appended"), 128);
}

TEST_F(ID3v1Test, WhatIsNoTag) {
    EXPECT_EQ(Read("short"), 0u);
    EXPECT_EQ(Read(std::string(200, 'x')), 0u);
    // The "TAG" of an APE tag header's preamble is not ID3v1.
    const std::string ape = "xyz" + std::string("APETAGEX") + std::string(123, '\0');
    // The string is 3 + 8 + 123 = 134 bytes, so the last 128 bytes start at index 6, which is the
    // "TAG" inside "APETAGEX".
    EXPECT_EQ(ape.substr(ape.size() - 128, 3), "TAG");
    EXPECT_EQ(Read(ape), 0u);
}

TEST_F(ID3v1Test, FilesTooShortForAnApeFooterStillHaveTheirTag) {
    // Leads of 0 to 2 bytes make files of only 128 to 130 bytes.
    for (const std::string& lead : {std::string(), std::string("a"), std::string("ab")}) {
        meta_data::SMetaData_v2 fresh;
        record_.Copy(fresh);
        EXPECT_EQ(Read(lead + V1Tag("short file")), 128u) << lead.size();
        EXPECT_EQ(Field("Title"), "short file");
    }
}

TEST_F(ID3v1Test, Writes) {
    record_.MetaSet("Title", "Caf\u00E9 \u20AC \u65E5");
    record_.MetaSet("Artist", std::string(40, 'A').c_str());
    record_.MetaSet("Year", "2021-06-01");
    record_.MetaSet("Comment", std::string(30, 'c').c_str());
    record_.MetaSet("Track", "7/12");
    record_.MetaSet("Genre", "rock");
    const std::string written = WriteTo("audio");
    ASSERT_EQ(written.size(), 5u + 128u);
    const std::string tag = written.substr(5);
    EXPECT_EQ(tag.substr(0, 3), "TAG");
    // é becomes 0xE9 and € becomes 0x80, while 日 has no single byte and is written as '?'.
    EXPECT_EQ(tag.substr(3, 8), std::string("Caf\xE9 \x80 ?", 8));
    EXPECT_EQ(tag.substr(33, 30), std::string(30, 'A'));
    EXPECT_EQ(tag.substr(93, 4), "2021");
    // With a track, the comment is cut to 28 bytes, byte 125 is zero and byte 126 holds 7 from
    // "7/12". The genre name "rock" is matched regardless of case to 17.
    EXPECT_EQ(tag.substr(97, 30), std::string(28, 'c') + std::string("\0\x07", 2));
    EXPECT_EQ(static_cast<uint8_t>(tag[127]), 17);
    // Writing again replaces the tag.
    record_.MetaSet("Track", "300");
    record_.MetaSet("Genre", "Rock & Roll");
    const std::string again = WriteTo(written);
    ASSERT_EQ(again.size(), written.size());
    // Track 300 does not fit in a byte, so bytes 125 and 126 stay zero.
    EXPECT_EQ(again.substr(5 + 97, 30), std::string(28, 'c') + std::string(2, '\0'));
    EXPECT_EQ(static_cast<uint8_t>(again[5 + 127]), 78);
    record_.MetaRemove("Track");
    record_.MetaSet("Genre", "Gangsta Rap");
    const std::string third = WriteTo(again);
    // With no track, the comment keeps all 30 bytes, and a genre with no exact name in the list is
    // written as 255.
    EXPECT_EQ(third.substr(5 + 97, 30), std::string(30, 'c'));
    EXPECT_EQ(static_cast<uint8_t>(third[5 + 127]), 255);
}

TEST_F(ID3v1Test, Lyrics3BlocksAreMeasuredAndRemoved) {
    const std::string block = LyricsBlock(std::string(20, 'f'));
    ASSERT_EQ(block.size(), 46u);
    const std::string content = "audio" + block + V1Tag("t");
    EXPECT_EQ(Read(content), 128u + 46u);
    EXPECT_STREQ(record_.InfoGet("tag"), "ID3v1 Lyrics3v2");
    EXPECT_EQ(record_.InfoGetInt("tag_size_appended"), 174);

    const auto remove = [&](const std::string& before) {
        write_whole_file(path_, before);
        stream_io::file_fs file;
        file.open(path_.c_str(), stream_io::file_fs::open_mode_write_existing, g_abort);
        RemoveID3v1(file, g_abort);
        file.close();
        return read_whole_file(path_);
    };
    EXPECT_EQ(remove(content), "audio");
    EXPECT_EQ(remove("audio" + block), "audio");  // without ID3v1
    EXPECT_EQ(remove("audio"), "audio");
    // Size digits that point before the start of the file are no block.
    std::string bad = "x" + block;
    // The six size digits sit 15 bytes from the end, ahead of "LYRICS200". 999999 points before
    // the file's start, and "00-0!!" is not digits, so the file is left unchanged.
    bad.replace(bad.size() - 15, 6, "999999");
    EXPECT_EQ(remove(bad), bad);
    bad.replace(bad.size() - 15, 6, "00-0!!");
    EXPECT_EQ(remove(bad), bad);
}

// Names run from 0 to 147, and an index past the end gives an empty name. Lookup ignores case but
// not a trailing space, and genre numbers written as text, with or without brackets, are not
// names.
TEST(ID3v1GenresTest, ListAndLookups) {
    EXPECT_EQ(ID3v1GenreList.size(), 148u);
    EXPECT_EQ(ID3v1GenreName(0), "Blues");
    EXPECT_EQ(ID3v1GenreName(17), "Rock");
    EXPECT_EQ(ID3v1GenreName(147), "Synthpop");
    EXPECT_EQ(ID3v1GenreName(148), "");
    EXPECT_EQ(ID3v1GenreNumber("ROCK"), 17);
    EXPECT_EQ(ID3v1GenreNumber("Rock & Roll"), 78);
    EXPECT_EQ(ID3v1GenreNumber("Rock "), 255);
    EXPECT_EQ(ID3v1GenreNumber("17"), 255);
    EXPECT_EQ(ID3v1GenreNumber("(17)"), 255);
}

}  // namespace
