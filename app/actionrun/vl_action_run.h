// The work of one run of an action command, on the command's queue: the forward run applies the
// actions to a working copy of each file's record and then does what the actions asked for, in
// the order write the tags, move the file's folder, rename the file; the undo run puts back every
// file the forward run changed, from the copies it saved; the redo run takes back what the undo
// run did, file by file (vl_action_commands.h), without running the actions again.
//
// The actions never touch the disk; they raise the counters of the file's context, and the run
// decides from the counters. Each step that changes a file updates the model's record (tags
// read back, new path), so the model matches the disk when the run ends. A failed step is shown
// in an alert with "OK" (go on with the next step) and "Cancel" (end the run), but for undo's
// tag step, which asks with the write alert (Retry, Skip, Stop); a cancelled progress ends the
// run before the next file, after an alert and after a folder step.
//
// The run reaches files, the model and the user only through VLActionRunPorts, so that it can be
// run against a fake; VLActionRunServices are the application's ports.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "actionrun/vl_folder_move.h"
#include "actions/vl_action.h"
#include "actions/vl_action_environment.h"
#include "bridge/cvl_metadata.h"
#include "model/vl_tag_undo_state.h"
#include "platform/vl_error_service.h"

class VLFileBookmarkService;
class VLMetadataService;
class VLProgress;

class VLActionRunPorts {
public:
    virtual ~VLActionRunPorts() = default;

    virtual bool isCancelled() const = 0;
    // Counts the file at the 0-based position on the progress sheet; false when the run was
    // cancelled before the count (nothing counted): the file is then left alone.
    virtual bool countFile(std::size_t position) = 0;
    // The alert with "OK" and "Cancel"; Cancel cancels the progress. Returns once answered.
    virtual void showActionError(const VLError& error) = 0;
    // The write alert for a refused undo of a file's tags: Stop (which cancels the progress),
    // Skip (enabled when skipEnabled), Retry, "Apply to All". Returns once answered.
    virtual AlertWriteOptions askAboutRestore(const VLError& error, bool skipEnabled,
                                              bool applyToAllOn) = 0;
    // Tries `attempt`, the restore of one file's tags by an undo, until it succeeds, asking with
    // askAboutRestore after each failure (Retry tries again). The command's own rule may pass a
    // file that no longer exists (see UndoableCommand::restoreAsking); this one never does.
    virtual VLRestoreOutcome restoreAsking(const std::function<std::optional<VLError>()>& attempt,
                                           const QString& path, bool skipEnabled,
                                           AlertWriteOptions& answer);
    // For the redo: the run has made a file's steps (the command counts it; a redo stopped
    // before any stays on the redo side).
    virtual void noteFileChanged() {}
    // The run, cancelled, leaves out the file at the path, which it was to change.
    virtual void noteFileNotReached(const QString&) {}
    // The run left the file at the path without its change, or part of it, at the answer to an
    // alert: skipped, or not reached when the answer stopped the run.
    virtual void noteFileLeft(const QString&) {}
    // How many alerts showActionError has shown in the run so far.
    virtual int errorsShown() const { return 0; }
    // The environment the actions run in (payload store, folder access, error reports).
    virtual VLActionEnvironment* environment() = 0;
    // For the redo: whether the file at the path is not the file the undo left there (read in
    // `state`) but one put back in its place since; the redo leaves it alone. The command's own
    // rule names it in a note (see UndoableCommand::passesPutBackFile); this one passes none.
    virtual bool passesPutBackFile(const QString&, const std::string&) { return false; }

    // Writes `processed` into the file, then reads the file back into `record`. With
    // VLTagWriteScope::changes only what `processed` changes of `record` goes in, onto the file as
    // it is when written. `saved` receives what the write changed (nothing when it failed before
    // reaching the file), for its undo.
    virtual std::optional<VLError> writeActionResult(
        const QString& filePath, std::uint32_t subsong, const CVLMetaData& processed,
        CVLMetaData& record, VLTagWriteScope scope,
        std::shared_ptr<const VLTagUndoState>& saved) = 0;
    // Takes back what the write of `saved` changed (see VLMetadataService::restoreTags), then
    // reads the file back into `record`. `undone` receives what the restore changed, for its own
    // undo (nothing when it changed nothing).
    virtual std::optional<VLError> restoreActionTags(
        const QString& filePath, std::uint32_t subsong, const VLTagUndoState& saved,
        CVLMetaData& record, std::shared_ptr<const VLTagUndoState>& undone) = 0;
    // Whether the last tag write or restore was refused because another listed file had taken
    // the file's place (another program's move): the file's folder and name steps would move
    // that other file, so they are left out.
    virtual bool lastFileWasReplaced() const { return false; }
    // The rename question of an undo that cannot give a file its name back: Stop (which cancels
    // the progress; Escape too), Skip (enabled when skipEnabled), Rename (when renameOffered),
    // "Apply to All". Returns once answered.
    virtual AlertRenameOptions askAboutNameRestore(const VLError& error, bool skipEnabled,
                                                   bool renameOffered) = 0;
    // Rename's answer: moves the file to the first free numbered name next to `target`
    // ("a 2.mp3") and points `record` at its record there; the error that ended the search.
    virtual std::optional<VLError> renameToFreeName(const QString& source, const QString& target,
                                                    CVLMetaData& record) = 0;
    // The folder step (vl_folder_move.h).
    virtual VLFolderMoveOutcome moveActionResult(const QString& sourceFolder,
                                                 const QString& targetFolder,
                                                 const VLMovedFolders& movedFolders) = 0;
    // Moves the file to `target` and points `record` at its record under the new path.
    virtual std::optional<VLError> renameFile(const QString& source, const QString& target,
                                              CVLMetaData& record) = 0;
    // After a folder step moved entries: `record` is pointed at the model's record of the file
    // now at `filePath` (a fresh record with that path when the model holds none).
    virtual void followRecord(CVLMetaData& record, const QString& filePath) = 0;
};

