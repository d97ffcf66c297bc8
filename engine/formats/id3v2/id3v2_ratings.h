// Popularimeter (POPM) and unique-file-identifier (UFID) frames and their record fields.
//
// POPM frames become RATING MM, RATING WINAMP, RATING WMP or POPULARIMETER depending on their
// owner; UFID frames become MUSICBRAINZ_TRACKID, UNIQUEFILEID or, when the identifier is not
// text, a binary item of type UFID.
#pragma once

#include "core/metadata.h"
#include "formats/id3v2/id3v2_record.h"
#include "formats/id3v2/id3v2_tag.h"
#include "formats/id3v2/id3v2_text.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// POPM owner of the media library whose ratings use the half-star scale.
inline constexpr std::string_view RatingOwnerMM = "no@email";
// POPM owner of a media player whose ratings use the five-star scale.
inline constexpr std::string_view RatingOwnerWinamp = "rating@winamp.com";
inline constexpr std::string_view RatingOwnerWMP = "Windows Media Player 9 Series";
// This program's own owner: the rating alone, without owner and counter.
inline constexpr std::string_view RatingOwnerVelora = "Velora";
// UFID owner of MusicBrainz track identifiers.
inline constexpr std::string_view MusicBrainzUfidOwner = "http://musicbrainz.org";
// UFID owner written for an UNIQUEFILEID value without "|".
inline constexpr std::string_view UnknownUfidOwner = "unknown";

// Rating bytes and their texts: the half-star scale (RATING MM) and the five-star scale
// (RATING WINAMP, RATING WMP; other bytes are written in decimal there, and are not
// RATING MM values).
struct RatingScaleEntry {
    uint8_t byte;
    std::string_view half_stars;
    std::string_view five_stars;  // empty: written in decimal
};

inline constexpr std::array<RatingScaleEntry, 11> RatingScaleTable = {{
    {0, "0", ""},
    {1, "1", "1"},
    {13, "0.5", ""},
    {54, "1.5", ""},
    {64, "2", "2"},
    {118, "2.5", ""},
    {128, "3", "3"},
    {186, "3.5", ""},
    {196, "4", "4"},
    {242, "4.5", ""},
    {255, "5", "5"},
}};

// Star patterns in the order they are tried, with the rating byte each stands for.
struct StarPattern {
    std::string_view stars;
    int count;
    std::string_view byte_text;
};

inline constexpr std::array<StarPattern, 5> StarPatterns = {{
    {"*****", 5, "255"},
    {"****", 4, "196"},
    {"***", 3, "128"},
    {"**", 2, "64"},
    {"*", 1, "1"},
}};

// Reads one POPM frame into the record.
void ReadPopularimeterFrame(const TID3v2Frame& frame, meta_data::IMetaData_v2& record);

// Reads one UFID frame into the record (text identifiers) or the store (binary ones).
void ReadUniqueFileIdFrame(const TID3v2Frame& frame, meta_data::IMetaData_v2& record,
                           meta_data::IMetaDataBinaryStore& store);

// The POPM frames of the tag being rewritten that no value has taken yet.
using OldPopularimeters = std::vector<const TID3v2Frame*>;

// One POPM frame per value of `field` (POPULARIMETER, RATING WMP, RATING MM or RATING WINAMP).
// Does nothing when the field is absent or already marked; marks it otherwise. Each value takes
// the first old frame of its owner from `old`, if given: a frame that reads as the value is
// written again as it is, its play counter included; for a changed rating the old frame's
// counter stays, unless the value names a counter of its own (owner|rating|counter).
void PopularimeterRatings(std::string_view field, const meta_data::IMetaData_v2& record,
                          TID3v2Tag& tag, ID3v2FieldMarks& marks, OldPopularimeters* old = nullptr);

// UFID frames for UNIQUEFILEID, MUSICBRAINZ_TRACKID or "_BINARY_UFID" (the record's binary
// items of type UFID, unless a field of that name exists). A binary item whose payload the
// store does not hold cannot be written and throws id3parser::writeError.
void UniqueFileIdFrames(std::string_view field, const meta_data::IMetaData_v2& record,
                        meta_data::IMetaDataBinaryStore& store, TID3v2Tag& tag,
                        ID3v2FieldMarks& marks);

// The POPM payload for one rating text (owner|rating|counter forms, star patterns); the rating
// is clamped to 0..255 and the counter to 0..2^32-1.
ID3v2Payload PopularimeterPayload(std::string_view text);
