// Tags the engine writes, read back by TagLib: the same values for ID3v2.4, both ID3v2.3
// settings and ID3v1; the year as ID3v2.3 spreads it over its frames; and comment and lyrics
// languages, user-defined frames without a field and escaped genres through a save of another
// field. mutagen, where present, reads them too.
#include "core/file_fs.h"
#include "core/stream_memory.h"
#include "formats/id3v1.h"
#include "formats/id3v2/fields_to_id3v2.h"
#include "formats/id3v2/id3v2_bytes.h"
#include "formats/id3v2/id3v2_codec.h"
#include "formats/id3v2/id3v2_ratings.h"
#include "formats/id3v2/text_encoding.h"
#include "formats/mp3_file.h"
#include "handler/audio_file_handler.h"
#include "support/id3v2_setting.h"
#include "support/mutagen_script.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#ifdef VELORA_HAVE_TAGLIB
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/uniquefileidentifierframe.h>
#include <taglib/unknownframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>
#endif

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using velora_test::read_whole_file;
using velora_test::temp_folder;
using velora_test::write_whole_file;

#ifdef VELORA_HAVE_TAGLIB

velora_io::abort_callback_impl g_abort;

const char kTitle[] = "Caf\u00E9 \u00C6r\u00F8 \u591C\u660E\u3051 \U0001F3B5";
const char kArtist1[] = "Bj\u00F6rk";
const char kArtist2[] = "Sigur R\u00F3s";
const char kComment[] = "Fixture comment \u2013 \u00FCn\u00EFc\u00F6d\u00E9";
const char kLyrics[] = "\u4E00\u884C\u76EE\nSecond line";
const char kTrackId[] = "3f0e9c1a-5b2d-4c7e-9a8f-0123456789ab";

std::string Utf8(const TagLib::String& text) {
    return text.to8Bit(true);
}

std::string Text(TagLib::ID3v2::Tag& tag, const char* id) {
    const auto& frames = tag.frameListMap()[id];
    return frames.isEmpty() ? std::string() : Utf8(frames.front()->toString());
}

class ID3v2InteropTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        audio_ = read_whole_file(std::string(VELORA_FIXTURES_DIR) + "/mp3-cbr-info.mp3");
        cover_ = read_whole_file(std::string(VELORA_FIXTURES_DIR) + "/cover.png");
        path_ = folder_.file("interop.mp3");
        write_whole_file(path_, audio_);

        record_.MetaAdd("TITLE", kTitle);
        record_.MetaAdd("ARTIST", kArtist1);
        record_.MetaAdd("ARTIST", kArtist2);
        record_.MetaAdd("ALBUM", "\u591C\u660E\u3051\u306E\u6B4C \U0001F305");
        record_.MetaAdd("TRACK", "3/12");
        record_.MetaAdd("DISCNUMBER", "1/2");
        record_.MetaAdd("YEAR", "2021");
        record_.MetaAdd("GENRE", "Electronic");
        record_.MetaAdd("BPM", "120");
        record_.MetaAdd("COMMENT", kComment);
        record_.MetaAdd("COMMENT Notiz", "Gr\u00FC\u00DFe");
        record_.MetaAdd("UNSYNCEDLYRICS", (std::string("jpn||") + kLyrics).c_str());
        record_.MetaAdd("MUSICBRAINZ_ALBUMID", "album-id");
        record_.MetaAdd("MY FIELD", "one");
        record_.MetaAdd("POPULARIMETER", "someone@example.org|196|7");
        record_.MetaAdd("MUSICBRAINZ_TRACKID", kTrackId);

        auto cover = std::make_shared<meta_data::SMetaDataCover_v2>();
        cover->SetDescription("Front \u00C6r\u00F8 \u2605");
        cover->SetMimeType("image/png");
        cover->SetType(3);
        auto data = std::make_shared<meta_data::SMetaDataCoverData>();
        data->SetData(cover_.data(), cover_.size());
        record_.CoverAdd(cover, data, store_);
    }

    // Renders the record with the setting and puts the tag (and an ID3v1 tag) into the copy.
    void WriteTags(int32_t setting) {
        TID3v2Tag tag;
        FieldsToID3v2FramesAs(setting, tag, record_, store_);
        std::vector<uint8_t> bytes;
        stream_io::stream_writer_vector_append_ref_t<std::vector<uint8_t>> writer(bytes);
        WriteID3v2TagVersion(tag, setting == 3 ? 4 : 3, writer, 0, 16384, g_abort);
        stream_io::file_fs file;
        file.open(path_.c_str(), stream_io::file_fs::open_mode_write_existing, g_abort);
        ReplaceLeadingId3v2Tag(file, bytes.data(), bytes.size(), g_abort);
        meta_data::SMetaData_v2 v1;
        v1.MetaSet("Title", "Caf\u00E9 v1");
        v1.MetaSet("Artist", kArtist1);
        v1.MetaSet("Album", "v1 Album");
        v1.MetaSet("Year", "2021");
        v1.MetaSet("Comment", "v1 comment");
        v1.MetaSet("Track", "3/12");
        v1.MetaSet("Genre", "Rock");
        WriteID3v1(file, v1, g_abort);
        file.close();
        tag_size_ = bytes.size();
    }

    temp_folder folder_;
    std::string path_;
    std::string audio_;
    std::string cover_;
    size_t tag_size_ = 0;
    meta_data::SMetaData_v2 record_;
    meta_data::SMetaDataInMemoryStore store_;
};

