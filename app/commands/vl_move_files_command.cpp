#include "commands/vl_move_files_command.h"

#include <QCoreApplication>

#include "base/vl_bridge_qt.h"
#include "commands/vl_folder_access_file_operations.h"
#include "platform/vl_file_operations.h"

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("MoveFilesCommand", text);
}

}  // namespace

MoveFilesCommand::MoveFilesCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                                   QString toDirectory, QUndoStack* undoManager,
                                   std::shared_ptr<VLProgressSheet> progress,
                                   VLOperationLock& operationLock,
                                   CompletionHandler completionHandler,
                                   VLFileBookmarkService& bookmarks)
    : VLTransferFilesCommand(service, std::move(metas), std::move(toDirectory), undoManager,
                             std::move(progress), operationLock, std::move(completionHandler),
                             bookmarks) {
    currents_.reserve(metas_.size());
    for (const CVLMetaData& meta : metas_) currents_.push_back(vlbridge::infoGetFilepath(meta));
}

QString MoveFilesCommand::undoActionName() const {
    return tr("Move File");
}

QString MoveFilesCommand::sheetMessage(VLRunKind) const {
    return tr("Moving files ...");
}

void MoveFilesCommand::runExecute(RunState& state) {
    if (std::exchange(ranFirst_, true))
        runRedo(state);
    else
        transferAllToDirectory(state);
}

void MoveFilesCommand::runRedo(RunState& state) {
    const std::vector<VLFileStep> steps = steps_.toRedo();
    std::int64_t position = 0;
    for (const VLFileStep& step : steps) {
        if (progress().isCancelled()) {
            noteFilesNotReached(pathsBeforeSteps(steps, std::size_t(position), false));
            return;
        }
        countFile(position++, batchSize);
        // The user chose Replace for this file: the redo replaces again without asking.
        if (step.replaced && vlfileops::exists(step.to))
            replaceFile(step.from, step.to, step.index, state);
        else if (transferFile(step.from, step.to, step.index, state) == TransferOutcome::gone)
            steps_.forget(step.index);  // nothing is left to move again
    }
}

void MoveFilesCommand::runUndo(RunState& state) {
    const std::vector<VLFileStep> steps = steps_.toUndo();
    std::int64_t position = 0;
    for (const VLFileStep& step : steps) {
        if (progress().isCancelled()) {
            noteFilesNotReached(pathsBeforeSteps(steps, std::size_t(position), true));
            break;
        }
        countFile(position++, batchSize);
        // Passed at the user's Skip, the file that is gone no longer holds the step; stopped
        // there, the step stays done for it.
        if (transferFile(step.to, step.from, step.index, state) == TransferOutcome::gone)
            steps_.forget(step.index);
        if (!steps_.isDone(step.index))
            restoreKeptItemsOf(step.index, state);
    }
    // What a file still moved replaced stays kept aside until that file goes back.
    std::erase_if(state.toRestore, [&](const KeptItem& item) {
        if (!steps_.isDone(item.index))
            return false;
        state.kept.push_back(item);
        return true;
    });
}

bool MoveFilesCommand::transfer(const QString& source, const QString& target, std::size_t index) {
    if (source == target)
        return false;
    renameFileWithFolderAccess(source, target, metas_[index], service_, bookmarks_,
                               foldersMadeByRun());
    return true;
}

bool MoveFilesCommand::replace(const QString& source, const QString& target, std::size_t index,
                               std::optional<QString>& kept) {
    if (source == target || vlfileops::isSameFile(source, target))
        return false;
    kept = replaceFileWithMoveWithFolderAccess(source, target, metas_[index], service_, bookmarks_,
                                               foldersMadeByRun());
    return true;
}

void MoveFilesCommand::didTransfer(const QString& source, const QString& target, std::size_t index,
                                   std::optional<std::int64_t>, bool replaced) {
    if (runKind() == VLRunKind::undo)
        steps_.markUndone(index, target);
    else
        steps_.markDone({index, source, target, replaced});
}

void MoveFilesCommand::didRestore(const KeptItem& item) {
    // The run that replaced a loaded file had its row dropped from the list; the file is back in
    // its place, and its row comes back too, read from the file.
    if (!item.wasLoaded || service_.index(item.target))
        return;
    service_.loadFiles({item.target}, nullptr, true);
}
