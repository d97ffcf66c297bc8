/*
 * Maps POPM and UFID frames to record fields and back. On reading, the owner text picks the field,
 * and the rating byte becomes half-star or five-star text through RatingScaleTable. On writing,
 * RatingText turns each value into owner|rating|counter text and PopularimeterPayload turns that
 * into bytes. PopularimeterRatings can then reuse the payload or counter of an old frame with the
 * same owner. UFID frames come from text fields, or from the binary store for identifiers that are
 * not text.
 */
#include "formats/id3v2/id3v2_ratings.h"

#include "formats/ascii_case.h"
#include "formats/id3v2/id3v2_exceptions.h"
#include "formats/id3v2/text_encoding.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr uint32_t kUfidId = ID3v2FrameId("UFID");
constexpr uint32_t kPopmId = ID3v2FrameId("POPM");
constexpr char kBinaryUfidField[] = "_BINARY_UFID";

// The owner identifier and what follows its terminating zero; no terminator means no rest.
struct OwnedPayload {
    std::string owner;
    std::optional<size_t> rest;  // offset after the owner's zero byte
};

// The owner is taken by GetID3v2LatinValue at offset 0, while `rest` comes from a separate scan
// for the first zero byte.
OwnedPayload SplitOwner(const ID3v2Payload& payload) {
    OwnedPayload result;
    result.owner = GetID3v2LatinValue(payload, 0);
    const auto zero = std::find(payload.begin(), payload.end(), uint8_t{0});
    if (zero != payload.end())
        result.rest = static_cast<size_t>(zero - payload.begin()) + 1;
    return result;
}

const RatingScaleEntry* FindScaleEntry(uint8_t byte) {
    for (const auto& entry : RatingScaleTable) {
        if (entry.byte == byte)
            return &entry;
    }
    return nullptr;
}

// Bytes 1, 64, 128, 196 and 255 read as "1" to "5". Any other byte is written as its decimal
// value, so 118 gives "118".
std::string FiveStarText(uint8_t byte) {
    const RatingScaleEntry* entry = FindScaleEntry(byte);
    if (entry != nullptr && !entry->five_stars.empty())
        return std::string(entry->five_stars);
    return std::to_string(byte);
}

