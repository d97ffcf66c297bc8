// File URLs of local paths as the rest of the application expects them: a folder's URL ends in
// "/", so that callers can tell folders from files by the URL alone, and the canonical form of a
// URL is the one the file system reports with every link resolved.
#pragma once

#include <QString>
#include <QUrl>

// The file URL of a local path; "/" is appended when the path names an existing folder (or
// `isDirectory` says so for an item that no longer exists).
QUrl fileURLForPath(const QString& path);
QUrl fileURLForPath(const QString& path, bool isDirectory);

// The URL of the item's canonical path (links resolved, "." and ".." removed), a folder's ending
// in "/"; the URL unchanged when it is no local file URL or the item does not exist.
QUrl canonicalFileURL(const QUrl& url);
