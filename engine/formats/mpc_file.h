// SMpcFile: the handler of Musepack files (".mpc", ".mp+"). Tags are the trailing APEv2 and
// ID3v1 tags of SApeTaggedFile; the stream information comes from libmpcdec, which reads the
// file through the engine's streams.
#pragma once

#include "formats/ape_tagged_file.h"

class SMpcFile final : public SApeTaggedFile {
public:
    // The masks this handler uses, whatever the caller asks for.
    static constexpr std::int64_t kReadMask = 48;
    static constexpr std::int64_t kRemoveMask = 48;
    static constexpr std::int64_t kWriteMask = 32;

    VLAudioFileResult ReadData(const char* path, std::uint32_t subsong,
                               meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;
    // 1 when libmpcdec read the stream information, -1 otherwise (nothing is logged).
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

namespace mpc_file {

// The stream information of an opened Musepack stream into the record. False when libmpcdec
// makes no demuxer; throws what the stream threw inside the library's callbacks, once the
// library call has returned.
bool ReadStreamInfo(stream_io::file& file, meta_data::IMetaData_v2& meta);

}  // namespace mpc_file
