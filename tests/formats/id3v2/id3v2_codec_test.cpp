#include "formats/id3v2/id3v2_codec.h"

#include "bridge/audio_file.h"
#include "core/exceptions.h"
#include "core/file_memory.h"
#include "core/stream_memory.h"
#include "formats/id3v2/id3v2_bytes.h"
#include "formats/id3v2/id3v2_exceptions.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

namespace {

using namespace id3v2_bytes;

velora_io::abort_callback_impl g_abort;

std::vector<std::pair<std::string, Bytes>> Frames(const TID3v2Tag& tag) {
    std::vector<std::pair<std::string, Bytes>> frames;
    for (const auto& frame : tag.frames) {
        frames.emplace_back(ID3v2FrameIdText(frame.identifier), frame.payload);
    }
    return frames;
}

TID3v2Tag Parse(const Bytes& bytes) {
    TID3v2Tag tag;
    ParseID3v2Tag(tag, bytes.data(), bytes.size(), g_abort);
    return tag;
}

Bytes Render(const TID3v2Tag& tag, int version, uint64_t old_size, uint64_t padding) {
    Bytes out;
    stream_io::stream_writer_vector_append_ref_t<Bytes> writer(out);
    WriteID3v2TagVersion(tag, version, writer, old_size, padding, g_abort);
    return out;
}

std::shared_ptr<stream_io::filetempmem_v2> MemoryFile(const Bytes& bytes) {
    auto file = std::make_shared<stream_io::filetempmem_v2>();
    file->write(bytes.data(), bytes.size(), g_abort);
    file->seek(0, g_abort);
    return file;
}

using FrameList = std::vector<std::pair<std::string, Bytes>>;

TEST(ID3v2ParseTest, ReadsEachVersion) {
    const Bytes v22 =
        Tag(2, 0,
            Frame22("TT2", Latin("T")) + Frame22("TDA", Latin("0101")) + Frame22("WFD", S("u")) +
                Frame22("WFE", S("v")) + Frame22("PIC", B({0, 'P', 'N', 'G', 3, 0})));
    TID3v2Tag tag = Parse(v22);
    EXPECT_EQ(tag.major_version, 2);
    EXPECT_EQ(Frames(tag), (FrameList{{"TIT2", Latin("T")},
                                      {"WFED", S("u")},
                                      {"WFED", S("v")},
                                      {"APIC", B({0, 'P', 'N', 'G', 3, 0})}}));

    const Bytes v23 = Tag(3, 0, Frame23("TIT2", Latin("A")) + Frame23("TPE1", Latin("B")), 20);
    EXPECT_EQ(Frames(Parse(v23)), (FrameList{{"TIT2", Latin("A")}, {"TPE1", Latin("B")}}));

    const Bytes v24 = Tag(4, 0, Frame24("TIT2", Utf8("\u00E9")));
    tag = Parse(v24);
    EXPECT_EQ(tag.major_version, 4);
    EXPECT_EQ(Frames(tag), (FrameList{{"TIT2", Utf8("\u00E9")}}));
}

// The form a frame kept as found records: version, status flags, format flags.
std::tuple<int, int, int> Stored(const TID3v2Frame& frame) {
    if (!frame.stored)
        return {0, 0, 0};
    return {frame.stored->version, frame.stored->status_flags, frame.stored->format_flags};
}

TEST(ID3v2ParseTest, SkipsEmptyFramesAndKeepsEncryptedOnes) {
    // Size 0 frames are skipped; encrypted ones are kept with every byte after their header.
    const Bytes v23 = Tag(3, 0,
                          Frame23("TIT2", Bytes{}) + Frame23("TPE1", B({0x81}) + Latin("c"), 0x40) +
                              Frame23("TPE2", Latin("ok")));
    const TID3v2Tag tag23 = Parse(v23);
    EXPECT_EQ(Frames(tag23), (FrameList{{"TPE1", B({0x81}) + Latin("c")}, {"TPE2", Latin("ok")}}));
    EXPECT_EQ(Stored(tag23.frames.front()), std::make_tuple(3, 0, 0x40));
    EXPECT_FALSE(tag23.frames.back().stored);
    const Bytes v24 = Tag(4, 0,
                          Frame24("TPE2", B({0x81}) + Latin("e"), 0x04) +
                              Frame24("TIT2", B({0, 0, 0, 2}) + Latin("x"), 0x01));
    const TID3v2Tag tag24 = Parse(v24);
    EXPECT_EQ(Frames(tag24), (FrameList{{"TPE2", B({0x81}) + Latin("e")}, {"TIT2", Latin("x")}}));
    EXPECT_EQ(Stored(tag24.frames.front()), std::make_tuple(4, 0, 0x04));
    EXPECT_FALSE(tag24.frames.back().stored);
}

Bytes Deflate(const Bytes& data) {
    uLongf size = compressBound(data.size());
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), 9), Z_OK);
    out.resize(size);
    return out;
}

