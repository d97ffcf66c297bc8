#include "commands/vl_copy_files_command.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "base/vl_bridge_qt.h"
#include "commands/vl_folder_access_file_operations.h"
#include "model/vl_file_info.h"

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("CopyFilesCommand", text);
}

// The copies that undo left in place because they changed after the run made them.
VLError changedCopiesError(const QStringList& paths) {
    QStringList names;
    for (const QString& path : paths) names.append(QStringLiteral("\"%1\"").arg(path));
    VLError error;
    error.localizedDescription =
        tr("These copies were changed after they were made and were left in place: %1")
            .arg(names.join(QStringLiteral(", ")));
    error.fullDescription = QStringLiteral("CopyFilesCommand.undo(changedCopies: [%1])")
                                .arg(names.join(QStringLiteral(", ")));
    return error;
}

// The note after an undo that left copies in place at the user's Skip: each copy, and where the
// file it replaced (if any) is kept until a later Undo removes the copy and puts it back.
VLError skippedCopiesNote(const std::vector<std::pair<QString, QString>>& copiesAndKept) {
    QStringList lines;
    QStringList full;
    for (const auto& [copy, kept] : copiesAndKept) {
        lines.append(kept.isEmpty()
                         ? tr("The copy \"%1\" was not removed.").arg(copy)
                         : tr("The copy \"%1\" was not removed; the file it replaced is kept at "
                              "\"%2\".")
                               .arg(copy, kept));
        full.append(kept.isEmpty() ? copy : copy + QStringLiteral(" (kept: ") + kept + u')');
    }
    VLError note;
    note.localizedDescription = lines.join(u'\n');
    note.recoverySuggestion =
        tr("Edit > Undo removes the copies and puts back the files they "
           "replaced once the cause is gone.");
    note.fullDescription = QStringLiteral("CopyFilesCommand.undo(skippedCopies: [%1])")
                               .arg(full.join(QStringLiteral(", ")));
    return note;
}

// Whether both files hold the same bytes; false when either cannot be read.
bool haveSameContent(const QString& a, const QString& b) {
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) ||
        first.size() != second.size())
        return false;
    constexpr qint64 chunk = 1 << 20;
    while (!first.atEnd()) {
        const QByteArray bytes = first.read(chunk);
        if (bytes.isEmpty() || bytes != second.read(chunk))
            return false;
    }
    return second.atEnd();
}

}  // namespace

CopyFilesCommand::CopyFilesCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                                   QString toDirectory, QUndoStack* undoManager,
                                   std::shared_ptr<VLProgressSheet> progress,
                                   VLOperationLock& operationLock,
                                   CompletionHandler completionHandler,
                                   VLFileBookmarkService& bookmarks)
    : VLTransferFilesCommand(service, std::move(metas), std::move(toDirectory), undoManager,
                             std::move(progress), operationLock, std::move(completionHandler),
                             bookmarks),
      madeCopies_(metas_.size()),
      leftStep_(metas_.size(), 0) {}

QString CopyFilesCommand::undoActionName() const {
    return tr("Copy File");
}

QString CopyFilesCommand::sheetMessage(VLRunKind) const {
    return tr("Copying files ...");
}

void CopyFilesCommand::prepareRun(VLRunKind kind) {
    // A new execute run answers for its own copies only; no job of an earlier run is left.
    if (kind == VLRunKind::execute)
        madeCopies_.assign(metas_.size(), std::nullopt);
}

void CopyFilesCommand::runExecute(RunState& state) {
    transferAllToDirectory(state, &leftStep_);
}

bool CopyFilesCommand::transfer(const QString& source, const QString& target, std::size_t index) {
    if (source == target)
        return false;
    copyFileWithFolderAccess(source, target, metas_[index], bookmarks_, foldersMadeByRun());
    return true;
}

bool CopyFilesCommand::replace(const QString& source, const QString& target, std::size_t,
                               std::optional<QString>& kept) {
    if (source == target || vlfileops::isSameFile(source, target))
        return false;
    kept = replaceFileWithCopyWithFolderAccess(source, target, bookmarks_, foldersMadeByRun());
    return true;
}

void CopyFilesCommand::didTransfer(const QString& source, const QString& target, std::size_t index,
                                   std::optional<std::int64_t> replacedRow, bool) {
    if (const auto identity = vlfileops::identity(target))
        madeCopies_[index] = MadeCopy{target, *identity, source,
                                      vlfileops::identity(source).value_or(VLFileIdentity()),
                                      regularFileStateAt(source)};
    if (replacedRow)
        readLoadedFileAgain(target, *replacedRow);
}