TEST_P(ID3v2InteropTest, TagLibReadsTheSameValues) {
    const int32_t setting = GetParam();
    WriteTags(setting);

    // The audio is untouched between the two tags.
    const std::string written = read_whole_file(path_);
    ASSERT_EQ(written.size(), tag_size_ + audio_.size() + 128);
    EXPECT_TRUE(written.compare(tag_size_, audio_.size(), audio_) == 0);

    TagLib::MPEG::File file(path_.c_str(), true);
    ASSERT_TRUE(file.isValid());
    ASSERT_TRUE(file.hasID3v2Tag());
    EXPECT_NEAR(file.audioProperties()->lengthInMilliseconds(), 549, 30);
    TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
    EXPECT_EQ(tag.header()->majorVersion(), setting == 3 ? 4u : 3u);
    EXPECT_EQ(tag.header()->tagSize() + 10, tag_size_);

    EXPECT_EQ(Utf8(tag.title()), kTitle);
    EXPECT_EQ(Text(tag, "TALB"), "\u591C\u660E\u3051\u306E\u6B4C \U0001F305");
    EXPECT_EQ(Text(tag, "TRCK"), "3/12");
    EXPECT_EQ(Text(tag, "TPOS"), "1/2");
    EXPECT_EQ(Text(tag, "TBPM"), "120");
    EXPECT_EQ(Utf8(tag.genre()), "Electronic");
    EXPECT_EQ(tag.year(), 2021u);
    EXPECT_EQ(Text(tag, "TDRC"), "2021");  // TagLib reads an ID3v2.3 TYER as TDRC

    auto* artist =
        dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(tag.frameListMap()["TPE1"].front());
    ASSERT_NE(artist, nullptr);
    ASSERT_EQ(artist->fieldList().size(), 2u);
    EXPECT_EQ(Utf8(artist->fieldList()[0]), kArtist1);
    EXPECT_EQ(Utf8(artist->fieldList()[1]), kArtist2);
    // Setting 0 writes ISO-8859-1 where it can and UTF-16 where it must.
    const auto expected_encoding =
        setting == 3 ? TagLib::String::UTF8
                     : (setting == 1 ? TagLib::String::UTF16 : TagLib::String::Latin1);
    EXPECT_EQ(artist->textEncoding(), expected_encoding);

    const auto* comment = TagLib::ID3v2::CommentsFrame::findByDescription(&tag, "");
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(Utf8(comment->text()), kComment);
    EXPECT_EQ(comment->language(), TagLib::ByteVector("eng"));
    const auto* note = TagLib::ID3v2::CommentsFrame::findByDescription(&tag, "Notiz");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(Utf8(note->text()), "Gr\u00FC\u00DFe");

    const auto& lyrics_frames = tag.frameListMap()["USLT"];
    ASSERT_EQ(lyrics_frames.size(), 1u);
    const auto* lyrics =
        dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(lyrics_frames.front());
    ASSERT_NE(lyrics, nullptr);
    EXPECT_EQ(lyrics->language(), TagLib::ByteVector("jpn"));
    EXPECT_EQ(Utf8(lyrics->description()), "");
    EXPECT_EQ(Utf8(lyrics->text()), kLyrics);

    const auto* album_id =
        TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, "MusicBrainz Album Id");
    ASSERT_NE(album_id, nullptr);
    EXPECT_EQ(Utf8(album_id->fieldList().back()), "album-id");
    const auto* mine = TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, "MY FIELD");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(Utf8(mine->fieldList().back()), "one");

    const auto& popm_frames = tag.frameListMap()["POPM"];
    ASSERT_EQ(popm_frames.size(), 1u);
    const auto* popm = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(popm_frames.front());
    ASSERT_NE(popm, nullptr);
    EXPECT_EQ(Utf8(popm->email()), "someone@example.org");
    EXPECT_EQ(popm->rating(), 196);
    EXPECT_EQ(popm->counter(), 7u);

    const auto& ufid_frames = tag.frameListMap()["UFID"];
    ASSERT_EQ(ufid_frames.size(), 1u);
    const auto* ufid = dynamic_cast<TagLib::ID3v2::UniqueFileIdentifierFrame*>(ufid_frames.front());
    ASSERT_NE(ufid, nullptr);
    EXPECT_EQ(Utf8(ufid->owner()), std::string(MusicBrainzUfidOwner));
    EXPECT_EQ(std::string(ufid->identifier().data(), ufid->identifier().size()), kTrackId);

    const auto& pictures = tag.frameListMap()["APIC"];
    ASSERT_EQ(pictures.size(), 1u);
    const auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(Utf8(picture->mimeType()), "image/png");
    EXPECT_EQ(picture->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    EXPECT_EQ(Utf8(picture->description()), "Front \u00C6r\u00F8 \u2605");
    EXPECT_EQ(std::string(picture->picture().data(), picture->picture().size()), cover_);

    ASSERT_TRUE(file.hasID3v1Tag());
    TagLib::ID3v1::Tag& v1 = *file.ID3v1Tag();
    EXPECT_EQ(Utf8(v1.title()), "Caf\u00E9 v1");
    EXPECT_EQ(Utf8(v1.artist()), kArtist1);
    EXPECT_EQ(Utf8(v1.album()), "v1 Album");
    EXPECT_EQ(v1.year(), 2021u);
    EXPECT_EQ(Utf8(v1.comment()), "v1 comment");
    EXPECT_EQ(v1.track(), 3u);
    EXPECT_EQ(Utf8(v1.genre()), "Rock");
}

INSTANTIATE_TEST_SUITE_P(Settings, ID3v2InteropTest, ::testing::Values(3, 1, 0),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return info.param == 3   ? std::string("ID3v24Utf8")
                                    : info.param == 1 ? std::string("ID3v23Utf16")
                                                      : std::string("ID3v23Latin1");
                         });

// What mutagen makes of each file, one file a line: its ID3v2 version; the year, month, day,
// hour and minute of the TDRC it reads (built from TYER, TDAT and TIME for ID3v2.3), empty
// where it has none; and its comments and lyrics as id:language:description:text.
constexpr char kMutagenDates[] = R"(import sys
from mutagen.id3 import ID3
for path in sys.argv[1:]:
    tag = ID3(path)
    date = tag["TDRC"].text[0] if "TDRC" in tag else None
    parts = [date and date.year, date and date.month, date and date.day, date and date.hour,
             date and date.minute]
    texts = sorted("%s:%s:%s:%s" % (f.FrameID, f.lang, f.desc,
                                    f.text if f.FrameID == "USLT" else f.text[0])
                   for f in tag.getall("COMM") + tag.getall("USLT"))
    print("|".join([str(tag.version[1]), ",".join("" if p is None else str(p) for p in parts)]
                   + texts))
)";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ID3v2SaveInteropTest : public ::testing::Test {
protected:
    // A copy of the untagged audio, with `tag` in front when given.
    std::string Place(const std::string& name, const id3v2_bytes::Bytes& tag = {}) {
        const std::string audio =
            read_whole_file(std::string(VELORA_FIXTURES_DIR) + "/mp3-cbr-info.mp3");
        return folder_.place(name, std::string(tag.begin(), tag.end()) + audio);
    }

    temp_folder folder_;
    SMp3File2 handler_;
    meta_data::SMetaDataInMemoryStore store_;
};

