// Renames the selected files by a format string (Tag - Filename): each file's new name is its
// own tags formatted by the converter service; the name may hold folders, which are made, and
// the file keeps its extension. A failure is answered through the batch-error alert with Stop,
// Skip (unless it is the last file) and Rename, which looks for a free name next to the target
// ("Title 2.mp3", "Title 3.mp3" ...). Undo gives every file its name and folder of the
// command's creation back, last renamed first (so a name one file gave up and another took is
// free again when the first goes back to it), with the same conflict handling, and removes the
// folders the command made once they are empty again (vl_made_folders.h); a file that cannot
// go back now stays renamed, and the step stays on the undo side for a later Undo. Redo renames
// again, in the first run's order, the files that undo took back, making their folders again.
//
// Only the format's own text may make a name absolute or step out of the file's folder: field
// values are confined by the converter. A format error or an empty name skips the file
// silently; a name too long for the file system goes to the rename-error alert, without Rename
// (a numbered name would be longer still). The search for
// a free name ends after freeNameSearchLimit() candidates with an error alert.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "commands/vl_file_steps.h"
#include "commands/vl_made_folders.h"
#include "commands/vl_undoable_command.h"
#include "format/vl_converter_service.h"
#include "platform/vl_error_service.h"
#include "platform/vl_file_bookmark_service.h"

class VLMetadataService;

class RenameFilesCommand : public ActionCommand {
public:
    using CompletionHandler = std::function<void()>;

    static constexpr std::int64_t batchSize = 20;
    // Candidates "Title 2" to "Title 10000".
    static constexpr int defaultFreeNameSearchLimit = 9999;

    RenameFilesCommand(VLMetadataService& service, std::vector<CVLMetaData> metas, QString format,
                       QUndoStack* undoManager, std::shared_ptr<VLProgressSheet> progress,
                       VLOperationLock& operationLock, CompletionHandler completionHandler,
                       VLConverterService converter = VLConverterService::shared(),
                       VLFileBookmarkService& bookmarks = VLFileBookmarkService::shared());

    QString undoActionName() const override;
    const std::vector<CVLMetaData>& metas() const { return metas_; }
    const QString& format() const { return format_; }
    const std::vector<QString>& currents() const { return currents_; }

    // How many numbered names the search for a free name tries before it gives up.
    int freeNameSearchLimit() const { return freeNameSearchLimit_; }
    void setFreeNameSearchLimit(int limit) { freeNameSearchLimit_ = limit; }

    // The target of a formatted name for the file at `currentPath`: relative names land in the
    // file's folder, the file's extension is appended when the name's differs (ignoring case).
    static QString targetPath(const QString& currentPath, const QString& name);

    // The error that ends a search for a free name after `limit` numbered names were taken.
    static VLError freeNameSearchExhaustedError(const QString& target, int limit);

protected:
    QString queueLabelSuffix() const override { return QStringLiteral(".RenameFilesQueue"); }
    QString sheetMessage(VLRunKind kind) const override;
    std::int64_t unitCount() const override { return std::int64_t(metas_.size()); }
    void queueJobs(VLCommandRun& run) override;
    void runDidComplete(VLRunKind kind) override;

    bool hasFilesToRestore() const override { return steps_.hasDone(); }
    bool redoesOnlyUndoneFiles() const override { return true; }
    QStringList unrestoredFiles() const override { return steps_.donePaths(); }
    void forgetFilesWithoutChange() override { steps_.forgetUndone(); }

private:
    // The first run names the files by the format; a redo renames again what undo took back.
    void runExecute();
    void runFirst();
    void runRedo();
    void runUndo();
    // One file with the conflict handling; where the file went, or nothing when it stayed.
    // `passedGone`, when given, tells whether an undo or redo passed the file as gone (Skip).
    std::optional<QString> renameFile(const QString& current, const QString& target,
                                      std::size_t index, AlertRenameOptions& answer,
                                      bool* passedGone = nullptr);
    // The rename-error alert for the file (unless the run's answer applies to all); Stop cancels.
    void askUnlessApplyingToAll(const VLError& error, std::size_t index, AlertRenameOptions& answer,
                                bool renameOffered = true);
    std::optional<QString> renameToFreeName(const QString& current, const QString& target,
                                            std::size_t index);
    void showErrorAndMaybeStop(const VLError& error);

    VLMetadataService& service_;
    VLConverterService converter_;
    VLFileBookmarkService& bookmarks_;
    std::vector<CVLMetaData> metas_;
    QString format_;
    std::vector<QString> currents_;
    // What the runs did, for the next undo or redo; on the runs' queue, one run at a time.
    VLFileSteps steps_;
    // The folders the runs made, and the kind of the run under way.
    VLMadeFolders madeFolders_;
    VLRunKind runKind_ = VLRunKind::execute;
    bool ranFirst_ = false;
    // The file the run handles last, whose alert offers no Skip.
    std::size_t lastOfRun_ = 0;
    CompletionHandler completionHandler_;
    int freeNameSearchLimit_ = defaultFreeNameSearchLimit;
};
