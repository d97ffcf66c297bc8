#include "actionrun/vl_action_run.h"

#include <QFileInfo>
#include <QUrl>
#include <utility>

#include "base/vl_bridge_qt.h"
#include "base/vl_default_log.h"
#include "base/vl_path_key.h"
#include "commands/vl_folder_access_file_operations.h"
#include "model/vl_metadata_error.h"
#include "model/vl_metadata_service.h"
#include "model/vl_progress.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_serial_queue.h"

namespace {

QString folderOf(const QString& filePath) {
    return QFileInfo(filePath).absolutePath();
}

bool changesNothing(const VLActionExecutionContext& context) {
    return context.tagUpdateCount == 0 && context.folderUpdateCount == 0 &&
           context.nameUpdateCount == 0;
}

CVLMetaData savedCopy(const CVLMetaData& record) {
    CVLMetaData copy;
    copy.copy(record);
    return copy;
}

// After a folder step: every record of the run whose file moved with an entry follows it, so
// that each record names where its file is (later files of the run included).
void followMovedEntries(std::vector<CVLMetaData>& metas, const VLFolderMoveOutcome& outcome,
                        VLActionRunPorts& ports) {
    if (outcome.movedEntries.empty())
        return;
    for (CVLMetaData& record : metas) {
        const QString path = vlbridge::infoGetFilepath(record);
        if (path.isEmpty())
            continue;
        const QString location = outcome.locationOf(path);
        if (location != path)
            ports.followRecord(record, location);
    }
}

// Shows the error; answers whether the run goes on.
bool goesOnAfter(const std::optional<VLError>& error, VLActionRunPorts& ports) {
    if (error)
        ports.showActionError(*error);
    return !(error && ports.isCancelled());
}

// The tag step of one file, given where the file is; its error, if any.
using TagStep = std::function<std::optional<VLError>(const QString& location)>;

// The three steps of one file, from `location` with the record `record`: `tagStep` changes its
// tags, then the file goes to `target` (the working copy's path forward, the saved copy's at
// undo, the forward run's target at redo). Answers whether the run goes on.
bool applySteps(const VLActionExecutionContext& context, QString location, const TagStep& tagStep,
                const QString& target, CVLMetaData& record, VLActionRunState& state,
                VLMovedFolders& movedFolders, VLActionRunPorts& ports, bool isUndo) {
    if (context.tagUpdateCount > 0) {
        const std::optional<VLError> error = tagStep(location);
        if (!goesOnAfter(error, ports))
            return false;
        if (error && ports.lastFileWasReplaced())
            return true;  // the path holds another listed file now: it stays where it is
        // The write reached the file where it is now, which another program may have renamed.
        if (!error && !vlbridge::infoGetFilepath(record).isEmpty())
            location = vlbridge::infoGetFilepath(record);
    }
    if (context.folderUpdateCount > 0) {
        const QString source = folderOf(location);
        const QString targetFolder = folderOf(target);
        const VLFolderMoveOutcome outcome =
            ports.moveActionResult(source, targetFolder, movedFolders);
        followMovedEntries(state.metas, outcome, ports);
        location = outcome.locationOf(location);
        if (outcome.result == VLFolderMoveOutcome::Result::moved) {
            movedFolders.append(vlfolderpaths::clean(targetFolder));
            // The saved copies name where the files go back to; those that named the folder
            // just moved back follow it.
            if (isUndo) {
                for (CVLMetaData& saved : state.currents) {
                    const QString folder = vlbridge::infoGetFolderpath(saved);
                    const QString moved =
                        vlfolderpaths::replacingLeadingFolder(folder, source, targetFolder);
                    if (folder.isEmpty() || moved == folder)
                        continue;
                    // A saved record may be shared with the model, which never changes one.
                    saved = savedCopy(saved);
                    vlbridge::infoSetFolderpath(saved, moved);
                }
            }
        }
        if (outcome.error)
            ports.showActionError(*outcome.error);
        if (ports.isCancelled())
            return false;
    }
    if (context.nameUpdateCount > 0 &&
        !goesOnAfter(ports.renameFile(location, target, record), ports))
        return false;
    return true;
}

// Starts the file's entries of a forward or redo run: the record as it is now is the state to
// restore (the model never changes a record in place: a write, rename or move makes a fresh
// one, so it is kept without a copy).
void beginEntry(VLActionRunState& state, const CVLMetaData& record,
                const VLActionExecutionContext& context, const QString& target) {
    state.currents.push_back(record);
    state.executionContexts.push_back(context);
    state.tagStates.push_back(nullptr);
    state.pendingRedoTags.push_back(nullptr);
    state.targets.push_back(target);
}

}  // namespace

