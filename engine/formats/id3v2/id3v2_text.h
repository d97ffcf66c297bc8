// Reading strings out of ID3v2 frame payloads and building such payloads. Byte 0 of a text
// payload is the encoding byte: 0 ISO-8859-1 (read as Windows-1252), 1 UTF-16 with BOM, 2 UTF-16
// big-endian, 3 UTF-8. The strings that follow each end with a terminator (one zero byte, or a
// zero 16-bit unit for encodings 1 and 2); the last one may lack it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using ID3v2Payload = std::vector<uint8_t>;

// Encoding bytes.
enum : uint8_t {
    kID3v2EncodingLatin1 = 0,
    kID3v2EncodingUtf16 = 1,
    kID3v2EncodingUtf16BE = 2,
    kID3v2EncodingUtf8 = 3,
};

// Remembers how far GetID3v2TextValue got in one payload, so that asking for string 0, 1, 2 ...
// in turn walks the payload once.
struct ID3v2TextCursor {
    size_t strings_passed = 0;
    size_t unit_offset = 0;
};

// A decoded string and the units (bytes, or 16-bit units for encodings 1 and 2, a BOM included)
// read before its terminator.
struct ID3v2DecodedString {
    std::string text;
    size_t units = 0;
};

// Number of strings: the terminators, plus one when the last byte or unit is not zero. An empty
// payload or more than 1024 terminators throw exception_id3v2; an encoding byte above 3 throws
// id3parser::parseError.
size_t CountID3v2TextValues(const ID3v2Payload& payload);

// The index-th string as UTF-8. A run of terminators counts as one separator while walking.
// Throws id3parser::parseError for an empty payload or an encoding byte above 3.
std::string GetID3v2TextValue(const ID3v2Payload& payload, size_t index,
                              ID3v2TextCursor* cursor = nullptr);

// A part of a frame that is ISO-8859-1 whatever the encoding byte says. Index 0 decodes from
// byte 0 (frames without an encoding byte); index n skips n strings after the encoding byte.
std::string GetID3v2LatinValue(const ID3v2Payload& payload, size_t index);

// The string at `offset`, decoded with the payload's encoding byte. `next_offset` is where the
// next string starts; it lies beyond the payload when this string has no terminator.
std::string GetID3v2TextValueAt(const ID3v2Payload& payload, size_t offset, size_t& next_offset);

ID3v2DecodedString DecodeID3v2String(int encoding, const uint8_t* bytes, size_t length);

// payload := encoding byte, text, terminator. Encodings other than 0, 1 and 3 throw
// id3parser::writeError.
void SetID3v2TextFrame(ID3v2Payload& payload, std::string_view text, int encoding);

// payload := 00 and the ISO-8859-1 bytes of the text, without terminator.
void SetID3v2LatinFrame(ID3v2Payload& payload, std::string_view text);

// SetID3v2TextFrame with `encoding`, then the ISO-8859-1 bytes of `latin` without terminator.
void SetID3v2TextAndLatin(ID3v2Payload& payload, std::string_view text, std::string_view latin,
                          int encoding);

// Appends the text and its terminator in the payload's encoding. Throws id3parser::parseError
// for an empty payload or an encoding byte other than 0, 1 and 3.
void AppendID3v2String(ID3v2Payload& payload, std::string_view text);

// Appends the ISO-8859-1 bytes of the text, without terminator.
void AppendLatinBytes(ID3v2Payload& payload, std::string_view text);

// "ISO-8859-1", "UTF-16" or "UTF-8". Throws id3parser::parseError for an empty payload or an
// encoding byte above 3.
const char* ID3v2EncodingName(const ID3v2Payload& payload);
