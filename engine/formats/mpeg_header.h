// The first MPEG audio frame of a file: its header (MPEG-1, MPEG-2 and MPEG 2.5, Layers I to III)
// and the Xing/"Info", VBRI and LAME headers inside it. Read only.
#pragma once

#include <cstdint>
#include <string>

#include "core/abort_callback.h"
#include "core/stream_io.h"

// The result of one parse. Value-initialise it before the parse.
struct MpegAudioHeader {
    uint8_t channel_mode = 0;   // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    float version = 0;          // 1.0, 2.0 or 2.5
    uint8_t layer = 0;          // 1, 2 or 3
    uint8_t vbr = 0;            // a "Xing" or a valid VBRI header was found
    uint32_t bitrate = 0;       // kbit/s of the first frame
    uint32_t samplerate = 0;    // Hz
    uint32_t frame_length = 0;  // bytes of the first frame, padding included
    uint32_t frame_count = 0;   // from the Xing/"Info" or VBRI header; 0 without one
    uint64_t audio_bytes = 0;   // audio bytes behind the first frame, never below 0
    std::string encoder;        // the LAME tag's version text
};

// A failed parse: no frame sync, or a reserved or unusable header field.
class exception_mp3_header : public stream_io::exception_io_data {
public:
    const char* what() const noexcept override { return "MP3 header parse error"; }
};

namespace mpeg_header {

// How far behind the leading tag the frame sync is looked for: positions 0 to kSyncSearchLimit.
inline constexpr uint64_t kSyncSearchLimit = 102400;

// Fills the header fields that the 4 header bytes carry (version, layer, bit rate, sample rate,
// channel mode, frame length). Throws exception_mp3_header for reserved or unusable values.
void DecodeFrameHeader(const uint8_t bytes[4], MpegAudioHeader& header);

// "Stereo", "Joint Stereo", "Dual Channel" or "Single Channel".
const char* ChannelModeName(uint8_t channel_mode);

// "MPEG 1 Layer III" and the like.
std::string CodecName(const MpegAudioHeader& header);

// Seconds of audio, at least 1.0.
double LengthSeconds(const MpegAudioHeader& header);

// kbit/s: the first frame's bit rate, or for a variable-bit-rate stream the average over the
// audio bytes.
uint32_t AverageBitrate(const MpegAudioHeader& header);

}  // namespace mpeg_header

// Finds the first frame at or behind `leading_tag_size`, decodes it and looks for the Xing/"Info",
// VBRI and LAME headers inside it. Throws exception_mp3_header, or lets a stream exception pass.
void ParseMpegAudioHeader(MpegAudioHeader& header, stream_io::file& file, uint64_t leading_tag_size,
                          uint64_t trailing_tag_size, velora_io::abort_callback& abort);
