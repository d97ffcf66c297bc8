// The Nero tag block ("tags" in "moov"/"udta") and the index map ("indx").
#pragma once

#include <cstdint>

#include "mp4/lib4pm/readers.h"
#include "mp4/lib4pm/tag_map.h"

namespace lib4pm {

class mp4file;
struct nero_block;

// The largest picture the Nero readers accept.
inline constexpr uint64_t max_nero_cover_size = 0x1000000;

// Reads a "tags" payload; a damaged block is dropped without an error.
void read_nero_tags(mp4file& model, stream_reader& reader, uint64_t size);
// Reads a field list ("meta" inside "tags" or "tseg") into the map.
void read_nero_fields(tag_map& target, stream_reader& reader, uint64_t size);
// Reads an "indx" payload; raises "invalid index map" for damaged counts.
void read_index_map(mp4file& model, stream_reader& reader, uint64_t size);

// Writes the children of a "tags" box: "meta", "cvrx" and one "tseg" per chapter map.
void write_nero_tags(const nero_block& block, stream_writer& writer);
// Writes one "meta" box with the fields, or nothing for an empty map.
void write_nero_fields(const tag_map& map, stream_writer& writer);

}  // namespace lib4pm
