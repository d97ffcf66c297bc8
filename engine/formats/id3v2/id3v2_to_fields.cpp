/*
 * Turns the frames of a parsed ID3v2 tag into a record's meta fields and info entries.
 * ID3v2FramesToFields clears the record's fields, then passes each frame in list order to
 * ReadFrame, which picks a reader by identifier: table lookups for plain text and URL frames, then
 * readers for genres, people lists, user frames, comments, lyrics, pictures, ratings and file
 * identifiers. Frames in stored form or without a reader are listed in "id3v2_unknown_frames".
 * ID3v2FrameGivesNoField runs the same parsing for TCON, TXXX and WXXX frames without writing
 * anything.
 */
#include "formats/id3v2/id3v2_to_fields.h"

#include "formats/genres.h"
#include "formats/id3v2/id3v2_exceptions.h"
#include "formats/id3v2/id3v2_field_tables.h"
#include "formats/id3v2/id3v2_ratings.h"
#include "formats/id3v2/id3v2_record.h"
#include "formats/id3v2/id3v2_text.h"
#include "formats/id3v2/text_encoding.h"
#include "formats/id3v2/txxx_names.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A picture payload shorter than this throws exception_id3v2.
constexpr size_t kMinPictureFrame = 10;
// Fewer image bytes than this after the description drop the picture without error.
constexpr size_t kMinPictureData = 11;

