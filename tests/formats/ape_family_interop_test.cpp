// What the MPEG audio, WavPack and Musepack handlers write is read back by TagLib with the same
// values, and the audio between the tags is the audio the file had before.
#include "formats/ape_family_test_util.h"

#include <gtest/gtest.h>

#ifdef VELORA_HAVE_TAGLIB

#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavpackfile.h>

#include "formats/mp3_file.h"
#include "formats/mpc_file.h"
#include "formats/wavpack_file.h"

namespace {

using namespace ape_family_test;

// Converts TagLib strings to UTF-8 (the true argument), so they compare with the UTF-8 literals
// used here.
std::string Utf8(const TagLib::String& s) {
    return s.to8Bit(true);
}

std::string Joined(const TagLib::StringList& list) {
    std::string joined;
    // Puts a "|" between values and none before the first, the same form that Values in the shared
    // helpers produces.
    for (const auto& s : list) joined += (joined.empty() ? "" : "|") + Utf8(s);
    return joined;
}

// Copies TagLib's char buffer into a byte vector so pictures can be compared with the fixture
// JPEG.
Bytes ToBytes(const TagLib::ByteVector& v) {
    return Bytes(reinterpret_cast<const uint8_t*>(v.data()),
                 reinterpret_cast<const uint8_t*>(v.data()) + v.size());
}

class ApeFamilyInterop : public ::testing::Test {
protected:
    // A record with text in several scripts, two artists and a front cover.
    std::unique_ptr<meta_data::SMetaData_v2> RichRecord() {
        // Two "Artist" pairs make one field with two values. The title mixes Latin letters with
        // Japanese characters, and the album holds a character outside the Basic Multilingual
        // Plane.
        auto record = Record({{"Title", "Interop Ærø 夜明け"},
                              {"Artist", "Björk"},
                              {"Artist", "Sigur Rós"},
                              {"Album", "Album 🌅"},
                              {"Track", "3/12"},
                              {"Genre", "Jazz"},
                              {"Year", "2021"}});
        auto cover = std::make_shared<meta_data::SMetaDataCover_v2>();
        // Type 3 is the front cover among ID3 picture types; the APIC check and the APE "COVER ART
        // (FRONT)" key both depend on it.
        cover->SetType(3);
        cover->SetMimeType("image/jpeg");
        cover->SetDescription("front");
        auto data = std::make_shared<meta_data::SMetaDataCoverData>();
        data->SetData(jpeg.data(), jpeg.size());
        // The cover bytes go through the same store the handlers later read from and write with.
        record->CoverAdd(cover, data, store);
        return record;
    }
    // The bytes in front of the trailing tags, as the engine measures them.
    template <typename Handler>
    Bytes AudioOf(Handler& handler, const std::string& path) {
        meta_data::SMetaData_v2 record;
        EXPECT_EQ(handler.ReadTag(path.c_str(), 0, record, -1, store, abort), 1);
        const Bytes file = ReadAll(path);
        // The audio is what lies between the prepended and appended tag sizes that ReadTag
        // reports, so a write that changes the audio shows up when the two slices are compared.
        const auto leading = static_cast<size_t>(record.InfoGetInt("tag_size_prepended"));
        const auto trailing = static_cast<size_t>(record.InfoGetInt("tag_size_appended"));
        return Slice(file, leading, file.size() - leading - trailing);
    }
    void ExpectApeTag(TagLib::APE::Tag* tag) {
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(Utf8(tag->title()), "Interop Ærø 夜明け");
        EXPECT_EQ(Joined(tag->properties()["ARTIST"]), "Björk|Sigur Rós");
        EXPECT_EQ(Utf8(tag->album()), "Album 🌅");
        EXPECT_EQ(tag->track(), 3u);
        EXPECT_EQ(Utf8(tag->genre()), "Jazz");
        const auto& items = tag->itemListMap();
        ASSERT_TRUE(items.contains("COVER ART (FRONT)"));
        // An APE cover value is the description, a NUL, then the image. Requiring nul > 0 checks
        // that the description "front" was kept before the image bytes.
        const TagLib::ByteVector value = items["COVER ART (FRONT)"].binaryData();
        const int nul = value.find(TagLib::ByteVector(1, '\0'));
        ASSERT_GT(nul, 0);
        EXPECT_EQ(ToBytes(value.mid(nul + 1)), jpeg);
    }

