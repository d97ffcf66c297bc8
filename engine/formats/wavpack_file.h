// SWavPackFile: the handler of WavPack files (".wv"). Tags are the trailing APEv2 and ID3v1
// tags of SApeTaggedFile; the stream information comes from libwavpack, which reads the file
// (and a correction file beside it) through the engine's streams.
#pragma once

#include "formats/ape_tagged_file.h"

class SWavPackFile final : public SApeTrailingTagsFile {
public:
    // 1 when libwavpack read the stream information, -1 otherwise.
    VLAudioFileResult ReadHeader(const char* path, std::uint32_t subsong,
                                 meta_data::IMetaData_v2& meta,
                                 velora_io::abort_callback& abort) override;
};

namespace wavpack_file {

// The stream information of an opened WavPack stream (and its correction stream, or none)
// into the record. False (with the library's error text logged) when the library makes no
// context; throws what the streams threw inside the library's callbacks, once the library call
// has returned.
bool ReadStreamInfo(stream_io::file& main, stream_io::file* correction, const char* path,
                    meta_data::IMetaData_v2& meta);

}  // namespace wavpack_file
