// The handler of AIFF and AIFC files: an ID3v2 tag in an "ID3 " or "id3 " chunk; stream
// information from the "COMM" and "SSND" chunks.
#pragma once

#include "handler/audio_file_handler.h"

#include <cstdint>

// AIFC compression types (four bytes, compared exactly) and the codec names they show; any
// other type, and plain AIFF, shows "PCM".
struct TAifCodecName {
    char compression_type[5];
    const char* codec;
};

inline constexpr TAifCodecName aif_codec_names[] = {
    {"alaw", "ALAW"},
    {"ALAW", "ALAW"},
    {"ulaw", "ULAW"},
    {"ULAW", "ULAW"},
    {"fl32", "PCM (floating-point)"},
    {"FL32", "PCM (floating-point)"},
};

// The value of an IEEE 754 80-bit extended number (10 big-endian bytes); infinities and
// not-a-number give 0.
double ReadExtended80(const uint8_t bytes[10]);

class SAifFile final : public IAudioFile {
public:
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
};
