// Sample tables of a track, the sample cursor over them, and movie fragments turned into the
// same tables.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "mp4/lib4pm/readers.h"
#include "mp4/lib4pm/track.h"

namespace lib4pm {

class mp4file;

// Track-extends defaults of a fragmented file ("trex").
struct trex_record {
    uint32_t track = 0;
    uint32_t description_index = 0;
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};

struct fragment_sample {
    uint64_t position = 0;  // file offset of the sample's data
    uint32_t size = 0;
    uint32_t duration = 0;
};
using fragment_run = std::vector<fragment_sample>;

inline constexpr uint64_t cursor_none = ~uint64_t{0};

struct sample_cursor {
    uint64_t sample = 0;
    uint64_t track = 0;
    uint64_t composition_run = cursor_none;
    uint64_t composition_index = cursor_none;
    uint64_t time_run = cursor_none;
    uint64_t time_index = cursor_none;
    uint64_t decode_time = 0;
    uint64_t offset_in_chunk = 0;
    uint64_t chunk_run = 0;
    uint64_t chunk_run_first_sample = 0;
    uint64_t chunk = 0;
    uint64_t chunk_first_sample = 0;
};

struct sample_info {
    uint32_t duration = 0;           // media units
    uint64_t presentation_time = 0;  // decode time plus composition offset
    uint32_t composition_offset = 0;
    uint32_t timescale = 0;
    uint64_t offset = 0;  // in the file
    uint32_t size = 0;
};

// Reads one child of "stbl" other than "stsd" into the track's tables.
void read_sample_table_box(mp4track& track, stream_reader& reader, uint32_t type, uint64_t size,
                           uint32_t open_flags);

uint32_t sample_size(const mp4track& track, uint64_t sample);
uint64_t chunk_offset(const mp4track& track, uint64_t chunk);
uint64_t bytes_between(const mp4track& track, uint64_t first, uint64_t end);

// The cursor steps over one track's tables (the model's operations forward to these).
void init_sample_cursor(sample_cursor& cursor, const mp4track& track, uint64_t track_index);
uint64_t seek_sample_cursor(const mp4track& track, sample_cursor& cursor, uint64_t sample);
bool advance_sample_cursor(const mp4track& track, sample_cursor& cursor);
sample_info get_sample_info(const mp4track& track, const sample_cursor& cursor);

// Movie fragments: "trex" inside "mvex", and a top-level "moof" whose header lies at offset.
void read_trex(mp4file& model, stream_reader& reader);
void read_moof(mp4file& model, stream_reader& reader, uint64_t size, uint64_t moof_offset);
// Rebuilds the tables of every fragmented track from its runs.
void apply_fragment_runs(mp4file& model);

}  // namespace lib4pm
