// Moves the selected files into one folder (File > Move to). Each file keeps its name and its
// record follows it to the new path. Undo moves every file back to the path it had when the
// command was made; a file still there is left alone. A conflict, also at undo, is answered
// through the batch-error alert with Stop, Skip and Replace; the rows of loaded files that a
// Replace overwrote are reported to the completion handler, which removes them from the list;
// the replaced files themselves are kept and come back at undo, a loaded one into the list again
// (as a new last row).
#pragma once

#include <vector>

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
    void didRestore(const KeptItem& item) override;

private:
    std::vector<QString> currents_;
};
