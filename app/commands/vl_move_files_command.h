// Moves the selected files into one folder (File > Move to). Each file keeps its name and its
// record follows it to the new path. Undo moves the files back to the paths they had when the
// command was made, the last moved first; a file still there is left alone. A conflict, also at
// undo, is answered through the batch-error alert with Stop, Skip and Replace. The row of a
// loaded file that a Replace overwrote leaves the list at once (the model drops it when another
// row takes its path), and the rows are reported to the completion handler; the replaced files
// themselves are kept aside and come back at undo, each right after the file that took its place
// has left it (a loaded one into the list again, as a new last row). A file that cannot go back
// now stays moved, and the step stays on the undo side for a later Undo. Redo moves again, in
// the first run's order, the files that undo took back, replacing again where the first run
// replaced. A target folder the command made goes at undo once it is empty again.
#pragma once

#include <vector>

#include "commands/vl_file_steps.h"
#include "commands/vl_transfer_files_command.h"
#include "platform/vl_file_bookmark_service.h"

class MoveFilesCommand : public VLTransferFilesCommand {
public:
    MoveFilesCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                     QString toDirectory, QUndoStack* undoManager,
                     std::shared_ptr<VLProgressSheet> progress, VLOperationLock& operationLock,
                     CompletionHandler completionHandler,
                     VLFileBookmarkService& bookmarks = VLFileBookmarkService::shared());

    QString undoActionName() const override;
    // The path of every file when the command was made: what undo restores.
    const std::vector<QString>& currents() const { return currents_; }

protected:
    QString queueLabelSuffix() const override { return QStringLiteral(".MoveFilesQueue"); }
    QString sheetMessage(VLRunKind kind) const override;
    void runExecute(RunState& state) override;
    void runUndo(RunState& state) override;
    bool transfer(const QString& source, const QString& target, std::size_t index) override;
    bool replace(const QString& source, const QString& target, std::size_t index,
                 std::optional<QString>& kept) override;
    void didTransfer(const QString& source, const QString& target, std::size_t index,
                     std::optional<std::int64_t> replacedRow, bool replaced) override;
    void didRestore(const KeptItem& item) override;
    bool hasFilesToRestore() const override { return steps_.hasDone(); }
    bool redoesOnlyUndoneFiles() const override { return true; }
    QStringList unrestoredFiles() const override { return steps_.donePaths(); }
    void forgetFilesWithoutChange() override { steps_.forgetUndone(); }

private:
    void runRedo(RunState& state);

    std::vector<QString> currents_;
    // What the runs did, for the next undo or redo; on the runs' queue, one run at a time.
    VLFileSteps steps_;
    bool ranFirst_ = false;
};
