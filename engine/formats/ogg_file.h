// SOggFile: the handler of Ogg files (".ogg", ".oga"). A file whose stream is Opus goes to
// SOpusFile in every operation. For Vorbis, tags and covers are read and written through the
// Vorbis comment-header editor (a write merges the record's fields into the file's comments:
// ogg_updater::RecordEntries), the stream information comes from vorbisfile. A write goes over
// the old header pages when they keep their length, otherwise through a temporary file that
// replaces the original (CommitTemporaryFile); the temporary file exists only in that case.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/opus_file.h"
#include "formats/vorbis_header_editor.h"
#include "handler/audio_file_handler.h"
#include "handler/kept_for_header.h"

namespace ogg_file {

inline constexpr char kCodecName[] = "Vorbis";
// Vorbis streams are always reported as variable bit rate.
inline constexpr char kBitrateMode[] = "VBR";
// The bytes at the start of a file that the Opus test looks at.
inline constexpr std::size_t kOpusTestBytes = 512;

// Whether the file begins an Opus stream (opusfile's test on its first kOpusTestBytes bytes).
// A file that cannot be opened or read counts as not Opus.
bool HoldsOpus(const char* path, velora_io::abort_callback& abort);
// The same for an open file, read from its start (and left there).
bool HoldsOpus(stream_io::file& file, velora_io::abort_callback& abort);

}  // namespace ogg_file

class SOggFile final : public IAudioFile {
public:
    // ReadTag, then ReadHeader; the result of ReadHeader.
    VLAudioFileResult ReadData(const char* path, std::uint32_t subsong,
                               meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;
    // Stream information: 1, or -1.
    VLAudioFileResult ReadHeader(const char* path, std::uint32_t subsong,
                                 meta_data::IMetaData_v2& meta,
                                 velora_io::abort_callback& abort) override;
    // Comments and covers: 1, or -1 (without a log line).
    VLAudioFileResult ReadTag(const char* path, std::uint32_t subsong,
                              meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                              meta_data::IMetaDataStore& store,
                              velora_io::abort_callback& abort) override;
    // Keeps the vendor text, drops every comment and cover: as WriteTag.
    VLAudioFileResult RemoveTag(const char* path, std::uint32_t subsong, std::int64_t tag_types,
                                velora_io::abort_callback& abort) override;
    // 1 written; 0 not written (not an Ogg Vorbis stream, a field name that cannot be written,
    // or the final replacement failed, which leaves the complete new file beside the original);
    // -1 failed with an exception (logged). The file is as it was whenever the result is not 1.
    VLAudioFileResult WriteTag(const char* path, std::uint32_t subsong,
                               const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;

private:
    // Opus in an .ogg file: one handler, so that its read keeps its decoder between halves.
    SOpusFile opus_;
    // The header pages ReadTag found, rebuilt without the comments, for ReadHeader.
    kept_for_header<vorbis_editor::TVendorOnlyHeaders> kept_;
};