// ID3v2.3 has no room for more than a year in TYER: a value that begins with four digits gives
// those four, and the day and time of a full date go into TDAT and TIME, where both peers put
// them together again. ID3v2.4 keeps the whole value in TDRC.
TEST_F(ID3v2SaveInteropTest, YearAsEachVersionWritesIt) {
    struct Case {
        const char* value;
        const char* v23_date;     // the date TagLib rebuilds from the ID3v2.3 frames
        const char* v23_mutagen;  // year, month, day, hour, minute as mutagen reads them
    };
    const Case cases[] = {
        {"2011", "2011", "2011,,,,"},
        {"2011-05-06", "2011-05-06", "2011,5,6,,"},
        {"2011-05-06T07:08", "2011-05-06T07:08", "2011,5,6,7,8"},
        {"20110506", "2011", "2011,,,,"},
        {"May 2011", nullptr, nullptr},  // not a year: written as it is, as before
    };
    std::vector<std::string> v23_paths;
    for (const VLTagID3v2Type setting : {VLTagID3v2Type{1}, VLTagID3v2Type{3}}) {
        const velora_test::scoped_id3v2_type type(setting);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.value) + " with setting " + std::to_string(setting));
            const std::string path =
                Place("year" + std::to_string(setting) + "-" + std::to_string(&c - cases) + ".mp3");
            if (setting == 1)
                v23_paths.push_back(path);
            meta_data::SMetaData_v2 record;
            record.MetaAdd("TITLE", "t");
            record.MetaAdd("YEAR", c.value);
            ASSERT_EQ(
                handler_.WriteTag(path.c_str(), 0, record, SMp3File2::kId3v2, store_, g_abort),
                kAudioFileDone);

            TagLib::MPEG::File file(path.c_str(), false);
            ASSERT_TRUE(file.hasID3v2Tag());
            TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
            // TagLib reads an ID3v2.3 TYER, TDAT and TIME as one TDRC.
            if (setting == 3) {
                EXPECT_EQ(tag.header()->majorVersion(), 4u);
                EXPECT_EQ(Text(tag, "TDRC"), c.value);
            } else {
                EXPECT_EQ(tag.header()->majorVersion(), 3u);
                EXPECT_EQ(Text(tag, "TDRC"), c.v23_date ? c.v23_date : c.value);
            }
            if (c.v23_date != nullptr) {
                EXPECT_EQ(tag.year(), 2011u);
            }
        }
    }

    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed; the mutagen cross-check is skipped";
    const std::vector<std::string> seen =
        Lines(velora_test::run_mutagen_script(kMutagenDates, v23_paths));
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].v23_mutagen != nullptr) {
            EXPECT_EQ(seen[i], std::string("3|") + cases[i].v23_mutagen) << cases[i].value;
        }
    }
}

// The record keeps no language for comments, so a save of the album must not turn the German
// comment into an English one; the lyrics keep theirs too. The year goes along as ID3v2.3.
TEST_F(ID3v2SaveInteropTest, LanguagesSurviveASaveOfAnotherField) {
    using namespace id3v2_bytes;
    const Bytes eyed3_tag =
        Tag(4, 0,
            Frame24("TALB", id3v2_bytes::Utf8("Old") + B({0})) +
                Frame24("TDRC", Latin("2011-05-06") + B({0})) +
                Frame24("COMM", B({3}) + S("eng") + Strings({"", "first"}) + B({0})) +
                Frame24("COMM", B({3}) + S("deu") + Strings({"desc", "zweite"}) + B({0})) +
                Frame24("USLT", B({3}) + S("deu") + Strings({"", "Liedtext"}) + B({0})) +
                Frame24("PRIV", S("owner") + B({0, 1, 2})),
            64);
    std::vector<std::string> paths;
    for (const VLTagID3v2Type setting : {VLTagID3v2Type{1}, VLTagID3v2Type{3}}) {
        SCOPED_TRACE("setting " + std::to_string(setting));
        const velora_test::scoped_id3v2_type type(setting);
        const std::string path = Place("saved" + std::to_string(setting) + ".mp3", eyed3_tag);
        paths.push_back(path);
        meta_data::SMetaData_v2 record;
        ASSERT_EQ(handler_.ReadTag(path.c_str(), 0, record, -1, store_, g_abort), kAudioFileDone);
        record.MetaSet("ALBUM", "New");
        ASSERT_EQ(handler_.WriteTag(path.c_str(), 0, record, SMp3File2::kId3v2, store_, g_abort),
                  kAudioFileDone);

        TagLib::MPEG::File file(path.c_str(), false);
        ASSERT_TRUE(file.hasID3v2Tag());
        TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
        EXPECT_EQ(Utf8(tag.album()), "New");
        EXPECT_EQ(tag.year(), 2011u);
        EXPECT_EQ(Text(tag, "TDRC"), "2011-05-06");
        const auto* first = TagLib::ID3v2::CommentsFrame::findByDescription(&tag, "");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->language(), TagLib::ByteVector("eng"));
        EXPECT_EQ(Utf8(first->text()), "first");
        const auto* second = TagLib::ID3v2::CommentsFrame::findByDescription(&tag, "desc");
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->language(), TagLib::ByteVector("deu"));
        EXPECT_EQ(Utf8(second->text()), "zweite");
        const auto& lyrics_frames = tag.frameListMap()["USLT"];
        ASSERT_EQ(lyrics_frames.size(), 1u);
        const auto* lyrics =
            dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(lyrics_frames.front());
        ASSERT_NE(lyrics, nullptr);
        EXPECT_EQ(lyrics->language(), TagLib::ByteVector("deu"));
        EXPECT_EQ(Utf8(lyrics->text()), "Liedtext");
        EXPECT_EQ(tag.frameListMap()["PRIV"].size(), 1u);
    }

    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed; the mutagen cross-check is skipped";
    const std::vector<std::string> seen =
        Lines(velora_test::run_mutagen_script(kMutagenDates, paths));
    const std::string texts = "|2011,5,6,,|COMM:deu:desc:zweite|COMM:eng::first|USLT:deu::Liedtext";
    EXPECT_EQ(seen, (std::vector<std::string>{"3" + texts, "4" + texts}));
}