// Frames whose format flags add bytes in front of the data or change it: grouped, compressed
// (zlib), unsynchronised per frame, with a data length indicator, and combinations.
TEST(ID3v2ParseTest, ReadsGroupedCompressedAndUnsynchronisedFrames) {
    Bytes text = Latin("compressed text ");
    for (int i = 0; i < 300; ++i) text.push_back(static_cast<uint8_t>(i * 7));
    const Bytes syncy = B({0, 0xFF, 0xE0, 0xFF, 0x00, 0xFF, 0x12, 0xFF});  // every unsync kind
    const Bytes packed = Deflate(text);
    const uint32_t n = static_cast<uint32_t>(text.size());
    struct Case {
        const char* what;
        Bytes tag;
        Bytes payload;
    };
    const Case cases[] = {
        {"2.3 compressed", Tag(3, 0, Frame23("TIT2", BigEndian(n, 4) + packed, 0x80)), text},
        {"2.3 grouped", Tag(3, 0, Frame23("TIT2", B({0x90}) + text, 0x20)), text},
        {"2.3 compressed and grouped",
         Tag(3, 0, Frame23("TIT2", BigEndian(n, 4) + B({0x90}) + packed, 0xA0)), text},
        {"2.3 compressed under whole-tag unsynchronisation",
         Tag(3, 0x80,
             Unsynchronise(Frame23("PRIV", BigEndian(8, 4) + Deflate(syncy), 0x80) + B({0}))),
         syncy},
        {"2.4 compressed with data length indicator",
         Tag(4, 0, Frame24("TIT2", Syncsafe(n) + packed, 0x09)), text},
        {"2.4 compressed without the indicator flag",
         Tag(4, 0, Frame24("TIT2", Syncsafe(n) + packed, 0x08)), text},
        {"2.4 grouped", Tag(4, 0, Frame24("TIT2", B({0x90}) + text, 0x40)), text},
        {"2.4 grouped with data length indicator",
         Tag(4, 0, Frame24("TIT2", B({0x90}) + Syncsafe(n) + text, 0x41)), text},
        {"2.4 grouped and compressed",
         Tag(4, 0, Frame24("TIT2", B({0x90}) + Syncsafe(n) + packed, 0x49)), text},
        {"2.4 unsynchronised with data length indicator",
         Tag(4, 0, Frame24("PRIV", Syncsafe(8) + Unsynchronise(syncy), 0x03)), syncy},
        {"2.4 compressed then unsynchronised",
         Tag(4, 0, Frame24("PRIV", Syncsafe(8) + Unsynchronise(Deflate(syncy)), 0x0B)), syncy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TID3v2Tag tag = Parse(c.tag);
        ASSERT_EQ(tag.frames.size(), 1u);
        EXPECT_EQ(tag.frames.front().payload, c.payload);
    }
    // The unsynchronised compressed data really held bytes that needed it.
    EXPECT_NE(Unsynchronise(Deflate(syncy)), Deflate(syncy));
}

// A compressed frame that does not inflate within the size it announces (at most 16 MiB) is
// kept as found; the frames after it are read.
TEST(ID3v2ParseTest, KeepsCompressedFramesThatDoNotInflate) {
    const Bytes text = Latin("some text that inflates to 36 bytes");
    const Bytes packed = Deflate(text);
    const uint32_t n = static_cast<uint32_t>(text.size());
    Bytes damaged = packed;
    damaged[packed.size() / 2] ^= 0x55;
    const Bytes after = Frame23("TPE1", Latin("after"));
    struct Case {
        const char* what;
        Bytes frame;
    };
    const Case cases[] = {
        {"damaged stream", Frame23("TIT2", BigEndian(n, 4) + damaged, 0x80)},
        {"stream cut short",
         Frame23("TIT2", BigEndian(n, 4) + Bytes(packed.begin(), packed.end() - 6), 0x80)},
        {"more than announced", Frame23("TIT2", BigEndian(n - 1, 4) + packed, 0x80)},
        {"announces nothing", Frame23("TIT2", BigEndian(0, 4) + packed, 0x80)},
        {"announces more than 16 MiB",
         Frame23("TIT2", BigEndian((16u << 20) + 1, 4) + packed, 0x80)},
        {"not zlib at all", Frame23("TIT2", BigEndian(n, 4) + text, 0x80)},
        {"too short for its inflated size", Frame23("TIT2", B({0, 0, 1}), 0x80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TID3v2Tag tag = Parse(Tag(3, 0, c.frame + after));
        const Bytes stored(c.frame.begin() + 10, c.frame.end());
        EXPECT_EQ(Frames(tag), (FrameList{{"TIT2", stored}, {"TPE1", Latin("after")}}));
        EXPECT_EQ(Stored(tag.frames.front()), std::make_tuple(3, 0, 0x80));
    }
    // In 2.4 the frame keeps its group byte and data length indicator, as stored.
    const Bytes v24 = B({0x90}) + Syncsafe(n) + damaged;
    const TID3v2Tag tag24 = Parse(Tag(4, 0, Frame24("TIT2", v24, 0x49)));
    EXPECT_EQ(Frames(tag24), (FrameList{{"TIT2", v24}}));
    EXPECT_EQ(Stored(tag24.frames.front()), std::make_tuple(4, 0, 0x49));
    // Fewer bytes than announced is what the stream holds; exactly 16 MiB may be announced.
    EXPECT_EQ(Frames(Parse(Tag(3, 0, Frame23("TIT2", BigEndian(n + 10, 4) + packed, 0x80)))),
              (FrameList{{"TIT2", text}}));
    EXPECT_EQ(Frames(Parse(Tag(4, 0, Frame24("TIT2", Syncsafe(16u << 20) + packed, 0x09)))),
              (FrameList{{"TIT2", text}}));
}

// ID3v2.4 frame sizes written as plain 32-bit numbers (as ID3v2.3 has them) are read the way
// TagLib and mutagen read them: the plain reading where the syncsafe one is invalid or ends
// nowhere while the plain one ends on a frame, the padding or the tag's end.
TEST(ID3v2ParseTest, ReadsPlainFrameSizesInVersion24) {
    const Bytes long_text = Latin(std::string(199, 'a'));  // 200 bytes: 00 00 00 C8 plain
    const Bytes text256 = Latin(std::string(255, 'b'));    // 256 bytes: 00 00 01 00 plain
    const Bytes next = Frame24("TPE1", Latin("next"));
    struct Case {
        const char* what;
        Bytes body;
        FrameList frames;
    };
    const Case cases[] = {
        {"invalid syncsafe, plain ends on a frame",
         Frame23("TIT2", long_text) + next,
         {{"TIT2", long_text}, {"TPE1", Latin("next")}}},
        {"invalid syncsafe, plain ends on the tag's end",
         Frame23("TIT2", long_text),
         {{"TIT2", long_text}}},
        {"valid syncsafe ending inside the data, plain ends on a frame",
         Frame23("TIT2", text256) + next,
         {{"TIT2", text256}, {"TPE1", Latin("next")}}},
        {"valid syncsafe ending inside the data, plain ends on the padding",
         Frame23("TIT2", text256) + Bytes(20, 0),
         {{"TIT2", text256}}},
        {"frames of both kinds in one tag",
         Frame24("TALB", long_text) + Frame23("TIT2", text256) + Frame23("TCOM", long_text) + next,
         {{"TALB", long_text}, {"TIT2", text256}, {"TCOM", long_text}, {"TPE1", Latin("next")}}},
        {"plain size with the frame's own flags",
         Frame23("TIT2", Syncsafe(200) + long_text, 0x01) + next,
         {{"TIT2", long_text}, {"TPE1", Latin("next")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Frames(Parse(Tag(4, 0, c.body))), c.frames);
    }

    // Where the syncsafe reading ends on a boundary it stands, even when the plain one would too:
    // 00 00 01 00 is 128 syncsafe, and 256 plain ends on the third frame.
    const Bytes a = Latin(std::string(127, 'x'));
    const Bytes b = Latin(std::string(117, 'y'));
    EXPECT_EQ(Frames(Parse(Tag(4, 0, Frame24("TIT2", a) + Frame24("TPE1", b) + next))),
              (FrameList{{"TIT2", a}, {"TPE1", b}, {"TPE1", Latin("next")}}));

    // Neither reading ends anywhere: damaged as before.
    EXPECT_THROW(Parse(Tag(4, 0, Frame23("TIT2", long_text) + S("x!"))), exception_id3v2);
    EXPECT_THROW(Parse(Tag(4, 0, S("TIT2") + B({0, 0, 0x7F, 0x7F, 0, 0}) + text256)),
                 stream_io::exception_io_data_truncation);
}

TEST(ID3v2ParseTest, PaddingEndsTheFrames) {
    // A zero byte where an identifier starts ends the list, whatever follows.
    const Bytes tag = Tag(3, 0, Frame23("TIT2", Latin("A")) + B({0}) + S("garbage!!"));
    EXPECT_EQ(Frames(Parse(tag)), (FrameList{{"TIT2", Latin("A")}}));
    // Fewer bytes left than an identifier: done.
    EXPECT_EQ(Frames(Parse(Tag(3, 0, Frame23("TIT2", Latin("A")) + S("TP")))).size(), 1u);
}

TEST(ID3v2ParseTest, RemovesUnsynchronisation) {
    // Whole-tag unsynchronisation in 2.3: FF 00 reads as FF, FF 12 as FF 12.
    const Bytes body = S("PRIV") + B({0, 0, 0, 4, 0, 0}) + B({0xFF, 0x00, 0xFF, 0x12, 'x'});
    EXPECT_EQ(Frames(Parse(Tag(3, 0x80, body))), (FrameList{{"PRIV", B({0xFF, 0xFF, 0x12, 'x'})}}));
    // 2.2 likewise.
    const Bytes body22 = S("TT2") + B({0, 0, 3, 0, 0xFF, 0x00, 'a'});
    EXPECT_EQ(Frames(Parse(Tag(2, 0x80, body22))), (FrameList{{"TIT2", B({0, 0xFF, 'a'})}}));
    // 2.4 frame-level unsynchronisation, with a payload spanning several read blocks.
    Bytes raw;
    Bytes expected;
    for (int i = 0; i < 700; ++i) {
        raw.push_back(0xFF);
        raw.push_back(0x00);
        expected.push_back(0xFF);
    }
    const TID3v2Tag tag = Parse(Tag(4, 0, Frame24("PRIV", raw, 0x02)));
    ASSERT_EQ(tag.frames.size(), 1u);
    EXPECT_EQ(tag.frames.front().payload, expected);
    // FF E0 is refused.
    const Bytes bad = S("PRIV") + B({0, 0, 0, 2, 0, 0}) + B({0xFF, 0xE0, 0, 0});
    EXPECT_THROW(Parse(Tag(3, 0x80, bad)), exception_id3v2);
}

TEST(ID3v2ParseTest, SkipsExtendedHeadersAndFooters) {
    const Bytes ext23 = BigEndian(6, 4) + B({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Frames(Parse(Tag(3, 0x40, ext23 + Frame23("TIT2", Latin("A"))))),
              (FrameList{{"TIT2", Latin("A")}}));
    const Bytes ext24 = Syncsafe(6) + B({1, 0});
    EXPECT_EQ(Frames(Parse(Tag(4, 0x40, ext24 + Frame24("TIT2", Latin("A"))))),
              (FrameList{{"TIT2", Latin("A")}}));
    EXPECT_THROW(Parse(Tag(4, 0x40, Syncsafe(5) + B({1}) + Frame24("TIT2", Latin("A")))),
                 exception_id3v2);

    // A footer follows the frames; it is measured but never read as a frame.
    const Bytes body = Frame24("TIT2", Latin("A"));
    Bytes with_footer = Tag(4, 0x10, body) + S("3DI") + B({4, 0, 0x10}) + Syncsafe(body.size());
    EXPECT_EQ(Frames(Parse(with_footer)), (FrameList{{"TIT2", Latin("A")}}));
    auto file = MemoryFile(with_footer + S("audio"));
    stream_io::t_filesize size = 0;
    LeadingId3v2Size(*file, size, g_abort);
    EXPECT_EQ(size, 10 + body.size() + 10);
    TID3v2Tag tag;
    stream_io::t_filesize read_size = 0;
    EXPECT_EQ(ReadID3v2Tag(tag, read_size, *file, g_abort), 1);
    EXPECT_EQ(read_size, size);
    EXPECT_EQ(tag.frames.size(), 1u);
}

struct DamagedCase {
    const char* what;
    Bytes bytes;
    bool parse_error;  // else truncation
};

TEST(ID3v2ParseTest, DamagedTagsFailCleanly) {
    const std::vector<DamagedCase> cases = {
        {"wrong magic", S("ID4") + B({3, 0, 0, 0, 0, 0, 0}), true},
        {"version 5", Tag(5, 0, Bytes{}), true},
        {"version 1", Tag(1, 0, Bytes{}), true},
        {"2.2 flag", Tag(2, 0x40, Bytes{}), true},
        {"2.3 flag", Tag(3, 0x10, Bytes{}), true},
        {"2.4 flag", Tag(4, 0x01, Bytes{}), true},
        {"size byte 0x80", S("ID3") + B({3, 0, 0, 0, 0, 0x80, 0}), true},
        {"lower-case id", Tag(3, 0, Frame23("tit2", Latin("x"))), true},
        {"id with punctuation", Tag(3, 0, Frame23("TI-2", Latin("x"))), true},
        {"2.4 frame size byte 0x80", Tag(4, 0, S("TIT2") + B({0, 0, 0x80, 0, 0, 0}) + Latin("x")),
         true},
        {"2.3 frame of 64 MiB", Tag(3, 0, S("TIT2") + BigEndian(1u << 26, 4) + B({0, 0})), true},
        {"2.4 data length indicator below 4", Tag(4, 0, Frame24("TIT2", B({0, 0, 0}), 0x01)), true},
        {"frame past the end", Tag(3, 0, S("TIT2") + BigEndian(100, 4) + B({0, 0}) + Latin("x")),
         false},
        {"frame size near 4 GiB", Tag(2, 0, S("TT2") + B({0xFF, 0xFF, 0xFF}) + Latin("x")), false},
        {"2.3 extended header past the end", Tag(3, 0x40, BigEndian(0x7FFFFFFF, 4) + B({0, 0})),
         false},
        {"2.4 extended header past the end", Tag(4, 0x40, Syncsafe(1000) + B({1, 0})), false},
        {"unsynchronised FF at the end", Tag(3, 0x80, S("PRIV") + B({0, 0, 0, 1, 0, 0, 0xFF})),
         false},
        {"2.4 unsynchronised frame past the end",
         Tag(4, 0, S("PRIV") + Syncsafe(50) + B({0, 2, 1, 2})), false},
        {"header cut short", S("ID3") + B({3, 0}), false},
        {"frame header cut short", Tag(3, 0, S("TIT2") + B({0, 0})), false},
    };
    for (const auto& c : cases) {
        TID3v2Tag tag;
        if (c.parse_error) {
            EXPECT_THROW(ParseID3v2Tag(tag, c.bytes.data(), c.bytes.size(), g_abort),
                         exception_id3v2)
                << c.what;
        } else {
            EXPECT_THROW(ParseID3v2Tag(tag, c.bytes.data(), c.bytes.size(), g_abort),
                         stream_io::exception_io_data_truncation)
                << c.what;
        }
    }
}

TEST(ID3v2ParseTest, FramesBeforeAFailureStay) {
    const Bytes bytes = Tag(
        3, 0,
        Frame23("TIT2", Latin("A")) + S("TPE1") + BigEndian(50, 4) + B({0, 0}) + Latin("short"));
    TID3v2Tag tag;
    EXPECT_THROW(ParseID3v2Tag(tag, bytes.data(), bytes.size(), g_abort), stream_io::exception_io);
    EXPECT_EQ(Frames(tag), (FrameList{{"TIT2", Latin("A")}}));
}

TEST(ID3v2ParseTest, MeasuresLeadingTags) {
    struct Case {
        Bytes start;
        uint64_t size;
    };
    const std::vector<Case> cases = {
        {S("ID3") + B({3, 0, 0}) + Syncsafe(100), 110},
        {S("ID3") + B({4, 0, 0x10}) + Syncsafe(100), 120},
        {S("ID3") + B({9, 9, 0}) + Syncsafe(1), 11},  // version bytes are not looked at
        {S("ID3") + B({3, 0, 0x01}) + Syncsafe(100), 0},
        {S("ID3") + B({3, 0, 0}) + B({0, 0, 0x80, 0}), 0},
        {S("ID3") + B({3, 0, 0, 0, 0}), 0},  // fewer than 10 bytes
        {S("RIFF") + B({0, 0, 0, 0, 0, 0}), 0},
    };
    for (const auto& c : cases) {
        auto file = MemoryFile(c.start);
        stream_io::t_filesize size = 99;
        LeadingId3v2Size(*file, size, g_abort);
        EXPECT_EQ(size, c.size);
    }
    // A tag that claims more than the file holds is not read into memory.
    auto file = MemoryFile(S("ID3") + B({3, 0, 0}) + Syncsafe(0x0FFFFFFF));
    TID3v2Tag tag;
    stream_io::t_filesize size = 0;
    EXPECT_THROW(ReadID3v2Tag(tag, size, *file, g_abort), stream_io::exception_io_data_truncation);
    auto none = MemoryFile(S("fLaC"));
    size = 5;
    EXPECT_EQ(ReadID3v2Tag(tag, size, *none, g_abort), 0);
    EXPECT_EQ(size, 5u);
}

TEST(ID3v2WriteTest, RendersFramesAndHeader) {
    TID3v2Tag tag;
    TID3v2Frame& frame = AppendID3v2Frame(tag);
    frame.identifier = ID3v2FrameId("PRIV");
    frame.payload.assign(200, 0x41);
    TID3v2Frame& empty = AppendID3v2Frame(tag);
    empty.identifier = ID3v2FrameId("TIT2");

    const Bytes v24 = Render(tag, 4, 0, 0);
    EXPECT_EQ(Bytes(v24.begin(), v24.begin() + 10), S("ID3") + B({4, 0, 0}) + Syncsafe(220));
    EXPECT_EQ(Bytes(v24.begin() + 10, v24.begin() + 20), S("PRIV") + B({0, 0, 1, 0x48, 0, 0}));
    EXPECT_EQ(Bytes(v24.end() - 10, v24.end()), S("TIT2") + B({0, 0, 0, 0, 0, 0}));
    const Bytes v23 = Render(tag, 3, 0, 0);
    EXPECT_EQ(v23[3], 3);
    EXPECT_EQ(Bytes(v23.begin() + 10, v23.begin() + 20), S("PRIV") + B({0, 0, 0, 0xC8, 0, 0}));

    // What is written parses back to the same frames (the empty one is skipped on reading).
    EXPECT_EQ(Frames(Parse(v24)), (FrameList{{"PRIV", frame.payload}}));
    EXPECT_EQ(Frames(Parse(v23)), (FrameList{{"PRIV", frame.payload}}));

    // The version setting picks the version.
    const int32_t saved = GetID3v2Type();
    for (const auto& [type, major] : {std::pair{3, 4}, {1, 3}, {0, 3}, {7, 3}}) {
        SetID3v2Type(type);
        Bytes out;
        stream_io::stream_writer_vector_append_ref_t<Bytes> writer(out);
        WriteID3v2Tag(tag, writer, 0, 0, g_abort);
        EXPECT_EQ(out[3], major) << "setting " << type;
    }
    SetID3v2Type(saved);
}

TEST(ID3v2WriteTest, EmptyTagIsAHeaderOnly) {
    EXPECT_EQ(Render(TID3v2Tag{}, 3, 0, 0), S("ID3") + B({3, 0, 0, 0, 0, 0, 0}));
}

TEST(ID3v2WriteTest, PaddingRules) {
    // total, old size, requested -> padding
    EXPECT_EQ(ID3v2Padding(3000, 0, 16384), 2048u);
    EXPECT_EQ(ID3v2Padding(3000, 4096, 16384), 1096u);
    EXPECT_EQ(ID3v2Padding(3000, 4096, 0), 0u);
    EXPECT_EQ(ID3v2Padding(3000, 3000, 16384), 0u);
    EXPECT_EQ(ID3v2Padding(3000, 30000, 16384), 2048u);  // leftover above the request
    EXPECT_EQ(ID3v2Padding(3000, 30000, 1000), 1000u);
    EXPECT_EQ(ID3v2Padding(3000, 2999, 100), 100u);

    // The worked cases, on real output: 3,000 bytes of header and frames.
    TID3v2Tag tag;
    TID3v2Frame& frame = AppendID3v2Frame(tag);
    frame.identifier = ID3v2FrameId("PRIV");
    frame.payload.assign(3000 - 20, 1);
    EXPECT_EQ(Render(tag, 3, 0, 16384).size(), 5048u);
    EXPECT_EQ(Render(tag, 3, 4096, 16384).size(), 4096u);
    EXPECT_EQ(Render(tag, 3, 4096, 0).size(), 3000u);
    const Bytes padded = Render(tag, 4, 4096, 16384);
    EXPECT_EQ(Bytes(padded.begin() + 6, padded.begin() + 10), Syncsafe(4086));
    EXPECT_TRUE(std::all_of(padded.begin() + 3000, padded.end(), [](uint8_t b) { return b == 0; }));
}

TEST(ID3v2WriteTest, OversizedFramesOverflow) {
    TID3v2Tag tag;
    TID3v2Frame& frame = AppendID3v2Frame(tag);
    frame.identifier = ID3v2FrameId("PRIV");
    frame.payload.assign(1u << 28, 0);
    EXPECT_THROW(Render(tag, 4, 0, 0), pfc::exception_overflow);
}

// Frames the engine cannot decode go back as they were found: byte for byte in their own version;
// in the other version with the flags, method byte, group byte and inflated size in that
// version's form and the data unchanged (reading that back and writing the first version again
// gives the original); left out, and named in the log, when a flag has no form there.
TEST(ID3v2WriteTest, KeptFramesGoBackAsFound) {
    const Bytes data = S("opaque \xFF\x01 bytes");  // never inflates, never decrypts
    const uint32_t n = 100;
    struct Case {
        const char* what;
        int version;
        Bytes frame;       // as found
        Bytes other_form;  // in the other version; empty when it has no form there
        bool round_trips = true;
    };
    const Case cases[] = {
        {"2.3 encrypted, grouped, read only", 3,
         S("PRIV") + BigEndian(2 + data.size(), 4) + B({0x20, 0x60, 0x81, 0x90}) + data,
         S("PRIV") + Syncsafe(2 + data.size()) + B({0x10, 0x44, 0x90, 0x81}) + data},
        {"2.3 compressed, does not inflate", 3, Frame23("TXXX", BigEndian(n, 4) + data, 0x80),
         Frame24("TXXX", Syncsafe(n) + data, 0x09)},
        {"2.3 encrypted and compressed, tag alter preservation", 3,
         S("COMM") + BigEndian(5 + data.size(), 4) + B({0x80, 0xC0}) + BigEndian(n, 4) + B({0x81}) +
             data,
         S("COMM") + Syncsafe(5 + data.size()) + B({0x40, 0x0D, 0x81}) + Syncsafe(n) + data},
        {"2.4 grouped, encrypted, compressed", 4,
         Frame24("APIC", B({0x90, 0x81}) + Syncsafe(n) + data, 0x4D),
         Frame23("APIC", BigEndian(n, 4) + B({0x81, 0x90}) + data, 0xE0)},
        {"2.4 compressed without the indicator flag", 4, Frame24("TIT2", Syncsafe(n) + data, 0x08),
         Frame23("TIT2", BigEndian(n, 4) + data, 0x80), false},
        {"2.4 encrypted and unsynchronised", 4, Frame24("TPE1", B({0x81}) + data, 0x06), {}},
        {"2.4 encrypted with a data length indicator",
         4,
         Frame24("TPE1", B({0x81}) + Syncsafe(n) + data, 0x05),
         {}},
        {"2.4 status flag 0x80", 4, S("TPE1") + Syncsafe(2) + B({0x80, 0x04, 0x81, 'x'}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int other = c.version == 3 ? 4 : 3;
        const Bytes next = Frame23("TIT2", Latin("next"));  // the same bytes in both versions
        const TID3v2Tag tag = Parse(Tag(c.version, 0, c.frame + next));
        ASSERT_EQ(tag.frames.size(), 2u);
        ASSERT_TRUE(tag.frames.front().stored);
        EXPECT_EQ(Render(tag, c.version, 0, 0), Tag(c.version, 0, c.frame + next));

        velora_test::log_capture log;
        const Bytes converted = Render(tag, other, 0, 0);
        EXPECT_EQ(converted, Tag(other, 0, c.other_form + next));
        if (c.other_form.empty()) {
            ASSERT_EQ(log.errors.size(), 1u);
            EXPECT_NE(log.errors[0].find(ID3v2FrameIdText(tag.frames.front().identifier)),
                      std::string::npos);
        } else {
            EXPECT_TRUE(log.lines.empty());
            if (c.round_trips) {
                EXPECT_EQ(Render(Parse(converted), c.version, 0, 0),
                          Tag(c.version, 0, c.frame + next));
            }
        }
    }
}

// Some writers set only the tag header's unsynchronisation flag in an ID3v2.4 tag and
// unsynchronise every frame's data (mutagen and TagLib decode it): the data is decoded, once even
// where the frame's own flag is set too, and a kept frame announces its unsynchronised data with
// its own flag. Frame headers are read raw.
TEST(ID3v2ParseTest, TagLevelUnsynchronisationInVersion24) {
    const Bytes jpeg =
        B({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 0xFF, 0x00, 0xFF, 0xD9, 0xFF});
    const Bytes artist = B({1, 0xFF, 0xFE, 'B', 0, 0xF6, 0, 0, 0});  // UTF-16 "Bö"
    const Bytes picture = B({0}) + S("image/jpeg") + B({0, 3, 0}) + jpeg;
    const Bytes both = B({0xFF, 0x00, 0x41});  // FF 00 stays FF 00 when decoded once
    const Bytes encrypted = B({0x81, 0xFF, 0x00, 0xE0});
    const Bytes body =
        Frame24("APIC", Unsynchronise(picture)) + Frame24("TPE1", Unsynchronise(artist)) +
        Frame24("PRIV", Unsynchronise(both), 0x02) + Frame24("PRIV", encrypted, 0x04);
    const TID3v2Tag tag = Parse(Tag(4, 0x80, body));
    EXPECT_EQ(
        Frames(tag),
        (FrameList{{"APIC", picture}, {"TPE1", artist}, {"PRIV", both}, {"PRIV", encrypted}}));
    EXPECT_EQ(Stored(tag.frames.back()), std::make_tuple(4, 0, 0x06));
    // The data really needed it.
    EXPECT_NE(Unsynchronise(picture), picture);
    EXPECT_NE(Unsynchronise(artist), artist);
}

TEST(ID3v2FrameListTest, CopiesAndRemoves) {
    TID3v2Tag tag;
    for (const char* id : {"TIT2", "PRIV", "GEOB"})
        AppendID3v2Frame(tag).identifier = ID3v2FrameId(id);
    tag.frames.back().payload = B({1, 2});
    const TID3v2FrameList copy = CopyID3v2Frames(tag);
    RemoveID3v2Frame(tag, std::next(tag.frames.begin()));
    EXPECT_EQ(tag.frames.size(), 2u);
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(ID3v2FrameIdText(std::next(copy.begin())->identifier), "PRIV");
    EXPECT_EQ(copy.back().payload, B({1, 2}));
    RemoveAllID3v2Frames(tag);
    EXPECT_TRUE(tag.frames.empty());
}

}  // namespace
