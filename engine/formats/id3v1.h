// The 128-byte ID3v1 tag (with the ID3v1.1 track number) at the very end of MPEG, WavPack,
// Musepack and FLAC files: read, written over an existing tag or appended, and removed together
// with a Lyrics3v2 block in front of it.
#pragma once

#include "core/metadata.h"
#include "core/stream_io.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Layout of the tag: offset and width of each part.
struct ID3v1Field {
    const char* record_field;
    size_t offset;
    size_t width;
};

inline constexpr size_t kID3v1Size = 128;
inline constexpr std::array<ID3v1Field, 5> ID3v1TextFields = {{
    {"Title", 3, 30},
    {"Artist", 33, 30},
    {"Album", 63, 30},
    {"Year", 93, 4},
    {"Comment", 97, 30},
}};
inline constexpr size_t kID3v1CommentWithTrack = 28;  // comment width of ID3v1.1
inline constexpr size_t kID3v1TrackMarker = 125;      // 0 in ID3v1.1
inline constexpr size_t kID3v1Track = 126;
inline constexpr size_t kID3v1Genre = 127;

// Tag-type mask bits that make ReadID3v1 fill the record's fields.
inline constexpr int64_t kID3v1ReadMask = 1 | 16;

// Recognises an ID3v1 tag at the end of the file: sets `trailing` to 128, fills "Title",
// "Artist", "Album", "Year", "Comment", "Track" and "Genre" when the mask has 1 or 16, adds 128
// to "tag_size_appended" and appends "ID3v1" to "tag". When the last 128 bytes are no ID3v1 tag
// (including the "TAG" that ends the preamble of an APE tag header), the last ID3v1 tag among the
// tags that end the file (trailing_tags::Find; one in front of an APE tag appended behind it) is
// read the same way, leaving `trailing` and "tag_size_appended" as they were. Does nothing when
// "tag" already names ID3v1 or no ID3v1 tag ends the file. Stream failures pass through.
void ReadID3v1(stream_io::file& file, meta_data::IMetaData_v2& record, uint64_t& trailing,
               int64_t tag_types, velora_io::abort_callback& abort);

// Whether an ID3v1 tag ends at offset `end`: "TAG" 128 bytes before it, and not the "TAG" inside
// the "APETAGEX" of an APE header or footer that starts 131 bytes before it. Copies the tag to
// `tag` when given. Stream failures pass through.
bool ID3v1TagEndsAt(stream_io::file& file, uint64_t end, velora_io::abort_callback& abort,
                    uint8_t* tag = nullptr);

// Writes the record's ID3v1 tag over the existing one, or appends it. Texts are converted to
// Windows-1252 ("?" for what it cannot hold) and cut to their width.
void WriteID3v1(stream_io::file& file, const meta_data::IMetaData_v2& record,
                velora_io::abort_callback& abort);

// Truncates the file in front of its ID3v1 tag and any Lyrics3v2 block before it (also a
// Lyrics3v2 block that ends the file without an ID3v1 tag).
void RemoveID3v1(stream_io::file& file, velora_io::abort_callback& abort);

// The 128 bytes of the tag for a record (exposed for tests and for writers that place the tag
// themselves).
std::array<uint8_t, kID3v1Size> RenderID3v1(const meta_data::IMetaData_v2& record);
