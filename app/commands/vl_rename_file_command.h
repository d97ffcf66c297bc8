// Renaming or moving one file from the file list, with an undo step "Rename File".
//
// The file moves without ever replacing an item at the new path (an existing file there makes
// the rename fail, and both files stay as they were); a missing destination folder is made
// first, with the folders above it. After the move the owner is told (`itemDidMove`), so that
// the model's paths follow. The work runs at once on the calling (main) thread and takes no
// operation lock: a rename may run while a load or a write runs on another queue.
//
// Undo renames the file back, and redo renames it again, each reported through the same
// completion as the first rename. Undo removes the folders the rename made once they are empty
// again, and redo makes them again (vl_made_folders.h). A rename back that fails is reported and
// its step leaves the undo history, so the history never claims a name the file does not have.
#pragma once

#include <QString>
#include <QUndoCommand>
#include <functional>
#include <optional>
#include <vector>

#include "commands/vl_made_folders.h"
#include "platform/vl_error_service.h"

class QUndoStack;

// What the rename needs of its owner.
struct VLRenameFileContext {
    // The owner's undo history; without one nothing is registered.
    QUndoStack* undoStack = nullptr;
    // Called after each successful move with the old and the new path.
    std::function<void(const QString& from, const QString& to)> itemDidMove;
    // Called exactly once per rename (also for undo and redo): no error on success.
    std::function<void(const std::optional<VLError>& error)> completion;
};

// Renames `from` to `to` and, on success, pushes the undo step onto the context's stack.
// Answers whether the file was renamed.
bool renameFileCoordinated(const QString& from, const QString& to,
                           const VLRenameFileContext& context);

// The step on the undo stack: undo renames `to` back to `from`, redo renames it again.
class VLRenameFileCommand : public QUndoCommand {
public:
    // `madeFolders`: the folders the first rename made.
    VLRenameFileCommand(QString from, QString to, VLRenameFileContext context,
                        const std::vector<VLMadeFolder>& madeFolders = {});

    void undo() override;
    void redo() override;

    const QString& from() const { return from_; }
    const QString& to() const { return to_; }

private:
    QString from_;
    QString to_;
    VLRenameFileContext context_;
    VLMadeFolders madeFolders_;
    bool skipRedo_ = true;  // the rename itself happened before the push
};
