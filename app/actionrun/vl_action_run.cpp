#include "actionrun/vl_action_run.h"

#include <QFileInfo>
#include <QUrl>
#include <utility>

#include "base/vl_bridge_qt.h"
#include "base/vl_default_log.h"
#include "base/vl_path_key.h"
#include "commands/vl_folder_access_file_operations.h"
#include "commands/vl_rename_files_command.h"
#include "model/vl_metadata_error.h"
#include "model/vl_metadata_service.h"
#include "model/vl_progress.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_operations.h"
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

// The folder step of one file at `location`, which then names where the file is: the file's
// folder goes to the folder of `target`. Answers whether the run goes on.
bool moveFolder(QString& location, const QString& target, VLActionRunState& state,
                VLMovedFolders& movedFolders, VLActionRunPorts& ports, bool isUndo) {
    const QString source = folderOf(location);
    const QString targetFolder = folderOf(target);
    const VLFolderMoveOutcome outcome = ports.moveActionResult(source, targetFolder, movedFolders);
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
    return !ports.isCancelled();
}

// The tag and folder steps of one file, from `location` with the record `record`: `tagStep`
// changes its tags, then its folder goes to the folder of `target` (the working copy's path
// forward, the forward run's target at redo); `location` then names where the file is.
// `nameStepFollows` is cleared when the file's path holds another listed file now. Answers
// whether the run goes on.
bool applyTagAndFolderSteps(const VLActionExecutionContext& context, QString& location,
                            const TagStep& tagStep, const QString& target, CVLMetaData& record,
                            VLActionRunState& state, VLMovedFolders& movedFolders,
                            VLActionRunPorts& ports, bool& nameStepFollows) {
    nameStepFollows = true;
    if (context.tagUpdateCount > 0) {
        const std::optional<VLError> error = tagStep(location);
        if (!goesOnAfter(error, ports))
            return false;
        if (error && ports.lastFileWasReplaced()) {
            nameStepFollows = false;  // the path holds another listed file now: it stays
            return true;
        }
        // The write reached the file where it is now, which another program may have renamed.
        if (!error && !vlbridge::infoGetFilepath(record).isEmpty())
            location = vlbridge::infoGetFilepath(record);
    }
    return context.folderUpdateCount == 0 ||
           moveFolder(location, target, state, movedFolders, ports, false);
}

// The three steps of one file of the forward run, the name step last, whose failure the error
// alert reports (OK goes on, Cancel ends the run). Answers whether the run goes on.
bool applySteps(const VLActionExecutionContext& context, QString location, const TagStep& tagStep,
                const QString& target, CVLMetaData& record, VLActionRunState& state,
                VLMovedFolders& movedFolders, VLActionRunPorts& ports) {
    bool nameStepFollows = true;
    if (!applyTagAndFolderSteps(context, location, tagStep, target, record, state, movedFolders,
                                ports, nameStepFollows))
        return false;
    return !nameStepFollows || context.nameUpdateCount == 0 ||
           goesOnAfter(ports.renameFile(location, target, record), ports);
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
        if (ports.isCancelled() || !ports.countFile(i)) {
            for (std::size_t left = i; left < state.metas.size(); ++left)
                ports.noteFileNotReached(vlbridge::infoGetFilepath(state.metas[left]));
            return;
        }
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
            // Cancel at its alert ends the run at the next file.
            context.tagUpdateCount = context.folderUpdateCount = context.nameUpdateCount = 0;
            beginEntry(state, record, context, path);
            goesOnAfter(failure, ports);
            ports.noteFileLeft(path);
            continue;
        }
        const QString target = vlbridge::infoGetFilepath(working);
        beginEntry(state, record, context, target);
        std::shared_ptr<const VLTagUndoState>& tagState = state.tagStates.back();
        const TagStep write = [&](const QString& location) {
            return ports.writeActionResult(location, subsong, working, record,
                                           VLTagWriteScope::changes, tagState);
        };
        // A step that failed leaves the file without the rest of its change; Cancel at its
        // alert ends the run at the next file.
        const int errorsBefore = ports.errorsShown();
        applySteps(context, path, write, target, record, state, movedFolders, ports);
        if (ports.errorsShown() != errorsBefore)
            ports.noteFileLeft(path);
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
                                   VLActionRunPorts& ports, VLActionRunState::RedoStep& redo,
                                   bool& changed) {
    changed = false;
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
            changed = true;
        }
        return error;
    };
    return ports.restoreAsking(restore, path, skipEnabled, answer);
}

