/*
 * Wraps the single-file moves, copies, replaces, restores and copy removals of the file commands
 * in bookmark access to the folders they touch. Forward operations go through withFolderAccess,
 * which requests and starts access to the source and target folders, makes a missing target
 * folder, runs the file operation, then lists or takes back the folders it made; undo operations
 * go through withUndoFolderAccess, which opens just one folder. A refused access is logged with a
 * fixed text and the folder, and thrown for the file.
 */
#include "commands/vl_folder_access_file_operations.h"

#include <QFileInfo>
#include <QUrl>
#include <functional>

#include "base/vl_default_log.h"
#include "base/vl_path_key.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_operations.h"

namespace {

// The folder of a file as a URL that names a folder ("file:///Music/").
QUrl folderURL(const QString& filePath) {
    QString folder = QFileInfo(filePath).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return QUrl::fromLocalFile(folder);
}

struct AccessTexts {
    const char* source;
    const char* target;
};

// The shared steps: access to both folders, missing target folders made, then `transfer`; the
// folders made are listed in `madeFolders` when it succeeds, and taken back when it fails.
void withFolderAccess(const QString& source, const QString& target,
                      VLFileBookmarkService& bookmarks, const AccessTexts& texts,
                      std::vector<VLMadeFolder>* madeFolders,
                      const std::function<void()>& transfer) {
    const QUrl sourceFolder = folderURL(source);
    const QUrl targetFolder = folderURL(target);
    // Both folders are requested before either access starts; the source's access starts first, so
    // a refused source throws before the target's is tried.
    bookmarks.requestAccess(sourceFolder, VLFileBookmarkAccessIntent::rename);
    bookmarks.requestAccess(targetFolder, VLFileBookmarkAccessIntent::rename);

    const VLScopedBookmarkAccess sourceAccess(bookmarks, sourceFolder);
    if (!sourceAccess.started()) {
        qCInfo(vlDefaultLog, "%s%s via secure bookmark", texts.source,
               qUtf8Printable(sourceFolder.toString(QUrl::FullyEncoded)));
        throw VLFileBookmarkError::accessDenied(QUrl::fromLocalFile(source));
    }
    const VLScopedBookmarkAccess targetAccess(bookmarks, targetFolder);
    if (!targetAccess.started()) {
        qCInfo(vlDefaultLog, "%s%s via secure bookmark", texts.target,
               qUtf8Printable(targetFolder.toString(QUrl::FullyEncoded)));
        throw VLFileBookmarkError::accessDenied(QUrl::fromLocalFile(target));
    }
    const QString targetFolderPath = QFileInfo(target).absolutePath();
    std::vector<VLMadeFolder> made;
    // Folders are made only when the target's folder is missing; otherwise `made` stays empty and
    // nothing is listed or removed for this call.
    if (!vlfileops::exists(targetFolderPath))
        made = vlfileops::createFolders(targetFolderPath);
    try {
        transfer();
    } catch (...) {
        vlfileops::removeMadeFolders(made);
        throw;
    }
    // Listed only after success, appended after what earlier calls listed, so one list can collect
    // a whole run's folders.
    if (madeFolders != nullptr)
        madeFolders->insert(madeFolders->end(), made.begin(), made.end());
}

// An undo step in one folder: access to the folder of `path`, then `work`. A refused access is
// logged with `logText` before the folder, and thrown.
void withUndoFolderAccess(const QString& path, VLFileBookmarkService& bookmarks,
                          const char* logText, const std::function<void()>& work) {
    // Unlike the forward steps, only the folder of `path` is opened and no folder is made.
    const QUrl folder = folderURL(path);
    bookmarks.requestAccess(folder, VLFileBookmarkAccessIntent::rename);
    const VLScopedBookmarkAccess access(bookmarks, folder);
    if (!access.started()) {
        qCInfo(vlDefaultLog, "%s%s at undo via secure bookmark", logText,
               qUtf8Printable(folder.toString(QUrl::FullyEncoded)));
        throw VLFileBookmarkError::accessDenied(QUrl::fromLocalFile(path));
    }
    work();
}

}  // namespace

void renameFileWithFolderAccess(const QString& source, const QString& target, CVLMetaData& meta,
                                VLMetadataService& service, VLFileBookmarkService& bookmarks,
                                std::vector<VLMadeFolder>* madeFolders) {
    // Only equal path text counts as the same; another spelling of the same file goes on to the
    // move.
    if (source == target)
        return;
    withFolderAccess(source, target, bookmarks,
                     {"Cannot access action rename file source folder ",
                      "Cannot access action rename file target folder "},
                     madeFolders, [&] {
                         vlfileops::moveItem(source, target);
                         service.updatePathOfRecord(meta, target);
                     });
}