// Reads the file, sets one field and saves it with the setting.
void SaveField(SMp3File2& handler, meta_data::SMetaDataInMemoryStore& store,
               const std::string& path, VLTagID3v2Type setting, const char* field,
               const char* value) {
    const velora_test::scoped_id3v2_type type(setting);
    meta_data::SMetaData_v2 record;
    ASSERT_EQ(handler.ReadTag(path.c_str(), 0, record, -1, store, g_abort), kAudioFileDone);
    record.MetaSet(field, value);
    ASSERT_EQ(handler.WriteTag(path.c_str(), 0, record, SMp3File2::kId3v2, store, g_abort),
              kAudioFileDone);
}

bool FileHolds(const std::string& path, const id3v2_bytes::Bytes& bytes) {
    return read_whole_file(path).find(std::string(bytes.begin(), bytes.end())) != std::string::npos;
}

std::string Hex(const id3v2_bytes::Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// TagLib's frame header class, which it names for its frames and their subclasses only.
struct TagLibFrameHeader : TagLib::ID3v2::Frame {
    using Header = TagLib::ID3v2::Frame::Header;
};

// What mutagen keeps of each file as frames it cannot read: the tag's version, then every such
// frame (header and data) in hex.
constexpr char kMutagenUnknownFrames[] = R"(import sys
from mutagen.id3 import ID3
for path in sys.argv[1:]:
    tag = ID3(path)
    print(" ".join([str(tag.version[1])] + sorted(bytes(f).hex() for f in tag.unknown_frames)))
)";

// Frames the engine cannot decode, an encrypted one and a compressed one that does not inflate,
// are kept through a save of another field in the same version (byte for byte) and through a
// version change (in the other version's header form). TagLib lists both with their flags in
// every file; mutagen keeps the encrypted frames byte for byte as frames it cannot read, and
// drops the compressed frame that does not inflate.
TEST_F(ID3v2SaveInteropTest, FramesItCannotDecodeSurviveSavesAndVersionChanges) {
    using namespace id3v2_bytes;
    const Bytes opaque =
        B({0x9C, 0x11, 'n', 'o', 't', ' ', 'f', 'o', 'r', ' ', 'u', 's', 0xFF, 0xE0, 0x00, 0x7F});
    struct Version {
        VLTagID3v2Type setting;
        Bytes tag;
        Bytes encrypted;   // as found
        Bytes compressed;  // as found
        Bytes encrypted_other;
        Bytes compressed_other;
    };
    const Bytes encr =
        S("ENCR") + BigEndian(25, 4) + B({0, 0}) + S("http://example.org/enc") + B({0, 0x81, 'k'});
    const Bytes comm23 = Frame23("COMM", B({0x81}) + opaque, 0x40);
    const Bytes txxx23 = Frame23("TXXX", BigEndian(64, 4) + opaque, 0x80);
    const Bytes tpe1_24 = Frame24("TPE1", B({0x90, 0x81}) + opaque, 0x44);
    const Bytes apic24 = Frame24("APIC", Syncsafe(64) + opaque, 0x09);
    const Version versions[] = {
        {1, Tag(3, 0, Frame23("TALB", Latin("Old")) + encr + comm23 + txxx23, 64), comm23, txxx23,
         Frame24("COMM", B({0x81}) + opaque, 0x04), Frame24("TXXX", Syncsafe(64) + opaque, 0x09)},
        {3, Tag(4, 0, Frame24("TALB", Latin("Old")) + encr + tpe1_24 + apic24, 64), tpe1_24, apic24,
         Frame23("TPE1", B({0x81, 0x90}) + opaque, 0x60),
         Frame23("APIC", BigEndian(64, 4) + opaque, 0x80)},
    };
    std::vector<std::string> paths;
    std::vector<std::string> expected;
    for (const Version& v : versions) {
        SCOPED_TRACE("setting " + std::to_string(v.setting));
        const VLTagID3v2Type other = v.setting == 3 ? 1 : 3;
        const int major = v.setting == 3 ? 4 : 3;
        const std::string same = Place("same" + std::to_string(v.setting) + ".mp3", v.tag);
        SaveField(handler_, store_, same, v.setting, "ALBUM", "New");
        EXPECT_TRUE(FileHolds(same, v.encrypted));
        EXPECT_TRUE(FileHolds(same, v.compressed));
        const std::string changed =
            folder_.place("changed" + std::to_string(v.setting) + ".mp3", read_whole_file(same));
        SaveField(handler_, store_, changed, other, "ALBUM", "Newer");
        EXPECT_TRUE(FileHolds(changed, v.encrypted_other));
        EXPECT_TRUE(FileHolds(changed, v.compressed_other));

        for (const auto& [path, album, version, encrypted, compressed] :
             {std::tuple{same, "New", major, v.encrypted, v.compressed},
              std::tuple{changed, "Newer", 7 - major, v.encrypted_other, v.compressed_other}}) {
            TagLib::MPEG::File file(path.c_str(), false);
            ASSERT_TRUE(file.hasID3v2Tag());
            TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
            EXPECT_EQ(tag.header()->majorVersion(), static_cast<unsigned>(version));
            EXPECT_EQ(Utf8(tag.album()), album);
            EXPECT_EQ(tag.frameListMap()["ENCR"].size(), 1u);
            const auto id = [](const Bytes& frame) {
                return TagLib::ByteVector(reinterpret_cast<const char*>(frame.data()), 4);
            };
            // TagLib keeps an encrypted frame undecoded, and lists the compressed one.
            const auto& encrypted_frames = tag.frameListMap()[id(encrypted)];
            ASSERT_EQ(encrypted_frames.size(), 1u);
            EXPECT_NE(dynamic_cast<TagLib::ID3v2::UnknownFrame*>(encrypted_frames.front()),
                      nullptr);
            EXPECT_EQ(tag.frameListMap()[id(compressed)].size(), 1u);
            // TagLib reads the flags of both headers as written.
            const TagLibFrameHeader::Header encrypted_header(
                TagLib::ByteVector(reinterpret_cast<const char*>(encrypted.data()), 10),
                static_cast<unsigned>(version));
            EXPECT_TRUE(encrypted_header.encryption());
            EXPECT_EQ(encrypted_header.frameSize() + 10, encrypted.size());
            const TagLibFrameHeader::Header compressed_header(
                TagLib::ByteVector(reinterpret_cast<const char*>(compressed.data()), 10),
                static_cast<unsigned>(version));
            EXPECT_TRUE(compressed_header.compression());
            EXPECT_EQ(compressed_header.frameSize() + 10, compressed.size());
        }
        paths.insert(paths.end(), {same, changed});
        expected.push_back(std::to_string(major) + " " + Hex(v.encrypted));
        expected.push_back(std::to_string(7 - major) + " " + Hex(v.encrypted_other));
    }

    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed; the mutagen cross-check is skipped";
    EXPECT_EQ(Lines(velora_test::run_mutagen_script(kMutagenUnknownFrames, paths)), expected);
}

