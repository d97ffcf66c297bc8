// SOpusFile: the handler of Ogg Opus files (".opus", and ".ogg"/".oga" files that carry Opus,
// handed over by SOggFile). Stream information and OpusTags comments come from the engine's own
// reading of a plain file (opus_quick_open.h), and from opusfile over the engine's file objects
// for every other file; tags are written and removed with the Ogg comment-packet
// updater, in place when the rebuilt header pages keep their layout, otherwise through a
// complete new file that replaces the original.
//
// Every failure gives -1 without a log line.
#pragma once

#include <cstdint>

#include "handler/audio_file_handler.h"
#include "handler/kept_for_header.h"

namespace opus_file {

// Opus always decodes at this rate, whatever input rate the stream header records.
inline constexpr std::int64_t kDecodingRate = 48000;
inline constexpr char kCodecName[] = "Opus";
// "tag" and "tag_read" of an Ogg file with at least one comment.
inline constexpr char kTagName[] = "Vorbis Comment";

// An opusfile decoder over an open file.
class opus_decoder;
// The comments and stream figures of one read.
struct TOpusRead;

}  // namespace opus_file

class SOpusFile final : public IAudioFile {
public:
    SOpusFile();
    ~SOpusFile() override;

    // ReadTag, then ReadHeader with subsong 0; the result of ReadHeader.
    VLAudioFileResult ReadData(const char* path, std::uint32_t subsong,
                               meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;
    // "samplerate" (always 48000), "bitrate", "codec", length, "mode", "subsong",
    // "subsong_count": 1, or -1.
    VLAudioFileResult ReadHeader(const char* path, std::uint32_t subsong,
                                 meta_data::IMetaData_v2& meta,
                                 velora_io::abort_callback& abort) override;
    // Comments and covers of the first link: 1, or -1.
    VLAudioFileResult ReadTag(const char* path, std::uint32_t subsong,
                              meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                              meta_data::IMetaDataStore& store,
                              velora_io::abort_callback& abort) override;
    // Keeps the vendor text, drops every comment and cover: 1, or -1.
    VLAudioFileResult RemoveTag(const char* path, std::uint32_t subsong, std::int64_t tag_types,
                                velora_io::abort_callback& abort) override;
    // 1 written; -1 not written, the file as it was.
    VLAudioFileResult WriteTag(const char* path, std::uint32_t subsong,
                               const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;

private:
    // What ReadTag learnt, for the ReadHeader of the same read.
    kept_for_header<opus_file::TOpusRead> kept_;
};
