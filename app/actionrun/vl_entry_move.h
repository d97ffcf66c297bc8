// Moving one entry of a folder (a file, a folder with everything in it, or a symbolic link)
// without ever replacing an item and without following symbolic links: what the folder move of
// an action run does to each entry of the folder it moves.
//
// On one file system the entry is renamed without replacing (renameat2 with RENAME_NOREPLACE).
// Across file systems a folder or link is first copied whole into a temporary item beside the
// target, that item is given the target's name without replacing, and only then is the source
// removed; a regular file goes through vlfileops::moveItem, which does the same for one file.
// Until the copy is committed the source is untouched and the temporary item is removed on
// failure, so a full disk or a vanished entry leaves everything where it was.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/vl_file_operations.h"

namespace vlentrymove {

// Moves the entry at `from` to `to`. Throws VLFileOperationError when nothing moved. Answers an
// error only in one case: a move across file systems committed the whole copy at `to`, but the
// source could not be removed completely; the entry then counts as moved (its content is whole
// at `to`) and what is left of the source stays where it was.
std::optional<VLFileOperationError> moveEntry(const QString& from, const QString& to);

// The names of the folder's entries (hidden ones included, "." and ".." not), in the order the
// file system lists them; links are listed, not followed. Throws VLFileOperationError.
QStringList entryNames(const QString& folder);

// Whether the path names a folder itself (a link to a folder does not).
bool isFolder(const QString& path);

}  // namespace vlentrymove
