#include "handler/audio_file_handler.h"

#include <atomic>

namespace {

// ID3v2.4 until the application says otherwise. Loads on many threads may read it while the
// settings set it: an atomic keeps each read whole.
std::atomic<VLTagID3v2Type> g_id3v2_type{3};

}  // namespace

VLTagID3v2Type GetID3v2Type() {
    return g_id3v2_type.load(std::memory_order_relaxed);
}

void SetID3v2Type(VLTagID3v2Type type) {
    g_id3v2_type.store(type, std::memory_order_relaxed);
}

VLAudioFileResult IAudioFile::GetSubsongCount(const char*, std::uint32_t& count,
                                              velora_io::abort_callback&) {
    count = 1;
    return kAudioFileDone;
}
