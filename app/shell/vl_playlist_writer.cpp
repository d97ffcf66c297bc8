/*
 * Builds the text of an M3U playlist from file records, and maps the save panel's two choices to
 * and from their stored integers. writeM3UPlaylist walks the records in order and skips any
 * without a path or with a line break in its path. For each file it keeps, it writes an optional
 * "#EXTINF:" line from extendedInfoText and then a path line from pathLine. The load and store
 * functions use the same two keys with the enums' integer values, so storing a configuration and
 * loading it back gives the same configuration.
 */
#include "shell/vl_playlist_writer.h"

#include <QFileInfo>

#include "base/vl_bridge_qt.h"
#include "base/vl_default_log.h"
#include "base/vl_line_splitter.h"
#include "format/vl_formatter.h"
#include "format/vl_formatter_record.h"
#include "settings/preferences.h"
#include "shell/vl_path_operations.h"

namespace {

// loadPlaylistConfiguration and storePlaylistConfiguration both use these names, so a stored
// choice is read back from the key it was written to.
constexpr char kPlaylistFormatKey[] = "PlaylistFormat";
constexpr char kPlaylistPathFormatKey[] = "PlaylistPathFormat";

// Uses the same isLineBreak test as extendedInfoText; an empty text gives false.
bool holdsLineBreak(const QString& text) {
    for (const QChar character : text) {
        if (isLineBreak(character))
            return true;
    }
    return false;
}

// An absolute choice returns the path unchanged. Otherwise relativePath measures it from the
// playlist's folder, and a result such as "#1.flac" is written as "./#1.flac".
QString pathLine(const QString& filePath, const QString& playlistFolder,
                 PlaylistPathFormat pathFormat) {
    if (pathFormat == PlaylistPathFormat::absolute)
        return filePath;
    const QString relative = relativePath(filePath, playlistFolder);
    // The reader skips lines beginning with "#" or "{"; "./" keeps such a name a path.
    if (relative.startsWith(u'#') || relative.startsWith(u'{'))
        return QStringLiteral("./") + relative;
    return relative;
}

}  // namespace

// Only 0 and 1 match the enum's raw values; 2 or -1 give no case.
std::optional<PlaylistFormat> playlistFormatFromRawValue(qint64 rawValue) {
    switch (rawValue) {
        case 0:
            return PlaylistFormat::plain;
        case 1:
            return PlaylistFormat::extended;
        default:
            return std::nullopt;
    }
}

std::optional<PlaylistPathFormat> playlistPathFormatFromRawValue(qint64 rawValue) {
    switch (rawValue) {
        case 0:
            return PlaylistPathFormat::relative;
        case 1:
            return PlaylistPathFormat::absolute;
        default:
            return std::nullopt;
    }
}

// Any stored integer other than 1 keeps the struct's defaults, plain and relative.
PlaylistAccessoryConfiguration loadPlaylistConfiguration(const Preferences& preferences) {
    PlaylistAccessoryConfiguration configuration;
    if (preferences.integerForKey(QString::fromLatin1(kPlaylistFormatKey)) == 1)
        configuration.playlistFormat = PlaylistFormat::extended;
    if (preferences.integerForKey(QString::fromLatin1(kPlaylistPathFormatKey)) == 1)
        configuration.playlistPathFormat = PlaylistPathFormat::absolute;
    return configuration;
}

void storePlaylistConfiguration(Preferences& preferences,
                                const PlaylistAccessoryConfiguration& configuration) {
    preferences.setValue(QString::fromLatin1(kPlaylistFormatKey),
                         int(configuration.playlistFormat));
    preferences.setValue(QString::fromLatin1(kPlaylistPathFormatKey),
                         int(configuration.playlistPathFormat));
}

// If evaluation fails, the "#EXTINF:" line is written with nothing after the colon. Line breaks
// are blanked in place, so a title spread over two lines stays on the one "#EXTINF:" line.
QString extendedInfoText(const CVLMetaData& meta) {
    const VLMetaDataRecord record(meta);
    VLFormatter formatter(QStringLiteral("%_length_seconds%, %artist% - %title%"), record);
    try {
        formatter.evaluate();
    } catch (const VLFormatterError&) {
        return {};  // the format is fixed and valid; nothing to show should it ever fail
    }
    QString text = formatter.result();
    for (QChar& character : text) {
        if (isLineBreak(character))
            character = u' ';
    }
    return text;
}

// The flag `first` records whether any entry has been written yet, so skipped records count for
// nothing. The separator goes before every kept entry after the first, and "#EXTM3U" comes only
// with the first kept entry. With no kept entry the text is empty, even for extended. For two
// extended files a and b the result is "#EXTM3U\n#EXTINF:…\na\n#EXTINF:…\nb".
QString writeM3UPlaylist(const std::vector<CVLMetaData>& metas, const QUrl& playlistURL,
                         PlaylistFormat format, PlaylistPathFormat pathFormat) {
    // The folder part of the playlist's local path; "/lists/x.m3u" gives "/lists".
    const QString playlistFolder = QFileInfo(playlistURL.toLocalFile()).path();
    QString text;
    bool first = true;
    for (const CVLMetaData& meta : metas) {
        const QString filePath = vlbridge::infoGetFilepath(meta);
        if (filePath.isEmpty())
            continue;
        if (holdsLineBreak(filePath)) {
            qCWarning(vlDefaultLog, "Playlist entry left out: its path holds a line break: %s",
                      qUtf8Printable(filePath));
            continue;
        }
        if (!first)
            text += u'\n';
        if (format == PlaylistFormat::extended) {
            if (first)
                text += QStringLiteral("#EXTM3U\n");
            text += QStringLiteral("#EXTINF:") + extendedInfoText(meta) + u'\n';
        }
        text += pathLine(filePath, playlistFolder, pathFormat);
        first = false;
    }
    return text;
}
