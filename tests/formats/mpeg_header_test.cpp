/*
 * Tests the MPEG audio frame-header parser on byte streams built in memory. FrameHeader packs the
 * four header bytes, Frame pads them to a frame, and PutXing and PutVbri write VBR blocks into it.
 * Parse runs ParseMpegAudioHeader on an in-memory file and turns any exception into its message.
 * The tests cover frame lengths, the sync search window and how often it reads, rejected first
 * headers, Xing and VBRI parsing, and the audio byte count and length derived from them.
 */
#include "formats/mpeg_header.h"

#include "core/file_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Frame header bytes: version bits (3 MPEG-1, 2 MPEG-2, 0 MPEG 2.5), layer (1-3), bit-rate and
// sample-rate indexes, padding, channel mode.
Bytes FrameHeader(unsigned version_bits, unsigned layer, unsigned bitrate_index,
                  unsigned samplerate_index, unsigned padding = 0, unsigned mode = 0) {
    // Byte 1 holds the sync bits 0xE0, the version, the layer as 4 - layer, and a set protection
    // bit. For example, FrameHeader(3, 3, 9, 0) gives FF FB 90 00.
    return {0xFF, static_cast<uint8_t>(0xE0 | (version_bits << 3) | ((4 - layer) << 1) | 1),
            static_cast<uint8_t>((bitrate_index << 4) | (samplerate_index << 2) | (padding << 1)),
            static_cast<uint8_t>(mode << 6)};
}

void PutBigEndian32(Bytes& out, size_t at, uint32_t v) {
    out[at] = v >> 24;
    out[at + 1] = v >> 16;
    out[at + 2] = v >> 8;
    out[at + 3] = v;
}

// One frame of `length` bytes starting with the header, the rest zero.
Bytes Frame(const Bytes& header, size_t length) {
    // Only the four header bytes are copied, so length must be at least 4.
    Bytes frame(length, 0);
    std::memcpy(frame.data(), header.data(), 4);
    return frame;
}

void PutText(Bytes& out, size_t at, const char* text) {
    std::memcpy(out.data() + at, text, std::strlen(text));
}

// A Xing/"Info" block at `at` with a frame count and a LAME text.
void PutXing(Bytes& frame, size_t at, const char* magic, uint32_t frames, const char* lame) {
    PutText(frame, at, magic);
    // With no TOC flag the fields follow each other directly: frames at +8, bytes at +12, quality
    // at +16 and the LAME text at +20.
    PutBigEndian32(frame, at + 4, 1 | 2 | 8);  // frames, bytes, quality
    PutBigEndian32(frame, at + 8, frames);
    PutBigEndian32(frame, at + 12, 123456);
    PutBigEndian32(frame, at + 16, 57);
    PutText(frame, at + 20, lame);
}

void PutVbri(Bytes& frame, size_t at, uint16_t version, uint32_t frames) {
    PutText(frame, at, "VBRI");
    // The version and the counts are big-endian, with the byte count at +10 and the frame count at
    // +14.
    frame[at + 4] = version >> 8;
    frame[at + 5] = version & 0xFF;
    PutBigEndian32(frame, at + 10, 99999);
    PutBigEndian32(frame, at + 14, frames);
}

struct Parsed {
    MpegAudioHeader header;
    std::string error;  // what() of the exception, empty on success
};

