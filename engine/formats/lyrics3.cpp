/*
 * Recognises a Lyrics3v2 block from the end backwards: the fixed trailer gives a decimal size, and
 * the "LYRICSBEGIN" marker must sit that many bytes in front of the digits. ReadLyrics3v2Size asks
 * Lyrics3v2BlockEndingAt for a block ending where the trailing tags already counted begin, then
 * grows that count so readers called later look in front of the block.
 */
#include "formats/lyrics3.h"

#include "core/metadata_helpers.h"

#include <cstring>
#include <string_view>

namespace {

constexpr char kEndMarker[] = "LYRICS200";
constexpr char kStartMarker[] = "LYRICSBEGIN";
constexpr size_t kStartMarkerSize = 11;
constexpr char kTagName[] = "Lyrics3v2";

}  // namespace

uint64_t Lyrics3v2BlockEndingAt(stream_io::file& file, uint64_t end,
                                velora_io::abort_callback& abort) {
    // A file shorter than the trailer cannot hold one, and the subtraction below would wrap.
    if (end < kLyrics3v2Trailer)
        return 0;
    file.seek(end - kLyrics3v2Trailer, abort);
    char trailer[kLyrics3v2Trailer];
    if (file.read(trailer, sizeof trailer, abort) != sizeof trailer)
        return 0;
    if (std::memcmp(trailer + kLyrics3v2SizeDigits, kEndMarker, 9) != 0)
        return 0;

    uint64_t size = 0;
    // The digits "000100" give size 100, so the block starts 100 bytes before the digits and spans
    // 115 bytes in all.
    for (size_t i = 0; i < kLyrics3v2SizeDigits; ++i) {
        if (trailer[i] < '0' || trailer[i] > '9')
            return 0;
        size = size * 10 + static_cast<uint64_t>(trailer[i] - '0');
    }
    // A size read from the file is only trusted as far as the file reaches.
    if (size < kStartMarkerSize || size > end - kLyrics3v2Trailer)
        return 0;

    file.seek(end - kLyrics3v2Trailer - size, abort);
    char start[kStartMarkerSize];
    if (file.read(start, sizeof start, abort) != sizeof start)
        return 0;
    if (std::memcmp(start, kStartMarker, kStartMarkerSize) != 0)
        return 0;
    return size + kLyrics3v2Trailer;
}

void ReadLyrics3v2Size(stream_io::file& file, meta_data::IMetaData_v2& record, uint64_t& trailing,
                       int64_t /*tag_types*/, velora_io::abort_callback& abort) {
    const uint64_t file_size = file.get_size_ex(abort);
    // A count beyond the file would make the end offset below wrap around.
    if (trailing > file_size)
        return;
    const uint64_t block = Lyrics3v2BlockEndingAt(file, file_size - trailing, abort);
    if (block == 0)
        return;
    trailing += block;
    if (std::string_view(record.InfoGet(meta_data::info::tag)).find(kTagName) ==
        std::string_view::npos) {
        record.InfoSetInt(meta_data::info::tag_size_appended, static_cast<int64_t>(trailing));
        record.InfoAppend(meta_data::info::tag, kTagName, " ");
    }
}
