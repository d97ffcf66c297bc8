/*
 * Checks the streaming MD5 calls (md5_init, md5_update, md5_hex, md5_digest) on an md5_context
 * against known digests. It covers lengths at the block padding edges, input fed in pieces of
 * various sizes, and a digest read mid-stream before more bytes are added.
 */
#include "core/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Hashes the whole string in a single update and returns lowercase hex.
std::string hex_of(const std::string& data) {
    md5_context ctx;
    md5_init(ctx);
    md5_update(ctx, data.data(), data.size());
    return md5_hex(ctx).to_std();
}

std::string repeat(const std::string& piece, size_t times) {
    std::string result;
    for (size_t i = 0; i < times; ++i) result += piece;
    return result;
}

struct DigestCase {
    std::string input;
    const char* hex;
};

TEST(Md5, Rfc1321TestSuite) {
    const DigestCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex_of(c.input), c.hex) << '"' << c.input << '"';
}

// Lengths around the padding boundaries: the length field fits in the last block or needs another.
TEST(Md5, PaddingBoundaries) {
    // Padding adds one 0x80 byte and an 8-byte length, so 55 bytes is the most that fits in one
    // 64-byte block; 56 to 63 need a second block. Likewise 119 fits in two blocks and 120 needs
    // three.
    const std::pair<size_t, const char*> cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
        {57, "652b906d60af96844ebd21b674f35e93"},  {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},  {65, "c743a45e0d2e6a95cb859adae0248435"},
        {119, "8a7bd0732ed6a28ce75f6dabc90e1613"}, {120, "5f61c0ccad4cac44c75ff505e1f1e537"},
        {128, "e510683b3f5ffe4093d021808bc6ff70"},
    };
    for (const auto& [length, hex] : cases)
        EXPECT_EQ(hex_of(std::string(length, 'a')), hex) << length;
}

TEST(Md5, PiecewiseUpdatesMatchOneUpdate) {
    const std::string data(1000000, 'a');
    // Piece sizes just below, at and above 64 leave buffered tails on each side of a block edge.
    // 1000000 is not a multiple of 7 or 4096, so std::min trims the final piece.
    for (size_t piece : {1u, 7u, 63u, 64u, 65u, 4096u}) {
        md5_context ctx;
        md5_init(ctx);
        for (size_t offset = 0; offset < data.size(); offset += piece) {
            md5_update(ctx, data.data() + offset, std::min(piece, data.size() - offset));
        }
        EXPECT_EQ(md5_hex(ctx).to_std(), "7707d6ae4e027c70eea2a935c2296f21") << piece;
    }
}

// Reading a digest must leave the context usable: after "ab" is read, adding "c" must still give
// the one-shot "abc" value in both binary and hex form.
TEST(Md5, DigestCanBeReadAgainAfterMoreBytes) {
    md5_context ctx;
    md5_init(ctx);
    md5_update(ctx, "ab", 2);
    // 32 hex characters plus the terminating null.
    char first[33];
    md5_hex(ctx, first);
    EXPECT_STREQ(first, "187ef4436122d1cc2f40dc2b92f0eba0");
    md5_update(ctx, "c", 1);
    uint8_t digest[16];
    md5_digest(ctx, digest);
    const uint8_t expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                  0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    EXPECT_EQ(0, std::memcmp(digest, expected, 16));
    EXPECT_EQ(md5_hex(ctx).to_std(), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
