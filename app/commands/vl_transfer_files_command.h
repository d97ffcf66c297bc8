// What the copy and move commands share: one job per run that walks the files in list order,
// puts each into the target folder under its own name, and answers a failure through the
// batch-error alert with Stop, Skip (unless it is the last file) and Replace where the name is
// taken, or Retry for any other failure (a full disk), "Apply to All" answering the rest of the
// run's failures of the same sort alike.
//
// Replace puts the file in the place of the item there (see vl_folder_access_file_operations.h):
// the same file under another path is left alone, a folder is refused, and a failure leaves the
// old item whole; any failure of Replace is shown in the error alert with OK and Cancel (Cancel
// ends the run). Each run reports the rows of loaded files that a Replace overwrote to the
// completion handler.
//
// The item a Replace takes the place of is kept aside, not deleted: the next run (the undo of
// that run, or the redo after an undo) puts it back once its own walk has moved or removed the
// file that replaced it. An item that cannot go back (its name taken again) stays where it is
// kept and is named in an error alert. When the command is destroyed (the undo history cleared,
// or the program quits) no run can take them back, and the items the last run kept are discarded.
//
// A target folder that did not exist is made; an undo removes it again once it is empty, and a
// redo makes it again (vl_made_folders.h).
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "commands/vl_made_folders.h"
#include "commands/vl_undoable_command.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_error_service.h"

class VLFileBookmarkService;

class VLTransferFilesCommand : public ActionCommand {
public:
    using CompletionHandler = std::function<void(const VLRowSet& replacedRows)>;

    // The interval, in files, at which a job waits for the sheet to show its count.
    static constexpr std::int64_t batchSize = 20;

    VLTransferFilesCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                           QString toDirectory, QUndoStack* undoManager,
                           std::shared_ptr<VLProgressSheet> progress,
                           VLOperationLock& operationLock, CompletionHandler completionHandler,
                           VLFileBookmarkService& bookmarks);

    ~VLTransferFilesCommand() override;

    const std::vector<CVLMetaData>& metas() const { return metas_; }
    const QString& toDirectory() const { return toDirectory_; }

protected:
    // An item a Replace set aside: where it stood, where it is kept, and whether it was a loaded
    // file (whose row the run's completion drops from the list of a move).
    struct KeptItem {
        QString target;
        QString kept;
        bool wasLoaded = false;
        // The position in the batch of the file that took its place.
        std::size_t index = 0;
    };
    // The answer and the replaced rows of one run, carried from file to file; the items this
    // run keeps, and those of the run before, which this run puts back.
    struct RunState {
        AlertCopyOptions answer;        // to a name taken: Stop, Skip or Replace
        AlertWriteOptions retryAnswer;  // to any other failure: Stop, Skip or Retry
        VLRowSet replacedRows;
        std::vector<KeptItem> kept;
        std::vector<KeptItem> toRestore;
    };

    std::int64_t unitCount() const override { return std::int64_t(metas_.size()); }
    void queueJobs(VLCommandRun& run) override;
    void runDidComplete(VLRunKind kind) override;

    // The job of the run, on the run's queue.
    virtual void runExecute(RunState& state) = 0;
    virtual void runUndo(RunState& state) = 0;
    // Called on the main thread before the run's job is queued.
    virtual void prepareRun(VLRunKind) {}
    // Whether the completion reports the run's replaced rows (else an empty set).
    virtual bool reportsReplacedRows(VLRunKind) const { return true; }

    // Copies or moves one file: true when something was done (false: source equals target).
    virtual bool transfer(const QString& source, const QString& target, std::size_t index) = 0;
    // Puts the file in the place of the item at target: true when something was done; `kept`
    // is set to where the replaced item is kept.
    virtual bool replace(const QString& source, const QString& target, std::size_t index,
                         std::optional<QString>& kept) = 0;
    // After a transfer or replace that did something; `replacedRow`: the loaded file replaced;
    // `replaced`: the file took the place of an item there.
    virtual void didTransfer(const QString&, const QString&, std::size_t,
                             std::optional<std::int64_t>, bool) {}
    // After a kept item went back to its place.
    virtual void didRestore(const KeptItem&) {}

    // One file with the failure handling: a name taken asks Stop, Skip or Replace, any other
    // failure Stop, Skip or Retry. In an undo or redo, a source that is gone is asked about as
    // every command's undo and redo ask (Skip offered even for the last file, counted as done
    // with a note), and answers `gone` when passed.
    enum class TransferOutcome { done, left, gone };
    TransferOutcome transferFile(const QString& source, const QString& target, std::size_t index,
                                 RunState& state);
    // Replace without asking: the file takes the place of the item at target, kept aside.
    void replaceFile(const QString& source, const QString& target, std::size_t index,
                     RunState& state);
    // The execute walk: every file to the target folder under its own name, but those marked in
    // `leftOut` (when given).
    void transferAllToDirectory(RunState& state, const std::vector<char>* leftOut = nullptr);
    // The batch-error alerts of transferFile (unless the run's answer applies to all): whether
    // to replace, whether to try again (Skip offered when `skipEnabled`); Stop cancels the run.
    bool askReplace(const VLError& error, std::size_t index, RunState& state);
    bool askRetry(const VLError& error, bool skipEnabled, bool retried, RunState& state);
    // Shows an error in the alert with OK and Cancel; Cancel ends the run.
    void showErrorAndMaybeStop(const VLError& error);
    // Puts back the items the run before kept; after the run's walk.
    void restoreKeptItems(const std::vector<KeptItem>& items);
    // Puts back, at once, the items the run before kept for the file at `index` (an undo walk,
    // right after that file left the item's place, before an earlier file's step needs it).
    void restoreKeptItemsOf(std::size_t index, RunState& state);

    QString targetFor(const QString& filePath) const;
    bool isLast(std::size_t index) const { return index + 1 >= metas_.size(); }
    // The kind of the run under way, set before its jobs are queued.
    VLRunKind runKind() const { return runKind_; }
    // Where the run under way lists the folders it makes.
    std::vector<VLMadeFolder>* foldersMadeByRun() { return madeFolders_.listFor(runKind_); }

    VLMetadataService& service_;
    VLFileBookmarkService& bookmarks_;
    std::vector<CVLMetaData> metas_;
    QString toDirectory_;

private:
    CompletionHandler completionHandler_;
    std::shared_ptr<RunState> runState_;
    VLRunKind runKind_ = VLRunKind::execute;
    // Touched only by the runs' jobs, one run at a time.
    VLMadeFolders madeFolders_;
    // The items the last completed run kept; handed to the next run. Main thread.
    std::vector<KeptItem> keptByLastRun_;
};
