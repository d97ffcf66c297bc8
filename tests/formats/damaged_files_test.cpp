// Damaged and hostile inputs (most of them found by the fuzz targets under fuzz/): each file in
// tests/fixtures/damaged/ goes through the parser it was found with and must end in a clean
// failure (a stream or parse exception) or a normal result, under the sanitizers.
#include "bridge/audio_file.h"
#include "core/abort_callback.h"
#include "core/file_memory.h"
#include "core/image_size.h"
#include "core/metadata.h"
#include "core/payload_store.h"
#include "formats/aif_file.h"
#include "formats/ape_tag.h"
#include "formats/dsf_file.h"
#include "formats/flac_file.h"
#include "formats/id3v1.h"
#include "formats/id3v2/id3v2_codec.h"
#include "formats/id3v2/id3v2_exceptions.h"
#include "formats/id3v2/id3v2_to_fields.h"
#include "formats/lyrics3.h"
#include "formats/mpeg_header.h"
#include "formats/ogg_file.h"
#include "formats/ogg_updater.h"
#include "formats/vorbis_comment.h"
#include "formats/wav_file.h"
#include "mp4/mp4_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A handler on a file of these bytes: the read, then one changed field written back.
// "<read result> <samplerate> <write result>", then "title" when the written file reads back
// with the new title, or "kept" when a failed write left the file as it was; then the value of
// the information field `also` from the read, when one is named.
std::string ReadAndWrite(IAudioFile&& handler, const char* name, const Bytes& bytes,
                         const char* also = nullptr) {
    velora_test::temp_folder folder;
    const std::string path = folder.file(name);
    velora_test::write_whole_file(path, bytes);
    velora_io::abort_callback_impl abort;
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    const VLAudioFileResult read =
        handler.ReadData(path.c_str(), 0, record, tag_type::all, store, abort);
    std::string result = std::to_string(read) + " " + record.InfoGet("samplerate");
    const std::string also_value = also ? std::string(" ") + record.InfoGet(also) : "";
    record.MetaSet("TITLE", "Damaged");
    const VLAudioFileResult write =
        handler.WriteTag(path.c_str(), 0, record, tag_type::all, store, abort);
    result += " " + std::to_string(write);
    if (write != kAudioFileDone)
        return result + (velora_test::read_whole_file(path) == bytes ? " kept" : " changed") +
               also_value;
    meta_data::SMetaData_v2 reread;
    meta_data::SMetaDataInMemoryStore reread_store;
    handler.ReadTag(path.c_str(), 0, reread, tag_type::all, reread_store, abort);
    return result + (std::string(reread.MetaGet("TITLE", 0)) == "Damaged" ? " title" : " lost") +
           also_value;
}

// A comment packet after its magic, read as the Ogg handlers read it, then written back the way
// their writers build it and read again, which must give the same record. The number of covers,
// then the field names.
std::string ReadOggComments(const Bytes& bytes) {
    const vorbis_comment::TCommentPacket packet =
        vorbis_comment::ParseCommentPacket(bytes.data(), bytes.size(), 0);
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    ogg_updater::ReadCommentEntries({packet.entries.begin(), packet.entries.end()}, record, store);
    const std::vector<std::string> written = ogg_updater::RecordEntries({}, record, store);
    meta_data::SMetaData_v2 reread;
    meta_data::SMetaDataInMemoryStore reread_store;
    ogg_updater::ReadCommentEntries({written.begin(), written.end()}, reread, reread_store);
    std::string result = std::to_string(record.CoverGetCount());
    for (size_t i = 0; i < record.MetaGetCount(); ++i)
        result += std::string(" ") + record.MetaEnumName(i);
    EXPECT_EQ(reread.CoverGetCount(), record.CoverGetCount());
    EXPECT_EQ(vorbis_comment::FieldEntries(reread), vorbis_comment::FieldEntries(record));
    return result;
}

// The number of packets that end on the valid pages of Ogg bytes: a page is a capture pattern
// with all its bytes and a matching checksum, looked for at every offset. Paging does not change
// it, so a rewrite that kept every packet gives the same number.
size_t OggPacketCount(const Bytes& bytes) {
    auto crc = [](const unsigned char* p, size_t n, uint32_t value) {
        for (size_t i = 0; i < n; ++i) {
            value ^= uint32_t{p[i]} << 24;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
        }
        return value;
    };
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t packets = 0;
    for (size_t at = 0; at + 27 <= bytes.size(); ++at) {
        if (bytes.compare(at, 4, "OggS") != 0 || at + 27 + p[at + 26] > bytes.size())
            continue;
        const size_t header = 27 + p[at + 26];
        size_t body = 0;
        for (size_t i = 27; i < header; ++i) body += p[at + i];
        if (at + header + body > bytes.size())
            continue;
        const unsigned char zeros[4] = {};
        uint32_t value = crc(p + at, 22, 0);
        value = crc(zeros, 4, value);
        value = crc(p + at + 26, header + body - 26, value);
        const uint32_t stored = uint32_t{p[at + 22]} | (uint32_t{p[at + 23]} << 8) |
                                (uint32_t{p[at + 24]} << 16) | (uint32_t{p[at + 25]} << 24);
        if (value != stored)
            continue;
        for (size_t i = 27; i < header; ++i) packets += p[at + i] < 255 ? 1 : 0;
        at += header + body - 1;
    }
    return packets;
}

