// MP4 chapters: the Nero chapter list ("chpl"), chapter tracks, and the final chapter list that
// the handler reports as subsongs.
#pragma once

#include <cstdint>

#include "mp4/lib4pm/readers.h"

namespace lib4pm {

class mp4file;

// Reads a "chpl" payload into the model's chapters_from_chpl.
void read_chpl(mp4file& model, stream_reader& reader);
// Reads the first chapter track that reads completely into chapters_from_track.
void read_chapter_tracks(mp4file& model, file_reader& reader);
// Builds the final chapter list from the sources, the combined tags and the file length.
void build_chapter_list(mp4file& model);

struct audio_timescale {
    uint32_t timescale = 0;  // 0 when the file has no audio track with a time scale
    bool sbr = false;        // AAC whose sample rate is at least twice the time scale
};
audio_timescale first_audio_timescale(const mp4file& model);

// The largest chapter-track sample that is read; a chapter title is far smaller.
inline constexpr uint32_t max_chapter_sample_size = 0x100000;
// The most chapters a chapter track may give.
inline constexpr uint64_t max_track_chapters = 65536;

}  // namespace lib4pm
