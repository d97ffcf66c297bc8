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

void ReadLyrics3v2Size(stream_io::file& file, meta_data::IMetaData_v2& record, uint64_t& trailing,
                       int64_t /*tag_types*/, velora_io::abort_callback& abort) {
    const uint64_t file_size = file.get_size_ex(abort);
    // The trailer and the bytes already recognised must lie inside the file.
    if (file_size < kLyrics3v2Trailer || trailing > file_size - kLyrics3v2Trailer)
        return;
    file.seek(file_size - trailing - kLyrics3v2Trailer, abort);
    char trailer[kLyrics3v2Trailer];
    if (file.read(trailer, sizeof trailer, abort) != sizeof trailer)
        return;
    if (std::memcmp(trailer + kLyrics3v2SizeDigits, kEndMarker, 9) != 0)
        return;

    int64_t size = 0;
    for (size_t i = 0; i < kLyrics3v2SizeDigits; ++i) size = size * 10 + (trailer[i] - '0');
    // A size read from the file is only trusted as far as the file reaches.
    if (size < 0 || static_cast<uint64_t>(size) > file_size - trailing - kLyrics3v2Trailer)
        return;

    file.seek(file_size - trailing - kLyrics3v2Trailer - static_cast<uint64_t>(size), abort);
    char start[kStartMarkerSize];
    if (file.read(start, sizeof start, abort) != sizeof start)
        return;
    if (std::memcmp(start, kStartMarker, kStartMarkerSize) != 0)
        return;

    trailing += static_cast<uint64_t>(size) + kLyrics3v2Trailer;
    if (std::string_view(record.InfoGet(meta_data::info::tag)).find(kTagName) ==
        std::string_view::npos) {
        record.InfoSetInt(meta_data::info::tag_size_appended, static_cast<int64_t>(trailing));
        record.InfoAppend(meta_data::info::tag, kTagName, " ");
    }
}
