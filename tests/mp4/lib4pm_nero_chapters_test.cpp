/*
 * These tests check what opening a file reads from Nero "tags" blocks, Nero chapter lists, text
 * chapter tracks, covers and index maps, and that written Nero blocks read back. nero_meta, tseg
 * and chpl build raw boxes in the layouts the reader parses. open_udta places the given children
 * in a movie's udta next to a track and opens it with every open flag. Expectations then go
 * through the model's merged tags, its chapter accessors and its raw Nero fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mp4/box_builder.h"
#include "mp4/lib4pm/chapters.h"
#include "mp4/lib4pm/mp4file.h"
#include "mp4/lib4pm/nero.h"
#include "mp4/lib4pm/writers.h"

using namespace lib4pm;
using namespace mp4test;

namespace {

// A Nero field list: (type byte, name, values).
struct nero_field {
    // In these tests 0x80 marks a tag field, 0 a technical one (read as kind_technical), and 2 a
    // field the reader drops.
    uint8_t type;
    std::string name;
    std::vector<std::string> values;
    // Written right after the type byte; every test leaves it at 0.
    uint8_t second = 0;
};

bytes nero_meta(const std::vector<nero_field>& fields) {
    writer w;
    // Layout: field count, then per field the type, the second byte, the name with a one-byte
    // length, the value count and each value with a four-byte length.
    w.u32(fields.size());
    for (const auto& f : fields) {
        w.u8(f.type).u8(f.second).u8(f.name.size()).str(f.name).u16(f.values.size());
        for (const auto& v : f.values) w.u32(v.size()).str(v);
    }
    return box("meta", w);
}

bytes tseg(uint32_t index, const std::vector<nero_field>& fields) {
    // The tshd box holds the chapter index that the following field list applies to.
    return box("tseg", {box("tshd", writer().u32(index)), nero_meta(fields)});
}

bytes chpl(std::initializer_list<std::pair<uint64_t, std::string>> chapters) {
    writer w;
    // Version 1, a zero 32-bit field and the count, then per chapter a 64-bit start and a title
    // with a one-byte length.
    w.u8(1).u32(0).u32(chapters.size());
    for (const auto& [start, title] : chapters) w.u64(start).u8(title.size()).str(title);
    return box("chpl", w);
}

mp4file open_udta(const bytes& udta_children, const bytes& tracks = aac_track()) {
    memory_file reader(movie(cat({mvhd(1000, 180000), tracks, box("udta", udta_children)})));
    mp4file model;
    model.Mp4FileOpen(reader, true, open_flag::all);
    return model;
}

std::string first_value(const tag_map& map, const char* name) {
    const tag_entry* entry = tag_map_find(map, name);
    return entry && !entry->values.empty() ? entry->values.front() : std::string("<none>");
}

TEST(Lib4pmNero, FieldsOverrideTheItemList) {
    const bytes tags = box("tags", nero_meta({{0x80, "TITLE", {"Nero title"}},
                                              {2, "skipped", {"x"}},
                                              {0x80, "Artist", {"A"}},
                                              {0x80, "ARTIST", {"B", "C"}},
                                              {0, "tool", {"Nero encoder"}},
                                              {0x80, "empty", {}}}));
    const mp4file model = open_udta(
        cat({meta_ilst(cat({text_item("\251nam", "Item title"), text_item("\251alb", "Album")})),
             tags}));
    ASSERT_TRUE(model.has_nero_tags());
    // One entry under the item list's spelling, with the Nero values.
    const auto title = model.tags.find("title");
    ASSERT_NE(title, model.tags.end());
    // The entry keeps the item list's spelling "TITLE", but it holds the Nero value.
    EXPECT_EQ(title->first, "TITLE");
    EXPECT_EQ(title->second.values, (std::vector<std::string>{"Nero title"}));
    EXPECT_EQ(first_value(model.tags, "ALBUM"), "Album");
    // The block spells artist twice; only "B" and "C" from the later "ARTIST" field remain, and
    // "A" is gone.
    EXPECT_EQ(tag_map_find(model.tags, "artist")->values, (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(tag_map_find(model.tags, "tool")->kind, kind_technical);
    // Fields of type 2 and fields with no values leave no entry.
    EXPECT_EQ(tag_map_find(model.tags, "skipped"), nullptr);
    EXPECT_EQ(tag_map_find(model.tags, "empty"), nullptr);
}

TEST(Lib4pmNero, DamagedBlocksAreDropped) {
    const bytes good = nero_meta({{0x80, "TITLE", {"T"}}});
    // Each case must discard the whole block, the good TITLE field with it, and not just the
    // damaged part.
    const std::vector<std::pair<const char*, bytes>> cases = {
        {"count 0 in 8 bytes", box("tags", box("meta", writer().u32(0).u32(0)))},
        {"tseg without tshd", box("tags", {good, box("tseg", nero_meta({{0x80, "X", {"y"}}}))})},
        {"tshd directly in tags", box("tags", {good, box("tshd", writer().u32(0))})},
        {"chapter number too big", box("tags", {good, tseg(1001, {})})},
        {"second tags box", cat({box("tags", good), box("tags", good)})},
        {"value too long",
         box("tags",
             box("meta", writer().u32(1).u8(0x80).u8(0).u8(1).str("a").u16(1).u32(0x100000)))},
    };
    for (const auto& [name, udta] : cases) {
        const mp4file model = open_udta(udta);
        EXPECT_FALSE(model.has_nero_tags()) << name;
        EXPECT_EQ(tag_map_find(model.tags, "TITLE"), nullptr) << name;
    }
    // A count of 0 that fills the meta payload exactly is a valid, empty block.
    const mp4file empty = open_udta(box("tags", box("meta", writer().u32(0))));
    EXPECT_TRUE(empty.has_nero_tags());
}

TEST(Lib4pmNero, Covers) {
    const bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 1, 2, 3, 4, 5, 6, 7};
    // Flags 6: front, back, then booklet page 0.
    const bytes old = box(
        "covr", writer().u32(6).u32(3).u32(4).str("aaaa").u32(4).str("bbbb").u32(4).str("cccc"));
    mp4file model = open_udta(box("tags", old));
    ASSERT_EQ(model.covers.size(), 3u);
    EXPECT_EQ(model.covers[0].description, "front cover");
    EXPECT_EQ(model.covers[1].description, "back cover");
    EXPECT_EQ(model.covers[2].description, "booklet");
    EXPECT_EQ(model.covers[2].number, 0u);

    // A covr holding only image bytes becomes one cover with those bytes unchanged.
    mp4file bare = open_udta(box("tags", box("covr", jpeg)));
    ASSERT_EQ(bare.covers.size(), 1u);
    EXPECT_EQ(bare.covers[0].bytes, jpeg);

    const bytes cvrx =
        box("cvrx", writer().u32(0).u32(1).u16(5).str("Cover").u16(7).u32(4).str("pict"));
    mp4file listed = open_udta(box("tags", cvrx));
    ASSERT_EQ(listed.covers.size(), 1u);
    EXPECT_EQ(listed.covers[0].description, "Cover");
    EXPECT_EQ(listed.covers[0].number, 7u);
    // A cvrx whose first field is 1 gives no covers at all.
    mp4file ignored = open_udta(box("tags", box("cvrx", writer().u32(1).u32(1))));
    EXPECT_TRUE(ignored.covers.empty());

    // A picture size over 16 MiB drops the block before anything is allocated.
    const bytes huge = box("covr", writer().u32(2).u32(1).u32(0x7FFFFFFF).str("x"));
    mp4file refused = open_udta(box("tags", huge));
    EXPECT_FALSE(refused.has_nero_tags());
    EXPECT_TRUE(refused.covers.empty());

    // Item-list covers are used when the Nero block has none.
    mp4file item_covers = open_udta(cat({meta_ilst(box("covr", data_box(13, jpeg))),
                                         box("tags", nero_meta({{0x80, "TITLE", {"T"}}}))}));
    ASSERT_EQ(item_covers.covers.size(), 1u);
    // The data type 13 from the item's data box is carried over to the cover.
    EXPECT_EQ(item_covers.covers[0].data_type, 13u);
}

TEST(Lib4pmNero, WrittenBlocksReadBack) {
    nero_block block;
    block.present = true;
    block.fields.set_single("TITLE", "Song", kind_tag);
    block.fields.set_single("tool", "Encoder", kind_technical);
    block.covers.push_back({"front cover", 0, 0, {1, 2, 3}});
    // Only chapter 2 gets a map, so the written tseg must carry index 2 for the readback to find
    // it.
    block.chapters[2].set_single("TITLE", "Third", kind_tag);
    membuffer out;
    write_nero_tags(block, out);
    const bytes payload(out.data(), out.data() + out.size());
    const mp4file model = open_udta(box("tags", payload));
    ASSERT_TRUE(model.has_nero_tags());
    // The two fields come back as two entries, with their kinds kept, as the next check shows for
    // "tool".
    EXPECT_EQ(model.nero.fields.size(), 2u);
    EXPECT_EQ(tag_map_find(model.nero.fields, "tool")->kind, kind_technical);
    ASSERT_EQ(model.nero.covers.size(), 1u);
    EXPECT_EQ(model.nero.covers[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(first_value(model.nero.chapters.at(2), "title"), "Third");

    // An empty map writes nothing; long names are cut to 255 bytes.
    membuffer none;
    write_nero_fields(tag_map{}, none);
    EXPECT_EQ(none.size(), 0u);
    tag_map long_name;
    long_name.set_single(std::string(300, 'n'), "v", kind_tag);
    membuffer cut;
    write_nero_fields(long_name, cut);
    // If the output follows the nero_meta layout, 8 bytes of box header, 4 of count and the type
    // and second byte, then byte 14 is the name length: 255 for a 300-byte name.
    EXPECT_EQ(cut.data()[8 + 4 + 2], 255);
}

TEST(Lib4pmNero, IndexMap) {
    // Count 1, then an entry with the 64-bit key 7 and two 64-bit values, 10 and 20.
    const bytes indx = box("indx", writer().u32(1).u64(7).u32(2).u64(10).u64(20));
    const mp4file model = open_udta(indx);
    ASSERT_EQ(model.index_map.size(), 1u);
    EXPECT_EQ(model.index_map[0].values, (std::vector<uint64_t>{10, 20}));
    memory_file reader(
        movie(cat({mvhd(1000, 5000), aac_track(), box("udta", box("indx", writer().u32(1001)))})));
    mp4file bad;
    EXPECT_THROW(bad.Mp4FileOpen(reader, true, open_flag::all), exception);
}

TEST(Lib4pmChapters, NoChaptersGiveOneWholeFileChapter) {
    const mp4file model = open_udta(meta_ilst(text_item("\251nam", "T")));
    // With no chpl, no Nero chapters and no chapter track, the whole file is one chapter that
    // carries the item-list tags.
    ASSERT_EQ(model.get_chapter_count(), 1u);
    EXPECT_EQ(first_value(model.get_chapter_tags(0), "TITLE"), "T");
    EXPECT_EQ(model.get_chapter_start(0), 0.0);
    // aac_track: 10 samples of 1024 at 44.1 kHz.
    EXPECT_NEAR(model.get_chapter_end(0), 10240.0 / 44100, 1e-6);
    EXPECT_EQ(model.default_write_mask(), 1u);
    // Only index 0 exists; index 1 throws exception_out_of_range.
    EXPECT_THROW(model.get_chapter_tags(1), exception_out_of_range);
}

TEST(Lib4pmChapters, ChplChaptersWithNeroOverlay) {
    const bytes tags = box("tags", {nero_meta({{0x80, "ARTIST", {"Nero artist"}}}),
                                    tseg(0, {{0x80, "TITLE", {"Nero first"}}})});
    const mp4file model =
        open_udta(cat({meta_ilst(text_item("\251ART", "Artist")),
                       chpl({{0, "One"}, {600000000, "Two"}, {1200000000, ""}}), tags}));
    ASSERT_EQ(model.get_chapter_count(), 3u);
    // chpl starts count 100 ns units: 600000000 is 60 s, and the next start, 1200000000, ends
    // chapter 1 at 120 s.
    EXPECT_EQ(model.get_chapter_start(1), 60.0);
    EXPECT_EQ(model.get_chapter_end(1), 120.0);
    // The tseg with index 0 overrides the chpl title of chapter 0 only; chapter 1 keeps "Two".
    EXPECT_EQ(first_value(model.get_chapter_tags(0), "title"), "Nero first");
    EXPECT_EQ(first_value(model.get_chapter_tags(1), "title"), "Two");
    EXPECT_EQ(first_value(model.get_chapter_tags(2), "title"), "<none>");
    // The Nero top-level ARTIST overrides the item-list artist in every chapter.
    EXPECT_EQ(first_value(model.get_chapter_tags(1), "ARTIST"), "Nero artist");
    // Chapters are numbered 1 to 3, so the last one gets track 3 of 3.
    EXPECT_EQ(first_value(model.get_chapter_tags(2), "track"), "3");
    EXPECT_EQ(first_value(model.get_chapter_tags(2), "totaltracks"), "3");
    EXPECT_EQ(model.default_write_mask(), 3u);

    memory_file reader(movie(cat({mvhd(1000, 5000), aac_track(), box("udta", chpl({}))})));
    writer big;
    // The count claims 1025 chapters but no entries follow, and opening throws.
    big.u8(1).u32(0).u32(1025);
    memory_file too_many(
        movie(cat({mvhd(1000, 5000), aac_track(), box("udta", box("chpl", big))})));
    mp4file bad;
    EXPECT_THROW(bad.Mp4FileOpen(too_many, true, open_flag::all), exception);
}

TEST(Lib4pmChapters, GaplessRange) {
    const std::string smpb =
        " 00000000 00000840 000001CA 00000000003F31F6 00000000 00000000 00000000 00000000";
    const bytes items = freeform("com.apple.iTunes", "iTunSMPB", smpb);
    mp4file model = open_udta(cat({meta_ilst(items), chpl({{5000, "Only"}})}));
    ASSERT_EQ(model.get_chapter_count(), 1u);
    // The chapter's start comes from the gapless information, not from the chpl's 5000.
    EXPECT_EQ(model.chapters.items[0].start, 478912u);
    EXPECT_EQ(model.chapters.total, 939607710u);

    // AAC with a sample rate twice its time scale (SBR) starts 481 samples later.
    const bytes he = trak(mdhd(22050, 1024),
                          cat({stsd({audio_entry("mp4a", 2, 44100, {})}), stts({{1, 1024}})}));
    mp4file he_model = open_udta(meta_ilst(items), he);
    EXPECT_EQ(he_model.chapters.items[0].start, to_100ns(2112 + 481, 22050));
}

// A text chapter track: samples of a 16-bit length and text, one per chunk.
bytes chapter_file(const std::vector<bytes>& samples, uint32_t entry_kind_type_is_text = 1) {
    // Builds the movie box twice: the first pass learns its size, so the second can point every
    // chunk offset past ftyp, moov and the 8-byte mdat header. Both passes have the same size
    // because each offset is a fixed four bytes.
    const bytes ftyp = box("ftyp", writer().str("M4A ").u32(0).str("isomM4A "));
    bytes mdat_payload;
    std::vector<uint32_t> relative;
    for (const auto& s : samples) {
        relative.push_back(mdat_payload.size());
        mdat_payload.insert(mdat_payload.end(), s.begin(), s.end());
    }
    auto build = [&](uint32_t base) {
        writer stsz_w;
        stsz_w.u32(0).u32(0).u32(samples.size());
        for (const auto& s : samples) stsz_w.u32(s.size());
        writer stco_w;
        stco_w.u32(0).u32(samples.size());
        for (uint32_t r : relative) stco_w.u32(base + r);
        writer stts_w;
        // Each sample lasts 1000 ticks at time scale 1000, which is one second. Chapter 2
        // therefore starts at 2.0, and it ends at the movie duration, 10000 / 1000 = 10.0.
        stts_w.u32(0).u32(1).u32(samples.size()).u32(1000);
        // A nonzero argument gives a "text" entry, zero a "tx3g" entry, which the reader does not
        // use for chapters.
        const bytes text_entry = box(entry_kind_type_is_text ? "text" : "tx3g", bytes(40, 0));
        const bytes text_trak =
            trak(mdhd(1000, 0), cat({stsd({text_entry}), box("stts", stts_w), stsc({{{1, 1, 1}}}),
                                     box("stsz", stsz_w), box("stco", stco_w)}));
        const bytes audio =
            trak(mdhd(44100, 441000), cat({stsd({audio_entry("mp4a", 2, 44100, {})})}),
                 box("tref", box("chap", writer().u32(2))));
        return box("moov", {mvhd(1000, 10000), audio, text_trak});
    };
    const bytes first = build(0);
    const uint32_t base = ftyp.size() + first.size() + 8;
    return cat({ftyp, build(base), box("mdat", mdat_payload)});
}

bytes text_sample(const bytes& text) {
    // Each sample is a 16-bit length followed by the text.
    return writer().u16(text.size()).raw(text);
}

TEST(Lib4pmChapters, ChapterTrack) {
    // A big-endian byte-order mark, then 'Z' and 'é' in UTF-16, read back as UTF-8 "Z\xC3\xA9".
    const bytes utf16 = {0xFE, 0xFF, 0x00, 'Z', 0x00, 0xE9};
    memory_file reader(
        chapter_file({text_sample(writer().str("Intro")), text_sample(utf16), text_sample({})}));
    mp4file model;
    model.Mp4FileOpen(reader, true, open_flag::all);
    ASSERT_EQ(model.get_chapter_count(), 3u);
    EXPECT_EQ(first_value(model.get_chapter_tags(0), "title"), "Intro");
    EXPECT_EQ(first_value(model.get_chapter_tags(1), "title"), "Z\xC3\xA9");
    EXPECT_EQ(first_value(model.get_chapter_tags(2), "title"), "<none>");
    EXPECT_EQ(model.get_chapter_start(2), 2.0);
    EXPECT_EQ(model.get_chapter_end(2), 10.0);

    // A zero-sized sample, a sample beyond the file, or a non-"text" entry: no chapters.
    memory_file empty_sample(chapter_file({text_sample(writer().str("A")), {}}));
    memory_file other_type(chapter_file({text_sample(writer().str("A"))}, 0));
    bytes cut = chapter_file({text_sample(writer().str("A")), text_sample(writer().str("Beyond"))});
    // Cutting 4 bytes leaves the last sample reaching past the end of the file.
    cut.resize(cut.size() - 4);
    memory_file beyond(cut);
    for (memory_file* file : {&empty_sample, &other_type, &beyond}) {
        mp4file m;
        m.Mp4FileOpen(*file, true, open_flag::all);
        // In each bad case the chapter track is dropped and the one whole-file chapter remains.
        EXPECT_EQ(m.get_chapter_count(), 1u);
    }
}

}  // namespace
