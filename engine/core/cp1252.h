// Conversion between UTF-8 and Windows-1252, the code page of ID3v1 tags and RIFF INFO lists.
//
// Bytes 0x00-0x7F and 0xA0-0xFF are the code points of the same value; 0x80-0x9F follow the
// published Windows-1252 table, and its five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// become "?". Code points without a Windows-1252 byte become "?".
//
// The converters write into a caller buffer sized with the matching estimate, always
// zero-terminate within its size, and return the length written (without the terminator).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/pfc_string.h"

namespace pfc::stringcvt {

// The number of characters before the first zero or invalid sequence, plus 1.
size_t estimate_utf8_to_cp1252(const char* text, size_t byte_count = npos);
// Converts until byte_count, a zero character, an invalid sequence or a full output.
size_t convert_utf8_to_cp1252(char* out, size_t out_size, const char* text,
                              size_t byte_count = npos);

// The UTF-8 length of the converted text, plus 1.
size_t estimate_cp1252_to_utf8(const char* bytes, size_t count = npos);
// Converts until count or a zero byte. A character that does not fit whole ends the output.
size_t convert_cp1252_to_utf8(char* out, size_t out_size, const char* bytes, size_t count = npos);

// The code point of one Windows-1252 byte ('?' for the five unassigned bytes).
uint32_t cp1252_to_code_point(uint8_t byte);
// The Windows-1252 byte of a code point, '?' when it has none.
char code_point_to_cp1252(uint32_t code_point);

// Whole-string conveniences over the converters above.
stringLite utf8_from_cp1252(const char* bytes, size_t count = npos);
std::string cp1252_from_utf8(const char* text, size_t byte_count = npos);

}  // namespace pfc::stringcvt
