// FLAC metadata as the FLAC handler meets it: the input is a file under /dev/shm (libFLAC reads
// through the engine's streams, the handler opens by path), read whole (STREAMINFO, comments,
// pictures, a leading ID3v2 and a trailing ID3v1 tag named), then written with one field changed,
// which makes libFLAC's metadata chain parse the existing blocks and lay them out anew.
//
// A write reported as done must keep every byte after the metadata blocks (the audio frames
// and a trailing tag): a difference is reported as a crash.
#include <cstdlib>
#include <optional>
#include <string>

#include "core/metadata.h"
#include "core/payload_store.h"
#include "formats/flac_file.h"
#include "fuzz_input.h"

namespace {

// Where libFLAC's chain finds the audio: after a leading ID3v2 tag (its header size, no footer),
// "fLaC" and the metadata blocks up to the one flagged last. None when the blocks run past the
// end or the stream marker is missing.
std::optional<size_t> AudioOffset(const uint8_t* data, size_t size) {
    size_t position = 0;
    if (size >= 10 && data[0] == 'I' && data[1] == 'D' && data[2] == '3') {
        size_t tag = 0;
        for (int i = 6; i < 10; ++i) {
            if (data[i] & 0x80)
                return std::nullopt;
            tag = (tag << 7) | data[i];
        }
        position = 10 + tag;
    }
    if (position + 4 > size || std::string_view(reinterpret_cast<const char*>(data + position),
                                                4) != std::string_view("fLaC", 4)) {
        return std::nullopt;
    }
    position += 4;
    for (;;) {
        if (position + 4 > size)
            return std::nullopt;
        const bool last = (data[position] & 0x80) != 0;
        const size_t length = (size_t{data[position + 1]} << 16) |
                              (size_t{data[position + 2]} << 8) | size_t{data[position + 3]};
        position += 4 + length;
        if (position > size)
            return std::nullopt;
        if (last)
            return position;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velora_io::abort_callback_impl abort;
    const velora_fuzz::ShmFile file("flac", ".flac", data, size);

    SFlacFile handler;
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    handler.ReadData(file.path(), 0, record, -1, store, abort);

    // The record read (covers included, from the store) with one field changed.
    record.MetaSet("TITLE", "Fuzzed title");
    if (handler.WriteTag(file.path(), 0, record, -1, store, abort) != kAudioFileDone)
        return 0;

    const std::optional<size_t> audio = AudioOffset(data, size);
    if (!audio)
        return 0;
    const std::string written = file.Read();
    const size_t kept = size - *audio;
    if (written.size() < kept ||
        written.compare(written.size() - kept, kept, reinterpret_cast<const char*>(data + *audio),
                        kept) != 0) {
        std::abort();  // the write lost or changed bytes after the metadata
    }
    return 0;
}
