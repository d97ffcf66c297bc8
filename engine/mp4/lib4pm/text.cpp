/*
 * Converts between UTF-16, UTF-8 and code points, formats integers as decimal text, and compares
 * strings ignoring ASCII case. The decoders return a count of units used, with 0 meaning stop, and
 * the loops in is_valid_utf8 and utf16_to_utf8 advance by that count. compare_nocase is the
 * ordering used by the tag-name map, so two names that compare equal here are one key there.
 */
#include "mp4/lib4pm/text.h"

#include <algorithm>

namespace lib4pm {

// Example: C3 A9 finds k = 1 (one continuation byte), starts from 0xC3 & 0x1F = 3, then (3 << 6) |
// 0x29 = 0xE9, and returns 2. Lead bytes of up to six-byte sequences are accepted, and a sequence
// cut off by `length` returns 0.
size_t utf8_decode_char(const char* bytes, size_t length, uint32_t& code_point) {
    static constexpr uint8_t kMask[6] = {0x80, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    static constexpr uint8_t kValue[6] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    code_point = 0;
    if (length == 0)
        return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    if (p[0] < 0x80) {
        code_point = p[0];
        // A NUL byte yields 0 used, which callers treat as the end of the text.
        return p[0] == 0 ? 0 : 1;
    }
    const size_t limit = std::min<size_t>(length, 6);
    size_t k = 1;
    while (k < limit && (p[0] & kMask[k]) != kValue[k]) ++k;
    if (k >= limit)
        return 0;
    if (k == 1 && (p[0] & 0x1E) == 0)
        return 0;  // 0xC0, 0xC1: overlong
    uint32_t value = p[0] & (0x3F >> k);
    for (size_t n = 1; n <= k; ++n) {
        const uint8_t b = p[n];
        if ((b & 0xC0) != 0x80)
            return 0;
        if (value == 0 && n == 2 && ((b & 0x7F) >> (6 - k)) == 0)
            return 0;
        value = (value << 6) | (b & 0x3F);
    }
    code_point = value;
    return k + 1;
}

// Example: 0xE9 takes count 2 and lead 0xC0; the loop writes 0x80 | 0x29 = 0xA9 to out[1] and
// leaves c = 3, so out[0] = 0xC3. Passing a null `out` only measures.
size_t utf8_encode_char(uint32_t c, char* out) {
    size_t count;
    uint8_t lead;
    if (c < 0x80) {
        if (out)
            out[0] = static_cast<char>(c);
        return 1;
    } else if (c < 0x800) {
        count = 2, lead = 0xC0;
    } else if (c < 0x10000) {
        count = 3, lead = 0xE0;
    } else if (c < 0x200000) {
        count = 4, lead = 0xF0;
    } else if (c < 0x4000000) {
        count = 5, lead = 0xF8;
    } else if (c < 0x80000000u) {
        count = 6, lead = 0xFC;
    } else {
        return 0;
    }
    if (out) {
        for (size_t i = count - 1; i > 0; --i) {
            out[i] = static_cast<char>(0x80 | (c & 0x3F));
            c >>= 6;
        }
        out[0] = static_cast<char>(lead | c);
    }
    return count;
}

size_t utf16_decode_char(const uint16_t* units, size_t count, uint32_t& code_point) {
    code_point = 0;
    if (count == 0)
        return 0;
    // A single remaining unit is returned as it is, even a zero or a lone surrogate.
    if (count == 1) {
        code_point = units[0];
        return 1;
    }
    if (units[0] == 0)
        return 0;
    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate not
    // followed by a low one passes through as a code point of its own.
    if (units[0] >= 0xD800 && units[0] < 0xDC00 && units[1] >= 0xDC00 && units[1] < 0xE000) {
        code_point = 0x10000 + ((units[0] & 0x3FFu) << 10) + (units[1] & 0x3FFu);
        return 2;
    }
    code_point = units[0];
    return 1;
}

bool is_valid_utf8(const char* bytes, size_t length) {
    size_t position = 0;
    // Stops early at a NUL, so anything after it is not checked.
    while (position < length && bytes[position] != 0) {
        uint32_t c;
        const size_t used = utf8_decode_char(bytes + position, length - position, c);
        if (used == 0)
            return false;
        position += used;
    }
    return true;
}

bool is_valid_utf8(std::string_view text) {
    return is_valid_utf8(text.data(), text.size());
}

std::string utf16_to_utf8(const uint16_t* units, size_t count) {
    std::string out;
    while (count > 0) {
        uint32_t c;
        const size_t used = utf16_decode_char(units, count, c);
        // This happens only at a zero unit with at least one more unit left, so that zero ends the
        // text.
        if (used == 0)
            break;
        // Six bytes hold the longest sequence utf8_encode_char writes; UTF-16 input never exceeds
        // 0x10FFFF, so the count appended is never 0.
        char bytes[6];
        out.append(bytes, utf8_encode_char(c, bytes));
        units += used;
        count -= used;
    }
    return out;
}

void reverse_bytes(void* pointer, size_t n) {
    auto* p = static_cast<uint8_t*>(pointer);
    std::reverse(p, p + n);
}

std::string int_to_decimal(int64_t value) {
    if (value == 0)
        return "0";
    // Work on the magnitude as unsigned so that the smallest value does not overflow.
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Digits come out least significant first and are reversed at the end: -45 collects "54-" and
    // returns "-45".
    std::string digits;
    while (magnitude > 0) {
        digits.push_back(static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    }
    if (value < 0)
        digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

namespace {

unsigned fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Compares up to `limit` characters, treating the end of a view like a NUL byte.
int compare_folded(std::string_view a, std::string_view b, size_t limit) {
    for (size_t i = 0; i < limit; ++i) {
        const unsigned ca = i < a.size() ? fold(a[i]) : 0;
        const unsigned cb = i < b.size() ? fold(b[i]) : 0;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    return 0;
}

}  // namespace

int compare_nocase(std::string_view a, std::string_view b) {
    // The extra position compares past the longer end, so "ab" against "abc" meets 0 against 'c'
    // and returns -1. Text after an embedded NUL is ignored.
    return compare_folded(a, b, std::max(a.size(), b.size()) + 1);
}

int compare_prefix_nocase(std::string_view a, std::string_view prefix) {
    // Only the prefix's length is compared; a shorter `a` meets its end as 0 against a prefix
    // character and is nonzero.
    return compare_folded(a, prefix, prefix.size());
}

}  // namespace lib4pm
