/*
 * Checks the FLAC handler's reads and writes against fixture files copied into a temporary folder
 * for each test. Reading tests look at Vorbis comments, pictures, stream figures, ID3 naming and
 * malformed block lengths. Writing tests compare the block layout, audio bytes, inode and folder
 * contents before and after an edit. An edit goes in place when it fits the existing room and
 * otherwise rewrites the file with fresh padding. Most tests go through the fixture's shared store
 * and abort callback, so covers read by one call can be found again by the next write.
 */
#include "formats/flac_file.h"

#include "bridge/format_factory.h"
#include "core/field_mapping.h"
#include "core/metadata_helpers.h"
#include "flac_test_util.h"
#include "support/faulty_file.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

using namespace flac_test;

namespace {

// Vendor string that libFLAC puts in the comment block; files read from fixtures, edited in place,
// given new comments or stripped by removal must all report it as "tool" or keep it as the vendor.
constexpr char kLibraryVendor[] = "reference libFLAC 1.4.2 20221022";

// Each test gets a fresh folder. The payload store holds the cover images a read brings in. A
// write looks the record's covers up in the store it is given, so reads and writes must pass the
// same store.
class FlacFileTest : public ::testing::Test {
protected:
    // `as` places the fixture's bytes under another name; when it is empty, the fixture keeps its
    // own name.
    std::string Copy(const std::string& fixture, const std::string& as = "") {
        return Place(folder, as.empty() ? fixture : as, FixtureBytes(fixture));
    }

    // ReadData fills both the tag fields and the stream figures, which the reading test checks
    // together; it returns 1 on success.
    int Read(const std::string& path, meta_data::IMetaData_v2& record) {
        return handler.ReadData(path.c_str(), 0, record, 0, store, abort);
    }

    int Write(const std::string& path, const meta_data::IMetaData_v2& record) {
        return handler.WriteTag(path.c_str(), 0, record, 0, store, abort);
    }

    // Reads a file, lets the caller change the record, and writes it back.
    template <typename Change>
    int Edit(const std::string& path, Change change) {
        // Reading first means the write carries every field and cover the file already had. A
        // failed read is reported, but the write still runs with what was read.
        meta_data::SMetaData_v2 record;
        EXPECT_EQ(Read(path, record), 1);
        change(record);
        return Write(path, record);
    }

    // The stat result is ignored, so a missing file yields inode 0. The same inode after a write
    // means it went in place; a new one means a rewritten file was swapped in.
    static ino_t Inode(const std::string& path) {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_ino;
    }

