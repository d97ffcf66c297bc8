/*
 * Reads strings out of ID3v2 frame payloads and builds such payloads. Reading by index walks the
 * units after the encoding byte in FindStringStart, optionally resuming from an ID3v2TextCursor,
 * then decodes one string with DecodeID3v2String. GetID3v2TextValueAt instead starts at a given
 * byte offset and reports where the next string begins. Writing goes through AppendEncoded, which
 * emits ISO-8859-1, UTF-16 with an FF FE mark, or UTF-8, each with its terminator, so big-endian
 * UTF-16 is read but never written.
 */
#include "formats/id3v2/id3v2_text.h"

#include "formats/id3v2/id3v2_exceptions.h"
#include "formats/id3v2/text_encoding.h"

#include <utility>

namespace {

// A frame holds at most this many terminators.
constexpr size_t kMaxTerminators = 1024;

bool IsWideEncoding(int encoding) {
    return encoding == kID3v2EncodingUtf16 || encoding == kID3v2EncodingUtf16BE;
}

// An empty payload or an encoding byte of 4 or more throws parseError, so the code after it only
// sees encodings 0 to 3.
int ReadableEncoding(const ID3v2Payload& payload) {
    if (payload.empty() || payload[0] > kID3v2EncodingUtf8)
        throw id3parser::parseError();
    return payload[0];
}

// The text part after the encoding byte, seen as units of one byte or two.
struct TextUnits {
    const uint8_t* bytes;
    size_t count;
    size_t unit_size;

    bool IsTerminator(size_t i) const {
        return unit_size == 1 ? bytes[i] == 0 : (bytes[2 * i] == 0 && bytes[2 * i + 1] == 0);
    }
};

TextUnits UnitsOf(const ID3v2Payload& payload, int encoding) {
    const size_t unit_size = IsWideEncoding(encoding) ? 2 : 1;
    // Whole units only: with UTF-16 an odd trailing byte is left out, so a 6-byte payload gives (6
    // - 1) / 2 = 2 units.
    return TextUnits{payload.data() + 1, (payload.size() - 1) / unit_size, unit_size};
}

// Byte offset (in the payload) where the index-th string starts.
size_t FindStringStart(const ID3v2Payload& payload, int encoding, size_t index,
                       ID3v2TextCursor* cursor) {
    const TextUnits units = UnitsOf(payload, encoding);
    size_t count = 0;
    size_t offset = 0;
    // A cursor is reused only when it has not gone past the wanted string; asking for an earlier
    // index restarts from the first unit.
    if (cursor != nullptr && cursor->strings_passed <= index) {
        count = cursor->strings_passed;
        offset = cursor->unit_offset;
    }
    // A terminator and any terminators right after it count as one separator: for ISO-8859-1 'a'
    // 00 00 'b', index 1 passes both zeros and stops at unit 3, giving start byte 4.
    while (count < index && offset < units.count) {
        if (units.IsTerminator(offset)) {
            ++count;
            ++offset;
            while (offset < units.count && units.IsTerminator(offset)) ++offset;
        } else {
            ++offset;
        }
    }
    if (cursor != nullptr) {
        cursor->strings_passed = count;
        cursor->unit_offset = offset;
    }
    // An index past the last string leaves offset at units.count, so the start lands on the
    // payload's end or on a lone odd byte, and both decode to an empty string.
    return 1 + offset * units.unit_size;
}

void AppendBytes(ID3v2Payload& payload, const std::string& bytes) {
    payload.insert(payload.end(), bytes.begin(), bytes.end());
}

// FF FE marks little-endian order, matched by writing each unit low byte first; the reserve covers
// the mark, the units and the 00 00 terminator.
void AppendUtf16WithBom(ID3v2Payload& payload, std::string_view text) {
    const std::u16string units = Utf8ToUtf16(text);
    payload.reserve(payload.size() + 2 + units.size() * 2 + 2);
    payload.push_back(0xFF);
    payload.push_back(0xFE);
    for (const char16_t unit : units) {
        payload.push_back(static_cast<uint8_t>(unit & 0xFF));
        payload.push_back(static_cast<uint8_t>(static_cast<uint16_t>(unit) >> 8));
    }
    payload.push_back(0);
    payload.push_back(0);
}

// UTF-8 bytes up to the text's first zero byte.
std::string_view UpToZero(std::string_view text) {
    const size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

void AppendEncoded(ID3v2Payload& payload, std::string_view text, int encoding) {
    switch (encoding) {
        case kID3v2EncodingLatin1:
            AppendBytes(payload, Utf8ToLatin1(text));
            payload.push_back(0);
            break;
        case kID3v2EncodingUtf16:
            AppendUtf16WithBom(payload, text);
            break;
        default: {  // UTF-8
            // Cutting at the first zero byte keeps a zero inside the text from splitting it into
            // two strings in the payload.
            const std::string_view bytes = UpToZero(text);
            payload.insert(payload.end(), bytes.begin(), bytes.end());
            payload.push_back(0);
            break;
        }
    }
}

std::u16string ReadUnits(const uint8_t* bytes, size_t count, bool big_endian) {
    std::u16string units;
    units.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        // Big-endian takes the first byte as the high one: bytes 00 41 give 0x0041 big-endian and
        // 0x4100 little-endian.
        units.push_back(static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a));
    }
    return units;
}

