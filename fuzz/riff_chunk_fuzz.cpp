// RIFF (WAV) and IFF (AIFF, AIFC) files through their handlers: the chunk walk, the stream
// information ("fmt ", "data", "fact"; "COMM", "SSND"), the RIFF INFO list and the ID3v2 chunk.
// Then one changed field is written back to the file, which walks the chunks again, renders the
// tags and moves chunks inside the file. A write that reports success must leave the audio chunk
// and the stream information as they were, and the file must read back with the new title.
//
// "FORM" at the start picks the AIFF handler, "RIFF" the WAV handler, any other start the lowest
// bit of the first byte.
#include "core/metadata.h"
#include "core/payload_store.h"
#include "formats/aif_file.h"
#include "formats/riff_chunk_file.h"
#include "formats/wav_file.h"
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr char kTitle[] = "Fuzz title";

struct THandler {
    std::unique_ptr<IAudioFile> handler;
    bool little_endian;
    const char* audio_chunk;
    const char* extension;
};

THandler PickHandler(const uint8_t* data, size_t size) {
    const bool form = size >= 4 && std::memcmp(data, "FORM", 4) == 0;
    const bool riff = size >= 4 && std::memcmp(data, "RIFF", 4) == 0;
    if (form || (!riff && size != 0 && (data[0] & 1) != 0))
        return {std::make_unique<SAifFile>(), false, "SSND", ".aiff"};
    return {std::make_unique<SWavFile>(), true, "data", ".wav"};
}

// The bytes of the first chunk of that name, as the chunk walk finds them.
std::optional<std::string> ChunkBytes(const char* path, bool little_endian, const char* name) {
    velora_io::abort_callback_impl abort;
    try {
        SRiffChunkFile file(path, SRiffChunkFile::open_read, little_endian, abort);
        for (uint32_t i = 0; i < file.GetChunkCount(); ++i) {
            if (file.GetChunkName(i) == name) {
                const std::vector<uint8_t> bytes = file.ReadChunkData(i);
                return std::string(bytes.begin(), bytes.end());
            }
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string StreamSummary(const meta_data::SMetaData_v2& record) {
    std::string summary;
    for (const char* name : {"codec", "mode", "samplerate", "bitspersample", "bitrate", "length"})
        summary += std::string(record.InfoGet(name)) + "|";
    return summary;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "riff_chunk_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velora_io::abort_callback_impl abort;
    THandler h = PickHandler(data, size);
    velora_fuzz::ShmFile file("riff", h.extension, data, size);

    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    const VLAudioFileResult read =
        h.handler->ReadData(file.path(), 0, record, tag_type::all, store, abort);

    const std::optional<std::string> audio_before =
        ChunkBytes(file.path(), h.little_endian, h.audio_chunk);
    meta_data::SMetaData_v2 changed;
    changed.Copy(record);
    changed.MetaSet("TITLE", kTitle);
    if (h.handler->WriteTag(file.path(), 0, changed, tag_type::all, store, abort) != kAudioFileDone)
        return 0;

    if (ChunkBytes(file.path(), h.little_endian, h.audio_chunk) != audio_before)
        Fail("the audio chunk changed");
    meta_data::SMetaData_v2 reread;
    meta_data::SMetaDataInMemoryStore reread_store;
    const VLAudioFileResult again =
        h.handler->ReadData(file.path(), 0, reread, tag_type::all, reread_store, abort);
    if (read == kAudioFileDone && again != kAudioFileDone)
        Fail("the written file does not read back");
    if (read == kAudioFileDone && StreamSummary(reread) != StreamSummary(record))
        Fail("the stream information changed");
    if (again == kAudioFileDone && std::strcmp(reread.MetaGet("TITLE", 0), kTitle) != 0)
        Fail("the written title does not read back");
    return 0;
}
