/*
 * Converts between the byte character sets and UTF-16 one code point at a time. DecodeCharsetChar
 * and DecodeUtf16Char read a point and advance a position, EncodeCharsetChar and AppendUtf16 write
 * one, and CharsetToUtf16 and Utf16ToCharset loop until a decoder answers 0. Because 0 means the
 * end of the text and also failure, every conversion stops at a zero, at the end or at the first
 * invalid sequence. The UTF-8, Latin-1 and Windows-1252 helpers chain these two loops, and
 * IsValidUtf8 checks a text by converting it there and back.
 */
#include "formats/id3v2/text_encoding.h"

#include <array>
#include <utility>

namespace {

// Code points of the Windows-1252 bytes 0x80 to 0x9F; 0 marks the five unassigned bytes.
constexpr std::array<uint16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

constexpr uint8_t kQuestionMark = '?';

bool IsSurrogate(uint32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// One UTF-8 sequence of 1 to 6 bytes; 0 for a zero byte, the end or an invalid sequence.
uint32_t DecodeUtf8Char(const uint8_t* bytes, size_t& position, size_t length) {
    if (position >= length)
        return 0;
    const uint8_t lead = bytes[position];
    if (lead < 0x80) {
        // A zero byte ends the text just as the end does, and the position stays on it.
        if (lead == 0)
            return 0;
        ++position;
        return lead;
    }
    size_t continuation;
    uint32_t value;
    // The lead byte's high bits give the number of continuation bytes, and its low bits start the
    // value: E2 is 1110 0010, so two continuations follow and the value starts as 2.
    if ((lead & 0xE0) == 0xC0) {
        continuation = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        continuation = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        continuation = 3;
        value = lead & 0x07;
    } else if ((lead & 0xFC) == 0xF8) {
        continuation = 4;
        value = lead & 0x03;
    } else if ((lead & 0xFE) == 0xFC) {
        continuation = 5;
        value = lead & 0x01;
    } else {
        return 0;
    }
    // Every continuation byte must lie within length before any is read; a sequence cut off by the
    // end answers 0 without moving position.
    if (length - position < continuation + 1)
        return 0;
    if (continuation == 1 && (lead & 0x1E) == 0)
        return 0;  // C0 and C1: over-long
    for (size_t i = 1; i <= continuation; ++i) {
        const uint8_t b = bytes[position + i];
        if ((b & 0xC0) != 0x80)
            return 0;
        // Each continuation adds six bits: E2 82 AC gives (2 << 12) | (2 << 6) | 0x2C = 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    // Over-long longer sequences: the value would fit the next shorter form.
    static constexpr uint32_t kMinimum[6] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    // kMinimum is indexed by the continuation count, so E0 9F BF, whose value is 0x7FF, is
    // rejected because it lies below 0x800.
    if (value < kMinimum[continuation])
        return 0;
    // Position moves only after the whole sequence has checked out.
    position += continuation + 1;
    return value;
}

// Writes the shortest form, 1 to 6 bytes, and answers 0 bytes for values from 0x80000000 up.
// Trailing bytes are filled from the last, six bits each, and what is left goes into the lead:
// 0x20AC gives E2 82 AC.
size_t EncodeUtf8Char(uint32_t c, uint8_t* out) {
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    size_t n;
    uint8_t lead;
    if (c < 0x800) {
        n = 2;
        lead = 0xC0;
    } else if (c < 0x10000) {
        n = 3;
        lead = 0xE0;
    } else if (c < 0x200000) {
        n = 4;
        lead = 0xF0;
    } else if (c < 0x4000000) {
        n = 5;
        lead = 0xF8;
    } else if (c < 0x80000000u) {
        n = 6;
        lead = 0xFC;
    } else {
        return 0;
    }
    for (size_t i = n - 1; i > 0; --i) {
        out[i] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<uint8_t>(lead | c);
    return n;
}

// Bytes below 0x80 and from A0 to FF stand for themselves. A code point found in the table maps
// back to 0x80 plus its index, so U+20AC gives 0x80. Anything else becomes "?".
uint8_t EncodeWindows1252(uint32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<uint8_t>(c);
    for (size_t i = 0; i < kWindows1252High.size(); ++i) {
        if (kWindows1252High[i] != 0 && kWindows1252High[i] == c) {
            return static_cast<uint8_t>(0x80 + i);
        }
    }
    return kQuestionMark;
}

// Appends one code point as UTF-16: one unit below 0x10000, a surrogate pair up to U+10FFFF.
// A surrogate code point (only reachable from UTF-8 that encodes one) becomes U+FFFD, so no
// unpaired surrogate is ever produced; anything beyond Unicode becomes "?".
void AppendUtf16(std::u16string& out, uint32_t c) {
    if (IsSurrogate(c)) {
        out.push_back(static_cast<char16_t>(kReplacementCharacter));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else if (c <= 0x10FFFF) {
        // U+1F600 leaves 0xF600 after the subtraction, which gives the pair D83D DE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    } else {
        out.push_back(u'?');
    }
}

// Exchanges the two bytes of each unit, so 0x0041 becomes 0x4100.
std::u16string SwapUnits(const char16_t* units, size_t length) {
    std::u16string swapped;
    swapped.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const auto u = static_cast<uint16_t>(units[i]);
        swapped.push_back(static_cast<char16_t>(static_cast<uint16_t>((u >> 8) | (u << 8))));
    }
    return swapped;
}

}  // namespace

uint32_t DecodeCharsetChar(int set, const uint8_t* bytes, size_t& position, size_t length) {
    // UTF-8 goes first because it is the only set whose characters span several bytes.
    if (set == kCharsetUtf8)
        return DecodeUtf8Char(bytes, position, length);
    // Set numbers outside 0 to 3 decode nothing, so CharsetToUtf16 gives an empty string for them.
    if (set < 0 || set > kCharsetUtf8 || position >= length)
        return 0;
    const uint8_t b = bytes[position];
    if (b == 0)
        return 0;
    ++position;
    // Bytes below 0x80 mean the same in every set; above that, the set decides.
    if (b < 0x80)
        return b;
    switch (set) {
        case kCharsetWindows1252:
            if (b >= 0xA0)
                return b;
            // 0x80 reads as U+20AC, while an unassigned byte such as 0x81 reads as "?".
            return kWindows1252High[b - 0x80] != 0 ? kWindows1252High[b - 0x80] : kQuestionMark;
        case kCharsetAscii:
            return kQuestionMark;
        // ISO-8859-1 bytes 80 to 9F read as "?", the same as in the encoding direction.
        default:  // ISO-8859-1
            return b >= 0xA0 ? b : kQuestionMark;
    }
}

size_t EncodeCharsetChar(int set, uint32_t code_point, uint8_t* out) {
    if (code_point & 0x80000000u)
        return 0;
    switch (set) {
        case kCharsetWindows1252:
            out[0] = EncodeWindows1252(code_point);
            return 1;
        case kCharsetAscii:
            out[0] = code_point < 0x80 ? static_cast<uint8_t>(code_point) : kQuestionMark;
            return 1;
        case kCharsetLatin1:
            out[0] = (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF))
                         ? static_cast<uint8_t>(code_point)
                         : kQuestionMark;
            return 1;
        case kCharsetUtf8:
            return EncodeUtf8Char(code_point, out);
        default:
            return 0;
    }
}

uint32_t DecodeUtf16Char(const char16_t* units, size_t& position, size_t length) {
    if (position >= length || units[position] == 0)
        return 0;
    const uint32_t first = static_cast<uint16_t>(units[position++]);
    if (!IsSurrogate(first))
        return first;
    // A high surrogate followed by a low one combines: D83D DE00 gives ((0x3D << 10) | 0x200) +
    // 0x10000 = U+1F600. A lone low surrogate, or a high one at the end or before a non-low unit,
    // gives U+FFFD and consumes only its own unit.
    if (first <= 0xDBFF && position < length) {
        const uint32_t second = static_cast<uint16_t>(units[position]);
        if (second >= 0xDC00 && second <= 0xDFFF) {
            ++position;
            return (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
        }
    }
    return kReplacementCharacter;
}

std::u16string CharsetToUtf16(int set, const uint8_t* bytes, size_t length) {
    std::u16string out;
    size_t position = 0;
    while (uint32_t c = DecodeCharsetChar(set, bytes, position, length)) AppendUtf16(out, c);
    return out;
}

std::string Utf16ToCharset(int set, const char16_t* units, size_t length) {
    std::string out;
    size_t position = 0;
    uint8_t buffer[6];
    while (uint32_t c = DecodeUtf16Char(units, position, length)) {
        const size_t n = EncodeCharsetChar(set, c, buffer);
        for (size_t i = 0; i < n; ++i) {
            if (buffer[i] == 0)
                return out;  // the result ends at its first zero byte
            out.push_back(static_cast<char>(buffer[i]));
        }
    }
    return out;
}

// Invalid input stops decoding early, so the round trip comes back shorter. A surrogate encoded in
// UTF-8 comes back as U+FFFD, and a value beyond U+10FFFF comes back as "?". In each case the
// comparison fails.
bool IsValidUtf8(const uint8_t* bytes, size_t length) {
    size_t text_length = 0;
    while (text_length < length && bytes[text_length] != 0) ++text_length;
    const std::u16string units = CharsetToUtf16(kCharsetUtf8, bytes, text_length);
    const std::string back = Utf16ToCharset(kCharsetUtf8, units.data(), units.size());
    return back.size() == text_length &&
           back.compare(0, back.size(), reinterpret_cast<const char*>(bytes), text_length) == 0;
}

std::string Latin1ToUtf8(const uint8_t* bytes, size_t length) {
    const std::u16string units = CharsetToUtf16(kCharsetLatin1, bytes, length);
    return Utf16ToUtf8(units.data(), units.size());
}

std::string Windows1252ToUtf8(const uint8_t* bytes, size_t length) {
    const std::u16string units = CharsetToUtf16(kCharsetWindows1252, bytes, length);
    return Utf16ToUtf8(units.data(), units.size());
}

std::string Utf16ToUtf8(const char16_t* units, size_t length) {
    return Utf16ToCharset(kCharsetUtf8, units, length);
}

std::string Utf16BEToUtf8(const char16_t* units, size_t length) {
    const std::u16string swapped = SwapUnits(units, length);
    return Utf16ToUtf8(swapped.data(), swapped.size());
}

std::string Utf8ToLatin1(std::string_view text) {
    const std::u16string units = Utf8ToUtf16(text);
    return Utf16ToCharset(kCharsetLatin1, units.data(), units.size());
}

std::u16string Utf8ToUtf16(std::string_view text) {
    return CharsetToUtf16(kCharsetUtf8, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Valid text is copied as bytes up to its first zero, with no re-encoding.
std::string DecodeUtf8OrWindows1252(const uint8_t* bytes, size_t length) {
    if (!IsValidUtf8(bytes, length))
        return Windows1252ToUtf8(bytes, length);
    size_t text_length = 0;
    while (text_length < length && bytes[text_length] != 0) ++text_length;
    return std::string(reinterpret_cast<const char*>(bytes), text_length);
}

// Decodes exactly as Utf8ToLatin1 does, so it stops where that conversion stops; an empty text
// fits.
bool FitsLatin1(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t position = 0;
    while (uint32_t c = DecodeUtf8Char(bytes, position, text.size())) {
        if (c >= 0x80 && (c < 0xA0 || c > 0xFF))
            return false;
    }
    return true;
}