// Number of units before the first zero unit.
size_t UnitsBeforeTerminator(const std::u16string& units) {
    const size_t zero = units.find(u'\0');
    return zero == std::u16string::npos ? units.size() : zero;
}

size_t BytesBeforeZero(const uint8_t* bytes, size_t length) {
    size_t n = 0;
    while (n < length && bytes[n] != 0) ++n;
    return n;
}

}  // namespace

size_t CountID3v2TextValues(const ID3v2Payload& payload) {
    // Checked before ReadableEncoding, so an empty payload throws exception_id3v2 rather than
    // parseError.
    if (payload.empty())
        throw exception_id3v2();
    const int encoding = ReadableEncoding(payload);
    const TextUnits units = UnitsOf(payload, encoding);
    if (units.count == 0)
        return 0;
    size_t terminators = 0;
    for (size_t i = 0; i < units.count; ++i) {
        if (units.IsTerminator(i) && ++terminators > kMaxTerminators)
            throw exception_id3v2();
    }
    // Every terminator counts, runs included: 'a' 00 'b' gives 1 + 1 = 2, 'a' 00 'b' 00 gives 2,
    // and 'a' 00 00 'b' gives 3.
    return terminators + (units.IsTerminator(units.count - 1) ? 0 : 1);
}

std::string GetID3v2TextValue(const ID3v2Payload& payload, size_t index, ID3v2TextCursor* cursor) {
    const int encoding = ReadableEncoding(payload);
    const size_t start = FindStringStart(payload, encoding, index, cursor);
    if (start >= payload.size())
        return std::string();
    return DecodeID3v2String(encoding, payload.data() + start, payload.size() - start).text;
}

std::string GetID3v2LatinValue(const ID3v2Payload& payload, size_t index) {
    if (payload.empty())
        throw id3parser::parseError();
    size_t start = 0;
    // Index 0 starts at byte 0 and never looks at the encoding byte, for frames that have none; a
    // higher index needs a readable encoding byte to walk the strings.
    if (index > 0)
        start = FindStringStart(payload, ReadableEncoding(payload), index, nullptr);
    if (start >= payload.size())
        return std::string();
    return Latin1ToUtf8(payload.data() + start, payload.size() - start);
}

std::string GetID3v2TextValueAt(const ID3v2Payload& payload, size_t offset, size_t& next_offset) {
    const int encoding = ReadableEncoding(payload);
    ID3v2DecodedString decoded;
    if (offset < payload.size()) {
        decoded = DecodeID3v2String(encoding, payload.data() + offset, payload.size() - offset);
    }
    // The next string follows the units read and one terminator unit: for ISO-8859-1 00 'a' 'b' 00
    // at offset 1, units is 2 and next_offset is 4, the payload size; without the final 00 it is
    // still 4, beyond the size of 3.
    next_offset =
        IsWideEncoding(encoding) ? offset + decoded.units * 2 + 2 : offset + decoded.units + 1;
    return std::move(decoded.text);
}

