// The per-format file handler interface, the result codes and tag-type bits every handler
// uses, and the process-wide ID3v2 version setting. Handlers (formats/, mp4/) include this;
// the facade and the handler table above them live in bridge/.
#pragma once

#include <cstdint>
#include <memory>

#include "core/abort_callback.h"
#include "core/metadata.h"

// The result of every file operation:
//  1 done;
//  0 a write or removal failed (MPEG audio, APE-tagged, FLAC, DSF handlers and MP4 library
//    failures), also a write for an extension that no handler serves;
// -1 a read failed; a write or removal failed (WAV, AIFF, Opus, Ogg Vorbis after an exception,
//    other MP4 failures); any other operation for an extension that no handler serves;
// -2 the stream information was not readable.
using VLAudioFileResult = std::int32_t;

inline constexpr VLAudioFileResult kAudioFileDone = 1;
inline constexpr VLAudioFileResult kAudioFileWriteFailed = 0;
inline constexpr VLAudioFileResult kAudioFileFailed = -1;
inline constexpr VLAudioFileResult kAudioFileBadStream = -2;

// Tag-type mask bits (each handler reads the mask for itself).
namespace tag_type {
inline constexpr std::int64_t id3v1 = 1;
inline constexpr std::int64_t id3v2 = 2;
inline constexpr std::int64_t apev2 = 8;
inline constexpr std::int64_t ape_id3v1 = 16;
inline constexpr std::int64_t ape_apev2 = 32;
inline constexpr std::int64_t ape_leading_id3v2 = 64;
inline constexpr std::int64_t all = -1;
}  // namespace tag_type

// The ID3v2 version to write: 3 writes ID3v2.4 with UTF-8 text, 1 ID3v2.3 with UTF-16 text,
// 0 ID3v2.3 with ISO-8859-1 text; the number is also the encoding byte of written text frames.
// 3 at process start. Process-wide; safe to read from several threads while another sets it.
using VLTagID3v2Type = std::int32_t;
VLTagID3v2Type GetID3v2Type();
void SetID3v2Type(VLTagID3v2Type type);

// A per-format file handler. Handlers hold no state; one is made per facade call. Paths are
// UTF-8. ReadTag fills tag fields, covers, binary items and "tag", "tag_read",
// "tag_size_prepended", "tag_size_appended"; ReadHeader fills the stream information.
class IAudioFile {
public:
    virtual ~IAudioFile() = default;
    // The default answers one subsong.
    virtual VLAudioFileResult GetSubsongCount(const char* path, std::uint32_t& count,
                                              velora_io::abort_callback& abort);
    virtual VLAudioFileResult ReadData(const char* path, std::uint32_t subsong,
                                       meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                       meta_data::IMetaDataStore& store,
                                       velora_io::abort_callback& abort) = 0;
    virtual VLAudioFileResult ReadHeader(const char* path, std::uint32_t subsong,
                                         meta_data::IMetaData_v2& meta,
                                         velora_io::abort_callback& abort) = 0;
    virtual VLAudioFileResult ReadTag(const char* path, std::uint32_t subsong,
                                      meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                      meta_data::IMetaDataStore& store,
                                      velora_io::abort_callback& abort) = 0;
    virtual VLAudioFileResult RemoveTag(const char* path, std::uint32_t subsong,
                                        std::int64_t tag_types,
                                        velora_io::abort_callback& abort) = 0;
    // Writers copy the record before applying field mappings: the caller's record is unchanged.
    virtual VLAudioFileResult WriteTag(const char* path, std::uint32_t subsong,
                                       const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                       meta_data::IMetaDataStore& store,
                                       velora_io::abort_callback& abort) = 0;
};
