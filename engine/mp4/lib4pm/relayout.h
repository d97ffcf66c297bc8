// Putting a new movie box into an MP4 file: in place, into the room that "free" boxes and the
// old movie box leave in front of the media data, or else by writing the whole file anew into a
// temporary file with the movie box in front, padding behind it and every chunk offset of the
// "stco" and "co64" tables moved with its media data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mp4/lib4pm/mp4file.h"
#include "mp4/lib4pm/readers.h"

namespace lib4pm {

// Hands out the file that a rewrite writes into. Asked at most once, and only when the file
// cannot be changed in place.
class temporary_file_server {
public:
    virtual ~temporary_file_server() = default;
    virtual file_reader_writer& get_temporary_file() = 0;
};

// The room policy of the update.
namespace relayout {
// The "free" box placed behind a rewritten movie box, so that later edits fit in place.
inline constexpr uint64_t padding = 4096;
// The most reusable space an in-place update may leave empty; more is removed by a rewrite.
inline constexpr uint64_t slack_limit = 65536;
// A box position or size that does not exist (yet).
inline constexpr uint64_t none = ~uint64_t{0};
}  // namespace relayout

// One top-level box of the file, or one the update creates (source offset none).
struct box_record {
    uint32_t type = 0;
    uint64_t source_offset = relayout::none;
    uint64_t size = 0;
    uint64_t new_offset = relayout::none;
    // Bytes behind the last box the walk could read (a box "to the end of the file", damaged
    // boxes, garbage): kept as they are, never reused as room and never cut away.
    bool opaque = false;
};

// The top-level boxes from the start of the file. Whatever follows the last readable box
// becomes one opaque record that reaches the end of the file.
std::vector<box_record> ListTopLevelBoxes(file_reader& file);

// Whether the boxes are those of a fragmented file, whose fragments hold offsets that a rewrite
// cannot move.
bool IsFragmentedLayout(const std::vector<box_record>& boxes);

// The size of the movie box around a payload (with the 64-bit header from 2^31 bytes on).
uint64_t MovieBoxSize(uint64_t payload_size);
void write_movie_box(stream_writer& writer, const uint8_t* payload, size_t payload_size);
// A "free" box of `size` bytes (at least 8), header included.
void write_free_box(stream_writer& writer, uint64_t size);

// The offset o of the source file in the planned output: o - b + n for the first record with
// source offset b, b <= o < b + size, and new offset n. Raises "could not remap stco entry"
// when no kept box holds o.
uint64_t RemapOffset(const std::vector<box_record>& boxes, uint64_t offset);

// Rewrites, in a movie-box payload, every chunk offset of the "stco" and "co64" tables of
// trak/mdia/minf/stbl.
void RemapChunkOffsetTables(std::vector<uint8_t>& payload, const std::vector<box_record>& boxes);

// Puts the new movie payload into the file. Returns nullptr after an in-place update, else the
// server's file holding the whole new file. With a model, its movie position and size and the
// scanned size (and after a rewrite the chunk offsets of its tracks) describe the result.
// A fragmented file is only changed in place; when the box does not fit there, the update
// raises and leaves the file as it was.
file_reader_writer* Mp4MoovUpdate(mp4file* model, file_reader_writer& file,
                                  temporary_file_server& server, const uint8_t* payload,
                                  size_t payload_size);

}  // namespace lib4pm
