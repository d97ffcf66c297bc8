// Where an audio file keeps its audio data, and so which of its bytes are tag bytes: the
// locators of each format, for keeping a file's tag bytes and putting them back around the
// audio data of the file as it is later.
//
// The audio data is what no tag write or removal of the engine changes: the frames between
// MPEG, WavPack and Musepack tags, the FLAC frames after the metadata blocks, the payload of MP4
// "mdat" boxes, WAV "data", AIFF "SSND" and DSF "data" chunks, and the packets of Ogg pages
// after the header packets. Everything else (headers, tags, chunk lists, box trees, Ogg page
// headers) is tag bytes. A write may move the audio data, and in Ogg files cut its pages anew
// (each page header with its number and checksum is tag bytes); it never changes the data.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/abort_callback.h"
#include "core/stream_io.h"

namespace audio_layout {

// One run of audio data. `stream` numbers the logical streams of an Ogg file in the order in
// which they first appear (0 for the other formats): the data of one stream is its ranges
// joined in file order.
struct range {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint32_t stream = 0;
    bool operator==(const range&) const = default;
};

struct layout {
    std::uint64_t size = 0;
    // In file order, not overlapping, none empty, all inside the file.
    std::vector<range> audio;
    // The digest of what a tag write keeps of the audio data's shape: the length of each range
    // or, in Ogg files, each stream's serial number and packet lengths. Two layouts with the same
    // signature hold the same audio data in the same streams.
    std::array<std::uint8_t, 16> signature{};
    bool operator==(const layout&) const = default;
};

// Each locator reads the file from the start and throws stream_io::exception_io_data (or a
// stream failure) when the file is not laid out as its format demands. A locator may close the
// file when it is done.

// MPEG audio, WavPack and Musepack: a leading ID3v2 tag, the audio, then APE, Lyrics3v2 and
// ID3v1 tags.
layout LocateBetweenTags(stream_io::file& file, velora_io::abort_callback& abort);
// FLAC: a leading ID3v2 tag, the stream marker and the metadata blocks, the frames, then the
// trailing tags as above.
layout LocateFlac(stream_io::file& file, velora_io::abort_callback& abort);
// Ogg Vorbis and Opus: the header packets of the first stream (three for Vorbis, two for Opus)
// are tag bytes, every other packet is audio data.
layout LocateOgg(stream_io::file& file, velora_io::abort_callback& abort);
// WAV (little-endian RIFF, "data") and AIFF (big-endian IFF, "SSND"): the data of the chunks of
// that name.
layout LocateChunks(stream_io::file& file, bool little_endian, const char* audio_chunk,
                    velora_io::abort_callback& abort);
// DSF: the payload of the "data" chunk.
layout LocateDsf(stream_io::file& file, velora_io::abort_callback& abort);

// The layout of audio ranges in one stream that a write moves but never cuts anew: the
// signature of their lengths.
layout PlainLayout(std::uint64_t size, std::vector<range> audio);

}  // namespace audio_layout