    velora_test::temp_folder folder;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
    SFlacFile handler;
};

// The factory matches the extension without regard to case, as the upper-case "B.FLC" shows.
TEST_F(FlacFileTest, FactoryMakesThisHandlerForBothExtensions) {
    for (const char* path : {"a.flac", "B.FLC"}) {
        SCOPED_TRACE(path);
        const auto made = FormatFactory(path);
        EXPECT_NE(dynamic_cast<SFlacFile*>(made.get()), nullptr);
    }
}

// ---- Reading ----

TEST_F(FlacFileTest, ReadsCommentsPicturesAndStreamInformation) {
    const std::string path = Copy("flac-tagged.flac");
    meta_data::SMetaData_v2 record;
    ASSERT_EQ(Read(path, record), 1);

    EXPECT_EQ(Values(record, "TITLE"), (std::vector<std::string>{"FLAC Café"}));
    EXPECT_EQ(Values(record, "artist"), (std::vector<std::string>{"Björk", "Sigur Rós"}));
    EXPECT_EQ(Values(record, "LYRICS"), (std::vector<std::string>{"一行目の歌詞"}));
    EXPECT_EQ(Values(record, "REPLAYGAIN_TRACK_GAIN"), (std::vector<std::string>{"-6.50 dB"}));
    // Fifteen fields carry sixteen values because ARTIST holds two.
    EXPECT_EQ(record.MetaGetCount(), 15u);
    EXPECT_EQ(record.MetaGetTotalValueCount(), 16u);

    ASSERT_EQ(record.CoverGetCount(), 2u);
    EXPECT_EQ(Cover(record, 0)->GetType(), 3u);
    EXPECT_STREQ(Cover(record, 0)->GetMimeType(), "image/png");
    EXPECT_STREQ(Cover(record, 0)->GetDescription(), "Front Ærø");
    EXPECT_EQ(Payload(store, *Cover(record, 0)), FixtureBytes("cover.png"));
    EXPECT_EQ(Cover(record, 1)->GetType(), 4u);
    EXPECT_STREQ(Cover(record, 1)->GetDescription(), "Back");
    EXPECT_EQ(Payload(store, *Cover(record, 1)), FixtureBytes("cover.jpg"));

    EXPECT_STREQ(record.InfoGet("tag"), "FLAC");
    EXPECT_STREQ(record.InfoGet("tag_read"), "FLAC");
    EXPECT_STREQ(record.InfoGet("tool"), kLibraryVendor);
    // Tag sizes count the metadata blocks that carry tags before the audio and the tag bytes after
    // it; they are taken off the file size to get the audio bytes below.
    EXPECT_EQ(record.InfoGetInt("tag_size_prepended"), 400 + 216 + 507);
    EXPECT_EQ(record.InfoGetInt("tag_size_appended"), 513);

    EXPECT_EQ(record.InfoGetInt("samplerate"), 44100);
    EXPECT_STREQ(record.InfoGet("mode"), "Mono");
    EXPECT_EQ(record.InfoGetInt("bitspersample"), 16);
    EXPECT_EQ(record.InfoGetInt("length_seconds"), 1);  // 0.5 s rounds away from zero
    EXPECT_STREQ(record.InfoGet("codec"), "Free Lossless Audio Codec");
    EXPECT_EQ(record.InfoGetInt("subsong"), 0);
    EXPECT_EQ(record.InfoGetInt("subsong_count"), 1);
    const std::string file = FixtureBytes("flac-tagged.flac");
    EXPECT_EQ(record.InfoGet("md5audio"), StreamInfoMd5(file));
    // The bit rate divides by the rounded length of 1 s. So the expected kilobits are simply the
    // audio bits over 1000, rounded.
    const std::int64_t audio_bytes =
        static_cast<std::int64_t>(file.size()) - (400 + 216 + 507 + 513);
    EXPECT_EQ(record.InfoGetInt("bitrate"),
              std::llround(static_cast<double>(audio_bytes * 8) / 1000.0));
}

TEST_F(FlacFileTest, SmallPicturesAreIgnoredAndEqualImagesPooledOnce) {
    const std::string path = Copy("flac-pictures.flac");
    meta_data::SMetaData_v2 record;
    ASSERT_EQ(Read(path, record), 1);
    // Pictures too small to be images are dropped on read and do not count towards the tag sizes.
    ASSERT_EQ(record.CoverGetCount(), 3u);  // the 10-byte picture is not a cover
    EXPECT_EQ(Cover(record, 0)->GetType(), 3u);
    EXPECT_EQ(Cover(record, 1)->GetType(), 4u);
    EXPECT_EQ(Cover(record, 2)->GetType(), 0u);
    EXPECT_STREQ(Cover(record, 2)->GetDescription(), "Other");
    // The "Other" picture holds the same image as the front cover. Both share an MD5, and the
    // store keeps two payloads for the three covers.
    EXPECT_STREQ(Cover(record, 2)->GetMD5(), Cover(record, 0)->GetMD5());
    EXPECT_EQ(store.CoverCount(), 2u);
    // Only the pictures that became covers count as tag data.
    EXPECT_EQ(record.InfoGetInt("tag_size_prepended"), 75 + 216 + 507 + 210);
    EXPECT_EQ(record.InfoGetInt("tag_size_appended"), 0);
}

TEST_F(FlacFileTest, Id3TagsAroundTheStreamAreNamedButNotRead) {
    // Each case gives the fixture, the expected "tag" name, the appended tag bytes and the title
    // held in the FLAC comments.
    struct Case {
        const char* fixture;
        const char* tag;
        std::int64_t appended;
        const char* title;
    };
    const Case cases[] = {
        {"flac-id3v2.flac", "FLAC ID3v2", 256, "FLAC under ID3v2"},
        {"flac-id3v1.flac", "FLAC ID3v1", 128 + 128, "Under ID3"},
        {"flac-id3v2-id3v1.flac", "FLAC ID3v2 ID3v1", 128 + 128, "Under ID3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        meta_data::SMetaData_v2 record;
        // ID3 tags are only named in "tag"; the fields still come from the FLAC comments alone, so
        // "tag_read" stays "FLAC".
        ASSERT_EQ(Read(Copy(c.fixture), record), 1);
        EXPECT_STREQ(record.InfoGet("tag"), c.tag);
        EXPECT_STREQ(record.InfoGet("tag_read"), "FLAC");
        EXPECT_EQ(record.InfoGetInt("tag_size_appended"), c.appended);
        EXPECT_EQ(Values(record, "TITLE"), (std::vector<std::string>{c.title}));
        EXPECT_EQ(record.MetaGetCount(), 2u);
        EXPECT_GT(record.InfoGetInt("samplerate"), 0);
    }
}

TEST_F(FlacFileTest, NotFlacFailsQuietlyButStillNamesId3v1) {
    const std::string with_id3v1 = FixtureBytes("flac-id3v1.flac");
    // An ID3v1 tag is the last 128 bytes of the file, starting with "TAG".
    const std::string id3v1 = with_id3v1.substr(with_id3v1.size() - 128);
    ASSERT_EQ(id3v1.compare(0, 3, "TAG"), 0);
    const std::string text = Place(folder, "text.flac", FixtureBytes("not-audio.mp3"));
    const std::string tagged = Place(folder, "tagged.flac", FixtureBytes("not-audio.mp3") + id3v1);

    velora_test::log_capture log;
    meta_data::SMetaData_v2 record;
    // A file that is not FLAC fails with -1 and logs nothing, yet the trailing ID3v1 tag is still
    // named. Only a missing file produces a logged error.
    EXPECT_EQ(handler.ReadTag(text.c_str(), 0, record, 0, store, abort), -1);
    EXPECT_EQ(handler.ReadHeader(text.c_str(), 0, record, abort), -1);
    meta_data::SMetaData_v2 with_v1;
    EXPECT_EQ(handler.ReadTag(tagged.c_str(), 0, with_v1, 0, store, abort), -1);
    EXPECT_STREQ(with_v1.InfoGet("tag"), "ID3v1");
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(handler.ReadHeader(folder.file("missing.flac").c_str(), 0, record, abort), -1);
    EXPECT_EQ(log.errors.size(), 1u);
}

// Lengths inside a block that claim more than the block holds: the picture fails the read, the
// comment list is dropped; neither is allocated at its declared size.
TEST_F(FlacFileTest, DeclaredLengthsBeyondTheBlockAreRefused) {
    // Writes a 32-bit value in either byte order: FLAC picture fields are big-endian, while Vorbis
    // comment lengths are little-endian.
    auto put_u32 = [](std::string& body, std::size_t offset, std::uint32_t value, bool big) {
        for (int i = 0; i < 4; ++i) {
            body.at(offset + i) = static_cast<char>(value >> (big ? 24 - 8 * i : 8 * i));
        }
    };
    layout bad_picture = Parse(FixtureBytes("flac-pictures.flac"));
    std::string& picture = bad_picture.blocks[3].body;  // type 3, "image/png", "Front Ærø"
    // A picture body holds the type (4), the MIME length (4) and MIME, the description length (4)
    // and description, then 16 bytes of width, height, depth and colours. The image length comes
    // next, which is the field overwritten below.
    const std::size_t mime = BigEndian(picture, 4, 4);
    const std::size_t description = BigEndian(picture, 8 + mime, 4);
    put_u32(picture, 8 + mime + 4 + description + 16, 0xFFFFFFF0u, true);

    layout bad_comment = Parse(FixtureBytes("flac-pictures.flac"));
    std::string& comments = bad_comment.blocks[2].body;
    // Only the low byte of the little-endian vendor length is read, which holds while the vendor
    // is shorter than 256 bytes.
    const std::size_t vendor = static_cast<std::uint8_t>(comments[0]);
    // After the vendor length and vendor comes the 4-byte entry count, then the first entry's
    // length.
    put_u32(comments, 4 + vendor + 4, 0x7FFFFFF0u, false);  // the first entry's length

    meta_data::SMetaData_v2 record;
    const std::string picture_path = Place(folder, "picture.flac", Build(bad_picture));
    EXPECT_EQ(handler.ReadTag(picture_path.c_str(), 0, record, 0, store, abort), -1);
    meta_data::SMetaData_v2 other;
    const std::string comment_path = Place(folder, "comment.flac", Build(bad_comment));
    // The damaged comment list is dropped without failing the read; the three covers from the
    // intact picture blocks remain.
    EXPECT_EQ(handler.ReadTag(comment_path.c_str(), 0, other, 0, store, abort), 1);
    EXPECT_EQ(other.MetaGetCount(), 0u);
    EXPECT_EQ(other.CoverGetCount(), 3u);
}

TEST_F(FlacFileTest, StreamInformationEdgeCases) {
    struct Case {
        const char* what;
        stream_fields fields;
        const char* mode;
        std::int64_t seconds;
    };
    // Six channels have no name and read as the count. A zero sample rate gives a length and bit
    // rate of 0 rather than a division by zero. 80000 samples at 8000 Hz give ten seconds.
    const Case cases[] = {
        {"six channels", {8000, 6, 16, 2000}, "6", 0},
        {"sample rate 0", {0, 2, 24, 2000}, "Stereo", 0},
        {"ten seconds", {8000, 1, 16, 80000}, "Mono", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layout l = Parse(FixtureBytes("flac-padding-large.flac"));
        PatchStreamInfo(l.blocks[0].body, c.fields);
        const std::string file = Build(l);
        const std::string path = Place(folder, "info.flac", file);
        meta_data::SMetaData_v2 record;
        ASSERT_EQ(handler.ReadHeader(path.c_str(), 0, record, abort), 1);
        EXPECT_STREQ(record.InfoGet("mode"), c.mode);
        EXPECT_EQ(record.InfoGetInt("samplerate"), c.fields.sample_rate);
        EXPECT_EQ(record.InfoGetInt("length_seconds"), c.seconds);
        EXPECT_EQ(record.InfoGetInt("bitspersample"), c.fields.bits_per_sample);
        // The 8192 is the fixture's padding body, which counts as tag data and not as audio.
        const std::int64_t audio_bytes = static_cast<std::int64_t>(file.size()) - 124 - 8192;
        const std::int64_t bitrate =
            c.seconds == 0 ? 0 : std::llround(audio_bytes * 8 / c.seconds / 1000.0);
        EXPECT_EQ(record.InfoGetInt("bitrate"), bitrate);
    }
}

// The average bit rate is rounded once: exactly 128,000 bit/s reads as 128.
TEST_F(FlacFileTest, BitrateIsRoundedOnce) {
    struct Case {
        std::size_t audio_bytes;
        std::int64_t kilobits;
    };
    // At one second, kilobits equal bytes × 8 / 1000 rounded once. For example, 16062 gives
    // 128.496, so 128; 16063 gives 128.504, so 129; 124 gives 0.992, so 1; 62 gives 0.496, so 0.
    const Case cases[] = {{16000, 128}, {16062, 128}, {16063, 129}, {124, 1}, {62, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audio_bytes);
        layout l = Parse(FixtureBytes("flac-padding-large.flac"));
        PatchStreamInfo(l.blocks[0].body, {8000, 1, 16, 8000});  // one second
        // Only STREAMINFO and a 700-byte padding block are kept, so the file size is fixed by the
        // audio length chosen below.
        l.blocks = {l.blocks[0], block{1, std::string(700, '\0')}};
        // Audio bytes are the file less its tag blocks: "fLaC", STREAMINFO, the padding header.
        const std::size_t fixed = 4 + 38 + 4;
        // The guard keeps the unsigned subtraction below from wrapping around.
        ASSERT_GE(c.audio_bytes, fixed);
        l.audio = std::string(c.audio_bytes - fixed, '\x55');
        const std::string path = Place(folder, "rate.flac", Build(l));
        meta_data::SMetaData_v2 record;
        ASSERT_EQ(handler.ReadHeader(path.c_str(), 0, record, abort), 1);
        EXPECT_EQ(record.InfoGetInt("bitrate"), c.kilobits);
    }
}

TEST_F(FlacFileTest, FieldMappingsApplyOnReadAndWrite) {
    // With the mapping, the Vorbis name TRACKNUMBER reads as "Track", and "Track" is written back
    // under the Vorbis name.
    AddFieldMapping("VorbisComment", "TRACKNUMBER", "Track");
    const std::string path = Copy("flac-tagged.flac");
    meta_data::SMetaData_v2 record;
    ASSERT_EQ(Read(path, record), 1);
    EXPECT_EQ(Values(record, "Track"), (std::vector<std::string>{"3"}));
    EXPECT_FALSE(record.MetaExists("TRACKNUMBER"));
    record.MetaSet("Track", "4");
    ASSERT_EQ(Write(path, record), 1);
    // The mapping is removed before the second read, so the raw name stored in the file is what
    // gets checked.
    RemoveFieldMappings();
    meta_data::SMetaData_v2 back;
    ASSERT_EQ(Read(path, back), 1);
    EXPECT_EQ(Values(back, "TRACKNUMBER"), (std::vector<std::string>{"4"}));
    // The caller's record is not changed by the mapping.
    EXPECT_TRUE(record.MetaExists("Track"));
}

// ---- Writing ----

TEST_F(FlacFileTest, SmallEditIsWrittenInPlaceIntoThePadding) {
    const std::string path = Copy("flac-padding-large.flac");
    const std::string before = velora_test::read_whole_file(path);
    // The edit must fit the existing padding. Then the inode, the file size and the folder stay as
    // they were, and no temporary file is left behind.
    const ino_t inode = Inode(path);
    ASSERT_EQ(Edit(path, [](meta_data::IMetaData_v2& r) { r.MetaSet("TITLE", "A longer title"); }),
              1);
    const std::string after = velora_test::read_whole_file(path);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(Inode(path), inode);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"flac-padding-large.flac"}));
    const layout old_layout = Parse(before);
    const layout new_layout = Parse(after);
    EXPECT_EQ(new_layout.audio, old_layout.audio);
    // Block types as FLAC numbers them: 0 STREAMINFO, 3 SEEKTABLE, 4 VORBIS_COMMENT, 1 PADDING.
    EXPECT_EQ(new_layout.types(), (std::vector<int>{0, 3, 4, 1}));
    // The title moved to the end of the field order and took 14 - 13 bytes of the padding.
    EXPECT_EQ(new_layout.blocks[3].body.size(), 8192u - 1u);