// What mutagen reads of each file: TPE1, TIT2, and each picture's bytes in hex.
constexpr char kMutagenArtistAndPictures[] = R"(import sys
from mutagen.id3 import ID3
for path in sys.argv[1:]:
    tag = ID3(path)
    print("|".join([tag["TPE1"].text[0], tag["TIT2"].text[0]]
                   + [f.data.hex() for f in tag.getall("APIC")]))
)";

// An ID3v2.4 tag whose header alone announces unsynchronisation, every frame's data
// unsynchronised without the frame's own flag: mutagen and TagLib read the picture as the JPEG
// that was stored and the UTF-16 artist right, and so does the engine, before and after a save.
TEST_F(ID3v2SaveInteropTest, TagLevelUnsynchronisationInVersion24) {
    using namespace id3v2_bytes;
    const std::string jpeg_text = read_whole_file(std::string(VELORA_FIXTURES_DIR) + "/cover.jpg");
    const Bytes jpeg(jpeg_text.begin(), jpeg_text.end());
    const Bytes artist = B({1, 0xFF, 0xFE, 'B', 0, 'j', 0, 0xF6, 0, 'r', 0, 'k', 0});
    const Bytes picture = B({0}) + S("image/jpeg") + B({0, 3}) + S("Front") + B({0}) + jpeg;
    ASSERT_NE(Unsynchronise(jpeg), jpeg);
    const Bytes tag = Tag(4, 0x80,
                          Frame24("TPE1", Unsynchronise(artist)) +
                              Frame24("TIT2", Unsynchronise(id3v2_bytes::Utf8("Old"))) +
                              Frame24("APIC", Unsynchronise(picture)),
                          32);
    const std::string path = Place("unsynchronised.mp3", tag);
    const std::string before = folder_.place("before.mp3", read_whole_file(path));

    const auto engine_reads = [&](const char* title) {
        meta_data::SMetaData_v2 record;
        ASSERT_EQ(handler_.ReadTag(path.c_str(), 0, record, -1, store_, g_abort), kAudioFileDone);
        EXPECT_STREQ(record.MetaGet("ARTIST", 0), "Bj\u00F6rk");
        EXPECT_STREQ(record.MetaGet("TITLE", 0), title);
        ASSERT_EQ(record.CoverGetCount(), 1u);
        std::shared_ptr<meta_data::IMetaDataCover> cover;
        record.CoverGet(0, cover);
        const auto data = store_.GetCoverData(cover->GetMD5());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->GetData()), data->GetSize()),
                  jpeg_text);
    };
    engine_reads("Old");
    SaveField(handler_, store_, path, 3, "TITLE", "New");
    engine_reads("New");

    for (const auto& [file_path, title] : {std::pair{before, "Old"}, std::pair{path, "New"}}) {
        TagLib::MPEG::File file(file_path.c_str(), false);
        ASSERT_TRUE(file.hasID3v2Tag());
        TagLib::ID3v2::Tag& v2 = *file.ID3v2Tag();
        EXPECT_EQ(Utf8(v2.artist()), "Bj\u00F6rk");
        EXPECT_EQ(Utf8(v2.title()), title);
        const auto& pictures = v2.frameListMap()["APIC"];
        ASSERT_EQ(pictures.size(), 1u);
        const auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
        ASSERT_NE(apic, nullptr);
        EXPECT_EQ(std::string(apic->picture().data(), apic->picture().size()), jpeg_text);
    }

    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed; the mutagen cross-check is skipped";
    EXPECT_EQ(
        Lines(velora_test::run_mutagen_script(kMutagenArtistAndPictures, {before, path})),
        (std::vector<std::string>{"Bj\u00F6rk|Old|" + Hex(jpeg), "Bj\u00F6rk|New|" + Hex(jpeg)}));
}

// An ID3v2.3 date (TYER, TDAT, maybe TIME) saved as ID3v2.4 gives TDRC with the day (and time),
// as TagLib and mutagen read the ID3v2.3 frames together, and no TXXX:DATE or TIME frame.
TEST_F(ID3v2SaveInteropTest, ID3v23DateSavedAsID3v24) {
    using namespace id3v2_bytes;
    const Bytes date = Frame23("TIT2", Latin("Old")) + Frame23("TYER", Latin("2011")) +
                       Frame23("TDAT", Latin("0605"));
    struct Case {
        Bytes tag;
        const char* tdrc;
        const char* mutagen;  // version, year, month, day, hour, minute
    };
    const Case cases[] = {
        {Tag(3, 0, date, 16), "2011-05-06", "4|2011,5,6,,"},
        {Tag(3, 0, date + Frame23("TIME", Latin("0708")), 16), "2011-05-06T07:08",
         "4|2011,5,6,7,8"},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tdrc);
        const std::string path = Place("date" + std::to_string(paths.size()) + ".mp3", c.tag);
        paths.push_back(path);
        {
            // TagLib reads the old frames as that very date.
            TagLib::MPEG::File file(path.c_str(), false);
            ASSERT_TRUE(file.hasID3v2Tag());
            EXPECT_EQ(Text(*file.ID3v2Tag(), "TDRC"), c.tdrc);
        }
        SaveField(handler_, store_, path, 3, "TITLE", "New");
        TagLib::MPEG::File file(path.c_str(), false);
        ASSERT_TRUE(file.hasID3v2Tag());
        TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
        EXPECT_EQ(tag.header()->majorVersion(), 4u);
        EXPECT_EQ(Text(tag, "TDRC"), c.tdrc);
        EXPECT_EQ(TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, "DATE"), nullptr);
        EXPECT_TRUE(tag.frameListMap()["TIME"].isEmpty());
        EXPECT_TRUE(tag.frameListMap()["TDAT"].isEmpty());
    }

    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed; the mutagen cross-check is skipped";
    const std::vector<std::string> seen =
        Lines(velora_test::run_mutagen_script(kMutagenDates, paths));
    EXPECT_EQ(seen, (std::vector<std::string>{cases[0].mutagen, cases[1].mutagen}));
}

