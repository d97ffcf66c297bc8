// Lyrics3v2 blocks, which may stand in front of an ID3v1 tag (or end a file). They are only
// recognised, measured and removed with the ID3v1 tag; their fields are not read.
//
//   "LYRICSBEGIN" (11), fields, size (6 ASCII digits: bytes from "LYRICSBEGIN" up to them),
//   "LYRICS200" (9): size + 15 bytes in all.
#pragma once

#include "core/metadata.h"
#include "core/stream_io.h"

#include <cstddef>
#include <cstdint>

inline constexpr size_t kLyrics3v2SizeDigits = 6;
inline constexpr size_t kLyrics3v2Trailer = kLyrics3v2SizeDigits + 9;  // digits + "LYRICS200"

// Recognises a Lyrics3v2 block ending `trailing` bytes before the end of the file and adds its
// size to `trailing`; the first time, also sets "tag_size_appended" to `trailing` and appends
// "Lyrics3v2" to "tag". A size that points before the start of the file is no block.
void ReadLyrics3v2Size(stream_io::file& file, meta_data::IMetaData_v2& record, uint64_t& trailing,
                       int64_t tag_types, velora_io::abort_callback& abort);
