// The engine's direct reading of plain FLAC metadata against libFLAC's decoder: the same record
// (fields, information, covers and their bytes) and the same result for every fixture and for
// layouts made by byte surgery, and the cases the direct reader leaves to libFLAC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_fs.h"
#include "core/metadata.h"
#include "core/payload_store.h"
#include "flac_test_util.h"
#include "formats/flac_file.h"
#include "formats/flac_plain_metadata.h"

namespace {

using flac_test::block;
using flac_test::layout;

// Writes value as 4 bytes, most significant first, the byte order of FLAC picture fields.
std::string Be32(std::uint32_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
    return out;
}

// Writes value as 4 bytes, least significant first, the byte order of Vorbis comment lengths.
std::string Le32(std::uint32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(value >> shift);
    return out;
}

// Builds a FLAC PICTURE block body: type, mime length and text, description length and text, the
// fixed sizes 600, 400, 24 and 0, then the data length and data. The declared sizes need not match
// the data.
std::string PictureBody(std::uint32_t type, const std::string& mime, const std::string& description,
                        const std::string& data) {
    return Be32(type) + Be32(static_cast<std::uint32_t>(mime.size())) + mime +
           Be32(static_cast<std::uint32_t>(description.size())) + description + Be32(600) +
           Be32(400) + Be32(24) + Be32(0) + Be32(static_cast<std::uint32_t>(data.size())) + data;
}

// Builds a Vorbis comment body: vendor length and vendor, entry count, then each entry's length
// and bytes; entries need not contain '=' and may be empty.
std::string CommentBody(const std::string& vendor, const std::vector<std::string>& entries) {
    std::string out = Le32(static_cast<std::uint32_t>(vendor.size())) + vendor +
                      Le32(static_cast<std::uint32_t>(entries.size()));
    for (const std::string& entry : entries)
        out += Le32(static_cast<std::uint32_t>(entry.size())) + entry;
    return out;
}

// A JPEG-like picture of `size` bytes that differs with `seed`.
std::string PictureData(std::size_t size, char seed) {
    // After four fixed bytes, each byte is seed plus its position modulo 251, so pictures with
    // different seeds differ.
    std::string data = "\xFF\xD8\xFF\xE0";
    while (data.size() < size) data += static_cast<char>(seed + data.size() % 251);
    return data;
}

// Everything a read gives, as text: result, fields, information, covers with their payloads.
std::string ReadAll(const std::string& path, bool direct) {
    // Direct reading is switched process-wide and the previous setting is restored after the read,
    // so it does not leak into later reads.
    const bool previous = flac_file_testing::set_direct_reads(direct);
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    SFlacFile handler;
    velora_io::abort_callback_impl abort;
    const int result = handler.ReadData(path.c_str(), 0, record, -1, store, abort);
    flac_file_testing::set_direct_reads(previous);

    // Turns everything into one string, so a mismatch between the two read paths shows as a text
    // diff that names the differing line.
    std::string out = "result " + std::to_string(result) + "\n";
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        out += std::string("meta ") + record.MetaEnumName(i) + ":";
        for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j)
            out += std::string(" [") + record.MetaEnumValue(i, j) + "]";
        out += "\n";
    }
    for (std::size_t i = 0; i < record.InfoGetCount(); ++i)
        out += std::string("info ") + record.InfoEnumName(i) + "=" + record.InfoEnumValue(i) + "\n";
    for (std::size_t i = 0; i < record.CoverGetCount(); ++i) {
        std::shared_ptr<meta_data::IMetaDataCover> cover;
        record.CoverGet(i, cover);
        out += "cover " + std::to_string(cover->GetType()) + " " + cover->GetMimeType() + " [" +
               cover->GetDescription() + "] " + std::to_string(cover->GetSize()) + " " +
               cover->GetMD5() + " payload " +
               std::to_string(flac_test::Payload(store, *cover).size()) + "\n";
    }
    return out;
}

bool ReadsDirectly(const std::string& path) {
    stream_io::file_fs file;
    velora_io::abort_callback_impl abort;
    file.open(path.c_str(), stream_io::file_fs::open_mode_read, abort);
    int blocks = 0;
    // Counts as direct only if the plain reader accepted the file and reported at least one block;
    // a reader that succeeds without a block means libFLAC takes the file.
    return flac_plain_metadata::Read(file, abort, [&](const FLAC__StreamMetadata&) { ++blocks; }) &&
           blocks > 0;
}

TEST(FlacDirectRead, FixturesReadAsThroughLibFlac) {
    velora_test::temp_folder folder;
    for (const char* name :
         {"flac-24bit.flac", "flac-id3v1.flac", "flac-id3v2-id3v1.flac", "flac-id3v2.flac",
          "flac-nopadding.flac", "flac-padding-large.flac", "flac-pictures.flac",
          "flac-tagged.flac", "damaged/flac_metadata-picture-length-past-end-2a4a05a6.flac",
          "damaged/flac_metadata-streaminfo-length-zero-17d6a91c.flac"}) {
        SCOPED_TRACE(name);
        const std::string path = flac_test::FixturePath(name);
        const std::string direct = ReadAll(path, true);
        EXPECT_EQ(direct, ReadAll(path, false));
        // Fixtures under "damaged/" must not give result 1 on either path; all others must.
        const bool damaged = std::string(name).starts_with("damaged/");
        EXPECT_EQ(direct.starts_with("result 1\n"), !damaged) << direct;
    }
    // The plain fixtures take the direct path; one behind an ID3v2 tag goes to libFLAC.
    EXPECT_TRUE(ReadsDirectly(flac_test::FixturePath("flac-pictures.flac")));
    EXPECT_TRUE(ReadsDirectly(flac_test::FixturePath("flac-tagged.flac")));
    // A file starting with an ID3v2 tag is refused by the direct reader.
    EXPECT_FALSE(ReadsDirectly(flac_test::FixturePath("flac-id3v2.flac")));
}