Parsed Parse(const Bytes& bytes, uint64_t leading = 0, uint64_t trailing = 0) {
    velora_io::abort_callback_impl abort;
    stream_io::filetempmem_v2 file;
    file.write(bytes.data(), bytes.size(), abort);
    Parsed result;
    try {
        // Exceptions are caught here so that a test can compare the message.
        ParseMpegAudioHeader(result.header, file, leading, trailing, abort);
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MpegHeader, FrameLengthsFollowTheLayerFormulas) {
    struct Case {
        Bytes header;
        uint32_t length, bitrate, samplerate;
        float version;
        uint8_t layer;
    };
    const Case cases[] = {
        {FrameHeader(3, 3, 9, 0), 417, 128, 44100, 1.0f, 3},
        {FrameHeader(3, 3, 9, 0, 1), 418, 128, 44100, 1.0f, 3},
        {FrameHeader(2, 3, 8, 0), 208, 64, 22050, 2.0f, 3},
        {FrameHeader(3, 1, 1, 2), 48, 32, 32000, 1.0f, 1},
        {FrameHeader(3, 2, 10, 1), 576, 192, 48000, 1.0f, 2},
        {FrameHeader(0, 3, 8, 2), 576, 64, 8000, 2.5f, 3},
    };
    for (const Case& c : cases) {
        MpegAudioHeader header;
        mpeg_header::DecodeFrameHeader(c.header.data(), header);
        EXPECT_EQ(header.frame_length, c.length);
        EXPECT_EQ(header.bitrate, c.bitrate);
        EXPECT_EQ(header.samplerate, c.samplerate);
        EXPECT_EQ(header.version, c.version);
        EXPECT_EQ(header.layer, c.layer);
    }
}

TEST(MpegHeader, CodecAndChannelModeNames) {
    MpegAudioHeader header;
    header.version = 1.0f;
    header.layer = 3;
    EXPECT_EQ(mpeg_header::CodecName(header), "MPEG 1 Layer III");
    header.version = 2.5f;
    header.layer = 2;
    EXPECT_EQ(mpeg_header::CodecName(header), "MPEG 2.5 Layer II");
    header.version = 2.0f;
    header.layer = 1;
    EXPECT_EQ(mpeg_header::CodecName(header), "MPEG 2 Layer I");
    EXPECT_STREQ(mpeg_header::ChannelModeName(0), "Stereo");
    EXPECT_STREQ(mpeg_header::ChannelModeName(1), "Joint Stereo");
    EXPECT_STREQ(mpeg_header::ChannelModeName(2), "Dual Channel");
    EXPECT_STREQ(mpeg_header::ChannelModeName(3), "Single Channel");
}

TEST(MpegHeader, TheFirstSyncDecidesEvenWhenAValidFrameFollows) {
    const Bytes valid = Frame(FrameHeader(3, 3, 9, 0), 417);
    // {0xFF, 0xF9, ...} has layer bits 00, the reserved layer code.
    const Bytes rejected[] = {
        FrameHeader(1, 3, 9, 0),   // reserved version
        {0xFF, 0xF9, 0x90, 0x00},  // reserved layer
        FrameHeader(3, 3, 0, 0),   // free format
        FrameHeader(3, 3, 15, 0),  // forbidden bit rate
        FrameHeader(3, 3, 9, 3),   // reserved sample rate
    };
    for (const Bytes& bad : rejected) {
        // Three zero bytes and a valid frame follow each bad header, yet the parse still fails:
        // the search does not move past a first sync it rejects.
        const Parsed parsed = Parse(Concat(Concat(bad, Bytes(3, 0)), valid));
        EXPECT_EQ(parsed.error, "MP3 header parse error");
    }
    EXPECT_EQ(Parse(valid).error, "");
}

TEST(MpegHeader, SyncIsSearchedUpTo102400BytesBehindTheLeadingTag) {
    const Bytes frame = Frame(FrameHeader(3, 3, 9, 0), 417 * 3);
    const uint64_t leading = 1000;
    // The sync may start as late as leading + 102400. The audio bytes then leave out the first
    // frame: 1251 - 417 = 834.
    Parsed found = Parse(Concat(Bytes(leading + 102400, 0), frame), leading);
    ASSERT_EQ(found.error, "");
    EXPECT_EQ(found.header.audio_bytes, 417u * 2);

    // One byte further is out of range; the window still holds enough bytes, so this is
    // "no sync", not a truncation.
    Parsed missed = Parse(Concat(Bytes(leading + 102401, 0), frame), leading);
    EXPECT_EQ(missed.error, "MP3 header parse error");
    // Without any leading tag, 200000 zero bytes give the same error, because the window is full
    // before the search gives up.
    EXPECT_TRUE(Parse(Bytes(200000, 0)).error == "MP3 header parse error");
}

TEST(MpegHeader, AFileEndingBeforeASyncIsATruncation) {
    try {
        velora_io::abort_callback_impl abort;
        stream_io::filetempmem_v2 file;
        // 50 bytes with no sync are fewer than the search window, so the stream's truncation
        // exception comes out instead of the parse error.
        const Bytes bytes(50, 0x11);
        file.write(bytes.data(), bytes.size(), abort);
        MpegAudioHeader header;
        ParseMpegAudioHeader(header, file, 0, 0, abort);
        FAIL() << "no exception";
    } catch (const stream_io::exception_io_data_truncation&) {
    }
}

// Counts the calls that reach the file, to show that the sync search reads its window once.
class counting_file : public stream_io::filetempmem_v2 {
public:
    // read and seek are counted and otherwise passed through to the in-memory file.
    stream_io::t_size read(void* buffer, stream_io::t_size count,
                           velora_io::abort_callback& abort) override {
        ++reads;
        return filetempmem_v2::read(buffer, count, abort);
    }
    void seek(stream_io::t_filesize position, velora_io::abort_callback& abort) override {
        ++seeks;
        filetempmem_v2::seek(position, abort);
    }
    int reads = 0;
    int seeks = 0;
};

// The search window is read in a few growing pieces, never byte by byte; a stream that starts
// at once needs only its first piece.
TEST(MpegHeader, SyncSearchReadsInFewGrowingPieces) {
    velora_io::abort_callback_impl abort;
    // Three cases: no junk, 4093 junk bytes so that the header's four bytes span offset 4096, and
    // junk that places the sync near the end of the window.
    for (const size_t junk : {size_t{0}, size_t{4093}, size_t{100000}}) {
        counting_file file;
        const Bytes bytes = Concat(Bytes(junk, 0), Frame(FrameHeader(3, 3, 9, 0), 417));
        file.write(bytes.data(), bytes.size(), abort);
        MpegAudioHeader header;
        ParseMpegAudioHeader(header, file, 0, 0, abort);
        EXPECT_EQ(header.samplerate, 44100u);
        // A stream at offset 0 may take up to three reads and a later sync up to eight, with at
        // most three seeks either way.
        EXPECT_LE(file.reads, junk == 0 ? 3 : 8) << junk;
        EXPECT_LE(file.seeks, 3) << junk;
    }
}

TEST(MpegHeader, XingHeaderSitsBehindTheSideInformation) {
    // MPEG-1: 36 bytes into the frame, 21 for mono; MPEG-2: 21, 13 for mono.
    struct Case {
        unsigned version_bits, mode;
        size_t offset;
    };
    for (const Case c : {Case{3, 0, 36}, Case{3, 3, 21}, Case{2, 1, 21}, Case{2, 3, 13}}) {
        Bytes frame = Frame(FrameHeader(c.version_bits, 3, 8, 0, 0, c.mode), 2000);
        PutXing(frame, c.offset, "Xing", 500, "LAME3.100");
        const Parsed parsed = Parse(frame);
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.header.vbr, 1);
        EXPECT_EQ(parsed.header.frame_count, 500u);
        EXPECT_EQ(parsed.header.encoder, "LAME3.100");
    }
}

