// ID3v2 tag bytes: the codec's frame list, then the mapping of those frames into a tag record.
#include "core/metadata.h"
#include "core/payload_store.h"
#include "formats/id3v2/id3v2_codec.h"
#include "formats/id3v2/id3v2_to_fields.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velora_io::abort_callback_impl abort;
    TID3v2Tag tag;
    // Frames read before a failure stay in the tag and are mapped like a complete list.
    velora_fuzz::RunExpectingCleanFailure([&] { ParseID3v2Tag(tag, data, size, abort); });
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    velora_fuzz::RunExpectingCleanFailure([&] { ID3v2FramesToFields(tag, record, store); });
    // The same bytes as the start of a file, the way handlers measure and read a leading tag.
    auto file = velora_fuzz::MemoryFile(data, size, abort);
    velora_fuzz::RunExpectingCleanFailure([&] {
        TID3v2Tag leading;
        stream_io::t_filesize tag_size = 0;
        ReadID3v2Tag(leading, tag_size, *file, abort);
    });
    return 0;
}
