/*
 * Tests the base64 encoder and decoder through helpers that convert their buffer types to
 * std::string. The encoder appends to whatever the output already holds. The decoder has text,
 * view, vector and raw-buffer forms plus a size estimate, and the tests check that they agree.
 * Characters outside the alphabet are skipped, a zero byte ends the input, and a trailing lone
 * character yields no byte.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string encode(const std::string& bytes) {
    pfc::stringLite out;
    pfc::base64_encode(out, bytes.data(), bytes.size());
    return out.to_std();
}

std::string decode(const char* text) {
    const std::vector<uint8_t> bytes = pfc::base64_decode(text);
    return std::string(bytes.begin(), bytes.end());
}

// RFC 4648 section 10, plus the two-byte case with a single "=".
TEST(Base64, EncodeAndDecodeStandardVectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"Ma", "TWE="},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(encode(plain), encoded) << plain;
        // The prefix holds '=' so the check also shows that appending leaves existing text,
        // padding characters included, as it was.
        std::string appended = "x=";
        pfc::base64_encode_append(appended, plain, std::string(plain).size());
        EXPECT_EQ(appended, std::string("x=") + encoded) << plain;
        std::vector<uint8_t> into(3, 7);  // replaced, not appended to
        pfc::base64_decode(std::string_view(encoded), into);
        EXPECT_EQ(std::string(into.begin(), into.end()), plain) << encoded;
        EXPECT_EQ(decode(encoded), plain) << encoded;
        // For these inputs the estimate equals the decoded length. For example, Zm9vYg== has six
        // alphabet characters, which make 36 bits, or 4 whole bytes.
        EXPECT_EQ(pfc::base64_decode_estimate(encoded), std::string(plain).size()) << encoded;
    }
}

TEST(Base64, EncodeAppendsToExistingText) {
    pfc::stringLite out("METADATA_BLOCK_PICTURE=");
    pfc::base64_encode(out, "foo", 3);
    pfc::base64_encode(out, "", 0);
    EXPECT_EQ(out, "METADATA_BLOCK_PICTURE=Zm9v");
}

TEST(Base64, DecodeSkipsCharactersOutsideTheAlphabet) {
    EXPECT_EQ(decode("Zm9v\nYmFy"), "foobar");
    EXPECT_EQ(decode(" Zm9v\r\nYm E=\t"), "fooba");
    // '*' is skipped like whitespace, so this decodes as Zm9v.
    EXPECT_EQ(decode("Zm*9v"), "foo");
    EXPECT_EQ(pfc::base64_decode_estimate("Zm9v\nYmFy"), 6u);
}

// The view form needs no terminator and, like the text form, ends at a zero byte.
TEST(Base64, ViewDecodeEndsAtItsEndOrAZeroByte) {
    const std::string text("Zm9vYmFyZm9v", 12);
    const auto whole = pfc::base64_decode(std::string_view(text).substr(0, 8));
    EXPECT_EQ(std::string(whole.begin(), whole.end()), "foobar");
    const std::string with_zero("Zm9v\0YmFy", 9);
    const auto cut = pfc::base64_decode(std::string_view(with_zero));
    EXPECT_EQ(std::string(cut.begin(), cut.end()), "foo");
}

TEST(Base64, LeftoverCharacterGivesNothing) {
    EXPECT_EQ(decode("Zm9vY"), "foo");
    EXPECT_EQ(pfc::base64_decode_estimate("Zm9vY"), 3u);
    // One character carries only 6 bits, less than a byte, so nothing is produced.
    EXPECT_EQ(decode("Z"), "");
}

TEST(Base64, DecodeWritesExactlyTheEstimate) {
    // Guard bytes after the estimated size must stay untouched.
    for (const char* text : {"Zg", "Zm8", "Zm9v", "Zm9vYg", "Zm9vYmE", "Zm9vY"}) {
        const size_t estimate = pfc::base64_decode_estimate(text);
        // 0xEE fills four guard bytes past the estimate, and the raw-buffer overload answers how
        // many bytes it wrote.
        std::vector<uint8_t> out(estimate + 4, 0xEE);
        EXPECT_EQ(pfc::base64_decode(text, out.data()), estimate) << text;
        for (size_t i = estimate; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << text;
    }
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    for (size_t length : {254u, 255u, 256u}) {
        const std::string part = bytes.substr(0, length);
        const std::string text = encode(part);
        // Output length is four characters per started group of three bytes. For example, 254
        // bytes make (254+2)/3 = 85 groups, which is 340 characters.
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(decode(text.c_str()), part);
    }
}

}  // namespace
