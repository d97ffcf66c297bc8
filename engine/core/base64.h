// Base64 with the alphabet "A"-"Z", "a"-"z", "0"-"9", "+", "/" and "=" padding, no line breaks.
// Pictures travel this way inside Vorbis comments ("METADATA_BLOCK_PICTURE=").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/pfc_string.h"

namespace pfc {

// Appends the encoded bytes to out (nothing for no bytes).
void base64_encode(string_base& out, const void* bytes, size_t length);
void base64_encode_append(std::string& out, const void* bytes, size_t length);

// floor(number of alphabet characters * 3 / 4), counting up to the zero byte: the exact number
// of bytes base64_decode writes.
size_t base64_decode_estimate(const char* text);
// Decodes text up to its zero byte into out, which must hold base64_decode_estimate(text) bytes.
// Characters outside the alphabet ("=", blanks, line breaks, anything else) are skipped. Returns
// the number of bytes written.
size_t base64_decode(const char* text, void* out);
// The same into a vector of the right size.
std::vector<uint8_t> base64_decode(const char* text);
// The same for text that need not end in a zero byte (a zero byte still ends it).
std::vector<uint8_t> base64_decode(std::string_view text);
// The same into out, replacing its content (its capacity is used when it suffices).
void base64_decode(std::string_view text, std::vector<uint8_t>& out);

}  // namespace pfc
