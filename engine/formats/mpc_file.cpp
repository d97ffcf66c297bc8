/*
 * Fills the record with Musepack stream information by handing libmpcdec a reader whose C
 * callbacks reach the engine's stream through an mpc_source. Every callback runs its body inside
 * Guarded, which answers the library's failure value when the source or its file is missing or the
 * body throws. ReadStreamInfo rethrows a stored exception once mpc_demux_init fails or the demuxer
 * is released, and otherwise converts the streaminfo with SetFields.
 */
#include "formats/mpc_file.h"

#include <mpc/mpcdec.h>

#include <climits>
#include <cmath>
#include <exception>
#include <new>
#include <string>

namespace {

// What libmpcdec's reader reaches: the stream, an abort callback of the handler's own, and
// the first exception a callback caught. Exceptions never unwind through the library's C
// frames: the callback answers the library's failure value and the exception is thrown again
// once the library call has returned.
struct mpc_source {
    stream_io::file* file = nullptr;
    // Callbacks pass this abort, not the caller's, to every stream call.
    velora_io::abort_callback_impl abort;
    std::exception_ptr error;
};

template <typename Result, typename Body>
Result Guarded(mpc_reader* reader, Result failure, Body body) {
    auto* source = static_cast<mpc_source*>(reader->data);
    if (!source || !source->file)
        return failure;
    try {
        return body(*source->file, source->abort);
    } catch (...) {
        // Only the first exception is kept; a later one from the same library call is dropped.
        if (!source->error)
            source->error = std::current_exception();
        return failure;
    }
}

mpc_int32_t Read(mpc_reader* reader, void* buffer, mpc_int32_t size) {
    return Guarded<mpc_int32_t>(reader, 0, [&](stream_io::file& file, auto& abort) {
        if (size <= 0)
            return mpc_int32_t{0};
        // The count read is passed on as it is, so a short read near the end reaches the library
        // as a smaller count.
        return static_cast<mpc_int32_t>(file.read(buffer, static_cast<size_t>(size), abort));
    });
}

mpc_bool_t Seek(mpc_reader* reader, mpc_int32_t offset) {
    return Guarded<mpc_bool_t>(reader, MPC_FALSE, [&](stream_io::file& file, auto& abort) {
        // A negative offset is refused instead of being cast to a huge unsigned position.
        if (offset < 0)
            return mpc_bool_t{MPC_FALSE};
        file.seek(static_cast<uint64_t>(offset), abort);
        return mpc_bool_t{MPC_TRUE};
    });
}

mpc_int32_t Tell(mpc_reader* reader) {
    return Guarded<mpc_int32_t>(reader, -1, [](stream_io::file& file, auto& abort) {
        const uint64_t position = file.get_position(abort);
        // Positions past INT32_MAX answer -1, the same value as a failure.
        return position > INT32_MAX ? mpc_int32_t{-1} : static_cast<mpc_int32_t>(position);
    });
}

// The library counts in 32 bits; a larger file reports the largest size it can hold.
mpc_int32_t GetSize(mpc_reader* reader) {
    return Guarded<mpc_int32_t>(reader, -1, [](stream_io::file& file, auto& abort) {
        const uint64_t size = file.get_size(abort);
        return size > INT32_MAX ? mpc_int32_t{INT32_MAX} : static_cast<mpc_int32_t>(size);
    });
}

mpc_bool_t CanSeek(mpc_reader* reader) {
    return Guarded<mpc_bool_t>(reader, MPC_FALSE, [](stream_io::file& file, auto&) {
        return file.can_seek() ? mpc_bool_t{MPC_TRUE} : mpc_bool_t{MPC_FALSE};
    });
}

// The ReplayGain values are stored relative to the old 64.82 dB reference, in 1/256 dB.
void SetReplayGain(meta_data::IMetaData_v2& meta, const char* name, uint16_t raw) {
    // A raw 0 is taken as no stored value, and the field is left unset.
    if (raw == 0)
        return;
    // A raw 16000 is 62.5 dB below the reference, so 64.82 - 62.5 gives 2.32.
    const float gain = 64.82f - static_cast<float>(raw) / 256.0f;
    meta.InfoSetFloat(name, 2, gain);
}

void SetPeak(meta_data::IMetaData_v2& meta, const char* name, uint16_t raw) {
    if (raw == 0)
        return;
    meta.InfoSetFloat(name, 6, static_cast<float>(raw) / 256.0f);
}

void SetFields(mpc_streaminfo& info, meta_data::IMetaData_v2& meta) {
    meta.InfoSet("codec", ("Musepack SV" + std::to_string(info.stream_version)).c_str());
    // The profile name goes in only when the profile is non-zero and the name exists; otherwise
    // the field is empty.
    meta.InfoSet("vbr", info.profile != 0.0f && info.profile_name ? info.profile_name : "");
    meta.InfoSetInt("mode", info.channels);
    // The average is divided by 1000 and rounded: 191500 gives 192.
    meta.InfoSetInt("bitrate", static_cast<int64_t>(std::round(info.average_bitrate / 1000.0)));
    meta.InfoSetInt("samplerate", info.sample_freq);
    meta.InfoSetLength(static_cast<int64_t>(std::round(mpc_streaminfo_get_length(&info))));
    SetReplayGain(meta, "replaygain_track_gain", info.gain_title);
    SetPeak(meta, "replaygain_track_peak", info.peak_title);
    SetReplayGain(meta, "replaygain_album_gain", info.gain_album);
    SetPeak(meta, "replaygain_album_peak", info.peak_album);
    meta.InfoSetInt("subsong", 0);
    meta.InfoSetInt("subsong_count", 1);
}

}  // namespace

namespace mpc_file {

bool ReadStreamInfo(stream_io::file& file, meta_data::IMetaData_v2& meta) {
    mpc_source source;
    source.file = &file;
    // The reader points at the local source, so the demuxer must be freed before this function
    // returns.
    mpc_reader reader = {Read, Seek, Tell, GetSize, CanSeek, &source};
    mpc_demux* demux = mpc_demux_init(&reader);
    if (!demux) {
        if (source.error)
            std::rethrow_exception(source.error);
        return false;
    }
    mpc_streaminfo info;
    mpc_demux_get_info(demux, &info);
    // The demuxer is freed before any stored exception is rethrown, so a failed callback does not
    // leak it.
    mpc_demux_exit(demux);
    if (source.error)
        std::rethrow_exception(source.error);
    SetFields(info, meta);
    return true;
}

}  // namespace mpc_file

VLAudioFileResult SMpcFile::ReadHeader(const char* path, std::uint32_t,
                                       meta_data::IMetaData_v2& meta, velora_io::abort_callback&) {
    try {
        // A local abort is used; the abort parameter is unnamed and never consulted.
        velora_io::abort_callback_impl abort;
        auto opened = std::make_shared<stream_io::file_fs>();
        opened->open(path, stream_io::file_fs::open_mode_read, abort);
        auto file = ape_tagged_testing::wrap(opened);
        return mpc_file::ReadStreamInfo(*file, meta) ? kAudioFileDone : kAudioFileFailed;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return kAudioFileFailed;
    }
}
