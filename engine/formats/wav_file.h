// The handler of WAV files: an ID3v2 tag in an "id3 " or "ID3 " chunk and a RIFF INFO list, read
// and written together; stream information from the "fmt ", "data" and "fact" chunks.
#pragma once

#include "handler/audio_file_handler.h"
#include "handler/kept_for_header.h"

#include <cstdint>

// WAVE format tags of the "fmt " chunk and the codec names they show.
struct TWavCodecName {
    uint16_t format_tag;
    const char* codec;
};

inline constexpr uint16_t wave_format_pcm = 1;
inline constexpr uint16_t wave_format_ieee_float = 3;
inline constexpr uint16_t wave_format_extensible = 0xFFFE;

// Any tag not listed shows "WAV".
inline constexpr TWavCodecName wav_codec_names[] = {
    {1, "PCM"}, {2, "WAV"}, {3, "PCM (floating-point)"}, {4, "WAV"}, {5, "WAV"}, {6, "ALAW"},
};

class SRiffChunkFile;

class SWavFile final : public IAudioFile {
public:
    SWavFile();
    ~SWavFile() override;

    VLAudioFileResult ReadData(const char* path, std::uint32_t subsong,
                               meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;
    VLAudioFileResult ReadHeader(const char* path, std::uint32_t subsong,
                                 meta_data::IMetaData_v2& meta,
                                 velora_io::abort_callback& abort) override;
    VLAudioFileResult ReadTag(const char* path, std::uint32_t subsong,
                              meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                              meta_data::IMetaDataStore& store,
                              velora_io::abort_callback& abort) override;
    VLAudioFileResult RemoveTag(const char* path, std::uint32_t subsong, std::int64_t tag_types,
                                velora_io::abort_callback& abort) override;
    VLAudioFileResult WriteTag(const char* path, std::uint32_t subsong,
                               const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;

private:
    // The file ReadTag opened and walked, for the ReadHeader of the same read.
    kept_for_header<SRiffChunkFile> kept_;
};
