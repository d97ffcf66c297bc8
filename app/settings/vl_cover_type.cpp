/*
 * Maps cover picture types to their raw numbers, display names and JSON form. A private table
 * lists each type with its English name in raw-value order, and that order is checked at compile
 * time, so a raw value indexes straight into the table for both the range lookup and the name
 * lookup. The order offered to the user is kept in a separate array. Decoding from JSON goes
 * through the same range lookup.
 */
#include "settings/vl_cover_type.h"

#include <cmath>

namespace {

struct NamedType {
    VLCoverType type;
    const char* name;
};

// In raw-value order, so that entry n is the type with raw value n.
constexpr std::array<NamedType, 21> kTypesByRawValue{{
    {VLCoverType::other, "Other"},
    {VLCoverType::fileIcon, "File Icon"},
    {VLCoverType::icon, "Icon"},
    {VLCoverType::frontCover, "Front Cover"},
    {VLCoverType::backCover, "Back Cover"},
    {VLCoverType::leaflet, "Leaflet"},
    {VLCoverType::media, "Media"},
    {VLCoverType::leadArtist, "Lead Artist"},
    {VLCoverType::artist, "Artist"},
    {VLCoverType::conductor, "Conductor"},
    {VLCoverType::band, "Band"},
    {VLCoverType::composer, "Composer"},
    {VLCoverType::lyricist, "Lyricist"},
    {VLCoverType::recordingLocation, "Recording Location"},
    {VLCoverType::duringRecording, "During Recording"},
    {VLCoverType::duringPerformance, "During Performance"},
    {VLCoverType::videoCapture, "Video Capture"},
    {VLCoverType::fish, "Fish"},
    {VLCoverType::illustration, "Illustration"},
    {VLCoverType::bandLogotype, "Band Logotype"},
    {VLCoverType::publisherLogotype, "Publisher Logotype"},
}};

// Fails the build if any entry n does not hold the type with raw value n, which
// coverTypeFromRawValue and coverTypeDisplayName rely on when they index by raw value.
static_assert([] {
    for (std::size_t i = 0; i < kTypesByRawValue.size(); ++i) {
        if (static_cast<std::size_t>(kTypesByRawValue[i].type) != i)
            return false;
    }
    return true;
}());

}  // namespace

const std::array<VLCoverType, 21>& allCoverTypes() {
    static constexpr std::array<VLCoverType, 21> kOffered{
        VLCoverType::frontCover,
        VLCoverType::backCover,
        VLCoverType::other,
        VLCoverType::artist,
        VLCoverType::band,
        VLCoverType::fileIcon,
        VLCoverType::icon,
        VLCoverType::leaflet,
        VLCoverType::media,
        VLCoverType::leadArtist,
        VLCoverType::conductor,
        VLCoverType::composer,
        VLCoverType::lyricist,
        VLCoverType::recordingLocation,
        VLCoverType::duringRecording,
        VLCoverType::duringPerformance,
        VLCoverType::videoCapture,
        VLCoverType::fish,
        VLCoverType::illustration,
        VLCoverType::bandLogotype,
        VLCoverType::publisherLogotype,
    };
    return kOffered;
}

// For example 4 gives backCover, while -1 and 21 give none.
std::optional<VLCoverType> coverTypeFromRawValue(std::int64_t rawValue) {
    if (rawValue < 0 || rawValue >= std::int64_t(kTypesByRawValue.size()))
        return std::nullopt;
    return kTypesByRawValue[std::size_t(rawValue)].type;
}

const QString& coverTypeDisplayName(VLCoverType type) {
    // Built once on the first call; the returned reference stays valid for the whole run.
    static const std::array<QString, 21> kNames = [] {
        std::array<QString, 21> names;
        for (std::size_t i = 0; i < kTypesByRawValue.size(); ++i)
            names[i] = QString::fromLatin1(kTypesByRawValue[i].name);
        return names;
    }();
    return kNames[std::size_t(rawValue(type))];
}

// JSON keeps numbers as doubles, so frontCover is stored as the number 3.
QJsonValue encodeCoverType(VLCoverType type) {
    return QJsonValue(rawValue(type));
}

std::optional<VLCoverType> decodeCoverType(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The negated range test also rejects NaN, and the floor test rejects fractions: 3.0 gives
    // frontCover, while 3.5 and 21 give none.
    if (!(number >= 0 && number <= 20) || number != std::floor(number))
        return std::nullopt;
    return coverTypeFromRawValue(std::int64_t(number));
}
