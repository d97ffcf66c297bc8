/*
 * Checks the pfc number helpers against tables of inputs and expected results: integers formatted
 * in a chosen base with a minimum digit count, floats written with a fixed number of decimals into
 * a bounded buffer, text read back leniently up to the first unusable character, doubles rounded
 * to integers with clamping, and seconds written as a duration. Rows favour edges such as the
 * extreme 64-bit values, halves, empty or oversized input and buffers too small for the result.
 */
#include "core/pfc_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(PfcNumber, FormatUint) {
    struct Case {
        uint64_t value;
        unsigned min_digits;
        unsigned base;
        const char* expected;
    };
    // min_digits pads with zeros on the left and never cuts; bases above 10 use upper-case
    // letters, so 35 in base 36 is Z.
    const Case cases[] = {
        {0, 0, 10, "0"},
        {0, 3, 10, "000"},
        {255, 0, 16, "FF"},
        {35, 0, 36, "Z"},
        {5, 8, 2, "00000101"},
        {1234567890, 4, 10, "1234567890"},
        {UINT64_MAX, 0, 10, "18446744073709551615"},
        {UINT64_MAX, 0, 16, "FFFFFFFFFFFFFFFF"},
        // 64 binary digits: one more than the 63 the minimum may ask for.
        {UINT64_MAX, 0, 2, "1111111111111111111111111111111111111111111111111111111111111111"},
        {1, 100, 10, "000000000000000000000000000000000000000000000000000000000000001"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(pfc::format_uint(c.value, c.min_digits, c.base), c.expected)
            << c.value << " base " << c.base;
    }
}

