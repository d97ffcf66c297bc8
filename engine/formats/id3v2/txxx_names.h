// Names shared by the ID3v2 and MP4 mappings: the descriptions of user-defined text frames
// (ID3v2 TXXX, MP4 freeform items) that stand for record fields, and the ReplayGain names.
#pragma once

#include <array>
#include <optional>
#include <string_view>

struct TxxxDescriptionPair {
    std::string_view description;  // as written in the tag
    std::string_view field;        // record field name
};

// Both directions compare without regard to ASCII case and answer the other column.
inline constexpr std::array<TxxxDescriptionPair, 16> TxxxDescriptionTable = {{
    {"Acoustid Id", "ACOUSTID_ID"},
    {"Acoustid Fingerprint", "ACOUSTID_FINGERPRINT"},
    {"MusicBrainz Album Id", "MUSICBRAINZ_ALBUMID"},
    {"MusicBrainz Album Release Country", "MUSICBRAINZ_ALBUMRELEASECOUNTRY"},
    {"MusicBrainz Album Status", "MUSICBRAINZ_ALBUMSTATUS"},
    {"MusicBrainz Album Type", "MUSICBRAINZ_ALBUMTYPE"},
    {"MusicBrainz Artist Id", "MUSICBRAINZ_ARTISTID"},
    {"MusicBrainz Album Artist Id", "MUSICBRAINZ_ALBUMARTISTID"},
    {"MusicBrainz Original Album Id", "MUSICBRAINZ_ORIGINALALBUMID"},
    {"MusicBrainz Original Artist Id", "MUSICBRAINZ_ORIGINALARTISTID"},
    {"MusicBrainz Release Group Id", "MUSICBRAINZ_RELEASEGROUPID"},
    {"MusicBrainz Release Track Id", "MUSICBRAINZ_RELEASETRACKID"},
    {"MusicBrainz Work Id", "MUSICBRAINZ_WORKID"},
    {"MusicBrainz TRM Id", "MUSICBRAINZ_TRMID"},
    {"MusicBrainz Disc Id", "MUSICBRAINZ_DISCID"},
    {"MusicBrainz Track Id", "MUSICBRAINZ_TRACKID"},
}};
static_assert(TxxxDescriptionTable.back().field == "MUSICBRAINZ_TRACKID",
              "every entry is filled in");

inline constexpr std::array<std::string_view, 6> ReplayGainFieldNames = {
    "replaygain_track_gain", "replaygain_album_gain",   "replaygain_track_peak",
    "replaygain_album_peak", "replaygain_track_minmax", "replaygain_undo",
};
static_assert(ReplayGainFieldNames.back() == "replaygain_undo", "every entry is filled in");

// The field of the first pair whose description equals `description`; none when absent.
std::optional<std::string_view> TxxxDescriptionToField(std::string_view description);

// The description of the first pair whose field equals `field`; none when absent.
std::optional<std::string_view> TxxxFieldToDescription(std::string_view field);

// True when `name` is one of ReplayGainFieldNames, ignoring ASCII case.
bool IsReplayGainField(std::string_view name);
