#include "formats/mpeg_header.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Bit rates in kbit/s by index 0 to 14 (0 is free format, which is not supported; 15 is
// forbidden). ISO/IEC 11172-3 for MPEG-1, ISO/IEC 13818-3 for MPEG-2 and MPEG 2.5.
constexpr std::array<std::array<uint32_t, 15>, 3> kMpeg1Bitrates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
}};
constexpr std::array<std::array<uint32_t, 15>, 3> kMpeg2Bitrates = {{
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // Layer II
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // Layer III
}};

// Sample rates in Hz by index 0 to 2 (3 is reserved).
constexpr std::array<uint32_t, 3> kMpeg1Samplerates = {44100, 48000, 32000};
constexpr std::array<uint32_t, 3> kMpeg2Samplerates = {22050, 24000, 16000};
constexpr std::array<uint32_t, 3> kMpeg25Samplerates = {11025, 12000, 8000};

constexpr std::array<const char*, 4> kChannelModeNames = {"Stereo", "Joint Stereo", "Dual Channel",
                                                          "Single Channel"};

// A VBRI header always starts 32 bytes behind the 4 header bytes.
constexpr uint64_t kVbriOffset = 36;

uint32_t ReadBigEndian32(stream_io::file& file, velora_io::abort_callback& abort) {
    uint8_t b[4];
    file.read_object(b, 4, abort);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

uint16_t ReadBigEndian16(stream_io::file& file, velora_io::abort_callback& abort) {
    uint8_t b[2];
    file.read_object(b, 2, abort);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

// Offset of the Xing/"Info" header from the frame start: it follows the side information.
uint64_t XingOffset(const MpegAudioHeader& header) {
    const bool mono = header.channel_mode == 3;
    if (header.version == 1.0f)
        return mono ? 21 : 36;
    return mono ? 13 : 21;
}

// The search window behind the leading tag, read in growing pieces until the first eleven set
// sync bits turn up: every candidate position needs its 4 header bytes, so the whole window is
// the search range plus 3 bytes, but most streams start at once. Answers the sync's position in
// the window; running out of bytes before a match is the same truncation error that a 4-byte
// read at that position would raise.
uint64_t FindFrameSync(stream_io::file& file, uint64_t start, std::vector<uint8_t>& window,
                       velora_io::abort_callback& abort) {
    const uint64_t wanted = mpeg_header::kSyncSearchLimit + 4;
    const uint64_t size = file.get_size(abort);
    file.seek(start, abort);
    const uint64_t available = size >= start ? std::min(wanted, size - start) : 0;
    window.clear();
    uint64_t next_candidate = 0;
    size_t piece = 4096;
    bool at_end = false;
    for (;;) {
        if (!at_end && window.size() < available) {
            const size_t old_size = window.size();
            window.resize(std::min<uint64_t>(old_size + piece, available));
            const size_t got = file.read(window.data() + old_size, window.size() - old_size, abort);
            window.resize(old_size + got);
            at_end = got == 0;
            piece *= 2;
        }
        const bool complete = at_end || window.size() >= available;
        for (; next_candidate <= mpeg_header::kSyncSearchLimit; ++next_candidate) {
            if (next_candidate + 4 > window.size()) {
                if (complete)
                    throw stream_io::exception_io_data_truncation();
                break;
            }
            if (window[next_candidate] == 0xFF && window[next_candidate + 1] >= 0xE0)
                return next_candidate;
        }
        if (next_candidate > mpeg_header::kSyncSearchLimit)
            throw exception_mp3_header();
    }
}

// The LAME tag's version text: 9 bytes starting with "LAME", blanks after the prefix ending it.
void ReadLameText(MpegAudioHeader& header, stream_io::file& file,
                  velora_io::abort_callback& abort) {
    char text[10] = {};
    file.read_object(text, 9, abort);
    if (std::memcmp(text, "LAME", 4) != 0)
        return;
    for (int i = 4; i < 9; ++i) {
        if (text[i] == ' ')
            text[i] = '\0';
    }
    header.encoder = text;
}

void ReadXingBody(MpegAudioHeader& header, stream_io::file& file,
                  velora_io::abort_callback& abort) {
    const uint32_t flags = ReadBigEndian32(file, abort);
    if (flags & 1)
        header.frame_count = ReadBigEndian32(file, abort);
    if (flags & 2)
        ReadBigEndian32(file, abort);  // byte count, not used
    if (flags & 4)
        file.skip_object(100, abort);  // table of contents
    if (flags & 8)
        file.skip_object(4, abort);  // quality indicator
    ReadLameText(header, file, abort);
}

// Reads a VBRI header whose magic has been read; only version 1 is understood.
void ReadVbriBody(MpegAudioHeader& header, stream_io::file& file,
                  velora_io::abort_callback& abort) {
    if (ReadBigEndian16(file, abort) != 1)
        return;
    file.skip_object(4, abort);    // delay and quality
    ReadBigEndian32(file, abort);  // byte count, not used
    header.frame_count = ReadBigEndian32(file, abort);
    header.vbr = 1;
}

void ReadVbrHeaders(MpegAudioHeader& header, stream_io::file& file, uint64_t frame_start,
                    velora_io::abort_callback& abort) {
    const uint64_t xing_position = frame_start + XingOffset(header);
    char magic[4];
    file.seek(xing_position, abort);
    file.read_object(magic, 4, abort);
    if (std::memcmp(magic, "Xing", 4) == 0 || std::memcmp(magic, "Info", 4) == 0) {
        if (magic[0] == 'X')
            header.vbr = 1;
        ReadXingBody(header, file, abort);
        return;
    }
    if (std::memcmp(magic, "VBRI", 4) == 0) {
        ReadVbriBody(header, file, abort);
        return;
    }
    // Fraunhofer's encoders put VBRI at a fixed offset whatever the mode; for MPEG-2 and mono
    // streams that is not where Xing would be.
    const uint64_t vbri_position = frame_start + kVbriOffset;
    if (vbri_position == xing_position || vbri_position + 4 > file.get_size(abort))
        return;
    file.seek(vbri_position, abort);
    file.read_object(magic, 4, abort);
    if (std::memcmp(magic, "VBRI", 4) == 0)
        ReadVbriBody(header, file, abort);
}

}  // namespace

namespace mpeg_header {

void DecodeFrameHeader(const uint8_t bytes[4], MpegAudioHeader& header) {
    const unsigned version_bits = (bytes[1] >> 3) & 3;
    const unsigned layer_bits = (bytes[1] >> 1) & 3;
    if (version_bits == 1 || layer_bits == 0)
        throw exception_mp3_header();
    header.version = version_bits == 3 ? 1.0f : version_bits == 2 ? 2.0f : 2.5f;
    header.layer = static_cast<uint8_t>(4 - layer_bits);

    const unsigned bitrate_index = bytes[2] >> 4;
    const auto& bitrates = version_bits == 3 ? kMpeg1Bitrates : kMpeg2Bitrates;
    header.bitrate = bitrate_index < 15 ? bitrates[header.layer - 1][bitrate_index] : 0;
    if (header.bitrate == 0)
        throw exception_mp3_header();

    const unsigned samplerate_index = (bytes[2] >> 2) & 3;
    if (samplerate_index == 3)
        throw exception_mp3_header();
    const auto& samplerates = version_bits == 3   ? kMpeg1Samplerates
                              : version_bits == 2 ? kMpeg2Samplerates
                                                  : kMpeg25Samplerates;
    header.samplerate = samplerates[samplerate_index];

    const uint32_t padding = (bytes[2] >> 1) & 1;
    header.channel_mode = static_cast<uint8_t>(bytes[3] >> 6);

    switch (header.layer) {
        case 1:
            header.frame_length = (12000 * header.bitrate / header.samplerate + padding) * 4;
            break;
        case 2:
            header.frame_length = 144000 * header.bitrate / header.samplerate + padding;
            break;
        default: {
            const uint32_t f = version_bits == 3 ? 1 : 2;
            header.frame_length = 144000 * header.bitrate / (f * header.samplerate) + padding;
            break;
        }
    }
}

const char* ChannelModeName(uint8_t channel_mode) {
    return channel_mode < kChannelModeNames.size() ? kChannelModeNames[channel_mode] : "";
}

std::string CodecName(const MpegAudioHeader& header) {
    char number[32];
    std::snprintf(number, sizeof number, "MPEG %g Layer ", static_cast<double>(header.version));
    return std::string(number) + std::string(header.layer, 'I');
}

double LengthSeconds(const MpegAudioHeader& header) {
    uint64_t frames = header.frame_count;
    if (frames == 0)
        frames = header.frame_length ? header.audio_bytes / header.frame_length : 0;
    frames &= 0xFFFFFFFFu;
    uint32_t samples_per_frame = 1152;
    if (header.layer == 1)
        samples_per_frame = 384;
    if (header.layer == 3 && header.version != 1.0f)
        samples_per_frame = 576;
    const double length = header.samplerate ? static_cast<double>(samples_per_frame) *
                                                  static_cast<double>(frames) / header.samplerate
                                            : 0.0;
    return std::max(length, 1.0);
}

uint32_t AverageBitrate(const MpegAudioHeader& header) {
    if (!header.vbr)
        return header.bitrate;
    const double kbits = static_cast<double>(header.audio_bytes) * 8.0 / 1000.0;
    return static_cast<uint32_t>(std::round(kbits / LengthSeconds(header)));
}

}  // namespace mpeg_header

void ParseMpegAudioHeader(MpegAudioHeader& header, stream_io::file& file, uint64_t leading_tag_size,
                          uint64_t trailing_tag_size, velora_io::abort_callback& abort) {
    const uint64_t file_size = file.get_size(abort);
    header.audio_bytes = file_size;

    std::vector<uint8_t> window;
    const uint64_t skipped = FindFrameSync(file, leading_tag_size, window, abort);
    mpeg_header::DecodeFrameHeader(window.data() + skipped, header);

    // A file shorter than its tags and first frame has no audio bytes left, rather than a
    // count that wrapped around.
    const uint64_t used = header.frame_length + leading_tag_size + trailing_tag_size + skipped;
    header.audio_bytes = file_size > used ? file_size - used : 0;

    ReadVbrHeaders(header, file, leading_tag_size + skipped, abort);
}
