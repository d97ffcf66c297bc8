// A save over an APE tag that another tagger wrote: the items the record leaves alone stay with
// their keys, flags, values and places; external-reference items (types 2 and 3), which the
// record never shows, are written back as they were; a changed field keeps its item's place and
// key. WavPack, Musepack and MPEG audio files, each read back byte by byte and by TagLib.
#include "formats/ape_family_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/field_mapping.h"
#include "formats/mp3_file.h"
#include "formats/mpc_file.h"
#include "formats/wavpack_file.h"

#ifdef VELORA_HAVE_TAGLIB
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/wavpackfile.h>
#endif

namespace {

using namespace ape_family_test;
using namespace std::string_literals;

// Bits 1 and 2 of an APE item's flags hold its type, so the four constants are 0, 2, 4 and 6.
// Types 2 and 3 are the external references the record never shows.
constexpr uint32_t kText = 0;
constexpr uint32_t kBinary = 1 << 1;
constexpr uint32_t kExternal = 2 << 1;
constexpr uint32_t kReserved = 3 << 1;

struct item {
    std::string key;
    uint32_t flags;
    std::string value;
    // The defaulted equality lets whole item vectors be compared with EXPECT_EQ, and operator<<
    // lets gtest print the items that differ.
    bool operator==(const item&) const = default;
};

std::ostream& operator<<(std::ostream& out, const item& i) {
    return out << i.key << "(" << i.flags << ")=" << i.value;
}

void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// APE numbers are little-endian.
uint32_t Get32(const Bytes& in, size_t at) {
    return uint32_t{in[at]} | (uint32_t{in[at + 1]} << 8) | (uint32_t{in[at + 2]} << 16) |
           (uint32_t{in[at + 3]} << 24);
}

// A 32-byte APEv2 block: the 8-byte preamble, version 2000, size, item count, flags and 8 zero
// bytes.
Bytes HeaderBlock(uint32_t size, uint32_t count, uint32_t flags) {
    Bytes block = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
    Put32(block, 2000);
    Put32(block, size);
    Put32(block, count);
    Put32(block, flags);
    block.insert(block.end(), 8, 0);
    return block;
}

// An APEv2 tag with header and footer around the items.
Bytes Tag(const std::vector<item>& items) {
    Bytes area;
    for (const item& i : items) {
        Put32(area, static_cast<uint32_t>(i.value.size()));
        Put32(area, i.flags);
        area.insert(area.end(), i.key.begin(), i.key.end());
        area.push_back(0);
        area.insert(area.end(), i.value.begin(), i.value.end());
    }
    // The APEv2 size counts the items plus the 32-byte footer but not the header. Header flags
    // 0xA0000000 say "has header" and "is header"; the footer carries only the "has header" bit.
    const auto size = static_cast<uint32_t>(area.size() + 32);
    const auto count = static_cast<uint32_t>(items.size());
    return Concat(Concat(HeaderBlock(size, count, 0xA0000000u), area),
                  HeaderBlock(size, count, 0x80000000u));
}

// The items of the APE tag at the end of the file, in front of an ID3v1 tag when there is one.
std::vector<item> TailItems(const Bytes& file) {
    size_t end = file.size();
    // A 128-byte block starting with "TAG" is taken to be ID3v1 and skipped, so the APE footer is
    // the 32 bytes before it.
    if (end >= 128 && std::memcmp(file.data() + end - 128, "TAG", 3) == 0)
        end -= 128;
    EXPECT_EQ(std::memcmp(file.data() + end - 32, "APETAGEX", 8), 0);
    const uint32_t size = Get32(file, end - 32 + 12);
    const uint32_t count = Get32(file, end - 32 + 16);
    std::vector<item> items;
    // Because the size counts the items and the footer, end minus size is where the first item
    // begins.
    size_t at = end - size;
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t length = Get32(file, at);
        const uint32_t flags = Get32(file, at + 4);
        const char* key = reinterpret_cast<const char*>(file.data() + at + 8);
        // The key ends at its NUL; the value follows it and is length bytes long.
        const size_t key_length = std::strlen(key);
        const size_t value_at = at + 8 + key_length + 1;
        items.push_back(
            {std::string(key, key_length), flags,
             std::string(file.begin() + static_cast<std::ptrdiff_t>(value_at),
                         file.begin() + static_cast<std::ptrdiff_t>(value_at + length))});
        at = value_at + length;
    }
    return items;
}

