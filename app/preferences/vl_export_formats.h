// The Export pane's rules, without widgets: the keys and fallbacks of the playlist, export and
// copy formats, the text the pane shows for each (value, dot, extension), how an edited text is
// checked and split back into value and extension, and the histories.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class Preferences;

enum class VLExportFormatKind { playlist, exportFile, copy };

struct VLExportFormatKeys {
    const char* valueKey;
    const char* fallbackValue;
    const char* extensionKey;  // none for the copy format
    const char* fallbackExtension;
    const char* historyKey;
};
const VLExportFormatKeys& exportFormatKeys(VLExportFormatKind kind);

namespace vlexportformats {

// The stored format as the pane shows it: value "." extension, each from its key or fallback;
// the copy format alone.
QString shownFormat(const Preferences& preferences, VLExportFormatKind kind);

// A text split at its last dot, the value keeping any earlier dot and the extension empty for a
// trailing dot. No dot: the whole text is the value and the extension stays as stored (none). A
// text whose last dot is its first character gives nothing: there would be no value.
struct VLFormatSplit {
    QString value;
    std::optional<QString> extension;
};
std::optional<VLFormatSplit> splitFormat(const QString& text);

// Whether the text formats as a file name: only a syntax error of the format-string language
// refuses it (a name the file system could not hold is the command's concern).
bool formatsWithoutSyntaxError(const Preferences& preferences, const QString& text);

// Stores an edited text under the kind's keys when it formats and splits; answers whether it
// stored anything.
bool storeFormat(Preferences& preferences, VLExportFormatKind kind, const QString& text);

// The stored history; empty when absent or not a JSON list of strings.
QStringList storedHistory(const Preferences& preferences, VLExportFormatKind kind);
// The history to store when the pane hides: the current value first, then `history`, repeats
// dropped (the first kept).
QStringList historyWithCurrent(const QString& current, const QStringList& history);
void storeHistory(Preferences& preferences, VLExportFormatKind kind, const QStringList& history);

}  // namespace vlexportformats
