// The run frame every command that changes files shares.
//
// A command is made by the hub with all its inputs and saved state, listed in the runner and run
// once with execute(). Each run (the first execute, every undo and every redo) takes the
// operation lock without waiting (busy: nothing happens), shows the progress sheet, queues its
// jobs on a serial queue of its own and, once the last job has ended, completes on the main
// thread: lock released, completion handler called, sheet ended. Only the first run shows the
// sheet: ending it detaches the sheet from its window, so undo and redo run without one.
//
// Undo steps: the command is one QUndoCommand (VLUndoStep) on the hub's QUndoStack, pushed when
// its first run took the lock; the stack's undo and redo call the command's undo() and execute().
// An undo run that leaves files unrestored (refused, then skipped or stopped) moves the stack
// back over the step without running it: Undo stays offered under the same name until every
// file is back, and a later command goes on top of it as usual. A redo run that the user
// stopped (Stop, Cancel, Escape) before it changed any file moves the stack forward over the
// step again: Redo stays offered, and the later steps stay behind it. A redo stopped after it
// changed files counts as done for those files, and its undo takes back them.
// A step that an undo or redo left split (some of its files hold its change, others not: an
// undo stopped or skipping a refused file part-way, a redo stopped part-way) keeps the later
// steps waiting: Edit offers its own Undo (for the files that hold the change) and its own Redo
// (for those that do not, run in place without moving the stack), and no later step's Redo,
// until it is whole again on one side or the other. A command whose redo cannot be limited to
// the files an undo took back offers no Redo while it is split. A new step made over a split one
// ends the split step's Redo, as any new step ends the redo side: the files without its change
// leave it (the new step was made on them as they are), and its Undo stays for the others. The
// Redo after the new step's Undo is then the new step's, which gives back what that Undo took.
// The runner's undo() and redo() take the lock before the stack moves, and canUndo()/canRedo()
// say false while it is taken, so a busy lock never uses up a step. (Moving the stack by other
// means, QUndoStack::undo() or its own actions, would let a busy lock use up a step: the menus
// go through the runner.)
//
// Threads: execute(), undo(), the completion and every sheet update run on the main thread; jobs
// run on the run's queue, one after another, and reach the main thread only through the helpers
// below (askOnMain for an alert's answer, countFile for progress).
#pragma once

#include <QSemaphore>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUndoCommand>
#include <QUndoStack>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "commands/vl_progress_sheet.h"
#include "platform/vl_error_service.h"
#include "platform/vl_serial_queue.h"

class VLMetadataService;

// The hub's operation lock: a counting semaphore of value 1, tried without waiting. Taken and
// released on the main thread, possibly by different functions of one run.
class VLOperationLock {
public:
    bool tryAcquire() { return semaphore_.tryAcquire(1); }
    void release() { semaphore_.release(1); }
    // Whether an operation holds it now.
    bool isTaken() const { return semaphore_.available() == 0; }

private:
    QSemaphore semaphore_{1};
};

// The files that undo and redo runs of one history found gone (moved to the Trash, deleted, not
// found) and passed at the user's Skip: an older step that holds the same file passes it without
// asking again, while no file has taken its path. Any thread.
class VLGoneFiles {
public:
    bool contains(const QString& path) const;
    void insert(const QString& path);
    void clear();

private:
    mutable std::mutex mutex_;
    QSet<QString> paths_;
};

// Which of the two runs is in progress.
enum class VLRunKind { execute, undo };

// One run: its queue and group, handed to the command's queueJobs().
class VLCommandRun {
public:
    VLCommandRun(VLRunKind kind, const QString& label);

    VLRunKind kind() const { return kind_; }
    const std::shared_ptr<VLSerialQueue>& queue() const { return queue_; }
    const std::shared_ptr<VLDispatchGroup>& group() const { return group_; }
    // Enters the group and submits the job to the run's queue; the job leaves the group when it
    // ends, on every path.
    void submit(std::function<void()> job);

private:
    VLRunKind kind_;
    std::shared_ptr<VLSerialQueue> queue_;
    std::shared_ptr<VLDispatchGroup> group_;
};