    meta_data::SMetaData_v2 back;
    ASSERT_EQ(Read(path, back), 1);
    EXPECT_EQ(Values(back, "TITLE"), (std::vector<std::string>{"A longer title"}));
    EXPECT_EQ(Values(back, "ARTIST"), (std::vector<std::string>{"Björk", "Sigur Rós"}));
    EXPECT_STREQ(back.InfoGet("tool"), kLibraryVendor);
    EXPECT_TRUE(DecodeAll(path).ok);
}

TEST_F(FlacFileTest, GrowingEditRewritesTheFileWithFreshPadding) {
    // This fixture has no padding, so the added field cannot fit and the file is rewritten. The
    // rewrite ends with padding of kAddedPaddingSize, while the audio frames and the STREAMINFO
    // MD5 stay unchanged.
    const std::string path = Copy("flac-nopadding.flac");
    const std::string before = velora_test::read_whole_file(path);
    ASSERT_EQ(Edit(path, [](meta_data::IMetaData_v2& r) { r.MetaAdd("ALBUM", "New Album"); }), 1);
    const std::string after = velora_test::read_whole_file(path);
    const layout new_layout = Parse(after);
    EXPECT_EQ(new_layout.types(), (std::vector<int>{0, 3, 4, 1}));
    EXPECT_EQ(new_layout.blocks[3].body.size(), flac_file::kAddedPaddingSize);
    EXPECT_EQ(new_layout.audio, Parse(before).audio);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"flac-nopadding.flac"}));
    EXPECT_TRUE(DecodeAll(path).ok);
    EXPECT_EQ(StreamInfoMd5(after), StreamInfoMd5(before));

    // The padding keeps the next edit in place.
    const ino_t inode = Inode(path);
    ASSERT_EQ(Edit(path, [](meta_data::IMetaData_v2& r) { r.MetaAdd("GENRE", "Ambient"); }), 1);
    // The second addition fits the new padding, so the file keeps its inode and size.
    EXPECT_EQ(Inode(path), inode);
    EXPECT_EQ(velora_test::read_whole_file(path).size(), after.size());
}

