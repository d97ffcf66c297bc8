/*
 * Carries out the shared walk of the copy and move commands. queueJobs puts one job on the run's
 * queue, which calls the subclass's runExecute or runUndo, then puts back the items the previous
 * run kept aside, then calls takeBackAfter on the made-folder list with the run's kind. Each file
 * goes through transferFile, which calls the subclass's transfer and turns its failures into the
 * Replace, Retry or gone-file alerts, with the answers carried in a RunState shared by the job and
 * the main thread. Items set aside by a Replace collect in that RunState. runDidComplete moves
 * them into keptByLastRun_ for the next run to put back, or for the destructor to discard.
 */
#include "commands/vl_transfer_files_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include "base/vl_bridge_qt.h"
#include "base/vl_default_log.h"
#include "base/vl_path_key.h"
#include "commands/vl_folder_access_file_operations.h"
#include "platform/vl_file_operations.h"

VLTransferFilesCommand::VLTransferFilesCommand(VLMetadataService& service,
                                               std::vector<CVLMetaData> metas, QString toDirectory,
                                               QUndoStack* undoManager,
                                               std::shared_ptr<VLProgressSheet> progress,
                                               VLOperationLock& operationLock,
                                               CompletionHandler completionHandler,
                                               VLFileBookmarkService& bookmarks)
    : ActionCommand(undoManager, std::move(progress), operationLock),
      service_(service),
      bookmarks_(bookmarks),
      metas_(std::move(metas)),
      toDirectory_(std::move(toDirectory)),
      completionHandler_(std::move(completionHandler)) {}

VLTransferFilesCommand::~VLTransferFilesCommand() {
    // No run can take the last one back now: what it kept is no longer needed.
    for (const KeptItem& item : keptByLastRun_) {
        // A failed discard is logged and does not stop the loop from discarding the remaining
        // items.
        try {
            vlfileops::discardKeptItem(item.kept);
        } catch (const VLFileOperationError& error) {
            qCWarning(vlDefaultLog, "Cannot discard replaced file %s: %s",
                      qUtf8Printable(item.kept), qUtf8Printable(error.fullDescription()));
        }
    }
}

void VLTransferFilesCommand::queueJobs(VLCommandRun& run) {
    // Set before prepareRun, so that prepareRun and foldersMadeByRun already see this run's kind.
    runKind_ = run.kind();
    prepareRun(run.kind());
    auto state = std::make_shared<RunState>();
    // The previous run's kept items become this run's items to put back, and keptByLastRun_ stays
    // empty until runDidComplete fills it from this run's own kept list.
    state->toRestore = std::exchange(keptByLastRun_, {});
    runState_ = state;
    // The job captures shared pointers to the command and to the state, so both live until the job
    // has ended.
    auto self = std::static_pointer_cast<VLTransferFilesCommand>(shared_from_this());
    const VLRunKind kind = run.kind();
    // With an empty batch no job is queued, but runState_ is already set, so runDidComplete still
    // finds a state with nothing in it.
    if (metas_.empty())
        return;
    run.submit([self, state, kind] {
        if (kind == VLRunKind::execute)
            self->runExecute(*state);
        else
            self->runUndo(*state);
        // This comes after the walk because each item can only go back once the walk has moved or
        // removed the file that took its place. Items already put back by restoreKeptItemsOf were
        // erased from toRestore, so they are not tried twice.
        self->restoreKeptItems(state->toRestore);
        self->madeFolders_.takeBackAfter(kind);
    });
}

void VLTransferFilesCommand::runDidComplete(VLRunKind kind) {
    VLRowSet rows;
    // Rows are reported only when the subclass asks for it; otherwise the handler gets an empty
    // set.
    if (runState_ && reportsReplacedRows(kind))
        rows = runState_->replacedRows;
    if (runState_)
        keptByLastRun_ = std::move(runState_->kept);
    runState_.reset();
    if (completionHandler_)
        completionHandler_(rows);
}

// For example, toDirectory_ "/a/b" and filePath "/x/y.jpg" give "/a/b/y.jpg".
QString VLTransferFilesCommand::targetFor(const QString& filePath) const {
    return vlpath::withTrailingSlash(toDirectory_) + vlpath::fileName(filePath);
}

