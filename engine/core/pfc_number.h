// Number formatting and parsing.
//
// The fixed-size formatters (format_uint, format_int, format_hex, format_float) are small objects
// that hold their text in an inline buffer, so a formatted number lives on the caller's stack:
//     out.add_string(pfc::format_uint(track, 2));
// Digits above 9 are upper-case letters. Texts passed with a maximum length are read up to that
// length or their zero byte, whichever comes first (npos: up to the zero byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/pfc_string.h"

namespace pfc {

// Base class of the fixed-size formatters: a zero-terminated text in an inline buffer.
class format_buffer {
public:
    // Room for the longest text any formatter makes: a sign and 64 binary digits.
    static constexpr size_t capacity = 72;

    const char* get_ptr() const { return buffer_; }
    const char* c_str() const { return buffer_; }
    operator const char*() const { return buffer_; }
    std::string_view view() const { return buffer_; }

protected:
    format_buffer() { buffer_[0] = 0; }
    char buffer_[capacity];
};

// value in base 2 to 36 without leading zeros, but with at least min_digits digits (0 counts as
// 1, at most 63).
class format_uint : public format_buffer {
public:
    explicit format_uint(uint64_t value, unsigned min_digits = 0, unsigned base = 10);
};

// "-" for negatives, then the digits; the "-" counts toward min_digits (1 to 63).
class format_int : public format_buffer {
public:
    explicit format_int(int64_t value, unsigned min_digits = 1, unsigned base = 10);
};

// Up to 16 hexadecimal digits, at least min_digits (0 counts as 1, at most 63).
class format_hex : public format_buffer {
public:
    explicit format_hex(uint64_t value, unsigned min_digits = 0);
};

// float_to_string without "+", left-padded with blanks to width bytes (at most 63).
class format_float : public format_buffer {
public:
    format_float(double value, unsigned width, unsigned decimals);
};

// Every byte as two hexadecimal digits with separator between bytes; empty for no bytes.
stringLite format_hexdump(const void* bytes, size_t count, const char* separator = " ");

// Fixed-point text of value with the given decimals into buffer (size bytes, zero-terminated,
// cut at size - 1 bytes): "-" for negatives, "+" for positives when force_sign is set, and the
// value rounded half up at the last decimal ("0.05", "3.14", "0.00"). Non-finite values give
// "nan", "inf" or "-inf".
void float_to_string(char* buffer, size_t size, unsigned decimals, bool force_sign, double value);

// Parses a decimal number: leading blanks, an optional sign, digits with "." or "," as the point,
// and an optional exponent after "E" or "e". Whatever follows the number is ignored; text
// without digits gives 0. Reads at most 127 bytes.
double string_to_float(const char* text, size_t max_length = npos);

// The leading decimal digits as an unsigned 32-bit value (wrapping past 2^32); no sign, no blanks.
uint32_t atoui_ex(const char* text, size_t max_length = npos);
// An optional leading "-" and the digits right after it; no digits give 0.
int64_t atoi64_ex(const char* text, size_t max_length = npos);
// True when the text is not empty and consists only of decimal digits.
bool string_is_numeric(const char* text, size_t max_length = npos);

// The nearest integer, halves away from zero; values beyond the type's range are clamped to it
// and NaN gives 0.
int64_t rint64(double value);
int32_t rint32(double value);

// base to the exponent by repeated squaring; a negative exponent gives the reciprocal.
double pow_int(double base, int exponent);

// "0:00", "1:01", "1:00:00", "1d 0:00:00", "1wk 1d 1:01:01".
stringLite format_duration(uint64_t seconds);

}  // namespace pfc