void processFiles(VLActionRunState& state, const VLActionList& actions, VLActionRunPorts& ports) {
    VLMovedFolders movedFolders;
    const auto total = qint64(state.metas.size());
    for (std::size_t i = 0; i < state.metas.size(); ++i) {
        if (ports.isCancelled())
            return;
        if (!ports.countFile(i))
            return;
        CVLMetaData& record = state.metas[i];
        VLActionExecutionContext context;
        context.currentItemIndex = qint64(i);
        context.totalFilesCount = total;
        context.environment = ports.environment();
        const QString path = vlbridge::infoGetFilepath(record);
        if (path.isEmpty()) {
            beginEntry(state, record, context, path);  // keeps undo's pairs aligned
            continue;
        }
        const std::uint32_t subsong = record.infoGetSubsong();
        CVLMetaData working = savedCopy(record);
        std::optional<VLError> failure;
        try {
            for (const std::shared_ptr<VLAction>& action : actions) action->apply(working, context);
        } catch (const std::exception& error) {
            failure = VLError::from(error);
        }
        if (failure) {
            // A half-applied list is not carried out: the file stays as it is, undo skips it.
            context.tagUpdateCount = context.folderUpdateCount = context.nameUpdateCount = 0;
            beginEntry(state, record, context, path);
            if (!goesOnAfter(failure, ports))
                return;
            continue;
        }
        const QString target = vlbridge::infoGetFilepath(working);
        beginEntry(state, record, context, target);
        std::shared_ptr<const VLTagUndoState>& tagState = state.tagStates.back();
        const TagStep write = [&](const QString& location) {
            return ports.writeActionResult(location, subsong, working, record,
                                           VLTagWriteScope::changes, tagState);
        };
        if (!applySteps(context, path, write, target, record, state, movedFolders, ports, false))
            return;
    }
}

namespace {

bool isUndoable(const VLActionRunState& state, std::size_t index) {
    return index < state.executionContexts.size() && index < state.metas.size() &&
           index < state.tagStates.size() && !changesNothing(state.executionContexts[index]) &&
           !vlbridge::infoGetFilepath(state.metas[index]).isEmpty();
}

// Undo's tag step of one file at `path`: puts back what the forward write changed, asking with
// the write alert when that is refused (Retry, Skip, Stop), and keeps in `redo` what the redo
// then takes back. A file whose write failed is left alone: the write changed nothing. Answers
// whether the file's tags are back, or the file is gone and was passed.
VLRestoreOutcome restoreTagsAsking(VLActionRunState& state, std::size_t index, const QString& path,
                                   bool skipEnabled, AlertWriteOptions& answer,
                                   VLActionRunPorts& ports, VLActionRunState::RedoStep& redo) {
    const std::shared_ptr<const VLTagUndoState>& written = state.tagStates[index];
    redo.keptTags = written;
    redo.undoneTags = index < state.pendingRedoTags.size() ? state.pendingRedoTags[index] : nullptr;
    if (state.executionContexts[index].tagUpdateCount == 0 || !written)
        return VLRestoreOutcome::done;
    CVLMetaData& record = state.metas[index];
    const std::uint32_t subsong = record.infoGetSubsong();
    const auto restore = [&]() -> std::optional<VLError> {
        std::shared_ptr<const VLTagUndoState> undone;
        const std::optional<VLError> error =
            ports.restoreActionTags(path, subsong, *written, record, undone);
        if (undone) {
            redo.undoneTags = std::move(undone);
            redo.keptTags = nullptr;
        }
        return error;
    };
    return ports.restoreAsking(restore, path, skipEnabled, answer);
}

void markRestored(VLActionExecutionContext& context) {
    context.tagUpdateCount = context.folderUpdateCount = context.nameUpdateCount = 0;
}

}  // namespace