void markRestored(VLActionExecutionContext& context) {
    context.tagUpdateCount = context.folderUpdateCount = context.nameUpdateCount = 0;
}

bool changesSomething(const VLActionExecutionContext& context) {
    return context.tagUpdateCount > 0 || context.folderUpdateCount > 0 ||
           context.nameUpdateCount > 0;
}

// A file's redo step put together from the parts that earlier, partial undo runs took back
// (`earlier`) and those this run took back (`now`): the redo makes them all again.
VLActionRunState::RedoStep joined(const VLActionRunState::RedoStep& earlier,
                                  VLActionRunState::RedoStep now) {
    if (!changesSomething(earlier.context))
        return now;
    now.context.tagUpdateCount += earlier.context.tagUpdateCount;
    now.context.folderUpdateCount += earlier.context.folderUpdateCount;
    now.context.nameUpdateCount += earlier.context.nameUpdateCount;
    if (earlier.context.tagUpdateCount > 0) {
        now.undoneTags = earlier.undoneTags;
        now.keptTags = earlier.keptTags;
    }
    return now;
}

// What undo's name step came to: the file has its old name (or a free one next to it), keeps
// the name the actions gave it for a later undo (Stop, Escape, or a failed search for a free
// name), or keeps it for good (Skip).
enum class NameRestore { back, kept, skipped };

// Undo's name step: gives the file at `location` its old path `target`. A refusal (the name
// taken, the folder gone or locked) asks the rename question: Rename moves the file to a free
// name next to its old one ("a 2.mp3"), Skip keeps the file's name, Stop ends the run.
NameRestore restoreNameAsking(const QString& location, const QString& target, CVLMetaData& record,
                              bool skipEnabled, AlertRenameOptions& answer,
                              VLActionRunPorts& ports) {
    const std::optional<VLError> error = ports.renameFile(location, target, record);
    if (!error)
        return NameRestore::back;
    // A free name helps only a file that is still where the run found it.
    const bool renameHelps = vlfileops::exists(location);
    if (!answer.contains(AlertRenameOptions::applyToAll()))
        answer = ports.askAboutNameRestore(*error, skipEnabled, renameHelps);
    if (answer.contains(AlertRenameOptions::stop()))
        return NameRestore::kept;
    if (answer.contains(AlertRenameOptions::third())) {
        if (!renameHelps)
            return NameRestore::kept;
        const std::optional<VLError> failed = ports.renameToFreeName(location, target, record);
        if (!failed)
            return NameRestore::back;
        ports.showActionError(*failed);
        return NameRestore::kept;
    }
    return NameRestore::skipped;
}

// After the name step of file `index` did not give the file its name back: the tags the undo
// run restored go back to what the actions wrote, so that the file stays whole as the actions
// left it. Answers whether it does; where the tags cannot go back again (the alert says why),
// they count as taken back and `done` holds them for the redo.
bool keepActionTags(VLActionRunState& state, std::size_t index, const QString& location,
                    VLActionRunState::RedoStep& done, VLActionRunPorts& ports) {
    if (!done.undoneTags)
        return true;
    CVLMetaData& record = state.metas[index];
    std::shared_ptr<const VLTagUndoState> redone;
    const std::optional<VLError> error = ports.restoreActionTags(location, record.infoGetSubsong(),
                                                                 *done.undoneTags, record, redone);
    if (!error) {
        if (redone)
            state.tagStates[index] = std::move(redone);
        state.pendingRedoTags[index] = nullptr;
        done.undoneTags = nullptr;
        return true;
    }
    ports.showActionError(*error);
    done.context.tagUpdateCount = state.executionContexts[index].tagUpdateCount;
    state.executionContexts[index].tagUpdateCount = 0;
    return false;
}

