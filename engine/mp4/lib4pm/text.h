// Text utilities of the MP4 library: UTF-8 and UTF-16 conversion, decimal text and the
// ASCII-case-insensitive comparison that orders tag names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lib4pm {

// Decodes one UTF-8 sequence; returns the bytes used, 0 when invalid (or at a NUL byte).
size_t utf8_decode_char(const char* bytes, size_t length, uint32_t& code_point);
// Writes 1 to 6 bytes (none without `out`) and returns the count; 0 for 2^31 and above.
size_t utf8_encode_char(uint32_t code_point, char* out);
// Decodes one host-order UTF-16 unit or surrogate pair; returns the units used.
size_t utf16_decode_char(const uint16_t* units, size_t count, uint32_t& code_point);
// True when the bytes, up to `length` or the first NUL, are whole valid UTF-8 sequences.
bool is_valid_utf8(const char* bytes, size_t length);
bool is_valid_utf8(std::string_view text);
std::string utf16_to_utf8(const uint16_t* units, size_t count);
void reverse_bytes(void* pointer, size_t n);
std::string int_to_decimal(int64_t value);

// -1, 0 or 1, folding only the ASCII capitals A to Z. Comparison stops at a NUL byte.
int compare_nocase(std::string_view a, std::string_view b);
// 0 when a starts with the prefix, ignoring ASCII case.
int compare_prefix_nocase(std::string_view a, std::string_view prefix);
inline bool equals_nocase(std::string_view a, std::string_view b) {
    return compare_nocase(a, b) == 0;
}

}  // namespace lib4pm
