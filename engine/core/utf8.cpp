/*
 * Decodes and encodes UTF-8 one character at a time. The lead byte is matched against the mask
 * tables to find its continuation count, and overlong lead forms are rejected. Every other
 * function loops over utf8_decode_char and moves forward by the length it returns, treating 0 as
 * the end of the text or an error.
 */
#include "core/utf8.h"

#include <algorithm>

namespace pfc {
namespace {

// Lead-byte patterns by number of continuation bytes: (lead & mask) == value.
constexpr uint8_t kLeadMasks[6] = {0x80, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
constexpr uint8_t kLeadValues[6] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
constexpr size_t kMaxSequence = 6;

// First (exclusive) code point that needs one more byte, per encoded length 1..6.
constexpr uint32_t kEncodedLimits[6] = {0x80, 0x800, 0x10000, 0x200000, 0x4000000, 0x80000000u};

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

}  // namespace

size_t utf8_decode_char(const char* text, uint32_t& code_point, size_t limit) {
    code_point = 0;
    if (limit == 0)
        return 0;
    const auto lead = static_cast<uint8_t>(text[0]);
    if (lead < 0x80) {
        code_point = lead;
        // A zero byte gives length 0, so callers stop at the terminator just as they do at an
        // invalid sequence.
        return lead == 0 ? 0 : 1;
    }

    // Only patterns whose full length fits within limit are tried. With limit 2, a three-byte lead
    // such as 0xE2 matches none of them and returns 0, so no byte past limit is read. Lead bytes
    // 0x80 to 0xBF, 0xFE and 0xFF match no pattern at all.
    const size_t positions = std::min(limit, kMaxSequence);
    size_t continuation = kMaxSequence;
    for (size_t k = 0; k < positions; ++k) {
        if ((lead & kLeadMasks[k]) == kLeadValues[k]) {
            continuation = k;
            break;
        }
    }
    if (continuation == kMaxSequence)
        return 0;
    // 0xC0 and 0xC1 could only encode ASCII characters in two bytes.
    if (continuation == 1 && (lead & 0x1E) == 0)
        return 0;

    // Keeps only the payload bits of the lead. For a three-byte lead (continuation 2), the mask is
    // 0xFF >> 4 = 0x0F.
    uint32_t value = lead & (0xFFu >> (continuation + 2));
    for (size_t j = 1; j <= continuation; ++j) {
        const auto byte = static_cast<uint8_t>(text[j]);
        if ((byte & 0xC0) != 0x80)
            return 0;
        // Overlong form of a longer sequence: lead and first continuation carry no bits and the
        // second continuation's high bits are clear too.
        if (j == 2 && value == 0 && ((byte & 0x7F) >> (6 - continuation)) == 0)
            return 0;
        // Each continuation byte adds six bits. For E2 82 AC the value goes 0x2, then 0x82, then
        // 0x20AC.
        value = (value << 6) | (byte & 0x3F);
    }
    code_point = value;
    return continuation + 1;
}

size_t utf8_decode_char(const char* text, uint32_t& code_point) {
    // With npos the limit is 6 bytes. A zero byte is not a continuation byte, so a truncated
    // sequence fails at the terminator rather than reading past it.
    return utf8_decode_char(text, code_point, npos);
}

size_t utf8_encode_char(uint32_t code_point, char* out) {
    size_t length = 0;
    while (length < 6 && code_point >= kEncodedLimits[length]) ++length;
    if (length == 6)
        return 0;
    ++length;
    if (out == nullptr)
        return length;
    if (length == 1) {
        out[0] = static_cast<char>(code_point);
        return 1;
    }
    // Fills the continuation bytes from the last one back, taking six bits each time. What is left
    // of code_point goes into the lead byte.
    for (size_t i = length - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (code_point & 0x3F));
        code_point >>= 6;
    }
    // 0xFF00 >> length puts length one-bits at the top of a byte. For 3 that gives 0xE0, and with
    // 0x2 remaining from 0x20AC the lead is 0xE2.
    const auto lead_prefix = static_cast<uint8_t>(0xFF00u >> length);
    out[0] = static_cast<char>(lead_prefix | code_point);
    return length;
}

size_t utf8_chars_to_bytes(const char* text, size_t n) {
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t code_point;
        const size_t used = utf8_decode_char(text + bytes, code_point);
        if (used == 0)
            break;
        bytes += used;
    }
    return bytes;
}

bool is_valid_utf8(const char* text, size_t limit) {
    size_t position = 0;
    // Passing the bytes left as the limit makes a sequence that crosses limit invalid. A zero byte
    // before limit ends the check as valid.
    while (position < limit && text[position] != 0) {
        uint32_t code_point;
        const size_t used = utf8_decode_char(text + position, code_point, limit - position);
        if (used == 0)
            return false;
        position += used;
    }
    return true;
}

void convert_utf8_to_ascii(string_base& out, const char* text, char replacement) {
    stringLite result;
    while (*text != 0) {
        uint32_t code_point;
        const size_t used = utf8_decode_char(text, code_point);
        // An invalid byte is replaced and skipped on its own, so decoding resumes at the next
        // byte.
        if (used == 0) {
            result.add_char(replacement);
            ++text;
            continue;
        }
        result.add_char(code_point < 128 ? static_cast<char>(code_point) : replacement);
        text += used;
    }
    // out is replaced only after the whole text has been converted.
    out.set_string(result.get_ptr(), result.get_length());
}

string_lower::string_lower(const char* text, size_t count) {
    size_t position = 0;
    while (position < count) {
        uint32_t code_point;
        const size_t used = utf8_decode_char(text + position, code_point, count - position);
        if (used == 0)
            break;
        position += used;
        if (code_point < 128) {
            add_char(ascii_lower(static_cast<char>(code_point)));
        } else {
            add_chars(code_point, 1);
        }
    }
}

}  // namespace pfc
