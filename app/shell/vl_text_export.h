// What the playlist and export commands share besides their panels: the settings they read and
// store, the proposed file name, the start folder of the save panel, the text of an export, and
// the write of a text file that never leaves a half-written file behind.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"

class Preferences;
class VLErrorService;
class VLFileBookmarkService;

// The proposed name of the saved file: `nameFormat` + "." + `extension` evaluated for the first
// record as a file name, numbered as the second of `total` files (so "%_counter%" gives 2). The
// name before the extension is trimmed of blanks and of separators (hyphens and dashes, "_", ",",
// ";", ":", "|") at both ends, which an empty part leaves there: " - Album.m3u" becomes
// "Album.m3u"; a name that trimming would empty stays as it is. None when the format string has
// an error or the name is too long.
std::optional<QString> proposedFileName(const CVLMetaData& first, const QString& nameFormat,
                                        const QString& extension, std::int64_t total);

// The folder proposed to the save panel: the longest common leading characters of the records'
// folder paths (a character prefix, so /Music/Abba/ and /Music/Abc/ give /Music/Ab). None when
// there are no records or the first has no folder path; records without one are passed over.
std::optional<QUrl> commonFolderURL(const std::vector<CVLMetaData>& metas);

// The path the command writes: the chosen path, with "." + `defaultExtension` appended when it
// has no extension. `chosenExtension` is the chosen path's own extension (stored by the command
// as the next default), none when it had none.
struct VLChosenFile {
    QString path;
    std::optional<QString> chosenExtension;
};
VLChosenFile chosenFile(const QString& chosenPath, const QString& defaultExtension);

// ---- Playlist settings ------------------------------------------------------------------------

// "PlaylistFileName" and "PlaylistFileExtension", each with its fallback.
QString playlistNameFormat(const Preferences& preferences);
QString playlistFileExtension(const Preferences& preferences);
void storePlaylistFileExtension(Preferences& preferences, const QString& extension);

// ---- Export -----------------------------------------------------------------------------------

// "%artist%;%albumartist%;%album%;%year%;%title%;%track%".
const QString& defaultExportFormat();

struct VLExportSettings {
    QString nameFormat;   // "ExportFileName"
    QString extension;    // "ExportFileExtension"
    QString format;       // "ExportFormat" (a stored empty format stays empty)
    QStringList history;  // "ExportFormats", newest first
};
VLExportSettings loadExportSettings(const Preferences& preferences);
// Stores the format under "ExportFormat" and the history, repeats dropped (first copy kept),
// as a JSON array under "ExportFormats".
void storeExportFormat(Preferences& preferences, const QString& format, const QStringList& history);
void storeExportFileExtension(Preferences& preferences, const QString& extension);

// One line per record, joined by LF, none after the last: the format evaluated for record i with
// "counter" i + 1 and "counter_total" and "total_files" the number of records.
QString exportFileText(const std::vector<CVLMetaData>& metas, const QString& format);

// ---- Writing ----------------------------------------------------------------------------------

// Writes the text as UTF-8 without byte-order mark to the file, replacing it. The text goes to a
// temporary file beside the target, which then takes the target's place (a symbolic link is
// written through, the old file's permissions kept), so a failed write leaves the old file as it
// was. Returns the error message, none on success.
std::optional<QString> saveTextFile(const QString& text, const QString& path);

// The commands' write: asks for and starts access to the file's folder, writes with
// saveTextFile, and on failure logs and shows the error through `errors`. Answers whether the
// file was written.
bool writeTextFile(const QString& text, const QUrl& url, VLFileBookmarkService& bookmarks,
                   const VLErrorService& errors);
