// The picture type of a cover. The raw values are the picture-type numbers of the ID3v2
// attached-picture frame (0 to 20), which is what the engine's cover records carry; the order of
// the cases is the order in which the types are offered to the user (front and back cover first),
// so a case's position never stands for its raw value.
#pragma once

#include <QJsonValue>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

enum class VLCoverType : int {
    frontCover = 3,
    backCover = 4,
    other = 0,
    artist = 8,
    band = 10,
    fileIcon = 1,
    icon = 2,
    leaflet = 5,
    media = 6,
    leadArtist = 7,
    conductor = 9,
    composer = 11,
    lyricist = 12,
    recordingLocation = 13,
    duringRecording = 14,
    duringPerformance = 15,
    videoCapture = 16,
    fish = 17,
    illustration = 18,
    bandLogotype = 19,
    publisherLogotype = 20,
};

// The 21 cases in the order the user is offered them.
const std::array<VLCoverType, 21>& allCoverTypes();

inline int rawValue(VLCoverType type) {
    return static_cast<int>(type);
}

// The case for 0 to 20; none for any other number.
std::optional<VLCoverType> coverTypeFromRawValue(std::int64_t rawValue);

// The English name shown for the type (not localised), e.g. "Front Cover".
const QString& coverTypeDisplayName(VLCoverType type);

// Stored form: the raw value as a single JSON integer. Decoding fails (none) for anything but an
// integer from 0 to 20.
QJsonValue encodeCoverType(VLCoverType type);
std::optional<VLCoverType> decodeCoverType(const QJsonValue& value);
