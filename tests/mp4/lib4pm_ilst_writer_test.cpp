// Writing the item list: the typed items and their number rules, named text items, freeform
// items with their means, covers and unrecognised items; and what the reader makes of it.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mp4/lib4pm/ilst_writer.h"
#include "mp4/lib4pm/item_list.h"
#include "mp4/lib4pm/writers.h"
#include "mp4_write_test_util.h"

namespace {

using namespace mp4test;
using lib4pm::kind_tag;
using lib4pm::kind_technical;

// One written item: its type and, for a freeform item, mean and name; the type code of its first
// data box and the value bytes of every data box.
struct item {
    // The four-character item type; mean and name are filled only for freeform items.
    std::string type;
    std::string mean;
    std::string name;
    uint32_t code = 0;
    std::vector<bytes> values;
    // The whole item box size, header included, so the expected values also fix the byte layout.
    uint32_t size = 0;
    // Defaulted equality compares every field, size included.
    bool operator==(const item&) const = default;
};

// Lets gtest print an item on a failed comparison; mean:name appears only when a name was read.
std::ostream& operator<<(std::ostream& os, const item& i) {
    os << i.type;
    if (!i.name.empty())
        os << " " << i.mean << ":" << i.name;
    os << " code " << i.code;
    for (const bytes& value : i.values) {
        os << " [";
        for (uint8_t b : value) os << static_cast<int>(b) << ",";
        os << "]";
    }
    return os << " size " << i.size;
}

// Writes the block with IlstWriter and splits the output, which starts directly with item boxes,
// into records. Each item's child boxes are walked while a full 8-byte header fits inside the
// item, so an item without child boxes, like a raw one, ends with no values.
std::vector<item> Items(const lib4pm::ilst_block& block) {
    lib4pm::membuffer out;
    lib4pm::IlstWriter(block, out);
    const bytes data(out.data(), out.data() + out.size());
    std::vector<item> items;
    size_t p = 0;
    while (p < data.size()) {
        item i;
        i.size = lib4pm::load_be32(data.data() + p);
        i.type.assign(reinterpret_cast<const char*>(data.data() + p + 4), 4);
        size_t q = p + 8;
        while (q + 8 <= p + i.size) {
            const uint32_t size = lib4pm::load_be32(data.data() + q);
            const std::string type(reinterpret_cast<const char*>(data.data() + q + 4), 4);
            const uint8_t* payload = data.data() + q + 8;
            // mean and name skip four version and flag bytes, so their text is size - 12 long.
            if (type == "mean")
                i.mean.assign(reinterpret_cast<const char*>(payload + 4), size - 12);
            if (type == "name")
                i.name.assign(reinterpret_cast<const char*>(payload + 4), size - 12);
            // A data box's value follows its 8-byte header, type code and locale, so it runs size
            // - 16 bytes; only the first data box sets code.
            if (type == "data") {
                if (i.values.empty())
                    i.code = lib4pm::load_be32(payload);
                i.values.emplace_back(payload + 8, payload + size - 8);
            }
            q += size;
        }
        items.push_back(i);
        p += i.size;
    }
    return items;
}

// Marks the block present and sets each field's values through get_or_create, so a later pair for
// the same entry replaces the earlier values.
lib4pm::ilst_block Block(
    std::initializer_list<std::pair<const char*, std::vector<std::string>>> fields) {
    lib4pm::ilst_block block;
    block.present = true;
    for (const auto& [name, values] : fields) block.tags.get_or_create(name).values = values;
    return block;
}

// 24 is the item header, the data header, and the type code with locale, 8 bytes each: an 8-byte
// trkn value gives 32.
item Typed(const char* type, uint32_t code, bytes value) {
    return {type, "", "", code, {value}, static_cast<uint32_t>(24 + value.size())};
}

// Starts at the 8-byte item header; each value adds a 16-byte data box frame plus its length, so
// {"One", "Two"} gives 8 + 19 + 19 = 46.
item Text(const char* type, std::initializer_list<std::string> texts) {
    item i{type, "", "", 1, {}, 8};
    for (const auto& text : texts) {
        i.values.emplace_back(text.begin(), text.end());
        i.size += 16 + text.size();
    }
    return i;
}

item Freeform(const std::string& mean, const std::string& name,
              std::initializer_list<std::string> texts) {
    item i = Text("----", texts);
    i.mean = mean;
    i.name = name;
    // The mean and name boxes each add an 8-byte header and 4 zero bytes, 24 in all, plus their
    // text.
    i.size += 24 + mean.size() + name.size();
    return i;
}

item Text(const char* type, const std::string& text) {
    return Text(type, {text});
}

item Freeform(const std::string& mean, const std::string& name, const std::string& text) {
    return Freeform(mean, name, {text});
}

const std::string kItunes(lib4pm::itunes_mean);

// Equal entries under names that are equal without ASCII case.
void ExpectSameTags(const lib4pm::tag_map& actual, const lib4pm::tag_map& expected) {
    // Sizes must match and each expected name must be found by tag_map_find with an equal entry; a
    // surplus entry in actual shows only in the size check.
    EXPECT_EQ(actual.size(), expected.size());
    for (const auto& [name, entry] : expected) {
        const lib4pm::tag_entry* found = lib4pm::tag_map_find(actual, name);
        if (!found) {
            ADD_FAILURE() << "missing " << name;
            continue;
        }
        EXPECT_EQ(*found, entry) << name;
    }
}

TEST(Lib4pmIlstWriter, TypedItemsAndTheirNumbers) {
    // track and tracknumber both become trkn: two zero bytes, then the number and the total in 16
    // bits each, then two zero bytes. disk has no trailing pair and a total of 0 when none is
    // given. A value that is not a whole number, like 3/12, becomes a freeform item under the
    // iTunes mean.
    struct typed_case {
        const char* name;
        lib4pm::ilst_block block;
        std::vector<item> items;
    };
    // Genres among the first 80 names become a gnre number (rock gives 18), while later or
    // unlisted ones become a ©gen text. Media kinds are one byte with code 21: by name, by number
    // with leading zeros dropped, or 0 for unknown text.
    const typed_case cases[] = {
        {"track with total, disc without",
         Block({{"track", {"3"}}, {"totaltracks", {"12"}}, {"disc", {"1"}}}),
         {Typed("trkn", 0, {0, 0, 0, 3, 0, 12, 0, 0}), Typed("disk", 0, {0, 0, 0, 1, 0, 0})}},
        {"tracknumber alone",
         Block({{"tracknumber", {"7"}}}),
         {Typed("trkn", 0, {0, 0, 0, 7, 0, 0, 0, 0})}},
        {"3/12 is not a number",
         Block({{"track", {"3/12"}}}),
         {Freeform(kItunes, "track", "3/12")}},
        {"genre of the first 80", Block({{"genre", {"rock"}}}), {Typed("gnre", 0, {0, 18})}},
        {"genre beyond 80",
         Block({{"genre", {"Progressive Rock"}}}),
         {Text("\xA9gen", "Progressive Rock")}},
        {"genre not in the list", Block({{"genre", {"SynthPop"}}}), {Text("\xA9gen", "SynthPop")}},
        {"media kind by name",
         Block({{"itunesmediatype", {"TV Show"}}}),
         {Typed("stik", 21, {10})}},
        {"media kind itunesu",
         Block({{"itunesmediatype", {"itunesu"}}}),
         {Typed("stik", 21, {23})}},
        {"media kind unknown text",
         Block({{"itunesmediatype", {"Unknown"}}}),
         {Typed("stik", 21, {0})}},
        // The reader keeps a kind without a name as its number; it goes back unchanged.
        {"media kind without a name",
         Block({{"itunesmediatype", {"21"}}}),
         {Typed("stik", 21, {21})}},
        {"media kind number with leading zeros",
         Block({{"itunesmediatype", {"0021"}}}),
         {Typed("stik", 21, {21})}},
        {"tempo", Block({{"tempo", {" +120bpm"}}}), {Typed("tmpo", 21, {0, 120})}},
        {"album id keeps all 64 bits",
         Block({{"itunesalbumid", {"4294967296"}}}),
         {Typed("plID", 21, {0, 0, 0, 1, 0, 0, 0, 0})}},
        // An id is written in 4 bytes while it is a positive signed number in them (readers
        // take them so), else in 8, as another tagger's wide item holds it.
        {"ids in 4 bytes and in 8",
         Block({{"itunescatalogid", {"2147483647"}},
                {"itunesartistid", {"2147483648"}},
                {"itunescomposerid", {"18446744073709551615"}},
                {"itunesgenreid", {"4000000000"}},
                {"itunescountryid", {"4294967296"}}}),
         {Typed("cnID", 21, {127, 255, 255, 255}), Typed("atID", 21, {0, 0, 0, 0, 128, 0, 0, 0}),
          Typed("cmID", 21, {255, 255, 255, 255, 255, 255, 255, 255}),
          Typed("sfID", 21, {0, 0, 0, 1, 0, 0, 0, 0}),
          Typed("geID", 21, {0, 0, 0, 0, 0xEE, 0x6B, 0x28, 0})}},
        {"season that is no number",
         Block({{"tvseason", {"abc"}}}),
         {Typed("tvsn", 21, {0, 0, 0, 0})}},
        {"8-bit item that is no number",
         Block({{"compilation", {"yes"}}}),
         {Typed("cpil", 21, {0})}},
        {"digits field with other text stays freeform",
         Block({{"itunescatalogid", {"12a"}}}),
         {Freeform(kItunes, "itunescatalogid", "12a")}},
        {"empty value is skipped",
         Block({{"podcasturl", {""}}, {"work", {"W"}}}),
         {Text("\xA9wrk", "W")}},
        {"two values are never typed",
         Block({{"compilation", {"1", "0"}}}),
         {Freeform(kItunes, "compilation", {"1", "0"})}},
        {"table order",
         Block({{"publisher", {"P"}},
                {"itunesgapless", {"1"}},
                {"movement", {"2"}},
                {"itunesartistid", {"7"}}}),
         {Typed("pgap", 21, {1}), Typed("\xA9mvi", 21, {0, 2}), Typed("atID", 21, {0, 0, 0, 7}),
          Text("\xA9pub", "P")}},
    };
    // Tempo takes " +120bpm" as 120 in two bytes. Ids take 4 bytes up to 2147483647 and 8 beyond,
    // so 4000000000 is 00 00 00 00 EE 6B 28 00. A season or 8-bit item that is no number is
    // written as 0, but a digits field with other text stays freeform. Empty values are skipped,
    // two values are never typed, and typed items follow the writer's table order, not the
    // block's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Items(c.block), c.items);
    }
}

