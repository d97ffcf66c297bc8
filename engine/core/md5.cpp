#include "core/md5.h"

#include <algorithm>
#include <cstring>

namespace {

// Per-round shift amounts and the sine-derived constants T[1..64].
constexpr uint32_t kShifts[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,  // round 1
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,  // round 2
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,  // round 3
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,  // round 4
};

constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr uint32_t rotate_left(uint32_t value, uint32_t shift) {
    return (value << shift) | (value >> (32 - shift));
}

uint32_t load_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The four round functions. Each step waits for b, the previous step's result; the forms put b
// last, so that only one or two operations stand between it and the sum (G's two halves have no
// common bits, so their sum is their union).
constexpr uint32_t mix_f(uint32_t b, uint32_t c, uint32_t d) {
    return d ^ (b & (c ^ d));
}
constexpr uint32_t mix_g(uint32_t b, uint32_t c, uint32_t d) {
    return (c & ~d) + (b & d);
}
constexpr uint32_t mix_h(uint32_t b, uint32_t c, uint32_t d) {
    return (c ^ d) ^ b;
}
constexpr uint32_t mix_i(uint32_t b, uint32_t c, uint32_t d) {
    return c ^ (b | ~d);
}

// The message word that step i (0 to 63) adds.
constexpr size_t message_index(size_t i) {
    if (i < 16)
        return i;
    if (i < 32)
        return (5 * i + 1) % 16;
    if (i < 48)
        return (3 * i + 5) % 16;
    return (7 * i) % 16;
}

using mix_function = uint32_t (*)(uint32_t, uint32_t, uint32_t);

// One step; every index is a constant, so the 64 steps compile to straight-line code.
// The sum of a, the message word and the constant does not wait for b and is formed first.
template <mix_function Mix, size_t Step>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, const uint32_t* words) {
    const uint32_t early = a + words[message_index(Step)] + kSines[Step];
    a = b + rotate_left(early + Mix(b, c, d), kShifts[Step]);
}

// Four steps, the registers turning one place each time.
template <mix_function Mix, size_t First>
inline void four_steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* words) {
    step<Mix, First>(a, b, c, d, words);
    step<Mix, First + 1>(d, a, b, c, words);
    step<Mix, First + 2>(c, d, a, b, words);
    step<Mix, First + 3>(b, c, d, a, words);
}

template <mix_function Mix, size_t First>
inline void sixteen_steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                          const uint32_t* words) {
    four_steps<Mix, First>(a, b, c, d, words);
    four_steps<Mix, First + 4>(a, b, c, d, words);
    four_steps<Mix, First + 8>(a, b, c, d, words);
    four_steps<Mix, First + 12>(a, b, c, d, words);
}

void transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t words[16];
    for (size_t i = 0; i < 16; ++i) words[i] = load_le32(block + 4 * i);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    sixteen_steps<mix_f, 0>(a, b, c, d, words);
    sixteen_steps<mix_g, 16>(a, b, c, d, words);
    sixteen_steps<mix_h, 32>(a, b, c, d, words);
    sixteen_steps<mix_i, 48>(a, b, c, d, words);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void md5_init(md5_context& ctx) {
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xefcdab89;
    ctx.state[2] = 0x98badcfe;
    ctx.state[3] = 0x10325476;
    ctx.byte_count = 0;
    std::memset(ctx.buffer, 0, sizeof(ctx.buffer));
    ctx.buffered = 0;
}

void md5_update(md5_context& ctx, const void* bytes, size_t length) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    if (ctx.buffered > 0) {
        const size_t take = std::min(length, 64 - ctx.buffered);
        std::memcpy(ctx.buffer + ctx.buffered, data, take);
        ctx.buffered += take;
        data += take;
        length -= take;
        if (ctx.buffered < 64)
            return;
        transform(ctx.state, ctx.buffer);
        ctx.byte_count += 64;
        ctx.buffered = 0;
    }
    for (; length >= 64; data += 64, length -= 64) {
        transform(ctx.state, data);
        ctx.byte_count += 64;
    }
    if (length > 0) {
        std::memcpy(ctx.buffer, data, length);
        ctx.buffered = length;
    }
}

void md5_digest(const md5_context& ctx, uint8_t out[16]) {
    // Finish on a copy, so the caller's context can take more bytes afterwards.
    md5_context final_ctx = ctx;
    const uint64_t bit_length = (ctx.byte_count + ctx.buffered) * 8;

    uint8_t padding[72] = {0x80};
    const size_t padding_length =
        final_ctx.buffered < 56 ? 56 - final_ctx.buffered : 120 - final_ctx.buffered;
    md5_update(final_ctx, padding, padding_length);
    uint8_t length_bytes[8];
    for (size_t i = 0; i < 8; ++i) length_bytes[i] = static_cast<uint8_t>(bit_length >> (8 * i));
    md5_update(final_ctx, length_bytes, 8);

    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            out[4 * i + j] = static_cast<uint8_t>(final_ctx.state[i] >> (8 * j));
        }
    }
}

void md5_hex(const md5_context& ctx, char out[33]) {
    static constexpr char kHex[] = "0123456789abcdef";
    uint8_t digest[16];
    md5_digest(ctx, digest);
    for (size_t i = 0; i < 16; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    out[32] = 0;
}

pfc::stringLite md5_hex(const md5_context& ctx) {
    char text[33];
    md5_hex(ctx, text);
    return pfc::stringLite(text, 32);
}
