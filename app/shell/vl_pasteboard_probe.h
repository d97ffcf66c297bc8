// Finds file references on the clipboard: the paste command loads them, and the validation of
// Paste asks only whether there are any.
#pragma once

#include <QList>
#include <QUrl>

class QMimeData;
class VLFileBookmarkService;

struct VLPasteboardFiles {
    // The clipboard holds file references (whether or not any can be pasted).
    bool holdsFileReferences = false;
    // The pasteable ones, canonical; left empty by a check-only probe.
    QList<QUrl> urls;
};

// Reads the first of text/uri-list and plain text that `data` offers.
// - A URI list: each file: URL whose host is empty or "localhost" is a reference; other URLs
//   and lines that are no URL are skipped.
// - Text (CR LF counting as LF): every non-empty line must begin with "/" or "~", else there are
//   no references. A leading "~" or "~/" stands for the home folder; a "~name" line counts as a
//   path but is not pasteable.
// With `checkOnly` the probe ends at the first pasteable reference and asks for no access.
VLPasteboardFiles pasteboardFileURLs(const QMimeData* data, bool checkOnly,
                                     VLFileBookmarkService& bookmarks);

// The URLs that can be pasted, canonical and in order: folders and files with an audio or list
// extension. Read access to each one's folder is asked of `bookmarks`.
QList<QUrl> pasteableURLs(const QList<QUrl>& urls, VLFileBookmarkService& bookmarks);
