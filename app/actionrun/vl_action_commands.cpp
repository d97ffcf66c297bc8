#include "actionrun/vl_action_commands.h"

#include <QCoreApplication>
#include <utility>

#include "model/vl_metadata_service.h"
#include "platform/vl_file_bookmark_service.h"

VLActionRunCommand::VLActionRunCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                                       QString undoActionName, QUndoStack* undoManager,
                                       std::shared_ptr<VLProgressSheet> progress,
                                       VLOperationLock& operationLock,
                                       CompletionHandler completionHandler,
                                       VLFileBookmarkService* bookmarks)
    : ActionCommand(undoManager, std::move(progress), operationLock),
      service_(service),
      bookmarks_(bookmarks != nullptr ? *bookmarks : VLFileBookmarkService::shared()),
      undoActionName_(std::move(undoActionName)),
      completionHandler_(std::move(completionHandler)) {
    state_.metas = std::move(metas);
}

QString VLActionRunCommand::sheetMessage(VLRunKind) const {
    return QCoreApplication::translate("ActionGroupsCommand", "Applying actions ...");
}

std::function<bool(std::size_t)> VLActionRunCommand::countFiles(
    const std::shared_ptr<VLActionRunCommand>& self) {
    // Every count waits for the sheet, which keeps up with a run of files that need nothing done
    // and decides whether a Cancel pressed meanwhile stops the run before the file.
    return [self](std::size_t position) {
        return self->countFile(std::int64_t(position), keepUpEvery);
    };
}

void VLActionRunCommand::queueJobs(VLCommandRun& run) {
    auto self = std::static_pointer_cast<VLActionRunCommand>(shared_from_this());
    if (run.kind() == VLRunKind::undo) {
        // Undo counts the files the last forward run reached, not every target.
        progress().setTotalUnitCount(std::int64_t(state_.currents.size()));
        run.submit([self] {
            VLActionRunServices ports(self->service_, self->bookmarks_, self->progress(),
                                      countFiles(self),
                                      self->madeFolders_.listFor(VLRunKind::undo));
            // A file that is gone is passed as every command's undo passes it.
            ports.setRestoreAsking([self](const auto& attempt, const QString& path,
                                          bool skipEnabled, AlertWriteOptions& answer) {
                return self->restoreAsking(attempt, path, skipEnabled, answer);
            });
            restoreFiles(self->state_, ports);
            self->madeFolders_.takeBackAfter(VLRunKind::undo);
        });
        return;
    }
    const bool isRedo = std::exchange(hasRun_, true);
    run.submit([self, isRedo] {
        VLActionRunServices ports(self->service_, self->bookmarks_, self->progress(),
                                  countFiles(self), self->madeFolders_.listFor(VLRunKind::execute));
        ports.setPassesPutBackFile([self](const QString& path, const std::string& state) {
            return self->passesPutBackFile(self->service_, path, state);
        });
        if (isRedo)
            redoFiles(self->state_, ports);
        else
            processFiles(self->state_, self->actionsForRun(), ports);
        self->madeFolders_.takeBackAfter(VLRunKind::execute);
    });
}

void VLActionRunCommand::runDidComplete(VLRunKind) {
    if (completionHandler_)
        completionHandler_();
}

QuickActionCommand::QuickActionCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                                       std::shared_ptr<VLAction> action, QUndoStack* undoManager,
                                       std::shared_ptr<VLProgressSheet> progress,
                                       VLOperationLock& operationLock,
                                       CompletionHandler completionHandler,
                                       VLFileBookmarkService* bookmarks)
    : VLActionRunCommand(service, std::move(metas), action->localizedName(), undoManager,
                         std::move(progress), operationLock, std::move(completionHandler),
                         bookmarks),
      action_(std::move(action)) {}

ActionGroupsCommand::ActionGroupsCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                                         std::shared_ptr<VLActionGroupsNode> actionGroup,
                                         QUndoStack* undoManager,
                                         std::shared_ptr<VLProgressSheet> progress,
                                         VLOperationLock& operationLock,
                                         CompletionHandler completionHandler,
                                         VLFileBookmarkService* bookmarks)
    : VLActionRunCommand(service, std::move(metas), actionGroup->title, undoManager,
                         std::move(progress), operationLock, std::move(completionHandler),
                         bookmarks),
      actionGroup_(std::move(actionGroup)) {}

VLActionList ActionGroupsCommand::actions(const VLActionGroupsNode& node) {
    VLActionList list;
    if (node.type == VLActionGroupsNodeType::category) {
        for (const auto& child : node.children) {
            if (!child)
                continue;
            VLActionList inner = actions(*child);
            list.insert(list.end(), inner.begin(), inner.end());
        }
        return list;
    }
    for (const VLActionCodable& codable : node.actions) list.push_back(codable.sharedAction());
    return list;
}
