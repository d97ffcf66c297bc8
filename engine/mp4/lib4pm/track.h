// Track descriptions: what one "trak" box of the movie tells about its media.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mp4/lib4pm/readers.h"

namespace lib4pm {

// Sample-entry kinds, from the four type bytes of a sample entry in "stsd".
namespace sample_kind {
inline constexpr uint32_t none = 0;
inline constexpr uint32_t unknown = 1;
inline constexpr uint32_t mp4a = 3;
inline constexpr uint32_t ac3 = 4;
inline constexpr uint32_t ec3 = 5;
inline constexpr uint32_t alac = 6;
inline constexpr uint32_t amr = 7;
inline constexpr uint32_t amr_wb = 8;
inline constexpr uint32_t twos = 9;
inline constexpr uint32_t pcm = 10;
inline constexpr uint32_t flac = 11;
inline constexpr uint32_t mp4v = 14;
inline constexpr uint32_t avc1 = 15;
inline constexpr uint32_t hev1 = 16;
inline constexpr uint32_t hvc1 = 17;
inline constexpr uint32_t text = 20;
}  // namespace sample_kind

// The kind of a sample-entry type; sample_kind::unknown for types not in the table.
uint32_t sample_kind_of(uint32_t type);
inline bool kind_is_audio(uint32_t kind) {
    return kind >= 3 && kind <= 11;
}
inline bool kind_is_video(uint32_t kind) {
    return kind >= 14 && kind <= 17;
}
inline bool kind_is_audio_not_amr(uint32_t kind) {
    return (kind >= 3 && kind <= 6) || (kind >= 9 && kind <= 11);
}

struct mp4track {
    uint32_t kind = 0;
    uint32_t edit_media_time = 0;  // media units, of a one-entry edit list
    uint32_t edit_duration = 0;    // movie units
    uint32_t channels = 0;
    uint32_t bits_per_sample = 0;
    uint32_t sample_rate = 0;
    uint32_t object_type = 0;  // MPEG-4 objectTypeIndication from "esds"
    uint32_t sample_count = 0;
    uint32_t constant_sample_size = 0;
    std::vector<uint32_t> sample_sizes;
    std::vector<uint32_t> time_to_sample;  // (count, duration) pairs, flattened
    triple_table sample_to_chunk;          // (first chunk, samples per chunk, description)
    std::vector<uint64_t> chunk_offsets;
    std::vector<uint32_t> composition_offsets;  // (count, offset) pairs, flattened
    std::vector<uint8_t> decoder_config;
    uint32_t max_bitrate = 0;
    uint32_t avg_bitrate = 0;
    uint32_t media_timescale = 0;
    uint64_t media_duration = 0;  // all ones when "mdhd" says unknown
    uint32_t width = 0;
    uint32_t height = 0;
    std::string compressor_name;
    std::vector<uint32_t> sync_samples;  // 0-based
    uint32_t chapter_track_ref = 0;      // first track number of a "chap" reference
};

inline constexpr uint64_t unknown_duration = ~uint64_t{0};

struct track_info {
    uint32_t sample_rate = 0;
    uint32_t channels = 0;
    uint32_t bitrate = 0;
    uint32_t bits_per_sample = 0;
    uint32_t media_timescale = 0;
    uint32_t sample_count = 0;
    uint32_t max_bitrate = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t media_duration = 0;
};

// Reads a "trak" payload with the model's open flags; raises a lib4pm::exception for a track
// that cannot be read (the caller leaves it out).
std::shared_ptr<mp4track> read_track(stream_reader& reader, uint64_t size, uint32_t open_flags);

// Reads an MPEG-4 AudioSpecificConfig into the track's rate and channels.
void apply_audio_specific_config(mp4track& track);

// Verifies the time scale and completes the duration and the PCM channel count.
void finish_track(mp4track& track);
track_info get_track_info(const mp4track& track);
inline uint64_t track_media_duration(const mp4track& track) {
    return track.media_duration;
}
bool track_has_usable_edit(const mp4track& track, uint32_t movie_timescale);
uint64_t track_total_bytes(const mp4track& track);

}  // namespace lib4pm