TEST(MpegHeader, XingFrameCountGivesLengthAndAverageBitrate) {
    Bytes frame = Frame(FrameHeader(3, 3, 9, 0), 417);
    PutXing(frame, 36, "Xing", 10000, "LAME3.99r");
    const Bytes file = Concat(frame, Bytes(417 * 20, 0));
    // The Xing byte field says 123456, which over 261.22 s would round to 4 kbit/s. The expected 0
    // below shows that the average uses the 8340 bytes behind the first frame instead.
    const Parsed parsed = Parse(file);
    ASSERT_EQ(parsed.error, "");
    // Worked: 10000 frames x 1152 samples / 44100 Hz = 261.224 s, taken from the Xing count and
    // not from the 21 frames actually present.
    EXPECT_NEAR(mpeg_header::LengthSeconds(parsed.header), 261.224, 0.001);
    // 8340 audio bytes over 261.22 s: 0.255 kbit/s, rounded to 0.
    EXPECT_EQ(mpeg_header::AverageBitrate(parsed.header), 0u);
    EXPECT_EQ(parsed.header.encoder, "LAME3.99r");
}

TEST(MpegHeader, InfoHeaderKeepsTheFrameBitrate) {
    Bytes frame = Frame(FrameHeader(3, 3, 9, 0), 417);
    PutXing(frame, 36, "Info", 2000, "LAME3.100");
    const Parsed parsed = Parse(Concat(frame, Bytes(417 * 10, 0)));
    ASSERT_EQ(parsed.error, "");
    // The "Info" magic gives vbr 0 and keeps the 128 kbit/s of the frame header as the rate, while
    // the frame count still sets the length: 1152 x 2000 / 44100 = 52.24 s.
    EXPECT_EQ(parsed.header.vbr, 0);
    EXPECT_EQ(parsed.header.frame_count, 2000u);
    EXPECT_EQ(mpeg_header::AverageBitrate(parsed.header), 128u);
    EXPECT_NEAR(mpeg_header::LengthSeconds(parsed.header), 1152.0 * 2000 / 44100, 1e-9);
}

