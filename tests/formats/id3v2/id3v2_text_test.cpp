/*
 * Tests the reading and writing of ID3v2 text payloads, where the first byte selects the encoding
 * and values follow, separated by one- or two-byte zero terminators. Counting and indexed reads
 * share an ID3v2TextCursor, so that a walk in index order does not rescan from the start. Further
 * tests cover the byte offsets in frames with fixed fields, payload building, encoding names, and
 * the exceptions for bad input.
 */
#include "formats/id3v2/id3v2_text.h"

#include "formats/id3v2/id3v2_bytes.h"
#include "formats/id3v2/id3v2_exceptions.h"

#include <gtest/gtest.h>

namespace {

using namespace id3v2_bytes;

// Counts first, then reads each index in order through one cursor, as a caller walking all values
// would.
std::vector<std::string> AllValues(const Bytes& payload) {
    std::vector<std::string> values;
    ID3v2TextCursor cursor;
    const size_t count = CountID3v2TextValues(payload);
    for (size_t i = 0; i < count; ++i) values.push_back(GetID3v2TextValue(payload, i, &cursor));
    return values;
}

TEST(ID3v2TextTest, CountsAndReadsStrings) {
    using V = std::vector<std::string>;
    EXPECT_EQ(AllValues(B({0, 'A', 0, 'B'})), (V{"A", "B"}));
    // A trailing terminator adds no empty value.
    EXPECT_EQ(AllValues(B({0, 'A', 0, 'B', 0})), (V{"A", "B"}));
    // A run of terminators is one separator while walking: the extra index reads as empty.
    EXPECT_EQ(AllValues(B({0, 'A', 0, 0, 'B'})), (V{"A", "B", ""}));
    // An encoding byte alone holds no values.
    EXPECT_EQ(AllValues(B({0})), V{});
    EXPECT_EQ(AllValues(B({1, 0xFF, 0xFE, 'A', 0, 0, 0, 0xFF, 0xFE, 'B', 0})), (V{"A", "B"}));
    EXPECT_EQ(AllValues(B({1, 0xFE, 0xFF, 0, 'A'})), V{"A"});
    EXPECT_EQ(AllValues(B({1, 'A', 0})), V{"A"});  // no BOM: little-endian
    EXPECT_EQ(AllValues(B({2, 0, 'A'})), V{"A"});
    EXPECT_EQ(AllValues(B({3, 0xC3, 0xA9})), V{"\u00E9"});
    EXPECT_EQ(AllValues(B({3, 0xE9})), V{"\u00E9"});  // not UTF-8: Windows-1252
    // Encoding 0 is also read as Windows-1252, so 0x80 becomes the euro sign.
    EXPECT_EQ(AllValues(B({0, 0x80})), V{"\u20AC"});
    // An odd last byte of UTF-16 is ignored.
    EXPECT_EQ(AllValues(B({1, 0xFF, 0xFE, 'A', 0, 'B'})), V{"A"});
    // An unpaired surrogate in a file gives U+FFFD.
    EXPECT_EQ(AllValues(B({1, 0xFF, 0xFE, 0x00, 0xD8, 'A', 0})), V{"\uFFFDA"});
}

// An index before the cursor's position restarts the walk, and an index past the end gives an
// empty string, not an exception.
TEST(ID3v2TextTest, CursorRestartsForEarlierIndexes) {
    const Bytes payload = B({0, 'a', 0, 'b', 0, 'c'});
    ID3v2TextCursor cursor;
    EXPECT_EQ(GetID3v2TextValue(payload, 2, &cursor), "c");
    EXPECT_EQ(GetID3v2TextValue(payload, 0, &cursor), "a");
    EXPECT_EQ(GetID3v2TextValue(payload, 1, &cursor), "b");
    EXPECT_EQ(GetID3v2TextValue(payload, 5, &cursor), "");
}

TEST(ID3v2TextTest, ReportsBadPayloads) {
    // An empty payload fails counting with exception_id3v2 but fails reading with parseError;
    // encoding bytes above 3 give parseError.
    EXPECT_THROW(CountID3v2TextValues(Bytes{}), exception_id3v2);
    EXPECT_THROW(CountID3v2TextValues(B({4, 'x'})), id3parser::parseError);
    EXPECT_THROW(GetID3v2TextValue(Bytes{}, 0), id3parser::parseError);
    EXPECT_THROW(GetID3v2TextValue(B({7, 'x'}), 0), id3parser::parseError);
    EXPECT_THROW(ID3v2EncodingName(Bytes{}), id3parser::parseError);
    // An encoding byte and 1024 zeros count as 1024 values, the most allowed; one more zero
    // throws.
    Bytes many = B({0});
    for (int i = 0; i < 1024; ++i) many.push_back(0);
    EXPECT_EQ(CountID3v2TextValues(many), 1024u);
    many.push_back(0);
    EXPECT_THROW(CountID3v2TextValues(many), exception_id3v2);
}

TEST(ID3v2TextTest, LatinValuesIgnoreTheEncodingByte) {
    // Latin reads skip Windows-1252, so 0x80 becomes a question mark here.
    EXPECT_EQ(GetID3v2LatinValue(S("http://a\x80"), 0), "http://a?");
    // WXXX with a UTF-16 description: the URL after it is still ISO-8859-1.
    const Bytes wxxx = B({1, 0xFF, 0xFE, 'd', 0, 0, 0}) + S("http://x.org/\xE9");
    // Index 1 lies past the UTF-16 description and its two-byte terminator.
    EXPECT_EQ(GetID3v2LatinValue(wxxx, 1), "http://x.org/\u00E9");
}

TEST(ID3v2TextTest, ValueAtGivesTheNextOffset) {
    size_t next = 0;
    const Bytes comm = B({0, 'e', 'n', 'g', 'd', 0, 't', 'x'});
    // Offset 4 skips the encoding byte and the three-byte language, and next points just past the
    // terminator.
    EXPECT_EQ(GetID3v2TextValueAt(comm, 4, next), "d");
    EXPECT_EQ(next, 6u);
    EXPECT_EQ(GetID3v2TextValueAt(comm, 6, next), "tx");
    EXPECT_EQ(next, 9u);  // no terminator: beyond the payload
    const Bytes wide = B({1, 'e', 'n', 'g', 0xFF, 0xFE, 'd', 0, 0, 0, 'x', 0});
    EXPECT_EQ(GetID3v2TextValueAt(wide, 4, next), "d");
    EXPECT_EQ(next, 10u);  // BOM and one unit, plus the terminator
}

TEST(ID3v2TextTest, BuildsPayloads) {
    Bytes payload;
    SetID3v2TextFrame(payload, "D\u00E9j\u00E0", 0);
    EXPECT_EQ(payload, B({0, 'D', 0xE9, 'j', 0xE0, 0}));
    SetID3v2TextFrame(payload, "D\u00E9j\u00E0", 1);
    // UTF-16 is written little-endian after an FF FE mark and ends in two zeros.
    EXPECT_EQ(payload, B({1, 0xFF, 0xFE, 'D', 0, 0xE9, 0, 'j', 0, 0xE0, 0, 0, 0}));
    SetID3v2TextFrame(payload, "D\u00E9j\u00E0", 3);
    EXPECT_EQ(payload, B({3, 'D', 0xC3, 0xA9, 'j', 0xC3, 0xA0, 0}));
    SetID3v2TextFrame(payload, "\u20AC", 0);
    // A character outside Latin is written as a question mark with encoding 0, although reading
    // maps 0x80 to it.
    EXPECT_EQ(payload, B({0, '?', 0}));
    SetID3v2TextFrame(payload, "\u20AC", 1);
    EXPECT_EQ(payload, B({1, 0xFF, 0xFE, 0xAC, 0x20, 0, 0}));
    // The appended string takes the payload's encoding, with its own mark and terminator.
    AppendID3v2String(payload, "B");
    EXPECT_EQ(payload, B({1, 0xFF, 0xFE, 0xAC, 0x20, 0, 0, 0xFF, 0xFE, 'B', 0, 0, 0}));
    // Encoding 2 can be read but not written.
    EXPECT_THROW(SetID3v2TextFrame(payload, "x", 2), id3parser::writeError);
    EXPECT_THROW(SetID3v2TextFrame(payload, "x", 4), id3parser::writeError);
    Bytes bad = B({2});
    // Appending to a payload whose encoding byte is 2 throws parseError, not writeError.
    EXPECT_THROW(AppendID3v2String(bad, "x"), id3parser::parseError);

    SetID3v2LatinFrame(payload, "3/12");
    EXPECT_EQ(payload, B({0, '3', '/', '1', '2'}));
    // The description follows the given encoding and is terminated, while the URL stays Latin and
    // unterminated.
    SetID3v2TextAndLatin(payload, "d", "http://x", 3);
    EXPECT_EQ(payload, B({3, 'd', 0}) + S("http://x"));
}

TEST(ID3v2TextTest, NamesEncodings) {
    EXPECT_STREQ(ID3v2EncodingName(B({0})), "ISO-8859-1");
    EXPECT_STREQ(ID3v2EncodingName(B({1})), "UTF-16");
    EXPECT_STREQ(ID3v2EncodingName(B({2})), "UTF-16");
    EXPECT_STREQ(ID3v2EncodingName(B({3})), "UTF-8");
    EXPECT_THROW(ID3v2EncodingName(B({4})), id3parser::parseError);
}

}  // namespace