TEST_F(FlacFileTest, CommentsTakeThePlaceOfEarlierPadding) {
    layout l = Parse(FixtureBytes("flac-nopadding.flac"));
    // Order built: STREAMINFO, 600 bytes of padding, then the comment block, then the seek table.
    l.blocks = {l.blocks[0], block{1, std::string(600, '\0')}, l.blocks[2], l.blocks[1]};
    const std::string path = Place(folder, "order.flac", Build(l));
    ASSERT_EQ(Edit(path, [](meta_data::IMetaData_v2& r) { r.MetaSet("TITLE", "Moved"); }), 1);
    const layout written = Parse(velora_test::read_whole_file(path));
    // STREAMINFO, the new comments where the padding was, the old comment block turned into
    // padding, the seek table, and the padding added at the end, which libFLAC cut back so that
    // everything fits the old room.
    ASSERT_EQ(written.types(), (std::vector<int>{0, 4, 1, 3, 1}));
    // The seek table moves unchanged, and the whole file keeps its size.
    EXPECT_EQ(written.blocks[2].body.size(), l.blocks[2].body.size());
    EXPECT_EQ(velora_test::read_whole_file(path).size(), Build(l).size());
    meta_data::SMetaData_v2 back;
    ASSERT_EQ(Read(path, back), 1);
    EXPECT_EQ(Values(back, "TITLE"), (std::vector<std::string>{"Moved"}));
    EXPECT_TRUE(DecodeAll(path).ok);
}