void clearEntries(VLActionRunState& state) {
    state.currents.clear();
    state.executionContexts.clear();
    state.tagStates.clear();
    state.pendingRedoTags.clear();
    state.targets.clear();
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
    AlertRenameOptions nameAnswer;
    const std::size_t count = std::min(state.currents.size(), state.executionContexts.size());
    // A file the undo does not reach has nothing to redo; a file an earlier, partial undo run
    // took back (wholly or in part) keeps its step.
    state.redoSteps.resize(count);
    // Last file first: a name that a later file took after an earlier one gave it up is free
    // again when the earlier file goes back to it.
    for (std::size_t i = count; i-- > 0;) {
        if (ports.isCancelled()) {
            for (std::size_t left = i + 1; left-- > 0;) {
                if (isUndoable(state, left))
                    ports.noteFileNotReached(vlbridge::infoGetFilepath(state.metas[left]));
            }
            break;
        }
        ports.countFile(count - 1 - i);
        if (!isUndoable(state, i))
            continue;
        CVLMetaData& record = state.metas[i];
        const QString path = vlbridge::infoGetFilepath(record);
        VLActionExecutionContext& left = state.executionContexts[i];
        VLActionRunState::RedoStep redo;
        redo.context = left;
        redo.target = i < state.targets.size() ? state.targets[i] : path;
        // Refused and skipped, or stopped: the file stays as the command left it, all of its
        // steps to be taken back by a later undo. Gone: nothing is left to take back or redo.
        bool tagsChanged = false;
        const VLRestoreOutcome tags =
            restoreTagsAsking(state, i, path, i > 0, answer, ports, redo, tagsChanged);
        if (tags == VLRestoreOutcome::gone)
            markRestored(left);
        if (tags != VLRestoreOutcome::done)
            continue;
        // The tags are back; the restore reached the file where it is now.
        QString location =
            vlbridge::infoGetFilepath(record).isEmpty() ? path : vlbridge::infoGetFilepath(record);
        // What this run took back of the file, should its name stay.
        VLActionRunState::RedoStep done = redo;
        done.context = {};
        done.undoneTags = tagsChanged ? redo.undoneTags : nullptr;
        // Taken before the folder step, which may correct the saved copies.
        const QString savedPath = vlbridge::infoGetFilepath(state.currents[i]);
        bool goesOn = true;
        if (left.folderUpdateCount > 0) {
            goesOn = moveFolder(location, savedPath, state, movedFolders, ports, true);
            done.context.folderUpdateCount = std::exchange(left.folderUpdateCount, 0);
        }
        const NameRestore name =
            !goesOn ? NameRestore::kept
            : left.nameUpdateCount == 0
                ? NameRestore::back
                : restoreNameAsking(location, savedPath, record, i > 0, nameAnswer, ports);
        if (name == NameRestore::back) {
            state.redoSteps[i] = joined(state.redoSteps[i], std::move(redo));
            markRestored(left);
            continue;
        }
        ports.noteFileLeft(location);
        // The file keeps the name the actions gave it, and with it their tags.
        const bool whole = keepActionTags(state, i, location, done, ports) &&
                           !changesSomething(done.context) &&
                           !changesSomething(state.redoSteps[i].context);
        if (name == NameRestore::skipped && whole) {
            // Skip counts the step as undone for the file, which stays as the actions left it:
            // its redo changes nothing, and the undo after it takes the change back.
            redo.undoneTags = nullptr;
            redo.keptTags = state.tagStates[i];
            redo.keptCurrent = state.currents[i];
            state.redoSteps[i] = std::move(redo);
            markRestored(left);
            state.keptNames.push_back({location, savedPath});
            continue;
        }
        state.redoSteps[i] = joined(state.redoSteps[i], std::move(done));
    }
    if (!hasFilesToRestore(state))
        clearEntries(state);
}

namespace {

// After the redo's name step did not give the file the name the actions gave it: the tags the
// redo wrote go back to what the undo left, so that the file stays whole as the undo left it,
// and `kept` is its step for a later redo. False (the file counts as redone, its undo taking
// back the tags) when the tags cannot go back (the alert says why).
bool keepUndoneTags(VLActionRunState& state, const QString& location, CVLMetaData& record,
                    VLActionRunState::RedoStep& kept, VLActionRunPorts& ports) {
    const std::shared_ptr<const VLTagUndoState>& written = state.tagStates.back();
    // The redo wrote tags where it took the undo's state up (pending emptied).
    if (kept.context.tagUpdateCount == 0 || !kept.undoneTags || state.pendingRedoTags.back())
        return true;
    std::shared_ptr<const VLTagUndoState> undone;
    const std::optional<VLError> error =
        ports.restoreActionTags(location, record.infoGetSubsong(), *written, record, undone);
    if (error) {
        ports.showActionError(*error);
        return false;
    }
    if (undone)
        kept.undoneTags = std::move(undone);
    return true;
}

}  // namespace

