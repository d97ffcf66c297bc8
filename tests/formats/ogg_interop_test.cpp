// What the Ogg Vorbis and Opus handlers write is read by TagLib with the same fields and
// pictures (and picture sizes, which mutagen reads too, where present), and vorbisfile and
// opusfile decode exactly the audio they decoded before.
#include "formats/ogg_file.h"
#include "formats/opus_file.h"

#include "ogg_test_util.h"
#include "support/mutagen_script.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#ifdef VELORA_HAVE_TAGLIB

#include <taglib/flacpicture.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cctype>
#include <functional>
#include <map>

using namespace ogg_test;

namespace {

// TagLib's to8Bit(true) gives UTF-8, so names and values compare byte for byte with the engine's
// UTF-8 strings.
std::string Utf8(const TagLib::String& s) {
    return s.to8Bit(true);
}

// Raises each ASCII letter so engine field names can be matched against TagLib's upper-case ones.
// The cast to unsigned char keeps bytes above 0x7F, such as UTF-8 continuation bytes, a valid
// argument to std::toupper.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Copies by size rather than up to a zero byte, so image data with embedded zeros stays intact.
std::string Bytes(const TagLib::ByteVector& v) {
    return std::string(v.data(), v.size());
}

class OggInterop : public ::testing::Test {
protected:
    // TagLib's view of the comments equals the engine's record: the same fields (TagLib shows
    // the names in upper case and drops empty values) with the same values in order, and the
    // same pictures in order.
    void ExpectTagLibSees(TagLib::Ogg::XiphComment* tag, const meta_data::IMetaData_v2& record) {
        ASSERT_NE(tag, nullptr);
        std::map<std::string, std::vector<std::string>> taglib_fields;
        // Flattens TagLib's name-to-list map into ordered value lists per name, the same shape
        // that is built for the engine below.
        for (const auto& [name, values] : tag->fieldListMap()) {
            for (const auto& value : values) taglib_fields[Utf8(name)].push_back(Utf8(value));
        }
        std::map<std::string, std::vector<std::string>> engine_fields;
        for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
            // Engine names are raised to upper case to match TagLib, so names that differ only in
            // case land in the same list.
            auto& values = engine_fields[Upper(record.MetaEnumName(i))];
            for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j) {
                // TagLib drops empty values, so they are skipped here. A field with values "calm",
                // "" and "bright" is expected as MOOD = [calm, bright].
                if (*record.MetaEnumValue(i, j) != '\0')
                    values.emplace_back(record.MetaEnumValue(i, j));
            }
            // A field whose values were all empty is absent from TagLib's map, so it is dropped
            // here too.
            if (values.empty())
                engine_fields.erase(Upper(record.MetaEnumName(i)));
        }
        EXPECT_EQ(taglib_fields, engine_fields);

