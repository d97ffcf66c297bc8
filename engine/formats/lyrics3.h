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

// The size of the Lyrics3v2 block that ends at offset `end`, markers included; 0 when none does:
// its six size bytes must be decimal digits and lead to "LYRICSBEGIN" inside the file.
uint64_t Lyrics3v2BlockEndingAt(stream_io::file& file, uint64_t end,
                                velora_io::abort_callback& abort);

// Recognises a Lyrics3v2 block ending `trailing` bytes before the end of the file and adds its
// size to `trailing`; the first time, also sets "tag_size_appended" to `trailing` and appends
// "Lyrics3v2" to "tag". The block is recognised as Lyrics3v2BlockEndingAt recognises it.
void ReadLyrics3v2Size(stream_io::file& file, meta_data::IMetaData_v2& record, uint64_t& trailing,
                       int64_t tag_types, velora_io::abort_callback& abort);
