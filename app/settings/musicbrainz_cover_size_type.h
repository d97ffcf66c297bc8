// The size of the front cover asked of the Cover Art Archive for a MusicBrainz release; the raw
// value is stored under "TagSourcesMusicBrainzCoverSizeType".
#pragma once

#include <QtGlobal>
#include <optional>

enum class MusicBrainzCoverSizeType : int {
    original = 1,       // the full-size image
    thumbnail250 = 2,   // "-250"
    thumbnail500 = 3,   // "-500"
    thumbnail1200 = 4,  // "-1200"
};

// The case for 1 to 4; none for any other number.
inline std::optional<MusicBrainzCoverSizeType> musicBrainzCoverSizeTypeFromRawValue(
    qint64 rawValue) {
    if (rawValue < 1 || rawValue > 4)
        return std::nullopt;
    return static_cast<MusicBrainzCoverSizeType>(rawValue);
}
