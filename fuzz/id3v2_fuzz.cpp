// ID3v2 tag bytes: the codec's frame list, then the mapping of those frames into a tag record,
// then the tag a save of that record builds, in each version; what the engine writes must parse.
#include "core/metadata.h"
#include "core/payload_store.h"
#include "core/stream_memory.h"
#include "formats/id3v2/fields_to_id3v2.h"
#include "formats/id3v2/id3v2_codec.h"
#include "formats/id3v2/id3v2_to_fields.h"
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velora_io::abort_callback_impl abort;
    TID3v2Tag tag;
    // Frames read before a failure stay in the tag and are mapped like a complete list.
    velora_fuzz::RunExpectingCleanFailure([&] { ParseID3v2Tag(tag, data, size, abort); });
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    velora_fuzz::RunExpectingCleanFailure([&] { ID3v2FramesToFields(tag, record, store); });
    // A save rebuilds the tag from the record and the old frames (frames kept as found move into
    // the other version's header form on a version change).
    for (const int32_t setting : {1, 3}) {
        std::vector<uint8_t> bytes;
        velora_fuzz::RunExpectingCleanFailure([&] {
            TID3v2Tag rebuilt;
            RebuildID3v2FramesAs(setting, rebuilt, tag, record, store);
            stream_io::stream_writer_vector_append_ref_t<std::vector<uint8_t>> writer(bytes);
            WriteID3v2TagVersion(rebuilt, setting == 3 ? 4 : 3, writer, 0, 0, abort);
        });
        if (bytes.empty())
            continue;
        try {
            TID3v2Tag written;
            ParseID3v2Tag(written, bytes.data(), bytes.size(), abort);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "id3v2_fuzz: the written tag does not parse: %s\n", e.what());
            std::abort();
        }
    }
    // The same bytes as the start of a file, the way handlers measure and read a leading tag.
    auto file = velora_fuzz::MemoryFile(data, size, abort);
    velora_fuzz::RunExpectingCleanFailure([&] {
        TID3v2Tag leading;
        stream_io::t_filesize tag_size = 0;
        ReadID3v2Tag(leading, tag_size, *file, abort);
    });
    return 0;
}
