// Record operations shared by the two halves of the ID3v2 field mapping.
#pragma once

#include "core/bit_array.h"
#include "core/metadata.h"
#include "formats/id3v2/id3v2_tag.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One bit per meta field of the record: the fields already turned into frames.
using ID3v2FieldMarks = pfc::bit_array_bittable;

inline constexpr char kInfoID3v2CharacterEncoding[] = "id3v2_character_encoding";
inline constexpr char kInfoID3v2UnknownFrames[] = "id3v2_unknown_frames";
// The languages of the comment frames read, which the record's COMMENT fields do not hold: one
// line per frame: the three letters, the description, a tab, the text (a backslash, a line
// break and a tab in description and text written as a backslash followed by a backslash, n
// or t).
inline constexpr char kInfoID3v2CommentLanguages[] = "id3v2_comment_languages";

// The "HHMM" of the first valid TIME frame read (ID3v2.3 keeps the time of a date there, beside
// TYER and TDAT), which no field holds. A write into a tag that has no TIME frame gives the
// date its time from it: TIME in ID3v2.3, the time of TDRC in ID3v2.4. So a date put back, or
// copied, from the record keeps its time.
inline constexpr char kInfoID3v2Time[] = "id3v2_time";

// Whether the text is a time of day as TIME holds it: four digits, hours below 24, minutes
// below 60.
bool IsID3v2HourMinute(std::string_view text);

// A comment's language with the description and text it was read with.
struct ID3v2CommentLanguage {
    std::string language;
    std::string description;
    std::string text;
};
// Appends the comment's line to "id3v2_comment_languages"; a language that is not three
// printable ASCII characters is not kept.
void AddID3v2CommentLanguage(meta_data::IMetaData_v2& record, const ID3v2CommentLanguage& comment);
// The lines of the record's "id3v2_comment_languages", in order; malformed lines are passed over.
std::vector<ID3v2CommentLanguage> ID3v2CommentLanguages(const meta_data::IMetaData_v2& record);

// Adds the text (at most `length` bytes, cut at its first zero byte) as a new value of the
// field; an empty text adds nothing.
void AddFieldValue(meta_data::IMetaData_v2& record, std::string_view field, std::string_view text,
                   size_t length = static_cast<size_t>(-1));

// Names the frame's text encoding in "id3v2_character_encoding". TCON, TPOS, TYER, TDRC and TRCK
// set it only when the record has none yet; a payload without a readable encoding sets nothing.
void SetID3v2EncodingInfo(const TID3v2Frame& frame, meta_data::IMetaData_v2& record);

// The field's index when it exists and is not marked yet (it is then marked); npos otherwise.
size_t ClaimField(const meta_data::IMetaData_v2& record, std::string_view name,
                  ID3v2FieldMarks& marks);
