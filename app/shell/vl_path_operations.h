// Small path rules the shell shares: the relative path written into playlists, the folder
// listing that holds only Finder metadata, and the move error that may be skipped.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// The path of `path` relative to the folder `base`, "/"-separated: the rest of the path when the
// base is an ancestor (empty when both are equal), else one ".." per base component past the
// shared ones followed by the path's remaining components. Components compare exactly, as the
// file system compares names: case matters, and so does the composed or decomposed form.
QString relativePath(const QString& path, const QString& base);

// Whether a folder's contents are exactly one ".DS_Store" file (case matters).
bool isSingleDSStoreFile(const QList<QUrl>& contents);

// Whether a folder move goes on after failing to move this item: only a ".DS_Store" file may be
// left behind.
bool shouldProceedAfterMoveError(const QUrl& source);