// What a command keeps between its runs.
struct VLActionRunState {
    // The model's records of the files, in target order; the runs point them at the fresh
    // records the model makes when a file changes.
    std::vector<CVLMetaData> metas;
    // Per file reached by the last forward run, in file order: the record as it was before the
    // run touched it, and the context the actions counted in. One pair per record reached (a
    // record without a path gets a context with every counter 0), so undo pairs them by position.
    std::vector<CVLMetaData> currents;
    std::vector<VLActionExecutionContext> executionContexts;
    // Per file reached, what its tag write saved for undo (none where the run wrote no tags).
    std::vector<std::shared_ptr<const VLTagUndoState>> tagStates;
    // Per file reached by a redo run, the undo's tag state where the redo did not restore it:
    // the file still holds what the undo left, for a later redo to take back.
    std::vector<std::shared_ptr<const VLTagUndoState>> pendingRedoTags;
    // Per file reached, where the forward run's steps were to take it (its path when the run
    // did not move or rename it).
    std::vector<QString> targets;

    // What the last undo run did, for the redo that takes it back: per file of the undone run,
    // in file order, the steps that run had taken, where they took the file, what the undo's
    // tag restore changed (for redo to take back) and, where it did not reach the file, the
    // forward state the file still holds (for a later undo). Emptied by the redo run.
    struct RedoStep {
        VLActionExecutionContext context;
        QString target;
        std::shared_ptr<const VLTagUndoState> undoneTags;
        std::shared_ptr<const VLTagUndoState> keptTags;
        // For a file the undo left as the forward run made it (Skip): the record the forward run
        // started from, which stays the state its next undo restores, the redo changing nothing.
        std::optional<CVLMetaData> keptCurrent;
    };
    std::vector<RedoStep> redoSteps;

    // The files whose name the last undo or redo run could not give and that the user chose to
    // leave as they were (Skip): where each is, and the path the run was to give it. For the
    // note after the run, which takes them.
    struct KeptName {
        QString path;
        QString refusedPath;
    };
    std::vector<KeptName> keptNames;
};

using VLActionList = std::vector<std::shared_ptr<VLAction>>;

// The forward run. Appends to currents and executionContexts, never empties them.
void processFiles(VLActionRunState& state, const VLActionList& actions, VLActionRunPorts& ports);
// The undo run. A file whose tags cannot be put back (the write alert answered Skip or Stop)
// keeps its entries, as do the files a Stop or Cancel left unreached: a later undo run takes back
// those alone. So does a file whose old name cannot be given back, asked about with the rename
// question: Stop keeps it whole as the actions left it (its tags written again), for a later
// undo run; Skip leaves it so for good, counts the step as undone for it and names it in
// keptNames. Fills redoSteps for the files it takes back; empties currents, executionContexts,
// tagStates, pendingRedoTags and targets once every file is back.
void restoreFiles(VLActionRunState& state, VLActionRunPorts& ports);
// Whether files of the last forward run are still to be taken back.
bool hasFilesToRestore(const VLActionRunState& state);
// Those files, by their paths now, in file order.
QStringList filesToRestore(const VLActionRunState& state);
// The redo run: for each file the undo run reached, takes back the undo's tag restore (exact while
// nobody changed the file since, else only the items that still hold what the undo put back)
// and moves and renames the file where the forward run took it. A name it cannot give (taken,
// the folder locked) is asked about as at undo: Stop and Skip leave the file whole as the undo
// left it (its tags written back), Skip naming it in keptNames. The steps of such files and of
// the files a Stop or Cancel left unreached stay in redoSteps for a later redo. Fills currents
// and executionContexts anew, one entry per file, those of files left unchanged with nothing
// to take back.
void redoFiles(VLActionRunState& state, VLActionRunPorts& ports);