// What mutagen reads of each file: its version, its TXXX frames (description=values) sorted, and
// the genres of its TCON frame.
constexpr char kMutagenUserFrames[] = R"(import sys
from mutagen.id3 import ID3
for path in sys.argv[1:]:
    tag = ID3(path)
    texts = sorted("%s=%s" % (f.desc, "/".join(f.text)) for f in tag.getall("TXXX"))
    print("|".join([str(tag.version[1])] + texts + ["/".join(tag["TCON"].genres)]))
)";

// A save of the album keeps what the program never showed or never touched: a TXXX frame with an
// empty description stays as it was, and so does a genre text that starts with "(" (escaped
// "((" in ID3v2.3, plain in ID3v2.4). TagLib finds the TXXX frame with its value; mutagen reads
// the frames and the genre. (TagLib 1.x reads any "(" at the start of a genre as a reference,
// escaped or not, so the genre is checked by its bytes and by mutagen.)
TEST_F(ID3v2SaveInteropTest, FramesItNeverShowedOrChangedSurviveASaveOfAnotherField) {
    using namespace id3v2_bytes;
    struct Case {
        VLTagID3v2Type setting;
        int version;
        const char* genre;  // as stored
    };
    const Case cases[] = {{0, 3, "((Paren) genre"}, {3, 4, "(Paren) genre"}};
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        SCOPED_TRACE("ID3v2." + std::to_string(c.version));
        const uint8_t encoding = c.version == 4 ? 3 : 0;
        const auto frame = [&](const char* id, const Bytes& payload) {
            return c.version == 4 ? Frame24(id, payload) : Frame23(id, payload);
        };
        const Bytes empty_description =
            frame("TXXX", B({encoding}) + Strings({"", "empty description"}));
        const Bytes genre = frame("TCON", B({encoding}) + S(c.genre) + B({0}));
        const Bytes tag =
            Tag(c.version, 0,
                frame("TALB", B({encoding}) + S("Old") + B({0})) + empty_description +
                    frame("TXXX", B({encoding}) + Strings({"MusicBrainz Album Id", "album-id"})) +
                    genre + frame("UFID", S("http://musicbrainz.org") + B({0}) + S("track-id")),
                64);
        const std::string path = Place("user" + std::to_string(c.version) + ".mp3", tag);
        paths.push_back(path);
        SaveField(handler_, store_, path, c.setting, "ALBUM", "New");

        EXPECT_TRUE(FileHolds(path, empty_description));
        EXPECT_TRUE(FileHolds(path, genre));
        TagLib::MPEG::File file(path.c_str(), false);
        ASSERT_TRUE(file.hasID3v2Tag());
        TagLib::ID3v2::Tag& written = *file.ID3v2Tag();
        EXPECT_EQ(written.header()->majorVersion(), unsigned(c.version));
        EXPECT_EQ(Utf8(written.album()), "New");
        // TagLib 1.x drops an empty first string of a one-byte encoding, so the frame is looked
        // for by its value.
        std::vector<std::string> user_texts;
        for (const auto* frame : written.frameListMap()["TXXX"]) {
            for (const auto& text :
                 static_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(frame)->fieldList())
                user_texts.push_back(Utf8(text));
        }
        EXPECT_EQ(written.frameListMap()["TXXX"].size(), 2u);
        EXPECT_NE(std::find(user_texts.begin(), user_texts.end(), "empty description"),
                  user_texts.end());
        EXPECT_NE(
            TagLib::ID3v2::UserTextIdentificationFrame::find(&written, "MusicBrainz Album Id"),
            nullptr);
        EXPECT_EQ(written.frameListMap()["UFID"].size(), 1u);
    }

    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed; the mutagen cross-check is skipped";
    const std::string frames = "|=empty description|MusicBrainz Album Id=album-id|(Paren) genre";
    EXPECT_EQ(Lines(velora_test::run_mutagen_script(kMutagenUserFrames, paths)),
              (std::vector<std::string>{"3" + frames, "4" + frames}));
}

// What mutagen reads of each file's POPM frames, sorted: owner, rating and play count ("-"
// without one).
constexpr char kMutagenRatings[] = R"(import sys
from mutagen.id3 import ID3
for path in sys.argv[1:]:
    tag = ID3(path)
    print(" ".join(sorted("%s:%d:%s" % (f.email, f.rating, getattr(f, "count", "-"))
                          for f in tag.getall("POPM"))))
)";