class UndoableCommand : public std::enable_shared_from_this<UndoableCommand> {
public:
    UndoableCommand(QUndoStack* undoManager, std::shared_ptr<VLProgressSheet> progress,
                    VLOperationLock& sharedOperationLock);
    virtual ~UndoableCommand();
    UndoableCommand(const UndoableCommand&) = delete;
    UndoableCommand& operator=(const UndoableCommand&) = delete;

    // The localised name shown in Edit > Undo and Edit > Redo ("Write Tag").
    virtual QString undoActionName() const = 0;
    QString redoActionName() const { return undoActionName(); }
    QUndoStack* undoManager() const { return undoManager_; }
    VLOperationLock& sharedOperationLock() const { return lock_; }
    VLProgressSheet& progress() const { return *progress_; }

    // The first run and every redo; undo. Main thread; each tries the lock itself.
    void execute();
    void undo();
    bool tryAcquireOperationLock() { return lock_.tryAcquire(); }

    // Whether a run of this command holds the lock now.
    bool isRunning() const { return running_; }
    // The run under way (or the last one) as Edit names it: "Write Tag" for the first run,
    // "Undo Write Tag" and "Redo Write Tag" for the others.
    QString runName() const;
    // Whether the last run was stopped part-way (Stop, Cancel, or a quit that stopped it), and
    // the files it was to change that it did not reach then, in the order it met them. Main
    // thread, once the run has completed.
    bool lastRunWasStopped() const { return stoppedRun_; }
    QStringList filesNotReached() const;
    // The files the last run passed at a Skip (the user's, Apply to All's, or nobody's when
    // nobody was there to answer), leaving them without its change, in the order it met them.
    // Main thread, once the run has completed.
    QStringList filesSkipped() const;
    // Tells `ended` once, on the main thread, when the run under way has completed (after its
    // completion handler); at once when none is under way.
    void whenRunEnds(std::function<void()> ended);
    // The step on the undo stack, once the first run has pushed it.
    bool hasUndoStep() const { return hasUndoStep_; }
    // The files the last run, an undo, refused and left holding the command's change (their
    // paths now, in the command's order); empty after any other run. Main thread, between runs.
    QStringList filesLeftToRestore() const;
    // After a first run that changed nothing: takes the command's step off the top of the undo
    // stack without running it, as though it had never been pushed. False (nothing changes) while
    // a run holds the lock or when the step is not the one on top.
    bool withdrawStep();

protected:
    // The queue label's suffix (".WriteTagsQueue") and the sheet's message for the run.
    virtual QString queueLabelSuffix() const = 0;
    virtual QString sheetMessage(VLRunKind kind) const = 0;
    // The sheet's total: the number of files the command acts on.
    virtual std::int64_t unitCount() const = 0;
    // Step 5, on the main thread: submit the run's jobs with run.submit(). Jobs check
    // progress().isCancelled() before they touch a file.
    virtual void queueJobs(VLCommandRun& run) = 0;
    // Called on the main thread once the run's last job has ended and the lock is released,
    // before the sheet is ended; calls the command's completion handler.
    virtual void runDidComplete(VLRunKind kind) = 0;

    // For jobs: runs `block` on the main thread and waits for it (an alert's answer). A redo
    // run that asked and then changed no file was held back by the user's answers. The question
    // first waits as long as the sheet would before it opens (waitBeforeQuestion()).
    template <class F>
    auto askOnMain(F&& block) {
        askedInRun_ = true;
        willAsk();
        waitBeforeQuestion();
        return vlmain::invokeAndWait(std::forward<F>(block));
    }
    // For jobs: waits, off the main thread, as long as the sheet says (millisecondsBeforeQuestion:
    // the rest of its delay, so that the alert of a write a click started leaves the window to
    // the click's double click; a pause of the user's typing). Otherwise a question asks at once.
    void waitBeforeQuestion();
    // For jobs: counts one file on the sheet, on the main thread, and answers whether the run
    // goes on with it (false: cancelled before the count, which then counts nothing). With
    // waitEvery > 0, when the 0-based position is a multiple of it (0, 20, 40 ...), the job first
    // waits until the sheet has shown the counts before, if it has not yet, so the sheet keeps up
    // with a fast job; otherwise it never waits.
    bool countFile(std::int64_t position = 0, std::int64_t waitEvery = 0);
    // For runs that change one file per job: before each file the sheet has shown every count
    // before, so the Cancel the user pressed on seeing the sheet is known before the next file.
    // A Cancel handled before a file's count stops the run before the file; one handled after
    // it, while the sheet shows the file as the one in hand, lets that file be finished. The
    // files done are then the files the sheet counted, and the window never falls more than the
    // file in hand behind the run. The job waits only while the main thread is behind.
    static constexpr std::int64_t keepUpEvery = 1;
    // For jobs: tries `attempt` on the file at `path` until it succeeds, asking with the write
    // alert after each failure (retryUntilDone): Retry tries again, Skip goes on, Stop cancels
    // the run; the file is noted skipped or not reached. Answers whether the attempt succeeded.
    bool attemptAsking(const std::function<std::optional<VLError>()>& attempt, const QString& path,
                       bool skipEnabled, AlertWriteOptions& answer);

