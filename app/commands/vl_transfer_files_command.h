// What the copy and move commands share: one job per run that walks the files in list order,
// puts each into the target folder under its own name, and answers a failure through the
// batch-error alert with Stop, Skip (unless it is the last file) and Replace, "Apply to All"
// answering the rest of the run's failures alike.
//
// Replace puts the file in the place of the item there in one step (see
// vl_folder_access_file_operations.h): the same file under another path is left alone, a folder
// is refused, and a failure leaves the old item whole; any failure of Replace is shown in the
// error alert with OK and Cancel (Cancel ends the run). Each run reports the rows of loaded files
// that a Replace overwrote to the completion handler.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "commands/vl_error_service.h"
#include "commands/vl_undoable_command.h"
#include "model/vl_metadata_service.h"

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

    const std::vector<CVLMetaData>& metas() const { return metas_; }
    const QString& toDirectory() const { return toDirectory_; }

protected:
    // The answer and the replaced rows of one run, carried from file to file.
    struct RunState {
        AlertCopyOptions answer;
        VLRowSet replacedRows;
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
    // Puts the file in the place of the item at target: true when something was done.
    virtual bool replace(const QString& source, const QString& target, std::size_t index) = 0;
    // After a transfer or replace that did something; `replacedRow`: the loaded file replaced.
    virtual void didTransfer(const QString&, const QString&, std::size_t,
                             std::optional<std::int64_t>) {}

    // One file with the conflict handling.
    void transferFile(const QString& source, const QString& target, std::size_t index,
                      RunState& state);
    // The execute walk: every file to the target folder under its own name.
    void transferAllToDirectory(RunState& state);
    // Shows an error in the alert with OK and Cancel; Cancel ends the run.
    void showErrorAndMaybeStop(const VLError& error);

    QString targetFor(const QString& filePath) const;
    bool isLast(std::size_t index) const { return index + 1 >= metas_.size(); }

    VLMetadataService& service_;
    VLFileBookmarkService& bookmarks_;
    std::vector<CVLMetaData> metas_;
    QString toDirectory_;

private:
    CompletionHandler completionHandler_;
    std::shared_ptr<RunState> runState_;
};
