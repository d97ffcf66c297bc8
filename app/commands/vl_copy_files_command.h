// Copies the selected files into one folder (File > Copy to). Each copy keeps the file's name;
// the list of loaded files does not grow, but a loaded file that a Replace overwrote is read
// again from its copy and its row reported to the completion handler.
//
// Undo removes only the copies the last run made: each is recorded with its path, device, inode,
// size and modification time when it is made. An item of the same name that the run did not
// make (a skipped file, a copy into the files' own folder) is never touched, and a copy that
// was changed or replaced since is left in place and named in an error alert. A file that a
// Replace overwrote comes back once its copy is removed (and a loaded one is read again), and a
// target folder the command made goes once it is empty again. A copy that refuses its removal
// (locked, its folder read-only) is asked about as every undo asks: Retry, Skip (unless it is the
// last file of the walk) or Stop. Skipped or not reached, the copy stays, the file it replaced
// stays kept aside for it, and the step stays on the undo side until a later Undo removes it;
// Skip's note names where that file is kept meanwhile.
#pragma once

#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "commands/vl_transfer_files_command.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_operations.h"

class CopyFilesCommand : public VLTransferFilesCommand {
public:
    CopyFilesCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                     QString toDirectory, QUndoStack* undoManager,
                     std::shared_ptr<VLProgressSheet> progress, VLOperationLock& operationLock,
                     CompletionHandler completionHandler,
                     VLFileBookmarkService& bookmarks = VLFileBookmarkService::shared());

    QString undoActionName() const override;

protected:
    QString queueLabelSuffix() const override { return QStringLiteral(".CopyFilesQueue"); }
    QString sheetMessage(VLRunKind kind) const override;
    void prepareRun(VLRunKind kind) override;
    bool reportsReplacedRows(VLRunKind kind) const override { return kind == VLRunKind::execute; }
    void runExecute(RunState& state) override;
    void runUndo(RunState& state) override;
    bool transfer(const QString& source, const QString& target, std::size_t index) override;
    bool replace(const QString& source, const QString& target, std::size_t index,
                 std::optional<QString>& kept) override;
    void didTransfer(const QString& source, const QString& target, std::size_t index,
                     std::optional<std::int64_t> replacedRow, bool replaced) override;
    void didRestore(const KeptItem& item) override;
    bool hasFilesToRestore() const override;
    QStringList unrestoredFiles() const override;
    void forgetFilesWithoutChange() override;

private:
    // Removes the copy the last execute run made of the file at `index`, unless it changed since
    // (then named in `changed`); whether its place is free for what the copy replaced. A copy
    // that was written since and holds the source's bytes again is the copy as made while only
    // this program wrote the source since (a save of both rows and that save's undo).
    bool takeBackCopy(std::size_t index, QStringList& changed, RunState& state);
    // Removes the copy, asking after each failure: whether it went (also when it is gone).
    bool removeCopyAsking(std::size_t index, const QString& path, RunState& state);
    // Reads the tags of the loaded file at `row` from the file at `path` into its record.
    void readLoadedFileAgain(const QString& path, std::int64_t row);

    struct MadeCopy {
        QString path;
        VLFileIdentity identity;
        QString source;
        VLFileIdentity sourceIdentity;
        // The source's file state when the copy was made: the program's own writes since (a
        // save and its undo) lead on from it in the model.
        std::string sourceState;
    };
    // The copy of each file that the last execute run made and no undo has taken back yet;
    // touched only by the runs' job.
    std::vector<std::optional<MadeCopy>> madeCopies_;
    // The files that left the step (a new step was made over it while their copies were not
    // there): no redo copies them.
    std::vector<char> leftStep_;
    // The copies the undo run in progress left in place at the user's Skip; for its note.
    QStringList skippedCopies_;
};