TEST(MpegHeader, LameTextEndsAtABlank) {
    Bytes frame = Frame(FrameHeader(3, 3, 9, 0), 417);
    PutXing(frame, 36, "Info", 1, "LAME3.9 x");
    EXPECT_EQ(Parse(frame).header.encoder, "LAME3.9");
    // "Lavf58.76" has the same nine characters, so it overwrites all of "LAME3.9 x". Text without
    // the LAME prefix gives an empty encoder.
    PutXing(frame, 36, "Info", 1, "Lavf58.76");
    EXPECT_EQ(Parse(frame).header.encoder, "");
}

TEST(MpegHeader, VbriHeaderVersionOneOnly) {
    Bytes frame = Frame(FrameHeader(3, 3, 9, 0), 417);
    PutVbri(frame, 36, 1, 7000);
    Parsed parsed = Parse(Concat(frame, Bytes(4170, 0)));
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.header.vbr, 1);
    EXPECT_EQ(parsed.header.frame_count, 7000u);
    EXPECT_EQ(parsed.header.encoder, "");

    // Only the version changes. With version 2 the block is ignored, leaving frame count 0 and the
    // frame's own 128 kbit/s.
    PutVbri(frame, 36, 2, 7000);
    parsed = Parse(Concat(frame, Bytes(4170, 0)));
    EXPECT_EQ(parsed.header.vbr, 0);
    EXPECT_EQ(parsed.header.frame_count, 0u);
    EXPECT_EQ(mpeg_header::AverageBitrate(parsed.header), 128u);
}

TEST(MpegHeader, VbriOfAnMpeg2MonoStreamIsFoundAt36) {
    // MPEG-2 mono would put a Xing block at 13, but VBRI is still found at 36. At 576 samples per
    // frame, the length is 576 x 321 / 22050 = 8.39 s.
    Bytes frame = Frame(FrameHeader(2, 3, 8, 0, 0, 3), 208);
    PutVbri(frame, 36, 1, 321);
    const Parsed parsed = Parse(Concat(frame, Bytes(208 * 4, 0)));
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.header.vbr, 1);
    EXPECT_EQ(parsed.header.frame_count, 321u);
    EXPECT_NEAR(mpeg_header::LengthSeconds(parsed.header), 576.0 * 321 / 22050, 1e-9);
}

TEST(MpegHeader, AudioByteCountAndLengthWithoutXing) {
    // 10 frames of 417 bytes behind a 100-byte leading tag, 5 junk bytes, and a 128-byte trailer.
    const Bytes frames = Concat(Frame(FrameHeader(3, 3, 9, 0), 417), Bytes(417 * 9, 0));
    const Bytes file = Concat(Concat(Bytes(105, 0), frames), Bytes(128, 0));
    // The 5 junk bytes after the leading tag are passed over by the sync search. The first frame
    // and the trailer are not counted, leaving 9 x 417 audio bytes.
    const Parsed parsed = Parse(file, 100, 128);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.header.audio_bytes, 417u * 9);
    EXPECT_NEAR(mpeg_header::LengthSeconds(parsed.header), 1.0, 1e-9);  // 9 frames: 0.235 s
}

TEST(MpegHeader, AShortFileHasNoAudioBytesAndLastsOneSecond) {
    // The frame claims 417 bytes but the file ends after 40; the trailing size is bogus.
    const Bytes file = Frame(FrameHeader(3, 3, 9, 0), 40);
    // A trailing size larger than what follows the frame gives zero audio bytes rather than a
    // negative count, plus the one-second minimum and the frame's own bit rate.
    const Parsed parsed = Parse(file, 0, 128);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.header.audio_bytes, 0u);
    EXPECT_EQ(mpeg_header::LengthSeconds(parsed.header), 1.0);
    EXPECT_EQ(mpeg_header::AverageBitrate(parsed.header), 128u);
}

TEST(MpegHeader, ATruncatedXingHeaderPassesTheStreamError) {
    // The frame ends at 50 bytes with the Xing block at 36 and only the frames flag set. The
    // stream's error message comes out in place of the parse error.
    Bytes frame = Frame(FrameHeader(3, 3, 9, 0), 50);
    PutText(frame, 36, "Xing");
    PutBigEndian32(frame, 40, 1);
    const Parsed parsed = Parse(frame);
    EXPECT_EQ(parsed.error, "Unsupported format or corrupted file");
}

}  // namespace