QString numberedName(const QString& target, int n) {
    const QString folder = vlpath::folderPath(target);
    const QString name = vlpath::fileName(target);
    const qsizetype dot = name.lastIndexOf(u'.');
    // The extension is what follows the last dot: a.tar.gz with n = 2 gives a.tar 2.gz, README
    // gives README 2, and a name ending in a dot such as x. gives x 2 without the dot.
    const QString base = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    return folder + base + u' ' + QString::number(n) +
           (extension.isEmpty() ? QString() : u'.' + extension);
}

std::optional<QString> renameFileToFreeNameWithFolderAccess(
    const QString& source, const QString& target, int limit, CVLMetaData& meta,
    VLMetadataService& service, VLFileBookmarkService& bookmarks,
    std::vector<VLMadeFolder>* madeFolders) {
    // Tries n = 2 up to limit + 1: limit 3 tries 2, 3 and 4; a limit of zero or less tries nothing
    // and answers nothing.
    for (int n = 2; n < 2 + limit; ++n) {
        const QString candidate = numberedName(target, n);
        // A name in use needs no attempt; the move itself still never replaces anything.
        if (vlfileops::exists(candidate))
            continue;
        try {
            renameFileWithFolderAccess(source, candidate, meta, service, bookmarks, madeFolders);
            return candidate;
        } catch (...) {
            if (!VLFileOperationError::isKind(std::current_exception(),
                                              VLFileOperationError::Kind::Exists))
                throw;
        }
    }
    return std::nullopt;
}

void copyFileWithFolderAccess(const QString& source, const QString& target, const CVLMetaData&,
                              VLFileBookmarkService& bookmarks,
                              std::vector<VLMadeFolder>* madeFolders) {
    if (source == target)
        return;
    withFolderAccess(
        source, target, bookmarks,
        {"Cannot access copy file source folder ", "Cannot access copy file target folder "},
        madeFolders, [&] { vlfileops::copyItem(source, target); });
}

std::optional<QString> replaceFileWithCopyWithFolderAccess(const QString& source,
                                                           const QString& target,
                                                           VLFileBookmarkService& bookmarks,
                                                           std::vector<VLMadeFolder>* madeFolders) {
    if (source == target)
        return std::nullopt;
    std::optional<QString> kept;
    withFolderAccess(
        source, target, bookmarks,
        {"Cannot access copy file source folder ", "Cannot access copy file target folder "},
        madeFolders, [&] { kept = vlfileops::replaceItemWithCopy(source, target); });
    return kept;
}

std::optional<QString> replaceFileWithMoveWithFolderAccess(const QString& source,
                                                           const QString& target, CVLMetaData& meta,
                                                           VLMetadataService& service,
                                                           VLFileBookmarkService& bookmarks,
                                                           std::vector<VLMadeFolder>* madeFolders) {
    if (source == target)
        return std::nullopt;
    std::optional<QString> kept;
    withFolderAccess(source, target, bookmarks,
                     {"Cannot access action rename file source folder ",
                      "Cannot access action rename file target folder "},
                     madeFolders, [&] {
                         // Checked with both folders open; returning here leaves `kept` empty and
                         // the record's path unchanged.
                         if (vlfileops::isSameFile(source, target))
                             return;  // nothing moves, the record stays where it is
                         kept = vlfileops::replaceItemWithMove(source, target);
                         // The record's path follows only a move that succeeded; a thrown move
                         // leaves it on the source.
                         service.updatePathOfRecord(meta, target);
                     });
    return kept;
}

void restoreKeptItemWithFolderAccess(const QString& kept, const QString& target,
                                     VLFileBookmarkService& bookmarks) {
    // Only the target's folder is opened, not the folder where the item is kept.
    withUndoFolderAccess(target, bookmarks, "Cannot access replaced file folder ",
                         [&] { vlfileops::restoreKeptItem(kept, target); });
}

void removeCopyWithFolderAccess(const QString& path, VLFileBookmarkService& bookmarks) {
    withUndoFolderAccess(path, bookmarks, "Cannot access copy file target folder ",
                         [&] { vlfileops::removeItem(path); });
}
