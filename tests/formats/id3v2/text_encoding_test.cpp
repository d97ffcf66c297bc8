/*
 * Checks the conversions between the single-byte charsets, UTF-8 and UTF-16 against fixed strings,
 * one behaviour per test. Decoding stops at a zero byte or at the first invalid UTF-8 sequence.
 * Characters a charset cannot hold become "?", and unpaired UTF-16 surrogates become U+FFFD.
 */
#include "formats/id3v2/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Lets string literals be passed to the functions that take byte pointers.
const uint8_t* U(const char* text) {
    return reinterpret_cast<const uint8_t*>(text);
}

TEST(TextEncodingTest, DecodesEachCharset) {
    // The trailing zero counts in sizeof but ends the text, so each result has five characters.
    // 0x81 has no Windows-1252 character. In Latin-1 all of 0x80 to 0x9F become "?", and in ASCII
    // every byte above 0x7F does.
    const uint8_t bytes[] = {'A', 0x80, 0x81, 0x9F, 0xE9, 0};
    EXPECT_EQ(Windows1252ToUtf8(bytes, sizeof bytes), "A\u20AC?\u0178\u00E9");
    EXPECT_EQ(Latin1ToUtf8(bytes, sizeof bytes), "A???\u00E9");
    const std::u16string ascii = CharsetToUtf16(kCharsetAscii, bytes, sizeof bytes);
    EXPECT_EQ(ascii, u"A????");
}

TEST(TextEncodingTest, EncodesWhatEachCharsetHolds) {
    EXPECT_EQ(Utf16ToCharset(kCharsetWindows1252, u"\u20AC\u00FC\u2030", 3), "\x80\xFC\x89");
    EXPECT_EQ(Utf8ToLatin1("\u20AC\u00E9"), "?\xE9");
    EXPECT_EQ(Utf16ToCharset(kCharsetAscii, u"a\u00E9", 2), "a?");
    uint8_t out[6];
    // UTF-8 encoding takes values up to 31 bits, six bytes for 0x7FFFFFFF, and writes nothing
    // (length 0) for 0x80000000.
    EXPECT_EQ(EncodeCharsetChar(kCharsetUtf8, 0x7FFFFFFF, out), 6u);
    EXPECT_EQ(EncodeCharsetChar(kCharsetUtf8, 0x80000000u, out), 0u);
    EXPECT_EQ(EncodeCharsetChar(kCharsetLatin1, 0x85, out), 1u);
    EXPECT_EQ(out[0], '?');
}

TEST(TextEncodingTest, Utf16CoversAllOfUnicode) {
    // U+10000 is D800 DC00; U+100000 and U+10FFFF are pairs too (not "?").
    EXPECT_EQ(Utf8ToUtf16("\U00010000"), std::u16string(u"\xD800\xDC00"));
    // Worked: 0x100000 - 0x10000 = 0xF0000. Its top ten bits, 0x3C0, added to 0xD800 give 0xDBC0,
    // and its low ten bits, zero, added to 0xDC00 give 0xDC00.
    EXPECT_EQ(Utf8ToUtf16("\U00100000"), std::u16string(u"\xDBC0\xDC00"));
    EXPECT_EQ(Utf8ToUtf16("\U0010FFFF"), std::u16string(u"\xDBFF\xDFFF"));
    // Beyond Unicode (a 5-byte sequence) has no UTF-16 form.
    EXPECT_EQ(Utf8ToUtf16("\xF8\x88\x80\x80\x80"), u"?");
    const std::u16string pair = u"\xD83C\xDFB5";
    EXPECT_EQ(Utf16ToUtf8(pair.data(), pair.size()), "\U0001F3B5");
}

TEST(TextEncodingTest, UnpairedSurrogatesBecomeReplacementCharacters) {
    const std::u16string lone_high =
        u"a\xD800"
        u"b";
    EXPECT_EQ(Utf16ToUtf8(lone_high.data(), lone_high.size()), "a\uFFFDb");
    const std::u16string lone_low = u"\xDC00";
    EXPECT_EQ(Utf16ToUtf8(lone_low.data(), lone_low.size()), "\uFFFD");
    const std::u16string high_at_end = u"x\xDBFF";
    const std::string utf8 = Utf16ToUtf8(high_at_end.data(), high_at_end.size());
    EXPECT_EQ(utf8, "x\uFFFD");
    EXPECT_TRUE(IsValidUtf8(U(utf8.c_str()), utf8.size()));
}

TEST(TextEncodingTest, ValidUtf8IsScalarValuesOnly) {
    EXPECT_TRUE(IsValidUtf8(U("\xE2\x82\xAC"), 3));
    EXPECT_TRUE(IsValidUtf8(U("\xF4\x8F\xBF\xBF"), 4));   // U+10FFFF
    EXPECT_FALSE(IsValidUtf8(U("\xC0\x80"), 2));          // over-long
    EXPECT_FALSE(IsValidUtf8(U("\xE0\x9F\xBF"), 3));      // over-long
    EXPECT_FALSE(IsValidUtf8(U("\xE9"), 1));              // truncated
    EXPECT_FALSE(IsValidUtf8(U("\xED\xA0\x80"), 3));      // encoded surrogate
    EXPECT_FALSE(IsValidUtf8(U("\xF4\x90\x80\x80"), 4));  // beyond U+10FFFF
    EXPECT_TRUE(IsValidUtf8(U("ab\0\xFF"), 4));           // only up to the zero byte
}

TEST(TextEncodingTest, DecodeUtf8OrWindows1252FallsBack) {
    EXPECT_EQ(DecodeUtf8OrWindows1252(U("\xC3\xA9"), 2), "\u00E9");
    // When the input is not valid UTF-8, the whole input is decoded byte by byte as Windows-1252,
    // not just the bad bytes.
    EXPECT_EQ(DecodeUtf8OrWindows1252(U("\xE9"), 1), "\u00E9");
    // An encoded surrogate never reaches the record as such.
    EXPECT_EQ(DecodeUtf8OrWindows1252(U("\xED\xA0\x80"), 3), "\u00ED\u00A0\u20AC");
}

TEST(TextEncodingTest, InvalidUtf8EndsTheText) {
    // Conversion keeps what came before the first bad sequence: "ab\xC3" is cut at the lone lead
    // byte, and the "y" after \xFF is dropped.
    EXPECT_EQ(Utf8ToUtf16("ab\xC3"), u"ab");
    EXPECT_EQ(Utf8ToLatin1("x\xFFy"), "x");
}

TEST(TextEncodingTest, FitsLatin1) {
    EXPECT_TRUE(FitsLatin1("D\u00E9j\u00E0 \u00FF"));
    EXPECT_FALSE(FitsLatin1("\u20AC"));
    EXPECT_FALSE(FitsLatin1("\u0085"));  // C1 control: no ISO-8859-1 byte is written for it
    EXPECT_FALSE(FitsLatin1("\u0661"));
}

}  // namespace
