#include "core/base64.h"

#include <array>
#include <cstring>
#include <string>

namespace pfc {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr uint8_t kInvalid = 0xFF;

// The 6-bit value of every byte: kInvalid outside the alphabet.
constexpr auto kDecodeTable = [] {
    std::array<uint8_t, 256> table{};
    table.fill(kInvalid);
    for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
    return table;
}();

uint8_t decode_value(char c) {
    return kDecodeTable[static_cast<uint8_t>(c)];
}

// The two characters of every 12-bit value, so that a group of three bytes takes two look-ups.
constexpr auto kPairTable = [] {
    std::array<std::array<char, 2>, 4096> table{};
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = {kAlphabet[i >> 6], kAlphabet[i & 0x3F]};
    return table;
}();

// The value of a character shifted into its place in a group of four (position 0 to 3); the top
// bit marks a character outside the alphabet.
constexpr std::uint32_t kNotInAlphabet = 0x80000000u;
constexpr auto kShiftedTables = [] {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (int position = 0; position < 4; ++position) {
        for (std::size_t c = 0; c < 256; ++c) {
            const uint8_t value = kDecodeTable[c];
            tables[position][c] =
                value == kInvalid ? kNotInAlphabet : std::uint32_t{value} << (6 * (3 - position));
        }
    }
    return tables;
}();

}  // namespace

void base64_encode_append(std::string& out, const void* bytes, size_t length) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    const size_t start = out.size();
    out.resize(start + (length + 2) / 3 * 4, '=');
    char* group = out.data() + start;
    size_t i = 0;
    for (; i + 3 <= length; i += 3, group += 4) {
        const uint32_t bits =
            (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        std::memcpy(group, kPairTable[bits >> 12].data(), 2);
        std::memcpy(group + 2, kPairTable[bits & 0xFFF].data(), 2);
    }
    const size_t rest = length - i;
    if (rest > 0) {
        const uint32_t bits =
            (uint32_t{data[i]} << 16) | (rest == 2 ? uint32_t{data[i + 1]} << 8 : 0);
        group[0] = kAlphabet[(bits >> 18) & 0x3F];
        group[1] = kAlphabet[(bits >> 12) & 0x3F];
        if (rest == 2)
            group[2] = kAlphabet[(bits >> 6) & 0x3F];
    }
}

void base64_encode(string_base& out, const void* bytes, size_t length) {
    // Encoded into one buffer and appended once: a picture is tens of thousands of groups.
    std::string text;
    base64_encode_append(text, bytes, length);
    if (!text.empty())
        out.add_string(text.data(), text.size());
}

namespace {

// The text up to its first zero byte.
std::string_view up_to_zero(std::string_view text) {
    const void* zero = std::memchr(text.data(), 0, text.size());
    return zero ? text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()))
                : text;
}

size_t decode_estimate(std::string_view text) {
    size_t characters = 0;
    for (const char c : text) {
        if (decode_value(c) != kInvalid)
            ++characters;
    }
    return characters * 3 / 4;
}

size_t decode(std::string_view view, void* out) {
    const char* text = view.data();
    auto* output = static_cast<uint8_t*>(out);
    size_t written = 0;
    uint32_t bits = 0;
    size_t pending = 0;  // alphabet characters collected in bits (0 to 3)
    // Whole groups of four alphabet characters, the usual case, go four at a time; a group with
    // anything else in it (padding, a line break, the zero byte) takes the careful path below.
    const char* const end = text + view.size();
    for (; end - text >= 4; text += 4) {
        const uint32_t group = kShiftedTables[0][static_cast<uint8_t>(text[0])] |
                               kShiftedTables[1][static_cast<uint8_t>(text[1])] |
                               kShiftedTables[2][static_cast<uint8_t>(text[2])] |
                               kShiftedTables[3][static_cast<uint8_t>(text[3])];
        if ((group & kNotInAlphabet) != 0)
            break;
        output[written++] = static_cast<uint8_t>(group >> 16);
        output[written++] = static_cast<uint8_t>(group >> 8);
        output[written++] = static_cast<uint8_t>(group);
    }
    for (; text != end; ++text) {
        const uint8_t value = decode_value(*text);
        if (value == kInvalid)
            continue;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        if (++pending == 4) {
            output[written++] = static_cast<uint8_t>(bits >> 16);
            output[written++] = static_cast<uint8_t>(bits >> 8);
            output[written++] = static_cast<uint8_t>(bits);
            bits = 0;
            pending = 0;
        }
    }
    if (pending == 2) {
        output[written++] = static_cast<uint8_t>(bits >> 4);
    } else if (pending == 3) {
        output[written++] = static_cast<uint8_t>(bits >> 10);
        output[written++] = static_cast<uint8_t>(bits >> 2);
    }
    return written;
}

}  // namespace

size_t base64_decode_estimate(const char* text) {
    return decode_estimate(text);
}

size_t base64_decode(const char* text, void* out) {
    return decode(text, out);
}

std::vector<uint8_t> base64_decode(const char* text) {
    return base64_decode(std::string_view(text));
}

std::vector<uint8_t> base64_decode(std::string_view text) {
    std::vector<uint8_t> bytes;
    base64_decode(text, bytes);
    return bytes;
}

void base64_decode(std::string_view text, std::vector<uint8_t>& out) {
    text = up_to_zero(text);
    // Room for every character being in the alphabet; cut to what was written. Cheaper than
    // counting the alphabet characters first.
    out.resize(text.size() / 4 * 3 + 2);
    out.resize(decode(text, out.data()));
}

}  // namespace pfc