TEST(PfcNumber, FormatInt) {
    struct Case {
        int64_t value;
        unsigned min_digits;
        unsigned base;
        const char* expected;
    };
    // The sign counts toward the minimum: -5 with 3 digits is "-05" while 5 is "005". INT64_MIN is
    // written with its full magnitude, which INT64_MAX cannot hold, and in base 2 is a one
    // followed by 63 zeros.
    const Case cases[] = {
        {-5, 3, 10, "-05"},
        {-5, 1, 10, "-5"},
        {5, 3, 10, "005"},
        {0, 1, 10, "0"},
        {-255, 0, 16, "-FF"},
        {INT64_MIN, 1, 10, "-9223372036854775808"},
        {INT64_MAX, 1, 10, "9223372036854775807"},
        {INT64_MIN, 1, 2, "-1000000000000000000000000000000000000000000000000000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(pfc::format_int(c.value, c.min_digits, c.base), c.expected) << c.value;
    }
}

TEST(PfcNumber, FormatHexAndHexdump) {
    // format_hex uses only as many digits as needed unless a minimum is given.
    EXPECT_STREQ(pfc::format_hex(0), "0");
    EXPECT_STREQ(pfc::format_hex(0xAB, 4), "00AB");
    EXPECT_STREQ(pfc::format_hex(0x0123456789ABCDEFull), "123456789ABCDEF");
    const uint8_t bytes[] = {0x00, 0x7F, 0xAB, 0xFF};
    // Two upper-case hex digits per byte, with the separator only between bytes; no bytes gives an
    // empty string.
    EXPECT_EQ(pfc::format_hexdump(bytes, 4, " "), "00 7F AB FF");
    EXPECT_EQ(pfc::format_hexdump(bytes, 2, ""), "007F");
    EXPECT_EQ(pfc::format_hexdump(bytes, 0, " "), "");
}

TEST(PfcNumber, FloatToString) {
    struct Case {
        double value;
        unsigned decimals;
        bool force_sign;
        const char* expected;
    };
    // Halves round away from zero (2.5 to 3, -2.5 to -3); force_sign adds + to positive values but
    // not to zero; a negative value rounding to zero keeps its minus; large values are written in
    // full without an exponent; infinities and NaN come out as lower-case words.
    const Case cases[] = {
        {0.05, 2, false, "0.05"},
        {0.0, 2, false, "0.00"},
        {0.0, 0, true, "0"},
        {3.14159, 2, false, "3.14"},
        {3.14159, 2, true, "+3.14"},
        {-3.14159, 2, true, "-3.14"},
        {2.5, 0, false, "3"},
        {-2.5, 0, false, "-3"},
        {0.005, 3, false, "0.005"},
        {123.0, 1, false, "123.0"},
        {-0.001, 2, false, "-0.00"},
        {1e20, 0, false, "100000000000000000000"},
        {std::numeric_limits<double>::infinity(), 2, false, "inf"},
        {-std::numeric_limits<double>::infinity(), 2, false, "-inf"},
        {std::nan(""), 2, false, "nan"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        pfc::float_to_string(buffer, sizeof(buffer), c.decimals, c.force_sign, c.value);
        EXPECT_STREQ(buffer, c.expected) << c.value << " with " << c.decimals;
    }
}

TEST(PfcNumber, FloatToStringCutsToTheBuffer) {
    char buffer[8] = "xxxxxxx";
    // A buffer size of 0 leaves the buffer untouched, and 1 writes only the terminator.
    pfc::float_to_string(buffer, 0, 2, false, 1.5);
    EXPECT_STREQ(buffer, "xxxxxxx");
    pfc::float_to_string(buffer, 1, 2, false, 1.5);
    EXPECT_STREQ(buffer, "");
    // Five bytes hold four characters and the terminator, so "123.456" is cut to "123." rather
    // than rounded.
    pfc::float_to_string(buffer, 5, 2, false, 123.456);
    EXPECT_STREQ(buffer, "123.");
    // A value with hundreds of digits is written exactly as far as the buffer goes.
    char big[64];
    // 1e300 fills all 63 characters of the 64-byte buffer, its first digits exact.
    pfc::float_to_string(big, sizeof(big), 2, false, 1e300);
    EXPECT_EQ(std::string(big).size(), 63u);
    EXPECT_EQ(std::string(big).substr(0, 5), "10000");
}

TEST(PfcNumber, FormatFloat) {
    // The second argument is a minimum width padded with spaces on the left, the third the
    // decimals; a width below the text's length does not cut it.
    EXPECT_STREQ(pfc::format_float(2.5, 6, 1), "   2.5");
    EXPECT_STREQ(pfc::format_float(2.5, 2, 1), "2.5");
    EXPECT_STREQ(pfc::format_float(-1.25, 0, 2), "-1.25");
    EXPECT_STREQ(pfc::format_float(7.0, 0, 0), "7");
    // A width of 200 is limited, so the text stops at 63 characters.
    EXPECT_EQ(std::string(pfc::format_float(1.0, 200, 0)).size(), 63u);
}

TEST(PfcNumber, StringToFloat) {
    // Leading spaces are skipped, a comma is taken as the decimal point, an exponent may carry a
    // sign and reading stops at the first unusable character; text without digits gives 0. The
    // last three rows check that digits beyond double precision still round to the nearest double.
    const std::pair<const char*, double> cases[] = {
        {"  1,5", 1.5},
        {"2.5e2", 250.0},
        {"1.2.3", 1.2},
        {"-7.25", -7.25},
        {"+3", 3.0},
        {"1E-3", 0.001},
        {"-2.5e+1x", -25.0},
        {"12abc", 12.0},
        {"", 0.0},
        {"abc", 0.0},
        {" -", 0.0},
        {"1000", 1000.0},
        {"0.000", 0.0},
        {"-89.5 dB", -89.5},
        // Far more digits than a 64-bit mantissa holds.
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"0.12345678901234567890123456789", 0.12345678901234568},
        {"99999999999999999999999", 1e23},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_DOUBLE_EQ(pfc::string_to_float(text), expected) << '"' << text << '"';
    }
    // The second argument limits the bytes read: only "12.7" of "12.75".
    EXPECT_DOUBLE_EQ(pfc::string_to_float("12.75", 4), 12.7);
    // Huge exponents give infinity and tiny ones 0 rather than failing.
    EXPECT_EQ(pfc::string_to_float("1e999999999999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(pfc::string_to_float("1e-999999999999"), 0.0);
}

TEST(PfcNumber, StringToFloatReadsAtMost127Bytes) {
    // Leading zeros leave the value unchanged, so the result shows exactly where reading stops.
    std::string text(126, '0');
    text += "12";  // bytes 127 and 128: only the "1" is read
    EXPECT_DOUBLE_EQ(pfc::string_to_float(text.c_str()), 1.0);
}

TEST(PfcNumber, IntegerParsing) {
    // Reads an optional minus and digits up to the first other character; a leading space or a
    // lone minus gives 0, and INT64_MIN is read without overflow.
    EXPECT_EQ(pfc::atoi64_ex("12a34"), 12);
    EXPECT_EQ(pfc::atoi64_ex("-7"), -7);
    EXPECT_EQ(pfc::atoi64_ex("x1"), 0);
    EXPECT_EQ(pfc::atoi64_ex("-"), 0);
    EXPECT_EQ(pfc::atoi64_ex(" 5"), 0);
    // The second argument limits the characters read.
    EXPECT_EQ(pfc::atoi64_ex("12345", 3), 123);
    EXPECT_EQ(pfc::atoi64_ex("-9223372036854775808"), INT64_MIN);

    EXPECT_EQ(pfc::atoui_ex("42/12"), 42u);
    // atoui_ex accepts no sign, so "-1" gives 0.
    EXPECT_EQ(pfc::atoui_ex("-1"), 0u);
    // 4294967297 is 2^32 + 1; the result wraps modulo 2^32 to 1.
    EXPECT_EQ(pfc::atoui_ex("4294967297"), 1u);
    EXPECT_EQ(pfc::atoui_ex("987", 2), 98u);
}

TEST(PfcNumber, StringIsNumeric) {
    // True only for non-empty text of digits alone within the given length: "12x" limited to 2
    // passes, while a zero length, a sign or a trailing space fails.
    EXPECT_TRUE(pfc::string_is_numeric("0123"));
    EXPECT_TRUE(pfc::string_is_numeric("12x", 2));
    EXPECT_FALSE(pfc::string_is_numeric(""));
    EXPECT_FALSE(pfc::string_is_numeric("12", 0));
    EXPECT_FALSE(pfc::string_is_numeric("-1"));
    EXPECT_FALSE(pfc::string_is_numeric("1 "));
}

TEST(PfcNumber, Rounding) {
    // Halves round away from zero; 0.49999999999999994, the largest double below one half, must
    // give 0, although adding 0.5 to it rounds to 1.0 in double arithmetic. Values past the range
    // clamp to the limits and NaN gives 0.
    const std::pair<double, int64_t> cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {2.4999, 2},
        {-0.5, -1},
        {0.49999999999999994, 0},
        {1e30, INT64_MAX},
        {-1e30, INT64_MIN},
        {std::nan(""), 0},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(pfc::rint64(value), expected) << value;
    EXPECT_EQ(pfc::rint32(1.5), 2);
    EXPECT_EQ(pfc::rint32(-1.5), -2);
    // rint32 clamps to the 32-bit limits the same way.
    EXPECT_EQ(pfc::rint32(1e12), INT32_MAX);
    EXPECT_EQ(pfc::rint32(-1e12), INT32_MIN);
}

TEST(PfcNumber, PowInt) {
    EXPECT_DOUBLE_EQ(pfc::pow_int(10, 0), 1.0);
    EXPECT_DOUBLE_EQ(pfc::pow_int(10, 5), 100000.0);
    // A negative exponent gives the reciprocal: 2^-3 is 0.125.
    EXPECT_DOUBLE_EQ(pfc::pow_int(2, -3), 0.125);
    EXPECT_DOUBLE_EQ(pfc::pow_int(-3, 3), -27.0);
    // INT_MIN has no positive int counterpart; the result underflows to 0.0.
    EXPECT_EQ(pfc::pow_int(2, std::numeric_limits<int>::min()), 0.0);
}

TEST(PfcNumber, FormatDuration) {
    // Below an hour minutes are unpadded (m:ss); from an hour h:mm:ss; a day count adds "Nd " and
    // a week count "Nwk ", after which days are shown even when 0.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0:00"},
        {59, "0:59"},
        {61, "1:01"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {86399, "23:59:59"},
        {86400, "1d 0:00:00"},
        {604800, "1wk 0d 0:00:00"},
        {604800 + 86400 + 3600 + 60 + 1, "1wk 1d 1:01:01"},
    };
    for (const auto& [seconds, expected] : cases) {
        EXPECT_EQ(pfc::format_duration(seconds), expected) << seconds;
    }
}

}  // namespace
