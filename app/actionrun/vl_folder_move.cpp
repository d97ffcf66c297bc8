#include "actionrun/vl_folder_move.h"

#include <stdio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "actionrun/vl_entry_move.h"
#include "base/vl_default_log.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_operations.h"

namespace vlfolderpaths {

QString clean(const QString& path) {
    return QDir::cleanPath(path);
}

bool isSameOrInside(const QString& path, const QString& folder) {
    const QString inner = clean(path);
    const QString outer = clean(folder);
    if (inner == outer || outer == u"/")
        return inner.startsWith(u'/') || inner == outer;
    return inner.size() > outer.size() && inner.startsWith(outer) && inner[outer.size()] == u'/';
}

QString replacingLeadingFolder(const QString& path, const QString& from, const QString& to) {
    if (!isSameOrInside(path, from))
        return path;
    const QString outer = clean(from);
    QString rest = clean(path).mid(outer == u"/" ? 0 : outer.size());
    const QString target = clean(to);
    // Keep a trailing "/" the path had (a record's folder path ends with one).
    if (path.endsWith(u'/') && !rest.endsWith(u'/'))
        rest += u'/';
    if (target == u"/")
        return rest.isEmpty() ? target : rest;
    return target + rest;
}

}  // namespace vlfolderpaths

namespace {

using vlfolderpaths::clean;
using vlfolderpaths::isSameOrInside;
using Result = VLFolderMoveOutcome::Result;

const QString& dsStore() {
    static const QString name = QStringLiteral(".DS_Store");
    return name;
}

QString parentOf(const QString& folder) {
    return QFileInfo(folder).absolutePath();
}

QUrl folderURL(const QString& folder) {
    return QUrl::fromLocalFile(folder == u"/" ? folder : folder + u'/');
}

VLFolderMoveOutcome failure(const std::exception& error,
                            std::vector<std::pair<QString, QString>> moved = {}) {
    return {Result::failed, VLError::from(error), std::move(moved)};
}

void logNoAccess(const char* which, const QUrl& url) {
    qCInfo(vlDefaultLog, "Cannot access action rename %s folder %s via secure bookmark", which,
           qUtf8Printable(url.toString(QUrl::FullyEncoded)));
}

// Where the entries go. A target that differs from the source only in letter case and is the
// same folder (a file system that ignores case) is renamed in place first; a failure there is
// not reported, the entries then move one by one. Answers the folders made for the target.
// Throws VLFileOperationError.
std::vector<VLMadeFolder> prepareTarget(const QString& source, const QString& target) {
    if (!vlfileops::exists(target))
        return vlfileops::createFolders(target);
    if (source.compare(target, Qt::CaseInsensitive) == 0 && vlfileops::isSameFile(source, target))
        ::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData());
    return {};
}

// Whether the entry must stay: it is the target, or holds it (a target inside the source).
bool holdsTarget(const QString& entry, const QString& target) {
    return isSameOrInside(target, entry);
}

// The records of the moved entries follow them: a file's record by its path, the records below
// a moved folder by their folder path.
void followEntries(const std::vector<std::pair<QString, QString>>& moved,
                   VLMetadataService& service) {
    for (const auto& [from, to] : moved) {
        if (vlentrymove::isFolder(to))
            service.updateFolderPath(from, to);
        else
            service.updatePath(from, to);
    }
}

// Only ".DS_Store" left, or nothing: the source goes. Throws VLFileOperationError.
void removeEmptiedSource(const QString& source) {
    const QStringList left = vlentrymove::entryNames(source);
    if (left.size() > 1 || (left.size() == 1 && left.first() != dsStore()))
        return;
    if (!left.isEmpty())
        vlfileops::removeItem(source + u'/' + dsStore());
    vlfileops::removeItem(source);
}

}  // namespace

bool RenameFolderFileManagerDelegate::shouldProceedAfterError(const QString& itemPath) const {
    return QFileInfo(itemPath).fileName() == dsStore();
}

QString VLFolderMoveOutcome::locationOf(const QString& filePath) const {
    for (const auto& [from, to] : movedEntries) {
        if (isSameOrInside(filePath, from))
            return vlfolderpaths::replacingLeadingFolder(filePath, from, to);
    }
    return filePath;
}

VLFolderMoveOutcome moveActionResult(const QString& sourceFolder, const QString& targetFolder,
                                     const VLMovedFolders& movedFolders, VLMetadataService& service,
                                     VLFileBookmarkService& bookmarks,
                                     std::vector<VLMadeFolder>* madeFolders) {
    const QString source = clean(sourceFolder);
    const QString target = clean(targetFolder);
    if (source == target)
        return {};
    for (const QString& moved : movedFolders) {
        if (isSameOrInside(source, moved))
            return {};
    }

    const QUrl sourceParent = folderURL(parentOf(source));
    const QUrl targetParent = folderURL(parentOf(target));
    bookmarks.requestAccess(sourceParent, VLFileBookmarkAccessIntent::rename);
    bookmarks.requestAccess(targetParent, VLFileBookmarkAccessIntent::rename);
    // The record of the file already names the source folder, where the file still is: unlike
    // the shared records of the platform, the model's records are never changed in place.
    const VLScopedBookmarkAccess sourceAccess(bookmarks, sourceParent);
    if (!sourceAccess.started()) {
        logNoAccess("source", sourceParent);
        return failure(VLFileBookmarkError::accessDenied(sourceParent));
    }
    const VLScopedBookmarkAccess targetAccess(bookmarks, targetParent);
    if (!targetAccess.started()) {
        logNoAccess("target", targetParent);
        return failure(VLFileBookmarkError::accessDenied(folderURL(target)));
    }

    QStringList names;
    std::vector<VLMadeFolder> made;
    try {
        made = prepareTarget(source, target);
        names = vlentrymove::entryNames(source);
    } catch (const VLFileOperationError& error) {
        vlfileops::removeMadeFolders(made);
        return failure(error);
    }
    // After a change of letter case both paths name one folder: the entries are in place.
    const bool sameFolder = vlfileops::isSameFile(source, target);

    const RenameFolderFileManagerDelegate delegate;
    std::vector<std::pair<QString, QString>> moved;
    std::optional<VLError> lastError;
    for (const QString& name : names) {
        const QString from = source + u'/' + name;
        if (holdsTarget(from, target))
            continue;
        const QString to = vlfolderpaths::replacingLeadingFolder(from, source, target);
        if (sameFolder) {
            moved.emplace_back(from, to);
            continue;
        }
        try {
            if (const auto leftOver = vlentrymove::moveEntry(from, to))
                lastError = VLError::from(*leftOver);
            moved.emplace_back(from, to);
        } catch (const VLFileOperationError& error) {
            if (!delegate.shouldProceedAfterError(from))
                lastError = VLError::from(error);
        }
    }

    // The target's new folders stay with what moved into them, or go when nothing did.
    if (moved.empty())
        vlfileops::removeMadeFolders(made);
    else if (madeFolders != nullptr)
        madeFolders->insert(madeFolders->end(), made.begin(), made.end());

    if (lastError) {
        followEntries(moved, service);
        return {Result::failed, lastError, std::move(moved)};
    }
    // Everything moved: every loaded record below the source follows, unless the target lies
    // inside the source, whose records the whole-folder rewrite would move a second time.
    if (isSameOrInside(target, source))
        followEntries(moved, service);
    else
        service.updateFolderPath(source, target);
    try {
        removeEmptiedSource(source);
    } catch (const VLFileOperationError& error) {
        return failure(error, std::move(moved));
    }
    return {Result::moved, std::nullopt, std::move(moved)};
}
