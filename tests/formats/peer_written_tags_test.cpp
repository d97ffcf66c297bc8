// Tags as other players and taggers write them (tests/fixtures, made by make-fixtures.sh with
// mutagen, oggenc and opusenc, and byte surgery where no tagger writes the form): ID3v2.4 frame
// sizes as plain numbers, compressed ID3v2.3 and 2.4 frames, ID3v2.3 genre references followed
// by a refining text, and Ogg picture entries that do not decode. Each reads with the values
// TagLib reads, and a save of another field keeps every one of them.
#include "core/payload_store.h"
#include "formats/mp3_file.h"
#include "formats/ogg_file.h"
#include "formats/opus_file.h"
#include "ogg_test_util.h"
#include "support/log_capture.h"
#include "support/record_helpers.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#ifdef VELORA_HAVE_TAGLIB
#include <taglib/attachedpictureframe.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>
#endif

namespace {

using velora_test::fixture_bytes;
using velora_test::temp_folder;
using Lines = std::vector<std::string>;
// Field names in upper case, each with its values in order; "PICTURE" holds a line per cover.
using View = std::map<std::string, Lines>;

velora_io::abort_callback_impl g_abort;

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Md5(const std::string& bytes) {
    return meta_data::PayloadMD5(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// What a handler reads from a file: every field and every cover (type, MIME type, description
// and the MD5 of its bytes).
View EngineView(IAudioFile& handler, const std::string& path) {
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    EXPECT_EQ(handler.ReadTag(path.c_str(), 0, record, tag_type::all, store, g_abort), 1) << path;
    View view;
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        Lines& values = view[Upper(record.MetaEnumName(i))];
        for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j)
            values.emplace_back(record.MetaEnumValue(i, j));
    }
    for (std::size_t i = 0; i < record.CoverGetCount(); ++i) {
        const auto cover = velora_test::Cover(record, i);
        view["PICTURE"].push_back(std::to_string(cover->GetType()) + " " + cover->GetMimeType() +
                                  " " + cover->GetDescription() + " " +
                                  Md5(velora_test::Payload(store, *cover)));
    }
    return view;
}

// The view restricted to some names.
View Only(const View& view, const Lines& names) {
    View out;
    for (const std::string& name : names) {
        const auto found = view.find(name);
        if (found != view.end())
            out[name] = found->second;
    }
    return out;
}

View Without(View view, const std::string& name) {
    view.erase(name);
    return view;
}

// Reads a copy of the fixture, adds a field that was not there and writes the tags of those
// types: answers the path of the copy.
std::string SaveAnotherField(IAudioFile& handler, const temp_folder& folder,
                             const std::string& fixture, std::int64_t tag_types) {
    const std::string path = folder.copy_fixture(fixture);
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    EXPECT_EQ(handler.ReadTag(path.c_str(), 0, record, tag_type::all, store, g_abort), 1);
    record.MetaSet("CONDUCTOR", "Saved");
    EXPECT_EQ(handler.WriteTag(path.c_str(), 0, record, tag_types, store, g_abort), 1);
    return path;
}

View WithConductor(View view) {
    view["CONDUCTOR"] = {"Saved"};
    return view;
}

#ifdef VELORA_HAVE_TAGLIB

std::string Utf8(const TagLib::String& text) {
    return text.to8Bit(true);
}

std::string Bytes(const TagLib::ByteVector& bytes) {
    return std::string(bytes.data(), bytes.size());
}

void AddProperties(const TagLib::PropertyMap& properties, View& view) {
    for (const auto& [name, values] : properties) {
        for (const auto& value : values) view[Utf8(name)].push_back(Utf8(value));
    }
}

// TagLib's view of an MP3 file's ID3v2 tag: its properties and its APIC frames.
View TagLibMpegView(const std::string& path) {
    TagLib::MPEG::File file(path.c_str(), false);
    EXPECT_TRUE(file.isValid() && file.hasID3v2Tag()) << path;
    View view;
    if (!file.hasID3v2Tag())
        return view;
    AddProperties(file.ID3v2Tag()->properties(), view);
    for (const auto* frame : file.ID3v2Tag()->frameListMap()["APIC"]) {
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        view["PICTURE"].push_back(std::to_string(picture->type()) + " " +
                                  Utf8(picture->mimeType()) + " " + Utf8(picture->description()) +
                                  " " + Md5(Bytes(picture->picture())));
    }
    return view;
}

View XiphView(TagLib::Ogg::XiphComment* tag) {
    View view;
    if (tag == nullptr)
        return view;
    for (const auto& [name, values] : tag->fieldListMap()) {
        for (const auto& value : values) view[Utf8(name)].push_back(Utf8(value));
    }
    for (const auto* picture : tag->pictureList()) {
        view["PICTURE"].push_back(std::to_string(picture->type()) + " " +
                                  Utf8(picture->mimeType()) + " " + Utf8(picture->description()) +
                                  " " + Md5(Bytes(picture->data())));
    }
    return view;
}

View TagLibOggView(const std::string& path) {
    if (path.ends_with(".opus")) {
        TagLib::Ogg::Opus::File file(path.c_str(), false);
        EXPECT_TRUE(file.isValid()) << path;
        return XiphView(file.tag());
    }
    TagLib::Ogg::Vorbis::File file(path.c_str(), false);
    EXPECT_TRUE(file.isValid()) << path;
    return XiphView(file.tag());
}

// Fields both TagLib's properties and the engine name alike.
const Lines kCommonNames = {"TITLE",    "ARTIST", "ALBUM", "ALBUMARTIST",
                            "COMPOSER", "GENRE",  "BPM",   "PICTURE"};

struct Id3Case {
    const char* fixture;
    // The fixture the tag was made from, whose values it holds in another form; nullptr when
    // the values are listed.
    const char* original;
    View values;  // the engine's values that TagLib must read the same (with `original`: some)
};

void PrintTo(const Id3Case& c, std::ostream* out) {
    *out << c.fixture;
}

class PeerWrittenId3v2 : public ::testing::TestWithParam<Id3Case> {};

TEST_P(PeerWrittenId3v2, ReadsAsPeersDoAndASaveKeepsEverything) {
    const Id3Case& c = GetParam();
    const std::string fixture = velora_test::fixture_path(c.fixture);
    SMp3File2 handler;
    const View engine = EngineView(handler, fixture);
    const View taglib = TagLibMpegView(fixture);
    if (c.original != nullptr) {
        // The same values as the tag it was made from, for the engine and for TagLib.
        const std::string original = velora_test::fixture_path(c.original);
        EXPECT_EQ(engine, EngineView(handler, original));
        EXPECT_EQ(taglib, TagLibMpegView(original));
    }
    for (const auto& [name, values] : c.values) EXPECT_EQ(engine.at(name), values) << name;
    EXPECT_EQ(Only(engine, kCommonNames), Only(taglib, kCommonNames));

    temp_folder folder;
    // Only the ID3v2 tag: an APEv2 tag written beside it would be read in its place.
    const std::string saved = SaveAnotherField(handler, folder, c.fixture, SMp3File2::kId3v2);
    EXPECT_EQ(EngineView(handler, saved), WithConductor(engine));
    EXPECT_EQ(Only(TagLibMpegView(saved), kCommonNames), Only(taglib, kCommonNames));
    EXPECT_EQ(TagLibMpegView(saved).at("CONDUCTOR"), Lines{"Saved"});
}

const View kV24Values = {
    {"TITLE", {"Caf\u00E9 \u00C6r\u00F8 \u591C\u660E\u3051 \U0001F3B5"}},
    {"ARTIST", {"Bj\u00F6rk", "Sigur R\u00F3s"}},
    {"UNSYNCEDLYRICS",
     {"jpn||\u4E00\u884C\u76EE\u306E\u6B4C\u8A5E\nSecond line \u2013 \u00C6r\u00F8"}},
    {"PICTURE",
     {"3 image/png Front \u00C6r\u00F8 " + Md5(fixture_bytes("cover.png")),
      "4 image/jpeg Back " + Md5(fixture_bytes("cover.jpg"))}},
};

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PeerWrittenId3v2,
    ::testing::Values(Id3Case{"mp3-id3v24-plain-sizes.mp3", "mp3-id3v24.mp3", kV24Values},
                      Id3Case{"mp3-id3v24-compressed.mp3", "mp3-id3v24.mp3", kV24Values},
                      Id3Case{"mp3-id3v23-compressed.mp3",
                              "mp3-id3v23.mp3",
                              {{"TITLE", {"Caf\u00E9 v2.3"}},
                               {"ARTIST", {"Bj\u00F6rk/Sigur R\u00F3s"}},
                               {"COMMENT", {"Fixture comment \u2013 \u00FCn\u00EFc\u00F6d\u00E9"}},
                               {"PICTURE", {"3 image/jpeg  " + Md5(fixture_bytes("cover.jpg"))}}}},
                      Id3Case{"mp3-id3v23-genre-refinement.mp3",
                              nullptr,
                              {{"TITLE", {"Genre Refinement"}},
                               {"ARTIST", {"Bj\u00F6rk"}},
                               {"GENRE", {"Disco", "Rock", "Eurodisco"}}}}),
    [](const ::testing::TestParamInfo<Id3Case>& info) {
        std::string name = info.param.fixture;
        name = name.substr(0, name.find('.'));
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

struct OggCase {
    const char* fixture;
    std::function<std::unique_ptr<IAudioFile>()> handler;
    std::size_t magic_length;
};

// The file's first picture entry (the one that does not decode), as the file holds it.
std::string FirstPictureEntry(const std::string& file, std::size_t magic_length) {
    for (const std::string& entry :
         ogg_test::ParseComments(ogg_test::CommentPacket(file), magic_length).entries) {
        if (Upper(entry).rfind("METADATA_BLOCK_PICTURE=", 0) == 0)
            return entry;
    }
    return {};
}

void PrintTo(const OggCase& c, std::ostream* out) {
    *out << c.fixture;
}

class PeerWrittenOgg : public ::testing::TestWithParam<OggCase> {};

// The entry that does not decode is a field named as in the file, the rest reads as TagLib
// reads it; a save writes the entry back byte for byte.
TEST_P(PeerWrittenOgg, UndecodablePictureEntryStaysAndTheRestReads) {
    const OggCase& c = GetParam();
    const std::string fixture = velora_test::fixture_path(c.fixture);
    const std::string entry = FirstPictureEntry(fixture_bytes(c.fixture), c.magic_length);
    ASSERT_FALSE(entry.empty());
    const std::string name = entry.substr(0, entry.find('='));
    const std::string value = entry.substr(entry.find('=') + 1);
    std::unique_ptr<IAudioFile> handler = c.handler();

    velora_test::log_capture log;
    const View engine = EngineView(*handler, fixture);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(name), std::string::npos);
    EXPECT_EQ(engine.at(Upper(name)), Lines{value});
    EXPECT_EQ(engine.at("TITLE"), Lines{"Damaged Picture"});
    EXPECT_EQ(engine.at("GENRE"), Lines{"Electronic"});
    // TagLib drops the entry it cannot decode; everything else is the same.
    const View taglib = TagLibOggView(fixture);
    EXPECT_EQ(Without(engine, Upper(name)), taglib);

    temp_folder folder;
    const std::string saved = SaveAnotherField(*handler, folder, c.fixture, tag_type::all);
    EXPECT_EQ(EngineView(*handler, saved), WithConductor(engine));
    EXPECT_EQ(TagLibOggView(saved), WithConductor(taglib));
    const auto entries =
        ogg_test::ParseComments(ogg_test::CommentPacket(velora_test::read_whole_file(saved)),
                                c.magic_length)
            .entries;
    EXPECT_EQ(std::count(entries.begin(), entries.end(), entry), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PeerWrittenOgg,
    ::testing::Values(
        // Declared data length past the block's end; a valid picture entry follows it.
        OggCase{"vorbis-picture-undecodable.ogg", [] { return std::make_unique<SOggFile>(); }, 7},
        // A field too short for a block, its name in lower case.
        OggCase{"opus-picture-undecodable.opus", [] { return std::make_unique<SOpusFile>(); }, 8}),
    [](const ::testing::TestParamInfo<OggCase>& info) {
        return std::string(info.param.magic_length == 7 ? "Vorbis" : "Opus");
    });

#else

TEST(PeerWrittenTags, NeedsTagLib) {
    GTEST_SKIP() << "TagLib (libtag1-dev) was not found when the tests were configured";
}

#endif

}  // namespace
