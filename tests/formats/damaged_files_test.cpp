// Damaged and hostile inputs (most of them found by the fuzz targets under fuzz/): each file in
// tests/fixtures/damaged/ goes through the parser it was found with and must end in a clean
// failure (a stream or parse exception) or a normal result, under the sanitizers.
#include "core/abort_callback.h"
#include "core/file_memory.h"
#include "core/image_size.h"
#include "core/metadata.h"
#include "core/payload_store.h"
#include "formats/ape_tag.h"
#include "formats/id3v1.h"
#include "formats/id3v2/id3v2_codec.h"
#include "formats/id3v2/id3v2_exceptions.h"
#include "formats/id3v2/id3v2_to_fields.h"
#include "formats/lyrics3.h"
#include "formats/mpeg_header.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

enum class Outcome { clean_failure, success };

struct DamagedCase {
    const char* file;    // under tests/fixtures/damaged/
    const char* parser;  // a key of Parsers()
    Outcome expected;
    const char* result;  // what a successful parse gives (see Parsers()); nullptr: not checked
};

using Bytes = std::string;

std::shared_ptr<stream_io::filetempmem_v2> MemoryFile(const Bytes& bytes,
                                                      velora_io::abort_callback& abort) {
    auto file = std::make_shared<stream_io::filetempmem_v2>();
    file->write(bytes.data(), bytes.size(), abort);
    file->seek(0, abort);
    return file;
}

// Each parser as its handler calls it, answering a short summary of what it read. A parser that
// reports damage throws; the exceptions Run() catches are the clean ones, anything else fails.

// The number of frames, then the record's field names.
std::string ParseId3v2(const Bytes& bytes) {
    velora_io::abort_callback_impl abort;
    TID3v2Tag tag;
    ParseID3v2Tag(tag, bytes.data(), bytes.size(), abort);
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    ID3v2FramesToFields(tag, record, store);
    std::string result = std::to_string(tag.frames.size());
    for (size_t i = 0; i < record.MetaGetCount(); ++i)
        result += std::string(" ") + record.MetaEnumName(i);
    return result;
}

// The record's "tag" information field.
std::string ParseTrailingTags(const Bytes& bytes) {
    velora_io::abort_callback_impl abort;
    auto file = MemoryFile(bytes, abort);
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    constexpr int64_t kMask = 1 | 8 | 16 | 32;
    uint64_t trailing = 0;
    ReadID3v1(*file, record, trailing, kMask, abort);
    ReadLyrics3v2Size(*file, record, trailing, kMask, abort);
    ReadAPETag(*file, record, trailing, kMask, &store, abort);
    const size_t tag = record.InfoFind("tag");
    return tag == meta_data::npos ? "" : record.InfoEnumValue(tag);
}

// The codec name.
std::string ParseMpeg(const Bytes& bytes) {
    velora_io::abort_callback_impl abort;
    auto file = MemoryFile(bytes, abort);
    MpegAudioHeader header{};
    ParseMpegAudioHeader(header, *file, 0, 0, abort);
    EXPECT_GE(mpeg_header::LengthSeconds(header), 1.0);
    (void)mpeg_header::AverageBitrate(header);
    return mpeg_header::CodecName(header);
}

// "<width>x<height>"; bytes that give no size count as a clean failure.
std::string MeasureImage(const Bytes& bytes) {
    const auto size =
        image_size::measure(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!size)
        throw stream_io::exception_io_data();
    return std::to_string(size->width) + "x" + std::to_string(size->height);
}

using Parser = std::function<std::string(const Bytes&)>;

const std::map<std::string, Parser>& Parsers() {
    static const std::map<std::string, Parser> parsers = {
        {"id3v2", ParseId3v2},
        {"trailing", ParseTrailingTags},
        {"mpeg", ParseMpeg},
        {"image", MeasureImage},
    };
    return parsers;
}

