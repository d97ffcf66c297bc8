/*
 * Tests for the UTF-8 helpers and the Windows-1252 conversions. Decode cases give bytes, a byte
 * limit, and the expected used count and code point, where 0 used means rejection. Encode cases
 * hit each length boundary and round-trip through the decoder. The Windows-1252 tests compare
 * every byte against glibc's iconv, then check unmappable and invalid input, size estimates, and
 * that the buffer converters never write past their output size.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/cp1252.h"

namespace {

// One decode expectation: expected_used 0 together with code point 0 means the input must be
// rejected and the output cleared.
struct DecodeCase {
    std::string bytes;
    size_t limit;
    size_t expected_used;
    uint32_t expected_code_point;
};

TEST(Utf8, DecodeChar) {
    const DecodeCase cases[] = {
        {"A", pfc::npos, 1, 0x41},
        {std::string(1, '\0'), pfc::npos, 0, 0},
        {"\xC3\xBC", pfc::npos, 2, 0xFC},
        {"\xE2\x82\xAC", pfc::npos, 3, 0x20AC},
        {"\xF0\x9F\x8E\xB5", pfc::npos, 4, 0x1F3B5},
        {"\xF8\x88\x80\x80\x80", pfc::npos, 5, 0x200000},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", pfc::npos, 6, 0x7FFFFFFF},
        {"\xED\xA0\x80", pfc::npos, 3, 0xD800},        // surrogates are not rejected
        {"\xF4\x90\x80\x80", pfc::npos, 4, 0x110000},  // nor values beyond Unicode
        {"\x80", pfc::npos, 0, 0},                     // continuation byte as lead
        {"\xBF", pfc::npos, 0, 0},
        {"\xFE\x80", pfc::npos, 0, 0},
        {"\xFF", pfc::npos, 0, 0},
        {"\xC0\x80", pfc::npos, 0, 0},  // overlong two-byte forms
        {"\xC1\xBF", pfc::npos, 0, 0},
        {"\xE0\x80\x80", pfc::npos, 0, 0},  // overlong three-byte form
        {"\xC3", pfc::npos, 0, 0},          // cut short by the terminator
        {"\xE2\x82", pfc::npos, 0, 0},
        {"\xC3\x41", pfc::npos, 0, 0},  // continuation missing
        {"\xE2\x82\xAC", 2, 0, 0},      // runs past the limit
        {"\xC3\xBC", 2, 2, 0xFC},
        {"A", 0, 0, 0},
    };
    // code_point starts at 12345, so each check proves the decoder writes 0 on rejected input
    // rather than leaving the old value.
    for (const auto& c : cases) {
        uint32_t code_point = 12345;
        EXPECT_EQ(pfc::utf8_decode_char(c.bytes.c_str(), code_point, c.limit), c.expected_used)
            << testing::PrintToString(c.bytes);
        EXPECT_EQ(code_point, c.expected_code_point) << testing::PrintToString(c.bytes);
    }
}

// Each pair gives a code point and its encoded length at the edges of each length class; values
// from 0x80000000 up have no encoding and give 0. A null buffer only measures, and its result must
// equal a real encode's length.
TEST(Utf8, EncodeCharLengthsAndRoundTrip) {
    const std::pair<uint32_t, size_t> cases[] = {
        {0x41, 1},      {0x7F, 1},       {0x80, 2},        {0x7FF, 2},       {0x800, 3},
        {0xFFFF, 3},    {0x10000, 4},    {0x1FFFFF, 4},    {0x200000, 5},    {0x3FFFFFF, 5},
        {0x4000000, 6}, {0x7FFFFFFF, 6}, {0x80000000u, 0}, {0xFFFFFFFFu, 0},
    };
    for (const auto& [code_point, length] : cases) {
        char buffer[7] = {};
        EXPECT_EQ(pfc::utf8_encode_char(code_point, nullptr), length) << code_point;
        ASSERT_EQ(pfc::utf8_encode_char(code_point, buffer), length) << code_point;
        if (length == 0)
            continue;
        uint32_t decoded = 0;
        EXPECT_EQ(pfc::utf8_decode_char(buffer, decoded), length) << code_point;
        EXPECT_EQ(decoded, code_point);
    }
    char euro[6];
    ASSERT_EQ(pfc::utf8_encode_char(0x20AC, euro), 3u);
    EXPECT_EQ(std::string(euro, 3), "\xE2\x82\xAC");
}

// utf8_chars_to_bytes counts the bytes of up to the given number of characters: 1 + 2 + 3 = 6 for
// three characters, 2 when the text ends first, and 1 when an invalid byte stops the count after
// one character.
TEST(Utf8, CharsToBytesAndValidity) {
    EXPECT_EQ(pfc::utf8_chars_to_bytes("a\xC3\xBC\xE2\x82\xAC"
                                       "b",
                                       3),
              6u);
    EXPECT_EQ(pfc::utf8_chars_to_bytes("ab", 5), 2u);
    EXPECT_EQ(pfc::utf8_chars_to_bytes("a\xFF"
                                       "b",
                                       3),
              1u);

    EXPECT_FALSE(pfc::is_valid_utf8("\xC0\x80"));
    EXPECT_TRUE(pfc::is_valid_utf8("\xE2\x82\xAC"));
    EXPECT_TRUE(pfc::is_valid_utf8(""));
    EXPECT_TRUE(pfc::is_valid_utf8("plain \xC3\xBC"));
    EXPECT_FALSE(pfc::is_valid_utf8("abc\x80"));
    EXPECT_FALSE(pfc::is_valid_utf8("\xE2\x82\xAC", 2));  // the character runs past the limit
    EXPECT_TRUE(pfc::is_valid_utf8("ab\xFF", 2));         // the bad byte lies beyond the limit
}

// Each non-ASCII character becomes a single replacement character whatever its byte length, and so
// does each invalid byte. The previous content "old" is replaced, not appended to.
TEST(Utf8, ConvertToAscii) {
    pfc::stringLite out("old");
    pfc::convert_utf8_to_ascii(out,
                               "K\xC3\xBC"
                               "che \xE2\x82\xAC\xFF!",
                               '_');
    EXPECT_EQ(out, "K_che __!");
    // The text may be the string's own content.
    pfc::stringLite self("\xC3\xA9t\xC3\xA9");
    pfc::convert_utf8_to_ascii(self, self.get_ptr(), '?');
    EXPECT_EQ(self, "?t?");
}

// Only ASCII A to Z are lowered, and the text ends at the first invalid sequence or at the length
// limit.
TEST(Utf8, StringLower) {
    EXPECT_EQ(pfc::string_lower(".FLAC"), ".flac");
    EXPECT_EQ(pfc::string_lower("MiXeD 123 \xC3\x9C"), "mixed 123 \xC3\x9C");  // only A-Z change
    EXPECT_EQ(pfc::string_lower("AB\xFF"
                                "CD"),
              "ab");  // the rest after an invalid byte is dropped
    EXPECT_EQ(pfc::string_lower("ABCD", 2), "ab");
    EXPECT_EQ(pfc::string_lower(pfc::stringLite("X.MP3")), "x.mp3");
}

// ---- Windows-1252 ----

std::string to_cp1252(const std::string& utf8) {
    return pfc::stringcvt::cp1252_from_utf8(utf8.c_str(), utf8.size());
}

std::string from_cp1252(const std::string& bytes) {
    return pfc::stringcvt::utf8_from_cp1252(bytes.c_str(), bytes.size()).to_std();
}

// glibc's converter as an independent table; it refuses the unassigned bytes.
bool iconv_cp1252_to_utf8(uint8_t byte, std::string& out) {
    // A new converter per byte carries no state between calls. iconv returns (size_t)-1 for a byte
    // it cannot map, and this reports that as false.
    iconv_t cd = iconv_open("UTF-8", "CP1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "the system has no CP1252 converter";
        return false;
    }
    char in[1] = {static_cast<char>(byte)};
    char buffer[8];
    char* in_ptr = in;
    size_t in_left = 1;
    char* out_ptr = buffer;
    size_t out_left = sizeof(buffer);
    const size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1))
        return false;
    // out_left is what remains of the 8-byte buffer, so the produced length is 8 minus it.
    out.assign(buffer, sizeof(buffer) - out_left);
    return true;
}

// Byte 0 is skipped because it would end the input. The five unassigned bytes must be refused by
// iconv and convert to "?", while every other byte must match iconv's output and convert back to
// itself.
TEST(Cp1252, EveryByteAgainstSystemTable) {
    const uint8_t unassigned[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    for (int byte = 1; byte < 256; ++byte) {
        const std::string single(1, static_cast<char>(byte));
        const std::string utf8 = from_cp1252(single);
        const bool is_unassigned =
            std::find(std::begin(unassigned), std::end(unassigned), byte) != std::end(unassigned);
        std::string expected;
        const bool system_knows_byte = iconv_cp1252_to_utf8(static_cast<uint8_t>(byte), expected);
        if (is_unassigned) {
            EXPECT_FALSE(system_knows_byte) << byte;
            EXPECT_EQ(utf8, "?") << byte;
            continue;
        }
        ASSERT_TRUE(system_knows_byte) << byte;
        EXPECT_EQ(utf8, expected) << byte;
        EXPECT_EQ(to_cp1252(utf8), single) << byte;  // and back
    }
}

// Each character with no Windows-1252 byte becomes one "?", and an invalid sequence or a zero byte
// ends the output.
TEST(Cp1252, Utf8ToCp1252) {
    EXPECT_EQ(to_cp1252("\xE2\x82\xAC\xC3\xBC\xE2\x80\xB0"), "\x80\xFC\x89");
    EXPECT_EQ(to_cp1252("\xC2\x81"), "?");  // U+0081: a C1 control, no byte for it
    EXPECT_EQ(to_cp1252("\xC2\x9F\xC2\xA0"), "?\xA0");
    EXPECT_EQ(to_cp1252("\xE4\xB8\xAD"
                        "a"),
              "?a");  // no Windows-1252 byte
    EXPECT_EQ(to_cp1252("ab\xFF"
                        "cd"),
              "ab");  // an invalid sequence ends the text
    EXPECT_EQ(to_cp1252(std::string("ab\0cd", 5)), "ab");
}

// Estimates count one output byte per character plus one for the terminator, so three characters
// give 4. The UTF-8 estimate counts each byte's UTF-8 length, with 1 for the unassigned byte's
// "?". Input stops at an invalid byte, the limit or a zero.
TEST(Cp1252, Estimates) {
    EXPECT_EQ(pfc::stringcvt::estimate_utf8_to_cp1252("a\xC3\xBC\xE2\x82\xAC"), 4u);
    EXPECT_EQ(pfc::stringcvt::estimate_utf8_to_cp1252("ab\xFF"
                                                      "cd"),
              3u);
    EXPECT_EQ(pfc::stringcvt::estimate_utf8_to_cp1252("abcd", 2), 3u);
    EXPECT_EQ(pfc::stringcvt::estimate_cp1252_to_utf8("a\xFC\x80\x81"), 1u + 2u + 3u + 1u + 1u);
    EXPECT_EQ(pfc::stringcvt::estimate_cp1252_to_utf8("ab\0cd", 5), 3u);
}

// The size argument includes the terminator: 3 leaves room for 2 characters and the fourth byte
// stays 'x'. A size of 1 writes only the terminator, and a size of 0 writes nothing.
TEST(Cp1252, ConvertersStayInsideTheOutput) {
    char out[4];
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(pfc::stringcvt::convert_utf8_to_cp1252(out, 3, "abcdef"), 2u);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(out[3], 'x');

    // "a" then the euro sign (3 UTF-8 bytes): with room for 3 bytes the euro does not fit and is
    // left out whole.
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(pfc::stringcvt::convert_cp1252_to_utf8(out, 4, "a\x80"), 1u);
    EXPECT_STREQ(out, "a");
    EXPECT_TRUE(pfc::is_valid_utf8(out));

    EXPECT_EQ(pfc::stringcvt::convert_cp1252_to_utf8(out, 1, "abc"), 0u);
    EXPECT_STREQ(out, "");
    out[0] = 'x';
    EXPECT_EQ(pfc::stringcvt::convert_cp1252_to_utf8(out, 0, "abc"), 0u);
    EXPECT_EQ(out[0], 'x');
}

}  // namespace