TEST_F(FlacFileTest, FileWithoutCommentsGetsThemAfterStreamInfo) {
    layout l = Parse(FixtureBytes("flac-nopadding.flac"));
    // With no comment block, the write adds one straight after STREAMINFO and pads the end. The
    // vendor is filled in as well.
    l.blocks = {l.blocks[0], l.blocks[1]};  // STREAMINFO and SEEKTABLE only
    const std::string path = Place(folder, "bare.flac", Build(l));
    meta_data::SMetaData_v2 record;
    record.MetaSet("TITLE", "Fresh");
    ASSERT_EQ(Write(path, record), 1);
    const layout written = Parse(velora_test::read_whole_file(path));
    ASSERT_EQ(written.types(), (std::vector<int>{0, 4, 3, 1}));
    meta_data::SMetaData_v2 back;
    ASSERT_EQ(Read(path, back), 1);
    EXPECT_STREQ(back.InfoGet("tool"), kLibraryVendor);
    EXPECT_EQ(Values(back, "TITLE"), (std::vector<std::string>{"Fresh"}));
}

TEST_F(FlacFileTest, CoversBecomePictureBlocksInCoverOrder) {
    const std::string path = Copy("flac-tagged.flac");
    meta_data::SMetaData_v2 record;
    ASSERT_EQ(Read(path, record), 1);
    // The covers are replaced in a chosen order, including a type not read from the file, and must
    // come back in that order.
    record.CoverRemoveAll();
    AddCover(record, store, 4, "image/jpeg", "Back side", FixtureBytes("cover.jpg"));
    AddCover(record, store, 3, "image/png", "", FixtureBytes("cover.png"));
    AddCover(record, store, 18, "image/png", "Illustration", FixtureBytes("cover.png"));
    ASSERT_EQ(Write(path, record), 1);

    const layout written = Parse(velora_test::read_whole_file(path));
    int pictures = 0;
    for (const block& b : written.blocks) pictures += b.type == 6;
    EXPECT_EQ(pictures, 3);
    meta_data::SMetaData_v2 back;
    meta_data::SMetaDataInMemoryStore other_store;
    // A separate store makes the payloads come from the written file, not from what the first read
    // left in `store`.
    ASSERT_EQ(handler.ReadTag(path.c_str(), 0, back, 0, other_store, abort), 1);
    ASSERT_EQ(back.CoverGetCount(), 3u);
    EXPECT_EQ(Cover(back, 0)->GetType(), 4u);
    EXPECT_STREQ(Cover(back, 0)->GetDescription(), "Back side");
    EXPECT_EQ(Payload(other_store, *Cover(back, 0)), FixtureBytes("cover.jpg"));
    EXPECT_EQ(Cover(back, 1)->GetType(), 3u);
    EXPECT_STREQ(Cover(back, 1)->GetMimeType(), "image/png");
    EXPECT_EQ(Cover(back, 2)->GetType(), 18u);
    EXPECT_EQ(Values(back, "ARTIST"), (std::vector<std::string>{"Björk", "Sigur Rós"}));
    EXPECT_TRUE(DecodeAll(path).ok);
}

