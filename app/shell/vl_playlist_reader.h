// Reading M3U playlists and path lists: every road that hands URLs to the loader (open and add,
// drops, the files of a second start, the start-up folder) replaces the list files among them by
// the files and folders they name.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class VLErrorService;
class VLFileBookmarkService;

// "m3u", "m3u8", "paths": the extensions of list files, compared in lower case.
const QStringList& playlistFileExtensions();
bool isPlaylistFile(const QUrl& url);

// The file URLs a list file's text names. Lines are cut at every line break and empty ones
// dropped; lines beginning with "#" or "{" are skipped; every other line is a file-system path
// taken exactly as written (never a URL: "~", "%", "?", "#" and schemes mean nothing), absolute
// when it begins with "/", else relative to the folder of `listURL`; "." and ".." segments apply.
// Lines keep their order and repeats.
QList<QUrl> playlistURLs(const QString& text, const QUrl& listURL);

struct VLExpandedURLs {
    // True when every given URL was a list file: the loader keeps the entries in list order.
    bool keepListOrder = false;
    QList<QUrl> urls;
};

// Replaces the list files among `urls` by the entries they name. Without a list file the URLs
// are returned as they are; when lists are mixed with other items, the lists are dropped. When
// all are lists, each is read in turn: one that cannot be read as text (missing, unreadable,
// undecodable) is logged and shown through `errors` and contributes nothing, the others still
// load. Access to each entry's folder is asked of `bookmarks`. Main thread (it may show alerts).
VLExpandedURLs expandPlaylists(const QList<QUrl>& urls, VLFileBookmarkService& bookmarks,
                               const VLErrorService& errors);
