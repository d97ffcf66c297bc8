#include "commands/vl_rename_file_command.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUndoStack>
#include <exception>

#include "commands/vl_undoable_command.h"
#include "platform/vl_file_operations.h"

namespace {

QString renameFileActionName() {
    return QCoreApplication::translate("VLMainViewController", "Rename File");
}

// Makes the destination folder when nothing stands at its path, then moves the file; the error,
// if any. Nothing is replaced. The folders made are added to `made` once the file has moved; a
// move that fails takes them back.
std::optional<VLError> moveFile(const QString& from, const QString& to,
                                std::vector<VLMadeFolder>* made) {
    std::vector<VLMadeFolder> madeNow;
    try {
        const QString folder = QFileInfo(to).path();
        if (!vlfileops::exists(folder))
            madeNow = vlfileops::createFolders(folder);
        vlfileops::moveItem(from, to);
    } catch (const std::exception& error) {
        vlfileops::removeMadeFolders(madeNow);
        return VLError::from(error);
    }
    made->insert(made->end(), madeNow.begin(), madeNow.end());
    return std::nullopt;
}

// One rename with its report: true when the file moved.
bool renameAndReport(const QString& from, const QString& to, const VLRenameFileContext& context,
                     std::vector<VLMadeFolder>* made) {
    const std::optional<VLError> error = moveFile(from, to, made);
    if (!error && context.itemDidMove)
        context.itemDidMove(from, to);
    if (context.completion)
        context.completion(error);
    return !error;
}

}  // namespace

bool renameFileCoordinated(const QString& from, const QString& to,
                           const VLRenameFileContext& context) {
    std::vector<VLMadeFolder> made;
    if (!renameAndReport(from, to, context, &made))
        return false;
    if (context.undoStack != nullptr) {
        endSplitStepOnTop(context.undoStack);
        context.undoStack->push(new VLRenameFileCommand(from, to, context, made));
    }
    return true;
}

VLRenameFileCommand::VLRenameFileCommand(QString from, QString to, VLRenameFileContext context,
                                         const std::vector<VLMadeFolder>& madeFolders)
    : from_(std::move(from)), to_(std::move(to)), context_(std::move(context)) {
    setText(renameFileActionName());
    *madeFolders_.listFor(VLRunKind::execute) = madeFolders;
}

void VLRenameFileCommand::undo() {
    const bool renamed =
        renameAndReport(to_, from_, context_, madeFolders_.listFor(VLRunKind::undo));
    madeFolders_.takeBackAfter(VLRunKind::undo);
    if (!renamed)
        setObsolete(true);  // the stack drops the step: the file kept its new name
}

void VLRenameFileCommand::redo() {
    if (std::exchange(skipRedo_, false))
        return;
    const bool renamed =
        renameAndReport(from_, to_, context_, madeFolders_.listFor(VLRunKind::execute));
    madeFolders_.takeBackAfter(VLRunKind::execute);
    if (!renamed)
        setObsolete(true);
}
