#include "bridge/cvl_audio_layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "bridge/format_factory.h"
#include "core/file_cached.h"
#include "core/file_fs.h"
#include "mp4/mp4_layout.h"

namespace {

// A file over a copy of the caller's descriptor: the locators may close it.
class descriptor_copy final : public stream_io::file_fs {
public:
    descriptor_copy(int descriptor, const std::string& path) {
        const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            throw stream_io::exception_io();
        attach_descriptor(copy, path, false);
    }
};

using locator = audio_layout::layout (*)(stream_io::file&, velora_io::abort_callback&);

audio_layout::layout LocateWav(stream_io::file& file, velora_io::abort_callback& abort) {
    return audio_layout::LocateChunks(file, true, "data", abort);
}

audio_layout::layout LocateAiff(stream_io::file& file, velora_io::abort_callback& abort) {
    return audio_layout::LocateChunks(file, false, "SSND", abort);
}

// The locator of the handler that serves the path.
locator LocatorFor(const std::string& path) {
    const format_handler_row* row = FindFormatHandler(path.c_str());
    if (row == nullptr)
        return nullptr;
    const std::string handler = row->handler;
    if (handler == "SMp3File2" || handler == "SWavPackFile" || handler == "SMpcFile")
        return &audio_layout::LocateBetweenTags;
    if (handler == "SFlacFile")
        return &audio_layout::LocateFlac;
    if (handler == "SOggFile" || handler == "SOpusFile")
        return &audio_layout::LocateOgg;
    if (handler == "SMp4File")
        return &mp4_layout::LocateMp4;
    if (handler == "SWavFile")
        return &LocateWav;
    if (handler == "SAifFile")
        return &LocateAiff;
    if (handler == "SDsfFile")
        return &audio_layout::LocateDsf;
    return nullptr;
}

// Reads of the walks are small and close together.
constexpr stream_io::t_size kReadCache = 64 * 1024;

}  // namespace

std::optional<CVLAudioLayout> CVLLocateAudio(const std::string& path, int descriptor) {
    const locator locate = LocatorFor(path);
    if (locate == nullptr)
        return std::nullopt;
    try {
        velora_io::abort_callback_impl abort;
        auto file = stream_io::file_cached::g_create(
            std::make_shared<descriptor_copy>(descriptor, path), abort, kReadCache);
        return locate(*file, abort);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
