/*
 * Fixed-buffer formatters for integers, hex and floats, a hex dump, decimal float text, lenient
 * parsers, rounding, integer powers and a duration text. Every integer formatter goes through
 * write_digits, which builds the digits backwards in scratch space and copies them forward.
 * float_to_string and string_to_float both scale by powers of ten through pow_int. The parsers
 * read up to the first character they do not accept and return what they have by then.
 */
#include "core/pfc_number.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace pfc {
namespace {

// Bases above 10 use upper-case letters; format_hexdump uses the first sixteen entries.
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Caps the zero padding so it fits the 64-byte scratch buffer; base 2 of a full 64-bit value
// already takes all 64 digits.
constexpr unsigned kMaxMinDigits = 63;
// string_to_float looks at no more than this many characters, whatever max_length allows.
constexpr size_t kMaxParsedBytes = 127;
// Caps the decimals passed to pow_int in float_to_string.
constexpr unsigned kMaxDecimals = 300;

// Writes value's digits (at least min_digits) at out and returns their count. out needs room for
// max(64, min_digits) digits and the terminator.
size_t write_digits(char* out, uint64_t value, unsigned min_digits, unsigned base) {
    // A base outside 2 to 36 falls back to 10, so every digit index stays inside kDigits.
    if (base < 2 || base > 36)
        base = 10;
    min_digits = std::clamp(min_digits, 1u, kMaxMinDigits);
    char reversed[64];
    size_t count = 0;
    // The do-while writes one digit even for zero. Example: 255 in base 16 with min_digits 4
    // collects "FF00" reversed and writes "00FF", returning 4.
    do {
        reversed[count++] = kDigits[value % base];
        value /= base;
    } while (value != 0);
    while (count < min_digits) reversed[count++] = '0';
    for (size_t i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
    out[count] = 0;
    return count;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

format_uint::format_uint(uint64_t value, unsigned min_digits, unsigned base) {
    write_digits(buffer_, value, min_digits, base);
}

format_int::format_int(int64_t value, unsigned min_digits, unsigned base) {
    min_digits = std::clamp(min_digits, 1u, kMaxMinDigits);
    if (value < 0) {
        buffer_[0] = '-';
        // Negating in unsigned arithmetic keeps INT64_MIN defined.
        const uint64_t magnitude = 0 - static_cast<uint64_t>(value);
        // The minus sign counts toward min_digits: -5 with min_digits 3 gives "-05".
        write_digits(buffer_ + 1, magnitude, min_digits > 1 ? min_digits - 1 : 1, base);
    } else {
        write_digits(buffer_, static_cast<uint64_t>(value), min_digits, base);
    }
}

format_hex::format_hex(uint64_t value, unsigned min_digits) {
    write_digits(buffer_, value, min_digits, 16);
}

format_float::format_float(double value, unsigned width, unsigned decimals) {
    char text[64];
    float_to_string(text, sizeof(text), decimals, false, value);
    const size_t length = std::strlen(text);
    // Right-aligns in at most 63 columns; a text longer than the width is not cut.
    const size_t padded = std::min<size_t>(width, 63);
    const size_t blanks = padded > length ? padded - length : 0;
    std::memset(buffer_, ' ', blanks);
    std::memcpy(buffer_ + blanks, text, length + 1);
}

stringLite format_hexdump(const void* bytes, size_t count, const char* separator) {
    stringLite result;
    const auto* data = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            result.add_string(separator);
        const char pair[2] = {kDigits[data[i] >> 4], kDigits[data[i] & 0x0F]};
        result.add_string(pair, 2);
    }
    return result;
}

void float_to_string(char* buffer, size_t size, unsigned decimals, bool force_sign, double value) {
    if (size == 0)
        return;
    // Assemble the whole text, then cut it to the buffer.
    std::string text;
    // The value is rounded to an integer count of 10^-decimals units, and the point is then placed
    // in its decimal text. Example: 1.5 with 2 decimals gives 150, so "1.50"; 0.05 with 3 decimals
    // gives 50, padded to "0.050". A negative value that rounds to zero keeps its sign: -0.001
    // with 2 decimals gives "-0.00".
    if (std::isnan(value)) {
        text = "nan";
    } else {
        if (value < 0) {
            text = "-";
        } else if (value > 0 && force_sign) {
            text = "+";
        }
        // More decimals than any double carries would only overflow the scale.
        const int scale = static_cast<int>(std::min(decimals, kMaxDecimals));
        const double scaled = std::floor(std::fabs(value) * pow_int(10.0, scale) + 0.5);
        if (std::isinf(scaled)) {
            text += "inf";
        } else {
            // The exact decimal text of the rounded value; no integer type could hold it all.
            char digits_buffer[400];
            std::snprintf(digits_buffer, sizeof(digits_buffer), "%.0f", scaled);
            const std::string digits = digits_buffer;
            if (digits.size() <= decimals) {
                text += "0.";
                text.append(decimals - digits.size(), '0');
                text += digits;
            } else {
                text.append(digits, 0, digits.size() - decimals);
                if (decimals > 0) {
                    text += '.';
                    text.append(digits, digits.size() - decimals, decimals);
                }
            }
        }
    }
    // A text too long for the buffer is cut without notice, leaving room for the terminator.
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
}

double string_to_float(const char* text, size_t max_length) {
    const size_t length = std::min(text ? strnlen(text, max_length) : 0, kMaxParsedBytes);
    const char* p = text;
    const char* end = text + length;

    while (p < end && *p == ' ') ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }

    // Digits beyond what the 64-bit mantissa holds only move the exponent: before the point they
    // scale the value, after it they are below its precision.
    constexpr uint64_t kMantissaLimit = (std::numeric_limits<uint64_t>::max() - 9) / 10;
    uint64_t mantissa = 0;
    int64_t exponent = 0;
    bool seen_point = false;
    for (; p < end; ++p) {
        if (is_digit(*p)) {
            // The limit guarantees mantissa * 10 + 9 still fits. Example: "1.5e3" collects
            // mantissa 15 and exponent -1, and the exponent part brings that to 2, giving 1500.
            if (mantissa <= kMantissaLimit) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
                if (seen_point)
                    --exponent;
            } else if (!seen_point) {
                ++exponent;
            }
        } else if ((*p == '.' || *p == ',') && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exponent_negative = false;
        if (p < end && (*p == '+' || *p == '-')) {
            exponent_negative = *p == '-';
            ++p;
        }
        int64_t written = 0;
        for (; p < end && is_digit(*p); ++p) {
            // Far beyond any double's range already; stop counting so nothing overflows.
            if (written < 100000)
                written = written * 10 + (*p - '0');
        }
        exponent += exponent_negative ? -written : written;
    }

    // Zero returns early and keeps its sign, so the scaling below only handles non-zero mantissas.
    if (mantissa == 0)
        return negative ? -0.0 : 0.0;
    // Trailing zeros move into the exponent: "1200" becomes mantissa 12 with exponent 2.
    while (mantissa % 10 == 0) {
        mantissa /= 10;
        ++exponent;
    }
    // The clamp keeps the cast to int in range; such exponents make pow_int give infinity or zero
    // anyway.
    exponent = std::clamp<int64_t>(exponent, -100000, 100000);
    // Dividing by the positive power keeps results such as 12e-1 exactly 1.2.
    const double magnitude = static_cast<double>(mantissa);
    const double result = exponent >= 0 ? magnitude * pow_int(10.0, static_cast<int>(exponent))
                                        : magnitude / pow_int(10.0, static_cast<int>(-exponent));
    return negative ? -result : result;
}

// Reads digits only, with no sign and no null check. It stops at max_length or the first
// non-digit, terminator included. Overlong numbers wrap modulo 2^32.
uint32_t atoui_ex(const char* text, size_t max_length) {
    uint32_t value = 0;
    for (size_t i = 0; i < max_length && is_digit(text[i]); ++i) {
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return value;
}

int64_t atoi64_ex(const char* text, size_t max_length) {
    size_t i = 0;
    bool negative = false;
    // A lone "-" gives 0.
    if (max_length > 0 && text[0] == '-') {
        negative = true;
        i = 1;
    }
    // Unsigned arithmetic: an overlong number wraps instead of overflowing.
    uint64_t value = 0;
    for (; i < max_length && is_digit(text[i]); ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    return static_cast<int64_t>(negative ? 0 - value : value);
}

// True only for a non-empty run of digits that reaches the terminator or max_length: "12" with
// max_length 10 is numeric, "1a" is not.
bool string_is_numeric(const char* text, size_t max_length) {
    if (max_length == 0 || text[0] == 0)
        return false;
    for (size_t i = 0; i < max_length && text[i] != 0; ++i) {
        if (!is_digit(text[i]))
            return false;
    }
    return true;
}

// NaN gives 0. Out-of-range values saturate, and the rest round half away from zero.
int64_t rint64(double value) {
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; everything from there on is out of range.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (value <= -kLimit)
        return std::numeric_limits<int64_t>::min();
    return std::llround(value);
}

// Saturates to the int32 range after the 64-bit rounding.
int32_t rint32(double value) {
    const int64_t rounded = rint64(value);
    return static_cast<int32_t>(std::clamp<int64_t>(rounded, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Square and multiply. Example: 10^5 with magnitude binary 101 multiplies 10 into the result,
// skips 100, multiplies 10000 in, giving 100000 in three steps.
double pow_int(double base, int exponent) {
    // The magnitude in unsigned arithmetic so that INT_MIN negates safely.
    unsigned magnitude =
        exponent < 0 ? 0u - static_cast<unsigned>(exponent) : static_cast<unsigned>(exponent);
    double result = 1.0;
    double factor = base;
    while (magnitude != 0) {
        if (magnitude & 1u)
            result *= factor;
        factor *= factor;
        magnitude >>= 1;
    }
    // A negative exponent inverts the positive power once at the end.
    return exponent < 0 ? 1.0 / result : result;
}

// Example: 90061 seconds has 0 weeks, 1 day, 25 % 24 = 1 hour, 1501 % 60 = 1 minute and 1 second,
// giving "1d 1:01:01". Without hours, 125 gives "2:05": minutes are padded only when hours are
// shown.
stringLite format_duration(uint64_t seconds) {
    const auto weeks = static_cast<uint32_t>(seconds / 604800);
    // Days are counted within the current week once whole weeks are taken out.
    const uint64_t days = seconds / 86400 - 7 * static_cast<uint64_t>(weeks);
    const uint64_t hours = (seconds / 3600) % 24;
    const uint64_t minutes = (seconds / 60) % 60;
    const uint64_t rest = seconds % 60;

    stringLite result;
    if (weeks != 0) {
        result += format_uint(weeks);
        result += "wk ";
    }
    if (weeks != 0 || days != 0) {
        result += format_uint(days);
        result += "d ";
    }
    if (weeks != 0 || days != 0 || hours != 0) {
        result += format_uint(hours);
        result += ":";
        result += format_uint(minutes, 2);
    } else {
        result += format_uint(minutes);
    }
    result += ":";
    result += format_uint(rest, 2);
    return result;
}

}  // namespace pfc
