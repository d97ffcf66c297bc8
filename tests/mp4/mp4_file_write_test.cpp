// Writing and removing the tags of real MP4 files through the handler: what is written reads
// back (through the handler and through TagLib), where the movie box ends up, and that the media
// samples of every track are the same bytes after every write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/field_mapping.h"
#include "core/metadata.h"
#include "core/payload_store.h"
#include "mp4/lib4pm/moov_rebuild.h"
#include "mp4/mp4_file.h"
#include "mp4/mp4_file_write.h"
#include "mp4_write_test_util.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#ifdef VELORA_HAVE_TAGLIB
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>
#endif

namespace {

using namespace mp4test;
using values = std::vector<std::string>;

values Values(const meta_data::IMetaData_v2& record, const char* name) {
    values out;
    const size_t i = record.MetaFind(name);
    if (i == meta_data::npos)
        return out;
    for (size_t j = 0; j < record.MetaEnumValueCount(i); ++j)
        out.push_back(record.MetaEnumValue(i, j));
    return out;
}

bytes AsBytes(const std::string& text) {
    return bytes(text.begin(), text.end());
}

// The chunk offsets of every track, in file order.
std::vector<std::vector<uint64_t>> ChunkOffsets(const bytes& data) {
    memory_rw_file file(data);
    lib4pm::mp4file model;
    model.Mp4FileOpen(file, true, lib4pm::open_flag::all);
    std::vector<std::vector<uint64_t>> out;
    for (const auto& track : model.tracks) out.push_back(track->chunk_offsets);
    return out;
}

std::vector<std::string> TopLevel(const bytes& data) {
    std::vector<std::string> out;
    for (const auto& row : box_rows(data)) {
        if (row.path.find('/') == std::string::npos)
            out.push_back(row.path);
    }
    return out;
}

// The start and title of every chapter of the file.
std::vector<std::pair<uint64_t, std::string>> Chapters(const std::string& path) {
    memory_rw_file file(read_bytes(path));
    lib4pm::mp4file model;
    model.Mp4FileOpen(file, true, lib4pm::open_flag::all);
    std::vector<std::pair<uint64_t, std::string>> out;
    for (const auto& chapter : model.chapters.items) {
        const lib4pm::tag_entry* title = lib4pm::tag_map_find(chapter.tags, "title");
        out.emplace_back(chapter.start, title && !title->values.empty() ? title->values[0] : "");
    }
    return out;
}

// The file with its "stco" table turned into a "co64" table (the movie box must be last, so
// that no chunk moves).
bytes WithCo64(const bytes& data) {
    const auto rows = box_rows(data);
    const box_row* stco = find_box(rows, "moov/trak/mdia/minf/stbl/stco");
    EXPECT_NE(stco, nullptr);
    EXPECT_EQ(rows.back().offset + rows.back().size, data.size());
    const uint32_t count = lib4pm::load_be32(data.data() + stco->offset + 12);
    writer co64;
    co64.u32(0).u32(count);
    for (uint32_t i = 0; i < count; ++i)
        co64.u64(lib4pm::load_be32(data.data() + stco->offset + 16 + 4 * i));
    bytes out(data.begin(), data.begin() + stco->offset);
    const bytes table = box("co64", co64);
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), data.begin() + stco->offset + stco->size, data.end());
    for (const char* parent : {"moov", "moov/trak", "moov/trak/mdia", "moov/trak/mdia/minf",
                               "moov/trak/mdia/minf/stbl"}) {
        const box_row* row = find_box(rows, parent);
        const uint32_t size = static_cast<uint32_t>(row->size + 4 * count);
        for (int i = 0; i < 4; ++i)
            out[row->offset + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    }
    return out;
}

// The file with its "udta" replaced by one holding `meta` (the movie box is last in the
// fixture, so no chunk moves).
bytes WithUdtaMeta(const bytes& data, const bytes& meta) {
    const auto rows = box_rows(data);
    const box_row* moov = find_box(rows, "moov");
    const box_row* udta = find_box(rows, "moov/udta");
    EXPECT_TRUE(moov && udta && udta->offset + udta->size == data.size());
    bytes out(data.begin(), data.begin() + udta->offset);
    const bytes new_udta = box("udta", meta);
    out.insert(out.end(), new_udta.begin(), new_udta.end());
    const uint32_t moov_size = static_cast<uint32_t>(out.size() - moov->offset);
    for (int i = 0; i < 4; ++i)
        out[moov->offset + i] = static_cast<uint8_t>(moov_size >> (24 - 8 * i));
    return out;
}

// The item boxes of the file's item list, in order.
std::vector<bytes> IlstItems(const bytes& data) {
    const auto rows = box_rows(data);
    const box_row* ilst = find_box(rows, "moov/udta/meta/ilst");
    EXPECT_NE(ilst, nullptr);
    std::vector<bytes> items;
    if (!ilst)
        return items;
    for (uint64_t p = ilst->offset + 8; p + 8 <= ilst->offset + ilst->size;) {
        const uint32_t size = lib4pm::load_be32(data.data() + p);
        items.emplace_back(data.begin() + p, data.begin() + p + size);
        p += size;
    }
    return items;
}

std::string ItemType(const bytes& item) {
    return std::string(item.begin() + 4, item.begin() + 8);
}

class Mp4FileWriteTest : public ::testing::Test {
protected:
    std::string Place(const std::string& name, const bytes& content) {
        const std::string path = folder.file(name);
        velora_test::write_whole_file(path, std::string(content.begin(), content.end()));
        return path;
    }
    std::string Copy(const std::string& fixture) {
        return Place(fixture, read_bytes(fixture_path(fixture)));
    }

    int Write(const std::string& path, const meta_data::IMetaData_v2& record) {
        return handler.WriteTag(path.c_str(), 0, record, 0, store, abort);
    }
    // Reads the file's tags, sets one field and writes them back.
    int Change(const std::string& path, const char* field, const char* value) {
        meta_data::SMetaData_v2 record;
        EXPECT_EQ(handler.ReadTag(path.c_str(), 0, record, 0, store, abort), 1);
        record.MetaSet(field, value);
        return Write(path, record);
    }
    void Read(const std::string& path, meta_data::SMetaData_v2& record) {
        ASSERT_EQ(handler.ReadTag(path.c_str(), 0, record, 0, store, abort), 1);
    }
    void AddCover(meta_data::SMetaData_v2& record, const std::string& file, uint64_t type,
                  const char* mime) {
        const bytes picture = read_bytes(fixture_path(file));
        auto cover = std::make_shared<meta_data::SMetaDataCover_v2>();
        cover->SetType(type);
        cover->SetMimeType(mime);
        auto data = std::make_shared<meta_data::SMetaDataCoverData>();
        data->SetData(picture.data(), picture.size());
        record.CoverAdd(cover, data, store);
    }

