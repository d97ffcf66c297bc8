// The application's only road to the engine's file operations, and the engine's two
// process-wide settings (field mappings, ID3v2 version). Class operations only.
//
// Each file operation makes a fresh abort callback and facade, calls the facade once and returns
// its result unchanged (see VLAudioFileResult in bridge/audio_file.h). Every call runs on the
// caller's thread; the settings must not change while an operation runs on another thread.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/audio_file.h"
#include "bridge/cvl_metadata.h"

class CVLAudioFile {
public:
    CVLAudioFile() = delete;

    // Tags, then stream information.
    static VLAudioFileResult ReadData(const std::string& path, std::uint64_t subsong,
                                      std::int64_t tag_types, const CVLMetaData& meta,
                                      const CVLMetaDataStore& store);
    static VLAudioFileResult ReadTag(const std::string& path, std::uint64_t subsong,
                                     std::int64_t tag_types, const CVLMetaData& meta,
                                     const CVLMetaDataStore& store);
    static VLAudioFileResult ReadHeader(const std::string& path, std::uint64_t subsong,
                                        const CVLMetaData& meta);
    // The handler always receives subsong 0.
    static VLAudioFileResult WriteTag(const std::string& path, std::uint64_t subsong,
                                      std::int64_t tag_types, const CVLMetaData& meta,
                                      const CVLMetaDataStore& store);
    static VLAudioFileResult RemoveTag(const std::string& path, std::uint64_t subsong,
                                       std::int64_t tag_types);
    // Always stores the count (1 when no handler serves the file), also on failure.
    static VLAudioFileResult GetSubsongCount(const std::string& path, std::uint64_t& subsongs);

    // Whether the file's kind can carry cover art, from its extension alone (whole extension,
    // without regard to case; no extension answers yes).
    static bool CanHaveCoverArt(const std::string& path);

    static void AddFieldMapping(const std::string& tag_kind, const std::string& source,
                                const std::string& target);
    static void RemoveFieldMappings();
    // Stores the low 32 bits.
    static void SetID3v2Type(std::int64_t type);
};
