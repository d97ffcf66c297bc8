#include "formats/wav_file.h"

#include "chunk_test_util.h"
#include "core/field_mapping.h"
#include "core/payload_store.h"
#include "formats/riff_chunk_file.h"
#include "id3v2/id3v2_bytes.h"
#include "support/fault_sweep.h"
#include "support/lock_holder.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef VELORA_HAVE_TAGLIB
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/wavfile.h>
#endif

using namespace chunk_test;

namespace {

class WavFileTest : public ::testing::Test {
protected:
    std::unique_ptr<meta_data::SMetaData_v2> Read(const std::string& path,
                                                  VLAudioFileResult* header = nullptr) {
        auto record = std::make_unique<meta_data::SMetaData_v2>();
        EXPECT_EQ(wav.ReadTag(path.c_str(), 0, *record, -1, store, abort), 1);
        const VLAudioFileResult result = wav.ReadHeader(path.c_str(), 0, *record, abort);
        if (header)
            *header = result;
        return record;
    }

    static meta_data::SMetaData_v2* Tagged(meta_data::SMetaData_v2& record) {
        record.MetaSet("TITLE", "Title Café");
        record.MetaSet("ARTIST", "Artist");
        record.MetaSet("ALBUM", "Album");
        record.MetaSet("TRACK", "3");
        record.MetaSet("GENRE", "Ambient");
        record.MetaSet("COMMENT", "Comment");
        return &record;
    }

    // The "data" chunk: the audio must leave every write exactly as it came.
    static bytes Audio(const std::string& path) { return FindChunk(ReadAll(path), "data"); }

    static void ExpectOneTagEach(const bytes& file) {
        int info = 0, id3 = 0;
        for (const WalkedChunk& chunk : Walk(file)) {
            const bytes data = ChunkBytes(file, chunk);
            if (chunk.name == "LIST" && data.size() >= 4 &&
                bytes(data.begin(), data.begin() + 4) == Text("INFO"))
                ++info;
            if (chunk.name == "id3 " || chunk.name == "ID3 ")
                ++id3;
        }
        EXPECT_EQ(info, 1);
        EXPECT_EQ(id3, 1);
        const WalkedChunk last = Walk(file).back();
        EXPECT_EQ(last.data_offset + last.size + last.size % 2, file.size());
        EXPECT_EQ(GetU32(file, 4, true), file.size() - 8);
    }

    // The bytes of the file's INFO list after its "INFO".
    static bytes InfoSubchunks(const bytes& file) {
        for (const WalkedChunk& chunk : Walk(file)) {
            const bytes data = ChunkBytes(file, chunk);
            if (chunk.name == "LIST" && data.size() >= 4 &&
                bytes(data.begin(), data.begin() + 4) == Text("INFO"))
                return bytes(data.begin() + 4, data.end());
        }
        return {};
    }

    static bytes Terminated(const std::string& text) { return Text(text + std::string(1, '\0')); }

