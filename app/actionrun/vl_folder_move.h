// The folder step of an action run: an action gave a file a new folder, and the run moves the
// whole folder the file is in (every entry of it) to that folder, or merges it into the folder
// when that exists already; the loaded records of everything that moved follow.
//
// Nothing is ever replaced: an entry whose name is taken in the target stays in the source (with
// the source folder), every other entry moves, and the error of the last entry that failed is
// answered. The emptied source folder is removed (also when only a ".DS_Store" is left in it).
//
// Folder paths are compared by whole components: "/M/Album 2" is not inside "/M/Album".
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "platform/vl_error_service.h"
#include "platform/vl_file_operations.h"

class VLFileBookmarkService;
class VLMetadataService;

namespace vlfolderpaths {

// The path without a trailing "/" and without "." or ".." components (the root stays "/").
QString clean(const QString& path);
// Whether `path` is `folder` or lies below it, compared by whole components.
bool isSameOrInside(const QString& path, const QString& folder);
// `path` with its leading `from` (a whole-component prefix) replaced by `to`, once; any other
// path unchanged. Moving "/M/Al" leaves "/M/Album/x" alone.
QString replacingLeadingFolder(const QString& path, const QString& from, const QString& to);

}  // namespace vlfolderpaths

// The folders a run has moved folders to; a later folder step whose source lies in one of them
// does nothing.
using VLMovedFolders = QStringList;

// Answers whether the file manager goes on after failing to move an item: only for a
// ".DS_Store" file, which the Finder makes and nobody misses.
struct RenameFolderFileManagerDelegate {
    bool shouldProceedAfterError(const QString& itemPath) const;
};

struct VLFolderMoveOutcome {
    enum class Result {
        nothingToDo,  // nothing on disk or in the model changed
        moved,        // every entry moved, the model follows; the target joins movedFolders
        failed,       // see error; entries in movedEntries moved nonetheless
    };
    Result result = Result::nothingToDo;
    std::optional<VLError> error;
    // Old and new path of every entry that moved, also when the step failed later on.
    std::vector<std::pair<QString, QString>> movedEntries;

    // Where a file at `filePath` is now: moved with its entry, or still at that path.
    QString locationOf(const QString& filePath) const;
};

// Moves the entries of `sourceFolder` to `targetFolder` (both folder paths). Runs on the run's
// queue; the model's updates take its write lock, the access requests may ask the user. The
// folders made for the target are added to `madeFolders` (when given) once an entry is in them;
// when nothing moved they are taken back at once.
VLFolderMoveOutcome moveActionResult(const QString& sourceFolder, const QString& targetFolder,
                                     const VLMovedFolders& movedFolders, VLMetadataService& service,
                                     VLFileBookmarkService& bookmarks,
                                     std::vector<VLMadeFolder>* madeFolders = nullptr);
