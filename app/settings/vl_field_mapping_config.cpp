/*
 * Converts field-mapping rules between their JSON form in the settings and structs, and hands them
 * to the engine. fromJson reads one rule strictly through the vlsettings readers. The list
 * functions apply that to a whole array, so one bad rule drops the whole list.
 * handFieldMappingsToEngine turns each rule's tag kind into its engine name and then replaces the
 * engine's rules in one call.
 */
#include "settings/vl_field_mapping_config.h"

#include <vector>

#include "base/vl_bridge_qt.h"
#include "bridge/cvl_audio_file.h"
#include "settings/vl_settings_json.h"

namespace {

const QString kTypeKey = QStringLiteral("type");
const QString kSourceKey = QStringLiteral("source");
const QString kTargetKey = QStringLiteral("target");

}  // namespace

// Only 0 to 3 are accepted, matching the enum's raw values; 4 or -1 gives none, so the cast below
// never makes a value outside the four cases.
std::optional<VLFieldMappingType> fieldMappingTypeFromRawValue(qint64 rawValue) {
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return static_cast<VLFieldMappingType>(rawValue);
}

QString fieldMappingTagKindName(VLFieldMappingType type) {
    switch (type) {
        case VLFieldMappingType::apev2:
            return QStringLiteral("APEv2");
        case VLFieldMappingType::id3v2:
            return QStringLiteral("ID3v2");
        case VLFieldMappingType::mp4:
            return QStringLiteral("MP4");
        case VLFieldMappingType::vorbisComment:
            return QStringLiteral("VorbisComment");
    }
    // Reached only for a value outside the four cases, which gets empty text.
    return {};
}

QJsonObject VLFieldMappingConfig::toJson() const {
    return QJsonObject{
        {kTypeKey, static_cast<int>(type)},
        {kSourceKey, source},
        {kTargetKey, target},
    };
}

std::optional<VLFieldMappingConfig> VLFieldMappingConfig::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // A missing type, or one that is no whole number, gives none here; the rule then fails at the
    // check below along with missing source or target.
    const std::optional<qint64> rawType = vlsettings::jsonInteger(object, kTypeKey);
    const std::optional<VLFieldMappingType> type =
        rawType ? fieldMappingTypeFromRawValue(*rawType) : std::nullopt;
    std::optional<QString> source = vlsettings::jsonString(object, kSourceKey);
    std::optional<QString> target = vlsettings::jsonString(object, kTargetKey);
    if (!type || !source || !target)
        return std::nullopt;
    return VLFieldMappingConfig{*type, std::move(*source), std::move(*target)};
}

QJsonArray fieldMappingsToJson(const VLFieldMappingList& mappings) {
    return vlsettings::encodeList(mappings,
                                  [](const VLFieldMappingConfig& m) { return m.toJson(); });
}

std::optional<VLFieldMappingList> fieldMappingsFromJson(const QJsonArray& array) {
    return vlsettings::decodeList<VLFieldMappingConfig>(array, &VLFieldMappingConfig::fromJson);
}

VLFieldMappingList defaultFieldMappings() {
    return {
        {VLFieldMappingType::vorbisComment, QStringLiteral("DATE"), QStringLiteral("YEAR")},
        {VLFieldMappingType::vorbisComment, QStringLiteral("ORGANIZATION"),
         QStringLiteral("PUBLISHER")},
        {VLFieldMappingType::vorbisComment, QStringLiteral("TRACKNUMBER"), QStringLiteral("TRACK")},
    };
}

// Each rule is converted in list order, and the whole vector is passed in one call, so the
// engine's rules are replaced rather than added to.
void handFieldMappingsToEngine(const VLFieldMappingList& mappings) {
    std::vector<CVLFieldMapping> rules;
    rules.reserve(std::size_t(mappings.size()));
    for (const VLFieldMappingConfig& mapping : mappings) {
        rules.push_back({vlbridge::toEngine(fieldMappingTagKindName(mapping.type)),
                         vlbridge::toEngine(mapping.source), vlbridge::toEngine(mapping.target)});
    }
    CVLAudioFile::ReplaceFieldMappings(rules);
}
