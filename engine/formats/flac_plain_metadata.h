// A direct reader of the metadata blocks of plain FLAC files, beside libFLAC's stream decoder.
//
// libFLAC's decoder copies every metadata block through its bit reader a byte at a time, which
// for a file with a picture of a few hundred kilobytes costs more than reading the rest of the
// file's tags. A plain file ("fLaC" at the first byte, STREAMINFO first and 34 bytes long, every
// block inside the file and every comment and picture block filled exactly by its fields) is
// read here instead, each block with one read call; anything else (a leading ID3v2 tag, a cue
// sheet, an unknown block type, a block whose fields do not add up to its length) is left to
// libFLAC, whose answers on such files stay what they were.
#pragma once

#include <FLAC/format.h>

#include <functional>

#include "core/abort_callback.h"
#include "core/stream_io.h"

namespace flac_plain_metadata {

// Reads the metadata of a plain FLAC file from its first byte and hands every block to
// on_block in file order, shaped as libFLAC's decoder hands it to its metadata callback (the
// pointers valid during the call only). Answers false, having handed over nothing, when the file
// is not plain; the file's position is then undefined. I/O errors pass on as exceptions.
bool Read(stream_io::file& file, velora_io::abort_callback& abort,
          const std::function<void(const FLAC__StreamMetadata&)>& on_block);

}  // namespace flac_plain_metadata
