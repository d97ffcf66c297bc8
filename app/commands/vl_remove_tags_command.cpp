#include "commands/vl_remove_tags_command.h"

#include <QCoreApplication>
#include <utility>

#include "base/vl_bridge_qt.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_file_bookmark_service.h"

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("RemoveTagsCommand", text);
}

}  // namespace

RemoveTagsCommand::RemoveTagsCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                                     QUndoStack* undoManager,
                                     std::shared_ptr<VLProgressSheet> progress,
                                     VLOperationLock& operationLock,
                                     CompletionHandler completionHandler,
                                     VLFileBookmarkService* bookmarks)
    : UndoableCommand(undoManager, std::move(progress), operationLock),
      service_(service),
      bookmarks_(bookmarks != nullptr ? *bookmarks : VLFileBookmarkService::shared()),
      metas_(std::move(metas)),
      completionHandler_(std::move(completionHandler)) {
    undoStates_.resize(metas_.size());
    restoredByUndo_.resize(metas_.size(), 0);
}

QString RemoveTagsCommand::undoActionName() const {
    return tr("Remove Tag");
}

QString RemoveTagsCommand::sheetMessage(VLRunKind kind) const {
    return kind == VLRunKind::execute ? tr("Removing tag data ...") : tr("Writing tag data ...");
}

void RemoveTagsCommand::queueJobs(VLCommandRun& run) {
    auto self = std::static_pointer_cast<RemoveTagsCommand>(shared_from_this());
    const VLRunKind kind = run.kind();
    // The undo run's last answer of the write-error alert, shared by its jobs in order.
    auto answer = std::make_shared<AlertWriteOptions>();
    // A redo removes the tags again only from the files the first run changed: a file it skipped
    // or never reached (Cancel, Stop) has nothing to redo.
    const bool isRedo = kind == VLRunKind::execute && std::exchange(hasRun_, true);
    // The files' read-backs reach the model gathered, not one copy of the list for each file.
    run.submit([self] { self->service_.beginGatheredReadBacks(); });
    for (std::size_t i = 0; i < metas_.size(); ++i) {
        if (kind == VLRunKind::execute && progress().isCancelled())
            break;
        // Nor from a file whose removal an undo has not taken back: it holds it still.
        if (isRedo && (!undoStates_[i] || !restoredByUndo_[i]))
            continue;
        const QString path = vlbridge::infoGetFilepath(metas_[i]);
        const std::uint32_t subsong = metas_[i].infoGetSubsong();
        run.submit([self, kind, i, path, subsong, answer] {
            self->runJob(kind, i, path, subsong, *answer);
        });
    }
    run.submit([self] { self->service_.endGatheredReadBacks(); });
}

void RemoveTagsCommand::runJob(VLRunKind kind, std::size_t index, const QString& path,
                               std::uint32_t subsong, AlertWriteOptions& answer) {
    if (progress().isCancelled() || !countFile(std::int64_t(index), keepUpEvery)) {
        // An undo was to reach only the files that still hold the removal.
        if (kind == VLRunKind::execute || (undoStates_[index] && !restoredByUndo_[index]))
            noteFileNotReached(path);
        return;
    }
    const auto change = [&] { return changeFile(kind, index, path, subsong); };
    if (kind == VLRunKind::undo) {
        // A refused restore can be retried; skipped, the file stays to be restored later.
        if (undoStates_[index] && !restoredByUndo_[index] &&
            restoreAsking(change, path, index + 1 < metas_.size(), answer) == RestoreOutcome::gone)
            restoredByUndo_[index] = 1;  // the file no longer holds the step
        return;
    }
    // A file an undo put back in place of the one this step's undo left is not the step's.
    if (undoStates_[index] && passesPutBackFile(service_, path, undoStates_[index]->writtenState))
        return;
    const std::optional<VLError> error = change();
    if (!error) {
        noteFileChanged();
        return;
    }
    askOnMain([&] { VLErrorService().showErrorAlert(*error, [this] { progress().cancel(); }); });
    noteFileLeft(path);
}

std::optional<VLError> RemoveTagsCommand::changeFile(VLRunKind kind, std::size_t index,
                                                     const QString& path, std::uint32_t subsong) {
    const QUrl url = QUrl::fromLocalFile(path);
    const VLFileBookmarkService::Access access = bookmarks_.startAccess(url);
    if (!access.started)
        return VLError::from(VLFileBookmarkError::accessDenied(url));
    std::optional<VLError> error;
    try {
        // Only this job touches entry `index`; the service points it at the fresh record.
        if (kind == VLRunKind::execute) {
            auto state = std::make_shared<VLTagUndoState>();
            try {
                service_.removeTagsForUndo(path, subsong, metas_[index], *state);
            } catch (...) {
                keepState(index, state);  // a failed read back after the removal
                throw;
            }
            keepState(index, state);
        } else if (const auto& state = undoStates_[index]) {
            service_.restoreTags(path, subsong, *state, metas_[index]);
            restoredByUndo_[index] = 1;
        }
    } catch (...) {
        error = VLError::from(std::current_exception());
    }
    bookmarks_.stopAccess(access.url);
    return error;
}

void RemoveTagsCommand::willAsk() {
    service_.publishGatheredReadBacks();
}

void RemoveTagsCommand::keepState(std::size_t index, std::shared_ptr<const VLTagUndoState> state) {
    if (!state->changed)
        return;
    if (!undoStates_[index] || restoredByUndo_[index]) {
        undoStates_[index] = std::move(state);
        restoredByUndo_[index] = 0;
    }
}

void RemoveTagsCommand::forgetFilesWithoutChange() {
    // A file whose removal an undo took back holds its tags again: no redo removes them.
    for (std::size_t i = 0; i < undoStates_.size(); ++i) {
        if (restoredByUndo_[i]) {
            undoStates_[i] = nullptr;
            restoredByUndo_[i] = 0;
        }
    }
}

bool RemoveTagsCommand::hasFilesToRestore() const {
    return anyUnrestored(undoStates_, restoredByUndo_);
}

QStringList RemoveTagsCommand::unrestoredFiles() const {
    return unrestoredPaths(undoStates_, restoredByUndo_,
                           [this](std::size_t i) { return vlbridge::infoGetFilepath(metas_[i]); });
}

void RemoveTagsCommand::runDidComplete(VLRunKind) {
    if (completionHandler_)
        completionHandler_();
}