void VLTransferFilesCommand::transferAllToDirectory(RunState& state,
                                                    const std::vector<char>* leftOut) {
    // A file takes part when it has a path and is not marked in leftOut. Indexes beyond leftOut's
    // size count as unmarked: with a leftOut of size 2 and 5 files, files 2 to 4 always take part.
    const auto takesPart = [&](std::size_t i) {
        return !vlbridge::infoGetFilepath(metas_[i]).isEmpty() &&
               (leftOut == nullptr || i >= leftOut->size() || !(*leftOut)[i]);
    };
    for (std::size_t i = 0; i < metas_.size(); ++i) {
        if (progress().isCancelled()) {
            // On cancel, every remaining file that would take part, the current one included, is
            // noted as not reached, and the walk ends.
            for (std::size_t left = i; left < metas_.size(); ++left) {
                if (takesPart(left))
                    noteFileNotReached(vlbridge::infoGetFilepath(metas_[left]));
            }
            return;
        }
        // The count comes before the takesPart check, so files that are left out still advance the
        // sheet. countFile may wait for the main thread every batchSize files.
        countFile(std::int64_t(i), batchSize);
        if (!takesPart(i))
            continue;
        const QString path = vlbridge::infoGetFilepath(metas_[i]);
        transferFile(path, targetFor(path), i, state);
    }
}

VLTransferFilesCommand::TransferOutcome VLTransferFilesCommand::transferFile(const QString& source,
                                                                             const QString& target,
                                                                             std::size_t index,
                                                                             RunState& state) {
    // retried is false only on the first pass, which lets the alerts tell a repeated failure of
    // this file from its first one.
    for (bool retried = false;; retried = true) {
        std::exception_ptr failure;
        try {
            // A false result means nothing was done, so the file is neither counted as changed nor
            // reported to didTransfer.
            if (transfer(source, target, index)) {
                noteFileChanged();
                didTransfer(source, target, index, std::nullopt, false);
            }
            return TransferOutcome::done;
        } catch (...) {
            failure = std::current_exception();
        }
        const VLError error = VLError::from(failure);
        // Replace helps only where the name is taken; any other failure (a full disk, a
        // refused folder) may pass once its cause is mended, and is offered again by Retry.
        if (VLFileOperationError::isKind(failure, VLFileOperationError::Kind::Exists)) {
            // Skip leaves the file; Stop leaves it too and also cancels the progress.
            if (!askReplace(error, index, state)) {
                noteFileLeft(source);
                return TransferOutcome::left;
            }
            // replaceFile shows its own failures in an alert, so the outcome is done even when the
            // replace failed.
            replaceFile(source, target, index, state);
            return TransferOutcome::done;
        }
        // The file the step holds went away (to the Trash, deleted): it no longer holds the
        // history, whichever file of the batch it is.
        if (isUndoOrRedoRun() && isGone(source)) {
            // Retry loops back to the transfer with retried set; gone has already been counted as
            // passed by askAboutGoneFile.
            switch (askAboutGoneFile(error, source, retried, state.retryAnswer)) {
                case GoneAnswer::retry:
                    continue;
                case GoneAnswer::gone:
                    return TransferOutcome::gone;
                case GoneAnswer::left:
                    noteFileLeft(source);
                    return TransferOutcome::left;
            }
        }
        // Skip is offered for every file but the last. Retry loops back to the transfer with
        // retried now true.
        if (!askRetry(error, !isLast(index), retried, state)) {
            noteFileLeft(source);
            return TransferOutcome::left;
        }
    }
}

bool VLTransferFilesCommand::askReplace(const VLError& error, std::size_t index, RunState& state) {
    AlertCopyOptions& answer = state.answer;
    // Once an answer holds applyToAll, it is reused for every later name clash in the run without
    // showing the alert.
    if (!answer.contains(AlertCopyOptions::applyToAll())) {
        const bool skipEnabled = !isLast(index);
        answer = askOnMain(
            [&] { return VLErrorService().showCopyErrorAlert(error, skipEnabled, false); });
    }
    if (answer.contains(AlertCopyOptions::stop())) {
        progress().cancel();
        return false;
    }
    // The result is true only for an answer holding third(), which transferFile treats as Replace.
    // An answer with neither stop() nor third() leaves the file.
    return answer.contains(AlertCopyOptions::third());
}

