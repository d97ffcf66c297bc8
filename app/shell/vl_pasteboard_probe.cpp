/*
 * Turns clipboard data into canonical local file URLs for Paste. pasteboardFileURLs reads a URI
 * list if one is offered, and otherwise treats plain text lines as paths. Either way it gathers
 * candidate URLs, which pasteableURLs canonicalises and filters to folders and to files with audio
 * or playlist extensions. pasteableURLs also asks the bookmark service for read access to each
 * kept item's folder. A check-only probe returns early with an empty list and makes no access
 * requests.
 */
#include "shell/vl_pasteboard_probe.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QStringList>
#include <optional>

#include "model/vl_metadata_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_urls.h"
#include "shell/vl_playlist_reader.h"

namespace {

const QString& uriListType() {
    static const QString type = QStringLiteral("text/uri-list");
    return type;
}

// Folders pass whatever their name; extensions compare in lower case, so "Song.MP3" and "song.mp3"
// both pass.
bool isPasteable(const QUrl& canonical) {
    if (!canonical.isLocalFile())
        return false;
    const QFileInfo info(canonical.toLocalFile());
    if (info.isDir())
        return true;
    const QString extension = info.suffix().toLower();
    return VLMetadataService::supportedAudioExtensions().contains(extension) ||
           playlistFileExtensions().contains(extension);
}

// A reference for a text line; nothing for a "~name" line, which names another user's home.
std::optional<QUrl> urlOfPathLine(const QString& line) {
    // "~/Music/a.flac" becomes the home folder followed by "/Music/a.flac"; mid(1) drops only the
    // tilde and keeps the slash.
    if (line == QLatin1String("~"))
        return QUrl::fromLocalFile(QDir::homePath());
    if (line.startsWith(QLatin1String("~/")))
        return QUrl::fromLocalFile(QDir::homePath() + line.mid(1));
    // The caller still counts such a line as a path, so it keeps the text valid but adds no
    // candidate.
    if (line.startsWith(QLatin1Char('~')))
        return std::nullopt;
    return QUrl::fromLocalFile(line);
}

// The file: URLs of a URI list with an empty or "localhost" host; comments and other lines are
// skipped.
QList<QUrl> fileURLsOfURIList(const QByteArray& bytes) {
    QList<QUrl> urls;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        // trimmed also removes the CR of CR LF lists.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("file"))
            continue;
        // A URL with a remote host, such as one naming another machine, is skipped; a kept URL is
        // rebuilt from its path alone.
        if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
            continue;
        // "file:." or "file:Music" names no file: its path would be taken from the program's
        // working folder.
        if (!url.path().startsWith(QLatin1Char('/')))
            continue;
        urls.append(QUrl::fromLocalFile(url.path()));
    }
    return urls;
}

}  // namespace

QList<QUrl> pasteableURLs(const QList<QUrl>& urls, VLFileBookmarkService& bookmarks) {
    QList<QUrl> result;
    for (const QUrl& url : urls) {
        const QUrl canonical = canonicalFileURL(url);
        if (!isPasteable(canonical))
            continue;
        // A name without an extension may itself be a folder, so access is asked for it directly;
        // otherwise the parent is asked, so "/m/a.mp3" asks for "/m".
        const bool hasExtension = !QFileInfo(canonical.path()).suffix().isEmpty();
        const QUrl folder =
            hasExtension ? canonical.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash)
                         : canonical;
        bookmarks.requestAccess(folder, VLFileBookmarkAccessIntent::read);
        result.append(canonical);
    }
    return result;
}

VLPasteboardFiles pasteboardFileURLs(const QMimeData* data, bool checkOnly,
                                     VLFileBookmarkService& bookmarks) {
    if (!data)
        return {};
    QList<QUrl> candidates;
    // A URI list takes precedence even when text is offered as well.
    if (data->hasFormat(uriListType())) {
        candidates = fileURLsOfURIList(data->data(uriListType()));
    } else if (data->hasText()) {
        QString text = data->text();
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.isEmpty())
                continue;
            // A single line that starts with neither "/" nor "~" makes the whole text count as
            // holding no references, even after valid lines.
            if (!line.startsWith(QLatin1Char('/')) && !line.startsWith(QLatin1Char('~')))
                return {};
            if (const std::optional<QUrl> url = urlOfPathLine(line)) {
                // Check-only returns at the first pasteable path; if none is pasteable it goes on
                // and still reports references.
                if (checkOnly && isPasteable(canonicalFileURL(*url)))
                    return {true, {}};
                candidates.append(*url);
            }
        }
        // Text whose lines all look like paths holds references even when none can be pasted, so
        // the result can be true with an empty list.
        return {true, checkOnly ? QList<QUrl>() : pasteableURLs(candidates, bookmarks)};
    } else {
        return {};
    }
    // Any list of URLs counts as file references, pasteable or not.
    return {true, checkOnly ? QList<QUrl>() : pasteableURLs(candidates, bookmarks)};
}
