// The end of a file as the MP3 handler reads it: an ID3v1 tag and a Lyrics3v2 block in front of it.
#include "core/metadata.h"
#include "formats/id3v1.h"
#include "formats/lyrics3.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velora_io::abort_callback_impl abort;
    auto file = velora_fuzz::MemoryFile(data, size, abort);
    meta_data::SMetaData_v2 record;
    uint64_t trailing = 0;
    velora_fuzz::RunExpectingCleanFailure([&] {
        ReadID3v1(*file, record, trailing, kID3v1ReadMask, abort);
        ReadLyrics3v2Size(*file, record, trailing, kID3v1ReadMask, abort);
    });
    return 0;
}