    velora_test::temp_folder folder;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
    SMp4File handler;
};

// A record of every kind of item: typed, named text, freeform, technical, covers.
void FillRecord(meta_data::SMetaData_v2& record) {
    record.MetaSet("TITLE", "Titel Ærø 🎶");
    record.MetaSet("ARTIST", "One");
    record.MetaAdd("ARTIST", "Two");
    record.MetaSet("TRACK", "3/12");
    record.MetaSet("DISCNUMBER", "1/2");
    record.MetaSet("BPM", "128");
    record.MetaSet("GENRE", "Rock");
    record.MetaSet("COMPILATION", "1");
    record.MetaSet("ITUNESMEDIATYPE", "Audiobook");
    record.MetaSet("ITUNESALBUMID", "1234567890123");
    record.MetaSet("UNSYNCEDLYRICS", "line one\nline two");
    record.MetaSet("MOOD", "Calm");
    record.MetaSet("ACOUSTID_ID", "a-b-c");
    record.MetaSet("ITUNSMPB", " 00000000 00000840");
    record.MetaSet("replaygain_track_gain", "-6.50 dB");
    record.InfoSet("tool", "Velora Test");
}

TEST_F(Mp4FileWriteTest, EveryKindOfItemIsWrittenAndReadBack) {
    const std::string path = Copy("m4a-moov-first.m4a");
    const auto samples = track_samples(path);
    meta_data::SMetaData_v2 record;
    FillRecord(record);
    AddCover(record, "cover.jpg", 3, "image/jpeg");
    AddCover(record, "cover.png", 4, "IMAGE/PNG");
    ASSERT_EQ(Write(path, record), 1);

    meta_data::SMetaData_v2 back;
    Read(path, back);
    EXPECT_EQ(Values(back, "TITLE"), values{"Titel Ærø 🎶"});
    EXPECT_EQ(Values(back, "ARTIST"), (values{"One", "Two"}));
    EXPECT_EQ(Values(back, "TRACK"), values{"3"});
    EXPECT_EQ(Values(back, "TOTALTRACKS"), values{"12"});
    EXPECT_EQ(Values(back, "DISCNUMBER"), values{"1"});
    EXPECT_EQ(Values(back, "TOTALDISCS"), values{"2"});
    EXPECT_EQ(Values(back, "BPM"), values{"128"});
    EXPECT_EQ(Values(back, "GENRE"), values{"Rock"});
    EXPECT_EQ(Values(back, "COMPILATION"), values{"1"});
    EXPECT_EQ(Values(back, "ITUNESMEDIATYPE"), values{"Audiobook"});
    EXPECT_EQ(Values(back, "ITUNESALBUMID"), values{"1234567890123"});
    EXPECT_EQ(Values(back, "UNSYNCEDLYRICS"), values{"line one\nline two"});
    EXPECT_EQ(Values(back, "MOOD"), values{"Calm"});
    EXPECT_EQ(Values(back, "ACOUSTID_ID"), values{"a-b-c"});
    EXPECT_EQ(Values(back, "ITUNSMPB"), values{" 00000000 00000840"});
    EXPECT_EQ(Values(back, "replaygain_track_gain"), values{"-6.50 dB"});
    EXPECT_STREQ(back.InfoGet("tool"), "Velora Test");

    ASSERT_EQ(back.CoverGetCount(), 2u);
    const char* files[] = {"cover.jpg", "cover.png"};
    // The item list has no picture types: the first picture reads as the front cover.
    const uint64_t types[] = {3, 0};
    const char* mimes[] = {"image/jpeg", "image/png"};
    for (size_t i = 0; i < 2; ++i) {
        std::shared_ptr<meta_data::IMetaDataCover> cover;
        back.CoverGet(i, cover);
        EXPECT_EQ(cover->GetType(), types[i]);
        EXPECT_STREQ(cover->GetMimeType(), mimes[i]);
        const auto data = store.GetCoverData(cover->GetMD5());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetBuffer(), read_bytes(fixture_path(files[i])));
    }
    EXPECT_EQ(track_samples(path), samples);
    EXPECT_EQ(folder.entries(), values{"m4a-moov-first.m4a"});
}

