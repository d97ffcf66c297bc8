// The application's only road to the engine's file operations, and the engine's two
// process-wide settings (field mappings, ID3v2 version). Class operations only.
//
// Each file operation makes a fresh abort callback and facade, calls the facade once and returns
// its result unchanged (see VLAudioFileResult in handler/audio_file_handler.h). Every call runs on
// the caller's thread; any number of threads may call at once, and the settings may change
// meanwhile (each operation uses the settings current when it reads them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/audio_file.h"
#include "bridge/cvl_metadata.h"

// One field mapping as the application hands it over: the tag kind ("APEv2", "ID3v2", "MP4" or
// "VorbisComment"), the field name inside that tag kind, and the name shown in the record.
struct CVLFieldMapping {
    std::string tag_kind;
    std::string source;
    std::string target;
};

// A number of a record that the file cannot hold: `field` is "track", "totaltracks", "disc" or
// "totaldiscs" (the track or disc number, or its total), "tempo" (the BPM), or the record's
// field in lower case ("movement", "compilation", "tvseason", "itunesalbumid" and the like);
// `value` is its text in the record; `least` and `most` are the smallest and the largest number
// the file holds there, and `below` says that the number lies below `least` (else above `most`).
struct CVLUnwritableNumber {
    std::string field;
    std::string value;
    std::int64_t least = 0;
    std::uint64_t most = 0;
    bool below = false;
};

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
    // The first field name of the record that the file's tag cannot hold, as a write of the
    // record would name it (its field mappings applied): in a FLAC, Ogg Vorbis or Opus file a
    // name holds only the bytes 0x20 to 0x7D other than "=", and a write of a record with any
    // other name is refused. None when the file holds every name, or is of another kind (by its
    // extension).
    static std::optional<std::string> UnwritableFieldName(const std::string& path,
                                                          const CVLMetaData& meta);

    // The first number of the record that the file cannot hold, as a write of the record would
    // take it (its field mappings applied): an MP4 file's integer items hold numbers of a fixed
    // width ("trkn" and "disk" 0 to 65535, "tmpo" the BPM 0 to 65535, "cpil" 0 to 255, ...), and
    // a write of a number beyond is refused rather than written as another number. An item the
    // write would copy as the file holds it is not checked. None when the file holds them all, or
    // is of another kind (by its extension), whose tags hold numbers as text.
    static std::optional<CVLUnwritableNumber> UnwritableNumber(const std::string& path,
                                                               const CVLMetaData& meta);

    // A copy of a record's tags that goes to other files (Copy and Paste) takes its date whole:
    // `copy` holds the fields of `source`, a record read from a file. When they were read from
    // an ID3v2.3 (or 2.2) tag that keeps a date as TYER, TDAT and maybe TIME, the year in YEAR, the
    // day and month in DATE and the time beside the fields, the year becomes the whole date
    // ("YYYY-MM-DD", or "YYYY-MM-DDTHH:MM" with the time), which every writer takes as it
    // takes a date typed so, and DATE goes. Any other copy stays as it is.
    static void JoinDateOfCopy(CVLMetaData& copy, const CVLMetaData& source);

    static void AddFieldMapping(const std::string& tag_kind, const std::string& source,
                                const std::string& target);
    static void RemoveFieldMappings();
    // Puts the whole list in place of the current one at once: a read running on another thread
    // applies either the old list or the new one, never a mix or an empty list in between.
    static void ReplaceFieldMappings(const std::vector<CVLFieldMapping>& mappings);
    // Stores the low 32 bits.
    static void SetID3v2Type(std::int64_t type);
    static std::int64_t ID3v2Type();
};
