// The stream figures of a plain Ogg Vorbis file, worked out without vorbisfile's open.
//
// ov_open unpacks the codebook header of every file and checks every page of the last 64 KiB.
// For the common file (one Vorbis stream from the first byte to the last page) this reader takes
// the header packets the comment reader already has, the first audio page and the last page,
// and works the figures out the way vorbisfile does: the codebook header is unpacked once per
// distinct header (the files of one encoder and quality setting share it), and the pages are
// checked with the faster checksum of ogg_page_seek.h. For anything out of the ordinary it
// answers nothing and the caller opens the file with vorbisfile as before; a test compares the
// two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/abort_callback.h"
#include "core/stream_io.h"
#include "formats/vorbis_header_editor.h"

namespace vorbis_editor {

// The figures vorbisfile reports for the whole file.
struct TVorbisStreamFigures {
    long rate = 0;       // ov_info(-1)->rate
    int channels = 0;    // ov_info(-1)->channels
    double seconds = 0;  // ov_time_total(-1)
    long bitrate = 0;    // ov_bitrate(-1)
    std::string vendor;  // ov_comment(-1)->vendor
};

// The figures of the file whose header pages `headers` describe, or nothing (see above).
// Read errors of the file pass on as exceptions.
std::optional<TVorbisStreamFigures> QuickStreamFigures(stream_io::file& file,
                                                       const TVendorOnlyHeaders& headers,
                                                       velora_io::abort_callback& abort);

}  // namespace vorbis_editor