#ifdef VELORA_HAVE_TAGLIB
TEST_F(Mp4FileWriteTest, TagLibReadsTheWrittenItems) {
    const std::string path = Copy("m4a-moov-end.m4a");
    meta_data::SMetaData_v2 record;
    FillRecord(record);
    AddCover(record, "cover.jpg", 3, "image/jpeg");
    AddCover(record, "cover.png", 4, "image/png");
    ASSERT_EQ(Write(path, record), 1);

    TagLib::MP4::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    const auto& items = file.tag()->itemMap();
    // Item keys are Latin-1 ("\xA9nam").
    auto item = [&](const char* key) {
        const TagLib::String name(key, TagLib::String::Latin1);
        return items.contains(name) ? items[name] : TagLib::MP4::Item();
    };
    auto text = [&](const char* key) {
        values out;
        for (const auto& s : item(key).toStringList()) out.push_back(s.to8Bit(true));
        return out;
    };
    EXPECT_EQ(text("\xA9nam"), values{"Titel Ærø 🎶"});
    EXPECT_EQ(text("\xA9"
                   "ART"),
              (values{"One", "Two"}));
    EXPECT_EQ(text("\xA9lyr"), values{"line one\nline two"});
    EXPECT_EQ(text("\xA9too"), values{"Velora Test"});
    EXPECT_EQ(text("----:com.apple.iTunes:MOOD"), values{"Calm"});
    EXPECT_EQ(text("----:com.apple.iTunes:Acoustid Id"), values{"a-b-c"});
    EXPECT_EQ(text("----:com.apple.iTunes:iTunSMPB"), values{" 00000000 00000840"});
    EXPECT_EQ(text("----:com.apple.iTunes:replaygain_track_gain"), values{"-6.50 dB"});
    EXPECT_EQ(item("trkn").toIntPair().first, 3);
    EXPECT_EQ(item("trkn").toIntPair().second, 12);
    EXPECT_EQ(item("disk").toIntPair().first, 1);
    EXPECT_EQ(item("disk").toIntPair().second, 2);
    EXPECT_EQ(item("tmpo").toInt(), 128);
    EXPECT_TRUE(item("cpil").toBool());
    EXPECT_EQ(item("stik").toByte(), 2);
    EXPECT_EQ(item("plID").toLongLong(), 1234567890123LL);
    EXPECT_EQ(file.tag()->genre().to8Bit(true), "Rock");
    const auto art = item("covr").toCoverArtList();
    ASSERT_EQ(art.size(), 2u);
    EXPECT_EQ(art.front().format(), TagLib::MP4::CoverArt::JPEG);
    EXPECT_EQ(art.back().format(), TagLib::MP4::CoverArt::PNG);
    const TagLib::ByteVector jpeg = art.front().data();
    EXPECT_EQ(bytes(jpeg.begin(), jpeg.end()), read_bytes(fixture_path("cover.jpg")));
    ASSERT_NE(file.audioProperties(), nullptr);
    EXPECT_GT(file.audioProperties()->lengthInMilliseconds(), 0);
}
// Every item TagLib reads, as text: the form of a known atom, and string lists for the rest.
std::map<std::string, std::string> TagLibItems(const std::string& path) {
    struct form_row {
        const char* key;
        char form;  // p pair, i int, b bool, y byte, u unsigned, l long long, c covers
    };
    static const form_row kForms[] = {
        {"trkn", 'p'}, {"disk", 'p'}, {"tmpo", 'i'}, {"\xA9mvi", 'i'}, {"\xA9mvc", 'i'},
        {"cpil", 'b'}, {"pgap", 'b'}, {"pcst", 'b'}, {"hdvd", 'b'},    {"shwm", 'b'},
        {"rtng", 'y'}, {"stik", 'y'}, {"tvsn", 'u'}, {"tves", 'u'},    {"cnID", 'u'},
        {"geID", 'u'}, {"atID", 'u'}, {"cmID", 'u'}, {"sfID", 'u'},    {"plID", 'l'},
        {"covr", 'c'},
    };
    TagLib::MP4::File file(path.c_str());
    EXPECT_TRUE(file.isValid());
    std::map<std::string, std::string> out;
    for (const auto& [key, item] : file.tag()->itemMap()) {
        const std::string name = key.to8Bit(false);
        char form = 's';
        for (const auto& row : kForms) {
            if (name == row.key)
                form = row.form;
        }
        std::string text;
        switch (form) {
            case 'p':
                text = std::to_string(item.toIntPair().first) + "/" +
                       std::to_string(item.toIntPair().second);
                break;
            case 'i':
                text = std::to_string(item.toInt());
                break;
            case 'b':
                text = item.toBool() ? "true" : "false";
                break;
            case 'y':
                text = std::to_string(item.toByte());
                break;
            case 'u':
                text = std::to_string(item.toUInt());
                break;
            case 'l':
                text = std::to_string(item.toLongLong());
                break;
            case 'c':
                for (const auto& art : item.toCoverArtList()) {
                    const TagLib::ByteVector data = art.data();
                    text += std::to_string(art.format()) + ":" +
                            std::string(data.begin(), data.end()) + ";";
                }
                break;
            default:
                for (const auto& value : item.toStringList()) text += value.to8Bit(true) + "|";
        }
        out[name] = text;
    }
    return out;
}

// Read through the handler and written back, the items of files that other programs tagged
// read the same in TagLib, whether the file changed in place or was rewritten.
TEST_F(Mp4FileWriteTest, TagLibSeesTheSameItemsAfterAWrite) {
    for (const char* name : {"m4a-itunes-items.m4a", "m4a-aac-tagged.m4a", "m4a-alac.m4a"}) {
        for (const size_t comment : {size_t{0}, size_t{6000}}) {
            SCOPED_TRACE(std::string(name) + " comment " + std::to_string(comment));
            const std::string path = Copy(name);
            auto expected = TagLibItems(path);
            ASSERT_FALSE(expected.empty());
            meta_data::SMetaData_v2 record;
            Read(path, record);
            if (comment > 0) {
                record.MetaSet("COMMENT", std::string(comment, 'c').c_str());
                expected
                    ["\xA9"
                     "cmt"] = std::string(comment, 'c') + "|";
            }
            ASSERT_EQ(Write(path, record), 1);
            EXPECT_EQ(TagLibItems(path), expected);
            std::filesystem::remove(path);
        }
    }
}

// A "meta" box in the QuickTime form, without version and flags, as some writers put it in
// "udta": its items are shown and kept through a save (written in the MP4 form). TagLib reads
// the items of both files.
TEST_F(Mp4FileWriteTest, QuickTimeStyleMetaItemsAreReadAndKept) {
    writer hdlr;
    hdlr.u32(0).u32(0).str("mdir").str("appl").u32(0).u32(0).u8(0);
    const bytes items =
        cat({text_item("\251nam", "QuickTime Title"), text_item("\251ART", "Artist"),
             box("trkn", data_box(0, writer().u16(0).u16(3).u16(12).u16(0))),
             freeform("com.apple.iTunes", "MOOD", "Calm")});
    const bytes quicktime_meta = box("meta", cat({box("hdlr", hdlr), box("ilst", items)}));
    const std::string path =
        Place("quicktime-meta.m4a",
              WithUdtaMeta(read_bytes(fixture_path("m4a-moov-end.m4a")), quicktime_meta));
    const std::map<std::string, std::string> expected = {{"\xA9nam", "QuickTime Title|"},
                                                         {"\xA9"
                                                          "ART",
                                                          "Artist|"},
                                                         {"trkn", "3/12"},
                                                         {"----:com.apple.iTunes:MOOD", "Calm|"}};
    for (const auto& [key, value] : expected) EXPECT_EQ(TagLibItems(path)[key], value) << key;

    meta_data::SMetaData_v2 record;
    Read(path, record);
    EXPECT_EQ(Values(record, "TITLE"), values{"QuickTime Title"});
    EXPECT_EQ(Values(record, "ARTIST"), values{"Artist"});
    EXPECT_EQ(Values(record, "MOOD"), values{"Calm"});
    ASSERT_EQ(Change(path, "ALBUM", "New"), 1);

    meta_data::SMetaData_v2 saved;
    Read(path, saved);
    EXPECT_EQ(Values(saved, "TITLE"), values{"QuickTime Title"});
    EXPECT_EQ(Values(saved, "ARTIST"), values{"Artist"});
    EXPECT_EQ(Values(saved, "MOOD"), values{"Calm"});
    EXPECT_EQ(Values(saved, "ALBUM"), values{"New"});
    auto after = expected;
    after
        ["\xA9"
         "alb"] = "New|";
    for (const auto& [key, value] : after) EXPECT_EQ(TagLibItems(path)[key], value) << key;
}

#endif

// Items that other programs wrote: a date with its time of day and lyrics with CR line ends,
// which the reader shows as a date and LF line ends, an unknown item, a freeform item, a track
// pair.
bytes PeerItems() {
    return cat({text_item("\251nam", "Peer Title"), text_item("\251day", "2017-08-09T00:00:00Z"),
                text_item("\251lyr", "MP4 lyrics\rline two"),
                box("zzzz", data_box(1, writer().str("unknown"))),
                freeform("com.apple.iTunes", "X", "Freeform value"),
                box("trkn", data_box(0, writer().u16(0).u16(3).u16(12).u16(0)))});
}

