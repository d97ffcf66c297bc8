// The handler of DSF (DSD stream) files: one ID3v2 tag at the end of the file, found through the
// metadata pointer of the leading "DSD " chunk; stream information from the "fmt " chunk.
#pragma once

#include "core/stream_io.h"
#include "handler/audio_file_handler.h"

#include <cstdint>
#include <optional>

namespace dsf_file {

// The payload of the "data" chunk, found by walking the "DSD ", "fmt " and "data" chunks; none
// when they cannot be walked. Stream failures and a file without the "DSD " chunk throw.
struct audio_data {
    uint64_t offset = 0;
    uint64_t length = 0;
};
std::optional<audio_data> AudioData(stream_io::file& file, velora_io::abort_callback& abort);

}  // namespace dsf_file

class SDsfFile final : public IAudioFile {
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
