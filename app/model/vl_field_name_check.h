// Field names a file's tag cannot hold. FLAC, Ogg Vorbis and Opus files hold their tags as Vorbis
// comments, whose field names hold only the characters 0x20 to 0x7D other than "=": the engine
// refuses a write of any other name, so the write says which name it was and why, and the
// extended-tags window says so while such a name is typed.
#pragma once

#include <QString>
#include <optional>

#include "bridge/cvl_metadata.h"

namespace vlfieldnames {

// The first field name of the record that the file cannot hold, as the write would name it (the
// field mappings applied); none when it holds them all.
std::optional<QString> unwritableFieldName(const QString& filePath, const CVLMetaData& record);
// Whether the file can hold a field of that name.
bool canHold(const QString& filePath, const QString& name);
// The rule, for the user.
QString ruleText();

}  // namespace vlfieldnames
