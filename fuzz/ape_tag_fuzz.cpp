// The end of a file as the APE-tagged handlers read it: ID3v1, Lyrics3v2, then the APE tag with
// its text, picture and binary items.
#include "core/metadata.h"
#include "core/payload_store.h"
#include "formats/ape_tag.h"
#include "formats/id3v1.h"
#include "formats/lyrics3.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velora_io::abort_callback_impl abort;
    auto file = velora_fuzz::MemoryFile(data, size, abort);
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    constexpr int64_t kMask = 1 | 8 | 16 | 32;
    uint64_t trailing = 0;
    velora_fuzz::RunExpectingCleanFailure([&] {
        ReadID3v1(*file, record, trailing, kMask, abort);
        ReadLyrics3v2Size(*file, record, trailing, kMask, abort);
        ReadAPETag(*file, record, trailing, kMask, &store, abort);
    });
    return 0;
}
