/*
 * Maps each export-format kind to its preference keys and fallbacks, and converts between the
 * stored value and extension and the single text the pane shows. shownFormat reads each part
 * through storedOr, so a value of another type falls back. storeFormat first test-formats the
 * whole text with a converter built on the shared formatter, then splits it at its last dot with
 * splitFormat and writes the value and, when present, the extension. Histories are read as string
 * arrays and written back as JSON arrays under the kind's history key.
 */
#include "preferences/vl_export_formats.h"

#include <QJsonArray>

#include "base/vl_string_lists.h"
#include "bridge/cvl_metadata.h"
#include "format/vl_converter_service.h"
#include "format/vl_formatter_error.h"
#include "format/vl_formatter_service.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"

namespace {

// The name fallback is shared by the playlist and export kinds; only their extension fallbacks
// differ.
constexpr char kNameFallback[] = "$if2(%albumartist%,%artist%) - %album%";
constexpr char kCopyFallback[] =
    "[%_counter%. ][%artist% - ]['['%album%[ CD%discnumber%][ #$num(%track%,2)]']' ]%title%";

constexpr VLExportFormatKeys kPlaylistKeys{vlprefkey::playlistFileName, kNameFallback,
                                           vlprefkey::playlistFileExtension, "m3u",
                                           vlprefkey::playlistFileNameHistory};
constexpr VLExportFormatKeys kExportKeys{vlprefkey::exportFileName, kNameFallback,
                                         vlprefkey::exportFileExtension, "csv",
                                         vlprefkey::exportFileNameHistory};
// The copy kind has no extension key or fallback, and that null key is what shownFormat and
// storeFormat test to skip all dot handling.
constexpr VLExportFormatKeys kCopyKeys{vlprefkey::copyFormat, kCopyFallback, nullptr, nullptr,
                                       vlprefkey::copyFormatHistory};

// The stored text, or the fallback when the key holds none.
QString storedOr(const Preferences& preferences, const char* key, const char* fallback) {
    // A stored value of any type other than string yields the fallback, while an empty stored
    // string is kept as it is.
    const QVariant value = preferences.object(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString::fromUtf8(fallback);
}

}  // namespace

const VLExportFormatKeys& exportFormatKeys(VLExportFormatKind kind) {
    switch (kind) {
        case VLExportFormatKind::playlist:
            return kPlaylistKeys;
        case VLExportFormatKind::exportFile:
            return kExportKeys;
        case VLExportFormatKind::copy:
            // Copy breaks out of the switch so that the return below it also answers for a value
            // outside the named kinds.
            break;
    }
    return kCopyKeys;
}

namespace vlexportformats {

QString shownFormat(const Preferences& preferences, VLExportFormatKind kind) {
    const VLExportFormatKeys& keys = exportFormatKeys(kind);
    const QString value = storedOr(preferences, keys.valueKey, keys.fallbackValue);
    if (!keys.extensionKey)
        return value;
    // Example: a playlist value "%artist%" with no string stored under the extension key shows as
    // "%artist%.m3u".
    return value + u'.' + storedOr(preferences, keys.extensionKey, keys.fallbackExtension);
}

std::optional<VLFormatSplit> splitFormat(const QString& text) {
    // Examples: "a.b.csv" gives value "a.b" and extension "csv"; "name." gives "name" and an empty
    // extension; "name" gives "name" and no extension; ".csv" gives nothing.
    const qsizetype dot = text.lastIndexOf(u'.');
    if (dot < 0)
        return VLFormatSplit{text, std::nullopt};
    if (dot == 0)
        return std::nullopt;
    return VLFormatSplit{text.left(dot), text.mid(dot + 1)};
}

bool formatsWithoutSyntaxError(const Preferences& preferences, const QString& text) {
    const VLConverterService converter(VLFormatterService::shared(), preferences);
    try {
        // Only whether this throws matters; the formatted name is discarded.
        converter.filename(CVLMetaData(), text, 0, 1);
    } catch (const VLFormatterError&) {
        return false;
    } catch (const std::exception&) {
        // A name the file system cannot hold: the format itself is sound.
    }
    return true;
}

bool storeFormat(Preferences& preferences, VLExportFormatKind kind, const QString& text) {
    // The syntax check runs on the whole text before the split, so the extension part is checked
    // as well.
    if (!formatsWithoutSyntaxError(preferences, text))
        return false;
    const VLExportFormatKeys& keys = exportFormatKeys(kind);
    if (!keys.extensionKey) {
        preferences.setValue(QString::fromLatin1(keys.valueKey), text);
        return true;
    }
    const std::optional<VLFormatSplit> split = splitFormat(text);
    // Only a text whose last dot is its first character fails here, and then nothing at all is
    // written.
    if (!split)
        return false;
    preferences.setValue(QString::fromLatin1(keys.valueKey), split->value);
    // Without a dot in the text, the stored extension is left as it was.
    if (split->extension)
        preferences.setValue(QString::fromLatin1(keys.extensionKey), *split->extension);
    return true;
}

QStringList storedHistory(const Preferences& preferences, VLExportFormatKind kind) {
    return preferences.stringArray(QString::fromLatin1(exportFormatKeys(kind).historyKey), {});
}

QStringList historyWithCurrent(const QString& current, const QStringList& history) {
    // The current value is put at the front before uniqued runs over the combined list.
    return uniqued(QStringList{current} + history);
}

void storeHistory(Preferences& preferences, VLExportFormatKind kind, const QStringList& history) {
    preferences.saveJSON(QJsonArray::fromStringList(history),
                         QString::fromLatin1(exportFormatKeys(kind).historyKey));
}

}  // namespace vlexportformats