void redoFiles(VLActionRunState& state, VLActionRunPorts& ports) {
    VLMovedFolders movedFolders;
    AlertRenameOptions nameAnswer;
    const std::vector<VLActionRunState::RedoStep> steps = std::exchange(state.redoSteps, {});
    // The undo took back every file: no entry of the runs before holds anything to take back.
    clearEntries(state);
    // A file's step that this run does not make (not reached, or the file left as the undo left
    // it) stays at the file's position for a later redo.
    const std::size_t count = std::min(steps.size(), state.metas.size());
    state.redoSteps.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const VLActionRunState::RedoStep& step = steps[i];
        CVLMetaData& record = state.metas[i];
        const QString path = vlbridge::infoGetFilepath(record);
        beginEntry(state, step.keptCurrent ? *step.keptCurrent : record, step.context, step.target);
        VLActionExecutionContext& entry = state.executionContexts.back();
        std::shared_ptr<const VLTagUndoState>& tagState = state.tagStates.back();
        std::shared_ptr<const VLTagUndoState>& pending = state.pendingRedoTags.back();
        tagState = step.keptTags;
        pending = step.undoneTags;
        const auto keepStep = [&](VLActionRunState::RedoStep kept) {
            markRestored(entry);
            state.redoSteps[i] = std::move(kept);
        };
        if (ports.isCancelled()) {
            if (!path.isEmpty() && !changesNothing(step.context))
                ports.noteFileNotReached(path);
            keepStep(step);
            continue;
        }
        ports.countFile(i);
        if (path.isEmpty() || changesNothing(step.context))
            continue;
        // Not the file the undo left: none of the file's steps is made, and its undo has none
        // to take back.
        if (step.undoneTags && ports.passesPutBackFile(path, step.undoneTags->writtenState)) {
            markRestored(entry);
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
        QString location = path;
        bool nameStepFollows = true;
        if (!applyTagAndFolderSteps(step.context, location, restore, step.target, record, state,
                                    movedFolders, ports, nameStepFollows)) {
            // Ended at the tag or folder step's alert: a file whose folder did not move has not
            // changed, and its step stays.
            if (step.context.folderUpdateCount == 0) {
                keepStep(step);
                ports.noteFileLeft(location);
            } else {
                ports.noteFileChanged();
            }
            continue;
        }
        if (nameStepFollows && step.context.nameUpdateCount > 0) {
            const NameRestore name =
                restoreNameAsking(location, step.target, record, i + 1 < count, nameAnswer, ports);
            VLActionRunState::RedoStep kept = step;
            if (name != NameRestore::back && step.context.folderUpdateCount == 0 &&
                keepUndoneTags(state, location, record, kept, ports)) {
                // The file keeps the name and the tags the undo gave it.
                keepStep(std::move(kept));
                ports.noteFileLeft(location);
                if (name == NameRestore::skipped)
                    state.keptNames.push_back({location, step.target});
                continue;
            }
        }
        ports.noteFileChanged();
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
    ++errorsShown_;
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

AlertRenameOptions VLActionRunServices::askAboutNameRestore(const VLError& error, bool skipEnabled,
                                                            bool renameOffered) {
    Q_ASSERT(!vlmain::isMainThread());
    const AlertRenameOptions answer = vlmain::invokeAndWait([&] {
        return VLErrorService().showNameRestoreErrorAlert(error, skipEnabled, false, renameOffered);
    });
    if (answer.contains(AlertRenameOptions::stop()))
        progress_.cancel();
    return answer;
}

std::optional<VLError> VLActionRunServices::renameToFreeName(const QString& source,
                                                             const QString& target,
                                                             CVLMetaData& record) {
    const int limit = RenameFilesCommand::defaultFreeNameSearchLimit;
    try {
        if (renameFileToFreeNameWithFolderAccess(source, target, limit, record, service_,
                                                 bookmarks_, madeFolders_))
            return std::nullopt;
    } catch (...) {
        return VLError::from(std::current_exception());
    }
    return RenameFilesCommand::freeNameSearchExhaustedError(target, limit);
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
