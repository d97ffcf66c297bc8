// The forms a file path takes in the model. A record keeps the path as the file system gave it
// (a name in decomposed form stays decomposed, so writes and renames reach the file); the path
// indexes use the precomposed form (NFC) of both sides, so a path handed over in either form
// finds its row.
#pragma once

#include <QByteArray>
#include <QString>

namespace vlpath {

// The index key of a path: its NFC form.
QString key(const QString& path);

// The path as a file URL's text ("file://" and the path's bytes percent-encoded except for the
// characters a URL path may hold as they are), so that a blank counts as "%20" when loaded files
// are put in order.
QByteArray urlText(const QString& path);

// The path without trailing "/" (the root stays "/").
QString withoutTrailingSlash(const QString& path);
// The path ending with exactly one "/".
QString withTrailingSlash(const QString& path);

// The last component and the rest up to and including the last "/" ("" when there is none).
QString fileName(const QString& path);
QString folderPath(const QString& path);

// A name for a message: as it is when it has at most `limit` characters, else its start and its
// end joined by "…" (never splitting a character made of two UTF-16 units), so that a name
// longer than the file system allows fits in an alert.
QString shortenedName(const QString& name, qsizetype limit = 60);

// The lower-cased extension of the last component, without the dot ("" when none).
QString lowerExtension(const QString& path);

}  // namespace vlpath
