// The user settings of the user-defined tag sources, all in one JSON object in "settings.json"
// of the tag-sources folder (member name: the key a source's settings document names; value:
// what the user chose in the source's settings form), and the application version a source file
// may require.
//
// Every function takes the tag-sources folder; by default the application's (none when the
// application's support folder cannot be had). Stores must not overlap: the settings form
// stores one source at a time from the main thread.
#pragma once

#include <QString>
#include <optional>

#include "platform/vl_app_paths.h"
#include "tagsources/script/vl_json_value.h"

// The folder followed by "settings.json"; none without a folder.
std::optional<QString> tagSourceSettingsFilePath(
    const std::optional<QString>& folder = tagSourcesFolderPath());

// Writes "{}" to the path when no file is there, making its folder when missing. Throws
// VLTagSourceError when that fails.
void createTagSourceSettingsFileIfMissing(const QString& path);

// The whole file parsed (made "{}" first when missing); JSON null when there is no folder, the
// file cannot be made or read (both logged), or its text is no JSON object or array.
VLJSONValue readTagSourceSettingsFile(const std::optional<QString>& folder = tagSourcesFolderPath());

// The user settings stored under the key: null for the empty key (the file is not touched), an
// empty object when nothing (or null) is stored there or the file cannot be read.
VLJSONValue loadTagSourceUserSettings(const QString& key,
                                      const std::optional<QString>& folder = tagSourcesFolderPath());

// Stores the value under the key, keeping every other member, and writes the file anew (pretty
// printed) through a temporary file, so that a failed write leaves the old file whole. The
// empty key stores nothing. Throws, leaving the file as it was: VLTagSourceError when there is
// no folder ("Cannot access Tag Sources folder."), when the file cannot be made or written, when
// it is not JSON ("settings.json does not hold valid JSON.") and when it holds no JSON object
// ("settings.json does not hold a JSON object."); VLTextFileError when it cannot be read. The
// settings form shows any of them through VLError::from.
void saveTagSourceUserSettings(const VLJSONValue& userSettings, const QString& key,
                               const std::optional<QString>& folder = tagSourcesFolderPath());

// Whether the application (QCoreApplication::applicationVersion()) is at least the required
// version; the empty requirement and an unknown application version pass.
bool isAppVersionAtLeast(const QString& requiredVersion);
// The comparison itself: both cut at ".", empty pieces dropped, each piece read as the number
// of its first run of decimal digits (0 when none or too long); compared piece by piece, a piece
// missing from the shorter version counting 0. Either version without pieces passes.
bool isVersionAtLeast(const QString& version, const QString& requiredVersion);
