// The rebuilt movie box: what is copied, what is dropped, what is regenerated in "udta", and
// how the model's tags become the item list, the Nero block and the Nero chapter list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mp4/lib4pm/moov_rebuild.h"
#include "mp4/lib4pm/writers.h"
#include "mp4_write_test_util.h"

namespace {

using namespace mp4test;
using lib4pm::kind_tag;

// Wraps the payload in a memory reader, has Mp4MoovRebuild write the new payload into a membuffer,
// then adds a "moov" header around it, so results compare with whole boxes and box_paths can walk
// them.
bytes Rebuild(const lib4pm::mp4file& model, const bytes& moov_payload) {
    lib4pm::stream_reader_mem reader(moov_payload.data(), moov_payload.size());
    lib4pm::membuffer out;
    lib4pm::Mp4MoovRebuild(model, reader, moov_payload.size(), out);
    return box("moov", bytes(out.data(), out.data() + out.size()));
}

// Repeated names go through get_or_create to the same entry, so {{"A", "x"}, {"A", "y"}} gives one
// entry with two values.
lib4pm::tag_map Tags(std::initializer_list<std::pair<const char*, const char*>> fields) {
    lib4pm::tag_map map;
    for (const auto& [name, value] : fields) map.get_or_create(name).values.push_back(value);
    return map;
}

// A model with the given chapters (title each), item list present.
lib4pm::mp4file ChapterModel(std::initializer_list<std::pair<uint64_t, const char*>> chapters) {
    lib4pm::mp4file model;
    for (const auto& [start, title] : chapters) {
        lib4pm::chapter item;
        item.start = start;
        // Every chapter gets the same ARTIST value, so that field is common to all chapters.
        item.tags = Tags({{"ARTIST", "Same"}});
        // A null title leaves the chapter with only ARTIST; NeroChapterList uses this to get an
        // empty chpl title.
        if (title)
            item.tags.set_single("title", title, kind_tag);
        model.chapters.items.push_back(item);
    }
    return model;
}

// Version and flags 0, then one entry: 5 samples, each shifted by `offset`. Offset 0 shifts
// nothing, which is the case the rebuild drops.
bytes ctts(uint32_t offset) {
    return box("ctts", writer().u32(0).u32(1).u32(5).u32(offset));
}

// A visual sample entry: the 78 bytes of fields, then the children.
bytes video_entry(const char* type, const bytes& children) {
    // 6 reserved bytes, a data reference index of 1 and 70 zero bytes make up the 78 bytes, so a
    // child walk starts right at `children`.
    return box(type, writer().zeros(6).u16(1).zeros(70).raw(children));
}

// `extra` sits between stsd and stts, so the expected tracks show whether the rebuild moves ctts
// behind stts.
bytes stbl_with(const bytes& entry, const bytes& extra) {
    return box(
        "trak",
        {box("mdia", {mdhd(1000, 1000),
                      box("minf", {box("stbl", cat({stsd({entry}), extra, stts({{5, 1}})}))})})});
}

// The source udta holds an old item list, chpl, an unknown "xtra" box and a Nero "tags" box; only
// "xtra" should come through unchanged.
TEST(Lib4pmMoovRebuild, UdtaKeepsForeignBoxesAndPutsTheRegeneratedOnesLast) {
    const bytes old_udta =
        box("udta", {meta_ilst(text_item("\xA9nam", "Old")), box("chpl", bytes(9, 0)),
                     box("xtra", bytes(3, 7)), box("tags", bytes(4, 0))});
    const bytes payload = cat({mvhd(1000, 1000), old_udta, box("iods", bytes(5, 1))});

    lib4pm::mp4file one = ChapterModel({{0, "Only"}});
    lib4pm::Mp4TagWritePrepare(one, one.default_write_mask());
    // The rebuilt udta follows the other movie children, so iods, which came after udta in the
    // source, now comes first. With one chapter at 0 and the default mask, the old chpl and tags
    // are dropped and nothing replaces them.
    EXPECT_EQ(
        box_paths(Rebuild(one, payload), "moov/"),
        (std::vector<std::string>{"moov/mvhd", "moov/iods", "moov/udta", "moov/udta/xtra",
                                  "moov/udta/meta", "moov/udta/meta/hdlr", "moov/udta/meta/ilst"}));

    lib4pm::mp4file three = ChapterModel({{0, "One"}, {10, "Two"}, {20, "Three"}});
    three.tags = Tags({{"ARTIST", "Same"}});
    // Mask 7 regenerates all three after the kept "xtra", in the order item list, chpl, tags. The
    // tags box holds one tseg per chapter, three here.
    lib4pm::Mp4TagWritePrepare(three, 7);
    const auto paths = box_paths(Rebuild(three, payload), "moov/udta/");
    EXPECT_EQ(paths,
              (std::vector<std::string>{"moov/udta/xtra", "moov/udta/meta", "moov/udta/meta/hdlr",
                                        "moov/udta/meta/ilst", "moov/udta/chpl", "moov/udta/tags",
                                        "moov/udta/tags/meta", "moov/udta/tags/tseg",
                                        "moov/udta/tags/tseg", "moov/udta/tags/tseg"}));
}

TEST(Lib4pmMoovRebuild, SampleEntriesLosePaddingAndTimingTablesStay) {
    const bytes esds_box = esds(0x40, {0x12, 0x10});
    const bytes free_child = box("free", bytes(4, 0));
    const bytes audio = audio_entry("mp4a", 2, 44100, cat({esds_box, free_child}));
    const bytes clean_audio = audio_entry("mp4a", 2, 44100, esds_box);
    // A QuickTime sound description of version 1: 16 more bytes of fields before the children,
    // here bytes that a walk over children would take for a "free" box.
    const bytes qt_audio =
        audio_entry("mp4a", 2, 44100, cat({esds_box, free_child}), 1, box("free", bytes(8, 0)));
    const bytes video = video_entry("avc1", cat({box("avcC", bytes(7, 1)), box("skip", {})}));
    const bytes clean_video = video_entry("avc1", box("avcC", bytes(7, 1)));

    struct entry_case {
        const char* name;
        bytes track;
        bytes expected;
    };
    // Each case pairs a source track with the track the rebuild should produce from it; identical
    // pairs must pass through byte for byte.
    const entry_case cases[] = {
        {"audio loses free child and its all-zero ctts", stbl_with(audio, ctts(0)),
         stbl_with(clean_audio, {})},
        {"audio keeps a ctts that shifts samples, behind the other tables",
         stbl_with(audio, ctts(3)),
         box("trak", {box("mdia", {mdhd(1000, 1000),
                                   box("minf", {box("stbl", cat({stsd({clean_audio}),
                                                                 stts({{5, 1}}), ctts(3)}))})})})},
        {"QuickTime version 1 sound description copied as it is", stbl_with(qt_audio, {}),
         stbl_with(qt_audio, {})},
        {"video loses skip child, its ctts moves last, a second one goes",
         stbl_with(video, cat({ctts(2), ctts(4)})),
         box("trak", {box("mdia", {mdhd(1000, 1000),
                                   box("minf", {box("stbl", cat({stsd({clean_video}),
                                                                 stts({{5, 1}}), ctts(2)}))})})})},
        {"unknown entry copied", stbl_with(box("wxyz", bytes(40, 3)), {}),
         stbl_with(box("wxyz", bytes(40, 3)), {})},
        {"entry whose children cannot be walked copied",
         stbl_with(audio_entry("mp4a", 1, 8000, bytes{0, 0, 0, 0}), {}),
         stbl_with(audio_entry("mp4a", 1, 8000, bytes{0, 0, 0, 0}), {})},
    };
    // A default model adds no udta, so each expected movie box holds only the rebuilt track.
    lib4pm::mp4file model;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rebuild(model, c.track), box("moov", c.expected));
    }
}