// A number beyond the range of its item is refused, never cut to the item's width or held at its
// end; the writer's check and the one a caller makes first agree.
TEST(Lib4pmIlstWriter, ANumberBeyondItsItemIsRefused) {
    // Each case pairs a field with a value outside it and the bound it crosses: 0 from below for a
    // negative tempo or episode, 65535 for tempo, 255 for showmovement, the int64 maximum for the
    // album id and the uint64 maximum for a catalog id.
    const struct {
        const char* field;
        const char* value;
        uint64_t limit;
    } cases[] = {
        {"tempo", "70000", 65535},  // was written as 65535
        {"tempo", "-5", 0},         // was written as 0
        {"showmovement", "257", 255},
        {"tvepisode", "-1", 0},
        {"itunesalbumid", "99999999999999999999", std::numeric_limits<int64_t>::max()},
        // An id's 8 bytes hold no more.
        {"itunescatalogid", "18446744073709551616", std::numeric_limits<uint64_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        // The title beside the number is plain text; the report must still name the numeric field.
        const lib4pm::ilst_block block = Block({{"title", {"T"}}, {c.field, {c.value}}});
        const std::optional<lib4pm::unwritable_number> refused =
            lib4pm::ilst_unwritable_number(block);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->field, c.field);
        EXPECT_EQ(refused->value, c.value);
        // below tells which bound was crossed: least, compared after a cast to uint64_t, or most.
        if (refused->below)
            EXPECT_EQ(static_cast<uint64_t>(refused->least), c.limit);
        else
            EXPECT_EQ(refused->most, c.limit);
        lib4pm::membuffer out;
        // The writer throws exception_number_out_of_range for the same block the check refused.
        EXPECT_THROW(lib4pm::IlstWriter(block, out), lib4pm::exception_number_out_of_range);
    }
}

