// SMpcFile: the handler of Musepack files (".mpc", ".mp+"). Tags are the trailing APEv2 and
// ID3v1 tags of SApeTaggedFile; the stream information comes from libmpcdec, which reads the
// file through the engine's streams.
#pragma once

#include "formats/ape_tagged_file.h"

class SMpcFile final : public SApeTrailingTagsFile {
public:
    // 1 when libmpcdec read the stream information, -1 otherwise (nothing is logged).
    VLAudioFileResult ReadHeader(const char* path, std::uint32_t subsong,
                                 meta_data::IMetaData_v2& meta,
                                 velora_io::abort_callback& abort) override;
};

namespace mpc_file {

// The stream information of an opened Musepack stream into the record. False when libmpcdec
// makes no demuxer; throws what the stream threw inside the library's callbacks, once the
// library call has returned.
bool ReadStreamInfo(stream_io::file& file, meta_data::IMetaData_v2& meta);

}  // namespace mpc_file