bool hasFilesToRestore(const VLActionRunState& state) {
    for (std::size_t i = 0; i < state.currents.size(); ++i) {
        if (isUndoable(state, i))
            return true;
    }
    return false;
}

QStringList filesToRestore(const VLActionRunState& state) {
    QStringList paths;
    for (std::size_t i = 0; i < state.currents.size(); ++i) {
        if (isUndoable(state, i))
            paths.append(vlbridge::infoGetFilepath(state.metas[i]));
    }
    return paths;
}

void restoreFiles(VLActionRunState& state, VLActionRunPorts& ports) {
    VLMovedFolders movedFolders;
    AlertWriteOptions answer;
    const std::size_t count = std::min(state.currents.size(), state.executionContexts.size());
    // A file the undo does not reach has nothing to redo; a file an earlier, partial undo run
    // took back keeps its step.
    state.redoSteps.resize(count);
    // Last file first: a name that a later file took after an earlier one gave it up is free
    // again when the earlier file goes back to it.
    for (std::size_t i = count; i-- > 0;) {
        if (ports.isCancelled())
            break;
        ports.countFile(count - 1 - i);
        if (!isUndoable(state, i))
            continue;
        CVLMetaData& record = state.metas[i];
        const QString path = vlbridge::infoGetFilepath(record);
        VLActionRunState::RedoStep redo;
        redo.context = state.executionContexts[i];
        redo.target = i < state.targets.size() ? state.targets[i] : path;
        // Refused and skipped, or stopped: the file stays as the command left it, all of its
        // steps to be taken back by a later undo. Gone: nothing is left to take back or redo.
        const VLRestoreOutcome tags = restoreTagsAsking(state, i, path, i > 0, answer, ports, redo);
        if (tags == VLRestoreOutcome::gone)
            markRestored(state.executionContexts[i]);
        if (tags != VLRestoreOutcome::done)
            continue;
        // The tags are back; the restore reached the file where it is now.
        const TagStep tagsAreBack = [](const QString&) { return std::optional<VLError>(); };
        const QString location =
            vlbridge::infoGetFilepath(record).isEmpty() ? path : vlbridge::infoGetFilepath(record);
        // The element itself: a folder step below may correct the saved copies first.
        const CVLMetaData& saved = state.currents[i];
        const bool goesOn =
            applySteps(state.executionContexts[i], location, tagsAreBack,
                       vlbridge::infoGetFilepath(saved), record, state, movedFolders, ports, true);
        state.redoSteps[i] = std::move(redo);
        markRestored(state.executionContexts[i]);
        if (!goesOn)
            break;
    }
    if (hasFilesToRestore(state))
        return;
    state.currents.clear();
    state.executionContexts.clear();
    state.tagStates.clear();
    state.pendingRedoTags.clear();
    state.targets.clear();
}

