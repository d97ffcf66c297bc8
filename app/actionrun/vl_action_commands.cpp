/*
 * Implements the action-run commands. The constructors pass the undo name and services to the
 * frame and move the metas into the shared run state. queueJobs submits one background job per
 * run; the job builds the ports, routes their callbacks back to the command, and calls
 * processFiles, redoFiles or restoreFiles on that state. runDidComplete then calls the completion
 * handler and reports the files that kept their names.
 */
#include "actionrun/vl_action_commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <utility>

#include "model/vl_metadata_service.h"
#include "platform/vl_file_bookmark_service.h"

namespace {

// All texts are translated under the "ActionGroupsCommand" context, for both commands.
QString tr(const char* text) {
    return QCoreApplication::translate("ActionGroupsCommand", text);
}

// The note after an undo or redo that left files under the names they had, at the user's Skip
// where it could not give a file its name (taken, or the folder refused).
VLError keptNamesNote(VLRunKind kind, const std::vector<VLActionRunState::KeptName>& kept) {
    // The wording depends on the run: after an undo the files keep what the actions gave them;
    // after a redo they keep what they had before.
    const bool undo = kind == VLRunKind::undo;
    QStringList names;
    QStringList paths;
    for (const VLActionRunState::KeptName& file : kept) {
        // For path "/m/a/x.mp3" refused "/m/a/y.mp3": "\"x.mp3\" in folder \"a\" (not renamed to
        // \"y.mp3\")", and "/m/a/x.mp3 -> /m/a/y.mp3" in the full description.
        const QFileInfo now(file.path);
        names.append(tr("\"%1\" in folder \"%2\" (not renamed to \"%3\")")
                         .arg(now.fileName(), now.absoluteDir().dirName(),
                              QFileInfo(file.refusedPath).fileName()));
        paths.append(file.path + QStringLiteral(" -> ") + file.refusedPath);
    }
    VLError note;
    // Singular or plural sentence, chosen by the number of kept files.
    const bool one = names.size() == 1;
    if (undo)
        note.localizedDescription =
            (one ? tr("%1 keeps the name and the tags the actions gave it.")
                 : tr("%1 keep the names and the tags the actions gave them."))
                .arg(names.join(QStringLiteral(", ")));
    else
        note.localizedDescription = (one ? tr("%1 keeps the name and the tags it had before.")
                                         : tr("%1 keep the names and the tags they had before."))
                                        .arg(names.join(QStringLiteral(", ")));
    note.recoverySuggestion =
        undo ? tr("The step's other files are back as they were.")
             : tr("The step's other files are changed again; the next Undo leaves these alone.");
    note.fullDescription = QStringLiteral("ActionGroupsCommand.%1(keptNames: [%2])")
                               .arg(undo ? QStringLiteral("undo") : QStringLiteral("redo"),
                                    paths.join(QStringLiteral(", ")));
    return note;
}

}  // namespace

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
    // Execute, undo and redo all work on this one state; the metas are its list of target files.
    state_.metas = std::move(metas);
}

QString VLActionRunCommand::sheetMessage(VLRunKind) const {
    return tr("Applying actions ...");
}

std::function<bool(std::size_t)> VLActionRunCommand::countFiles(
    const std::shared_ptr<VLActionRunCommand>& self) {
    // Every count waits for the sheet, which keeps up with a run of files that need nothing done
    // and decides whether a Cancel pressed meanwhile stops the run before the file.
    return [self](std::size_t position) {
        // Positions count from zero in the order the run visits files, which for undo is last file
        // first.
        return self->countFile(std::int64_t(position), keepUpEvery);
    };
}

void VLActionRunCommand::queueJobs(VLCommandRun& run) {
    // Each job captures this shared pointer, keeping the command alive after queueJobs returns.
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
            ports.setNoteFileNotReached(
                [self](const QString& path) { self->noteFileNotReached(path); });
            ports.setNoteFileLeft([self](const QString& path) { self->noteFileLeft(path); });
            restoreFiles(self->state_, ports);
            self->madeFolders_.takeBackAfter(VLRunKind::undo);
        });
        return;
    }
    // The first forward run swaps in true and gets false, so it executes; every later forward run
    // gets true and redoes. The actions are therefore applied only once.
    const bool isRedo = std::exchange(hasRun_, true);
    run.submit([self, isRedo] {
        VLActionRunServices ports(self->service_, self->bookmarks_, self->progress(),
                                  countFiles(self), self->madeFolders_.listFor(VLRunKind::execute));
        ports.setPassesPutBackFile([self](const QString& path, const std::string& state) {
            return self->passesPutBackFile(self->service_, path, state);
        });
        ports.setNoteFileChanged([self] { self->noteFileChanged(); });
        ports.setNoteFileNotReached(
            [self](const QString& path) { self->noteFileNotReached(path); });
        ports.setNoteFileLeft([self](const QString& path) { self->noteFileLeft(path); });
        if (isRedo)
            redoFiles(self->state_, ports);
        else
            processFiles(self->state_, self->actionsForRun(), ports);
        self->madeFolders_.takeBackAfter(VLRunKind::execute);
    });
}

void VLActionRunCommand::runDidComplete(VLRunKind kind) {
    if (completionHandler_)
        completionHandler_();
    // The run's jobs have ended: the state is the main thread's until the next run.
    if (!state_.keptNames.empty())
        VLErrorService().presentError(keptNamesNote(kind, std::exchange(state_.keptNames, {})));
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

// Recursion through nested categories, skipping null children. A category [group A(a1, a2),
// category [group B(b1)]] gives a1, a2, b1.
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
