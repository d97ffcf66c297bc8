// The tag bytes of a file cut into its tag kinds, each a unit of its own: the leading ID3v2 tag,
// each APE, Lyrics3v2 and ID3v1 block that ends the file, the metadata of a FLAC file, each chunk
// of a WAV file (its ID3v2 chunk and its INFO list among them). One kind can then be put back as
// it was, or kept as another program wrote it, while the others are left byte for byte; the units
// joined again around the audio data give the file's tag bytes and layout (audio_layout.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/audio_layout.h"

namespace tag_units {

// How the files of a handler are laid out.
enum class family : std::uint8_t {
    between_tags,  // MPEG audio, WavPack, Musepack: a leading ID3v2 tag, audio, trailing tags
    flac,          // FLAC: the metadata (and any leading ID3v2 tag), audio, trailing tags
    riff,          // WAV: a RIFF header and its chunks, the audio in the "data" chunks
};

// The names of the units (with "#2", "#3"... after the name for a second or third unit of one
// name in a file).
inline constexpr char kId3v2[] = "ID3v2";          // a leading ID3v2 tag
inline constexpr char kApe[] = "APE";              // an APEv1 or APEv2 tag that ends the file
inline constexpr char kLyrics3v2[] = "Lyrics3v2";  // a Lyrics3v2 block that ends the file
inline constexpr char kId3v1[] = "ID3v1";          // an ID3v1 tag that ends the file
inline constexpr char kFlac[] = "FLAC";            // a FLAC file's stream marker and metadata
inline constexpr char kAudio[] = "audio";          // the audio data of the other families
inline constexpr char kRiff[] = "RIFF";            // the RIFF header, its size set by Join
inline constexpr char kRiffId3[] = "chunk:id3";    // a WAV file's ID3v2 chunk ("id3 ", "ID3 ")
inline constexpr char kRiffInfo[] = "LIST:INFO";   // a WAV file's INFO list
// Other chunks are named "chunk:" with their identifier, other lists "LIST:" with their type.

struct unit {
    std::string name;
    std::string bytes;        // in front of the audio data, when the unit holds some
    std::uint64_t audio = 0;  // the length of the audio data the unit holds (a "data" chunk)
    bool holds_audio = false;
    std::string tail;  // behind the audio data (a chunk's pad byte)
    bool operator==(const unit&) const = default;
};

// The name without its "#n".
std::string KindOf(const std::string& name);

// The file's units in file order, from its layout and its tag bytes (every byte outside the
// audio data, in file order). Nothing when the bytes do not split into whole units.
std::optional<std::vector<unit>> Split(family what, const audio_layout::layout& layout,
                                       const std::string& tag_bytes);

// The units joined in their order: the tag bytes and the layout of the file they make.
struct joined {
    audio_layout::layout layout;
    std::string tag_bytes;
};
joined Join(family what, const std::vector<unit>& units);

// A WAV INFO list unit ("LIST" chunk) made from `base` with what changed from `from` to `to` done
// to it, sub-chunk by sub-chunk: the sub-chunks of an identifier whose data differ between `from`
// and `to` become those of `to` (at the place of the first of `base`, else at the end); every
// other sub-chunk of `base` stays as it is. An absent list is an empty string; the result is
// empty when it holds no sub-chunk. Nothing when a list does not parse.
std::optional<std::string> ReplayRiffInfo(const std::string& base, const std::string& from,
                                          const std::string& to);

}  // namespace tag_units