void redoFiles(VLActionRunState& state, VLActionRunPorts& ports) {
    VLMovedFolders movedFolders;
    const std::vector<VLActionRunState::RedoStep> steps = std::exchange(state.redoSteps, {});
    for (std::size_t i = 0; i < steps.size() && i < state.metas.size(); ++i) {
        if (ports.isCancelled())
            return;
        ports.countFile(i);
        const VLActionRunState::RedoStep& step = steps[i];
        CVLMetaData& record = state.metas[i];
        const QString path = vlbridge::infoGetFilepath(record);
        beginEntry(state, record, step.context, step.target);
        std::shared_ptr<const VLTagUndoState>& tagState = state.tagStates.back();
        std::shared_ptr<const VLTagUndoState>& pending = state.pendingRedoTags.back();
        tagState = step.keptTags;
        pending = step.undoneTags;
        if (path.isEmpty() || changesNothing(step.context))
            continue;
        // Not the file the undo left: none of the file's steps is made, and its undo has none
        // to take back.
        if (step.undoneTags && ports.passesPutBackFile(path, step.undoneTags->writtenState)) {
            markRestored(state.executionContexts.back());
            continue;
        }
        const TagStep restore = [&](const QString& location) -> std::optional<VLError> {
            if (!step.undoneTags)
                return std::nullopt;
            std::shared_ptr<const VLTagUndoState> redone;
            const std::optional<VLError> error = ports.restoreActionTags(
                location, record.infoGetSubsong(), *step.undoneTags, record, redone);
            if (redone) {
                tagState = std::move(redone);
                pending = nullptr;
            }
            return error;
        };
        if (!applySteps(step.context, path, restore, step.target, record, state, movedFolders,
                        ports, false))
            return;
    }
}

// ---- The application's ports -------------------------------------------------------------------

VLActionRunServices::VLActionRunServices(VLMetadataService& service,
                                         VLFileBookmarkService& bookmarks, VLProgress& progress,
                                         std::function<bool(std::size_t)> countFile,
                                         std::vector<VLMadeFolder>* madeFolders)
    : service_(service),
      bookmarks_(bookmarks),
      progress_(progress),
      countFile_(std::move(countFile)),
      madeFolders_(madeFolders) {}

bool VLActionRunServices::isCancelled() const {
    return progress_.isCancelled();
}

void VLActionRunServices::showActionError(const VLError& error) {
    // The worker waits for the answer; the alert belongs to the main thread, which must not be
    // the one waiting.
    Q_ASSERT(!vlmain::isMainThread());
    VLProgress& progress = progress_;
    vlmain::invokeAndWait(
        [&] { VLErrorService().showErrorAlert(error, [&progress] { progress.cancel(); }); });
}

VLRestoreOutcome VLActionRunPorts::restoreAsking(
    const std::function<std::optional<VLError>()>& attempt, const QString&, bool skipEnabled,
    AlertWriteOptions& answer) {
    const auto ask = [&](const VLError& error, bool applyToAllOn) {
        return askAboutRestore(error, skipEnabled, applyToAllOn);
    };
    return retryUntilDone(attempt, ask, answer) ? VLRestoreOutcome::done : VLRestoreOutcome::left;
}

VLRestoreOutcome VLActionRunServices::restoreAsking(
    const std::function<std::optional<VLError>()>& attempt, const QString& path, bool skipEnabled,
    AlertWriteOptions& answer) {
    if (restoreAsking_)
        return restoreAsking_(attempt, path, skipEnabled, answer);
    return VLActionRunPorts::restoreAsking(attempt, path, skipEnabled, answer);
}

AlertWriteOptions VLActionRunServices::askAboutRestore(const VLError& error, bool skipEnabled,
                                                       bool applyToAllOn) {
    Q_ASSERT(!vlmain::isMainThread());
    const AlertWriteOptions answer = vlmain::invokeAndWait(
        [&] { return VLErrorService().showWriteErrorAlert(error, skipEnabled, applyToAllOn); });
    if (answer.contains(AlertWriteOptions::stop()))
        progress_.cancel();
    return answer;
}