        const auto pictures = tag->pictureList();
        // Asserted rather than expected, so the loop below never indexes past the engine's covers.
        ASSERT_EQ(pictures.size(), record.CoverGetCount());
        std::size_t i = 0;
        for (const TagLib::FLAC::Picture* picture : pictures) {
            SCOPED_TRACE(i);
            const auto cover = Cover(record, i++);
            // The picture type enumerator is compared as a number with the engine's type code.
            EXPECT_EQ(static_cast<std::uint64_t>(picture->type()), cover->GetType());
            EXPECT_EQ(Utf8(picture->mimeType()), cover->GetMimeType());
            EXPECT_EQ(Utf8(picture->description()), cover->GetDescription());
            EXPECT_TRUE(SameBytes(Bytes(picture->data()), Payload(store, *cover)));
        }
    }

    // Runs each edit on a copy of the fixture; after each, the engine reads back what it wrote,
    // TagLib sees the same, and the decoded audio is what it was.
    void CheckEdits(
        const std::string& fixture, IAudioFile& handler,
        const std::function<TagLib::Ogg::XiphComment*(TagLib::File*&, const char*)>& open,
        const std::function<pcm(const std::string&)>& decode) {
        // Works on a copy in the temporary folder. Its decoded audio is taken first as the
        // reference that every later edit must reproduce.
        const std::string path = Place(folder, fixture, FixtureBytes(fixture));
        const pcm audio = decode(path);
        ASSERT_TRUE(audio.ok);
        ASSERT_FALSE(audio.samples.empty());
        const std::string big = BigCover();
        // The edits run in this order on the same file, and each starts from what the previous one
        // left. So "cover removed" drops the first cover of the file as it stands after the big
        // cover was added.
        const std::vector<std::pair<const char*, std::function<int(meta_data::IMetaData_v2&)>>>
            edits = {
                {"unchanged",
                 [&](meta_data::IMetaData_v2& r) {
                     return handler.WriteTag(path.c_str(), 0, r, 0, store, abort);
                 }},
                {"shorter",
                 [&](meta_data::IMetaData_v2& r) {
                     r.MetaSet("TITLE", "Short");
                     r.MetaRemove("COMMENT");
                     return handler.WriteTag(path.c_str(), 0, r, 0, store, abort);
                 }},
                {"100 KB cover and new fields",
                 [&](meta_data::IMetaData_v2& r) {
                     AddCover(r, store, 4, "image/png", "Back cover", big);
                     r.MetaSet("Mood", "calm");
                     // The engine's read-back keeps this empty value, but TagLib's view must lack
                     // it, which ExpectTagLibSees allows for.
                     r.MetaAdd("Mood", "");
                     r.MetaAdd("Mood", "bright – ünïcödé");
                     return handler.WriteTag(path.c_str(), 0, r, 0, store, abort);
                 }},
                {"cover removed",
                 [&](meta_data::IMetaData_v2& r) {
                     r.CoverRemove(0, store);
                     return handler.WriteTag(path.c_str(), 0, r, 0, store, abort);
                 }},
                {"tags removed",
                 [&](meta_data::IMetaData_v2&) {
                     // Ignores the record; the expected record is emptied after the call below.
                     return handler.RemoveTag(path.c_str(), 0, -1, abort);
                 }},
            };
        for (const auto& [name, edit] : edits) {
            SCOPED_TRACE(name);
            meta_data::SMetaData_v2 record;
            // Each edit starts from a fresh read, so the record holds exactly what the file held
            // before the edit.
            ASSERT_EQ(handler.ReadTag(path.c_str(), 0, record, 0, store, abort), 1);
            ASSERT_EQ(edit(record), 1);
            // After RemoveTag the file should read back with no fields and no covers, so the
            // expectation is cleared to match.
            if (std::string(name) == "tags removed") {
                record.MetaRemoveAll();
                record.CoverRemoveAll();
            }

            meta_data::SMetaData_v2 back;
            ASSERT_EQ(handler.ReadTag(path.c_str(), 0, back, 0, store, abort), 1);
            // The same fields with the same values; the order is the file's (fields the edit
            // left alone keep their places).
            ASSERT_EQ(back.MetaGetCount(), record.MetaGetCount());
            for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
                const char* field = record.MetaEnumName(i);
                // Values are compared by name, since the read-back order is the file's rather than
                // the edit's.
                EXPECT_EQ(Values(back, field), Values(record, field)) << field;
            }
            EXPECT_EQ(back.CoverGetCount(), record.CoverGetCount());

            TagLib::File* file = nullptr;
            TagLib::Ogg::XiphComment* tag = open(file, path.c_str());
            // Takes ownership right after open, so the TagLib file is deleted even when an
            // assertion below returns early. The tag pointer belongs to the file and is used only
            // while the file lives.
            std::unique_ptr<TagLib::File> owner(file);
            ASSERT_TRUE(file->isValid());
            // TagLib is checked against the read-back record, not the edited one, so both sides
            // share the file's field order.
            ExpectTagLibSees(tag, back);

            // An empty string means no structural fault was found in the rewritten pages.
            EXPECT_EQ(CheckStructure(velora_test::read_whole_file(path)), "");
            EXPECT_TRUE(SameBytes(decode(path).samples, audio.samples));
        }
    }

    // Holds the fixture copies for the lifetime of the test fixture.
    velora_test::temp_folder folder;
    // Holds cover payloads for the records read and written here. Payload looks pictures up in it,
    // so it must stay alive while any record refers to it.
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
};

