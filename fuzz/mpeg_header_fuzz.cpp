// The first MPEG audio frame with its Xing/"Info", VBRI and LAME headers, and the figures the MP3
// handler derives from it.
#include "formats/mpeg_header.h"
#include "fuzz_input.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velora_io::abort_callback_impl abort;
    auto file = velora_fuzz::MemoryFile(data, size, abort);
    MpegAudioHeader header{};
    bool parsed = false;
    velora_fuzz::RunExpectingCleanFailure([&] {
        ParseMpegAudioHeader(header, *file, 0, 0, abort);
        parsed = true;
    });
    if (parsed) {
        volatile double length = std::round(mpeg_header::LengthSeconds(header));
        volatile uint32_t bitrate = mpeg_header::AverageBitrate(header);
        (void)length;
        (void)bitrate;
        (void)mpeg_header::CodecName(header);
        (void)mpeg_header::ChannelModeName(header.channel_mode);
    }
    return 0;
}
