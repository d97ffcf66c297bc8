// The tag bytes of an MPEG audio file as they are on disk: the ID3v2 tag in front of the audio
// (with its padding) and the tags behind it (APE, Lyrics3, ID3v1). Which of these kinds a file
// carries, and the ID3v2 version and text encoding, are the user's settings and other programs'
// choices; keeping the bytes lets an undo put each kind back exactly as it was, and leave out a
// kind that a write added.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "bridge/cvl_metadata.h"

struct VLTagBytes {
    std::string leading;
    std::string trailing;
    bool operator==(const VLTagBytes&) const = default;
};

namespace vltagbytes {

// Whether the engine reads the file as MPEG audio, whose tag kinds the settings choose.
bool appliesTo(const QString& filePath);

// The bytes of the regions the record measured when it was read ("tag_size_prepended",
// "tag_size_appended"), read through `descriptor`, open on the file, whose size is `size`;
// nothing when the file is no MPEG audio file or cannot be read whole. The record must describe
// the file as it is now.
std::optional<VLTagBytes> read(const QString& filePath, int descriptor, std::uint64_t size,
                               const CVLMetaData& record);

// A digest of the tag regions of the file as it is now (read as `read` reads them), equal to
// fingerprint(bytes) for the same bytes; nothing where `read` answers nothing.
std::optional<std::string> fingerprint(const QString& filePath, int descriptor, std::uint64_t size,
                                       const CVLMetaData& record);
std::string fingerprint(const VLTagBytes& bytes);

// Puts the tag regions back: the file becomes `bytes.leading`, its audio as it is now (between
// its current tags), then `bytes.trailing`. The new file is built beside the old one and swapped
// in; until then the old one is untouched. Throws std::runtime_error on failure, the file then
// unchanged.
void restore(const QString& filePath, const VLTagBytes& bytes);

}  // namespace vltagbytes
