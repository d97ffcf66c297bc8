// Field mappings as the user keeps them: a rule that shows a field which one tag kind stores
// under `source` under the name `target` instead. The engine renames the field after every read
// of that tag kind and back before every write. The list is stored under "FieldMappings" as a
// JSON array of {"type", "source", "target"} objects and is in force only while
// "FieldMappingsEnabled" is on (see Preferences::fieldMappings).
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// The tag kind a mapping applies to; the raw value is its JSON form.
enum class VLFieldMappingType : int {
    apev2 = 0,
    id3v2 = 1,
    mp4 = 2,
    vorbisComment = 3,
};

// The case for 0 to 3; none for any other number.
std::optional<VLFieldMappingType> fieldMappingTypeFromRawValue(qint64 rawValue);
// The tag-kind name the engine knows: "APEv2", "ID3v2", "MP4" or "VorbisComment".
QString fieldMappingTagKindName(VLFieldMappingType type);

struct VLFieldMappingConfig {
    VLFieldMappingType type = VLFieldMappingType::apev2;
    QString source;  // the field name as the tag kind stores it in the file
    QString target;  // the field name under which the application shows and edits it

    QJsonObject toJson() const;
    // All three keys are required; a type that is no whole number from 0 to 3 fails.
    static std::optional<VLFieldMappingConfig> fromJson(const QJsonValue& value);

    bool operator==(const VLFieldMappingConfig&) const = default;
};

using VLFieldMappingList = QList<VLFieldMappingConfig>;

QJsonArray fieldMappingsToJson(const VLFieldMappingList& mappings);
// None when any element fails to decode.
std::optional<VLFieldMappingList> fieldMappingsFromJson(const QJsonArray& array);

// The list used when nothing readable is stored: the Vorbis comment fields DATE, ORGANIZATION and
// TRACKNUMBER shown as YEAR, PUBLISHER and TRACK.
VLFieldMappingList defaultFieldMappings();

// Puts the list in force in the engine, in list order, in place of whatever it held before
// (one replacement of the whole list, so reads running on other threads never see a mix). The
// application goes through VLMetadataService::setEngineSettings, which calls this under its write
// lock so that no running load or write sees the rules change.
void handFieldMappingsToEngine(const VLFieldMappingList& mappings);