// Parses the chpl payload: a version byte that must be 1, a skipped 32-bit field, the count, then
// per chapter a 64-bit start and a title with a one-byte length. Returns an empty list when there
// is no chpl.
std::vector<std::pair<uint64_t, std::string>> ChplEntries(const bytes& moov) {
    const bytes chpl = box_payload(moov, "moov/udta/chpl");
    std::vector<std::pair<uint64_t, std::string>> entries;
    if (chpl.empty())
        return entries;
    lib4pm::stream_reader_mem reader(chpl.data(), chpl.size());
    EXPECT_EQ(lib4pm::read_u8(reader), 1);
    lib4pm::read_u32(reader);
    const uint32_t count = lib4pm::read_u32(reader);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t start = lib4pm::read_u64(reader);
        entries.emplace_back(start, lib4pm::read_string(reader, lib4pm::read_u8(reader)));
    }
    return entries;
}

TEST(Lib4pmMoovRebuild, NeroChapterList) {
    const bytes payload = mvhd(1000, 1000);
    // A null title is written as an empty chpl title, not skipped, so the third chapter keeps its
    // start.
    lib4pm::mp4file three = ChapterModel({{0, "One"}, {4000000, "Two"}, {8000000, nullptr}});
    lib4pm::Mp4TagWritePrepare(three, 3);
    EXPECT_EQ(ChplEntries(Rebuild(three, payload)),
              (std::vector<std::pair<uint64_t, std::string>>{
                  {0, "One"}, {4000000, "Two"}, {8000000, ""}}));

    lib4pm::mp4file at_zero = ChapterModel({{0, "Only"}});
    lib4pm::Mp4TagWritePrepare(at_zero, 1);
    // A lone chapter at 0 says nothing beyond the file itself, so no chpl is written.
    EXPECT_TRUE(ChplEntries(Rebuild(at_zero, payload)).empty());

    // A single chapter starting later keeps its start, unless gapless information owns it.
    lib4pm::mp4file later = ChapterModel({{500, "Late"}});
    lib4pm::Mp4TagWritePrepare(later, 1);
    EXPECT_EQ(ChplEntries(Rebuild(later, payload)).size(), 1u);
    later = ChapterModel({{500, "Late"}});
    // With iTunSMPB among the chapter's tags, the lone chapter's start counts as owned by the
    // gapless data and the chpl is left out.
    later.chapters.items[0].tags.set_single("iTunSMPB", "x", kind_tag);
    lib4pm::Mp4TagWritePrepare(later, 1);
    EXPECT_TRUE(ChplEntries(Rebuild(later, payload)).empty());

    // Titles longer than 255 bytes are cut, never in the middle of a character.
    const std::string ascii(300, 'a');
    // 254 'b' bytes and then a two-byte character: a cut at 255 would split that character, so the
    // title ends after the 254 'b' bytes.
    const std::string accented = std::string(254, 'b') + "\xC3\xA9" + "cc";
    lib4pm::mp4file long_titles = ChapterModel({{0, ascii.c_str()}, {10, accented.c_str()}});
    lib4pm::Mp4TagWritePrepare(long_titles, 3);
    const auto entries = ChplEntries(Rebuild(long_titles, payload));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].second, std::string(255, 'a'));
    EXPECT_EQ(entries[1].second, std::string(254, 'b'));
}