// Two POPM frames with play counters (one a program's rating, one another rater's): a save of
// the album keeps both as they were, in the same version and in the other; a changed rating
// keeps its frame's counter.
TEST_F(ID3v2SaveInteropTest, PlayCountersSurviveASaveOfAnotherField) {
    using namespace id3v2_bytes;
    const Bytes wmp = S(RatingOwnerWMP) + B({0, 196, 0, 0, 0, 3});
    const Bytes rater = S("rater@example.org") + B({0, 64, 0, 0, 0, 0});
    const Bytes tag = Tag(
        3, 0, Frame23("TALB", Latin("Old")) + Frame23("POPM", wmp) + Frame23("POPM", rater), 64);
    std::vector<std::string> paths;
    for (const VLTagID3v2Type setting : {VLTagID3v2Type{1}, VLTagID3v2Type{3}}) {
        SCOPED_TRACE("setting " + std::to_string(setting));
        const std::string path = Place("popm" + std::to_string(setting) + ".mp3", tag);
        SaveField(handler_, store_, path, setting, "ALBUM", "New");
        const auto popm = [&](const Bytes& payload) {
            return setting == 3 ? Frame24("POPM", payload) : Frame23("POPM", payload);
        };
        EXPECT_TRUE(FileHolds(path, popm(wmp)));
        EXPECT_TRUE(FileHolds(path, popm(rater)));
        paths.push_back(path);
    }
    const std::string changed = folder_.place("changed.mp3", read_whole_file(paths.front()));
    SaveField(handler_, store_, changed, 1, "RATING WMP", "5");
    paths.push_back(changed);

    // In the order the writer gives the rating fields: POPULARIMETER, then RATING WMP.
    const std::vector<std::tuple<std::string, int, unsigned>> expected[] = {
        {{"rater@example.org", 64, 0}, {std::string(RatingOwnerWMP), 196, 3}},
        {{"rater@example.org", 64, 0}, {std::string(RatingOwnerWMP), 196, 3}},
        {{"rater@example.org", 64, 0}, {std::string(RatingOwnerWMP), 255, 3}},
    };
    std::vector<std::string> mutagen_expected;
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        TagLib::MPEG::File file(paths[i].c_str(), false);
        ASSERT_TRUE(file.hasID3v2Tag());
        const auto& frames = file.ID3v2Tag()->frameListMap()["POPM"];
        std::vector<std::tuple<std::string, int, unsigned>> seen;
        for (const auto* frame : frames) {
            const auto* popm = dynamic_cast<const TagLib::ID3v2::PopularimeterFrame*>(frame);
            ASSERT_NE(popm, nullptr);
            seen.emplace_back(Utf8(popm->email()), popm->rating(), popm->counter());
        }
        EXPECT_EQ(seen, expected[i]);
        std::vector<std::string> frames_seen;
        for (const auto& [owner, rating, count] : expected[i])
            frames_seen.push_back(owner + ":" + std::to_string(rating) + ":" +
                                  std::to_string(count));
        std::sort(frames_seen.begin(), frames_seen.end());
        std::string line;
        for (const std::string& one : frames_seen) line += (line.empty() ? "" : " ") + one;
        mutagen_expected.push_back(line);
    }

    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed; the mutagen cross-check is skipped";
    EXPECT_EQ(Lines(velora_test::run_mutagen_script(kMutagenRatings, paths)), mutagen_expected);
}

// What mutagen reads of each file's text-bearing frames (T***, TXXX, WXXX, COMM, USLT): one line
// per frame, sorted, as id|language|description|value|value..., then "--" after each file.
constexpr char kMutagenTextFrames[] = R"(import sys
from mutagen.id3 import ID3
sys.stdout.reconfigure(encoding="utf-8")
for path in sys.argv[1:]:
    lines = []
    for f in ID3(path).values():
        if f.FrameID in ("COMM", "USLT"):
            parts = [f.lang, f.desc] + ([f.text] if f.FrameID == "USLT" else list(f.text))
        elif f.FrameID == "WXXX":
            parts = ["", f.desc, f.url]
        elif f.FrameID == "TXXX":
            parts = ["", f.desc] + list(f.text)
        elif f.FrameID.startswith("T"):
            parts = ["", ""] + [str(t) for t in f.text]
        else:
            continue
        lines.append("|".join([f.FrameID] + parts))
    print("\n".join(sorted(lines) + ["--"]))
)";

// The same lines as TagLib reads them.
std::vector<std::string> TagLibTextFrames(const std::string& path) {
    TagLib::MPEG::File file(path.c_str(), false);
    std::vector<std::string> lines;
    if (!file.hasID3v2Tag())
        return lines;
    for (TagLib::ID3v2::Frame* frame : file.ID3v2Tag()->frameList()) {
        std::vector<std::string> parts{std::string(frame->frameID().data(), 4)};
        if (const auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame)) {
            parts.insert(parts.end(), {std::string(c->language().data(), c->language().size()),
                                       Utf8(c->description()), Utf8(c->text())});
        } else if (const auto* l = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame)) {
            parts.insert(parts.end(), {std::string(l->language().data(), l->language().size()),
                                       Utf8(l->description()), Utf8(l->text())});
        } else if (const auto* u = dynamic_cast<TagLib::ID3v2::UserUrlLinkFrame*>(frame)) {
            parts.insert(parts.end(), {"", Utf8(u->description()), Utf8(u->url())});
        } else if (const auto* t = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
            parts.push_back("");
            // TagLib lists a TXXX frame's description as its first field.
            if (frame->frameID() != "TXXX")
                parts.push_back("");
            for (const TagLib::String& field : t->fieldList()) parts.push_back(Utf8(field));
        } else {
            continue;
        }
        std::string line;
        for (const std::string& part : parts) line += (line.empty() ? "" : "|") + part;
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// One string in an ID3v2 text encoding, with its terminator.
id3v2_bytes::Bytes Encoded(uint8_t encoding, std::string_view text) {
    using namespace id3v2_bytes;
    if (encoding == 0)
        return S(Utf8ToLatin1(text)) + B({0});
    if (encoding == 3)
        return S(text) + B({0});
    Bytes out = encoding == 1 ? B({0xFF, 0xFE}) : Bytes();
    for (const char16_t unit : Utf8ToUtf16(text)) {
        const Bytes le = B({unit & 0xFF, unit >> 8});
        out = out + (encoding == 1 ? le : B({le[1], le[0]}));
    }
    return out + B({0, 0});
}

// The text-bearing frames (T***, WXXX, COMM, USLT) of the ID3v2.3 tag at the start of `file` whose
// encoding byte is neither ISO-8859-1 (0) nor UTF-16 (1), the two that ID3v2.3 knows.
std::string ID3v23TextFramesBeyondItsEncodings(const std::string& file) {
    // Four bytes of `bits` bits each, most significant first.
    const auto number = [&](size_t at, int bits) {
        size_t value = 0;
        for (size_t i = at; i < at + 4; ++i) value = value << bits | static_cast<uint8_t>(file[i]);
        return value;
    };
    std::string found;
    const size_t end = 10 + number(6, 7);
    for (size_t at = 10; at + 10 <= end && file[at] != 0;) {
        const std::string id = file.substr(at, 4);
        const size_t size = number(at + 4, 8);
        const bool text = id[0] == 'T' || id == "WXXX" || id == "COMM" || id == "USLT";
        if (text && size > 0 && static_cast<uint8_t>(file[at + 10]) > 1)
            found += id + " ";
        at += 10 + size;
    }
    return found;
}