bool VLTransferFilesCommand::askRetry(const VLError& error, bool skipEnabled, bool retried,
                                      RunState& state) {
    AlertWriteOptions& answer = state.retryAnswer;
    // A file retried that fails again always asks.
    if (retried || !answer.contains(AlertWriteOptions::applyToAll())) {
        answer = askOnMain(
            [&] { return VLErrorService().showWriteErrorAlert(error, skipEnabled, false); });
    }
    if (answer.contains(AlertWriteOptions::stop())) {
        progress().cancel();
        return false;
    }
    // As in askReplace, only third() tries again. Note that a retried file always shows the alert,
    // even under Apply to All.
    return answer.contains(AlertWriteOptions::third());
}

void VLTransferFilesCommand::replaceFile(const QString& source, const QString& target,
                                         std::size_t index, RunState& state) {
    // The row of a loaded file at target, if there is one, is taken before the replace changes
    // what stands there.
    const std::optional<std::int64_t> replacedRow = service_.index(target);
    try {
        std::optional<QString> kept;
        const bool replaced = replace(source, target, index, kept);
        // The kept item is recorded even when replace reports that nothing was done, so it is
        // still put back by the next run or discarded later.
        if (kept)
            state.kept.push_back({target, *kept, replacedRow.has_value(), index});
        if (!replaced)
            return;
    } catch (...) {
        // On failure, the file is neither counted as changed nor given a replaced row.
        showErrorAndMaybeStop(VLError::from(std::current_exception()));
        return;
    }
    noteFileChanged();
    if (replacedRow)
        state.replacedRows.insert(*replacedRow);
    didTransfer(source, target, index, replacedRow, true);
}

void VLTransferFilesCommand::restoreKeptItemsOf(std::size_t index, RunState& state) {
    std::vector<KeptItem> now;
    // This file's items are moved out of toRestore so that the restore at the end of the run does
    // not try them again.
    std::erase_if(state.toRestore, [&](const KeptItem& item) {
        if (item.index != index)
            return false;
        now.push_back(item);
        return true;
    });
    if (!now.empty())
        restoreKeptItems(now);
}

void VLTransferFilesCommand::showErrorAndMaybeStop(const VLError& error) {
    askOnMain([&] { VLErrorService().showErrorAlert(error, [this] { progress().cancel(); }); });
}

void VLTransferFilesCommand::restoreKeptItems(const std::vector<KeptItem>& items) {
    // Not cut short by a cancelled walk: each item either goes back or is named.
    QStringList leftKept;
    for (const KeptItem& item : items) {
        try {
            // A failure is logged and the item's kept path is collected for the alert below; the
            // loop then goes on with the rest.
            restoreKeptItemWithFolderAccess(item.kept, item.target, bookmarks_);
        } catch (...) {
            const VLError error = VLError::from(std::current_exception());
            qCInfo(vlDefaultLog, "Replaced file %s not put back: %s", qUtf8Printable(item.kept),
                   qUtf8Printable(error.fullDescription));
            leftKept.append(QStringLiteral("\"%1\"").arg(item.kept));
            continue;
        }
        noteFileChanged();
        // The item is back where a file of this command stood: a later step's redo, which wrote
        // that file, must not write this one.
        service_.notePutBackFile(item.target);
        didRestore(item);
    }
    if (leftKept.isEmpty())
        return;
    VLError error;
    error.localizedDescription =
        QCoreApplication::translate("VLTransferFilesCommand",
                                    "These replaced files could not be put back because their "
                                    "names are in use or their folders refused, and were kept "
                                    "at: %1")
            .arg(leftKept.join(QStringLiteral(", ")));
    error.fullDescription = QStringLiteral("VLTransferFilesCommand.restore(keptAt: [%1])")
                                .arg(leftKept.join(QStringLiteral(", ")));
    // One alert names every item that stayed where it was kept, and its Cancel ends the run.
    showErrorAndMaybeStop(error);
}