TEST_F(FlacFileTest, RemovalLeavesACleanStreamWithTheVendor) {
    for (const char* fixture :
         {"flac-id3v2-id3v1.flac", "flac-tagged.flac", "flac-pictures.flac"}) {
        SCOPED_TRACE(fixture);
        const std::string path = Copy(fixture);
        const std::string before = velora_test::read_whole_file(path);
        ASSERT_EQ(handler.RemoveTag(path.c_str(), 0, 0, abort), 1);
        const std::string after = velora_test::read_whole_file(path);
        // Removal strips the ID3 tags at both ends, so the file starts with the FLAC marker and no
        // longer ends in an ID3v1 tag.
        ASSERT_EQ(after.compare(0, 4, "fLaC"), 0);
        EXPECT_NE(after.compare(after.size() - 128, 3, "TAG"), 0);
        const layout written = Parse(after);
        // No picture block survives, but a comment block stays to hold the vendor.
        EXPECT_EQ(written.first(6), nullptr);
        const block* comments = written.first(4);
        ASSERT_NE(comments, nullptr);
        // Vendor length, vendor, and an entry count of 0.
        const std::string vendor = comments->body.substr(4, comments->body.size() - 8);
        EXPECT_EQ(vendor, kLibraryVendor);
        EXPECT_EQ(comments->body.substr(comments->body.size() - 4), std::string(4, '\0'));
        // The audio frames are the ones the file had, without the ID3v1 tag behind them.
        std::string old_audio = Parse(before).audio;
        // The layout parser counts a trailing ID3v1 tag as audio, so it is cut from the expected
        // frames before comparing.
        if (old_audio.size() >= 128 && old_audio.compare(old_audio.size() - 128, 3, "TAG") == 0) {
            old_audio.resize(old_audio.size() - 128);
        }
        EXPECT_EQ(written.audio, old_audio);
        EXPECT_TRUE(DecodeAll(path).ok);
        meta_data::SMetaData_v2 back;
        ASSERT_EQ(Read(path, back), 1);
        EXPECT_TRUE(back.IsEmpty());
        EXPECT_STREQ(back.InfoGet("tag"), "");
    }
}

