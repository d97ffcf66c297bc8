// Character-set conversions of the tag formats. Text inside the engine is UTF-8; tags carry
// Windows-1252, ASCII, ISO-8859-1, UTF-8 and UTF-16. Every conversion goes through UTF-16
// (units in host order). None of them fails: what a set cannot hold becomes "?", and an
// invalid UTF-8 sequence ends the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The byte character sets.
enum TextCharset : int {
    kCharsetWindows1252 = 0,
    kCharsetAscii = 1,
    kCharsetLatin1 = 2,
    kCharsetUtf8 = 3,
};

// The code point written in place of an unpaired UTF-16 surrogate.
inline constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Decodes one character of `set` at `position` (advanced past it). Answers 0 at the end, at a
// zero byte, at an invalid UTF-8 sequence and for a set number above 3.
uint32_t DecodeCharsetChar(int set, const uint8_t* bytes, size_t& position, size_t length);

// Encodes one code point in `set` into `out` (room for 6 bytes) and answers the bytes written:
// 1 for sets 0 to 2, 1 to 6 for UTF-8, nothing for a code point with its top bit set.
size_t EncodeCharsetChar(int set, uint32_t code_point, uint8_t* out);

// Decodes one code point at `position` (advanced past it); 0 at the end or at a zero unit. A
// surrogate pair makes one code point; an unpaired surrogate decodes as U+FFFD.
uint32_t DecodeUtf16Char(const char16_t* units, size_t& position, size_t length);

// Both stop at the first zero character.
std::u16string CharsetToUtf16(int set, const uint8_t* bytes, size_t length);
std::string Utf16ToCharset(int set, const char16_t* units, size_t length);

// True when the text up to its first zero byte (at most `length` bytes) survives the trip
// UTF-8 -> UTF-16 -> UTF-8 byte for byte: well-formed UTF-8 of Unicode scalar values.
bool IsValidUtf8(const uint8_t* bytes, size_t length);

std::string Latin1ToUtf8(const uint8_t* bytes, size_t length);
std::string Windows1252ToUtf8(const uint8_t* bytes, size_t length);
std::string Utf16ToUtf8(const char16_t* units, size_t length);
// Swaps the bytes of every unit first.
std::string Utf16BEToUtf8(const char16_t* units, size_t length);
// ISO-8859-1 bytes; characters it cannot hold (0x80-0x9F included) become "?".
std::string Utf8ToLatin1(std::string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// Valid UTF-8 is copied; anything else is decoded as Windows-1252.
std::string DecodeUtf8OrWindows1252(const uint8_t* bytes, size_t length);

// True when every character of the UTF-8 text up to its first zero byte has an ISO-8859-1
// byte (below 0x80 or 0xA0 to 0xFF), so that Utf8ToLatin1 loses nothing.
bool FitsLatin1(std::string_view text);