    SWavFile wav;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
    velora_test::temp_folder dir;
    velora_test::log_capture log;
};

TEST_F(WavFileTest, StreamInformation) {
    struct Case {
        const char* fixture;
        const char* codec;
        const char* mode;
        int64_t bitrate;
        int64_t seconds;
        int64_t bits;
        int64_t rate;
    };
    const Case cases[] = {
        {"wav-stereo-1s.wav", "PCM", "Stereo", 1411, 1, 16, 44100},
        {"wav-plain.wav", "PCM", "Mono", 128, 0, 16, 8000},
        {"wav-float.wav", "PCM (floating-point)", "Mono", 256, 0, 32, 8000},
        {"wav-alaw.wav", "ALAW", "Mono", 64, 0, 8, 8000},
        // Extensible: the sub-format GUID gives float and PCM.
        {"wav-float-extensible.wav", "PCM (floating-point)", "Mono", 256, 0, 32, 8000},
        {"wav-extensible-24bit.wav", "PCM", "4", 768, 0, 24, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        VLAudioFileResult result = 0;
        const auto got = Read(Fixture(c.fixture), &result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(Info(*got, "codec"), c.codec);
        EXPECT_EQ(Info(*got, "mode"), c.mode);
        EXPECT_EQ(got->InfoGetInt("bitrate"), c.bitrate);
        EXPECT_EQ(got->InfoGetInt("length_seconds"), c.seconds);
        EXPECT_EQ(got->InfoGetInt("bitspersample"), c.bits);
        EXPECT_EQ(got->InfoGetInt("samplerate"), c.rate);
        EXPECT_EQ(Info(*got, "vbr"), "CBR");
        EXPECT_EQ(Info(*got, "subsong_count"), "1");
    }
}

TEST_F(WavFileTest, StreamInformationEdgeCases) {
    const auto fmt = [](uint16_t tag, uint16_t channels, uint32_t rate, uint32_t bytes_per_second,
                        uint16_t bits, size_t extra = 0) {
        bytes out = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(channels), uint8_t(channels >> 8)};
        PutU32(out, rate, true);
        PutU32(out, bytes_per_second, true);
        out.insert(out.end(), {4, 0, uint8_t(bits), uint8_t(bits >> 8)});
        out.resize(out.size() + extra);
        return out;
    };
    bytes fact;
    PutU32(fact, 88200, true);
    struct Case {
        const char* what;
        std::vector<ChunkSpec> chunks;
        VLAudioFileResult result;
        const char* codec;
        int64_t bitrate;
        int64_t seconds;
    };
    const Case cases[] = {
        {"extensible with an unknown sub-format and no fact",
         {{"fmt ", fmt(0xFFFE, 2, 44100, 176400, 16, 24)}, {"data", bytes(100)}},
         -2,
         "",
         0,
         0},
        {"extensible with a fact chunk",
         {{"fmt ", fmt(0xFFFE, 2, 44100, 176400, 16, 24)}, {"fact", fact}, {"data", bytes(100)}},
         1,
         "WAV",
         0,
         2},
        {"0 channels falls back to the byte rate",
         {{"fmt ", fmt(1, 0, 44100, 1000, 16)}, {"data", bytes(3000)}},
         1,
         "PCM",
         8,
         3},
        {"0 channels and no byte rate",
         {{"fmt ", fmt(1, 0, 44100, 0, 16)}, {"data", bytes(3000)}},
         1,
         "PCM",
         0,
         0},
        {"short format chunk", {{"fmt ", bytes(14)}, {"data", bytes(10)}}, -2, "", 0, 0},
        {"no data chunk", {{"fmt ", fmt(1, 1, 8000, 16000, 16)}}, -2, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("edge.wav");
        WriteAll(path, BuildForm(c.chunks));
        VLAudioFileResult result = 0;
        const auto got = Read(path, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Info(*got, "codec"), c.codec);
        EXPECT_EQ(got->InfoGetInt("bitrate"), c.bitrate);
        EXPECT_EQ(got->InfoGetInt("length_seconds"), c.seconds);
    }

    // An odd data chunk counts its pad byte.
    const std::string odd = dir.file("odd.wav");
    WriteAll(odd, BuildForm({{"fmt ", fmt(1, 1, 1, 0, 8)}, {"data", bytes(3)}}));
    EXPECT_EQ(Read(odd)->InfoGetInt("bitrate"), 8 * 4 / 4000 + 0);
    EXPECT_EQ(Read(odd)->InfoGetInt("length_seconds"), 4);

    // A damaged chunk list fails the header read and says why in "tag_read".
    const std::string bad = dir.file("bad.wav");
    WriteAll(bad, BuildForm({{"fmt ", fmt(1, 1, 8000, 16000, 16)}, {"da\x01a", bytes(4)}}));
    meta_data::SMetaData_v2 record;
    EXPECT_EQ(wav.ReadHeader(bad.c_str(), 0, record, abort), -1);
    EXPECT_EQ(Info(record, "tag_read"), "ERROR: Unsupported format or corrupted file");
    EXPECT_NE(log.errors.back().find("Exception at reading WAV header from '" + bad + "'"),
              std::string::npos);
}

TEST_F(WavFileTest, ReadsInfoAndId3WithId3Winning) {
    const auto info = Read(Fixture("wav-info.wav"));
    EXPECT_EQ(Field(*info, "TITLE"), "WAV Info Café");
    EXPECT_EQ(Field(*info, "ARTIST"), "Björk");
    EXPECT_EQ(Field(*info, "ALBUM"), "INFO Album");
    EXPECT_EQ(Info(*info, "tag"), "RIFF");
    EXPECT_EQ(Info(*info, "tag_read"), "RIFF");
    EXPECT_GT(info->InfoGetInt("tag_size_prepended"), 0);

    const auto id3 = Read(Fixture("wav-id3.wav"));
    EXPECT_EQ(Field(*id3, "TITLE"), "WAVE Café 🎧");
    EXPECT_EQ(Info(*id3, "tag_read"), "ID3v2.3");
    EXPECT_EQ(Info(*id3, "tag"), "ID3v2.3");
    EXPECT_EQ(id3->CoverGetCount(), 1u);

    // An INFO list in front of an "id3 " chunk: the ID3v2 fields replace the INFO fields.
    using namespace id3v2_bytes;
    const Bytes tag = Tag(3, 0, Frame23("TIT2", B({0}) + S("From ID3")));
    const std::string both = dir.file("both.wav");
    WriteAll(both, BuildForm({{"fmt ", FindChunk(ReadAll(Fixture("wav-plain.wav")), "fmt ")},
                              {"LIST", Text(std::string("INFOIART\4\0\0\0Art\0", 16))},
                              {"data", bytes(8)},
                              {"id3 ", tag}}));
    const auto got = Read(both);
    EXPECT_EQ(Field(*got, "TITLE"), "From ID3");
    EXPECT_FALSE(got->MetaExists("ARTIST"));
    EXPECT_EQ(Info(*got, "tag"), "RIFF ID3v2.3");
    EXPECT_EQ(Info(*got, "tag_read"), "ID3v2.3");
    EXPECT_EQ(got->InfoGetInt("tag_size_appended"), int64_t(tag.size()));
}

TEST_F(WavFileTest, WriteAppendsOneInfoListAndOneId3ChunkAndKeepsTheAudio) {
    const std::string path = dir.copy_fixture("wav-plain.wav", "plain.wav");
    const bytes audio = Audio(path);
    meta_data::SMetaData_v2 record;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        record.MetaSet("TITLE", ("Title Café " + std::to_string(round)).c_str());
        record.MetaSet("ARTIST", "Artist");
        ASSERT_EQ(wav.WriteTag(path.c_str(), 0, record, -1, store, abort), 1);
        const bytes file = ReadAll(path);
        EXPECT_EQ(ChunkNames(file), (std::vector<std::string>{"fmt ", "data", "LIST", "id3 "}));
        ExpectOneTagEach(file);
        EXPECT_EQ(Audio(path), audio);
        const auto back = Read(path);
        EXPECT_EQ(Field(*back, "TITLE"), "Title Café " + std::to_string(round));
        EXPECT_EQ(Info(*back, "tag"), "RIFF ID3v2.4");
    }
    // The INFO title is Windows-1252.
    const bytes list = FindChunk(ReadAll(path), "LIST");
    const bytes title = Text(std::string_view("INAM\x0d\0\0\0Title Caf\xe9 2\0", 21));
    EXPECT_NE(std::search(list.begin(), list.end(), title.begin(), title.end()), list.end());
}

TEST_F(WavFileTest, WriteInFrontOfTheAudioKeepsOtherListsAndUnknownInfoEntries) {
    // INFO before "data", then "cue " and a LIST of type adtl.
    const std::string path = dir.copy_fixture("wav-info-adtl.wav", "adtl.wav");
    const bytes audio = Audio(path);
    const bytes adtl = ChunkBytes(ReadAll(path), Walk(ReadAll(path)).back());
    auto got = Read(path);
    EXPECT_EQ(Field(*got, "TITLE"), "Café");  // Windows-1252 in the file
    got->MetaSet("ARTIST", "Someone");
    ASSERT_EQ(wav.WriteTag(path.c_str(), 0, *got, -1, store, abort), 1);

    const bytes file = ReadAll(path);
    EXPECT_EQ(ChunkNames(file),
              (std::vector<std::string>{"fmt ", "data", "cue ", "LIST", "LIST", "id3 "}));
    ExpectOneTagEach(file);
    EXPECT_EQ(Audio(path), audio);
    EXPECT_EQ(ChunkBytes(file, Walk(file)[3]), adtl);
    const bytes info = ChunkBytes(file, Walk(file)[4]);
    // The title left as it was keeps its sub-chunk and place; the new artist comes last.
    EXPECT_EQ(info, Text(std::string("INFOINAM\x05\0\0\0Caf\xe9\0\0"
                                     "ISFT\x0f\0\0\0Velora fixture\0\0IART\x08\0\0\0Someone\0",
                                     4 + 14 + 24 + 16)));
    EXPECT_EQ(dir.path().size() > 0, true);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);

    // Removing drops the tags and keeps the adtl list.
    ASSERT_EQ(wav.RemoveTag(path.c_str(), 0, -1, abort), 1);
    const bytes removed = ReadAll(path);
    EXPECT_EQ(ChunkNames(removed), (std::vector<std::string>{"fmt ", "data", "cue ", "LIST"}));
    EXPECT_EQ(ChunkBytes(removed, Walk(removed)[3]), adtl);
    EXPECT_EQ(GetU32(removed, 4, true), removed.size() - 8);
    EXPECT_EQ(Audio(path), audio);
}

// ffmpeg writes INFO as UTF-8 (this fixture: each text zero-terminated, the track as IPRT). A save
// of the album replaces the album's sub-chunk in its place, in UTF-8, and leaves every other byte
// of the list as it was; TagLib reads the list as typed.
TEST_F(WavFileTest, SaveOfTheAlbumChangesOnlyTheAlbumOfAnFfmpegInfoList) {
    const std::string path = dir.copy_fixture("wav-info.wav", "ffmpeg.wav");
    const bytes before = InfoSubchunks(ReadAll(path));
    const std::string album = "新しいアルバム";
    auto record = Read(path);
    record->MetaSet("ALBUM", album.c_str());
    ASSERT_EQ(wav.WriteTag(path.c_str(), 0, *record, -1, store, abort), 1);

    const bytes old_album = Sub("IPRD", Terminated("INFO Album"));
    bytes expected = before;
    const auto at =
        std::search(expected.begin(), expected.end(), old_album.begin(), old_album.end());
    ASSERT_NE(at, expected.end());
    const bytes new_album = Sub("IPRD", Terminated(album));
    expected.insert(expected.erase(at, at + static_cast<std::ptrdiff_t>(old_album.size())),
                    new_album.begin(), new_album.end());
    EXPECT_EQ(InfoSubchunks(ReadAll(path)), expected);
    EXPECT_EQ(Field(*Read(path), "ALBUM"), album);
#ifdef VELORA_HAVE_TAGLIB
    TagLib::RIFF::WAV::File file(path.c_str());
    ASSERT_TRUE(file.hasInfoTag());
    EXPECT_EQ(file.InfoTag()->album().to8Bit(true), album);
    EXPECT_EQ(file.InfoTag()->title().to8Bit(true), "WAV Info Café");
    EXPECT_EQ(file.InfoTag()->artist().to8Bit(true), "Björk");
    EXPECT_EQ(file.InfoTag()->fieldListMap()["IPRT"].to8Bit(true), "3");
#endif
}

// A Windows-1252 list with a text without terminator, an odd size without pad byte, an unknown
// identifier and IPRT: the untouched sub-chunks keep their bytes (the odd one gains its pad
// byte), a title that Windows-1252 cannot hold goes as UTF-8 in its place (never "?"), and a new
// album that it can hold goes as Windows-1252 at the end.
TEST_F(WavFileTest, CodePageListKeepsItsOddEntriesAndNeverWritesQuestionMarks) {
    const bytes kept = Cat(
        {Sub("IART", Text("Odd")), Sub("ISFT", Terminated("tool")), Sub("IPRT", Terminated("7"))});
    const std::string path = dir.file("cp1252.wav");
    WriteAll(
        path,
        BuildForm({{"fmt ", FindChunk(ReadAll(Fixture("wav-plain.wav")), "fmt ")},
                   {"LIST", Cat({Text("INFO"), Sub("INAM", Text("Caf\xE9")),
                                 Sub("IART", Text("Odd"), false), Sub("ISFT", Terminated("tool")),
                                 Sub("IPRT", Terminated("7"))})},
                   {"data", bytes(16)}}));
    auto record = Read(path);
    EXPECT_EQ(Field(*record, "TITLE"), "Café");
    EXPECT_EQ(Field(*record, "ARTIST"), "Odd");
    const std::string title = "日本語のタイトル";
    record->MetaSet("TITLE", title.c_str());
    record->MetaSet("ALBUM", "Ünïcode");
    ASSERT_EQ(wav.WriteTag(path.c_str(), 0, *record, -1, store, abort), 1);

    EXPECT_EQ(InfoSubchunks(ReadAll(path)), Cat({Sub("INAM", Terminated(title)), kept,
                                                 Sub("IPRD", Text(std::string("\xDCn\xEF"
                                                                              "code\0",
                                                                              8)))}));
#ifdef VELORA_HAVE_TAGLIB
    TagLib::RIFF::WAV::File file(path.c_str());
    ASSERT_TRUE(file.hasInfoTag());
    EXPECT_EQ(file.InfoTag()->title().to8Bit(true), title);
#endif
    // The engine reads the list back as typed once the ID3v2 chunk is gone.
    std::vector<ChunkSpec> chunks;
    const bytes file_bytes = ReadAll(path);
    for (const WalkedChunk& chunk : Walk(file_bytes)) {
        if (chunk.name != "id3 ")
            chunks.push_back({chunk.name, ChunkBytes(file_bytes, chunk)});
    }
    WriteAll(path, BuildForm(chunks));
    const auto info_only = Read(path);
    EXPECT_EQ(Info(*info_only, "tag_read"), "RIFF");
    EXPECT_EQ(Field(*info_only, "TITLE"), title);
    EXPECT_EQ(Field(*info_only, "ALBUM"), "Ünïcode");
}

// A file with two INFO lists, one in front of the audio and one a tool appended behind it, in
// the two shapes seen: title and artist in front, or only the encoder there. Every list is read,
// the first list's value winning where both hold a field (the second list's title); a save of
// the year leaves one INFO list that keeps every other value, and the unknown sub-chunks of both,
// as they were, and TagLib reads it so.
TEST_F(WavFileTest, EveryInfoListIsReadAndASaveKeepsThemAllInOne) {
    const bytes tail = Cat({Sub("IPRD", Terminated("Album")), Sub("ICMT", Terminated("Comment")),
                            Sub("ITRK", Terminated("5")), Sub("ICRD", Terminated("1970"))});
    const bytes genre = Sub("IGNR", Terminated("Rock"));
    const bytes appender = Sub("ISFT", Terminated("appender"));
    struct shape {
        const char* name;
        bytes first;
        bytes second_front;  // the second list's title (and artist), in front of the rest
        bytes kept_front;    // what a save keeps of it: what the first list does not shadow
        const char* title;
        const char* artist;
    };
    const shape shapes[] = {
        {"title and artist in front",
         Cat({Sub("INAM", Terminated("First title")), Sub("IART", Terminated("First artist")),
              Sub("IXYZ", Terminated("own"))}),
         Sub("INAM", Terminated("Second title")), bytes(), "First title", "First artist"},
        {"only the encoder in front", Sub("ISFT", Terminated("Lavf60.16.100")),
         Cat({Sub("INAM", Terminated("Second title")), Sub("IART", Terminated("Second artist"))}),
         Cat({Sub("INAM", Terminated("Second title")), Sub("IART", Terminated("Second artist"))}),
         "Second title", "Second artist"},
    };
    const bytes fmt = FindChunk(ReadAll(Fixture("wav-plain.wav")), "fmt ");
    for (const shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string path = dir.file("two-lists.wav");
        const bytes second = Cat({shape.second_front, tail, genre, appender});
        WriteAll(path, BuildForm({{"fmt ", fmt},
                                  {"LIST", Cat({Text("INFO"), shape.first})},
                                  {"data", bytes(64, 7)},
                                  {"LIST", Cat({Text("INFO"), second})}}));
        auto record = Read(path);
        EXPECT_EQ(Info(*record, "tag_read"), "RIFF");
        EXPECT_EQ(Field(*record, "TITLE"), shape.title);
        EXPECT_EQ(Field(*record, "ARTIST"), shape.artist);
        EXPECT_EQ(Field(*record, "ALBUM"), "Album");
        EXPECT_EQ(Field(*record, "COMMENT"), "Comment");
        EXPECT_EQ(Field(*record, "TRACK"), "5");
        EXPECT_EQ(Field(*record, "YEAR"), "1970");
        EXPECT_EQ(Field(*record, "GENRE"), "Rock");

        record->MetaSet("YEAR", "1966");
        ASSERT_EQ(wav.WriteTag(path.c_str(), 0, *record, -1, store, abort), 1);
        const bytes file = ReadAll(path);
        ExpectOneTagEach(file);
        EXPECT_EQ(FindChunk(file, "data"), bytes(64, 7));
        // The year changes in its place.
        EXPECT_EQ(InfoSubchunks(file),
                  Cat({shape.first, shape.kept_front, Sub("IPRD", Terminated("Album")),
                       Sub("ICMT", Terminated("Comment")), Sub("ITRK", Terminated("5")),
                       Sub("ICRD", Terminated("1966")), genre, appender}));
        const auto back = Read(path);
        EXPECT_EQ(Field(*back, "TITLE"), shape.title);
        EXPECT_EQ(Field(*back, "ARTIST"), shape.artist);
        EXPECT_EQ(Field(*back, "ALBUM"), "Album");
        EXPECT_EQ(Field(*back, "COMMENT"), "Comment");
        EXPECT_EQ(Field(*back, "TRACK"), "5");
        EXPECT_EQ(Field(*back, "YEAR"), "1966");
        EXPECT_EQ(Field(*back, "GENRE"), "Rock");
#ifdef VELORA_HAVE_TAGLIB
        TagLib::RIFF::WAV::File taglib(path.c_str());
        ASSERT_TRUE(taglib.hasInfoTag());
        const TagLib::RIFF::Info::Tag* info = taglib.InfoTag();
        EXPECT_EQ(info->title().to8Bit(true), shape.title);
        EXPECT_EQ(info->artist().to8Bit(true), shape.artist);
        EXPECT_EQ(info->album().to8Bit(true), "Album");
        EXPECT_EQ(info->comment().to8Bit(true), "Comment");
        EXPECT_EQ(info->genre().to8Bit(true), "Rock");
        EXPECT_EQ(info->year(), 1966u);
#endif
    }
}

// An ID3v2 chunk and an INFO list that differ: the read shows the ID3v2 tag. What the INFO list
// holds beyond it (artist, comment, date, genre, track) or otherwise (the title) stays through a
// save of the album; a changed track takes the place of IPRT as ITRK, a removed title goes.
TEST_F(WavFileTest, InfoValuesBehindAnId3TagStayWhileTheUserLeavesThemAlone) {
    using namespace id3v2_bytes;
    const bytes info =
        Cat({Sub("INAM", Terminated("Info title")), Sub("IART", Terminated("Info artist")),
             Sub("ICMT", Terminated("Info comment")), Sub("ICRD", Terminated("1999")),
             Sub("IGNR", Terminated("Jazz")), Sub("IPRT", Terminated("5"))});
    const Bytes tag = Tag(
        3, 0, Frame23("TIT2", B({0}) + S("ID3 title")) + Frame23("TALB", B({0}) + S("ID3 album")));
    const std::string path = dir.file("differ.wav");
    WriteAll(path, BuildForm({{"fmt ", FindChunk(ReadAll(Fixture("wav-plain.wav")), "fmt ")},
                              {"LIST", Cat({Text("INFO"), info})},
                              {"data", bytes(16)},
                              {"id3 ", tag}}));
    auto record = Read(path);
    EXPECT_EQ(Field(*record, "TITLE"), "ID3 title");
    EXPECT_FALSE(record->MetaExists("ARTIST"));
    record->MetaSet("ALBUM", "New album");
    ASSERT_EQ(wav.WriteTag(path.c_str(), 0, *record, -1, store, abort), 1);
    EXPECT_EQ(InfoSubchunks(ReadAll(path)), Cat({info, Sub("IPRD", Terminated("New album"))}));
    EXPECT_EQ(Field(*Read(path), "ALBUM"), "New album");

    record = Read(path);
    record->MetaSet("TRACK", "6");
    record->MetaRemove("TITLE");
    ASSERT_EQ(wav.WriteTag(path.c_str(), 0, *record, -1, store, abort), 1);
    EXPECT_EQ(InfoSubchunks(ReadAll(path)),
              Cat({Sub("IART", Terminated("Info artist")), Sub("ICMT", Terminated("Info comment")),
                   Sub("ICRD", Terminated("1999")), Sub("IGNR", Terminated("Jazz")),
                   Sub("ITRK", Terminated("6")), Sub("IPRD", Terminated("New album"))}));
    const auto back = Read(path);
    EXPECT_FALSE(back->MetaExists("TITLE"));
    EXPECT_EQ(Field(*back, "TRACK"), "6");
}

TEST_F(WavFileTest, RewriteKeepsUnmappedFramesAndMovesTheId3ChunkToTheEnd) {
    using namespace id3v2_bytes;
    const Bytes old_tag = Tag(
        3, 0, Frame23("TIT2", B({0}) + S("Old")) + Frame23("PRIV", S("owner") + B({0, 1, 2, 3})));
    const bytes fmt = FindChunk(ReadAll(Fixture("wav-plain.wav")), "fmt ");
    const std::string path = dir.file("mid.wav");
    WriteAll(
        path,
        BuildForm({{"fmt ", fmt}, {"data", bytes(64, 7)}, {"ID3 ", old_tag}, {"JUNK", bytes(6)}}));
    meta_data::SMetaData_v2 record;
    record.MetaSet("TITLE", "New");
    ASSERT_EQ(wav.WriteTag(path.c_str(), 0, record, -1, store, abort), 1);
    const bytes file = ReadAll(path);
    EXPECT_EQ(ChunkNames(file), (std::vector<std::string>{"fmt ", "data", "JUNK", "LIST", "ID3 "}));
    const bytes id3 = FindChunk(file, "ID3 ");
    const bytes priv = S("PRIV");
    EXPECT_NE(std::search(id3.begin(), id3.end(), priv.begin(), priv.end()), id3.end());
    const auto back = Read(path);
    EXPECT_EQ(Field(*back, "TITLE"), "New");
    EXPECT_EQ(FindChunk(file, "data"), bytes(64, 7));
}

TEST_F(WavFileTest, DamagedOldTagFailsTheWriteBeforeAnyChange) {
    using namespace id3v2_bytes;
    const Bytes broken = Tag(3, 0, Frame23("tit2", S("x")));  // lower-case identifier
    const std::string path = dir.file("broken.wav");
    const bytes original =
        BuildForm({{"fmt ", FindChunk(ReadAll(Fixture("wav-plain.wav")), "fmt ")},
                   {"LIST", Text(std::string("INFOINAM\2\0\0\0A\0", 14))},
                   {"data", bytes(10)},
                   {"id3 ", broken}});
    WriteAll(path, original);
    meta_data::SMetaData_v2 record;
    Tagged(record);
    EXPECT_EQ(wav.WriteTag(path.c_str(), 0, record, -1, store, abort), -1);
    EXPECT_EQ(ReadAll(path), original);
    EXPECT_NE(log.errors.back().find("Exception at writing WAV metadata to '" + path +
                                     "': ID3v2 tag parse error."),
              std::string::npos);
}

TEST_F(WavFileTest, LockedOrMissingFilesFail) {
    const std::string path = dir.copy_fixture("wav-plain.wav", "locked.wav");
    const bytes original = ReadAll(path);
    meta_data::SMetaData_v2 record;
    Tagged(record);
    velora_test::lock_holder holder(path);
    ASSERT_TRUE(holder.holds());
    EXPECT_EQ(wav.WriteTag(path.c_str(), 0, record, -1, store, abort), -1);
    EXPECT_EQ(wav.RemoveTag(path.c_str(), 0, -1, abort), -1);
    holder.release();
    EXPECT_EQ(ReadAll(path), original);

    const std::string gone = dir.file("gone.wav");
    EXPECT_EQ(wav.WriteTag(gone.c_str(), 0, record, -1, store, abort), -1);
    EXPECT_EQ(wav.ReadTag(gone.c_str(), 0, record, -1, store, abort), -1);
    EXPECT_FALSE(std::filesystem::exists(gone));
}

// Every write of the edit fails in turn, on the copy made for tags in front of the audio (where
// the copy takes the faults and the original is only read) and in place. When only that write
// fails, the file stays byte for byte as it was (the edit in place is staged and its old bytes
// written back); when every later write fails too, nothing can be written back in place, but the
// audio stays intact. A full disk is in full_disk_test.cpp.
TEST_F(WavFileTest, FaultsAtEveryWriteLeaveTheFileAsItWas) {
    for (const char* fixture : {"wav-id3.wav", "wav-info.wav"}) {
        SCOPED_TRACE(fixture);
        // This file's edit runs on a copy: the faults go to the copy, not to the original.
        const bool copy_path = std::string(fixture) == "wav-info.wav";
        const bytes original = ReadAll(Fixture(fixture));
        const bytes audio = FindChunk(original, "data");
        meta_data::SMetaData_v2 record;
        Tagged(record);
        const std::string path = dir.file("fault.wav");
        const auto seam = [&](const velora_test::file_wrapper& wrap) {
            if (!wrap || !copy_path) {
                riff_chunk_file_testing::set_file_wrapper(wrap);
                return;
            }
            riff_chunk_file_testing::set_file_wrapper(
                [wrap, files = 0](std::shared_ptr<stream_io::file> inner) mutable {
                    return ++files == 1 ? inner : wrap(inner);
                });
        };
        velora_test::sweep_write_faults(
            [&] { WriteAll(path, original); }, seam,
            [&] { return wav.WriteTag(path.c_str(), 0, record, -1, store, abort); },
            [&](int result, bool tripped, bool sticky) {
                const bytes after = ReadAll(path);
                EXPECT_EQ(FindChunk(after, "data"), audio);
                if (!tripped) {
                    EXPECT_EQ(result, 1);
                    ExpectOneTagEach(after);
                    return;
                }
                EXPECT_EQ(result, -1);
                if (copy_path || !sticky) {
                    EXPECT_EQ(after, original);
                }
            });
    }
}

#ifdef VELORA_HAVE_TAGLIB
TEST_F(WavFileTest, TagLibReadsWhatWasWritten) {
    for (const char* fixture : {"wav-plain.wav", "wav-id3.wav", "wav-info-adtl.wav"}) {
        SCOPED_TRACE(fixture);
        const std::string path = dir.copy_fixture(fixture, "interop.wav");
        meta_data::SMetaData_v2 record;
        Tagged(record);
        ASSERT_EQ(wav.WriteTag(path.c_str(), 0, record, -1, store, abort), 1);
        TagLib::RIFF::WAV::File file(path.c_str());
        ASSERT_TRUE(file.isValid());
        ASSERT_TRUE(file.hasID3v2Tag());
        ASSERT_TRUE(file.hasInfoTag());
        const TagLib::ID3v2::Tag* id3 = file.ID3v2Tag();
        EXPECT_EQ(id3->title().to8Bit(true), "Title Café");
        EXPECT_EQ(id3->artist().to8Bit(true), "Artist");
        EXPECT_EQ(id3->album().to8Bit(true), "Album");
        EXPECT_EQ(id3->track(), 3u);
        EXPECT_EQ(id3->genre().to8Bit(true), "Ambient");
        EXPECT_EQ(id3->comment().to8Bit(true), "Comment");
        const TagLib::RIFF::Info::Tag* info = file.InfoTag();
        EXPECT_EQ(info->artist().to8Bit(true), "Artist");
        EXPECT_EQ(info->album().to8Bit(true), "Album");
        // TagLib maps the track to IPRT; the engine writes ITRK (and reads both).
        EXPECT_EQ(info->fieldListMap()["ITRK"].to8Bit(true), "3");
        EXPECT_EQ(file.audioProperties()->sampleRate(), 8000);
    }
}
#endif

}  // namespace
