#include "commands/vl_rename_file_command.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUndoStack>
#include <exception>

#include "platform/vl_file_operations.h"

namespace {

QString renameFileActionName() {
    return QCoreApplication::translate("VLMainViewController", "Rename File");
}

// Makes the destination folder when nothing stands at its path, then moves the file; the error,
// if any. Nothing is replaced.
std::optional<VLError> moveFile(const QString& from, const QString& to) {
    try {
        const QString folder = QFileInfo(to).path();
        if (!vlfileops::exists(folder))
            vlfileops::createFolders(folder);
        vlfileops::moveItem(from, to);
        return std::nullopt;
    } catch (const std::exception& error) {
        return VLError::from(error);
    }
}

// One rename with its report: true when the file moved.
bool renameAndReport(const QString& from, const QString& to, const VLRenameFileContext& context) {
    const std::optional<VLError> error = moveFile(from, to);
    if (!error && context.itemDidMove)
        context.itemDidMove(from, to);
    if (context.completion)
        context.completion(error);
    return !error;
}

}  // namespace

bool renameFileCoordinated(const QString& from, const QString& to,
                           const VLRenameFileContext& context) {
    if (!renameAndReport(from, to, context))
        return false;
    if (context.undoStack != nullptr)
        context.undoStack->push(new VLRenameFileCommand(from, to, context));
    return true;
}

VLRenameFileCommand::VLRenameFileCommand(QString from, QString to, VLRenameFileContext context)
    : from_(std::move(from)), to_(std::move(to)), context_(std::move(context)) {
    setText(renameFileActionName());
}

void VLRenameFileCommand::undo() {
    if (!renameAndReport(to_, from_, context_))
        setObsolete(true);  // the stack drops the step: the file kept its new name
}

void VLRenameFileCommand::redo() {
    if (std::exchange(skipRedo_, false))
        return;
    if (!renameAndReport(from_, to_, context_))
        setObsolete(true);
}
