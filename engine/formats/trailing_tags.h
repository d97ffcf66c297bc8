// The tags that end MPEG audio, WavPack, Musepack and FLAC files: APEv1/v2 tags, Lyrics3v2
// blocks and ID3v1 tags. Programs append them in different orders (an APE tag added to a file
// that already ended in an ID3v1 tag stands behind it), so they are found from the end of the
// file one block at a time, whatever their order, each block checked before it counts.
#pragma once

#include <cstdint>
#include <vector>

#include "core/abort_callback.h"
#include "core/stream_io.h"

namespace trailing_tags {

enum class kind : std::uint8_t { id3v1, lyrics3v2, ape };

struct block {
    kind what;
    std::uint64_t offset;
    std::uint64_t size;
};

// The tag blocks that end the file, in file order. The walk goes from the end of the file towards
// `floor` (where what lies in front ends, such as a leading tag) and stops at the first bytes
// that are no whole, valid tag: an ID3v1 tag exactly 128 bytes long, a Lyrics3v2 block whose size
// digits lead to its start marker, an APE tag whose footer's size fits the file. Stream failures
// pass through.
std::vector<block> Find(stream_io::file& file, std::uint64_t floor,
                        velora_io::abort_callback& abort);

// The bytes the blocks take together.
std::uint64_t SizeOf(const std::vector<block>& blocks);

// The kinds of block a removal takes away.
struct selection {
    bool id3v1 = false;
    bool lyrics3v2 = false;
    bool ape = false;
    bool contains(kind what) const;
};

// Removes every block of the selected kinds that Find finds; the other blocks stay behind the
// audio, byte for byte and in their order. Nothing is done when no block is selected.
void Remove(stream_io::file& file, const selection& kinds, std::uint64_t floor,
            velora_io::abort_callback& abort);

}  // namespace trailing_tags
