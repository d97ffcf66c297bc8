// The two undoable commands that run actions over the selected files: QuickActionCommand runs
// one configured action, ActionGroupsCommand a node of the action-groups tree (an action group,
// or a category with everything below it). Both are the same frame (vl_undoable_command.h)
// around one background run per execute, undo and redo (vl_action_run.h): execute applies the
// actions, undo puts back what that run changed, and each redo takes back what the undo did,
// without applying the actions again: tags only where the file still holds what the undo left,
// files moved and renamed where the first run took them. The folders a run made for the files
// go again with the opposite run once they are empty (vl_made_folders.h).
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "actionrun/vl_action_run.h"
#include "actions/vl_action_groups_node.h"
#include "commands/vl_made_folders.h"
#include "commands/vl_undoable_command.h"

class VLFileBookmarkService;
class VLMetadataService;

// The frame shared by both commands.
class VLActionRunCommand : public ActionCommand {
public:
    using CompletionHandler = std::function<void()>;

    // The quick action's localised name, or the action group's title.
    QString undoActionName() const override { return undoActionName_; }
    const std::vector<CVLMetaData>& metas() const { return state_.metas; }
    const std::vector<CVLMetaData>& currents() const { return state_.currents; }
    const std::vector<VLActionExecutionContext>& executionContexts() const {
        return state_.executionContexts;
    }

protected:
    // `bookmarks`: the folder-access service (none: the shared one).
    VLActionRunCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                       QString undoActionName, QUndoStack* undoManager,
                       std::shared_ptr<VLProgressSheet> progress, VLOperationLock& operationLock,
                       CompletionHandler completionHandler, VLFileBookmarkService* bookmarks);

    // The actions of one forward run, made once at its start.
    virtual VLActionList actionsForRun() const = 0;

    QString queueLabelSuffix() const override { return QStringLiteral(".ActionsQueue"); }
    QString sheetMessage(VLRunKind kind) const override;
    std::int64_t unitCount() const override { return std::int64_t(state_.metas.size()); }
    void queueJobs(VLCommandRun& run) override;
    void runDidComplete(VLRunKind kind) override;
    // A redo keeps the steps of the files it did not change (vl_action_run.h): one stopped
    // before any runs again.
    bool canRedoAgainAfterStop() const override { return true; }
    bool hasFilesToRestore() const override { return ::hasFilesToRestore(state_); }
    QStringList unrestoredFiles() const override { return ::filesToRestore(state_); }
    // What the undo runs took back, and what a stopped redo did not make again, is not redone.
    void forgetFilesWithoutChange() override { state_.redoSteps.clear(); }

private:
    static std::function<bool(std::size_t)> countFiles(
        const std::shared_ptr<VLActionRunCommand>& self);

    VLMetadataService& service_;
    VLFileBookmarkService& bookmarks_;
    VLActionRunState state_;
    // Touched only by the runs' jobs, one run at a time.
    VLMadeFolders madeFolders_;
    bool hasRun_ = false;
    QString undoActionName_;
    CompletionHandler completionHandler_;
};

class QuickActionCommand : public VLActionRunCommand {
public:
    QuickActionCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                       std::shared_ptr<VLAction> action, QUndoStack* undoManager,
                       std::shared_ptr<VLProgressSheet> progress, VLOperationLock& operationLock,
                       CompletionHandler completionHandler,
                       VLFileBookmarkService* bookmarks = nullptr);

    const VLAction& action() const { return *action_; }

protected:
    VLActionList actionsForRun() const override { return {action_}; }

private:
    std::shared_ptr<VLAction> action_;
};

class ActionGroupsCommand : public VLActionRunCommand {
public:
    ActionGroupsCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                        std::shared_ptr<VLActionGroupsNode> actionGroup, QUndoStack* undoManager,
                        std::shared_ptr<VLProgressSheet> progress, VLOperationLock& operationLock,
                        CompletionHandler completionHandler,
                        VLFileBookmarkService* bookmarks = nullptr);

    const std::shared_ptr<VLActionGroupsNode>& actionGroup() const { return actionGroup_; }

    // A category: the actions of its children, depth first in tree order; any other node: its
    // own actions in order (none for a separator).
    static VLActionList actions(const VLActionGroupsNode& node);

protected:
    VLActionList actionsForRun() const override { return actions(*actionGroup_); }

private:
    std::shared_ptr<VLActionGroupsNode> actionGroup_;
};