// A save of the album keeps every other item byte for byte and in its place, whatever the
// reader shows of it; the album follows. A changed date is built anew in its place.
TEST_F(Mp4FileWriteTest, UntouchedItemsKeepTheirBytesAndPlaces) {
    const std::string path =
        Place("peer.m4a",
              WithUdtaMeta(read_bytes(fixture_path("m4a-moov-end.m4a")), meta_ilst(PeerItems())));
    const auto samples = track_samples(path);
    const std::vector<bytes> before = IlstItems(read_bytes(path));
    ASSERT_EQ(before.size(), 6u);
    meta_data::SMetaData_v2 record;
    Read(path, record);
    EXPECT_EQ(Values(record, "YEAR"), values{"2017-08-09"});
    EXPECT_EQ(Values(record, "UNSYNCEDLYRICS"), values{"MP4 lyrics\nline two"});

    record.MetaSet("ALBUM", "New Album");
    ASSERT_EQ(Write(path, record), 1);
    std::vector<bytes> expected = before;
    expected.push_back(text_item("\251alb", "New Album"));
    EXPECT_EQ(IlstItems(read_bytes(path)), expected);
    meta_data::SMetaData_v2 saved;
    Read(path, saved);
    EXPECT_EQ(Values(saved, "YEAR"), values{"2017-08-09"});
    EXPECT_EQ(Values(saved, "UNSYNCEDLYRICS"), values{"MP4 lyrics\nline two"});
#ifdef VELORA_HAVE_TAGLIB
    const auto items = TagLibItems(path);
    EXPECT_EQ(items.at("\251day"), "2017-08-09T00:00:00Z|");
    EXPECT_EQ(items.at("\251lyr"), "MP4 lyrics\rline two|");
    EXPECT_EQ(items.at("\251alb"), "New Album|");
    EXPECT_EQ(items.at("trkn"), "3/12");
    EXPECT_EQ(items.at("----:com.apple.iTunes:X"), "Freeform value|");
#endif

    // Writing back the record as read (as an undo does) changes no item.
    ASSERT_EQ(Write(path, record), 1);
    EXPECT_EQ(IlstItems(read_bytes(path)), expected);

    ASSERT_EQ(Change(path, "YEAR", "2018"), 1);
    expected[1] = text_item("\251day", "2018");
    EXPECT_EQ(IlstItems(read_bytes(path)), expected);
    EXPECT_EQ(track_samples(path), samples);
}

// The file's items are compared after the field mappings of both ways, as the record is: under
// a rule that writes the year as a freeform DATE item, an untouched year stays in its ©day
// item, time of day and all.
TEST_F(Mp4FileWriteTest, UntouchedItemsStayUnderFieldMappings) {
    const std::string path =
        Place("peer.m4a",
              WithUdtaMeta(read_bytes(fixture_path("m4a-moov-end.m4a")), meta_ilst(PeerItems())));
    std::vector<bytes> expected = IlstItems(read_bytes(path));
    AddFieldMapping("MP4", "DATE", "YEAR");
    const int written = Change(path, "ALBUM", "New Album");
    RemoveFieldMappings();
    ASSERT_EQ(written, 1);
    expected.push_back(text_item("\251alb", "New Album"));
    EXPECT_EQ(IlstItems(read_bytes(path)), expected);
}

// Files that AtomicParsley and mutagen tagged: a save of the album leaves every other item as
// it was, typed items, freeform items of several values, covers and all.
TEST_F(Mp4FileWriteTest, SavingTheAlbumKeepsEveryOtherItemOfPeerFiles) {
    for (const char* name : {"m4a-aac-tagged.m4a", "m4a-itunes-items.m4a"}) {
        SCOPED_TRACE(name);
        const std::string path = Copy(name);
        auto without_album = [](std::vector<bytes> items) {
            std::erase_if(items, [](const bytes& item) { return ItemType(item) == "\251alb"; });
            return items;
        };
        const std::vector<bytes> before = IlstItems(read_bytes(path));
        ASSERT_GT(before.size(), 10u);
        ASSERT_EQ(Change(path, "ALBUM", "Changed Album"), 1);
        const std::vector<bytes> after = IlstItems(read_bytes(path));
        EXPECT_EQ(without_album(after), without_album(before));
        EXPECT_EQ(after.size(), without_album(before).size() + 1);
        // The album stays where the file had it.
        for (size_t i = 0; i < before.size(); ++i) {
            if (ItemType(before[i]) == "\251alb") {
                EXPECT_EQ(after.at(i), text_item("\251alb", "Changed Album"));
            }
        }
    }
}

