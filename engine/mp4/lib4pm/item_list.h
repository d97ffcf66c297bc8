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

// How a numeric item's value is laid out in its "data" box. Every item but "trkn" and "disk" holds
// one big-endian number of 1, 2, 3, 4 or 8 bytes, read whole whatever width the writer chose
// (other taggers write the smallest width that holds the number); a value of any other width is
// not recognised, so the item is kept byte for byte.
enum class numeric_form {
    index,       // 16-bit reserved, number, total (trkn, disk)
    number,      // unsigned decimal
    genre,       // the "gnre" list's name of the number
    media_kind,  // the "stik" media kind's name, else the number
    signed64,    // an 8-byte value as signed decimal, narrower ones unsigned (plID)
};

struct numeric_item {
    uint32_t type;
    numeric_form form;
    std::string_view field;
    std::string_view total_field;  // index form only
    bool first_only;
};

// The payload of an index item's "data" box, type code and locale included, is at least this.
inline constexpr uint32_t index_minimum_payload = 14;

inline constexpr std::array<numeric_item, 20> numeric_item_table = {{
    {fourcc("trkn"), numeric_form::index, "track", "totaltracks", true},
    {fourcc("disk"), numeric_form::index, "disc", "totaldiscs", true},
    {fourcc("tmpo"), numeric_form::number, "tempo", {}, false},
    {fourcc("gnre"), numeric_form::genre, "genre", {}, false},
    {fourcc("tvsn"), numeric_form::number, "tvseason", {}, false},
    {fourcc("tves"), numeric_form::number, "tvepisode", {}, false},
    {fourcc("stik"), numeric_form::media_kind, "itunesmediatype", {}, true},
    {fourcc("cpil"), numeric_form::number, "compilation", {}, true},
    {fourcc("pgap"), numeric_form::number, "itunesgapless", {}, true},
    {fourcc("pcst"), numeric_form::number, "podcast", {}, true},
    {fourcc("shwm"), numeric_form::number, "showmovement", {}, true},
    {fourcc("hdvd"), numeric_form::number, "ituneshdvideo", {}, true},
    {fourcc("rtng"), numeric_form::number, "itunesadvisory", {}, true},
    {fourcc("\251mvi"), numeric_form::number, "movement", {}, true},
    {fourcc("\251mvc"), numeric_form::number, "movementtotal", {}, true},
    {fourcc("atID"), numeric_form::number, "itunesartistid", {}, true},
    {fourcc("cmID"), numeric_form::number, "itunescomposerid", {}, true},
    {fourcc("cnID"), numeric_form::number, "itunescatalogid", {}, true},
    {fourcc("geID"), numeric_form::number, "itunesgenreid", {}, true},
    {fourcc("sfID"), numeric_form::number, "itunescountryid", {}, true},
}};
// plID is kept apart: its 8-byte value is signed.
inline constexpr numeric_item plid_item = {
    fourcc("plID"), numeric_form::signed64, "itunesalbumid", {}, true};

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