constexpr Outcome kFails = Outcome::clean_failure;
constexpr Outcome kReads = Outcome::success;

// The hand-made files come from make-damaged-fixtures.py; fuzz findings are named
// <target>-<kind>-<short hash>.
const DamagedCase kCases[] = {
    {"id3v2-frame-past-end.id3", "id3v2", kFails, nullptr},
    {"id3v2-unsync-frame-cut.id3", "id3v2", kFails, nullptr},
    {"id3v2-data-length-in-tiny-frame.id3", "id3v2", kFails, nullptr},
    {"id3v2-extended-header-huge.id3", "id3v2", kFails, nullptr},
    {"id3v2-size-beyond-data.id3", "id3v2", kReads, "1 TITLE"},
    {"id3v2-apic-no-terminator.id3", "id3v2", kFails, nullptr},
    {"id3v2-text-bad-encoding.id3", "id3v2", kFails, nullptr},
    {"id3v2-utf16-odd-length.id3", "id3v2", kReads, "1 ARTIST"},
    {"id3v2-v22-pic-cut.id3", "id3v2", kFails, nullptr},
    {"ape-size-before-start.bin", "trailing", kReads, ""},
    {"ape-item-value-huge.bin", "trailing", kReads, "!BAD APE2"},
    {"ape-key-unterminated.bin", "trailing", kReads, "!BAD APE2"},
    {"ape-item-count-huge.bin", "trailing", kReads, ""},  // footer refused
    {"ape-cover-empty.bin", "trailing", kReads, "APEv2"},
    {"lyrics3-size-before-start.bin", "trailing", kReads, "ID3v1"},
    {"lyrics3-size-not-digits.bin", "trailing", kReads, "ID3v1"},
    {"id3v1-only-tag-all-ff.bin", "trailing", kReads, "ID3v1"},
    {"mpeg-free-format.mp3", "mpeg", kFails, nullptr},
    {"mpeg-xing-zero-frames.mp3", "mpeg", kReads, "MPEG 1 Layer III"},
    {"mpeg-vbri-cut.mp3", "mpeg", kReads, "MPEG 1 Layer III"},
    {"mpeg-header-cut.mp3", "mpeg", kFails, nullptr},
    {"image-png-cut.png", "image", kFails, nullptr},
    {"image-jpeg-zero-segment.jpg", "image", kFails, nullptr},
    {"image-tiff-ifd-beyond.tif", "image", kFails, nullptr},
    {"image-webp-vp8x-cut.webp", "image", kFails, nullptr},
};

Outcome ParseFixture(const DamagedCase& c, std::string& result) {
    const Bytes bytes =
        velora_test::read_whole_file(std::string(VELORA_FIXTURES_DIR) + "/damaged/" + c.file);
    try {
        result = Parsers().at(c.parser)(bytes);
    } catch (const stream_io::exception_io&) {
        return Outcome::clean_failure;
    } catch (const id3parser::parseError&) {
        return Outcome::clean_failure;
    }
    return Outcome::success;
}

TEST(DamagedFiles, EachEndsCleanlyWithTheExpectedOutcome) {
    for (const DamagedCase& c : kCases) {
        SCOPED_TRACE(c.file);
        std::string result;
        EXPECT_EQ(ParseFixture(c, result), c.expected);
        if (c.expected == Outcome::success && c.result != nullptr) {
            EXPECT_EQ(result, c.result);
        }
    }
}

// Every file in the folder has a row, so a kept fuzz finding cannot go untested.
TEST(DamagedFiles, EveryFixtureHasACase) {
    const std::filesystem::path folder = std::string(VELORA_FIXTURES_DIR) + "/damaged";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == "README.md" || name == "make-damaged-fixtures.py")
            continue;
        bool listed = false;
        for (const DamagedCase& c : kCases) listed = listed || name == c.file;
        EXPECT_TRUE(listed) << name;
    }
}

}  // namespace
