/*
 * Tests how opening a movie turns its item list into tag entries, raw items and covers. Each case
 * builds a file in memory, puts the given items in a meta/ilst under udta next to an mvhd and one
 * AAC track, opens it with Mp4FileOpen, and then looks values up by name in the model's tag map.
 * Items that were recognised but stored nothing stay in raw_items in file order. Covers go into
 * the model's cover list only when the covers flag is set. Every check opens a fresh mp4file, so
 * no state carries over between cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mp4/box_builder.h"
#include "mp4/lib4pm/item_list.h"
#include "mp4/lib4pm/mp4file.h"

using namespace lib4pm;
using namespace mp4test;

namespace {

// Opens a file whose item list holds the given items.
void open_items(mp4file& model, const bytes& items, uint32_t flags = open_flag::all) {
    // The movie header has timescale 1000 and duration 5000 and there is one AAC track, so the
    // open succeeds and only the item list changes between tests; flags default to every open
    // flag, covers included.
    memory_file reader(movie(cat({mvhd(1000, 5000), aac_track(), box("udta", meta_ilst(items))})));
    // The reader is opened as seekable, and exceptions from the open, such as
    // exception_damaged_item, reach the caller.
    model.Mp4FileOpen(reader, true, flags);
}

// A missing entry and an entry with no values both come back as an empty list, so tests can check
// absence with empty().
std::vector<std::string> values(const mp4file& model, const char* name) {
    const tag_entry* entry = tag_map_find(model.ilst.tags, name);
    return entry ? entry->values : std::vector<std::string>{};
}

// The item gets exactly one data box carrying the given type code and raw value bytes; the tests
// below use codes 0 and 21.
bytes numeric(std::string_view type, uint32_t type_code, const bytes& value) {
    return box(type, data_box(type_code, value));
}

// Each data box of a text item becomes its own value. A trailing zero byte is dropped. A zero
// inside the text, or bytes that are not valid UTF-8, make the item store nothing, and such items
// are kept raw.
TEST(Lib4pmItemList, TextItems) {
    // Two data boxes in one title item give two values, in order.
    const bytes title =
        box("\251nam", {data_box(1, writer().str("One")), data_box(1, writer().str("Two"))});
    mp4file model;
    open_items(model, cat({title, text_item("\251day", "2012-05-06T00:00:00Z"),
                           text_item("\251ART", std::string("Zero\0", 5)),
                           text_item("\251alb", std::string("In\0side", 7)),
                           text_item("\251wrt", "bad \xC3 utf8"), text_item("aART", "Group")}));
    EXPECT_EQ(values(model, "TITLE"), (std::vector<std::string>{"One", "Two"}));
    // A date at midnight UTC is cut to its date part. The name lookup ignores case: "year" here
    // and "YEAR" below find the same item.
    EXPECT_EQ(values(model, "year"), (std::vector<std::string>{"2012-05-06"}));
    // The single trailing zero of "Zero\0" is removed.
    EXPECT_EQ(values(model, "ARTIST"), (std::vector<std::string>{"Zero"}));
    // The zero inside "In\0side" makes the album item store no value.
    EXPECT_TRUE(values(model, "ALBUM").empty());
    // The lone 0xC3 byte is not valid UTF-8, so the composer is not stored either.
    EXPECT_TRUE(values(model, "COMPOSER").empty());
    EXPECT_EQ(values(model, "AlbumArtist"), (std::vector<std::string>{"Group"}));
    // Items that stored nothing survive raw for a rewrite.
    ASSERT_EQ(model.ilst.raw_items.size(), 2u);
    // raw_items keeps file order, so the album item comes before the composer item.
    EXPECT_EQ(model.ilst.raw_items[0].type, fourcc("\251alb"));

    // A date with a time other than midnight, and a bare year, are both kept exactly as written.
    for (const char* kept : {"2012-05-06T10:00:00Z", "2012"}) {
        mp4file m;
        open_items(m, text_item("\251day", kept));
        EXPECT_EQ(values(m, "YEAR"), (std::vector<std::string>{kept}));
    }
}

TEST(Lib4pmItemList, NumericItems) {
    // One item with the values expected under one field name, and optionally a second one; an
    // empty list means the field must be absent.
    struct numeric_case {
        bytes item;
        const char* field;
        std::vector<std::string> expected;
        const char* second_field = nullptr;
        std::vector<std::string> second = {};
    };
    // For trkn the track is read from bytes 2-3 and the total from bytes 4-5. A zero total leaves
    // totaltracks absent, while a zero track still reads "0". disk uses the same positions in six
    // bytes. Genre numbers run up to 148 here, and 149 gives nothing. stik numbers without a name
    // stay numeric ("21", "300"). plID read from 8 bytes is signed, so ~0 gives "-1", while atID
    // with the same bytes prints unsigned.
    const numeric_case cases[] = {
        {numeric("trkn", 0, writer().u16(0).u16(5).u16(0).u16(0)),
         "track",
         {"5"},
         "totaltracks",
         {}},
        {numeric("trkn", 0, writer().u16(0).u16(0).u16(12).u16(0)),
         "track",
         {"0"},
         "totaltracks",
         {"12"}},
        {numeric("disk", 0, writer().u16(0).u16(1).u16(2)), "disc", {"1"}, "totaldiscs", {"2"}},
        {numeric("tmpo", 21, writer().u16(120)), "tempo", {"120"}},
        // Every numeric item but "trkn" and "disk" is read by the width of its value: 1, 2, 3,
        // 4 or 8 bytes, whole.
        {numeric("tmpo", 21, writer().u24(7)), "tempo", {"7"}},
        {numeric("tmpo", 21, writer().u32(70000)), "tempo", {"70000"}},
        {numeric("gnre", 0, writer().u16(1)), "genre", {"Blues"}},
        {numeric("gnre", 0, writer().u16(148)), "genre", {"SynthPop"}},
        {numeric("gnre", 0, writer().u16(134)), "genre", {"Afro-Punk"}},
        {numeric("gnre", 0, writer().u16(149)), "genre", {}},
        {numeric("cpil", 21, writer().u8(1)), "compilation", {"1"}},
        {numeric("stik", 21, writer().u8(2)), "itunesmediatype", {"Audiobook"}},
        {numeric("stik", 21, writer().u8(21)), "itunesmediatype", {"21"}},
        {numeric("tvsn", 21, writer().u32(4)), "tvseason", {"4"}},
        {numeric("tvsn", 21, writer().u16(4)), "tvseason", {"4"}},
        {numeric("tves", 21, writer().u64(5000000000ull)), "tvepisode", {"5000000000"}},
        {numeric("cpil", 21, writer().u32(1)), "compilation", {"1"}},
        {numeric("stik", 21, writer().u16(300)), "itunesmediatype", {"300"}},
        {numeric("stik", 21, writer().u32(10)), "itunesmediatype", {"TV Show"}},
        {numeric("gnre", 0, writer().u64(18)), "genre", {"Rock"}},
        {numeric("\251mvi", 21, writer().u16(3)), "movement", {"3"}},
        {numeric("atID", 21, writer().u32(4000000000u)), "itunesartistid", {"4000000000"}},
        // Ids another tagger wrote in 8 bytes (mutagen, from 2^31 up), below and above 2^32.
        {numeric("cnID", 21, writer().u64(4000000000ull)), "itunescatalogid", {"4000000000"}},
        {numeric("cmID", 21, writer().u64(2222222222ull)), "itunescomposerid", {"2222222222"}},
        {numeric("atID", 21, writer().u64(~0ull)), "itunesartistid", {"18446744073709551615"}},
        {numeric("geID", 21, writer().u8(7)), "itunesgenreid", {"7"}},
        {numeric("plID", 21, writer().u32(0xFFFFFFFFu)), "itunesalbumid", {"4294967295"}},
        {numeric("plID", 21, writer().u64(0x123456789ABCDEFull)),
         "itunesalbumid",
         {"81985529216486895"}},
        {numeric("plID", 21, writer().u64(~0ull)), "itunesalbumid", {"-1"}},
    };
    // Each case opens its own model, so a tag from one case cannot satisfy the next. The field
    // name is added to the failure message so failing cases can be told apart.
    for (const auto& c : cases) {
        mp4file model;
        open_items(model, c.item);
        EXPECT_EQ(values(model, c.field), c.expected) << c.field;
        if (c.second_field) {
            EXPECT_EQ(values(model, c.second_field), c.second) << c.second_field;
        }
    }
    // Too short for its layout: not recognised, kept raw.
    mp4file model;
    // Four bytes are too short for the trkn layout, while six were enough for disk above.
    open_items(model, numeric("trkn", 0, writer().u32(5)));
    EXPECT_TRUE(values(model, "track").empty());
    EXPECT_EQ(model.ilst.raw_items.size(), 1u);
    // A value of another width is no number of the item: not recognised, kept raw.
    for (const bytes& other : {numeric("cnID", 21, writer().u32(0).u8(1)), numeric("tmpo", 21, {}),
                               numeric("cpil", 21, writer().u16(0).u32(1))}) {
        // Widths 5, 0 and 6 are none of 1, 2, 3, 4 or 8, so nothing reaches the tag map and each
        // item is kept whole.
        mp4file odd;
        open_items(odd, other);
        EXPECT_TRUE(odd.ilst.tags.empty());
        EXPECT_EQ(odd.ilst.raw_items.size(), 1u);
    }
    // A genre number outside the list is recognised and stores nothing: not kept raw either.
    mp4file gnre;
    // Zero is outside the genre list, like 149 above. Unlike a value of the wrong width, it is not
    // kept raw.
    open_items(gnre, numeric("gnre", 0, writer().u16(0)));
    EXPECT_TRUE(gnre.ilst.raw_items.empty());
    // First-only items take the first "data" box.
    mp4file twice;
    // The second data box holds 0, so reading it would give "0" instead of "1".
    open_items(twice, box("cpil", {data_box(21, writer().u8(1)), data_box(21, writer().u8(0))}));
    EXPECT_EQ(values(twice, "compilation"), (std::vector<std::string>{"1"}));
}

// A freeform "----" item is identified by its mean and name children in any order. Known names map
// to regular fields, and the entry's data keeps the mean string.
TEST(Lib4pmItemList, FreeformItems) {
    const std::string rg(replaygain_mean);
    // The data box comes before mean and name here, and the name tracknumber still fills the track
    // field.
    const bytes reordered = box("----", {data_box(1, writer().str("4")),
                                         box("mean", writer().u32(0).str("com.apple.iTunes")),
                                         box("name", writer().u32(0).str("tracknumber"))});
    mp4file model;
    open_items(
        model,
        cat({freeform(rg, "REPLAYGAIN_TRACK_GAIN", "-6.5 dB"), freeform(rg, "other", "x"),
             freeform("com.apple.iTunes", "encoding params", "vers"),
             freeform("com.apple.iTunes", "MusicBrainz Album Id", "abc"),
             freeform("com.apple.iTunes", "date", "1999"),
             freeform("org.example", std::string("na\0me", 5), "v"), reordered,
             text_item("\251too", "Lavf"), freeform("com.apple.iTunes", "tool", "Later tool")}));
    // The lookup is lowercase while the item name is uppercase; the match ignores case.
    const tag_entry* gain = tag_map_find(model.ilst.tags, "replaygain_track_gain");
    ASSERT_NE(gain, nullptr);
    // ReplayGain values become technical entries whose data records the mean they came from.
    EXPECT_EQ(gain->kind, kind_technical);
    EXPECT_EQ(gain->data, rg);
    EXPECT_EQ(values(model, "MUSICBRAINZ_ALBUMID"), (std::vector<std::string>{"abc"}));
    // The MusicBrainz id entry also records its mean, com.apple.iTunes, in data.
    EXPECT_EQ(tag_map_find(model.ilst.tags, "MUSICBRAINZ_ALBUMID")->data, "com.apple.iTunes");
    // A freeform date fills the same year field as a \251day item.
    EXPECT_EQ(values(model, "year"), (std::vector<std::string>{"1999"}));
    // The name "na\0me" is cut at its zero byte, so the value is found under "na".
    EXPECT_EQ(values(model, "na"), (std::vector<std::string>{"v"}));
    EXPECT_EQ(values(model, "track"), (std::vector<std::string>{"4"}));
    // Both \251too and a freeform "tool" feed this entry. The later freeform item replaces the
    // earlier value instead of adding to it.
    const tag_entry* tool = tag_map_find(model.ilst.tags, "tool");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->kind, kind_technical);
    EXPECT_EQ(tool->values, (std::vector<std::string>{"Later tool"}));
    // Neither an unknown name under the ReplayGain mean nor "encoding params" enters the tag map.
    EXPECT_TRUE(values(model, "other").empty());
    EXPECT_TRUE(values(model, "encoding params").empty());
    ASSERT_EQ(model.ilst.raw_items.size(), 2u);  // "other" and "encoding params", whole
    // Both raw items are "----" boxes; index 1 is the second one in file order.
    EXPECT_EQ(model.ilst.raw_items[1].type, fourcc("----"));
}

// Two covr items holding three data boxes give two covers. Only the first is described as front
// cover, and each keeps the data type code it was stored with.
TEST(Lib4pmItemList, Covers) {
    const bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8};
    const bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
    const bytes first = box("covr", data_box(13, jpeg));
    const bytes second = box("covr", {data_box(13, jpeg), data_box(14, png)});
    mp4file model;
    open_items(model, cat({first, second}));
    ASSERT_EQ(model.covers.size(), 2u);
    EXPECT_EQ(model.covers[0].description, "front cover");
    EXPECT_EQ(model.covers[0].data_type, 13u);
    EXPECT_EQ(model.covers[1].description, "");
    EXPECT_EQ(model.covers[1].data_type, 14u);
    EXPECT_EQ(model.covers[1].bytes, png);

    // Without the covers flag nothing is loaded.
    mp4file no_covers;
    // With only the tags flag set, the covr item is not loaded.
    open_items(no_covers, second, open_flag::tags);
    EXPECT_TRUE(no_covers.covers.empty());
}

// A cover of exactly 0x1000000 bytes is loaded; one byte more and it is skipped, while later items
// are still read.
TEST(Lib4pmItemList, CoverSizeLimit) {
    bytes exact(0x1000000, 0xAB);
    mp4file model;
    open_items(model, box("covr", data_box(13, exact)));
    ASSERT_EQ(model.covers.size(), 1u);
    EXPECT_EQ(model.covers[0].bytes.size(), 0x1000000u);
    // One extra byte pushes the image past the limit.
    exact.push_back(0);
    mp4file over;
    open_items(over, cat({box("covr", data_box(13, exact)), text_item("\251nam", "Still read")}));
    EXPECT_TRUE(over.covers.empty());
    EXPECT_EQ(values(over, "TITLE"), (std::vector<std::string>{"Still read"}));
}

TEST(Lib4pmItemList, DamagedItemsAndMetaBoxes) {
    // An item whose child header is broken is lost alone.
    const bytes broken = box("\251alb", writer().u32(3).str("data"));
    mp4file model;
    open_items(model, cat({broken, text_item("\251nam", "Kept")}));
    EXPECT_EQ(values(model, "TITLE"), (std::vector<std::string>{"Kept"}));
    EXPECT_TRUE(values(model, "ALBUM").empty());

    // An item box smaller than its header inside "ilst" is damage: the file is refused.
    mp4file refused;
    // The second box in ilst declares size 4, less than its own 8-byte header, so the whole open
    // throws instead of skipping it.
    EXPECT_THROW(
        open_items(refused, cat({text_item("\251nam", "Lost"), writer().u32(4).str("xxxx")})),
        exception_damaged_item);

    // Only the first "meta" counts.
    memory_file reader(movie(cat({mvhd(1000, 5000), aac_track(),
                                  box("udta", {meta_ilst(text_item("\251nam", "First")),
                                               meta_ilst(text_item("\251nam", "Second"))})})));
    // Both meta boxes sit in the same udta; the second one's title is ignored.
    mp4file twice;
    twice.Mp4FileOpen(reader, true, open_flag::all);
    EXPECT_EQ(values(twice, "TITLE"), (std::vector<std::string>{"First"}));
}

// "meta" in the QuickTime form (no version and flags): its items are read when its handler is
// "mdir", or when it has none and an item list follows; with another handler it holds no items
// and does not count as the item list, so a later "meta" still does.
TEST(Lib4pmItemList, QuickTimeMetaBoxes) {
    // The handler type follows two zero words, as in a standard hdlr box; the words after it only
    // pad the box.
    const auto hdlr = [](const char* handler) {
        return box("hdlr", writer().u32(0).u32(0).str(handler).str("appl").u32(0).u32(0).u8(0));
    };
    const bytes ilst = box("ilst", text_item("\251nam", "QT"));
    // This meta holds a valid ilst, but its mdta handler means that ilst must not be read as the
    // item list.
    const bytes keys = box("meta", cat({hdlr("mdta"), ilst}));
    struct meta_case {
        const char* what;
        bytes udta;
        std::vector<std::string> title;
    };
    // The last case has a four-byte hdlr, too short to hold a handler type, so the ilst after it
    // is not read.
    const meta_case cases[] = {
        {"handler mdir", box("meta", cat({hdlr("mdir"), ilst})), {"QT"}},
        {"no handler", box("meta", ilst), {"QT"}},
        {"handler mdta", keys, {}},
        {"handler mdta, then an MP4 meta",
         cat({keys, meta_ilst(text_item("\251nam", "MP4"))}),
         {"MP4"}},
        {"handler too short", box("meta", cat({box("hdlr", writer().u32(0)), ilst})), {}},
    };
    for (const meta_case& c : cases) {
        // Labels any failure with the case description.
        SCOPED_TRACE(c.what);
        memory_file reader(movie(cat({mvhd(1000, 5000), aac_track(), box("udta", c.udta)})));
        mp4file model;
        model.Mp4FileOpen(reader, true, open_flag::all);
        EXPECT_EQ(values(model, "TITLE"), c.title);
        // Each case's ilst holds only the title, so present must be true exactly when a title was
        // read.
        EXPECT_EQ(model.ilst.present, !c.title.empty());
    }
}

}  // namespace
