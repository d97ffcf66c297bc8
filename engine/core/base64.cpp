#include "core/base64.h"

namespace pfc {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet character, -1 for anything else.
int decode_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

void base64_encode(string_base& out, const void* bytes, size_t length) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    char group[4];
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t bits =
            (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        group[0] = kAlphabet[(bits >> 18) & 0x3F];
        group[1] = kAlphabet[(bits >> 12) & 0x3F];
        group[2] = kAlphabet[(bits >> 6) & 0x3F];
        group[3] = kAlphabet[bits & 0x3F];
        out.add_string(group, 4);
    }
    const size_t rest = length - i;
    if (rest == 0)
        return;
    const uint32_t bits = (uint32_t{data[i]} << 16) | (rest == 2 ? uint32_t{data[i + 1]} << 8 : 0);
    group[0] = kAlphabet[(bits >> 18) & 0x3F];
    group[1] = kAlphabet[(bits >> 12) & 0x3F];
    group[2] = rest == 2 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
    group[3] = '=';
    out.add_string(group, 4);
}

size_t base64_decode_estimate(const char* text) {
    size_t characters = 0;
    for (; *text != 0; ++text) {
        if (decode_value(*text) >= 0)
            ++characters;
    }
    return characters * 3 / 4;
}

size_t base64_decode(const char* text, void* out) {
    auto* output = static_cast<uint8_t*>(out);
    size_t written = 0;
    uint32_t bits = 0;
    size_t pending = 0;  // alphabet characters collected in bits (0 to 3)
    for (; *text != 0; ++text) {
        const int value = decode_value(*text);
        if (value < 0)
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

std::vector<uint8_t> base64_decode(const char* text) {
    std::vector<uint8_t> bytes(base64_decode_estimate(text));
    bytes.resize(base64_decode(text, bytes.data()));
    return bytes;
}

}  // namespace pfc
