// The sixteen kinds of action, with the names they are stored under and the names and one-line
// descriptions the editors show.
#pragma once

#include <QString>
#include <array>
#include <optional>

enum class VLActionType {
    adjustCover,
    caseconv,
    convertCodepage,
    coverProperties,
    exportCover,
    format,
    importCover,
    importFields,
    importTextFile,
    mergeDupes,
    regexp,
    removeDupes,
    removeFields,
    removeFieldsExcept,
    replace,
    split,
};

// Every type, in the order the lists of types use.
const std::array<VLActionType, 16>& allActionTypes();

// The stored name, e.g. "caseconv".
QString rawValue(VLActionType type);
// The type stored under exactly this name (case matters); none for any other text.
std::optional<VLActionType> actionTypeFromRawValue(const QString& rawValue);

// The localised display name and description.
QString actionTypeLocalizedName(VLActionType type);
QString actionTypeLocalizedDescription(VLActionType type);