// A decimal integer as the C library reads it (leading blanks, sign, digits), saturating.
long long CInteger(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

long long Clamp(long long value, long long low, long long high) {
    return std::min(std::max(value, low), high);
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

void RemoveAll(std::string& text, std::string_view part) {
    // Each search starts again from the beginning after an erase, so removing "**" from "*****"
    // leaves "*".
    for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
}

// A decimal number with "." or "," as decimal point, after leading blanks; 0 when there is
// none. Independent of the process locale.
double ParseDecimal(std::string_view text) {
    std::string s(text);
    std::replace(s.begin(), s.end(), ',', '.');
    size_t start = s.find_first_not_of(' ');
    if (start == std::string::npos)
        return 0;
    // std::from_chars accepts no leading "+", so one is skipped here. On a failed parse it leaves
    // `value` at 0.
    if (s[start] == '+')
        ++start;
    double value = 0;
    std::from_chars(s.data() + start, s.data() + s.size(), value);
    return value;
}

// "**-" loses its "**" (2 stars), and the "-" adds a half, giving 2.5, which the table maps to
// "118". "3" parses to 3 and gives "128". A value with no exact match is returned unchanged, and
// PopularimeterPayload later reads it as a number.
std::string HalfStarRatingText(const std::string& value) {
    double stars = 0;
    if (Contains(value, "*") || Contains(value, "-")) {
        std::string rest = value;
        // Patterns run longest first, so "***" counts as three before the shorter patterns are
        // tried.
        for (const auto& pattern : StarPatterns) {
            if (Contains(rest, pattern.stars)) {
                RemoveAll(rest, pattern.stars);
                stars = pattern.count;
            }
        }
        if (Contains(rest, "-")) {
            rest.erase(rest.find('-'), 1);
            stars += 0.5;
        }
    } else {
        stars = ParseDecimal(value);
    }
    for (const auto& entry : RatingScaleTable) {
        if (ParseDecimal(entry.half_stars) == stars) {
            return std::to_string(entry.byte);
        }
    }
    return value;
}

std::string FiveStarOwnerText(std::string_view owner, const std::string& value) {
    static constexpr std::string_view kBytes[] = {"1", "64", "128", "196", "255"};
    // strtoll stops at the first non-digit, so "4.5" counts as 4 and gives "196". Text outside
    // 1..5, such as "200", passes through unchanged as the rating.
    const long long stars = CInteger(value);
    std::string text(owner);
    text += '|';
    text += (stars >= 1 && stars <= 5) ? std::string(kBytes[stars - 1]) : value;
    return text;
}

// The intermediate owner|rating|counter text of one value of a rating field.
std::string RatingText(std::string_view field, const std::string& value) {
    // RATING WMP gets owner|rating with no counter part, so no counter bytes are written. The
    // other two rating fields add "|0", a zero counter. Any other field, POPULARIMETER included,
    // is taken to be in owner|rating|counter form already.
    if (EqualsIgnoringAsciiCase(field, "RATING WMP")) {
        return FiveStarOwnerText(RatingOwnerWMP, value);
    }
    if (EqualsIgnoringAsciiCase(field, "RATING WINAMP")) {
        return FiveStarOwnerText(RatingOwnerWinamp, value) + "|0";
    }
    if (EqualsIgnoringAsciiCase(field, "RATING MM")) {
        return std::string(RatingOwnerMM) + "|" + HalfStarRatingText(value) + "|0";
    }
    return value;
}

void AppendBigEndian32(ID3v2Payload& payload, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        payload.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Writes the owner, one zero byte, then the identifier with no terminator. The reader treats
// everything after the zero byte as the identifier.
ID3v2Payload UfidPayload(std::string_view owner, const uint8_t* identifier, size_t size) {
    ID3v2Payload payload;
    AppendLatinBytes(payload, owner);
    payload.push_back(0);
    payload.insert(payload.end(), identifier, identifier + size);
    return payload;
}

void AppendFrame(TID3v2Tag& tag, uint32_t identifier, ID3v2Payload payload) {
    TID3v2Frame& frame = AppendID3v2Frame(tag);
    frame.identifier = identifier;
    frame.payload = std::move(payload);
}

const uint8_t* TextBytes(std::string_view text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

void WriteBinaryUfids(const meta_data::IMetaData_v2& record, meta_data::IMetaDataBinaryStore& store,
                      TID3v2Tag& tag) {
    for (size_t i = 0; i < record.BinaryGetCount(); ++i) {
        std::shared_ptr<meta_data::IMetaDataBinary> item;
        record.BinaryGet(i, item);
        if (item == nullptr || item->GetType() != kUfidId)
            continue;
        // A binary item holds only an MD5, and its bytes are looked up in the store by that value.
        const auto data = store.GetBinaryData(item->GetMD5());
        // Without its bytes the identifier cannot be written; failing keeps the file as it is
        // rather than dropping the frame.
        if (data == nullptr || (data->GetData() == nullptr && data->GetSize() != 0)) {
            throw id3parser::writeError();
        }
        AppendFrame(tag, kUfidId,
                    UfidPayload(item->GetDescription(), data->GetData(),
                                static_cast<size_t>(data->GetSize())));
    }
}

// Whether the frame reads as that value of that field.
bool ReadsAs(const TID3v2Frame& frame, std::string_view field, const std::string& value) {
    // Decodes the old frame into an empty scratch record with the same reader used on load. The
    // value is therefore compared with exactly the text that frame reads as.
    meta_data::SMetaData_v2 read;
    ReadPopularimeterFrame(frame, read);
    return read.MetaGetCount() == 1 && EqualsIgnoringAsciiCase(read.MetaEnumName(0), field) &&
           read.MetaEnumValueCount(0) == 1 && value == read.MetaEnumValue(0, 0);
}

// True for a value that gives the play counter itself: owner|rating|counter.
bool NamesCounter(std::string_view field, std::string_view value) {
    // Two bars mean the value carries its own counter, which takes precedence over the old frame's
    // counter.
    return EqualsIgnoringAsciiCase(field, "POPULARIMETER") &&
           std::count(value.begin(), value.end(), '|') >= 2;
}

// Takes the first old frame whose owner is the payload's.
const TID3v2Frame* TakeOldFrame(OldPopularimeters& old, const ID3v2Payload& payload) {
    const std::string owner = SplitOwner(payload).owner;
    const auto found = std::find_if(old.begin(), old.end(), [&](const TID3v2Frame* frame) {
        // Owners are compared ignoring ASCII case. The found frame is erased, so a second value
        // with the same owner takes the next old frame instead of this one.
        return EqualsIgnoringAsciiCase(SplitOwner(frame->payload).owner, owner);
    });
    if (found == old.end())
        return nullptr;
    const TID3v2Frame* frame = *found;
    old.erase(found);
    return frame;
}

// The bytes after the rating byte: the play counter as stored (empty when there is none).
ID3v2Payload CounterBytes(const ID3v2Payload& payload) {
    const std::optional<size_t> rest = SplitOwner(payload).rest;
    // This needs a zero byte plus at least one byte after the rating byte. A frame that ends at or
    // before its rating yields no counter.
    if (!rest || *rest + 1 >= payload.size())
        return {};
    return ID3v2Payload(payload.begin() + static_cast<std::ptrdiff_t>(*rest + 1), payload.end());
}

// The payload of one value given the old frame of its owner (see PopularimeterRatings).
ID3v2Payload KeptPayload(const TID3v2Frame& old, std::string_view field, const std::string& value,
                         ID3v2Payload payload) {
    // An unchanged value keeps the old bytes exactly, including counter bytes beyond the four that
    // are read. A value naming its own counter is written as built. Otherwise the old counter is
    // grafted on below.
    if (ReadsAs(old, field, value))
        return old.payload;
    if (NamesCounter(field, value))
        return payload;
    const ID3v2Payload counter = CounterBytes(old.payload);
    // PopularimeterPayload always writes a zero and one rating byte after the owner, so this keeps
    // the owner, the zero and the rating. For example, RATING MM "3" over an old counter 00 00 00
    // 07 gives owner, 0, 128, 00 00 00 07.
    payload.resize(*SplitOwner(payload).rest + 1);
    payload.insert(payload.end(), counter.begin(), counter.end());
    return payload;
}

}  // namespace

void ReadPopularimeterFrame(const TID3v2Frame& frame, meta_data::IMetaData_v2& record) {
    const ID3v2Payload& payload = frame.payload;
    const OwnedPayload owned = SplitOwner(payload);
    // A frame that ends before its rating or counter gives what is there: no rating byte reads
    // as 0, a short counter as the bytes present.
    uint8_t rating = 0;
    std::optional<uint32_t> counter;
    // The rating byte is the first byte after the owner's zero. A frame with no zero byte gets
    // rating 0 and no counter.
    if (owned.rest && *owned.rest < payload.size()) {
        rating = payload[*owned.rest];
        const size_t counter_start = *owned.rest + 1;
        if (counter_start < payload.size()) {
            // At most four counter bytes are read, big-endian. Any further bytes are ignored, and
            // fewer are read as they stand, so 01 02 gives 258.
            const size_t end = std::min(payload.size(), counter_start + 4);
            uint32_t value = 0;
            for (size_t i = counter_start; i < end; ++i) value = (value << 8) | payload[i];
            counter = value;
        }
    }
    const std::string& owner = owned.owner;
    if (EqualsIgnoringAsciiCase(owner, RatingOwnerMM)) {
        // A byte outside the table does not return here. It falls through to the generic
        // owner|rating|counter text below.
        if (const RatingScaleEntry* entry = FindScaleEntry(rating)) {
            AddFieldValue(record, "RATING MM", entry->half_stars);
            return;
        }
    } else if (EqualsIgnoringAsciiCase(owner, RatingOwnerWinamp)) {
        AddFieldValue(record, "RATING WINAMP", FiveStarText(rating));
        return;
    } else if (EqualsIgnoringAsciiCase(owner, RatingOwnerWMP)) {
        AddFieldValue(record, "RATING WMP", FiveStarText(rating));
        return;
    } else if (EqualsIgnoringAsciiCase(owner, RatingOwnerVelora)) {
        AddFieldValue(record, "POPULARIMETER", std::to_string(rating));
        return;
    }
    // Any other owner keeps all three parts, for example "x|196|12". Without counter bytes the
    // text is "x|196".
    std::string text = owner + "|" + std::to_string(rating);
    if (counter)
        text += "|" + std::to_string(*counter);
    AddFieldValue(record, "POPULARIMETER", text);
}

void ReadUniqueFileIdFrame(const TID3v2Frame& frame, meta_data::IMetaData_v2& record,
                           meta_data::IMetaDataBinaryStore& store) {
    const ID3v2Payload& payload = frame.payload;
    if (payload.empty())
        return;
    const OwnedPayload owned = SplitOwner(payload);
    if (!owned.rest)
        return;
    const uint8_t* identifier = payload.data() + *owned.rest;
    const size_t size = payload.size() - *owned.rest;
    // An identifier counts as text only if it contains no zero byte and is valid UTF-8. Otherwise
    // its bytes go to the store as a binary item of type UFID.
    const bool has_zero = std::find(identifier, identifier + size, uint8_t{0}) != identifier + size;
    if (!has_zero && IsValidUtf8(identifier, size)) {
        const std::string_view text(reinterpret_cast<const char*>(identifier), size);
        if (EqualsIgnoringAsciiCase(owned.owner, MusicBrainzUfidOwner)) {
            AddFieldValue(record, "MUSICBRAINZ_TRACKID", text);
        } else {
            AddFieldValue(record, "UNIQUEFILEID", owned.owner + "|" + std::string(text));
        }
        return;
    }
    auto item = std::make_shared<meta_data::SMetaDataBinary_v2>();
    item->SetDescription(owned.owner.c_str());
    item->SetType(kUfidId);
    auto data = std::make_shared<meta_data::SMetaDataBinaryData>();
    data->SetData(identifier, size);
    record.BinaryAdd(item, data, store);
}

ID3v2Payload PopularimeterPayload(std::string_view text) {
    std::string s(text);
    // The first pattern found, trying the longest first, becomes its byte text and all remaining
    // stars are removed. So "x|****" becomes "x|196".
    for (const auto& pattern : StarPatterns) {
        const size_t at = s.find(pattern.stars);
        if (at != std::string::npos) {
            s.replace(at, pattern.stars.size(), pattern.byte_text);
            RemoveAll(s, "*");
            break;
        }
    }
    // Text without a bar is the rating alone under this program's owner. One bar gives owner and
    // rating with no counter bytes. A second bar adds a counter, which strtoll reads only up to
    // its first non-digit.
    std::string owner(RatingOwnerVelora);
    std::string rating = s;
    std::optional<std::string> counter;
    const size_t first = s.find('|');
    if (first != std::string::npos) {
        owner = s.substr(0, first);
        const size_t second = s.find('|', first + 1);
        rating = s.substr(first + 1,
                          second == std::string::npos ? std::string::npos : second - first - 1);
        if (second != std::string::npos)
            counter = s.substr(second + 1);
    }
    ID3v2Payload payload;
    AppendLatinBytes(payload, owner);
    payload.push_back(0);
    // Values beyond what the frame holds are clamped, not cut to their low bits.
    payload.push_back(static_cast<uint8_t>(Clamp(CInteger(rating), 0, 255)));
    if (counter) {
        AppendBigEndian32(payload, static_cast<uint32_t>(Clamp(CInteger(*counter), 0, 0xFFFFFFFF)));
    }
    return payload;
}

void PopularimeterRatings(std::string_view field, const meta_data::IMetaData_v2& record,
                          TID3v2Tag& tag, ID3v2FieldMarks& marks, OldPopularimeters* old) {
    const size_t index = ClaimField(record, field, marks);
    if (index == meta_data::npos)
        return;
    for (size_t j = 0; j < record.MetaEnumValueCount(index); ++j) {
        const std::string value = record.MetaEnumValue(index, j);
        ID3v2Payload payload = PopularimeterPayload(RatingText(field, value));
        if (const TID3v2Frame* kept = old ? TakeOldFrame(*old, payload) : nullptr)
            payload = KeptPayload(*kept, field, value, std::move(payload));
        AppendFrame(tag, kPopmId, std::move(payload));
    }
}

void UniqueFileIdFrames(std::string_view field, const meta_data::IMetaData_v2& record,
                        meta_data::IMetaDataBinaryStore& store, TID3v2Tag& tag,
                        ID3v2FieldMarks& marks) {
    const bool binary = EqualsIgnoringAsciiCase(field, kBinaryUfidField);
    // If the record has a field named "_BINARY_UFID", that field takes the text path below. The
    // binary path claims no mark.
    if (binary && !record.MetaExists(kBinaryUfidField)) {
        WriteBinaryUfids(record, store, tag);
        return;
    }
    const size_t index = ClaimField(record, field, marks);
    if (index == meta_data::npos)
        return;
    const bool musicbrainz = EqualsIgnoringAsciiCase(field, "MUSICBRAINZ_TRACKID");
    for (size_t j = 0; j < record.MetaEnumValueCount(index); ++j) {
        const std::string_view value = record.MetaEnumValue(index, j);
        std::string_view owner = MusicBrainzUfidOwner;
        std::string_view identifier = value;
        if (!musicbrainz) {
            const size_t bar = value.find('|');
            // UNIQUEFILEID values split at the first bar, so "a|b|c" has owner "a" and identifier
            // "b|c". A value without a bar becomes the whole identifier under UnknownUfidOwner.
            // MUSICBRAINZ_TRACKID values are never split.
            owner = bar == std::string_view::npos ? UnknownUfidOwner : value.substr(0, bar);
            identifier = bar == std::string_view::npos ? value : value.substr(bar + 1);
        }
        AppendFrame(tag, kUfidId, UfidPayload(owner, TextBytes(identifier), identifier.size()));
    }
}
