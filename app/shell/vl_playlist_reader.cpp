/*
 * Recognises playlist files by extension and replaces them with the entries they list.
 * expandPlaylists expands only when every URL is a playlist. With a mix it drops the playlists and
 * keeps the other URLs in order, and with no playlists it returns the input unchanged. Each list
 * is read as text and its lines become cleaned absolute local URLs. Read errors go to the error
 * service, and read access is requested for each entry's folder.
 */
#include "shell/vl_playlist_reader.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

#include "base/vl_line_splitter.h"
#include "base/vl_text_file_reader.h"
#include "platform/vl_error_service.h"
#include "platform/vl_file_bookmark_service.h"

const QStringList& playlistFileExtensions() {
    static const QStringList extensions{QStringLiteral("m3u"), QStringLiteral("m3u8"),
                                        QStringLiteral("paths")};
    return extensions;
}

bool isPlaylistFile(const QUrl& url) {
    // The suffix after the last dot, in lower case: "Mix.M3U8" matches, "a.m3u.bak" does not.
    return playlistFileExtensions().contains(QFileInfo(url.path()).suffix().toLower());
}

QList<QUrl> playlistURLs(const QString& text, const QUrl& listURL) {
    const QString listFolder = QFileInfo(listURL.toLocalFile()).path();
    QList<QUrl> urls;
    for (const QString& line : splitLines(text, VLEmptyLines::drop)) {
        if (line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('{')))
            continue;
        // Relative entries resolve against the list's folder: in "/m/list.m3u" the line
        // "a/../b.mp3" becomes "/m/b.mp3" after cleanPath.
        const QString path =
            line.startsWith(QLatin1Char('/')) ? line : listFolder + QLatin1Char('/') + line;
        urls.append(QUrl::fromLocalFile(QDir::cleanPath(path)));
    }
    return urls;
}

namespace {

// The folder whose access an entry needs: a name without extension may be a folder itself.
QUrl accessFolder(const QUrl& url) {
    if (QFileInfo(url.path()).suffix().isEmpty())
        return url;
    return url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

}  // namespace

VLExpandedURLs expandPlaylists(const QList<QUrl>& urls, VLFileBookmarkService& bookmarks,
                               const VLErrorService& errors) {
    qsizetype lists = 0;
    for (const QUrl& url : urls) lists += isPlaylistFile(url) ? 1 : 0;
    // keepListOrder is false for ordinary files.
    if (lists == 0)
        return {false, urls};
    // With a mix, the playlists are dropped rather than expanded, and keepListOrder stays false.
    if (lists < urls.size()) {
        VLExpandedURLs others;
        for (const QUrl& url : urls) {
            if (!isPlaylistFile(url))
                others.urls.append(url);
        }
        return others;
    }

    VLExpandedURLs expanded{true, {}};
    for (const QUrl& list : urls) {
        // A list that fails to read is reported and skipped; the other lists still expand.
        try {
            expanded.urls.append(playlistURLs(readTextFile(list.toLocalFile()), list));
        } catch (const std::exception& error) {
            errors.presentError(VLError::from(error));
        }
    }
    for (const QUrl& url : expanded.urls)
        bookmarks.requestAccess(accessFolder(url), VLFileBookmarkAccessIntent::read);
    return expanded;
}