ID3v2DecodedString DecodeID3v2String(int encoding, const uint8_t* bytes, size_t length) {
    ID3v2DecodedString result;
    switch (encoding) {
        case kID3v2EncodingLatin1:
            result.units = BytesBeforeZero(bytes, length);
            result.text = Windows1252ToUtf8(bytes, result.units);
            break;
        case kID3v2EncodingUtf8:
            result.units = BytesBeforeZero(bytes, length);
            result.text = DecodeUtf8OrWindows1252(bytes, result.units);
            break;
        case kID3v2EncodingUtf16: {
            if (length < 2)
                break;
            bool big_endian = false;
            size_t bom = 0;
            // FF FE means little-endian, FE FF big-endian; with no mark the bytes are read
            // little-endian from the first pair and taken as text.
            if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
                bom = 1;
            } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
                bom = 1;
                big_endian = true;
            }
            // For FF FE 41 00 00 00, two units follow the mark, one is used before the terminator,
            // and units becomes 2 with the mark counted, so string and terminator span 2 * 2 + 2 =
            // 6 bytes.
            const std::u16string units = ReadUnits(bytes + 2 * bom, length / 2 - bom, big_endian);
            const size_t used = UnitsBeforeTerminator(units);
            result.units = bom + used;
            result.text = Utf16ToUtf8(units.data(), used);
            break;
        }
        case kID3v2EncodingUtf16BE: {
            const std::u16string units = ReadUnits(bytes, length / 2, true);
            result.units = UnitsBeforeTerminator(units);
            result.text = Utf16ToUtf8(units.data(), result.units);
            break;
        }
        default:
            throw id3parser::parseError();
    }
    return result;
}

// The encoding is checked before the payload is cleared, so a rejected one leaves the payload
// unchanged.
void SetID3v2TextFrame(ID3v2Payload& payload, std::string_view text, int encoding) {
    if (encoding != kID3v2EncodingLatin1 && encoding != kID3v2EncodingUtf16 &&
        encoding != kID3v2EncodingUtf8) {
        throw id3parser::writeError();
    }
    payload.clear();
    payload.push_back(static_cast<uint8_t>(encoding));
    AppendEncoded(payload, text, encoding);
}

void SetID3v2LatinFrame(ID3v2Payload& payload, std::string_view text) {
    payload.clear();
    payload.push_back(kID3v2EncodingLatin1);
    AppendLatinBytes(payload, text);
}

void SetID3v2TextAndLatin(ID3v2Payload& payload, std::string_view text, std::string_view latin,
                          int encoding) {
    SetID3v2TextFrame(payload, text, encoding);
    AppendLatinBytes(payload, latin);
}

void AppendID3v2String(ID3v2Payload& payload, std::string_view text) {
    if (payload.empty())
        throw id3parser::parseError();
    const int encoding = payload[0];
    // Byte 2 is refused as well, because the appended string follows the existing encoding byte
    // and AppendEncoded has no big-endian UTF-16 form.
    if (encoding != kID3v2EncodingLatin1 && encoding != kID3v2EncodingUtf16 &&
        encoding != kID3v2EncodingUtf8) {
        throw id3parser::parseError();
    }
    AppendEncoded(payload, text, encoding);
}

void AppendLatinBytes(ID3v2Payload& payload, std::string_view text) {
    AppendBytes(payload, Utf8ToLatin1(text));
}

const char* ID3v2EncodingName(const ID3v2Payload& payload) {
    switch (ReadableEncoding(payload)) {
        case kID3v2EncodingLatin1:
            return "ISO-8859-1";
        case kID3v2EncodingUtf16:
        case kID3v2EncodingUtf16BE:
            return "UTF-16";
        default:
            return "UTF-8";
    }
}
