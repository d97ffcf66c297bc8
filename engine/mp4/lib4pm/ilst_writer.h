// Writing the item list: the payload of the "meta" box (a handler box and the "ilst" box) from
// the item-list block of the file model. The block is only read; its tag map is worked on as a
// copy.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mp4/lib4pm/box.h"
#include "mp4/lib4pm/errors.h"
#include "mp4/lib4pm/mp4file.h"
#include "mp4/lib4pm/readers.h"
#include "mp4/lib4pm/tag_map.h"

namespace lib4pm {

// A field that the writer takes out of its copy of the map before anything else, when the
// entry has exactly one value (made of decimal digits only, for the digits fields).
struct taken_field {
    std::string_view field;
    bool digits;
};

inline constexpr std::array<taken_field, 43> ilst_taken_fields = {{
    {"track", true},
    {"tracknumber", true},
    {"totaltracks", true},
    {"disc", true},
    {"discnumber", true},
    {"totaldiscs", true},
    {"genre", false},
    {"tempo", false},
    {"compilation", false},
    {"podcast", false},
    {"podcasturl", false},
    {"podcastid", false},
    {"description", false},
    {"podcastdesc", false},
    {"podcastcategory", false},
    {"itunesgapless", false},
    {"itunesadvisory", false},
    {"itunesmediatype", false},
    {"tvepisodeid", false},
    {"tvnetwork", false},
    {"tvseason", false},
    {"tvepisode", false},
    {"itunescatalogid", true},
    {"ituneshdvideo", true},
    {"itunesaccount", false},
    {"itunesowner", false},
    {"itunespurchasedate", false},
    {"rate", false},
    {"podcastkeywords", false},
    {"conductor", false},
    {"work", false},
    {"movementname", false},
    {"movement", true},
    {"movementtotal", true},
    {"showmovement", true},
    {"director", false},
    {"itunesalbumid", true},
    {"itunesartistid", true},
    {"itunescomposerid", true},
    {"itunescountryid", true},
    {"itunesgenreid", true},
    {"narrator", false},
    {"publisher", false},
}};

// How a typed item stores its value. A number is written as it is or not at all: one beyond the
// range the item holds as the reader gives it back is refused, never cut to the item's width or
// held at its end.
enum class typed_form {
    text,
    int8,   // 0 to 255
    int16,  // 0 to 65535
    int32,  // 0 to 4294967295
    id,     // 0 to 18446744073709551615: 4 bytes, or 8 for a number wider than 4 bytes hold
    int64,  // the signed 64-bit range
};

struct typed_item {
    uint32_t type;
    std::string_view field;
    typed_form form;
};

// The typed items between "disk" and the genre, in the order they are written. "trkn" and "disk"
// come first, the genre ("gnre" or "©gen") and "stik" last; those four are written by rules of
// their own.
inline constexpr std::array<typed_item, 35> ilst_typed_items = {{
    {fourcc("tmpo"), "tempo", typed_form::int16},
    {fourcc("pgap"), "itunesgapless", typed_form::int8},
    {fourcc("cpil"), "compilation", typed_form::int8},
    {fourcc("pcst"), "podcast", typed_form::int8},
    {fourcc("purl"), "podcasturl", typed_form::text},
    {fourcc("egid"), "podcastid", typed_form::text},
    {fourcc("desc"), "description", typed_form::text},
    {fourcc("ldes"), "podcastdesc", typed_form::text},
    {fourcc("catg"), "podcastcategory", typed_form::text},
    {fourcc("rtng"), "itunesadvisory", typed_form::int8},
    {fourcc("tven"), "tvepisodeid", typed_form::text},
    {fourcc("tvnn"), "tvnetwork", typed_form::text},
    {fourcc("tvsn"), "tvseason", typed_form::int32},
    {fourcc("tves"), "tvepisode", typed_form::int32},
    {fourcc("cnID"), "itunescatalogid", typed_form::id},
    {fourcc("hdvd"), "ituneshdvideo", typed_form::int8},
    {fourcc("apID"), "itunesaccount", typed_form::text},
    {fourcc("ownr"), "itunesowner", typed_form::text},
    {fourcc("purd"), "itunespurchasedate", typed_form::text},
    {fourcc("rate"), "rate", typed_form::text},
    {fourcc("keyw"), "podcastkeywords", typed_form::text},
    {fourcc("\xA9"
            "con"),
     "conductor", typed_form::text},
    {fourcc("\xA9wrk"), "work", typed_form::text},
    {fourcc("\xA9mvn"), "movementname", typed_form::text},
    {fourcc("\xA9mvi"), "movement", typed_form::int16},
    {fourcc("\xA9mvc"), "movementtotal", typed_form::int16},
    {fourcc("shwm"), "showmovement", typed_form::int8},
    {fourcc("\xA9"
            "dir"),
     "director", typed_form::text},
    {fourcc("plID"), "itunesalbumid", typed_form::int64},
    {fourcc("atID"), "itunesartistid", typed_form::id},
    {fourcc("cmID"), "itunescomposerid", typed_form::id},
    {fourcc("sfID"), "itunescountryid", typed_form::id},
    {fourcc("geID"), "itunesgenreid", typed_form::id},
    {fourcc("\xA9nrt"), "narrator", typed_form::text},
    {fourcc("\xA9pub"), "publisher", typed_form::text},
}};

// Fields written as a text item of a fixed type, one item per value (names ignore ASCII case).
struct named_text_item {
    uint32_t type;
    std::string_view field;
};

inline constexpr std::array<named_text_item, 19> ilst_named_text_items = {{
    {fourcc("\xA9nam"), "TITLE"},
    {fourcc("\xA9"
            "ART"),
     "ARTIST"},
    {fourcc("\xA9wrt"), "COMPOSER"},
    {fourcc("\xA9"
            "alb"),
     "ALBUM"},
    {fourcc("\xA9"
            "day"),
     "YEAR"},
    {fourcc("\xA9too"), "TOOL"},
    {fourcc("\xA9"
            "cmt"),
     "COMMENT"},
    {fourcc("\xA9grp"), "CONTENTGROUP"},
    {fourcc("\xA9lyr"), "LYRICS"},
    {fourcc("aART"), "ALBUMARTIST"},
    {fourcc("soar"), "ARTISTSORT"},
    {fourcc("soal"), "ALBUMSORT"},
    {fourcc("sonm"), "TITLESORT"},
    {fourcc("soaa"), "ALBUMARTISTSORT"},
    {fourcc("soco"), "COMPOSERSORT"},
    {fourcc("cprt"), "COPYRIGHT"},
    {fourcc("tvsh"), "TVSHOW"},
    {fourcc("sosn"), "TVSHOWSORT"},
    {fourcc("xid "), "XID"},
}};

// Only the first 80 names of the "gnre" list are written as "gnre"; the rest as "©gen" text.
inline constexpr uint64_t gnre_written_count = 80;

// Type codes of the "data" box.
inline constexpr uint32_t data_type_implicit = 0;
inline constexpr uint32_t data_type_utf8 = 1;
inline constexpr uint32_t data_type_integer = 21;

// A decimal number: leading white space and one sign allowed, stops at the first other
// character, 0 for text that does not begin with a number; held to the signed 64-bit range.
int64_t parse_item_number(std::string_view text);

// The single value of the entry, removed from the map; nothing (and the entry left) when the
// entry is missing, does not hold exactly one value, or (with digits_only) holds a value with a
// character other than 0 to 9.
std::optional<std::string> tag_map_take(tag_map& map, std::string_view name, bool digits_only);

// The "stik" value of a media kind text: a name of the media-kind table, or a decimal value of
// 0 to 255 in digits only (a kind without a name, as the reader keeps it); 0 for any other text.
uint8_t media_kind_value(std::string_view text);

// Item builders: a box of the item type holding one "data" box.
void write_text_atom(stream_writer& writer, uint32_t type, std::string_view value);
void write_int8_atom(stream_writer& writer, uint32_t type, uint64_t value);
void write_int16_atom(stream_writer& writer, uint32_t type, uint64_t value, uint32_t type_code);
void write_int32_atom(stream_writer& writer, uint32_t type, uint64_t value);
void write_int64_atom(stream_writer& writer, uint32_t type, uint64_t value);
// An id: 4 bytes up to 2147483647 (readers take them as a signed number), else 8.
void write_id_atom(stream_writer& writer, uint32_t type, uint64_t value);
// Track or disc index: 16-bit 0, number, total, and for "trkn" a trailing 16-bit 0.
void write_index_atom(stream_writer& writer, uint32_t type, uint64_t number, uint64_t total,
                      bool trailing_zero);
// Several values: one item with one "data" box per value, the form in which other programs
// read all of them (of several items of one type they keep one).
void write_text_atom(stream_writer& writer, uint32_t type, const std::vector<std::string>& values);
// A freeform item: "mean", "name" and a text "data" box per value.
void write_freeform_atom(stream_writer& writer, std::string_view mean, std::string_view name,
                         std::string_view value);
void write_freeform_atom(stream_writer& writer, std::string_view mean, std::string_view name,
                         const std::vector<std::string>& values);

// A number of a tag map that the item it goes into cannot hold: the map's name of it ("track",
// "totaltracks", "disc", "totaldiscs", "itunesmediatype" or the field of a typed item, such as
// "tempo"), its text, the smallest and the largest number the item holds, and whether it lies
// below the smallest (else above the largest).
struct unwritable_number {
    std::string_view field;
    std::string value;
    int64_t least;
    uint64_t most;
    bool below;
};

// The writer's refusal of a number that its item cannot hold: cut to the item's width or held at
// its top it would be another number.
class exception_number_out_of_range : public exception {
public:
    explicit exception_number_out_of_range(unwritable_number refused)
        : exception("a number is beyond what its item can hold"), number(std::move(refused)) {}
    unwritable_number number;
};

// The first number that IlstWriter would refuse to write for the block, or none: the writer's
// own check of the items it would build (an item copied as the file holds it is not checked).
// Any other failure of the writer is thrown as the writer throws it.
std::optional<unwritable_number> ilst_unwritable_number(const ilst_block& block);

// Writes the item boxes (the payload of "ilst"). With a layout the file's items keep their order:
// an item whose fields the block's tags hold unchanged (and the covers, when the pictures are
// the same bytes) is copied as it is, a changed one is built anew in its place, new fields follow.
// A number that an item to be built cannot hold throws exception_number_out_of_range.
void IlstWriter(const ilst_block& block, stream_writer& writer);
// Writes the whole "meta" payload: version and flags, "hdlr" and "ilst".
void write_meta(const ilst_block& block, stream_writer& writer);

}  // namespace lib4pm
