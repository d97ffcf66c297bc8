// Removes the tags of the chosen files (the kinds of "TagTypeMP3Remove") and reads each file
// again, so that the list and the tag panel show what is left. Each removal first keeps what the
// file held (every tag it removes, as its bytes: kind, version, items); undo puts that back as it
// was while nothing else changed the file since, else puts back each removed item the file does
// not hold now. A file whose removal failed or never ran is left alone, by undo and by redo; redo
// removes the tags again from the files the first run changed.
//
// One job per file. A file whose removal fails is reported in the error alert with "OK" (go on
// with the next file) and "Cancel" (end the run after the file in hand). A file whose undo fails
// is asked about with the write alert: Retry, Skip (the file stays to be restored by a later
// undo) or Stop (so do the files not reached); the step stays undoable until every file is back.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "commands/vl_undoable_command.h"
#include "model/vl_tag_undo_state.h"
#include "platform/vl_error_service.h"

class VLFileBookmarkService;
class VLMetadataService;

class RemoveTagsCommand : public UndoableCommand {
public:
    using CompletionHandler = std::function<void()>;

    // `metas` are the model's records of the files. `bookmarks`: the folder-access service (none:
    // the shared one).
    RemoveTagsCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                      QUndoStack* undoManager, std::shared_ptr<VLProgressSheet> progress,
                      VLOperationLock& operationLock, CompletionHandler completionHandler,
                      VLFileBookmarkService* bookmarks = nullptr);

    QString undoActionName() const override;

    const std::vector<CVLMetaData>& metas() const { return metas_; }

protected:
    QString queueLabelSuffix() const override { return QStringLiteral(".RemoveTagsQueue"); }
    QString sheetMessage(VLRunKind kind) const override;
    std::int64_t unitCount() const override { return std::int64_t(metas_.size()); }
    void queueJobs(VLCommandRun& run) override;
    void runDidComplete(VLRunKind kind) override;
    bool hasFilesToRestore() const override;
    bool redoesOnlyUndoneFiles() const override { return true; }
    QStringList unrestoredFiles() const override;
    void forgetFilesWithoutChange() override;
    // The question about a file shows the list as the files before it left it.
    void willAsk() override;

private:
    void runJob(VLRunKind kind, std::size_t index, const QString& path, std::uint32_t subsong,
                AlertWriteOptions& answer);
    // Under access to the file: removes (execute) or writes back (undo) its tags, then reads
    // it again.
    std::optional<VLError> changeFile(VLRunKind kind, std::size_t index, const QString& path,
                                      std::uint32_t subsong);
    void keepState(std::size_t index, std::shared_ptr<const VLTagUndoState> state);

    VLMetadataService& service_;
    VLFileBookmarkService& bookmarks_;
    std::vector<CVLMetaData> metas_;
    // Per file, what it held just before an execute run removed its tags (none until one did:
    // undo then leaves the file alone), and whether the last undo put that back. A redo takes a
    // new state only from a file that its undo restored.
    std::vector<std::shared_ptr<const VLTagUndoState>> undoStates_;
    std::vector<char> restoredByUndo_;
    bool hasRun_ = false;
    CompletionHandler completionHandler_;
};
