/*
 * Converts text between UTF-8 and Windows-1252 one character at a time. Each direction has an
 * estimate that sizes a buffer and a converter that fills it; the whole-string helpers at the end
 * pair the two. Single characters go through cp1252_to_code_point and code_point_to_cp1252, which
 * differ from the identity mapping only for bytes 0x80 to 0x9F.
 */
#include "core/cp1252.h"

#include <algorithm>

#include "core/utf8.h"

namespace pfc::stringcvt {
namespace {

// Every assigned entry in the table below is nonzero, so 0 can mark the gaps.
constexpr uint32_t kUnassigned = 0;

// Code points of the bytes 0x80 to 0x9F; kUnassigned marks the five bytes without a character.
// clang-format off
constexpr uint32_t kHighControls[32] = {
    0x20AC,      kUnassigned, 0x201A, 0x0192, 0x201E, 0x2026,      0x2020, 0x2021,       // 0x80-0x87
    0x02C6,      0x2030,      0x0160, 0x2039, 0x0152, kUnassigned, 0x017D, kUnassigned,  // 0x88-0x8F
    kUnassigned, 0x2018,      0x2019, 0x201C, 0x201D, 0x2022,      0x2013, 0x2014,       // 0x90-0x97
    0x02DC,      0x2122,      0x0161, 0x203A, 0x0153, kUnassigned, 0x017E, 0x0178,       // 0x98-0x9F
};
// clang-format on

size_t bounded_length(const char* bytes, size_t count) {
    // A null pointer counts as empty text; otherwise the length stops at the first zero byte or at
    // count.
    return bytes ? strnlen(bytes, count) : 0;
}

}  // namespace

uint32_t cp1252_to_code_point(uint8_t byte) {
    if (byte < 0x80 || byte >= 0xA0)
        return byte;
    const uint32_t code_point = kHighControls[byte - 0x80];
    return code_point == kUnassigned ? '?' : code_point;
}

char code_point_to_cp1252(uint32_t code_point) {
    if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
        return static_cast<char>(code_point);
    }
    // Linear search over the 32 special bytes; for example U+20AC matches index 0 and becomes byte
    // 0x80.
    for (size_t i = 0; i < 32; ++i) {
        if (kHighControls[i] != kUnassigned && kHighControls[i] == code_point) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

size_t estimate_utf8_to_cp1252(const char* text, size_t byte_count) {
    size_t characters = 0;
    size_t position = 0;
    while (position < byte_count) {
        uint32_t code_point;
        const size_t used = utf8_decode_char(text + position, code_point, byte_count - position);
        // A zero return from utf8_decode_char ends the count, so later characters are not counted.
        if (used == 0)
            break;
        position += used;
        ++characters;
    }
    // Each character becomes exactly one byte, plus one for the terminator: "é€" (five UTF-8
    // bytes) gives 3.
    return characters + 1;
}

size_t convert_utf8_to_cp1252(char* out, size_t out_size, const char* text, size_t byte_count) {
    if (out_size == 0)
        return 0;
    size_t length = 0;
    size_t position = 0;
    // Stopping at out_size - 1 keeps one byte free for the terminator written after the loop.
    while (position < byte_count && length < out_size - 1) {
        uint32_t code_point;
        const size_t used = utf8_decode_char(text + position, code_point, byte_count - position);
        if (used == 0)
            break;
        position += used;
        out[length++] = code_point_to_cp1252(code_point);
    }
    out[length] = 0;
    return length;
}

size_t estimate_cp1252_to_utf8(const char* bytes, size_t count) {
    const size_t length = bounded_length(bytes, count);
    size_t utf8_length = 0;
    for (size_t i = 0; i < length; ++i) {
        utf8_length +=
            utf8_encode_char(cp1252_to_code_point(static_cast<uint8_t>(bytes[i])), nullptr);
    }
    return utf8_length + 1;
}

size_t convert_cp1252_to_utf8(char* out, size_t out_size, const char* bytes, size_t count) {
    if (out_size == 0)
        return 0;
    const size_t input_length = bounded_length(bytes, count);
    size_t length = 0;
    for (size_t i = 0; i < input_length; ++i) {
        char encoded[6];
        const size_t size =
            utf8_encode_char(cp1252_to_code_point(static_cast<uint8_t>(bytes[i])), encoded);
        // A character that does not fit whole is left out rather than cut in half.
        if (size > out_size - 1 - length)
            break;
        std::copy(encoded, encoded + size, out + length);
        length += size;
    }
    out[length] = 0;
    return length;
}

stringLite utf8_from_cp1252(const char* bytes, size_t count) {
    stringLite result;
    const size_t size = estimate_cp1252_to_utf8(bytes, count);
    char* buffer = result.lock_buffer(size);
    // The estimate equals the converted length plus the terminator, so the buffer holds the whole
    // text.
    convert_cp1252_to_utf8(buffer, size, bytes, count);
    result.unlock_buffer();
    return result;
}

std::string cp1252_from_utf8(const char* text, size_t byte_count) {
    std::string result(estimate_utf8_to_cp1252(text, byte_count), '\0');
    const size_t length = convert_utf8_to_cp1252(result.data(), result.size(), text, byte_count);
    // Drops the terminator slot and anything the converter did not fill.
    result.resize(length);
    return result;
}

}  // namespace pfc::stringcvt