TEST(Lib4pmIlstWriter, NamedTextFreeformCoversAndRawItems) {
    // ACOUSTID_ID, codec and both replaygain gains become freeform items named Acoustid Id, cdec
    // and their own names. The track gain goes under replaygain_mean because its entry's data
    // holds that mean, while the album gain stays under the iTunes mean. TITLE's two values share
    // one ©nam, and tool becomes ©too.
    lib4pm::ilst_block block = Block({{"TITLE", {"One", "Two"}}, {"ACOUSTID_ID", {"abc"}}});
    block.tags.set_single("codec", "AAC", kind_technical);
    block.tags.set_single("replaygain_track_gain", "-1 dB", kind_technical);
    block.tags.get_or_create("replaygain_track_gain").data = std::string(lib4pm::replaygain_mean);
    block.tags.set_single("replaygain_album_gain", "-2 dB", kind_technical);
    block.tags.set_single("tool", "enc", kind_technical);
    // Both covers go into one covr item whose code is the first cover's 13, sized 8 + (16 + 3) +
    // (16 + 1) = 44; the raw item is written as its type and two bytes, 10 in all.
    block.covers.push_back({"front cover", 0, 13, {1, 2, 3}});
    block.covers.push_back({"", 0, 14, {4}});
    block.raw_items.push_back({lib4pm::fourcc("xyz1"), {9, 9}});

    const std::vector<item> items = Items(block);
    const std::vector<item> expected = {
        Freeform(kItunes, "Acoustid Id", "abc"),
        Freeform(kItunes, "cdec", "AAC"),
        Freeform(kItunes, "replaygain_album_gain", "-2 dB"),
        Freeform(std::string(lib4pm::replaygain_mean), "replaygain_track_gain", "-1 dB"),
        Text("\xA9nam", {"One", "Two"}),
        Text("\xA9too", "enc"),
        {"covr", "", "", 13, {{1, 2, 3}, {4}}, 8 + 19 + 17},
        {"xyz1", "", "", 0, {}, 10},
    };
    // The expected list fixes the order: freeform items, then text items, then covr, then raw
    // items.
    EXPECT_EQ(items, expected);
}

