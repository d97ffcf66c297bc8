// Reading the item list ("ilst"): the tables of item types and field names, and the reader of
// one item.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "mp4/lib4pm/box.h"
#include "mp4/lib4pm/readers.h"
#include "mp4/lib4pm/tag_map.h"

namespace lib4pm {

// The mean of freeform items that follow the ReplayGain convention.
inline constexpr std::string_view replaygain_mean = "org.hydrogenaudio.replaygain";
// The mean the platform maker's media player gives freeform items.
inline constexpr std::string_view itunes_mean = "com.apple.iTunes";

struct item_field {
    uint32_t type;
    std::string_view field;
};

// Item types read as text and the field names they give ("\251" is the byte 0xA9, ©). "GENRE"
// occurs twice; "itunesgapless" is in lower case. Items of the numeric table below never take this
// path.
inline constexpr std::array<item_field, 59> item_field_table = {{
    {fourcc("\251nam"), "TITLE"},
    {fourcc("\251ART"), "ARTIST"},
    {fourcc("\251wrt"), "COMPOSER"},
    {fourcc("\251alb"), "ALBUM"},
    {fourcc("\251day"), "YEAR"},
    {fourcc("\251too"), "TOOL"},
    {fourcc("\251cmt"), "COMMENT"},
    {fourcc("\251gen"), "GENRE"},
    {fourcc("trkn"), "TRACK"},
    {fourcc("disk"), "DISC"},
    {fourcc("cpil"), "COMPILATION"},
    {fourcc("gnre"), "GENRE"},
    {fourcc("tmpo"), "TEMPO"},
    {fourcc("\251grp"), "CONTENTGROUP"},
    {fourcc("\251lyr"), "LYRICS"},
    {fourcc("pcst"), "PODCAST"},
    {fourcc("aART"), "ALBUMARTIST"},
    {fourcc("pgap"), "itunesgapless"},
    {fourcc("sonm"), "TITLESORT"},
    {fourcc("soal"), "ALBUMSORT"},
    {fourcc("soar"), "ARTISTSORT"},
    {fourcc("soaa"), "ALBUMARTISTSORT"},
    {fourcc("soco"), "COMPOSERSORT"},
    {fourcc("sosn"), "TVSHOWSORT"},
    {fourcc("tvsh"), "TVSHOW"},
    {fourcc("rtng"), "ITUNESADVISORY"},
    {fourcc("purl"), "PODCASTURL"},
    {fourcc("egid"), "PODCASTID"},
    {fourcc("desc"), "DESCRIPTION"},
    {fourcc("ldes"), "PODCASTDESC"},
    {fourcc("catg"), "PODCASTCATEGORY"},
    {fourcc("stik"), "ITUNESMEDIATYPE"},
    {fourcc("tven"), "TVEPISODEID"},
    {fourcc("tvnn"), "TVNETWORK"},
    {fourcc("tvsn"), "TVSEASON"},
    {fourcc("tves"), "TVEPISODE"},
    {fourcc("cprt"), "COPYRIGHT"},
    {fourcc("cnID"), "ITUNESCATALOGID"},
    {fourcc("hdvd"), "ITUNESHDVIDEO"},
    {fourcc("apID"), "ITUNESACCOUNT"},
    {fourcc("purd"), "ITUNESPURCHASEDATE"},
    {fourcc("rate"), "RATE"},
    {fourcc("keyw"), "PODCASTKEYWORDS"},
    {fourcc("\251con"), "CONDUCTOR"},
    {fourcc("ownr"), "ITUNESOWNER"},
    {fourcc("\251wrk"), "WORK"},
    {fourcc("\251mvn"), "MOVEMENTNAME"},
    {fourcc("\251mvi"), "MOVEMENT"},
    {fourcc("\251mvc"), "MOVEMENTTOTAL"},
    {fourcc("shwm"), "SHOWMOVEMENT"},
    {fourcc("\251dir"), "DIRECTOR"},
    {fourcc("plID"), "ITUNESALBUMID"},
    {fourcc("atID"), "ITUNESARTISTID"},
    {fourcc("cmID"), "ITUNESCOMPOSERID"},
    {fourcc("sfID"), "ITUNESCOUNTRYID"},
    {fourcc("geID"), "ITUNESGENREID"},
    {fourcc("xid "), "XID"},
    {fourcc("\251nrt"), "NARRATOR"},
    {fourcc("\251pub"), "PUBLISHER"},
}};

// How a numeric item's value is laid out in its "data" box.
enum class numeric_form {
    index,    // 16-bit reserved, number, total (trkn, disk)
    by_size,  // 8, 16, 32 or 64 bits by payload size, else 0 (tmpo, gnre)
    season,   // exactly 32 or 8 bits (tvsn, tves)
    u8,
    u16,
    u32,
    s64,  // written as signed decimal (plID)
};

struct numeric_item {
    uint32_t type;
    uint32_t minimum_payload;  // of the "data" box, type code and locale included
    numeric_form form;
    std::string_view field;
    std::string_view total_field;  // index form only
    bool first_only;
};

inline constexpr std::array<numeric_item, 20> numeric_item_table = {{
    {fourcc("trkn"), 14, numeric_form::index, "track", "totaltracks", true},
    {fourcc("disk"), 14, numeric_form::index, "disc", "totaldiscs", true},
    {fourcc("tmpo"), 9, numeric_form::by_size, "tempo", {}, false},
    {fourcc("gnre"), 9, numeric_form::by_size, "genre", {}, false},
    {fourcc("tvsn"), 9, numeric_form::season, "tvseason", {}, false},
    {fourcc("tves"), 9, numeric_form::season, "tvepisode", {}, false},
    {fourcc("stik"), 9, numeric_form::u8, "itunesmediatype", {}, true},
    {fourcc("cpil"), 9, numeric_form::u8, "compilation", {}, true},
    {fourcc("pgap"), 9, numeric_form::u8, "itunesgapless", {}, true},
    {fourcc("pcst"), 9, numeric_form::u8, "podcast", {}, true},
    {fourcc("shwm"), 9, numeric_form::u8, "showmovement", {}, true},
    {fourcc("hdvd"), 9, numeric_form::u8, "ituneshdvideo", {}, true},
    {fourcc("rtng"), 9, numeric_form::u8, "itunesadvisory", {}, true},
    {fourcc("\251mvi"), 10, numeric_form::u16, "movement", {}, true},
    {fourcc("\251mvc"), 10, numeric_form::u16, "movementtotal", {}, true},
    {fourcc("atID"), 12, numeric_form::u32, "itunesartistid", {}, true},
    {fourcc("cmID"), 12, numeric_form::u32, "itunescomposerid", {}, true},
    {fourcc("cnID"), 12, numeric_form::u32, "itunescatalogid", {}, true},
    {fourcc("geID"), 12, numeric_form::u32, "itunesgenreid", {}, true},
    {fourcc("sfID"), 12, numeric_form::u32, "itunescountryid", {}, true},
}};
// plID is kept apart: its 64-bit value is stored whole.
inline constexpr numeric_item plid_item = {fourcc("plID"),  16, numeric_form::s64,
                                           "itunesalbumid", {}, true};

struct media_kind {
    uint8_t value;
    std::string_view name;
};

// "stik" values and their names. A value without a name is kept as its decimal text, so that a
// rewrite can put the same value back.
inline constexpr std::array<media_kind, 8> media_kind_table = {{
    {1, "Normal"},
    {2, "Audiobook"},
    {6, "Music Video"},
    {9, "Movie"},
    {10, "TV Show"},
    {11, "Booklet"},
    {14, "Ringtone"},
    {23, "iTunes U"},
}};

// The "gnre" genre list, numbered from 1.
extern const std::array<std::string_view, 148> gnre_genres;

// The name of "gnre" number n (1 to 148), or an empty view.
std::string_view gnre_genre_name(uint64_t number);
// The text stored for a "stik" value.
std::string media_kind_text(uint8_t value);

// Reads one item box payload into the map; true when the item was recognised.
bool IlstReader(stream_reader& reader, uint32_t type, uint64_t size, tag_map& map);

}  // namespace lib4pm