    velora_test::log_capture log;
    velora_test::temp_folder dir;
    velora_io::abort_callback_impl abort;
    meta_data::SMetaDataInMemoryStore store;
    const Bytes jpeg = ReadAll(Fixture("cover.jpg"));
};

TEST_F(ApeFamilyInterop, Mp3AllThreeTags) {
    // The ID3v2 setting is varied over 3, 1 and 0. Only 3 is expected to give ID3v2.4, and the
    // other two give ID3v2.3.
    for (const VLTagID3v2Type type : {3, 1, 0}) {
        SCOPED_TRACE(type);
        SetID3v2Type(type);
        const std::string path = dir.copy_fixture("mp3-id3v2-id3v1.mp3");
        SMp3File2 handler;
        const Bytes audio_before = AudioOf(handler, path);
        // The mask 11 is passed to both this write and the removal test below.
        ASSERT_EQ(handler.WriteTag(path.c_str(), 0, *RichRecord(), 11, store, abort), 1);
        EXPECT_EQ(AudioOf(handler, path), audio_before);

        TagLib::MPEG::File file(path.c_str());
        ASSERT_TRUE(file.isValid());
        ASSERT_TRUE(file.hasID3v2Tag());
        TagLib::ID3v2::Tag* id3v2 = file.ID3v2Tag();
        EXPECT_EQ(id3v2->header()->majorVersion(), type == 3 ? 4u : 3u);
        // With setting 0 the title is not checked, and the artists are compared as two values only
        // for setting 3.
        if (type != 0) {
            EXPECT_EQ(Utf8(id3v2->title()), "Interop Ærø 夜明け");
        }
        EXPECT_EQ(id3v2->track(), 3u);
        EXPECT_EQ(Utf8(id3v2->genre()), "Jazz");
        EXPECT_EQ(id3v2->year(), 2021u);
        if (type == 3) {
            EXPECT_EQ(Joined(id3v2->properties()["ARTIST"]), "Björk|Sigur Rós");
        }
        const auto pictures = id3v2->frameListMap()["APIC"];
        ASSERT_EQ(pictures.size(), 1u);
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        EXPECT_EQ(ToBytes(picture->picture()), jpeg);

        ExpectApeTag(file.APETag());
        ASSERT_TRUE(file.hasID3v1Tag());
        // Windows-1252 holds the Latin letters; the rest become "?".
        EXPECT_EQ(Utf8(file.ID3v1Tag()->title()), "Interop Ærø ???");
        EXPECT_EQ(file.ID3v1Tag()->track(), 3u);
        EXPECT_EQ(Utf8(file.ID3v1Tag()->genre()), "Jazz");
        ASSERT_NE(file.audioProperties(), nullptr);
        EXPECT_EQ(file.audioProperties()->sampleRate(), 44100);
        EXPECT_EQ(file.audioProperties()->channels(), 1);
    }
    // Puts the setting back to 3 so later tests start from ID3v2.4.
    SetID3v2Type(3);
}

TEST_F(ApeFamilyInterop, Mp3RemovalLeavesNothingForTagLib) {
    const std::string path = dir.copy_fixture("mp3-apev2-id3v1.mp3");
    SMp3File2 handler;
    // The fixture holds APEv2 and ID3v1 tags; after removal with mask 11, TagLib must find none of
    // the three kinds of tag.
    ASSERT_EQ(handler.RemoveTag(path.c_str(), 0, 11, abort), 1);
    TagLib::MPEG::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    EXPECT_FALSE(file.hasID3v2Tag());
    EXPECT_FALSE(file.hasAPETag());
    EXPECT_FALSE(file.hasID3v1Tag());
}

TEST_F(ApeFamilyInterop, WavPack) {
    const std::string path = dir.copy_fixture("wavpack-lossless.wv");
    SWavPackFile handler;
    const Bytes audio_before = AudioOf(handler, path);
    // Tag types -1 here, and TagLib is expected to find no ID3v1 tag on the WavPack file.
    ASSERT_EQ(handler.WriteTag(path.c_str(), 0, *RichRecord(), -1, store, abort), 1);
    EXPECT_EQ(AudioOf(handler, path), audio_before);

    TagLib::WavPack::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    ExpectApeTag(file.APETag());
    EXPECT_FALSE(file.hasID3v1Tag());
    ASSERT_NE(file.audioProperties(), nullptr);
    EXPECT_EQ(file.audioProperties()->sampleRate(), 22050);
    EXPECT_EQ(file.audioProperties()->bitsPerSample(), 16);
    EXPECT_TRUE(file.audioProperties()->isLossless());
}

TEST_F(ApeFamilyInterop, Musepack) {
    const std::string path = dir.copy_fixture("musepack-sv8.mpc");
    SMpcFile handler;
    const Bytes audio_before = AudioOf(handler, path);
    // The fixture is a stream version 8 file, checked through TagLib's mpcVersion.
    ASSERT_EQ(handler.WriteTag(path.c_str(), 0, *RichRecord(), -1, store, abort), 1);
    EXPECT_EQ(AudioOf(handler, path), audio_before);

    TagLib::MPC::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    ExpectApeTag(file.APETag());
    ASSERT_NE(file.audioProperties(), nullptr);
    EXPECT_EQ(file.audioProperties()->sampleRate(), 44100);
    EXPECT_EQ(file.audioProperties()->mpcVersion(), 8);
}

}  // namespace

#else

TEST(ApeFamilyInterop, NeedsTagLib) {
    // Without TagLib the suite reports a skip instead of silently running nothing.
    GTEST_SKIP() << "TagLib (libtag1-dev) is not installed: interoperability not checked";
}

#endif