// Every text-bearing frame kind, with and without a description, written in one encoding by one
// version, comes through a save of another field (ALBUMARTIST) as ID3v2.4, as ID3v2.4 again, and
// as ID3v2.3 with the same values, no value added or lost, as mutagen and TagLib read them. (An
// ID3v2.4 string with more than one terminator would read as a further, empty value; the extra
// zeros after an iTunes comment's text in ID3v2.3 read as none.)
TEST_F(ID3v2SaveInteropTest, TextFramesKeepTheirValuesThroughVersionChanges) {
    using namespace id3v2_bytes;
    struct TextFrame {
        const char* id;
        const char* language;  // COMM and USLT
        std::string description;
        std::vector<std::string> values;  // a URL for WXXX
    };
    const auto frames_in = [](uint8_t encoding) {
        // Latin text where the encoding holds no more.
        const std::string word =
            encoding == 0 ? "Caf\u00E9" : "Caf\u00E9 \u591C\u660E\u3051 \U0001F3B5";
        return std::vector<TextFrame>{
            {"TIT2", nullptr, "", {word}},
            {"TPE1", nullptr, "", {"Bj\u00F6rk", word}},
            {"TPRO", nullptr, "", {"2020 " + word}},  // a frame that gives no field
            {"TXXX", nullptr, "My Field", {word, "two"}},
            {"TXXX", nullptr, "", {word}},
            {"WXXX", nullptr, "Shop", {"http://example.org/shop"}},
            {"WXXX", nullptr, "", {"http://example.org/"}},
            {"COMM", "deu", "", {word}},
            {"COMM", "eng", "Notiz " + word, {word}},
            {"COMM", "eng", "iTunNORM", {" 000003E8 000003E8 00001234 00001234 00000000"}},
            {"COMM", "eng", "iTunPGAP", {"1"}},
            {"USLT", "deu", "", {word}},
            {"USLT", "eng", "Liedtext", {word}},
        };
    };
    const auto payload = [](uint8_t encoding, const TextFrame& f) {
        Bytes out = B({encoding});
        if (f.language != nullptr)
            out = out + S(f.language);
        if (f.id[0] != 'T' || std::string_view(f.id) == "TXXX")
            out = out + Encoded(encoding, f.description);
        if (std::string_view(f.id) == "WXXX")
            return out + S(f.values.front());
        for (const std::string& value : f.values) out = out + Encoded(encoding, value);
        return out;
    };
    // The lines mutagen reads; a saved file has the album artist too.
    const auto lines = [](const std::vector<TextFrame>& frames, bool saved) {
        std::vector<std::string> out;
        if (saved)
            out.push_back("TPE2|||New");
        for (const TextFrame& f : frames) {
            std::string line = std::string(f.id) + "|" + (f.language ? f.language : "") + "|" +
                               f.description;
            for (const std::string& value : f.values) line += "|" + value;
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    };

    struct Save {
        int from;  // the source's major version
        VLTagID3v2Type setting;
    };
    const Save saves[] = {{3, 3}, {4, 3}, {4, 1}, {4, 0}};
    std::vector<std::string> files;                  // each source, then its saved copy
    std::vector<std::vector<std::string>> expected;  // the lines mutagen reads of each
    for (const Save& save : saves) {
        // ID3v2.3 allows ISO-8859-1 and UTF-16 with a byte order mark; ID3v2.4 also UTF-16BE
        // and UTF-8.
        for (uint8_t encoding = 0; encoding < (save.from == 3 ? 2 : 4); ++encoding) {
            const std::string name = "v2" + std::to_string(save.from) + "-e" +
                                     std::to_string(encoding) + "-s" + std::to_string(save.setting);
            SCOPED_TRACE(name);
            const std::vector<TextFrame> frames = frames_in(encoding);
            Bytes body;
            for (const TextFrame& f : frames) {
                body = body + (save.from == 4 ? Frame24(f.id, payload(encoding, f))
                                              : Frame23(f.id, payload(encoding, f)));
            }
            const std::string source = Place(name + "-source.mp3", Tag(save.from, 0, body, 64));
            const std::string path = folder_.place(name + ".mp3", read_whole_file(source));
            SaveField(handler_, store_, path, save.setting, "ALBUMARTIST", "New");
            files.insert(files.end(), {source, path});
            expected.push_back(lines(frames, false));
            expected.push_back(lines(frames, true));

            // TagLib 1.x drops empty strings of a text frame unless a byte order mark leads them,
            // so it cannot read a TXXX frame without description: that frame is left to mutagen.
            const auto without_untitled_txxx = [](std::vector<std::string> read) {
                std::erase_if(read, [](const std::string& line) {
                    return line.starts_with("TXXX|") && !line.starts_with("TXXX||My Field|");
                });
                return read;
            };
            EXPECT_EQ(without_untitled_txxx(TagLibTextFrames(path)),
                      without_untitled_txxx(expected.back()));
            TagLib::MPEG::File file(path.c_str(), false);
            ASSERT_TRUE(file.hasID3v2Tag());
            EXPECT_EQ(file.ID3v2Tag()->header()->majorVersion(), save.setting == 3 ? 4u : 3u);
            if (save.setting != 3) {
                EXPECT_EQ(ID3v23TextFramesBeyondItsEncodings(read_whole_file(path)), "");
            }
        }
    }

    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed; the mutagen cross-check is skipped";
    std::vector<std::vector<std::string>> seen(1);
    for (const std::string& line :
         Lines(velora_test::run_mutagen_script(kMutagenTextFrames, files))) {
        if (line == "--")
            seen.emplace_back();
        else
            seen.back().push_back(line);
    }
    ASSERT_EQ(seen.size(), files.size() + 1);
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << files[i];
}

#else

TEST(ID3v2InteropTest, NeedsTagLib) {
    GTEST_SKIP() << "TagLib (libtag1-dev) was not found when the tests were configured";
}

#endif

}  // namespace