// Allocates the TagLib file and passes ownership out through the reference. The caller must delete
// it, as CheckEdits does with a unique_ptr.
TagLib::Ogg::XiphComment* OpenVorbis(TagLib::File*& file, const char* path) {
    auto* vorbis = new TagLib::Ogg::Vorbis::File(path);
    file = vorbis;
    return vorbis->tag();
}

// Same ownership contract as OpenVorbis, for Ogg Opus streams.
TagLib::Ogg::XiphComment* OpenOpus(TagLib::File*& file, const char* path) {
    auto* opus = new TagLib::Ogg::Opus::File(path);
    file = opus;
    return opus->tag();
}

TEST_F(OggInterop, VorbisWritesReadByTagLibAndDecodeUnchanged) {
    // Covers a single stream, a comment header spread over several pages and a chained file, with
    // the same handler reused for each.
    SOggFile handler;
    for (const char* fixture :
         {"vorbis.ogg", "vorbis-multipage-comment.ogg", "vorbis-chained.ogg"}) {
        SCOPED_TRACE(fixture);
        CheckEdits(fixture, handler, OpenVorbis, DecodeVorbis);
    }
}

// Added pictures carry the width, height and colour depth of their headers.
TEST_F(OggInterop, AddedPicturesCarryTheirSize) {
    const std::string path = Place(folder, "sizes.ogg", FixtureBytes("vorbis.ogg"));
    SOggFile handler;
    meta_data::SMetaData_v2 record;
    ASSERT_EQ(handler.ReadTag(path.c_str(), 0, record, 0, store, abort), 1);
    // Existing covers are removed so the picture list holds exactly the two added below, in that
    // order.
    record.CoverRemoveAll();
    AddCover(record, store, 3, "image/png", "Front", velora_test::CoverPngHeaderSized(240, 180));
    AddCover(record, store, 4, "image/jpeg", "Back", FixtureBytes("cover.jpg"));
    ASSERT_EQ(handler.WriteTag(path.c_str(), 0, record, 0, store, abort), 1);

    TagLib::Ogg::Vorbis::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    std::vector<std::string> sizes;
    for (const TagLib::FLAC::Picture* picture : file.tag()->pictureList()) {
        sizes.push_back(std::to_string(picture->width()) + "x" + std::to_string(picture->height()) +
                        "x" + std::to_string(picture->colorDepth()) + "/" +
                        std::to_string(picture->numColors()));
    }
    // Each entry reads width x height x colour depth / colour count. The PNG's size comes from its
    // generated header and the JPEG's from the fixture's own header.
    EXPECT_EQ(sizes, (std::vector<std::string>{"240x180x32/0", "16x12x24/0"}));

    // The TagLib check above has already run, so only the mutagen comparison is skipped.
    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed; the mutagen cross-check is skipped";
    EXPECT_EQ(velora_test::mutagen_picture_sizes(path), "240x180x32 16x12x24");
}

TEST_F(OggInterop, OpusWritesReadByTagLibAndDecodeUnchanged) {
    SOpusFile opus;
    // The .opus file goes straight to the Opus handler. Both runs are checked with the same TagLib
    // Opus reader and opusfile decoder.
    CheckEdits("opus.opus", opus, OpenOpus, DecodeOpus);
    SOggFile ogg;  // hands the file to the Opus handler
    CheckEdits("opus-in-ogg.ogg", ogg, OpenOpus, DecodeOpus);
}

}  // namespace

#endif  // VELORA_HAVE_TAGLIB
