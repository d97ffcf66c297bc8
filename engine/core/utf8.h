// UTF-8 decoding and encoding, validation, ASCII folding and lower-casing.
//
// A character is 1 to 6 bytes and code points go up to 2^31 - 1 (the original UTF-8 range);
// surrogates and values above U+10FFFF are not rejected. Limits are byte counts; npos means
// "up to the zero byte".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/pfc_string.h"

namespace pfc {

// Decodes one character from at most limit bytes. Returns the number of bytes used, or 0 for an
// invalid sequence or a zero byte at the start; code_point is 0 then.
size_t utf8_decode_char(const char* text, uint32_t& code_point, size_t limit);
size_t utf8_decode_char(const char* text, uint32_t& code_point);

// The encoded length of code_point (1 to 6, 0 for 2^31 and above); writes the bytes to out when
// it is not null (out needs room for 6 bytes).
size_t utf8_encode_char(uint32_t code_point, char* out);

// The byte length of the first n characters, stopping early at a zero byte or invalid sequence.
size_t utf8_chars_to_bytes(const char* text, size_t n);

// True when every character up to limit or the zero byte decodes and none runs past limit.
bool is_valid_utf8(const char* text, size_t limit = npos);

// Replaces out's content by text with each character of code point 128 or above, and each byte
// that starts no valid sequence, turned into one replacement byte.
void convert_utf8_to_ascii(string_base& out, const char* text, char replacement = '?');

// The text with "A" to "Z" lower-cased and every other character kept. Decoding stops at a zero
// byte or an invalid sequence; the rest is dropped.
class string_lower : public stringLite {
public:
    explicit string_lower(const string_base& text)
        : string_lower(text.get_ptr(), text.get_length()) {}
    explicit string_lower(const char* text, size_t count = npos);
};

}  // namespace pfc