    using RestoreOutcome = VLRestoreOutcome;
    // For the jobs of undo and redo runs: attemptAsking, where a failure on a file that no longer
    // exists (moved to the Trash, deleted) offers Skip even for the last file, and Skip on it
    // counts as done: the run ends with a note naming it, and the older steps of the same
    // history pass it without asking. A file that exists but is refused (locked, no permission,
    // full disk) keeps the rule of attemptAsking: Skip leaves it to a later undo.
    RestoreOutcome restoreAsking(const std::function<std::optional<VLError>()>& attempt,
                                 const QString& path, bool skipEnabled, AlertWriteOptions& answer);
    // For the jobs of undo and redo runs whose own alerts ask about a failure: the failure
    // `error` on the file at `path`, which is gone, asked as restoreAsking asks (Skip offered,
    // counted as done with a note; a file an earlier run of this history passed is passed without
    // asking). Answers retry (Retry: try again), gone (passed) or left (Stop: the run is
    // cancelled).
    enum class GoneAnswer { retry, gone, left };
    GoneAnswer askAboutGoneFile(const VLError& error, const QString& path, bool isRetry,
                                AlertWriteOptions& answer);
    // Whether nothing is at the path any more (neither it nor a folder on its way). A path the
    // system refuses to look at is not gone.
    static bool isGone(const QString& path);
    // Whether the run under way is an undo or a redo (not the command's first run).
    bool isUndoOrRedoRun() const { return runIsRedo_ || runKind_ == VLRunKind::undo; }

    // For the jobs of redo runs: whether the file at the path is one that a run of this program
    // put back there in place of the file this step's undo left (`state`: that file as the undo
    // read it back), such as the user's own file that a copy had replaced. The redo leaves it
    // alone, and the run ends with a note that names it.
    bool passesPutBackFile(VLMetadataService& service, const QString& path,
                           const std::string& state);
    // For jobs: the run has changed a file (restoreAsking counts its own). A redo run that the
    // user stopped before any stays undone.
    void noteFileChanged() { ++changedInRun_; }
    // For jobs: the run passed a file that no longer holds the step (gone, or put back in place
    // of the step's file); a redo run that passed one counts as done.
    void noteFilePassed() { ++passedInRun_; }
    // For jobs: the run, stopped, leaves out a file it was to change (a quit that stops a step
    // names them); the file whose question was answered Stop counts among them.
    void noteFileNotReached(const QString& path);
    void noteFilesNotReached(const QStringList& paths);
    // For jobs: the run passed a file at a Skip, without its change (a quit with nobody to
    // answer names them).
    void noteFileSkipped(const QString& path);
    // For jobs: a file the run could not change was left so by the answer: noted skipped, or not
    // reached when the run was stopped.
    void noteFileLeft(const QString& path);
    // Whether a redo run makes again only what the undo runs took back (and what an earlier
    // stopped redo did not make yet), so that it can finish a split step in place. Commands
    // whose redo runs over every file say false: while split, they offer no Redo.
    virtual bool redoesOnlyUndoneFiles() const { return false; }
    // Whether a redo run stopped before it changed a file leaves the command ready to run the
    // same redo again; only then can the step stay on the redo side.
    virtual bool canRedoAgainAfterStop() const { return true; }
    // A new step was made over this one while it was split: the files that do not hold its
    // change now (an undo took it back, a stopped redo did not make it again) leave the step, as
    // a new step ends the redo side, and the new step was made on them as they are. Its Undo,
    // for the files that hold its change, stays; its Redo, once that Undo has run, makes the
    // change again for those files alone. Every command whose runs can leave it split says how.
    virtual void forgetFilesWithoutChange() {}