TEST_F(Mp4FileWriteTest, TrackAndDiscAreSplitAtTheSlash) {
    const std::string path = Copy("m4a-moov-first.m4a");
    struct split_case {
        const char* field;
        const char* value;
        values number;
        values total;
    };
    const split_case cases[] = {
        {"TRACK", "3/12", {"3"}, {"12"}},
        {"tracknumber", "7", {"7"}, {}},
        {"TRACK", "3/", {"3"}, {}},
        {"disc", "2/5", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        meta_data::SMetaData_v2 record;
        record.MetaSet(c.field, c.value);
        ASSERT_EQ(Write(path, record), 1);
        meta_data::SMetaData_v2 back;
        Read(path, back);
        if (std::string(c.field) == "disc") {
            EXPECT_EQ(Values(back, "DISCNUMBER"), values{"2"});
            EXPECT_EQ(Values(back, "TOTALDISCS"), values{"5"});
        } else {
            EXPECT_EQ(Values(back, "TRACK"), c.number);
            EXPECT_EQ(Values(back, "TOTALTRACKS"), c.total);
        }
    }
}

// The record the application writes still holds the total the file had beside a number typed
// with a new one: the typed total is the one written, wherever the total field stands in the
// record; a number typed alone keeps the total field's value.
TEST_F(Mp4FileWriteTest, ANumberTypedWithItsTotalOutweighsTheRecordsTotalField) {
    const std::string path = Copy("m4a-moov-first.m4a");
    using fields = std::vector<std::pair<const char*, const char*>>;
    const struct {
        fields record;
        const char* number_field;
        const char* total_field;
        values number;
        values total;
    } cases[] = {
        {{{"DISCNUMBER", "1/2"}, {"totaldiscs", "1"}}, "DISCNUMBER", "TOTALDISCS", {"1"}, {"2"}},
        {{{"TOTALDISCS", "1"}, {"DISCNUMBER", "1/2"}}, "DISCNUMBER", "TOTALDISCS", {"1"}, {"2"}},
        {{{"TRACK", "2/5"}, {"TOTALTRACKS", "4"}}, "TRACK", "TOTALTRACKS", {"2"}, {"5"}},
        {{{"totaltracks", "4"}, {"TRACK", "2/5"}}, "TRACK", "TOTALTRACKS", {"2"}, {"5"}},
        {{{"DISCNUMBER", "2"}, {"totaldiscs", "3"}}, "DISCNUMBER", "TOTALDISCS", {"2"}, {"3"}},
        {{{"TOTALTRACKS", "4"}, {"TRACK", "3"}}, "TRACK", "TOTALTRACKS", {"3"}, {"4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.record[0].first) + " then " + c.record[1].first);
        meta_data::SMetaData_v2 record;
        for (const auto& [field, value] : c.record) record.MetaSet(field, value);
        ASSERT_EQ(Write(path, record), 1);
        meta_data::SMetaData_v2 back;
        Read(path, back);
        EXPECT_EQ(Values(back, c.number_field), c.number);
        EXPECT_EQ(Values(back, c.total_field), c.total);
        // The total is the item's own, with no freeform item of the same name beside it.
        for (const bytes& item : IlstItems(read_bytes(path))) EXPECT_NE(ItemType(item), "----");
    }
}

// A "trkn" (number, total, trailing 0) or "disk" (number, total) item.
bytes IndexItem(std::string_view type, uint16_t number, uint16_t total) {
    writer value;
    value.u16(0).u16(number).u16(total);
    if (type == "trkn")
        value.u16(0);
    return box(type, data_box(0, value.data));
}

bytes ItunesFreeform(std::string_view name, std::string_view value) {
    return freeform("com.apple.iTunes", name, value);
}

// Blanks around a typed number and its total (as a paste from a web page leaves them) do not
// count: the number still goes into "trkn" or "disk". What is no number stays a freeform item of
// its field's name, as typed.
TEST_F(Mp4FileWriteTest, BlanksAroundATypedNumberAndItsTotalDoNotCount) {
    const bytes title = text_item("\251nam", "Title");
    const bytes base = read_bytes(fixture_path("m4a-moov-end.m4a"));
    const struct {
        const char* field;
        const char* typed;
        std::vector<bytes> items;
    } cases[] = {
        {"TRACK", " 4 / 9", {title, IndexItem("trkn", 4, 9), IndexItem("disk", 1, 2)}},
        {"TRACK", "\t5 ", {title, IndexItem("trkn", 5, 12), IndexItem("disk", 1, 2)}},
        {"DISCNUMBER", " 2 /3 ", {title, IndexItem("trkn", 3, 12), IndexItem("disk", 2, 3)}},
        {"DISCNUMBER",
         " a / b",
         {title, IndexItem("trkn", 3, 12), ItunesFreeform("disc", " a "),
          ItunesFreeform("totaldiscs", " b")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
        const std::string path =
            Place("blanks.m4a", WithUdtaMeta(base, meta_ilst(cat({title, IndexItem("trkn", 3, 12),
                                                                  IndexItem("disk", 1, 2)}))));
        ASSERT_EQ(Change(path, c.field, c.typed), 1);
        EXPECT_EQ(IlstItems(read_bytes(path)), c.items);
    }
}

// An integer item holds the numbers of its width: "trkn" and "disk" 0 to 65535 as number and as
// total, "tmpo" (the BPM) and "\251mvi" 0 to 65535, "cpil" and the other 8-bit items 0 to 255,
// "tvsn" and the other 32-bit items 0 to 4294967295, "plID" the signed 64-bit range, and "stik"
// a media kind given as a number 0 to 255. A number beyond, cut to the item's width or held at
// its end, would be another number (a track 70000 would read as 4464, a BPM 70000 as 65535, a
// compilation -1 as 255): the write is refused and the file stays as it was, and the check a
// caller makes first names the number and the range. The limits themselves are written. A number
// that the file already holds in a wider item than the writer makes (another tagger's 32-bit
// "tmpo") stays while that item is not changed.
TEST_F(Mp4FileWriteTest, ANumberAnIntegerItemCannotHoldIsRefusedNeverCut) {
    const bytes title = text_item("\251nam", "Title");
    const auto integer = [](std::string_view type, uint64_t value, int width) {
        writer w;
        width == 1   ? w.u8(value)
        : width == 2 ? w.u16(value)
        : width == 4 ? w.u32(value)
                     : w.u64(value);
        return box(type, data_box(21, w.data));
    };
    const bytes wide_tempo = integer("tmpo", 70000, 4);
    const bytes base = WithUdtaMeta(
        read_bytes(fixture_path("m4a-moov-end.m4a")),
        meta_ilst(cat({title, IndexItem("trkn", 3, 12), IndexItem("disk", 1, 2), wide_tempo})));
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const struct {
        const char* field;
        const char* typed;
        const char* refused;  // the map's name of the number refused; none: written
        const char* value;
        int64_t least;
        uint64_t most;
        bool below;
        bytes written;  // an item the file holds after the write
    } cases[] = {
        {"TRACK", "70000", "track", "70000", 0, 65535, false, {}},
        {"TRACK", "65536", "track", "65536", 0, 65535, false, {}},
        {"TRACK", "3/70000", "totaltracks", "70000", 0, 65535, false, {}},
        {"TRACK",
         "99999999999999999999999",
         "track",
         "99999999999999999999999",
         0,
         65535,
         false,
         {}},
        {"tracknumber", "70000", "track", "70000", 0, 65535, false, {}},
        {"DISCNUMBER", "65536", "disc", "65536", 0, 65535, false, {}},
        {"DISCNUMBER", " 1 / 65536", "totaldiscs", "65536", 0, 65535, false, {}},
        {"totaldiscs", "70001", "totaldiscs", "70001", 0, 65535, false, {}},
        {"TRACK", "65535/65535", nullptr, nullptr, 0, 0, false, IndexItem("trkn", 65535, 65535)},
        {"BPM", "65536", "tempo", "65536", 0, 65535, false, {}},
        {"BPM", "-5", "tempo", "-5", 0, 65535, true, {}},
        {"BPM", "65535", nullptr, nullptr, 0, 0, false, integer("tmpo", 65535, 2)},
        {"MOVEMENT", "65536", "movement", "65536", 0, 65535, false, {}},
        {"MOVEMENT", "65535", nullptr, nullptr, 0, 0, false, integer("\251mvi", 65535, 2)},
        {"COMPILATION", "256", "compilation", "256", 0, 255, false, {}},
        {"COMPILATION", "-1", "compilation", "-1", 0, 255, true, {}},
        {"COMPILATION", "255", nullptr, nullptr, 0, 0, false, integer("cpil", 255, 1)},
        {"TVSEASON", "4294967296", "tvseason", "4294967296", 0, 4294967295, false, {}},
        {"TVSEASON", "4294967295", nullptr, nullptr, 0, 0, false, integer("tvsn", 4294967295, 4)},
        {"ITUNESALBUMID",
         "9223372036854775808",
         "itunesalbumid",
         "9223372036854775808",
         kMin,
         kMax,
         false,
         {}},
        {"ITUNESALBUMID", "9223372036854775807", nullptr, nullptr, 0, 0, false,
         integer("plID", kMax, 8)},
        {"ITUNESMEDIATYPE", "256", "itunesmediatype", "256", 0, 255, false, {}},
        {"TITLE", "New", nullptr, nullptr, 0, 0, false, wide_tempo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
        const std::string path = Place("wide.m4a", base);
        meta_data::SMetaData_v2 record;
        Read(path, record);
        record.MetaSet(c.field, c.typed);
        const std::optional<lib4pm::unwritable_number> refused =
            Mp4UnwritableNumber(path.c_str(), record);
        if (!c.refused) {
            EXPECT_FALSE(refused);
            ASSERT_EQ(Write(path, record), 1);
            const std::vector<bytes> items = IlstItems(read_bytes(path));
            EXPECT_NE(std::find(items.begin(), items.end(), c.written), items.end());
            continue;
        }
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->field, c.refused);
        EXPECT_EQ(refused->value, c.value);
        EXPECT_EQ(refused->least, c.least);
        EXPECT_EQ(refused->most, c.most);
        EXPECT_EQ(refused->below, c.below);
        EXPECT_NE(Write(path, record), 1);
        EXPECT_EQ(read_bytes(path), base);
    }
}

// A freeform total item that another tagger wrote beside "trkn" or "disk" (under the usual mean)
// stays as it was when a number is typed alone, and the item keeps its own total; when the item
// holds no total, the freeform one is folded into it. A number typed with its total replaces
// both.
TEST_F(Mp4FileWriteTest, AFreeformTotalBesideTheItemsOwnIsLeftAsItWas) {
    const bytes base = read_bytes(fixture_path("m4a-moov-end.m4a"));
    const struct {
        const char* name;
        std::vector<bytes> file;
        const char* field;
        const char* typed;
        std::vector<bytes> written;
    } cases[] = {
        {"the same track total",
         {IndexItem("trkn", 3, 12), ItunesFreeform("totaltracks", "12")},
         "TRACK",
         "7",
         {IndexItem("trkn", 7, 12), ItunesFreeform("totaltracks", "12")}},
        {"another track total",
         {IndexItem("trkn", 3, 12), ItunesFreeform("totaltracks", "99")},
         "TRACK",
         "7",
         {IndexItem("trkn", 7, 12), ItunesFreeform("totaltracks", "99")}},
        {"another track total ahead of the item",
         {ItunesFreeform("totaltracks", "99"), IndexItem("trkn", 3, 12)},
         "TRACK",
         "7",
         {ItunesFreeform("totaltracks", "99"), IndexItem("trkn", 7, 12)}},
        {"the same disc total",
         {IndexItem("disk", 1, 2), ItunesFreeform("totaldiscs", "2")},
         "DISCNUMBER",
         "2",
         {IndexItem("disk", 2, 2), ItunesFreeform("totaldiscs", "2")}},
        {"another disc total",
         {IndexItem("disk", 1, 2), ItunesFreeform("totaldiscs", "5")},
         "DISCNUMBER",
         "2",
         {IndexItem("disk", 2, 2), ItunesFreeform("totaldiscs", "5")}},
        {"a disc item without total",
         {IndexItem("disk", 1, 0), ItunesFreeform("totaldiscs", "2")},
         "DISCNUMBER",
         "2",
         {IndexItem("disk", 2, 2)}},
        {"a number typed with its total",
         {IndexItem("trkn", 3, 12), ItunesFreeform("totaltracks", "99")},
         "TRACK",
         "7/15",
         {IndexItem("trkn", 7, 15)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes items;
        for (const bytes& item : c.file) items.insert(items.end(), item.begin(), item.end());
        const std::string path = Place("freeform.m4a", WithUdtaMeta(base, meta_ilst(items)));
        ASSERT_EQ(Change(path, c.field, c.typed), 1);
        EXPECT_EQ(IlstItems(read_bytes(path)), c.written);
    }
}

// A freeform name that is not UTF-8 (Latin-1 "Stimmung ü") reads as Latin-1; a save keeps the
// item's bytes, its name's bytes too when only the value changes, until the field is renamed.
TEST_F(Mp4FileWriteTest, AFreeformNameThatIsNotUtf8ReadsAsLatin1AndKeepsItsBytes) {
    const std::string latin1_name = "Stimmung \xFC";
    const bytes item = freeform("com.apple.iTunes", latin1_name, "heiter");
    const std::string path =
        Place("latin1.m4a", WithUdtaMeta(read_bytes(fixture_path("m4a-moov-end.m4a")),
                                         meta_ilst(cat({text_item("\251nam", "Title"), item}))));
    meta_data::SMetaData_v2 record;
    Read(path, record);
    EXPECT_EQ(Values(record, "Stimmung ü"), values{"heiter"});

    ASSERT_EQ(Change(path, "TITLE", "Other"), 1);
    EXPECT_EQ(IlstItems(read_bytes(path)),
              (std::vector<bytes>{text_item("\251nam", "Other"), item}));

    ASSERT_EQ(Change(path, "Stimmung ü", "froh"), 1);
    EXPECT_EQ(IlstItems(read_bytes(path)),
              (std::vector<bytes>{text_item("\251nam", "Other"),
                                  freeform("com.apple.iTunes", latin1_name, "froh")}));

    meta_data::SMetaData_v2 renamed;
    Read(path, renamed);
    renamed.MetaRename("Stimmung ü", "Stimmung ä");
    ASSERT_EQ(Write(path, renamed), 1);
    EXPECT_EQ(IlstItems(read_bytes(path)),
              (std::vector<bytes>{text_item("\251nam", "Other"),
                                  freeform("com.apple.iTunes", "Stimmung ä", "froh")}));
}

// Room after the movie box: the new one takes its place, nothing behind it moves.
TEST_F(Mp4FileWriteTest, FileWithRoomIsEditedInPlace) {
    const std::string path = Copy("m4a-free-after-moov.m4a");
    const bytes before = read_bytes(path);
    ASSERT_EQ(Change(path, "TITLE", "In place"), 1);
    const bytes after = read_bytes(path);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(ChunkOffsets(after), ChunkOffsets(before));
    const auto rows = box_rows(before);
    const auto mdat = find_box(rows, "mdat");
    EXPECT_TRUE(
        std::equal(before.begin() + mdat->offset, before.end(), after.begin() + mdat->offset));
    EXPECT_EQ(TopLevel(after), (values{"ftyp", "moov", "free", "mdat"}));
    EXPECT_EQ(track_samples(path), track_samples(fixture_path("m4a-free-after-moov.m4a")));
    EXPECT_EQ(folder.entries(), values{"m4a-free-after-moov.m4a"});
}

// No room in front of the media data (movie box last, or only 8 bytes of room): the file is
// rewritten with the movie box first, 4096 bytes of padding, and chunk offsets moved along.
// The padding then takes the next edit in place.
TEST_F(Mp4FileWriteTest, FileWithoutRoomIsRewrittenWithTheMovieBoxFirst) {
    for (const char* name : {"m4a-moov-end.m4a", "m4a-moov-first.m4a", "m4a-alac.m4a",
                             "mp4-ac3.m4a", "m4v-avc-aac.m4v"}) {
        SCOPED_TRACE(name);
        const std::string path = Copy(name);
        const bytes before = read_bytes(path);
        const auto samples = track_samples(path);
        ASSERT_EQ(Change(path, "COMMENT", std::string(300, 'c').c_str()), 1);
        const bytes after = read_bytes(path);
        EXPECT_EQ(TopLevel(after), (values{"ftyp", "moov", "free", "mdat"}));
        const auto rows = box_rows(after);
        EXPECT_EQ(find_box(rows, "free")->size, 4096u);
        const uint64_t shift =
            find_box(rows, "mdat")->offset - find_box(box_rows(before), "mdat")->offset;
        auto expected = ChunkOffsets(before);
        for (auto& track : expected)
            for (auto& offset : track) offset += shift;
        EXPECT_EQ(ChunkOffsets(after), expected);
        EXPECT_EQ(track_samples(path), samples);

        ASSERT_EQ(Change(path, "COMMENT", "short"), 1);
        EXPECT_EQ(read_bytes(path).size(), after.size());
        EXPECT_EQ(ChunkOffsets(read_bytes(path)), expected);
        EXPECT_EQ(track_samples(path), samples);
        EXPECT_EQ(folder.entries(), values{name});
        std::filesystem::remove(path);
    }
}

TEST_F(Mp4FileWriteTest, Co64TablesAreRemappedToo) {
    const bytes co64 = WithCo64(read_bytes(fixture_path("m4a-moov-end.m4a")));
    const std::string path = Place("co64.m4a", co64);
    const auto samples = track_samples(path);
    ASSERT_EQ(samples, track_samples(fixture_path("m4a-moov-end.m4a")));
    ASSERT_EQ(Change(path, "TITLE", "Wide offsets"), 1);
    const bytes after = read_bytes(path);
    EXPECT_TRUE(box_payload(after, "moov/trak/mdia/minf/stbl/stco").empty());
    EXPECT_FALSE(box_payload(after, "moov/trak/mdia/minf/stbl/co64").empty());
    EXPECT_EQ(TopLevel(after), (values{"ftyp", "moov", "free", "mdat"}));
    EXPECT_EQ(track_samples(path), samples);
    meta_data::SMetaData_v2 back;
    Read(path, back);
    EXPECT_EQ(Values(back, "TITLE"), values{"Wide offsets"});
}

TEST_F(Mp4FileWriteTest, ChaptersSurviveAWrite) {
    for (const char* name : {"m4b-chapters.m4b", "m4b-nero.m4b"}) {
        SCOPED_TRACE(name);
        const std::string path = Copy(name);
        const auto chapters = Chapters(path);
        ASSERT_EQ(chapters.size(), 3u);
        const auto samples = track_samples(path);
        ASSERT_EQ(Change(path, "ALBUM", "Changed Album"), 1);
        EXPECT_EQ(Chapters(path), chapters);
        EXPECT_EQ(track_samples(path), samples);
        std::uint32_t count = 0;
        EXPECT_EQ(handler.GetSubsongCount(path.c_str(), count, abort), 1);
        EXPECT_EQ(count, 3u);
        meta_data::SMetaData_v2 back;
        Read(path, back);
        EXPECT_EQ(Values(back, "ALBUM"), values{"Changed Album"});
    }
}

// A field removed from a file with chapters stays removed in every chapter.
TEST_F(Mp4FileWriteTest, RemovedFieldDoesNotLiveOnInTheChapters) {
    const std::string path = Copy("m4b-chapters.m4b");
    meta_data::SMetaData_v2 record;
    Read(path, record);
    ASSERT_FALSE(Values(record, "ARTIST").empty());
    record.MetaRemove("ARTIST");
    ASSERT_EQ(Write(path, record), 1);
    memory_rw_file file(read_bytes(path));
    lib4pm::mp4file model;
    model.Mp4FileOpen(file, true, lib4pm::open_flag::all);
    ASSERT_EQ(model.get_chapter_count(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lib4pm::tag_map_find(model.get_chapter_tags(i), "ARTIST"), nullptr) << i;
        EXPECT_NE(lib4pm::tag_map_find(model.get_chapter_tags(i), "title"), nullptr) << i;
    }
    EXPECT_EQ(Chapters(path), Chapters(fixture_path("m4b-chapters.m4b")));
}

TEST_F(Mp4FileWriteTest, AppendedId3v1TagIsCut) {
    bytes data = read_bytes(fixture_path("m4a-free-after-moov.m4a"));
    const size_t size = data.size();
    bytes tag(128, 'x');
    tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
    data.insert(data.end(), tag.begin(), tag.end());
    const std::string path = Place("id3v1.m4a", data);
    ASSERT_EQ(Change(path, "TITLE", "No more ID3v1"), 1);
    EXPECT_EQ(read_bytes(path).size(), size);
    EXPECT_EQ(track_samples(path), track_samples(fixture_path("m4a-free-after-moov.m4a")));
}

// A file whose item list holds an item the reader does not know.
bytes WithUnknownItem(const bytes& data) {
    memory_rw_file file(data);
    lib4pm::mp4file model;
    model.Mp4FileOpen(file, true, lib4pm::open_flag::all);
    model.ilst.raw_items.push_back({lib4pm::fourcc("zzzz"), AsBytes("kept as it is")});
    memory_server server;
    lib4pm::file_reader_writer* output = lib4pm::Mp4TagWrite(model, file, server, 1);
    return output ? server.file.data : file.data;
}

TEST_F(Mp4FileWriteTest, RemoveTagKeepsReplayGainToolAndUnknownItems) {
    const std::string path =
        Place("tagged.m4a", WithUnknownItem(read_bytes(fixture_path("m4a-aac-tagged.m4a"))));
    meta_data::SMetaData_v2 before;
    Read(path, before);
    ASSERT_GT(before.CoverGetCount(), 0u);
    ASSERT_FALSE(Values(before, "TITLE").empty());
    ASSERT_FALSE(Values(before, "REPLAYGAIN_TRACK_GAIN").empty());
    const auto samples = track_samples(path);

    ASSERT_EQ(handler.RemoveTag(path.c_str(), 0, 0, abort), 1);
    meta_data::SMetaData_v2 after;
    Read(path, after);
    EXPECT_EQ(after.CoverGetCount(), 0u);
    ASSERT_EQ(after.MetaGetCount(), 1u);
    EXPECT_EQ(Values(after, "replaygain_track_gain"), Values(before, "REPLAYGAIN_TRACK_GAIN"));
    EXPECT_STREQ(after.InfoGet("tool"), before.InfoGet("tool"));
    memory_rw_file file(read_bytes(path));
    lib4pm::mp4file model;
    model.Mp4FileOpen(file, true, lib4pm::open_flag::all);
    ASSERT_EQ(model.ilst.raw_items.size(), 1u);
    EXPECT_EQ(model.ilst.raw_items[0].bytes, AsBytes("kept as it is"));
    EXPECT_EQ(track_samples(path), samples);
}

TEST_F(Mp4FileWriteTest, FreeformItemKeepsItsOwnMean) {
    lib4pm::mp4file model;
    memory_rw_file source(read_bytes(fixture_path("m4a-moov-first.m4a")));
    model.Mp4FileOpen(source, true, lib4pm::open_flag::all);
    model.chapters.items[0].tags.get_or_create("CUSTOM").values = {"old"};
    model.chapters.items[0].tags.get_or_create("CUSTOM").data = "org.example.mean";
    memory_server server;
    lib4pm::file_reader_writer* output = lib4pm::Mp4TagWrite(model, source, server, 1);
    const std::string path = Place("mean.m4a", output ? server.file.data : source.data);

    ASSERT_EQ(Change(path, "CUSTOM", "new"), 1);
    memory_rw_file file(read_bytes(path));
    lib4pm::mp4file written;
    written.Mp4FileOpen(file, true, lib4pm::open_flag::all);
    const lib4pm::tag_entry* custom = lib4pm::tag_map_find(written.ilst.tags, "CUSTOM");
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->values, values{"new"});
    EXPECT_EQ(custom->data, "org.example.mean");
}

// The record carries the means of the freeform items it read, so a record read from one file
// and written into a file that lacks those items (a copy of the file from before their items
// were added, as an undo restores) gives each its own mean back. An item with the usual mean
// needs no line.
TEST_F(Mp4FileWriteTest, FreeformItemsTakeTheirMeansAlongInTheRecord) {
    const bytes movie = read_bytes(fixture_path("m4a-moov-end.m4a"));
    const std::string source =
        Place("means.m4a", WithUdtaMeta(movie, meta_ilst(cat({
                                                   freeform("com.outside", "X", "outside value"),
                                                   freeform("com.apple.iTunes", "MOOD", "Calm"),
                                                   text_item("\251nam", "Title"),
                                               }))));
    meta_data::SMetaData_v2 record;
    Read(source, record);
    EXPECT_STREQ(record.InfoGet(mp4_freeform_means_info), "X\tcom.outside");

    const std::string target = Place("lacking.m4a", movie);
    ASSERT_EQ(Write(target, record), 1);
    memory_rw_file file(read_bytes(target));
    lib4pm::mp4file written;
    written.Mp4FileOpen(file, true, lib4pm::open_flag::all);
    const auto mean = [&](const char* name) {
        const lib4pm::tag_entry* entry = lib4pm::tag_map_find(written.ilst.tags, name);
        return entry ? entry->data : std::string("(none)");
    };
    EXPECT_EQ(mean("X"), "com.outside");
    EXPECT_EQ(mean("MOOD"), "com.apple.iTunes");
#ifdef VELORA_HAVE_TAGLIB
    const auto items = TagLibItems(target);
    EXPECT_EQ(items.at("----:com.outside:X"), "outside value|");
    EXPECT_EQ(items.count("----:com.apple.iTunes:X"), 0u);
#endif
}

// A fragmented file cannot be rewritten: without room the write fails and changes nothing; a
// movie box of the same size is written in place.
TEST_F(Mp4FileWriteTest, FragmentedFileIsOnlyEditedInPlace) {
    const std::string path = Copy("mp4-fragmented.m4a");
    const bytes original = read_bytes(path);
    const auto samples = track_samples(path);
    {
        velora_test::log_capture log;
        EXPECT_EQ(Change(path, "TITLE", "Does not fit"), 0);
        EXPECT_EQ(read_bytes(path), original);
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_NE(log.errors[0].find("fragmented"), std::string::npos) << log.errors[0];
        EXPECT_EQ(folder.entries(), values{"mp4-fragmented.m4a"});
    }
    meta_data::SMetaData_v2 same;
    Read(path, same);
    ASSERT_EQ(Write(path, same), 1);
    EXPECT_EQ(read_bytes(path).size(), original.size());
    EXPECT_EQ(track_samples(path), samples);
}

TEST_F(Mp4FileWriteTest, UnwritableFilesFailWithoutChange) {
    velora_test::log_capture log;
    meta_data::SMetaData_v2 record;
    EXPECT_EQ(Write(folder.file("missing.m4a"), record), -1);
    EXPECT_EQ(handler.RemoveTag(folder.file("missing.m4a").c_str(), 0, 0, abort), -1);

    const bytes junk = AsBytes("this is no MP4 file at all");
    const std::string path = Place("junk.m4a", junk);
    EXPECT_EQ(Write(path, record), 0);
    EXPECT_EQ(read_bytes(path), junk);

    // Subsong 1 of a file without chapters names no chapter.
    const std::string plain = Copy("m4a-moov-first.m4a");
    EXPECT_EQ(handler.WriteTag(plain.c_str(), 1, record, 0, store, abort), 0);
    EXPECT_EQ(read_bytes(plain), read_bytes(fixture_path("m4a-moov-first.m4a")));

    // A cover without its payload is not silently dropped: the write fails.
    meta_data::SMetaData_v2 with_cover;
    AddCover(with_cover, "cover.jpg", 3, "image/jpeg");
    meta_data::SMetaDataInMemoryStore empty_store;
    EXPECT_EQ(handler.WriteTag(plain.c_str(), 0, with_cover, 0, empty_store, abort), 0);
    EXPECT_EQ(read_bytes(plain), read_bytes(fixture_path("m4a-moov-first.m4a")));
    EXPECT_EQ(folder.entries(), (values{"junk.m4a", "m4a-moov-first.m4a"}));
}

}  // namespace