TEST(Lib4pmMoovRebuild, CommonFieldsGoToTheItemListAndTheRestToChapterMaps) {
    lib4pm::mp4file model = ChapterModel({{0, "First"}, {10, "Second"}});
    // Only ARTIST is equal in both chapters; the titles differ, so they are not common.
    EXPECT_EQ(lib4pm::CommonChapterTags(model), Tags({{"ARTIST", "Same"}}));

    // Mask 3 moves the common ARTIST into the item list and the model tags, and leaves only the
    // titles in each Nero chapter map.
    lib4pm::Mp4TagWritePrepare(model, 3);
    EXPECT_EQ(model.ilst.tags, Tags({{"ARTIST", "Same"}}));
    EXPECT_EQ(model.tags, Tags({{"ARTIST", "Same"}}));
    ASSERT_EQ(model.nero.chapters.size(), 2u);
    EXPECT_EQ(model.nero.chapters[0], Tags({{"title", "First"}}));
    EXPECT_EQ(model.nero.chapters[1], Tags({{"title", "Second"}}));

    // Without bits 1 and 2 nothing is written.
    lib4pm::Mp4TagWritePrepare(model, 0);
    EXPECT_FALSE(model.ilst.present);
    EXPECT_FALSE(model.nero.present);
}

TEST(Lib4pmMoovRebuild, MovieBoxMustBeWhereTheModelSaysIt) {
    // The ftyp box is 8 + 16 = 24 bytes, so the movie box really starts at offset 24.
    memory_rw_file file(cat({box("ftyp", bytes(16, 0)), box("moov", mvhd(1, 1))}));
    memory_server server;
    lib4pm::mp4file model;
    model.moov_offset = 24;
    // The offset matches, but the recorded size is not the size of the box found there, and
    // Mp4TagWrite throws exception_assert.
    model.moov_size = 99;
    EXPECT_THROW(lib4pm::Mp4TagWrite(model, file, server, 1), lib4pm::exception_assert);
}

}  // namespace
