/*
 * Reads a WavPack file's stream information through libwavpack, with the library reading from
 * stream_io files through the callbacks of kReader. SWavPackFile::ReadHeader opens the file and,
 * when one exists, its correction file, and passes both to wavpack_file::ReadStreamInfo. That
 * opens a library context over a wavpack_source for each file, copies the figures into the record
 * with SetFields and closes the context. An exception caught inside a callback is kept in its
 * wavpack_source and thrown again only after the library call has returned.
 */
#include "formats/wavpack_file.h"

#include <wavpack/wavpack.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "core/log.h"

namespace {

// What libwavpack's callbacks reach: the stream, an abort callback that never aborts, and the
// first exception a callback caught. Exceptions never unwind through the library's C frames:
// the callback answers the library's failure value and the exception is thrown again once
// the library call has returned.
struct wavpack_source {
    // Left null, every callback answers its failure value without touching a stream.
    stream_io::file* file = nullptr;
    velora_io::abort_callback_impl abort;
    std::exception_ptr error;
};

// Runs body on the source's file and abort callback, and turns a null source, a null file or any
// exception into the given failure value.
template <typename Result, typename Body>
Result Guarded(void* id, Result failure, Body body) {
    auto* source = static_cast<wavpack_source*>(id);
    if (!source || !source->file)
        return failure;
    try {
        return body(*source->file, source->abort);
    } catch (...) {
        // Only the first exception is kept; later ones from the same source are dropped.
        if (!source->error)
            source->error = std::current_exception();
        return failure;
    }
}

// Answers the count of bytes actually read, and 0 for a non-positive count or a failure.
int32_t ReadBytes(void* id, void* data, int32_t count) {
    return Guarded<int32_t>(id, 0, [&](stream_io::file& file, velora_io::abort_callback& abort) {
        if (count <= 0)
            return int32_t{0};
        return static_cast<int32_t>(file.read(data, static_cast<size_t>(count), abort));
    });
}

// Answers -1 when the position cannot be read.
int64_t GetPosition(void* id) {
    return Guarded<int64_t>(id, -1, [](stream_io::file& file, velora_io::abort_callback& abort) {
        return static_cast<int64_t>(file.get_position(abort));
    });
}

// A negative position is refused with -1 before any seek; success answers 0.
int SetPositionAbsolute(void* id, int64_t position) {
    return Guarded<int>(id, -1, [&](stream_io::file& file, velora_io::abort_callback& abort) {
        if (position < 0)
            return -1;
        file.seek(static_cast<uint64_t>(position), abort);
        return 0;
    });
}

int SetPositionRelative(void* id, int64_t delta, int mode) {
    return Guarded<int>(id, -1, [&](stream_io::file& file, velora_io::abort_callback& abort) {
        // mode is passed to seek_ex as it comes from the library.
        file.seek_ex(delta, mode, abort);
        return 0;
    });
}

// Pushes back by stepping the position back one byte rather than storing c, so the next read gives
// the file's byte at position - 1 again. At position 0 there is nothing to step back over, and EOF
// is answered.
int PushBackByte(void* id, int c) {
    return Guarded<int>(id, EOF, [&](stream_io::file& file, velora_io::abort_callback& abort) {
        const uint64_t position = file.get_position(abort);
        if (position == 0)
            return EOF;
        file.seek(position - 1, abort);
        return c;
    });
}

// A failure answers a length of 0.
int64_t GetLength(void* id) {
    return Guarded<int64_t>(id, 0, [](stream_io::file& file, velora_io::abort_callback& abort) {
        return static_cast<int64_t>(file.get_size(abort));
    });
}

int CanSeek(void* id) {
    return Guarded<int>(id, 0, [](stream_io::file& file, velora_io::abort_callback&) {
        return file.can_seek() ? 1 : 0;
    });
}

// The 64-bit reader, so that positions in files beyond 4 GiB (long DSD recordings) are right.
WavpackStreamReader64 kReader = {
    ReadBytes,
    nullptr,
    GetPosition,
    SetPositionAbsolute,
    SetPositionRelative,
    PushBackByte,
    GetLength,
    CanSeek,
    nullptr,
    nullptr,
};

// For example, a mode with both MODE_LOSSLESS and MODE_HYBRID gives "Hybrid Lossless"; neither
// gives "Lossy".
const char* QualityName(int mode) {
    const bool lossless = (mode & MODE_LOSSLESS) != 0;
    const bool hybrid = (mode & MODE_HYBRID) != 0;
    if (lossless)
        return hybrid ? "Hybrid Lossless" : "Lossless";
    return hybrid ? "Hybrid Lossy" : "Lossy";
}

void SetFields(WavpackContext* context, meta_data::IMetaData_v2& meta) {
    const int64_t samples = WavpackGetNumSamples64(context);
    const uint32_t rate = WavpackGetSampleRate(context);
    // For example, 441000 samples at 44100 Hz give 10.0 seconds; a zero count or rate gives 0.
    const double seconds =
        samples > 0 && rate > 0 ? static_cast<double>(samples) / static_cast<double>(rate) : 0.0;
    meta.InfoSetLength(static_cast<int64_t>(std::round(seconds)));
    meta.InfoSetInt("samplerate", WavpackGetNativeSampleRate(context));
    // The library's average bitrate divided by 1000 and truncated, so 1411.2 kbps shows as 1411.
    meta.InfoSetInt("bitrate", static_cast<int64_t>(WavpackGetAverageBitrate(context, 1) / 1000));
    meta.InfoSetInt("mode", WavpackGetNumChannels(context));
    const bool dsd = (WavpackGetQualifyMode(context) & QMODE_DSD_AUDIO) != 0;
    // DSD audio reports 1 bit per sample instead of the library's bits per sample.
    meta.InfoSetInt("bitspersample", dsd ? 1 : WavpackGetBitsPerSample(context));
    meta.InfoSetInt("subsong", 0);
    meta.InfoSetInt("subsong_count", 1);
    meta.InfoSet("vbr", QualityName(WavpackGetMode(context)));
    meta.InfoSet("codec", ("WavPack " + std::to_string(WavpackGetVersion(context))).c_str());
    unsigned char md5[16];
    if (WavpackGetMD5Sum(context, md5)) {
        char text[33];
        // Each snprintf writes two uppercase hex digits and a terminator, which the next digits
        // overwrite; the last terminator lands at text[32].
        for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02X", md5[i]);
        meta.InfoSet("md5audio", text);
    }
}

// The main stream's exception wins when both sources caught one.
void RethrowCallbackError(const wavpack_source& main, const wavpack_source& correction) {
    if (main.error)
        std::rethrow_exception(main.error);
    if (correction.error)
        std::rethrow_exception(correction.error);
}

}  // namespace