    // Whether the last undo run left files of the command unrestored (refused and skipped, or
    // not reached after Stop). The step then stays on the undo side, offered again under the
    // same name, and the next undo run restores those files alone. Read on the main thread once
    // the run has ended.
    virtual bool hasFilesToRestore() const { return false; }
    // The files hasFilesToRestore() counts, by their paths now.
    virtual QStringList unrestoredFiles() const { return {}; }
    // Called on the job's thread before a question: a command that holds back what the user
    // sees of its files (the model's read-backs, gathered) shows it first.
    virtual void willAsk() {}

private:
    friend class VLUndoStep;
    friend class UndoableCommandRunner;
    friend void endSplitStepOnTop(QUndoStack* stack);

    // After an undo or redo run that passed gone files, or files put back in place of the
    // step's: the notes that name them.
    void tellPassedFiles(VLRunKind kind);

    // The frame: lock (unless the caller took it already), sheet, jobs, step, completion.
    void run(VLRunKind kind, bool lockTaken);
    void complete(VLRunKind kind);
    // After an undo run that left files to restore: the stack's index moves back over this
    // command's step without running it.
    void keepStepOnUndoSide();
    // Whether the redo run that has just ended was stopped by the user (Stop, Cancel or Escape at
    // its questions, or Cancel on the sheet) before it changed or passed any file.
    bool redoStoppedBeforeAnyFile() const;
    // After such a run: the stack's index moves back over this command's step without running
    // its undo.
    void keepStepOnRedoSide();
    // After a run that is not the first: whether it leaves the step split.
    bool leavesStepSplit(VLRunKind kind) const;
    // A new step has been made over this split one: it is whole on the undo side, for the files
    // that hold its change.
    void endSplit();

    QUndoStack* undoManager_;
    std::shared_ptr<VLProgressSheet> progress_;
    // Counts posted to the sheet that the main thread has not shown yet.
    std::shared_ptr<std::atomic<std::int64_t>> unshownCounts_ =
        std::make_shared<std::atomic<std::int64_t>>(0);
    VLOperationLock& lock_;
    bool running_ = false;
    bool hasUndoStep_ = false;
    // Whether the last run was an undo that left files to restore.
    bool leftFilesToRestore_ = false;
    // Whether the step is split: an undo stopped or skipping part-way left some files holding
    // the change and took it back from others, or a redo stopped part-way made it again for
    // some only.
    bool split_ = false;
    // Whether the run in progress is the in-place redo of a split step (the stack does not move).
    bool redoInPlace_ = false;
    // The split step this command's first run went on top of: once that run has ended and the
    // new step stays, the split step ends (endSplit).
    std::weak_ptr<UndoableCommand> splitBelow_;
    VLRunKind runKind_ = VLRunKind::execute;
    // Whether the runner took the lock for the step that the stack is about to move.
    bool lockHandedOver_ = false;
    // The gone files of the history the command belongs to (the runner's), and the paths of
    // those the run in progress passed at the user's Skip, for its note (jobs add, the
    // completion reads once the last job has ended).
    std::shared_ptr<VLGoneFiles> goneFiles_ = std::make_shared<VLGoneFiles>();
    mutable std::mutex goneInRunMutex_;
    QStringList goneInRun_;
    // The put-back files the run in progress passed, for its note; under goneInRunMutex_.
    QStringList putBackInRun_;
    // The files the run in progress (or the last one) left out when stopped; under
    // goneInRunMutex_.
    QStringList notReachedInRun_;
    // The files the run in progress (or the last one) passed at a Skip; under goneInRunMutex_.
    QStringList skippedInRun_;
    bool stoppedRun_ = false;
    std::vector<std::function<void()>> runEndedObservers_;
    // Whether the run in progress is a redo; whether it asked the user, and how many files it
    // changed and passed (its jobs count).
    bool runIsRedo_ = false;
    std::atomic<bool> askedInRun_ = false;
    std::atomic<int> changedInRun_ = 0;
    std::atomic<int> passedInRun_ = 0;
};