TEST_F(FlacFileTest, RefusedFieldNamesFailAndLeaveTheFileUntouched) {
    // Vorbis field names must be printable ASCII from space to '}' without '='. Each of these
    // names breaks that rule with a non-ASCII letter, '~', '=' or a tab.
    for (const char* name : {"Tïtle", "TILDE~", "A=B", "TAB\tNAME"}) {
        SCOPED_TRACE(name);
        const std::string path = Copy("flac-tagged.flac");
        const std::string before = velora_test::read_whole_file(path);
        EXPECT_EQ(Edit(path, [&](meta_data::IMetaData_v2& r) { r.MetaSet(name, "x"); }), 0);
        EXPECT_EQ(velora_test::read_whole_file(path), before);
    }
    // Refused writes leave no temporary file in the folder.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"flac-tagged.flac"}));
}

TEST_F(FlacFileTest, CoverWithoutPayloadFailsWithAClearError) {
    const std::string path = Copy("flac-tagged.flac");
    const std::string before = velora_test::read_whole_file(path);
    meta_data::SMetaData_v2 record;
    ASSERT_EQ(Read(path, record), 1);
    meta_data::SMetaDataInMemoryStore empty_store;
    velora_test::log_capture log;
    // The record's covers point at payloads held in `store`. An empty store makes the write fail
    // before the file is touched, with one error naming the missing payload and the path.
    EXPECT_EQ(handler.WriteTag(path.c_str(), 0, record, 0, empty_store, abort), 0);
    EXPECT_EQ(velora_test::read_whole_file(path), before);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("Cover data is missing from the payload store"),
              std::string::npos);
    EXPECT_NE(log.errors[0].find(path), std::string::npos);
}