void CopyFilesCommand::didRestore(const KeptItem& item) {
    // A loaded file that the copy had replaced shows its own tags again.
    if (const std::optional<std::int64_t> row = service_.index(item.target))
        readLoadedFileAgain(item.target, *row);
}

void CopyFilesCommand::readLoadedFileAgain(const QString& path, std::int64_t row) {
    std::optional<CVLMetaData> record = service_.meta(row);
    if (!record)
        return;
    try {
        service_.readTags(path, record->infoGetSubsong(), *record);
    } catch (...) {
        showErrorAndMaybeStop(VLError::from(std::current_exception()));
    }
}

void CopyFilesCommand::runUndo(RunState& state) {
    // Last copy first: the item a later copy replaced (an earlier copy of the same name) goes
    // back before the earlier copy is taken away.
    QStringList changed;
    skippedCopies_.clear();
    for (std::size_t i = metas_.size(); i-- > 0;) {
        if (progress().isCancelled()) {
            for (std::size_t left = i + 1; left-- > 0;) {
                if (madeCopies_[left])
                    noteFileNotReached(madeCopies_[left]->path);
            }
            break;
        }
        countFile(std::int64_t(metas_.size() - 1 - i), batchSize);
        if (takeBackCopy(i, changed, state))
            restoreKeptItemsOf(i, state);
    }
    // What a copy still in place replaced stays kept aside until a later undo removes the copy.
    std::vector<std::pair<QString, QString>> skipped;
    for (const QString& copy : skippedCopies_) skipped.emplace_back(copy, QString());
    std::erase_if(state.toRestore, [&](const KeptItem& item) {
        if (item.index >= madeCopies_.size() || !madeCopies_[item.index])
            return false;
        for (auto& [copy, kept] : skipped) {
            if (copy == madeCopies_[item.index]->path)
                kept = item.kept;
        }
        state.kept.push_back(item);
        return true;
    });
    if (!skipped.empty()) {
        const VLError note = skippedCopiesNote(skipped);
        askOnMain([&] { VLErrorService().presentError(note); });
    }
    if (!changed.isEmpty())
        showErrorAndMaybeStop(changedCopiesError(changed));
}

bool CopyFilesCommand::hasFilesToRestore() const {
    return std::any_of(madeCopies_.begin(), madeCopies_.end(),
                       [](const auto& made) { return made.has_value(); });
}

QStringList CopyFilesCommand::unrestoredFiles() const {
    QStringList paths;
    for (const auto& made : madeCopies_) {
        if (made)
            paths.append(made->path);
    }
    return paths;
}

void CopyFilesCommand::forgetFilesWithoutChange() {
    for (std::size_t i = 0; i < madeCopies_.size(); ++i) {
        if (!madeCopies_[i])
            leftStep_[i] = 1;
    }
}

bool CopyFilesCommand::removeCopyAsking(std::size_t index, const QString& path, RunState& state) {
    for (bool retried = false;; retried = true) {
        std::exception_ptr failure;
        try {
            removeCopyWithFolderAccess(path, bookmarks_);
            return true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (isGone(path))
            return true;  // removed meanwhile: its place is free all the same
        // The walk goes last file first: the first file is the last it asks about.
        if (!askRetry(VLError::from(failure), index > 0, retried, state)) {
            if (!progress().isCancelled())
                skippedCopies_.append(path);
            noteFileLeft(path);
            return false;
        }
    }
}

bool CopyFilesCommand::takeBackCopy(std::size_t index, QStringList& changed, RunState& state) {
    if (!madeCopies_[index])
        return false;  // the run made no copy of this file: whatever stands there stays
    const MadeCopy made = *madeCopies_[index];
    const std::optional<VLFileIdentity> now = vlfileops::identity(made.path);
    if (!now) {
        madeCopies_[index].reset();  // gone already
        return true;
    }
    // Written since, by this program or another: the copy as made only while it holds the
    // bytes of the source as it was then, which no other program changed since (this program's
    // own writes to it, a save and that save's undo, lead on from its state then).
    const bool sourceAsThen = vlfileops::identity(made.source) == made.sourceIdentity ||
                              service_.leadsToFileNow(made.sourceState, made.source);
    const bool asMade =
        *now == made.identity || (sourceAsThen && haveSameContent(made.source, made.path));
    if (!asMade) {
        madeCopies_[index].reset();  // no longer the copy the run made
        changed.append(made.path);
        return false;
    }
    // Refused (skipped or stopped): the copy stays the step's, to be removed by a later undo.
    if (!removeCopyAsking(index, made.path, state))
        return false;
    madeCopies_[index].reset();
    noteFileChanged();
    return true;
}
