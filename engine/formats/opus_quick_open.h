// The comments and stream figures of a plain Ogg Opus file, read without opusfile.
//
// opusfile's op_open sets up a decoder (whose CPU detection is slow under virtualisation) and
// works through its general link enumeration even for the common file: one Opus stream from
// the first byte to the last page, mono or stereo. For such a file this reader takes the header
// packets and the first and last audio pages with libogg and works the figures out the way
// opusfile does; for any other file, or anything out of the ordinary (other streams, chained
// links, holes, missing or odd granule positions, a header page shared with audio), it answers
// nothing and the caller opens the file with opusfile as before. Both ways give the same
// figures: a test compares them.
#pragma once

#include <opus/opusfile.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "core/abort_callback.h"
#include "core/stream_io.h"

namespace opus_file {

// The figures opusfile reports for the whole file (op_channel_count, op_pcm_total and
// op_bitrate with link -1).
struct TOpusStreamFigures {
    int channels = 0;
    std::int64_t pcm_total = 0;
    std::int32_t bitrate = 0;
};

// An OpusTags comment list that frees itself.
class owned_opus_tags {
public:
    owned_opus_tags() { opus_tags_init(&tags_); }
    ~owned_opus_tags() { opus_tags_clear(&tags_); }
    owned_opus_tags(const owned_opus_tags&) = delete;
    owned_opus_tags& operator=(const owned_opus_tags&) = delete;
    OpusTags* get() { return &tags_; }
    const OpusTags* get() const { return &tags_; }

private:
    OpusTags tags_;
};

struct TOpusRead {
    owned_opus_tags tags;
    TOpusStreamFigures figures;
};

// The comments and figures of a plain file (see above), or nothing. Read errors of the file
// pass on as exceptions.
std::unique_ptr<TOpusRead> QuickOpen(stream_io::file& file, velora_io::abort_callback& abort);

// opusfile's bitrate for a byte count and a sample count at 48 kHz, rounded the same way.
std::int32_t OpusBitrate(std::int64_t bytes, std::int64_t samples);

}  // namespace opus_file