// Layouts made from a tagged fixture: whether the direct reader takes them, and that the
// record is libFLAC's either way.
TEST(FlacDirectRead, SurgeryLayoutsReadAsThroughLibFlac) {
    const layout base = flac_test::Parse(flac_test::FixtureBytes("flac-tagged.flac"));
    const std::string picture = PictureData(70000, 'a');
    const std::string comment =
        CommentBody("vendor", {"TITLE=Song", "ARTIST=One", "ARTIST=Two", "", "NOEQUALS"});

    struct variant {
        const char* name;
        bool direct;
        std::vector<block> blocks_after_streaminfo;
    };
    // Cut at 200 bytes, far short of the picture data the block declares.
    const std::string bad_picture = PictureBody(3, "image/jpeg", "", picture).substr(0, 200);
    std::string long_data = PictureBody(3, "image/jpeg", "", picture);
    // The data length field sits 4 bytes before the data; it is set 10 bytes longer (70010 for
    // 70000), so the declared data passes the block's end.
    long_data.replace(long_data.size() - picture.size() - 4, 4, Be32(picture.size() + 10));
    const std::vector<variant> variants = {
        {"comment and two pictures",
         true,
         {{4, comment},
          {6, PictureBody(3, "image/jpeg", "front", picture)},
          {6, PictureBody(4, "image/png", std::string("back\0side", 9), PictureData(66000, 'b'))},
          {1, std::string(1000, '\0')}}},
        {"small picture, seek table, application block, two comment blocks",
         true,
         {{3, std::string(36, '\0')},
          {2, "abcdXYZ"},
          {4, CommentBody(std::string("ven\0dor", 7), {"ALBUM=A"})},
          {6, PictureBody(3, "image/jpeg", "", "\xFF\xD8tiny")},
          {4, CommentBody("", {"GENRE=Rock"})}}},
        {"no blocks besides STREAMINFO", true, {}},
        {"picture type past the defined ones",
         true,
         {{6, PictureBody(7680, "image/jpeg", "", picture)}}},
        {"comment with bytes after its entries", false, {{4, comment + "xyz"}}},
        {"comment with more entries than bytes", false, {{4, CommentBody("v", {}) + "\x05"}}},
        {"picture cut short", false, {{6, bad_picture}}},
        {"picture data longer than its block", false, {{6, long_data}}},
        {"picture block with bytes after the data",
         false,
         {{6, PictureBody(3, "image/jpeg", "", picture) + "zz"}}},
        {"cue sheet", false, {{5, std::string(396, '\0')}}},
        {"reserved block type", false, {{9, "abc"}}},
        {"application block without its identifier", false, {{2, "ab"}}},
        {"second STREAMINFO", false, {{0, base.blocks.front().body}}},
    };
    velora_test::temp_folder folder;
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        layout changed;
        // Each layout keeps the fixture's STREAMINFO first and its audio after the blocks.
        changed.blocks.push_back(base.blocks.front());
        for (const block& b : v.blocks_after_streaminfo) changed.blocks.push_back(b);
        changed.audio = base.audio;
        const std::string path = folder.place("variant.flac", flac_test::Build(changed));
        EXPECT_EQ(ReadsDirectly(path), v.direct);
        const std::string direct = ReadAll(path, true);
        EXPECT_EQ(direct, ReadAll(path, false));
        if (v.direct) {
            EXPECT_TRUE(direct.starts_with("result 1\n")) << direct;
        }
        // Only the first variant's text is checked in detail: both covers with their sizes, and
        // the two ARTIST values in order.
        if (&v == &variants.front()) {  // both covers, every value, the text cut at its zero
            EXPECT_NE(direct.find("cover 3 image/jpeg [front] 70000"), std::string::npos);
            EXPECT_NE(direct.find("cover 4 image/png [back] 66000"), std::string::npos);
            EXPECT_NE(direct.find(": [One] [Two]"), std::string::npos) << direct;
        }
    }

    // Cut inside the metadata (a block passes the end of the file), and the audio cut away.
    layout with_picture = base;
    with_picture.blocks.push_back({6, PictureBody(3, "image/jpeg", "", picture)});
    const std::string whole = flac_test::Build(with_picture);
    // Drops the audio and 1000 more bytes, so the appended 70000-byte picture block runs past the
    // end of the file.
    const std::string cut_inside = whole.substr(0, whole.size() - base.audio.size() - 1000);
    // Metadata ends exactly at end of file; the direct reader still takes this file.
    const std::string no_audio = whole.substr(0, whole.size() - base.audio.size());
    const struct {
        const std::string* bytes;
        bool direct;
    } cuts[] = {{&cut_inside, false}, {&no_audio, true}};
    for (const auto& cut : cuts) {
        const std::string path = folder.place("cut.flac", *cut.bytes);
        EXPECT_EQ(ReadsDirectly(path), cut.direct);
        EXPECT_EQ(ReadAll(path, true), ReadAll(path, false));
    }
}

}  // namespace
