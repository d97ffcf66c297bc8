/*
 * Tests the MP4 handler, the audio-file facade and the lib4pm model against fixture files and
 * files built in memory. read_result runs the handler's tag read and then its header read into one
 * record and payload store, so tests inspect tags and stream information together. chapters_of and
 * the light-open test open the model directly with read flags to compare partial opens against a
 * full one. The crafted and damaged tests patch big-endian box sizes in copies of fixtures, write
 * them to a temporary folder, and expect either a success or failure result or a library
 * exception. log_capture redirects the engine log while a test runs.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/audio_file.h"
#include "bridge/format_factory.h"
#include "core/file_fs.h"
#include "core/log.h"
#include "core/metadata.h"
#include "core/payload_store.h"
#include "mp4/box_builder.h"
#include "mp4/lib4pm/mp4file.h"
#include "mp4/mp4_file.h"
#include "mp4/mp4_reader.h"
#include "support/temp_folder.h"

using namespace mp4test;

namespace {

// VELORA_FIXTURES_DIR comes from the build and is joined to the name with a single slash.
std::string fixture(const char* name) {
    return std::string(VELORA_FIXTURES_DIR) + "/" + name;
}

// One read through the handler, the way the facade runs it.
struct read_result {
    VLAudioFileResult tag = 0;
    VLAudioFileResult header = 0;
    meta_data::SMetaData_v2 meta;
    meta_data::SMetaDataInMemoryStore store;

    // Both reads fill the same meta, so header information lands beside the tag fields. Cover
    // payloads go into the store and are looked up later by their MD5.
    explicit read_result(const std::string& path) {
        SMp4File handler;
        velora_io::abort_callback_impl abort;
        tag = handler.ReadTag(path.c_str(), 0, meta, -1, store, abort);
        header = handler.ReadHeader(path.c_str(), 0, meta, abort);
    }
    // Returns an empty vector when the field is absent (MetaFind gives npos). Otherwise it returns
    // every value in order, so multi-valued fields such as MOOD compare as a whole list.
    std::vector<std::string> values(const char* name) const {
        std::vector<std::string> out;
        const size_t i = meta.MetaFind(name);
        if (i == meta_data::npos)
            return out;
        for (size_t j = 0; j < meta.MetaEnumValueCount(i); ++j)
            out.push_back(meta.MetaEnumValue(i, j));
        return out;
    }
    // Copies InfoGet into a std::string. An absent entry reads as an empty string, as the re-read
    // in NoItemsAndTechnicalItems shows.
    std::string info(const char* name) const { return meta.InfoGet(name); }
};

using values_t = std::vector<std::string>;

// Captures the engine log for one test.
struct log_capture {
    std::vector<std::string> lines;
    // The sink lambda captures this. The destructor resets the sink to empty so no later log line
    // is written through a destroyed capture.
    log_capture() {
        velora_log::set_sink(
            [this](velora_log::level, std::string_view m) { lines.emplace_back(m); });
    }
    ~log_capture() { velora_log::set_sink({}); }
};

TEST(Mp4File, ItemListFixture) {
    const read_result r(fixture("m4a-aac-tagged.m4a"));
    ASSERT_EQ(r.tag, 1);
    ASSERT_EQ(r.header, 1);
    EXPECT_EQ(r.values("TITLE"), values_t{"MP4 Café 🎶"});
    EXPECT_EQ(r.values("ARTIST"), values_t{"Björk"});
    EXPECT_EQ(r.values("ALBUM"), values_t{"夜明けの歌 🌅"});
    EXPECT_EQ(r.values("GENRE"), values_t{"Electronic"});
    EXPECT_EQ(r.values("TRACK"), values_t{"3"});
    EXPECT_EQ(r.values("TOTALTRACKS"), values_t{"12"});
    EXPECT_EQ(r.values("DISCNUMBER"), values_t{"1"});
    EXPECT_EQ(r.values("TOTALDISCS"), values_t{"2"});
    EXPECT_EQ(r.values("YEAR"), values_t{"2021"});
    EXPECT_EQ(r.values("BPM"), values_t{"120"});
    EXPECT_EQ(r.values("COMPILATION"), values_t{"1"});
    EXPECT_EQ(r.values("UNSYNCEDLYRICS"), values_t{"一行目の歌詞\nSecond line – Ærø"});
    EXPECT_EQ(r.values("MOOD"), (values_t{"Calm", "Dreamy"}));
    EXPECT_EQ(r.values("CATALOGNUMBER"), values_t{"VLR-0003 – Ærø"});
    EXPECT_EQ(r.values("REPLAYGAIN_TRACK_GAIN"), values_t{"-6.50 dB"});
    EXPECT_EQ(r.values("ALBUMARTIST"), values_t{"Ærø Ensemble"});
    EXPECT_EQ(r.info("tag"), "MP4");
    EXPECT_EQ(r.info("tag_read"), "MP4");

    // The fixture carries two covers. The first is a PNG of type 3, whose payload is fetched from
    // the store by MD5 and compared byte for byte with cover.png; the second is a 461-byte JPEG of
    // type 0.
    ASSERT_EQ(r.meta.CoverGetCount(), 2u);
    std::shared_ptr<meta_data::IMetaDataCover> cover;
    r.meta.CoverGet(0, cover);
    EXPECT_EQ(cover->GetType(), 3u);
    EXPECT_STREQ(cover->GetMimeType(), "image/png");
    EXPECT_EQ(cover->GetSize(), 164u);
    auto payload = r.store.GetCoverData(cover->GetMD5());
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload->GetData()), payload->GetSize()),
              velora_test::read_whole_file(fixture("cover.png")));
    r.meta.CoverGet(1, cover);
    EXPECT_EQ(cover->GetType(), 0u);
    EXPECT_STREQ(cover->GetMimeType(), "image/jpeg");
    EXPECT_EQ(cover->GetSize(), 461u);
}

// Expected info strings for one fixture, all compared as text.
struct stream_case {
    const char* file;
    const char* codec;
    const char* samplerate;
    const char* mode;
    const char* bitrate;
    const char* length_seconds;
    const char* subsong_count;
};

TEST(Mp4File, StreamInformation) {
    const stream_case cases[] = {
        {"m4a-moov-end.m4a", "MPEG-4 AAC", "22050", "1", "26", "1", "1"},
        {"m4a-moov-first.m4a", "MPEG-4 AAC", "22050", "1", "26", "1", "1"},
        {"m4a-free-after-moov.m4a", "MPEG-4 AAC", "22050", "1", "26", "1", "1"},
        {"mp4-fragmented.m4a", "MPEG-4 AAC", "22050", "1", "26", "1", "1"},
        {"m4a-alac.m4a", "MPEG-4 ALAC", "22050", "1", "134", "0", "1"},
        {"mp4-ac3.m4a", "MPEG-4 AC3", "48000", "6", "192", "0", "1"},
        {"m4b-chapters.m4b", "MPEG-4 AAC", "22050", "1", "17", "1", "3"},
        {"m4b-nero.m4b", "MPEG-4 AAC", "22050", "1", "19", "1", "3"},
        {"m4v-avc-aac.m4v", "MPEG-4 AAC", "22050", "1", "25", "0", "1"},
    };
    // Every row must also report 16 bits per sample. The video fields are checked afterwards on
    // the m4v alone, and an audio-only file must have no video_codec entry at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const read_result r(fixture(c.file));
        ASSERT_EQ(r.header, 1);
        EXPECT_EQ(r.info("codec"), c.codec);
        EXPECT_EQ(r.info("samplerate"), c.samplerate);
        EXPECT_EQ(r.info("mode"), c.mode);
        EXPECT_EQ(r.info("bitrate"), c.bitrate);
        EXPECT_EQ(r.info("length_seconds"), c.length_seconds);
        EXPECT_EQ(r.info("subsong_count"), c.subsong_count);
        EXPECT_EQ(r.info("bitspersample"), "16");
    }
    const read_result video(fixture("m4v-avc-aac.m4v"));
    EXPECT_EQ(video.info("video_codec"), "avc1");
    EXPECT_EQ(video.info("video_width"), "32");
    EXPECT_EQ(video.info("video_height"), "32");
    EXPECT_EQ(video.info("video_bitrate"), "50");
    const read_result audio_only(fixture("m4a-moov-end.m4a"));
    EXPECT_FALSE(audio_only.meta.InfoExists("video_codec"));
}

TEST(Mp4File, ITunesItemsFixture) {
    const read_result r(fixture("m4a-itunes-items.m4a"));
    ASSERT_EQ(r.tag, 1);
    const std::map<std::string, std::string> expected = {
        {"TITLE", "iTunes Items"},
        {"GENRE", "Rock"},
        {"ITUNESMEDIATYPE", "TV Show"},
        {"TVSEASON", "4"},
        {"TVEPISODE", "7"},
        {"TVNETWORK", "Velora TV"},
        {"ITUNESHDVIDEO", "1"},
        {"ITUNESGAPLESS", "1"},
        {"PODCAST", "1"},
        {"ITUNESCATALOGID", "278743714"},
        {"ITUNESGENREID", "1024"},
        {"BPM", "70"},
        {"ITUNESADVISORY", "4"},
        {"ITUNESALBUMID", "1234567890123"},
        {"ITUNESARTISTID", "2000000000"},
        {"ITUNESCOMPOSERID", "17"},
        {"ITUNESCOUNTRYID", "143441"},
        {"MOVEMENT", "2"},
        {"MOVEMENTTOTAL", "4"},
        {"SHOWMOVEMENT", "1"},
        {"WORK", "Work Name"},
        {"MOVEMENTNAME", "Movement Name"},
        {"MUSICBRAINZ_ALBUMID", "0d4a2e5c-1111-2222-3333-444455556666"},
    };
    // Each field must carry exactly one value. The field name is streamed into the failure message
    // so a mismatch names its field.
    for (const auto& [field, value] : expected)
        EXPECT_EQ(r.values(field.c_str()), values_t{value}) << field;
}

// This fixture carries a second tag format beside the item list. Where both set a field the second
// format's value is kept, while fields only the item list has are still read.
TEST(Mp4File, NeroFixture) {
    const read_result r(fixture("m4b-nero.m4b"));
    ASSERT_EQ(r.tag, 1);
    EXPECT_EQ(r.info("tag"), "MP4 Nero");
    EXPECT_EQ(r.values("TITLE"), values_t{"Nero Title Ærø"});  // the Nero field wins
    EXPECT_EQ(r.values("GENRE"), values_t{"Item Genre"});      // the item list's stays
    EXPECT_EQ(r.values("ARTIST"), (values_t{"Björk", "Sigur Rós"}));
    EXPECT_EQ(r.info("tool"), "Nero AAC Codec 1.5.4.0");
    ASSERT_EQ(r.meta.CoverGetCount(), 1u);
    std::shared_ptr<meta_data::IMetaDataCover> cover;
    r.meta.CoverGet(0, cover);
    EXPECT_EQ(cover->GetType(), 0u);  // named "Front", not "front cover"
    EXPECT_STREQ(cover->GetMimeType(), "image/jpeg");
}

// The chapters as the handler's subsongs see them: titles and times from the model.
struct chapter_view {
    std::string title;
    double start, end;
};

// Opens the model directly with the subsong-count flag, as the handler's subsongs see it. Each
// chapter's title is the first value of its "title" entry, or empty when that entry is missing.
std::vector<chapter_view> chapters_of(const char* name) {
    auto file = std::make_shared<stream_io::file_fs>();
    velora_io::abort_callback_impl abort;
    file->open(fixture(name).c_str(), stream_io::file_fs::open_mode_read, abort);
    SMp4Reader reader(file);
    lib4pm::mp4file model;
    model.Mp4FileOpen(reader, true, mp4_read_flags::subsong_count);
    std::vector<chapter_view> out;
    for (size_t i = 0; i < model.get_chapter_count(); ++i) {
        const lib4pm::tag_entry* title = lib4pm::tag_map_find(model.get_chapter_tags(i), "title");
        out.push_back({title ? title->values.at(0) : "", model.get_chapter_start(i),
                       model.get_chapter_end(i)});
    }
    return out;
}

TEST(Mp4File, ChaptersAsSubsongs) {
    const auto chapters = chapters_of("m4b-chapters.m4b");
    ASSERT_EQ(chapters.size(), 3u);
    EXPECT_EQ(chapters[0].title, "Chapter One");
    EXPECT_EQ(chapters[1].title, "Kapitel Zwei – Ærø");
    EXPECT_EQ(chapters[2].title, "第三章");
    EXPECT_NEAR(chapters[1].start, 0.4, 1e-6);
    EXPECT_NEAR(chapters[2].start, 0.8, 1e-6);
    // The end of the last chapter gets a 0.1 tolerance, unlike the 1e-6 used for starts.
    EXPECT_NEAR(chapters[2].end, 1.2, 0.1);

    const auto nero = chapters_of("m4b-nero.m4b");
    ASSERT_EQ(nero.size(), 3u);
    EXPECT_EQ(nero[0].title, "Nero One");
    EXPECT_EQ(nero[1].title, "Nero Chapter Two");  // the per-chapter Nero field
    EXPECT_EQ(nero[2].title, "Nero 三");
    EXPECT_NEAR(nero[2].start, 0.8, 1e-6);

    // Through the handler, a file with three chapters reports three subsongs, and a file without
    // chapters reports one.
    SMp4File handler;
    velora_io::abort_callback_impl abort;
    uint32_t count = 0;
    EXPECT_EQ(handler.GetSubsongCount(fixture("m4b-chapters.m4b").c_str(), count, abort), 1);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(handler.GetSubsongCount(fixture("m4a-alac.m4a").c_str(), count, abort), 1);
    EXPECT_EQ(count, 1u);
}

TEST(Mp4File, FacadeKeepsTheChapterCount) {
    // The factory picks a handler from the path alone, here with an upper-case extension.
    ASSERT_NE(FormatFactory("/music/Book.M4B"), nullptr);
    SAudioFile facade;
    meta_data::SMetaData_v2 meta;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
    EXPECT_EQ(facade.ReadData(fixture("m4b-chapters.m4b").c_str(), 0, meta, -1, store, abort), 1);
    EXPECT_STREQ(meta.InfoGet("subsong_count"), "3");
    // The facade keeps the chapter count from the subsong read, and its tag size is 58 for this
    // fixture.
    EXPECT_STREQ(meta.InfoGet("tag_size"), "58");
}

// Every read flag set gives what a full open gives, for what that read uses.
TEST(Mp4File, LightOpensAgreeWithTheFullOpen) {
    for (const char* name : {"m4a-aac-tagged.m4a", "m4b-chapters.m4b", "m4b-nero.m4b",
                             "mp4-fragmented.m4a", "m4v-avc-aac.m4v", "m4a-itunes-items.m4a"}) {
        SCOPED_TRACE(name);
        // Each call opens a fresh file and reader, so every model is built only from its own
        // flags.
        auto open = [&](uint32_t flags) {
            auto file = std::make_shared<stream_io::file_fs>();
            velora_io::abort_callback_impl abort;
            file->open(fixture(name).c_str(), stream_io::file_fs::open_mode_read, abort);
            SMp4Reader reader(file);
            auto model = std::make_unique<lib4pm::mp4file>();
            model->Mp4FileOpen(reader, true, flags);
            return model;
        };
        // The full open with every flag is the reference. The others use the flag set of one read
        // each: tag, subsong count and header.
        const auto full = open(lib4pm::open_flag::all);
        const auto tag = open(mp4_read_flags::tag);
        const auto count = open(mp4_read_flags::subsong_count);
        const auto header = open(mp4_read_flags::header);
        EXPECT_EQ(tag->get_tags(), full->get_tags());
        EXPECT_EQ(tag->covers.size(), full->covers.size());
        EXPECT_EQ(tag->has_nero_tags(), full->has_nero_tags());
        EXPECT_EQ(tag->duration, full->duration);
        EXPECT_EQ(count->get_chapter_count(), full->get_chapter_count());
        EXPECT_EQ(header->get_chapter_count(), full->get_chapter_count());
        // The header open must give the same bitrate, sample rate and media duration for every
        // track the full open has.
        for (size_t i = 0; i < full->get_track_count(); ++i) {
            const auto a = header->get_track_info(i), b = full->get_track_info(i);
            EXPECT_EQ(a.bitrate, b.bitrate);
            EXPECT_EQ(a.sample_rate, b.sample_rate);
            EXPECT_EQ(a.media_duration, b.media_duration);
            // The tag read loads no per-sample table of the audio (fragments aside, whose runs
            // give the duration).
            if (lib4pm::kind_is_audio(full->get_track_kind(i)) && full->trex_list.empty() &&
                std::string(name) != "mp4-fragmented.m4a") {
                EXPECT_TRUE(tag->tracks[i]->sample_sizes.empty());
                EXPECT_TRUE(tag->tracks[i]->chunk_offsets.empty());
                EXPECT_FALSE(full->tracks[i]->chunk_offsets.empty());
            }
        }
        // Chapter starts are compared only when there is more than one chapter.
        if (full->get_chapter_count() > 1) {
            for (size_t i = 0; i < full->get_chapter_count(); ++i)
                EXPECT_EQ(count->get_chapter_start(i), full->get_chapter_start(i));
        }
    }
}

// A file built in memory, written to a temporary folder.
class Mp4FileCrafted : public ::testing::Test {
protected:
    // Writes the bytes into the test's temporary folder and returns the path. Tests that keep
    // several files alive pass distinct names so a later write does not overwrite an earlier one.
    std::string write(const bytes& data, const char* name = "crafted.m4a") {
        const std::string path = dir.file(name);
        velora_test::write_whole_file(path, std::string(data.begin(), data.end()));
        return path;
    }
    velora_test::temp_folder dir;
};

TEST_F(Mp4FileCrafted, TagSizeCountAndCovers) {
    // Sixteen bytes: the PNG signature and the start of an IHDR chunk. That is enough for the
    // cover's type to be sniffed from data type 0.
    const bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    // The cover item holds two data boxes: the PNG under data type 0, and ten 0xFF bytes under
    // data type 13.
    const bytes items = cat({text_item("\251nam", "Song"),
                             box("trkn", data_box(0, writer().u16(0).u16(3).u16(12).u16(0))),
                             box("covr", {data_box(0, png), data_box(13, bytes(10, 0xFF))}),
                             text_item("\251lyr", "one\r\ntwo\rthree")});
    const read_result r(
        write(movie(cat({mvhd(1000, 5000), aac_track(), box("udta", meta_ilst(items))}))));
    ASSERT_EQ(r.tag, 1);
    // 5 + 4 (TITLE), 5 + 1 (track), 11 + 2 (totaltracks), 6 + 14 (LYRICS), 16 + 10 (covers).
    EXPECT_EQ(r.info("tag_size_prepended"),
              std::to_string(5 + 4 + 5 + 1 + 11 + 2 + 6 + 14 + 16 + 10));
    // Both CR LF and a lone CR become LF in the read lyrics.
    EXPECT_EQ(r.values("UNSYNCEDLYRICS"), values_t{"one\ntwo\nthree"});
    ASSERT_EQ(r.meta.CoverGetCount(), 1u);  // the 10-byte picture is counted, not added
    std::shared_ptr<meta_data::IMetaDataCover> cover;
    r.meta.CoverGet(0, cover);
    EXPECT_STREQ(cover->GetMimeType(), "image/png");  // sniffed: data type 0
}

TEST_F(Mp4FileCrafted, NoItemsAndTechnicalItems) {
    // A movie with no udta still gives a successful tag read, with a prepended tag size of zero
    // and one subsong.
    const read_result empty(write(movie(cat({mvhd(1000, 5000), aac_track()}))));
    EXPECT_EQ(empty.tag, 1);
    EXPECT_EQ(empty.info("tag"), "MP4");
    EXPECT_EQ(empty.info("tag_size_prepended"), "0");
    EXPECT_EQ(empty.info("subsong_count"), "1");

    // The encoder item and the cdec freeform item become info entries, not meta fields. The
    // replaygain freeform item under its own namespace becomes a meta field named by its key.
    const bytes items =
        cat({text_item("\251too", "Lavf59"), freeform("com.apple.iTunes", "cdec", "ndaudio 1.1"),
             freeform("org.hydrogenaudio.replaygain", "replaygain_album_gain", "-1 dB")});
    const read_result r(
        write(movie(cat({mvhd(1000, 5000), aac_track(), box("udta", meta_ilst(items))})), "t.m4a"));
    EXPECT_EQ(r.info("tool"), "Lavf59");
    EXPECT_EQ(r.info("cdec"), "ndaudio 1.1");
    EXPECT_EQ(r.values("replaygain_album_gain"), values_t{"-1 dB"});
    EXPECT_FALSE(r.meta.MetaExists("tool"));

    // Read again into the same record, a file without them leaves none of them there.
    meta_data::SMetaData_v2 again;
    // The record starts as a copy of the tagged read. Re-reading a file without those items must
    // clear tool and cdec rather than keep the old values.
    again.Copy(r.meta);
    velora_io::abort_callback_impl abort;
    meta_data::SMetaDataInMemoryStore store;
    const std::string plain = write(movie(cat({mvhd(1000, 5000), aac_track()})), "plain.m4a");
    ASSERT_EQ(SMp4File().ReadTag(plain.c_str(), 0, again, -1, store, abort), 1);
    EXPECT_STREQ(again.InfoGet("tool"), "");
    EXPECT_STREQ(again.InfoGet("cdec"), "");
}

TEST_F(Mp4FileCrafted, FailuresAreLoggedAndReported) {
    log_capture log;
    const std::string missing = dir.file("missing.m4a");
    // A path that does not exist makes both reads return -1.
    const read_result r(missing);
    EXPECT_EQ(r.tag, -1);
    EXPECT_EQ(r.header, -1);
    // A file holding only an ftyp fails the tag read. The last log line names the header-read
    // exception and the missing moov box.
    const read_result no_moov(write(box("ftyp", bytes(8, 'a')), "nomoov.m4a"));
    EXPECT_EQ(no_moov.tag, -1);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().find("Library exception during reading of MP4 header from file"),
              std::string::npos);
    EXPECT_NE(log.lines.back().find("moov box not found"), std::string::npos);
    // A file without usable tracks: the header read fails, the tag read does not.
    const read_result no_tracks(write(movie(cat({mvhd(1000, 5000)})), "notracks.m4a"));
    EXPECT_EQ(no_tracks.header, -1);
    SMp4File handler;
    velora_io::abort_callback_impl abort;
    // The count starts at 7. A subsong query on a missing file returns -1 and adds no log line.
    uint32_t count = 7;
    const size_t before = log.lines.size();
    EXPECT_EQ(handler.GetSubsongCount(missing.c_str(), count, abort), -1);
    EXPECT_EQ(log.lines.size(), before);  // silent
}

// Damaged layouts made from a real file: each is refused or read, never a crash.
TEST_F(Mp4FileCrafted, DamagedFilesAreRefusedCleanly) {
    log_capture quiet;
    const std::string good = velora_test::read_whole_file(fixture("m4a-aac-tagged.m4a"));
    const bytes original(good.begin(), good.end());
    // Scans from byte 4 for the first occurrence of the four type characters and returns the
    // offset of the size field just before them, or 0 when none is found.
    auto find_box = [&](const bytes& data, const char* type) {
        for (size_t i = 4; i + 4 <= data.size(); ++i)
            if (std::memcmp(&data[i], type, 4) == 0)
                return i - 4;
        return size_t{0};
    };
    // Stores v big-endian at the offset, most significant byte first.
    auto set_u32 = [](bytes& data, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    std::vector<std::pair<const char*, bytes>> cases;
    {
        bytes b = original;  // a child larger than its parent
        set_u32(b, find_box(b, "stsd"), 0x7FFFFFF0);
        cases.emplace_back("stsd larger than its parent", b);
    }
    {
        bytes b = original;  // "moov" claims the 64-bit size form with a short 64-bit size
        const size_t moov = find_box(b, "moov");
        set_u32(b, moov, 1);
        cases.emplace_back("64-bit size inside the file", b);
        // Cutting at moov plus 12 keeps the size of 1, the type and only four of the eight bytes
        // of the extended size.
        b.resize(moov + 12);
        cases.emplace_back("short 64-bit size at the end", b);
    }
    {
        bytes b = original;  // nested boxes past the end of the file
        // Both udta and its enclosing moov are given sizes that reach past the end of the file.
        set_u32(b, find_box(b, "udta"), 0x00100000);
        set_u32(b, find_box(b, "moov"), 0x00200000);
        cases.emplace_back("nested boxes past the end", b);
    }
    {
        bytes b = original;  // the media data cut short (the movie box is in front)
        b.resize(find_box(b, "mdat") + 100);
        cases.emplace_back("truncated mdat", b);
    }
    {
        const std::string end = velora_test::read_whole_file(fixture("m4a-moov-end.m4a"));
        bytes b(end.begin(), end.end());
        b.resize(find_box(b, "mdat") + 100);
        cases.emplace_back("truncated mdat before moov", b);
    }
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        const read_result r(write(data, "damaged.m4a"));
        // Each damaged layout yields either success or failure from both reads; no other result is
        // accepted.
        EXPECT_TRUE(r.tag == 1 || r.tag == -1);
        EXPECT_TRUE(r.header == 1 || r.header == -1);
    }
    // The truncated media data behind the movie box still reads; in front of it nothing does.
    EXPECT_EQ(read_result(write(cases[4].second, "a.m4a")).header, 1);
    EXPECT_EQ(read_result(write(cases[5].second, "b.m4a")).tag, -1);
}

// An item-list item whose size does not fit: cut at the list's end, the first item took the
// items behind it for its value (read many times over) and a save buried them inside it. The
// whole file is refused instead: no read, and a write leaves every byte as it was.
TEST_F(Mp4FileCrafted, ItemSizeFaultsRefuseTheWholeFile) {
    log_capture quiet;
    const std::string good = velora_test::read_whole_file(fixture("m4a-aac-tagged.m4a"));
    // Finds the first occurrence of the type string and returns the offset of the size field four
    // bytes before it.
    const auto at = [&](const char* type) { return good.find(type) - 4; };
    const auto with_u32 = [&](size_t offset, uint32_t value) {
        std::string b = good;
        for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<char>(value >> (24 - 8 * i));
        return b;
    };
    const size_t first_item = at("ilst") + 8;  // "\251nam", followed by 16 intact items
    ASSERT_EQ(good.compare(first_item + 4, 4, "\251nam"), 0);
    // Sizes are read big-endian from the unmodified file, so each case below is derived from the
    // real layout.
    const uint32_t title_size =
        lib4pm::load_be32(reinterpret_cast<const uint8_t*>(good.data() + first_item));
    const uint32_t list_size =
        lib4pm::load_be32(reinterpret_cast<const uint8_t*>(good.data() + at("ilst")));
    const uint32_t covr_size =
        lib4pm::load_be32(reinterpret_cast<const uint8_t*>(good.data() + at("covr")));
    // list_size - 8 + 1 makes the first item end one byte past the list's content. For example, a
    // 1000-byte list has 992 bytes of content, and an item of 993 overruns it by one. title_size -
    // 8 + 1 does the same to the data box inside its item, and likewise for the cover item.
    const std::pair<const char*, std::string> cases[] = {
        {"item past the list", with_u32(first_item, 0x00FFFFFF)},
        {"item one byte past the list", with_u32(first_item, list_size - 8 + 1)},
        {"item smaller than its header", with_u32(first_item, 4)},
        {"item of size 0", with_u32(first_item, 0)},
        {"data box past its item", with_u32(first_item + 8, title_size - 8 + 1)},
        // The covers are not read for the stream information or a write: checked all the same.
        {"cover data box past its item", with_u32(at("covr") + 8, covr_size - 8 + 1)},
    };
    for (const auto& [what, damaged] : cases) {
        SCOPED_TRACE(what);
        const std::string path = dir.file("damaged.m4a");
        velora_test::write_whole_file(path, damaged);
        SAudioFile facade;
        velora_io::abort_callback_impl abort;
        meta_data::SMetaData_v2 record;
        meta_data::SMetaDataInMemoryStore store;
        // The facade read fails, no TITLE leaks into the record, and tag_read begins with the
        // damaged-list error (rfind at position 0 is a prefix test).
        EXPECT_EQ(facade.ReadData(path.c_str(), 0, record, -1, store, abort), kAudioFileFailed);
        EXPECT_FALSE(record.MetaExists("TITLE"));
        EXPECT_EQ(std::string(record.InfoGet("tag_read")).rfind("ERROR: damaged item list", 0), 0u);
        uint32_t count = 0;
        EXPECT_EQ(facade.GetSubsongCount(path.c_str(), count, abort), kAudioFileFailed);
        record.MetaSet("GENRE", "Jazz");
        // Neither a write nor a tag removal may report success, and the file must come back byte
        // for byte as it was written.
        EXPECT_NE(facade.WriteTag(path.c_str(), 0, record, -1, store, abort), kAudioFileDone);
        EXPECT_NE(facade.RemoveTag(path.c_str(), 0, -1, abort), kAudioFileDone);
        EXPECT_TRUE(velora_test::read_whole_file(path) == damaged);
    }
}

// Every single-byte change of the movie box and every cut of the file: the library either
// opens the model or raises its own exception. The sanitizer build turns any overrun into a
// failure.
TEST(Mp4FileRobustness, MutatedFixtures) {
    for (const char* name :
         {"m4a-aac-tagged.m4a", "m4b-chapters.m4b", "m4b-nero.m4b", "mp4-fragmented.m4a"}) {
        SCOPED_TRACE(name);
        const std::string text = velora_test::read_whole_file(fixture(name));
        const bytes original(text.begin(), text.end());
        // Only lib4pm::exception is caught. Any other exception escapes and fails the test, as
        // does any crash.
        auto try_open = [](const bytes& data) {
            memory_file reader(data);
            lib4pm::mp4file model;
            try {
                model.Mp4FileOpen(reader, true, lib4pm::open_flag::all);
                for (size_t i = 0; i < model.get_track_count(); ++i) model.get_track_info(i);
                for (size_t i = 0; i < model.get_chapter_count(); ++i) {
                    model.get_chapter_start(i);
                    model.get_chapter_end(i);
                }
            } catch (const lib4pm::exception&) {
            }
        };
        // Every prefix whose length is a multiple of 13, starting with the empty file.
        for (size_t cut = 0; cut < original.size(); cut += 13) {
            try_open(bytes(original.begin(), original.begin() + cut));
        }
        // Media data is never parsed: only the other boxes are mutated.
        std::vector<bool> media(original.size(), false);
        for (size_t pos = 0; pos + 8 <= original.size();) {
            const uint32_t size = lib4pm::load_be32(&original[pos]);
            if (size < 8)
                break;
            if (std::memcmp(&original[pos + 4], "mdat", 4) == 0)
                std::fill(media.begin() + pos + 8,
                          media.begin() + std::min<size_t>(pos + size, original.size()), true);
            pos += size;
        }
        for (size_t at = 0; at < original.size(); ++at) {
            if (media[at])
                continue;
            // Three mutations per byte: set to 0x00, set to 0xFF, and the original with bit 0x40
            // flipped.
            for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t(original[at] ^ 0x40)}) {
                bytes mutated = original;
                mutated[at] = value;
                try_open(mutated);
            }
        }
    }
}

}  // namespace