std::optional<VLError> VLActionRunServices::writeActionResult(
    const QString& filePath, std::uint32_t subsong, const CVLMetaData& processed,
    CVLMetaData& record, VLTagWriteScope scope, std::shared_ptr<const VLTagUndoState>& saved) {
    auto state = std::make_shared<VLTagUndoState>();
    const CVLMetaData base = record;  // `record` is pointed at the read back
    const std::optional<VLError> error = changeActionTags(filePath, [&] {
        service_.writeTagChanges(filePath, subsong, processed, base, record, scope, *state);
    });
    saved = state->changed ? std::move(state) : nullptr;
    return error;
}

std::optional<VLError> VLActionRunServices::restoreActionTags(
    const QString& filePath, std::uint32_t subsong, const VLTagUndoState& saved,
    CVLMetaData& record, std::shared_ptr<const VLTagUndoState>& undone) {
    auto state = std::make_shared<VLTagUndoState>();
    const std::optional<VLError> error = changeActionTags(
        filePath, [&] { service_.restoreTags(filePath, subsong, saved, record, *state); });
    undone = state->changed ? std::move(state) : nullptr;
    return error;
}

std::optional<VLError> VLActionRunServices::changeActionTags(const QString& filePath,
                                                             const std::function<void()>& change) {
    lastFileWasReplaced_ = false;
    const QUrl url = QUrl::fromLocalFile(filePath);
    const VLFileBookmarkService::Access access = bookmarks_.startAccess(url);
    if (!access.started) {
        qCInfo(vlDefaultLog, "Cannot access action write file %s via secure bookmark",
               qUtf8Printable(url.toString(QUrl::FullyEncoded)));
        return VLError::from(VLFileBookmarkError::accessDenied(url));
    }
    std::optional<VLError> error;
    try {
        change();
    } catch (const VLMetadataError& refusal) {
        lastFileWasReplaced_ = refusal.code() == VLMetadataError::Code::renamedOrReplaced;
        error = VLError::from(std::current_exception());
    } catch (...) {
        error = VLError::from(std::current_exception());
    }
    bookmarks_.stopAccess(access.url);
    return error;
}

VLFolderMoveOutcome VLActionRunServices::moveActionResult(const QString& sourceFolder,
                                                          const QString& targetFolder,
                                                          const VLMovedFolders& movedFolders) {
    return ::moveActionResult(sourceFolder, targetFolder, movedFolders, service_, bookmarks_,
                              madeFolders_);
}

std::optional<VLError> VLActionRunServices::renameFile(const QString& source, const QString& target,
                                                       CVLMetaData& record) {
    try {
        renameFileWithFolderAccess(source, target, record, service_, bookmarks_, madeFolders_);
    } catch (...) {
        return VLError::from(std::current_exception());
    }
    return std::nullopt;
}

void VLActionRunServices::followRecord(CVLMetaData& record, const QString& filePath) {
    const auto snapshot = service_.snapshot();
    const auto found = snapshot->filePathsToModelIndexes.constFind(vlpath::key(filePath));
    if (found != snapshot->filePathsToModelIndexes.cend()) {
        record = snapshot->metadatas[std::size_t(found.value())];
        return;
    }
    CVLMetaData fresh = savedCopy(record);
    fresh.setIndex(record.index());
    vlbridge::infoSetFolderpath(fresh, vlpath::folderPath(filePath));
    vlbridge::infoSetFilename(fresh, vlpath::fileName(filePath));
    record = fresh;
}

CVLMetaDataStore& VLActionRunServices::payloadStore() {
    return service_.metaDataStore();
}

std::optional<QUrl> VLActionRunServices::startFolderAccess(const QUrl& folder,
                                                           VLFileBookmarkAccessIntent intent) {
    bookmarks_.requestAccess(folder, intent);
    const VLFileBookmarkService::Access access = bookmarks_.startAccess(folder);
    if (!access.started)
        return std::nullopt;
    return access.url;
}

void VLActionRunServices::stopFolderAccess(const QUrl& url) {
    bookmarks_.stopAccess(url);
}

void VLActionRunServices::reportError(const VLError& error) {
    vlmain::invokeAndWait([&error] { VLErrorService().presentError(error); });
}
