// What the FLAC handler writes is read by TagLib with the same fields and pictures (and picture
// sizes, which mutagen reads too, where present), and libFLAC still decodes the audio with the
// MD5 of STREAMINFO unchanged.
#include "formats/flac_file.h"

#include "flac_test_util.h"
#include "support/mutagen_script.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#ifdef VELORA_HAVE_TAGLIB

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include <cctype>
#include <map>

using namespace flac_test;

namespace {

// to8Bit(true) gives UTF-8, matching the engine's strings.
std::string Utf8(const TagLib::String& s) {
    return s.to8Bit(true);
}

// Upper-cases ASCII letters only; the cast to unsigned char keeps toupper defined for bytes above
// 127.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class FlacInterop : public ::testing::Test {
protected:
    // TagLib's view of the file equals the engine's record: the same fields (TagLib shows the
    // names in upper case and drops empty values) with the same values in order, and the same
    // pictures in order.
    void ExpectTagLibSees(const std::string& path, const meta_data::IMetaData_v2& record) {
        TagLib::FLAC::File file(path.c_str());
        ASSERT_TRUE(file.isValid());
        ASSERT_TRUE(file.hasXiphComment());
        // Both sides are maps keyed by name, so the order of names is ignored while the order of
        // values within a name counts.
        std::map<std::string, std::vector<std::string>> taglib_fields;
        for (const auto& [name, values] : file.xiphComment()->fieldListMap()) {
            for (const auto& value : values) taglib_fields[Utf8(name)].push_back(Utf8(value));
        }
        std::map<std::string, std::vector<std::string>> engine_fields;
        for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
            // Names are upper-cased, so "Mood" and "mood" merge into one MOOD entry holding Calm
            // and then Dreamy.
            auto& values = engine_fields[Upper(record.MetaEnumName(i))];
            for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j) {
                // TagLib drops empty values, so they are skipped here.
                if (*record.MetaEnumValue(i, j) != '\0')
                    values.emplace_back(record.MetaEnumValue(i, j));
            }
            // A field left with no values, such as EMPTY, is removed entirely to match TagLib.
            if (values.empty())
                engine_fields.erase(Upper(record.MetaEnumName(i)));
        }
        EXPECT_EQ(taglib_fields, engine_fields);

        const auto pictures = file.pictureList();
        // Pictures are compared in order, one TagLib picture per engine cover.
        ASSERT_EQ(pictures.size(), record.CoverGetCount());
        std::size_t i = 0;
        for (const TagLib::FLAC::Picture* picture : pictures) {
            SCOPED_TRACE(i);
            const auto cover = Cover(record, i++);
            EXPECT_EQ(static_cast<std::uint64_t>(picture->type()), cover->GetType());
            EXPECT_EQ(Utf8(picture->mimeType()), cover->GetMimeType());
            EXPECT_EQ(Utf8(picture->description()), cover->GetDescription());
            EXPECT_EQ(std::string(picture->data().data(), picture->data().size()),
                      Payload(store, *cover));
        }
    }

    velora_test::temp_folder folder;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
    SFlacFile handler;
};

