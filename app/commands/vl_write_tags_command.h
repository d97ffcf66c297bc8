// Writes edited tag records to their files and reads every written file back into the model, so
// that the list and the tag panel show what is really on disk. Behind every save of tag edits
// (the tag panel, the extended-tags window, the conversions, the numbering wizard, tag-source
// results). Each file is written as it is when its job runs: what another program changed since
// the model read it stays, and only what the edit changes goes in (unless the command writes
// whole records). Undo takes back what the command's write changed in each file it wrote: the
// file's old tag bytes while nothing else changed it since, else item by item, keeping what
// another program wrote; a file the command did not write is left alone. Redo takes back what
// the undo changed in the same way: the first run's bytes while nobody changed the file since
// the undo, else only the items that still hold what the undo put back; an item the first run
// did not change is never written.
//
// One job per file. A file that fails is answered through the batch-error alert: Stop (no later
// file is touched), Skip (enabled unless it is the last file), Retry, and "Apply to All", which
// answers the rest of the run's failures alike; a retried file that fails again always asks. An
// undo that leaves files unrestored keeps the command undoable; the next undo restores those
// files alone.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "commands/vl_undoable_command.h"
#include "model/vl_model_interfaces.h"
#include "model/vl_tag_undo_state.h"
#include "platform/vl_error_service.h"

class VLFileBookmarkService;
class VLMetadataService;

class WriteTagsCommand : public UndoableCommand {
public:
    using CompletionHandler = std::function<void()>;
    // Told once, after the completion handler, when the first run has ended: whether that run
    // wrote every file.
    using FirstRunHandler = std::function<void(bool wroteEveryFile)>;

    // `metas` are the model's records of the files (each with "path" and "subsong"), `metasWrite`
    // the records to write, one per entry of `metas` (std::invalid_argument otherwise), each an
    // edit made on its entry of `metas`, which is copied now as the edit's base.
    //
    // `coverSettings`: the tag panel's pending cover settings, given only for a write of the
    // panel's edit record. The command applies them to copies of its write records on its first
    // run (redo gives back what that run wrote), and clears the model's pending settings when its
    // first run ends.
    //
    // `bookmarks`: the folder-access service (none: the shared one).
    WriteTagsCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                     std::vector<CVLMetaData> metasWrite, QUndoStack* undoManager,
                     std::shared_ptr<VLProgressSheet> progress, VLOperationLock& operationLock,
                     CompletionHandler completionHandler,
                     std::optional<VLCoverSettings> coverSettings = std::nullopt,
                     VLFileBookmarkService* bookmarks = nullptr);

    // "Write Tag" unless set (before the first run: the undo step takes it then).
    QString undoActionName() const override;
    void setUndoActionName(QString name) { undoActionName_ = std::move(name); }

    const std::vector<CVLMetaData>& metas() const { return metas_; }
    const std::vector<CVLMetaData>& metasWrite() const { return metasWrite_; }
    const std::vector<CVLMetaData>& currents() const { return currents_; }

    // Whether the last run wrote every file: not when a file failed and was skipped (also by
    // "Apply to All"), or Stop or Cancel left files untouched. Read on the main thread once the
    // run has completed.
    bool wroteEveryFile() const { return writtenCount_.load() == metas_.size(); }
    // The files of the first run whose write failed and that the user skipped (Skip, also
    // through "Apply to All"; not Stop, which stops the run). Read on the main thread once the
    // run has completed.
    QStringList skippedFiles() const;
    // Whether a run has changed a file (a write that reached it, also one whose read back
    // failed), so that there is something to undo. Read on the main thread after a run.
    bool changedAnyFile() const;
    void setFirstRunHandler(FirstRunHandler handler) { firstRunHandler_ = std::move(handler); }
    // Paste and a tag source's Save write their records whole; every other write only what its
    // edit changes. Set before the first run.
    void setWriteScope(VLTagWriteScope scope) { scope_ = scope; }

protected:
    QString queueLabelSuffix() const override { return QStringLiteral(".WriteTagsQueue"); }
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
    struct FileJob {
        std::size_t index = 0;
        std::size_t position = 0;  // in the run's order
        QString path;
        std::uint32_t subsong = 0;
        CVLMetaData record;  // what is written: an edit made on `base`
        CVLMetaData base;
        VLTagWriteScope scope = VLTagWriteScope::changes;
        const VLCoverSettings* coverSettings = nullptr;
        // Undo and redo: the change of this file that they take back.
        std::shared_ptr<const VLTagUndoState> restoreState;
        bool isRedo = false;
        // Nothing to do: undo or redo of a file the command did not change.
        bool skip = false;
    };

    // The files in the order an undo takes them back (see the definition).
    std::vector<std::size_t> undoOrder() const;

    // The job that writes the edit into file i on the first run.
    FileJob writeJob(std::size_t index) const;
    // The job that takes back the last change of file i: the forward one on undo, the undo's on
    // redo.
    FileJob restoreJob(std::size_t index, bool isRedo) const;
    // Keeps the state of the first run's write that reached the file, for undo.
    void keepState(std::size_t index, std::shared_ptr<const VLTagUndoState> state);
    // Restores the job's state into its file, keeping what that changed for the other direction.
    void restoreFile(const FileJob& job);

    void runJob(const FileJob& job, AlertWriteOptions& answer);
    // Writes one file and, on failure, asks the user and acts on the answer.
    void writeNext(const FileJob& job, bool skipEnabled, AlertWriteOptions& answer);
    // Under access to the file: writes it, then reads it back into the model's record; the
    // error, if any.
    std::optional<VLError> writeFile(const FileJob& job);

    VLMetadataService& service_;
    VLFileBookmarkService& bookmarks_;
    std::vector<CVLMetaData> metas_;
    std::vector<CVLMetaData> metasWrite_;
    std::vector<CVLMetaData> currents_;
    // Per file, what the next undo takes back (the first run's write, or a redo's restore) and
    // what the next redo takes back (an undo's restore); none where the last run in that
    // direction did not change the file. A file whose undo failed still holds the write: it keeps
    // its undo state and has nothing to redo. Only the file's own job touches its entries.
    std::vector<std::shared_ptr<const VLTagUndoState>> undoStates_;
    std::vector<std::shared_ptr<const VLTagUndoState>> redoStates_;
    // Per file, whether the undo runs since the last first run or redo have taken it back (or
    // found nothing to take back): a later undo run leaves it alone.
    std::vector<char> restoredByUndo_;
    bool hasRun_ = false;
    VLTagWriteScope scope_ = VLTagWriteScope::changes;
    CompletionHandler completionHandler_;
    std::optional<VLCoverSettings> coverSettings_;
    bool coverSettingsCleared_ = false;
    FirstRunHandler firstRunHandler_;
    QString undoActionName_;
    // Files the run in progress (or the last one) has written; its jobs count on the queue.
    std::atomic<std::size_t> writtenCount_ = 0;
    // Per file, whether the first run's write failed and the user skipped it; only the file's
    // own job touches its entry.
    std::vector<char> skippedByAnswer_;
};