// An Ogg file of these bytes read and written with one changed field by its handler: the write
// result, "title" when the new title reads back (else "lost"), and "packets" when the file
// still holds as many packets as the input (else "dropped").
std::string OggWriteKeepsPackets(const Bytes& bytes) {
    velora_test::temp_folder folder;
    const std::string path = folder.file("file.ogg");
    velora_test::write_whole_file(path, bytes);
    velora_io::abort_callback_impl abort;
    SOggFile handler;
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    handler.ReadData(path.c_str(), 0, record, tag_type::all, store, abort);
    record.MetaSet("TITLE", "Damaged");
    std::string result =
        std::to_string(handler.WriteTag(path.c_str(), 0, record, tag_type::all, store, abort));
    meta_data::SMetaData_v2 reread;
    handler.ReadTag(path.c_str(), 0, reread, tag_type::all, store, abort);
    result += std::string(reread.MetaGet("TITLE", 0)) == "Damaged" ? " title" : " lost";
    const bool kept = OggPacketCount(velora_test::read_whole_file(path)) == OggPacketCount(bytes);
    return result + (kept ? " packets" : " dropped");
}

using Parser = std::function<std::string(const Bytes&)>;

const std::map<std::string, Parser>& Parsers() {
    static const std::map<std::string, Parser> parsers = {
        {"id3v2", ParseId3v2},
        {"trailing", ParseTrailingTags},
        {"mpeg", ParseMpeg},
        {"image", MeasureImage},
        {"wav", [](const Bytes& b) { return ReadAndWrite(SWavFile(), "file.wav", b); }},
        {"aiff", [](const Bytes& b) { return ReadAndWrite(SAifFile(), "file.aiff", b); }},
        {"dsf", [](const Bytes& b) { return ReadAndWrite(SDsfFile(), "file.dsf", b); }},
        // With the chapter count.
        {"mp4",
         [](const Bytes& b) { return ReadAndWrite(SMp4File(), "file.m4a", b, "subsong_count"); }},
        {"vorbis-comment", ReadOggComments},
        {"flac", [](const Bytes& b) { return ReadAndWrite(SFlacFile(), "file.flac", b); }},
        {"ogg", OggWriteKeepsPackets},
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
    // A sample rate beyond any integer: no length, bitrate or rate instead of undefined values.
    {"riff_chunk-aiff-rate-overflow-35e5ff9d.aiff", "aiff", kReads, "1 0 1 title"},
    // A chunk without its pad byte in front of another: removing it would misalign what follows.
    {"riff_chunk-wav-pad-missing-moved-faba9805.wav", "wav", kReads, "-2  -1 kept"},
    // Fragment runs that together claim more samples than the file has bytes.
    {"mp4-fragment-runs-beyond-file.m4a", "mp4", kReads, "-1  0 kept "},
    // Chapter tracks refused: samples that name the same bytes again and again, and more
    // chapters than copies of the tags may take memory; the file reads as one chapter.
    {"mp4-chapter-samples-repeated.m4b", "mp4", kReads, "1 1000 1 title 1"},
    {"mp4-chapters-times-tags.m4b", "mp4", kReads, "1 1000 1 title 1"},
    // A chapter track of more chapters than a "chpl" box may list: no "chpl" is written (the
    // track keeps them), so the written file still opens.
    {"mp4-chapter-track-beyond-chpl-limit.m4a", "mp4", kReads, "1 1000 1 title 12000"},
    // The first item of the item list claims 16 MiB with intact items behind it: cut at the
    // list's end it read as the title many times over and a write buried the other items in
    // it. The file is refused, read and write, and kept byte for byte.
    {"mp4-ilst-item-past-list.m4a", "mp4", kReads, "-1  0 kept "},
    // A field named like a picture entry up to a zero byte: written back, it read as a damaged
    // picture and failed the next read. It is a picture entry that does not decode, kept as a
    // field, and reads the same way after the write.
    {"vorbis_comment-picture-name-zero-e7f809ad.bin", "vorbis-comment", kReads,
     "0 METADATA_BLOCK_PICTURE"},
    // A picture block declared far past the end of the file, written back as padding: the
    // in-place write went in small steps, each copying all staged bytes again (minutes).
    {"flac_metadata-picture-length-past-end-2a4a05a6.flac", "flac", kReads, "-1  0 kept"},
    // STREAMINFO declared empty: libFLAC reads 34 bytes anyway, so its parse ended inside the
    // audio and the write moved those bytes in front of the added padding.
    {"flac_metadata-streaminfo-length-zero-17d6a91c.flac", "flac", kReads, "-1  0 kept"},
    // A page with a bad checksum after the headers: libogg had read past the next page, whose
    // start the updater took from the file position; the rewrite cut into that page.
    {"ogg-bad-checksum-page-boundary-3da38105.opus", "ogg", kReads, "1 title packets"},
    // A capture pattern claiming a page past the end hides the audio page behind it (opusfile
    // refuses the file): the updater took everything after the headers for header pages and
    // dropped the audio.
    {"ogg-capture-past-end-before-audio.opus", "ogg", kReads, "1 lost packets"},
    // The same in Ogg Vorbis, headers laid out so that the write is a full rewrite: the writer
    // took the torn header for the end of the input and dropped the audio page behind it.
    {"ogg-capture-past-end-before-audio-vorbis.ogg", "ogg", kReads, "1 title packets"},
    // A gap in the page numbers before the last page (of the same serial): the Vorbis writer
    // took the gap for the end of the stream and dropped the packet after it.
    {"ogg-page-gap-before-last-f13d20be.ogg", "ogg", kReads, "1 title packets"},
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