// What another tagger left: mixed-case keys, two external references and a binary item.
const std::vector<item> kOldItems = {
    {"Title", kText, "Song"},
    {"Artist", kText, "Band"},
    {"Source", kExternal, "http://example.org/x"},
    {"Year", kText, "2001"},
    {"Track", kText, "1"},
    {"Genre", kText, "Rock"},
    {"Comment", kText, "first\0second"s},
    {"Composer", kText, "Writer"},
    {"Compilation", kText, "1"},
    {"Album", kText, "Old"},
    {"Reserved Ref", kReserved, "ref\0bytes"s},
    {"Blob", kBinary, "\x01\x02\x03"s},
};

struct handler_case {
    const char* fixture;
    std::function<std::unique_ptr<SApeTaggedFile>()> make;
    // The tag-type mask passed to ReadTag and WriteTag: 32 for WavPack and Musepack, and the
    // handler's kApe for MPEG audio.
    int64_t tag_types;
};

class ApeKeptItems : public ::testing::TestWithParam<handler_case> {
protected:
    // A copy of the fixture whose trailing tags are replaced by the old items' tag.
    std::string OldFile() {
        const std::string path = dir.file(std::string("copy-") + GetParam().fixture);
        WriteAll(path, ReadAll(Fixture(GetParam().fixture)));
        // The fixture's own tags are removed first, with bit 1 added to the mask, so that the only
        // APE tag is the one appended next, which TailItems reads at the end of the file.
        EXPECT_EQ(handler->RemoveTag(path.c_str(), 0, GetParam().tag_types | 1, abort), 1);
        WriteAll(path, Concat(ReadAll(path), Tag(kOldItems)));
        return path;
    }
    meta_data::SMetaData_v2 ReadRecord(const std::string& path) {
        meta_data::SMetaData_v2 record;
        EXPECT_EQ(handler->ReadTag(path.c_str(), 0, record, GetParam().tag_types, store, abort), 1);
        return record;
    }
    int Write(const std::string& path, const meta_data::IMetaData_v2& record) {
        return handler->WriteTag(path.c_str(), 0, record, GetParam().tag_types, store, abort);
    }

    velora_test::temp_folder dir;
    // A fresh handler for each test, built by the parameter's factory.
    std::unique_ptr<SApeTaggedFile> handler = GetParam().make();
    velora_io::abort_callback_impl abort;
    meta_data::SMetaDataInMemoryStore store;
};

TEST_P(ApeKeptItems, ExternalItemsAreNoFieldsAndSurviveASave) {
    const std::string path = OldFile();
    meta_data::SMetaData_v2 record = ReadRecord(path);
    // Neither external item may appear as a field, while the binary Blob is counted as one binary.
    EXPECT_EQ(record.MetaFind("Source"), meta_data::npos);
    EXPECT_EQ(record.MetaFind("Reserved Ref"), meta_data::npos);
    ASSERT_EQ(record.BinaryGetCount(), 1u);

    // The way the application saves a typed album: fields taken out and added again at the end
    // under its own names, the untouched ones with their old values.
    for (const char* name : {"TITLE", "ARTIST", "YEAR", "TRACK", "GENRE", "ALBUM"}) {
        const std::string value = Values(record, name);
        record.MetaRemove(name);
        record.MetaAdd(name, std::string(name) == "ALBUM" ? "New" : value.c_str());
    }
    ASSERT_EQ(Write(path, record), 1);

    std::vector<item> expected = kOldItems;
    // Index 9 is Album; the other eleven items, including both external ones and Blob, must come
    // back unchanged in key case, flags and place.
    expected[9].value = "New";
    EXPECT_EQ(TailItems(ReadAll(path)), expected);
}