// Whether a file has a kept undo state (the command changed it) that the last undo did not put
// back; `restored` tells per file whether it did.
template <class State>
bool anyUnrestored(const std::vector<State>& states, const std::vector<char>& restored) {
    for (std::size_t i = 0; i < states.size() && i < restored.size(); ++i) {
        if (states[i] && !restored[i])
            return true;
    }
    return false;
}
// Those files in order, each by `pathOf(position)`.
template <class State, class PathOf>
QStringList unrestoredPaths(const std::vector<State>& states, const std::vector<char>& restored,
                            const PathOf& pathOf) {
    QStringList paths;
    for (std::size_t i = 0; i < states.size() && i < restored.size(); ++i) {
        if (states[i] && !restored[i])
            paths.append(pathOf(i));
    }
    return paths;
}

// Before a step that is not a command's (a single rename) goes on the stack: a split step on top
// ends, as it does under a command's new step.
void endSplitStepOnTop(QUndoStack* stack);

// Marks the commands that can rename or move files (copy, move, rename, actions).
class ActionCommand : public UndoableCommand {
public:
    using UndoableCommand::UndoableCommand;
};

// The command's one entry on the undo stack. The push's own redo() is skipped (the first run is
// already under way); afterwards the stack's undo() and redo() run the command's undo() and
// execute(). It shares the command with the runner's list.
class VLUndoStep : public QUndoCommand {
public:
    explicit VLUndoStep(std::shared_ptr<UndoableCommand> command);

    void undo() override;
    void redo() override;
    UndoableCommand& command() const { return *command_; }
    // The stack's next redo() of this step runs nothing.
    void skipNextRedo() { skipRedo_ = true; }
    // The stack's next undo() of this step runs nothing.
    void skipNextUndo() { skipUndo_ = true; }

private:
    std::shared_ptr<UndoableCommand> command_;
    bool skipRedo_ = true;
    bool skipUndo_ = false;
};

// The hub's list of started commands with its undo stack and operation lock.
class UndoableCommandRunner {
public:
    UndoableCommandRunner(QUndoStack* undoManager, VLOperationLock& operationLock)
        : undoManager_(undoManager), lock_(operationLock) {}

    const std::vector<std::shared_ptr<UndoableCommand>>& undoableCommands() const {
        return commands_;
    }
    QUndoStack* undoManager() const { return undoManager_; }

    // Lists the command, then runs it; a command whose run found the lock busy stays listed.
    void run(std::shared_ptr<UndoableCommand> command);
    // Forgets every command and its undo step; nothing without an undo stack.
    void clear();

    // Edit > Undo and Edit > Redo: false (nothing moves) while the lock is taken or there is
    // nothing to undo or redo; otherwise the lock is taken, then the stack moves and the step's
    // command runs holding it.
    bool canUndo() const;
    bool canRedo() const;
    bool undo();
    // A split step on top of the undo side redoes in place, for its files that lack the change.
    bool redo();
    // The command whose run holds the lock now; none.
    UndoableCommand* runningCommand() const;
    // The names of the steps that undo and redo would run ("Write Tag"); empty when none.
    QString undoText() const;
    QString redoText() const;
    // The files that undos of the steps on the undo side left holding their commands' changes,
    // oldest step first, each once: quitting gives up taking those changes back.
    QStringList filesLeftToRestore() const;

private:
    VLUndoStep* stepAt(int index) const;
    // The command of the step on top of the undo side when that step is split; else none.
    UndoableCommand* splitStepOnTop() const;

    QUndoStack* undoManager_;
    VLOperationLock& lock_;
    std::vector<std::shared_ptr<UndoableCommand>> commands_;
    std::shared_ptr<VLGoneFiles> goneFiles_ = std::make_shared<VLGoneFiles>();
};
