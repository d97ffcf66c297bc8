// Writing the tags of a file model back into its MP4 file: the model's tags become the blocks the
// file stores (item list, Nero tag block, Nero chapter list), a new movie box is built in memory
// from the old one with those blocks in its "udta", and the relayout puts it into the file.
#pragma once

#include <cstdint>

#include "mp4/lib4pm/mp4file.h"
#include "mp4/lib4pm/readers.h"
#include "mp4/lib4pm/relayout.h"
#include "mp4/lib4pm/tag_map.h"

namespace lib4pm {

// Bits of the write mask.
namespace write_mask {
inline constexpr uint32_t item_list = 1;  // "meta"/"ilst" in "udta"
inline constexpr uint32_t nero = 2;       // "tags" in "udta"
// The tags to write are the model's combined tags; without it, the fields common to all
// chapters.
inline constexpr uint32_t combined_tags = 4;
}  // namespace write_mask

// Writes the model's tags into the file it was read from. Returns the server's file when the
// file was rewritten there (the caller puts it in place), nullptr when it was changed in place.
// Afterwards the model describes the written file. Raises the library's exceptions; before the
// file is touched in every case but a failing in-place update.
file_reader_writer* Mp4TagWrite(mp4file& model, file_reader_writer& file,
                                temporary_file_server& server, uint32_t mask);

// Turns the model's tags into the item-list block, the Nero block and the Nero chapter list.
void Mp4TagWritePrepare(mp4file& model, uint32_t mask);
// The fields that every chapter holds with equal values (the whole map of a single chapter).
tag_map CommonChapterTags(const mp4file& model);
// The fields of `tags` that `base` lacks or holds with other values (kind or value list).
tag_map TagMapDifference(const tag_map& tags, const tag_map& base);
// Writes the payload of the new movie box from the old one's payload.
void Mp4MoovRebuild(const mp4file& model, stream_reader& moov, uint64_t size, stream_writer& out);
// Appends the regenerated "udta" children: "meta", "chpl", "indx", "tags".
void Mp4UdtaBuild(const mp4file& model, stream_writer& out);

// The longest a "chpl" chapter title can be.
inline constexpr size_t chpl_title_limit = 255;

}  // namespace lib4pm
