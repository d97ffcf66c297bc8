/*
 * Linear searches of the two constant tables that compare without regard to ASCII case. The first
 * matching entry wins, and a lookup in either direction answers the other column of that pair.
 */
#include "formats/id3v2/txxx_names.h"

#include "formats/ascii_case.h"

std::optional<std::string_view> TxxxDescriptionToField(std::string_view description) {
    for (const auto& pair : TxxxDescriptionTable) {
        // Descriptions that differ only in case, such as "acoustid id", find the same field.
        if (EqualsIgnoringAsciiCase(pair.description, description))
            return pair.field;
    }
    return std::nullopt;
}

std::optional<std::string_view> TxxxFieldToDescription(std::string_view field) {
    for (const auto& pair : TxxxDescriptionTable) {
        if (EqualsIgnoringAsciiCase(pair.field, field))
            return pair.description;
    }
    return std::nullopt;
}

bool IsReplayGainField(std::string_view name) {
    for (const auto replay_gain_name : ReplayGainFieldNames) {
        if (EqualsIgnoringAsciiCase(replay_gain_name, name))
            return true;
    }
    return false;
}