// The application's ports: the model, the bookmark service, the progress sheet and the error
// alert, shown on the main thread while the run's worker waits for it. The folders that the
// folder and name steps make are listed in `madeFolders` (when given), for the command's
// opposite run to take back.
class VLActionRunServices : public VLActionRunPorts, private VLActionEnvironment {
public:
    using RestoreAsking = std::function<VLRestoreOutcome(
        const std::function<std::optional<VLError>()>&, const QString&, bool, AlertWriteOptions&)>;
    using PassesPutBackFile = std::function<bool(const QString&, const std::string&)>;

    VLActionRunServices(VLMetadataService& service, VLFileBookmarkService& bookmarks,
                        VLProgress& progress, std::function<bool(std::size_t)> countFile,
                        std::vector<VLMadeFolder>* madeFolders = nullptr);
    // The command's restore rule, which passes files that are gone, in place of the ports' own.
    void setRestoreAsking(RestoreAsking restoreAsking) {
        restoreAsking_ = std::move(restoreAsking);
    }
    VLRestoreOutcome restoreAsking(const std::function<std::optional<VLError>()>& attempt,
                                   const QString& path, bool skipEnabled,
                                   AlertWriteOptions& answer) override;
    // The command's rule for files put back in place of the undo's, which names them.
    void setPassesPutBackFile(PassesPutBackFile passes) { passesPutBackFile_ = std::move(passes); }
    // The command's count of the files a redo changed.
    void setNoteFileChanged(std::function<void()> note) { noteFileChanged_ = std::move(note); }
    void noteFileChanged() override {
        if (noteFileChanged_)
            noteFileChanged_();
    }
    // The command's list of the files a stopped run left out.
    void setNoteFileNotReached(std::function<void(const QString&)> note) {
        noteFileNotReached_ = std::move(note);
    }
    void noteFileNotReached(const QString& path) override {
        if (noteFileNotReached_)
            noteFileNotReached_(path);
    }
    // The command's lists of the files the run skipped or, stopped, left out.
    void setNoteFileLeft(std::function<void(const QString&)> note) {
        noteFileLeft_ = std::move(note);
    }
    void noteFileLeft(const QString& path) override {
        if (noteFileLeft_)
            noteFileLeft_(path);
    }
    int errorsShown() const override { return errorsShown_; }
    bool passesPutBackFile(const QString& path, const std::string& state) override {
        return passesPutBackFile_ && passesPutBackFile_(path, state);
    }

    bool isCancelled() const override;
    bool countFile(std::size_t position) override { return countFile_(position); }
    void showActionError(const VLError& error) override;
    AlertWriteOptions askAboutRestore(const VLError& error, bool skipEnabled,
                                      bool applyToAllOn) override;
    VLActionEnvironment* environment() override { return this; }
    std::optional<VLError> writeActionResult(const QString& filePath, std::uint32_t subsong,
                                             const CVLMetaData& processed, CVLMetaData& record,
                                             VLTagWriteScope scope,
                                             std::shared_ptr<const VLTagUndoState>& saved) override;
    std::optional<VLError> restoreActionTags(
        const QString& filePath, std::uint32_t subsong, const VLTagUndoState& saved,
        CVLMetaData& record, std::shared_ptr<const VLTagUndoState>& undone) override;
    bool lastFileWasReplaced() const override { return lastFileWasReplaced_; }
    VLFolderMoveOutcome moveActionResult(const QString& sourceFolder, const QString& targetFolder,
                                         const VLMovedFolders& movedFolders) override;
    std::optional<VLError> renameFile(const QString& source, const QString& target,
                                      CVLMetaData& record) override;
    AlertRenameOptions askAboutNameRestore(const VLError& error, bool skipEnabled,
                                           bool renameOffered) override;
    std::optional<VLError> renameToFreeName(const QString& source, const QString& target,
                                            CVLMetaData& record) override;
    void followRecord(CVLMetaData& record, const QString& filePath) override;

private:
    // Runs `change` under access to the file; its error, if any.
    std::optional<VLError> changeActionTags(const QString& filePath,
                                            const std::function<void()>& change);
    // VLActionEnvironment: the run's model and bookmarks; reports wait for the main thread.
    CVLMetaDataStore& payloadStore() override;
    std::optional<QUrl> startFolderAccess(const QUrl& folder,
                                          VLFileBookmarkAccessIntent intent) override;
    void stopFolderAccess(const QUrl& url) override;
    void reportError(const VLError& error) override;

    VLMetadataService& service_;
    VLFileBookmarkService& bookmarks_;
    VLProgress& progress_;
    std::function<bool(std::size_t)> countFile_;
    std::vector<VLMadeFolder>* madeFolders_;
    bool lastFileWasReplaced_ = false;
    RestoreAsking restoreAsking_;
    PassesPutBackFile passesPutBackFile_;
    std::function<void()> noteFileChanged_;
    std::function<void(const QString&)> noteFileNotReached_;
    std::function<void(const QString&)> noteFileLeft_;
    int errorsShown_ = 0;
};