TEST_P(ApeKeptItems, FieldOfAnExternalItemsKeyReplacesItInItsPlace) {
    const std::string path = OldFile();
    meta_data::SMetaData_v2 record = ReadRecord(path);
    // A field named after the external item replaces it at index 2 as a text item under the old
    // "Source" spelling. The lowercase genre and composer names match Genre and Composer in any
    // case, and Mood is new.
    record.MetaAdd("SOURCE", "typed");
    record.MetaRemove("genre");
    record.MetaSet("composer", "Other");
    record.MetaAdd("Mood", "calm");
    ASSERT_EQ(Write(path, record), 1);

    std::vector<item> expected = kOldItems;
    expected[2] = {"Source", kText, "typed"};
    expected[7].value = "Other";
    expected.erase(expected.begin() + 5);                          // Genre
    expected.insert(expected.end() - 1, {"Mood", kText, "calm"});  // new fields before binaries
    EXPECT_EQ(TailItems(ReadAll(path)), expected);
}

TEST_P(ApeKeptItems, MappedFieldsKeepTheirItems) {
    // Year is read as DATE, so the write has to map DATE back to the existing Year item instead of
    // adding a new one.
    AddFieldMapping("APEv2", "Year", "DATE");
    const std::string path = OldFile();
    meta_data::SMetaData_v2 record = ReadRecord(path);
    EXPECT_EQ(Values(record, "DATE"), "2001");
    record.MetaSet("Album", "New");
    const int written = Write(path, record);
    // The mappings are cleared before the assertion, so a failed write cannot leave the mapping
    // set for later tests.
    RemoveFieldMappings();
    ASSERT_EQ(written, 1);

    std::vector<item> expected = kOldItems;
    expected[9].value = "New";
    EXPECT_EQ(TailItems(ReadAll(path)), expected);
}

#ifdef VELORA_HAVE_TAGLIB
TEST_P(ApeKeptItems, TagLibReadsTheSavedTag) {
    const std::string path = OldFile();
    meta_data::SMetaData_v2 record = ReadRecord(path);
    record.MetaSet("ALBUM", "New");
    ASSERT_EQ(Write(path, record), 1);

    const std::string fixture = GetParam().fixture;
    std::unique_ptr<TagLib::File> file;
    TagLib::APE::Tag* tag = nullptr;
    // The file type is chosen by fixture extension. The tag pointer is taken before ownership
    // passes to the unique_ptr, which keeps the file alive while the tag is used.
    if (fixture.ends_with(".wv")) {
        auto* wavpack = new TagLib::WavPack::File(path.c_str());
        tag = wavpack->APETag();
        file.reset(wavpack);
    } else if (fixture.ends_with(".mpc")) {
        auto* mpc = new TagLib::MPC::File(path.c_str());
        tag = mpc->APETag();
        file.reset(mpc);
    } else {
        auto* mpeg = new TagLib::MPEG::File(path.c_str());
        tag = mpeg->APETag();
        file.reset(mpeg);
    }
    ASSERT_TRUE(file->isValid());
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->album().to8Bit(true), "New");
    EXPECT_EQ(tag->title().to8Bit(true), "Song");
    const auto& items = tag->itemListMap();
    // TagLib's item map is looked up with uppercase keys, and the external item reads as a locator
    // with its value unchanged.
    ASSERT_TRUE(items.contains("SOURCE"));
    EXPECT_EQ(items["SOURCE"].type(), TagLib::APE::Item::Locator);
    const TagLib::ByteVector locator = items["SOURCE"].binaryData();
    EXPECT_EQ(std::string(locator.data(), locator.size()), "http://example.org/x");
    ASSERT_TRUE(items.contains("BLOB"));
    EXPECT_EQ(items["BLOB"].type(), TagLib::APE::Item::Binary);
}
#endif

INSTANTIATE_TEST_SUITE_P(
    Handlers, ApeKeptItems,
    ::testing::Values(
        handler_case{"wavpack-lossless.wv", [] { return std::make_unique<SWavPackFile>(); }, 32},
        handler_case{"musepack-sv8.mpc", [] { return std::make_unique<SMpcFile>(); }, 32},
        handler_case{"mp3-apev2-id3v1.mp3", [] { return std::make_unique<SMp3File2>(); },
                     SMp3File2::kApe}),
    [](const auto& info) {
        const std::string fixture = info.param.fixture;
        // Test names use the fixture name up to the first '-' or '.': "wavpack", "musepack" and
        // "mp3".
        return fixture.substr(0, fixture.find_first_of("-."));
    });

}  // namespace