// Linear search; the first pair whose packed frame name equals the identifier wins.
std::optional<std::string_view> FieldOf(uint32_t identifier, const auto& table) {
    for (const auto& pair : table) {
        if (ID3v2FrameId(pair.frame) == identifier)
            return pair.field;
    }
    return std::nullopt;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value of a run of digits, saturated so that long runs stay out of the genre range.
uint32_t DigitsValue(std::string_view digits) {
    // Stops at the first non-digit. Once past 100000 the value stops growing, so it stays below
    // 1000010 and cannot wrap: "1234567" gives 123456.
    uint32_t value = 0;
    for (char c : digits) {
        if (!IsDigit(c))
            break;
        value = value > 100000 ? value : value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

// The cursor carries the walk on from string to string, so the payload is scanned once; empty
// strings add nothing.
void AddAllStrings(const TID3v2Frame& frame, std::string_view field,
                   meta_data::IMetaData_v2& record) {
    const size_t count = CountID3v2TextValues(frame.payload);
    ID3v2TextCursor cursor;
    for (size_t i = 0; i < count; ++i) {
        AddFieldValue(record, field, GetID3v2TextValue(frame.payload, i, &cursor));
    }
}

// A TCON string without leading references: "((" escapes a text that starts with "(", a number
// names a genre of the ID3v1 list (kept as it is when the list has none), any other text is the
// genre itself. Another "(" starts no genre in ID3v2.3, whose references it would begin; ID3v2.4
// has no such references, so there it begins the text.
std::optional<std::string> GenreText(std::string_view s, bool version24) {
    // "((Live" gives "(Live"; "(Live" gives nothing in ID3v2.3 and "(Live" in ID3v2.4; "17" gives
    // the list's name for 17, or "17" when there is none; "" gives nothing.
    if (s.empty())
        return std::nullopt;
    if (s[0] == '(') {
        if (s.rfind("((", 0) == 0)
            return std::string(s.substr(1));
        if (!version24)
            return std::nullopt;
        return std::string(s);
    }
    if (std::all_of(s.begin(), s.end(), IsDigit)) {
        const std::string_view name = ID3v1GenreName(DigitsValue(s));
        return std::string(name.empty() ? s : name);
    }
    return std::string(s);
}

}  // namespace

// Peels leading "(n)", "(RX)" and "(CR)" references off, then reads the rest with GenreText. In
// ID3v2.3, "(17)(RX)Remix" gives the list's name for 17 if it has one, then "Remix", and the
// trailing "Remix" is dropped as a duplicate.
std::vector<std::string> ID3v2GenresOf(std::string_view s, bool version24) {
    std::vector<std::string> genres;
    while (s.size() > 1 && s[0] == '(') {
        if (IsDigit(s[1])) {
            const std::string_view name = ID3v1GenreName(DigitsValue(s.substr(1)));
            if (!name.empty())
                genres.emplace_back(name);
            const size_t digits_end = std::find_if_not(s.begin() + 1, s.end(), IsDigit) - s.begin();
            // A number without its closing ")" ends the reading; nothing after it becomes a genre.
            if (digits_end == s.size() || s[digits_end] != ')')
                return genres;
            s.remove_prefix(digits_end + 1);
        } else if (s.rfind("(RX)", 0) == 0 || s.rfind("(CR)", 0) == 0) {
            genres.emplace_back(s[1] == 'R' ? "Remix" : "Cover");
            s.remove_prefix(4);
        } else {
            break;
        }
    }
    if (auto text = GenreText(s, version24)) {
        // Only the trailing text is checked for duplicates; two equal references are both kept.
        if (std::find(genres.begin(), genres.end(), *text) == genres.end())
            genres.push_back(std::move(*text));
    }
    return genres;
}

namespace {

void ReadGenres(const TID3v2Frame& frame, int major_version, meta_data::IMetaData_v2& record) {
    SetID3v2EncodingInfo(frame, record);
    const size_t count = CountID3v2TextValues(frame.payload);
    ID3v2TextCursor cursor;
    for (size_t i = 0; i < count; ++i) {
        const std::string text = GetID3v2TextValue(frame.payload, i, &cursor);
        // Each string is split on its own, with the ID3v2.4 rules from major version 4 on.
        for (const std::string& genre : ID3v2GenresOf(text, major_version >= 4))
            AddFieldValue(record, "GENRE", genre);
    }
}

void ReadMovement(const TID3v2Frame& frame, meta_data::IMetaData_v2& record) {
    const std::string text = GetID3v2TextValue(frame.payload, 0);
    const size_t slash = text.find('/');
    // "3/5" gives MOVEMENT "3" and MOVEMENTTOTAL "5"; "3" gives only MOVEMENT, since substr(0,
    // npos) keeps the whole text.
    AddFieldValue(record, "MOVEMENT", text.substr(0, slash));
    if (slash != std::string::npos)
        AddFieldValue(record, "MOVEMENTTOTAL", text.substr(slash + 1));
}

// role, person, role, person ... as one value role:person;role:person;
void ReadPeople(const TID3v2Frame& frame, std::string_view field, meta_data::IMetaData_v2& record) {
    const size_t count = CountID3v2TextValues(frame.payload);
    ID3v2TextCursor cursor;
    std::string value;
    for (size_t i = 0; i < count; ++i) {
        value += GetID3v2TextValue(frame.payload, i, &cursor);
        // Even positions are roles, followed by ':', odd ones persons, followed by ';':
        // "producer", "A", "mix", "B" give "producer:A;mix:B;".
        if (i % 2 == 1) {
            value += ';';
        } else {
            value += value.empty() ? ';' : ':';
        }
    }
    AddFieldValue(record, field, value);
}

// The field a TXXX or WXXX frame gives (empty when none) and its values, empty ones among them.
struct UserTextField {
    std::string name;
    std::vector<std::string> values;
};

// String 0 is the description, strings 1 on are values. WXXX names the field "WWW" or "WWW " plus
// the description and reads its URLs as ISO-8859-1 whatever the encoding byte; a single-string
// WXXX gives "WWW" with the text after that string. TxxxDescriptionToField replaces any name it
// knows; an empty name left unmapped gives no field.
UserTextField UserTextFieldOf(const TID3v2Frame& frame, bool url) {
    const size_t count = CountID3v2TextValues(frame.payload);
    if (url && count == 1)
        return {"WWW", {GetID3v2LatinValue(frame.payload, 1)}};
    if (count < 2)
        return {};
    ID3v2TextCursor cursor;
    const std::string description = GetID3v2TextValue(frame.payload, 0, &cursor);
    UserTextField field{description, {}};
    if (url)
        field.name = description.empty() ? "WWW" : "WWW " + description;
    if (const auto known = TxxxDescriptionToField(field.name))
        field.name = std::string(*known);
    if (field.name.empty())
        return {};
    for (size_t i = 1; i < count; ++i) {
        field.values.push_back(url ? GetID3v2LatinValue(frame.payload, i)
                                   : GetID3v2TextValue(frame.payload, i, &cursor));
    }
    return field;
}

void ReadUserText(const TID3v2Frame& frame, meta_data::IMetaData_v2& record, bool url) {
    SetID3v2EncodingInfo(frame, record);
    const UserTextField field = UserTextFieldOf(frame, url);
    for (const std::string& value : field.values) AddFieldValue(record, field.name, value);
}

// COMM holds an encoding byte, three language bytes, a terminated description and the text. The
// description starts at byte 4, or at the payload's end when it is shorter; a description without
// terminator leaves next past the end and the comment is dropped.
void ReadComment(const TID3v2Frame& frame, meta_data::IMetaData_v2& record) {
    const ID3v2Payload& payload = frame.payload;
    const size_t offset = payload.size() < 2 ? 1 : 2 + std::min<size_t>(payload.size() - 2, 2);
    size_t next = 0;
    const std::string description = GetID3v2TextValueAt(payload, offset, next);
    if (next > payload.size())
        return;
    size_t after = 0;
    const std::string text = GetID3v2TextValueAt(payload, next, after);
    AddFieldValue(record, description.empty() ? "COMMENT" : "COMMENT " + description, text);
    // The language goes beside the fields, so that a copy of the record can be written with it.
    const std::string_view added = std::string_view(text).substr(0, text.find('\0'));
    // The language is kept only when the text added a value and the payload holds all three
    // language bytes.
    if (!added.empty() && payload.size() >= 4) {
        AddID3v2CommentLanguage(record, {std::string(payload.begin() + 1, payload.begin() + 4),
                                         description, std::string(added)});
    }
}

// Overwrites DefaultCommentLanguage with payload bytes 1 to 3; a shorter payload keeps the
// default's remaining characters, and a zero or non-ASCII byte returns the default whole.
std::string LyricsLanguage(const ID3v2Payload& payload) {
    std::string language(DefaultCommentLanguage);
    for (size_t i = 0; i < 3 && i + 1 < payload.size(); ++i) {
        const uint8_t c = payload[i + 1];
        // A zero byte means no language; a byte beyond ASCII would not be valid UTF-8 text.
        if (c == 0 || c >= 0x80)
            return std::string(DefaultCommentLanguage);
        language[i] = static_cast<char>(c);
    }
    return language;
}

void ReadLyrics(const TID3v2Frame& frame, meta_data::IMetaData_v2& record) {
    const ID3v2Payload& payload = frame.payload;
    const std::string language = LyricsLanguage(payload);
    // Laid out like COMM: the description starts at byte 4, or at the payload's end when shorter;
    // an empty payload throws parseError from the text reader.
    const size_t offset = 1 + std::min<size_t>(payload.empty() ? 0 : payload.size() - 1, 3);
    size_t next = 0;
    const std::string description = GetID3v2TextValueAt(payload, offset, next);
    if (next > payload.size())
        return;
    size_t after = 0;
    const std::string lyrics = GetID3v2TextValueAt(payload, next, after);
    AddFieldValue(record, "UNSYNCEDLYRICS", language + "|" + description + "|" + lyrics);
}

// ID3v2.2 gives a three-character format after the encoding byte, read as "image/" plus it; later
// versions give a zero-terminated MIME type. The type byte, description and image data follow: for
// 00 "image/png" 00, the zero is at byte 10, the type at 11, the description from 12.
void ReadPicture(const TID3v2Frame& frame, int major_version, meta_data::IMetaData_v2& record,
                 meta_data::IMetaDataCoverStore& store) {
    const ID3v2Payload& payload = frame.payload;
    if (payload.size() < kMinPictureFrame)
        throw exception_id3v2();
    std::string mime;
    size_t type_offset;
    if (major_version == 2) {
        mime = "image/" + Latin1ToUtf8(payload.data() + 1, 3);
        type_offset = 4;
    } else {
        const auto zero = std::find(payload.begin() + 1, payload.end(), uint8_t{0});
        mime = Latin1ToUtf8(payload.data() + 1, static_cast<size_t>(zero - payload.begin()) - 1);
        // With no zero, zero is end and type_offset becomes size + 1, which the next check turns
        // into a throw.
        type_offset = static_cast<size_t>(zero - payload.begin()) + 1;
    }
    if (type_offset >= payload.size())
        throw exception_id3v2();
    const uint8_t picture_type = payload[type_offset];
    size_t data_offset = 0;
    const std::string description = GetID3v2TextValueAt(payload, type_offset + 1, data_offset);
    if (data_offset > payload.size() || payload.size() - data_offset < kMinPictureData)
        return;

    auto cover = std::make_shared<meta_data::SMetaDataCover_v2>();
    cover->SetDescription(description.c_str());
    cover->SetMimeType(mime.c_str());
    cover->SetType(picture_type);
    meta_data::AddReadCover(record, cover, payload.data() + data_offset,
                            payload.size() - data_offset, store);
}

// The time of the first valid TIME frame goes beside the fields. A payload that does not read
// is passed over, as the frame was before it was looked at.
void ReadTime(const TID3v2Frame& frame, meta_data::IMetaData_v2& record) {
    // Once a valid time is kept, later TIME frames are skipped; an invalid one sets nothing, so a
    // later frame can still give it.
    if (record.InfoExists(kInfoID3v2Time))
        return;
    try {
        const std::string time = GetID3v2TextValue(frame.payload, 0);
        if (IsID3v2HourMinute(time))
            record.InfoSet(kInfoID3v2Time, time.c_str());
    } catch (const std::exception&) {
    }
}

void ListUnknownFrame(const TID3v2Frame& frame, meta_data::IMetaData_v2& record) {
    std::string text = ID3v2FrameIdText(frame.identifier);
    // A PRIV owner is read as ISO-8859-1 from byte 0, giving entries such as "PRIV (owner)",
    // joined to earlier ones with ", ".
    if (frame.identifier == ID3v2FrameId("PRIV")) {
        const std::string owner = frame.payload.empty() ? "" : GetID3v2LatinValue(frame.payload, 0);
        if (!owner.empty())
            text += " (" + owner + ")";
    }
    record.InfoAppend(kInfoID3v2UnknownFrames, text.c_str(), ", ");
}

// The stored check comes first, so an undecodable payload is never parsed; the tables come before
// the named frames, so an identifier found in a table is read there. ReadFrame catches nothing: a
// reader's parse error ends the whole reading.
void ReadFrame(const TID3v2Frame& frame, int major_version, meta_data::IMetaData_v2& record,
               meta_data::IMetaDataStore& store) {
    const uint32_t id = frame.identifier;
    if (frame.stored) {
        // Encrypted, or compressed data that does not inflate: listed, never read as a value.
        record.InfoAppend(kInfoID3v2UnknownFrames, ID3v2FrameIdText(id).c_str(), ", ");
    } else if (const auto field = FieldOf(id, ID3v2TextFrameFields)) {
        SetID3v2EncodingInfo(frame, record);
        AddAllStrings(frame, *field, record);
    } else if (const auto url_field = FieldOf(id, ID3v2UrlFrameFields)) {
        // URL frames have no encoding byte, so index 0 reads from byte 0; an empty payload gives
        // an empty text, which adds nothing.
        AddFieldValue(record, *url_field,
                      frame.payload.empty() ? "" : GetID3v2LatinValue(frame.payload, 0));
    } else if (id == ID3v2FrameId("TCON")) {
        ReadGenres(frame, major_version, record);
    } else if (id == ID3v2FrameId("TCMP")) {
        AddFieldValue(record, "COMPILATION", GetID3v2TextValue(frame.payload, 0));
    } else if (id == ID3v2FrameId("PCST")) {
        AddFieldValue(record, "PODCAST", "1");
    } else if (id == ID3v2FrameId("MVIN")) {
        ReadMovement(frame, record);
    } else if (id == ID3v2FrameId("TIPL") || id == ID3v2FrameId("IPLS")) {
        ReadPeople(frame, "INVOLVEDPEOPLE", record);
    } else if (id == ID3v2FrameId("TMCL")) {
        ReadPeople(frame, "MUSICIANCREDITS", record);
    } else if (id == ID3v2FrameId("TXXX")) {
        ReadUserText(frame, record, false);
    } else if (id == ID3v2FrameId("WXXX")) {
        ReadUserText(frame, record, true);
    } else if (id == ID3v2FrameId("COMM")) {
        ReadComment(frame, record);
    } else if (id == ID3v2FrameId("USLT")) {
        ReadLyrics(frame, record);
    } else if (id == ID3v2FrameId("APIC")) {
        ReadPicture(frame, major_version, record, store);
    } else if (id == ID3v2FrameId("POPM")) {
        ReadPopularimeterFrame(frame, record);
    } else if (id == ID3v2FrameId("UFID")) {
        ReadUniqueFileIdFrame(frame, record, store);
    } else {
        // TIME keeps its time in the info entry and is still listed as unknown, as no field holds
        // it.
        if (id == ID3v2FrameId("TIME"))
            ReadTime(frame, record);
        ListUnknownFrame(frame, record);
    }
}

}  // namespace

// True only for a decodable TCON none of whose strings gives a genre, or a TXXX or WXXX with no
// non-empty value, a nameless one included. Any other frame, or one whose payload throws, gives
// false.
bool ID3v2FrameGivesNoField(const TID3v2Frame& frame, int major_version) {
    const bool url = frame.identifier == ID3v2FrameId("WXXX");
    const bool genre = frame.identifier == ID3v2FrameId("TCON");
    if (frame.stored || (!url && !genre && frame.identifier != ID3v2FrameId("TXXX")))
        return false;
    try {
        if (genre) {
            const size_t count = CountID3v2TextValues(frame.payload);
            ID3v2TextCursor cursor;
            for (size_t i = 0; i < count; ++i) {
                const std::string text = GetID3v2TextValue(frame.payload, i, &cursor);
                if (!ID3v2GenresOf(text, major_version >= 4).empty())
                    return false;
            }
            return true;
        }
        const std::vector<std::string> values = UserTextFieldOf(frame, url).values;
        return std::all_of(values.begin(), values.end(),
                           [](const std::string& value) { return value.empty(); });
    } catch (const std::exception&) {
        return false;  // a payload that does not read fails the whole reading, as before
    }
}

void ID3v2FramesToFields(const TID3v2Tag& tag, meta_data::IMetaData_v2& record,
                         meta_data::IMetaDataStore& store) {
    // Fields and the comment-language and time entries are removed before reading; frame order
    // then decides the order of values within each field and which TIME frame is kept.
    record.MetaRemoveAll();
    record.InfoRemove(kInfoID3v2CommentLanguages);
    record.InfoRemove(kInfoID3v2Time);
    for (const TID3v2Frame& frame : tag.frames) ReadFrame(frame, tag.major_version, record, store);
}