// A block that is not present still gets the meta full-box prefix, a 33-byte hdlr and an 8-byte
// empty ilst: 4 + 33 + 8 = 45.
TEST(Lib4pmIlstWriter, EmptyListIsHandlerAndEmptyIlst) {
    lib4pm::membuffer out;
    lib4pm::write_meta(lib4pm::ilst_block{}, out);
    const bytes expected = cat(
        {writer().u32(0), box("hdlr", writer().u32(0).u32(0).str("mdirappl").u32(0).u32(0).u8(0)),
         box("ilst", bytes{})});
    EXPECT_EQ(bytes(out.data(), out.data() + out.size()), expected);
    EXPECT_EQ(out.size(), 45u);
}

TEST(Lib4pmIlstWriter, TakingAValue) {
    // Two values give nullopt, as does a missing name. Names match regardless of case (TRACK finds
    // Track), and with the flag true an empty value comes back as "". The refused take of two
    // leaves that entry, while both successful takes remove theirs, so one entry is left.
    lib4pm::tag_map map;
    map.get_or_create("Track").values = {"12"};
    map.get_or_create("two").values = {"1", "2"};
    map.get_or_create("empty").values = {""};
    EXPECT_EQ(lib4pm::tag_map_take(map, "two", false), std::nullopt);
    EXPECT_EQ(lib4pm::tag_map_take(map, "missing", false), std::nullopt);
    EXPECT_EQ(lib4pm::tag_map_take(map, "empty", true), std::optional<std::string>(""));
    EXPECT_EQ(lib4pm::tag_map_take(map, "TRACK", true), std::optional<std::string>("12"));
    EXPECT_EQ(map.size(), 1u);
}

// What the writer writes, the reader reads back as it was: every item of two fixtures made by
// AtomicParsley and mutagen, unrecognised items and covers included.
TEST(Lib4pmIlstWriter, FixtureItemListsSurviveARoundTrip) {
    // Each fixture is opened with every flag, its item list written by write_meta and read back by
    // read_meta. Tags are compared by name without case, covers whole, and raw items by type and
    // bytes.
    for (const char* name : {"m4a-itunes-items.m4a", "m4a-aac-tagged.m4a"}) {
        SCOPED_TRACE(name);
        memory_rw_file file(read_bytes(fixture_path(name)));
        lib4pm::mp4file original;
        original.Mp4FileOpen(file, true, lib4pm::open_flag::all);
        ASSERT_TRUE(original.ilst.present);
        ASSERT_FALSE(original.ilst.tags.empty());

        lib4pm::membuffer meta;
        lib4pm::write_meta(original.ilst, meta);
        lib4pm::mp4file again;
        // read_meta takes no flags of its own, so the model's open_flags are set before it runs.
        again.open_flags = lib4pm::open_flag::all;
        lib4pm::stream_reader_mem reader(meta.data(), meta.size());
        again.read_meta(reader, meta.size());

        ExpectSameTags(again.ilst.tags, original.ilst.tags);
        EXPECT_EQ(again.ilst.covers, original.ilst.covers);
        ASSERT_EQ(again.ilst.raw_items.size(), original.ilst.raw_items.size());
        for (size_t i = 0; i < again.ilst.raw_items.size(); ++i) {
            EXPECT_EQ(again.ilst.raw_items[i].type, original.ilst.raw_items[i].type);
            EXPECT_EQ(again.ilst.raw_items[i].bytes, original.ilst.raw_items[i].bytes);
        }
    }
}