TEST_F(FlacFileTest, WritingANonFlacFileFailsAndLogsTheChainStatus) {
    const std::string path = Place(folder, "text.flac", FixtureBytes("not-audio.mp3"));
    velora_test::log_capture log;
    meta_data::SMetaData_v2 record;
    record.MetaSet("TITLE", "x");
    // libFLAC's chain refuses the file. The write returns 0, the bytes stay as they were, and the
    // logged error carries the chain status name.
    EXPECT_EQ(Write(path, record), 0);
    EXPECT_EQ(velora_test::read_whole_file(path), FixtureBytes("not-audio.mp3"));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE"), std::string::npos);
}

// The writer uses its own abort callback: a signalled caller's callback does not stop it.
TEST_F(FlacFileTest, WriteIgnoresTheCallersAbort) {
    const std::string path = Copy("flac-nopadding.flac");
    meta_data::SMetaData_v2 record;
    ASSERT_EQ(Read(path, record), 1);
    record.MetaSet("TITLE", "Not aborted");
    // This callback signals at its first check, so it would stop any step that polled it.
    velora_test::counting_abort aborting(1);
    EXPECT_EQ(handler.WriteTag(path.c_str(), 0, record, 0, store, aborting), 1);
    meta_data::SMetaData_v2 back;
    ASSERT_EQ(Read(path, back), 1);
    EXPECT_EQ(Values(back, "TITLE"), (std::vector<std::string>{"Not aborted"}));
}

}  // namespace