namespace wavpack_file {

bool ReadStreamInfo(stream_io::file& main, stream_io::file* correction, const char* path,
                    meta_data::IMetaData_v2& meta) {
    wavpack_source main_source, correction_source;
    main_source.file = &main;
    correction_source.file = correction;
    char error[80] = {};
    // The correction source is only handed to the library when a correction file was given.
    WavpackContext* context =
        WavpackOpenFileInputEx64(&kReader, &main_source, correction ? &correction_source : nullptr,
                                 error, OPEN_NORMALIZE | OPEN_DSD_NATIVE, 0);
    if (!context) {
        // An exception from a callback is thrown in preference to the library's message in error.
        RethrowCallbackError(main_source, correction_source);
        velora_log::error("Error when creating WavPack context from '%s': %s.", path, error);
        return false;
    }
    // The context is closed before any exception passes on, whether it came from SetFields or from
    // a callback.
    try {
        SetFields(context, meta);
        RethrowCallbackError(main_source, correction_source);
    } catch (...) {
        WavpackCloseFile(context);
        throw;
    }
    WavpackCloseFile(context);
    return true;
}

}  // namespace wavpack_file

VLAudioFileResult SWavPackFile::ReadHeader(const char* path, std::uint32_t,
                                           meta_data::IMetaData_v2& meta,
                                           velora_io::abort_callback& abort) {
    auto opened = std::make_shared<stream_io::file_fs>();
    try {
        // A file that does not open fails the read without a log entry.
        opened->open(path, stream_io::file_fs::open_mode_read, abort);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return kAudioFileFailed;
    }
    // The correction file of a hybrid stream lies beside it, named with a "c" appended.
    std::shared_ptr<stream_io::file> correction;
    // A missing or unreadable correction file is no error: the stream is read without it.
    try {
        auto correction_file = std::make_shared<stream_io::file_fs>();
        correction_file->open((std::string(path) + "c").c_str(), stream_io::file_fs::open_mode_read,
                              abort);
        correction = ape_tagged_testing::wrap(correction_file);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
    try {
        auto file = ape_tagged_testing::wrap(opened);
        return wavpack_file::ReadStreamInfo(*file, correction.get(), path, meta) ? kAudioFileDone
                                                                                 : kAudioFileFailed;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        velora_log::error("Error when creating WavPack context from '%s': %s.", path, e.what());
        return kAudioFileFailed;
    }
}