// The item list written back from a file whose list holds `items`, read with its layout, after
// `change` edited the block.
bytes Rewritten(const bytes& items, const std::function<void(lib4pm::ilst_block&)>& change) {
    // The file holds an mvhd, the default AAC track and a udta with meta and ilst around items;
    // item_layout asks the open to keep the layout that IlstWriter then reuses.
    memory_rw_file file(movie(cat({mvhd(1000, 5000), aac_track(), box("udta", meta_ilst(items))})));
    lib4pm::mp4file model;
    model.Mp4FileOpen(file, true, lib4pm::open_flag::all | lib4pm::open_flag::item_layout);
    change(model.ilst);
    lib4pm::membuffer out;
    lib4pm::IlstWriter(model.ilst, out);
    return bytes(out.data(), out.data() + out.size());
}

// Read with its layout, an item whose fields the block still holds unchanged is copied byte for
// byte in its place, even where the reader shows it otherwise (a date without its time of day,
// a genre number without a name, a picture of data type 0); a changed item is built anew in its
// place, several items of one changed field become one; a new field follows.
TEST(Lib4pmIlstWriter, ItemsOfTheLayoutStayUnlessTheirFieldsChange) {
    // \251 is octal for 0xA9, the first byte of these © types. The items include forms the reader
    // shows differently: a day with a time, genre number 200 and a cover of data type 0. The two
    // artist items are split by an unknown one.
    const bytes title = text_item("\251nam", "Title");
    const bytes day = text_item("\251day", "2017-08-09T00:00:00Z");
    const bytes artist_one = text_item("\251ART", "One");
    const bytes artist_two = text_item("\251ART", "Two");
    const bytes unknown = box("zzzz", data_box(1, writer().str("unknown")));
    const bytes track = box("trkn", data_box(0, writer().u16(0).u16(3).u16(0).u16(0)));
    const bytes genre_number = box("gnre", data_box(0, writer().u16(200)));
    const bytes cover = box("covr", data_box(0, {1, 2, 3}));
    const bytes items =
        cat({title, day, artist_one, unknown, artist_two, track, genre_number, cover});

    using change = std::function<void(lib4pm::ilst_block&)>;
    // Returns an edit that replaces the values of the named field, creating it when absent.
    auto set = [](const char* name, std::vector<std::string> values) -> change {
        return [=](lib4pm::ilst_block& block) { block.tags.get_or_create(name).values = values; };
    };
    struct layout_case {
        const char* name;
        change edit;
        bytes expected;
    };
    // A rebuilt item keeps its place: the changed year, trkn with total 9, and gnre 18 for Rock.
    // The two artist items become one where the first stood, and the second's place is dropped. A
    // new album goes last, and removing title or covers drops their items.
    const layout_case cases[] = {
        {"nothing changed", [](lib4pm::ilst_block&) {}, items},
        {"album added", set("ALBUM", {"New"}), cat({items, text_item("\251alb", "New")})},
        {"year changed", set("year", {"2018"}),
         cat({title, text_item("\251day", "2018"), artist_one, unknown, artist_two, track,
              genre_number, cover})},
        {"second artist changed", set("ARTIST", {"One", "Three"}),
         cat({title, day,
              box("\251ART",
                  {data_box(1, writer().str("One")), data_box(1, writer().str("Three"))}),
              unknown, track, genre_number, cover})},
        {"total added", set("totaltracks", {"9"}),
         cat({title, day, artist_one, unknown, artist_two,
              box("trkn", data_box(0, writer().u16(0).u16(3).u16(9).u16(0))), genre_number,
              cover})},
        {"genre set", set("genre", {"Rock"}),
         cat({title, day, artist_one, unknown, artist_two, track,
              box("gnre", data_box(0, writer().u16(18))), cover})},
        {"title removed",
         [](lib4pm::ilst_block& block) { lib4pm::tag_map_erase(block.tags, "TITLE"); },
         cat({day, artist_one, unknown, artist_two, track, genre_number, cover})},
        {"cover changed",
         [](lib4pm::ilst_block& block) { block.covers = {{"front cover", 0, 13, {4, 5}}}; },
         cat({title, day, artist_one, unknown, artist_two, track, genre_number,
              box("covr", data_box(13, {4, 5}))})},
        {"covers removed", [](lib4pm::ilst_block& block) { block.covers.clear(); },
         cat({title, day, artist_one, unknown, artist_two, track, genre_number})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rewritten(items, c.edit), c.expected);
    }
}

}  // namespace