TEST_F(FlacInterop, TagLibReadsRewrittenAndInPlaceOutput) {
    const std::string original = FixtureBytes("flac-tagged.flac");
    const std::string path = Place(folder, "interop.flac", original);
    meta_data::SMetaData_v2 record;
    ASSERT_EQ(handler.ReadData(path.c_str(), 0, record, 0, store, abort), 1);
    record.MetaSet("TITLE", "Interop Ærø 夜明け 🎵");
    record.MetaAdd("Mood", "Calm");
    record.MetaAdd("mood", "Dreamy");
    record.MetaAdd("EMPTY", "");
    AddCover(record, store, 18, "image/png", "Illustration ✓", FixtureBytes("cover.png"));

    // Grows beyond the 513 bytes of padding: rewritten through the temporary file.
    ASSERT_EQ(handler.WriteTag(path.c_str(), 0, record, 0, store, abort), 1);
    ExpectTagLibSees(path, record);
    const layout written = Parse(velora_test::read_whole_file(path));
    // The empty value is still written: the comment block holds "EMPTY=" preceded by its
    // little-endian length 6.
    EXPECT_NE(written.first(4)->body.find(std::string("\x06\0\0\0EMPTY=", 10)), std::string::npos);
    EXPECT_TRUE(DecodeAll(path).ok);
    // The rewrite leaves STREAMINFO's MD5 as it was, and the audio still decodes.
    EXPECT_EQ(StreamInfoMd5(velora_test::read_whole_file(path)), StreamInfoMd5(original));

    // Small edit: in place, same size.
    const std::size_t size = velora_test::read_whole_file(path).size();
    record.MetaSet("ALBUM", "Changed");
    record.CoverRemove(0, store);
    ASSERT_EQ(handler.WriteTag(path.c_str(), 0, record, 0, store, abort), 1);
    // The smaller edit fits within the existing blocks, so the file keeps its size.
    EXPECT_EQ(velora_test::read_whole_file(path).size(), size);
    ExpectTagLibSees(path, record);
    EXPECT_TRUE(DecodeAll(path).ok);
}

// Added pictures carry the width, height and colour depth of their headers.
TEST_F(FlacInterop, AddedPicturesCarryTheirSize) {
    const std::string path = Place(folder, "sizes.flac", FixtureBytes("flac-tagged.flac"));
    meta_data::SMetaData_v2 record;
    ASSERT_EQ(handler.ReadData(path.c_str(), 0, record, 0, store, abort), 1);
    record.CoverRemoveAll();
    AddCover(record, store, 3, "image/png", "Front", velora_test::CoverPngHeaderSized(240, 180));
    AddCover(record, store, 4, "image/jpeg", "Back", FixtureBytes("cover.jpg"));
    ASSERT_EQ(handler.WriteTag(path.c_str(), 0, record, 0, store, abort), 1);

    TagLib::FLAC::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    std::vector<std::string> sizes;
    for (const TagLib::FLAC::Picture* picture : file.pictureList()) {
        sizes.push_back(std::to_string(picture->width()) + "x" + std::to_string(picture->height()) +
                        "x" + std::to_string(picture->colorDepth()) + "/" +
                        std::to_string(picture->numColors()));
    }
    // Width, height and depth come from each image's own header; the count of colours stays 0.
    EXPECT_EQ(sizes, (std::vector<std::string>{"240x180x32/0", "16x12x24/0"}));
    EXPECT_TRUE(DecodeAll(path).ok);

    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed; the mutagen cross-check is skipped";
    EXPECT_EQ(velora_test::mutagen_picture_sizes(path), "240x180x32 16x12x24");
}

TEST_F(FlacInterop, TagLibSeesRemovedTagsWithTheVendorKept) {
    const std::string path = Place(folder, "removed.flac", FixtureBytes("flac-id3v2-id3v1.flac"));
    // The source fixture carries both an ID3v2 and an ID3v1 tag, and removal strips both.
    ASSERT_EQ(handler.RemoveTag(path.c_str(), 0, 0, abort), 1);
    TagLib::FLAC::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    EXPECT_FALSE(file.hasID3v2Tag());
    EXPECT_FALSE(file.hasID3v1Tag());
    ASSERT_TRUE(file.hasXiphComment());
    EXPECT_TRUE(file.xiphComment()->fieldListMap().isEmpty());
    // Removal empties the fields but keeps the vendor string the fixture was encoded with.
    EXPECT_EQ(Utf8(file.xiphComment()->vendorID()), "reference libFLAC 1.4.2 20221022");
    EXPECT_TRUE(file.pictureList().isEmpty());
    EXPECT_TRUE(DecodeAll(path).ok);
}

}  // namespace

#endif  // VELORA_HAVE_TAGLIB
