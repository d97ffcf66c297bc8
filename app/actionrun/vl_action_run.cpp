#include "actionrun/vl_action_run.h"

#include <QFileInfo>
#include <QUrl>

#include "base/vl_bridge_qt.h"
#include "base/vl_default_log.h"
#include "base/vl_path_key.h"
#include "commands/vl_folder_access_file_operations.h"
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

// The three steps of one file, from `location` with the record `record`; `wanted` is the
// record whose tags and path the file gets (the working copy forward, the saved copy at undo).
// Answers whether the run goes on.
// `tagState` is the file's entry of the saved tag states: filled forward, put back at undo.
bool applySteps(const VLActionExecutionContext& context, QString location, std::uint32_t subsong,
                const CVLMetaData& wanted, CVLMetaData& record, VLActionRunState& state,
                std::size_t index, VLMovedFolders& movedFolders, VLActionRunPorts& ports,
                bool isUndo) {
    if (context.tagUpdateCount > 0) {
        std::shared_ptr<const VLTagUndoState>& tagState = state.tagStates[index];
        std::optional<VLError> error;
        // An undo leaves alone a file whose write failed: the write changed nothing.
        if (isUndo && tagState) {
            error = ports.restoreActionTags(location, subsong, *tagState, record);
        } else if (!isUndo) {
            error = ports.writeActionResult(location, subsong, wanted, record,
                                            VLTagWriteScope::changes, tagState);
        }
        if (!goesOnAfter(error, ports))
            return false;
    }
    if (context.folderUpdateCount > 0) {
        const QString source = folderOf(location);
        const QString target = folderOf(vlbridge::infoGetFilepath(wanted));
        const VLFolderMoveOutcome outcome = ports.moveActionResult(source, target, movedFolders);
        followMovedEntries(state.metas, outcome, ports);
        location = outcome.locationOf(location);
        if (outcome.result == VLFolderMoveOutcome::Result::moved) {
            movedFolders.append(vlfolderpaths::clean(target));
            // The saved copies name where the files go back to; those that named the folder
            // just moved back follow it.
            if (isUndo) {
                for (CVLMetaData& saved : state.currents) {
                    const QString folder = vlbridge::infoGetFolderpath(saved);
                    const QString moved =
                        vlfolderpaths::replacingLeadingFolder(folder, source, target);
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
    if (context.nameUpdateCount > 0) {
        const QString target = vlbridge::infoGetFilepath(wanted);
        if (!goesOnAfter(ports.renameFile(location, target, record), ports))
            return false;
    }
    return true;
}

}  // namespace

void processFiles(VLActionRunState& state, const VLActionList& actions, VLActionRunPorts& ports) {
    VLMovedFolders movedFolders;
    const auto total = qint64(state.metas.size());
    for (std::size_t i = 0; i < state.metas.size(); ++i) {
        if (ports.isCancelled())
            return;
        ports.countFile(i);
        CVLMetaData& record = state.metas[i];
        // The record as it is now is the state to restore: the model never changes a record in
        // place (a write, rename or move makes a fresh one), so it is kept without a copy.
        state.currents.push_back(record);
        state.tagStates.push_back(nullptr);

        VLActionExecutionContext context;
        context.currentItemIndex = qint64(i);
        context.totalFilesCount = total;
        context.environment = ports.environment();
        const QString path = vlbridge::infoGetFilepath(record);
        if (path.isEmpty()) {
            state.executionContexts.push_back(context);  // keeps undo's pairs aligned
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
            state.executionContexts.push_back(context);
            if (!goesOnAfter(failure, ports))
                return;
            continue;
        }
        state.executionContexts.push_back(context);
        if (!applySteps(context, path, subsong, working, record, state, state.tagStates.size() - 1,
                        movedFolders, ports, false))
            return;
    }
}

void restoreFiles(VLActionRunState& state, VLActionRunPorts& ports) {
    VLMovedFolders movedFolders;
    const std::size_t count = std::min(state.currents.size(), state.executionContexts.size());
    // Last file first: a name that a later file took after an earlier one gave it up is free
    // again when the earlier file goes back to it.
    for (std::size_t i = state.currents.size(); i-- > 0;) {
        if (ports.isCancelled())
            break;
        ports.countFile(state.currents.size() - 1 - i);
        if (i >= count || i >= state.metas.size() || i >= state.tagStates.size() ||
            changesNothing(state.executionContexts[i]))
            continue;
        CVLMetaData& record = state.metas[i];
        const QString path = vlbridge::infoGetFilepath(record);
        if (path.isEmpty())
            continue;
        // The element itself: a folder step below may correct the saved copies first.
        const CVLMetaData& saved = state.currents[i];
        if (!applySteps(state.executionContexts[i], path, record.infoGetSubsong(), saved, record,
                        state, i, movedFolders, ports, true))
            break;
    }
    state.currents.clear();
    state.executionContexts.clear();
    state.tagStates.clear();
}

// ---- The application's ports -------------------------------------------------------------------

VLActionRunServices::VLActionRunServices(VLMetadataService& service,
                                         VLFileBookmarkService& bookmarks, VLProgress& progress,
                                         std::function<void(std::size_t)> countFile)
    : service_(service),
      bookmarks_(bookmarks),
      progress_(progress),
      countFile_(std::move(countFile)) {}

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

std::optional<VLError> VLActionRunServices::restoreActionTags(const QString& filePath,
                                                              std::uint32_t subsong,
                                                              const VLTagUndoState& saved,
                                                              CVLMetaData& record) {
    return changeActionTags(filePath,
                            [&] { service_.restoreTags(filePath, subsong, saved, record); });
}

std::optional<VLError> VLActionRunServices::changeActionTags(const QString& filePath,
                                                             const std::function<void()>& change) {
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
    } catch (...) {
        error = VLError::from(std::current_exception());
    }
    bookmarks_.stopAccess(access.url);
    return error;
}

VLFolderMoveOutcome VLActionRunServices::moveActionResult(const QString& sourceFolder,
                                                          const QString& targetFolder,
                                                          const VLMovedFolders& movedFolders) {
    return ::moveActionResult(sourceFolder, targetFolder, movedFolders, service_, bookmarks_);
}

std::optional<VLError> VLActionRunServices::renameFile(const QString& source, const QString& target,
                                                       CVLMetaData& record) {
    try {
        renameFileWithFolderAccess(source, target, record, service_, bookmarks_);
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
