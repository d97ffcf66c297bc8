/*
 * Runs undoable commands through jobs queued per run and keeps one step per command on a
 * QUndoStack. run takes the operation lock (unless it was handed over), resets the per-run
 * counters and lists, opens the progress sheet, has the command queue its jobs, pushes a
 * VLUndoStep on the first execute, and asks the run's dispatch group to call complete after the
 * jobs. complete decides whether the step stays split, moves the stack index back when an undo
 * left files to restore or a redo stopped before any file, releases the lock and shows notes about
 * gone and put-back files. UndoableCommandRunner is the entry point for Undo and Redo: it takes
 * the lock and hands it to the step's command through lockHandedOver_, and it redoes a split step
 * on top in place instead of using the stack's own redo. The per-run lists are guarded by
 * goneInRunMutex_, and one VLGoneFiles set is shared by all commands of a runner.
 */
#include "commands/vl_undoable_command.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/vl_bridge_qt.h"
#include "model/vl_metadata_service.h"

Q_LOGGING_CATEGORY(vlCommandLog, "app.velora.Velora.UndoableCommand")

namespace {

// The stack's step at the index when it is one of the commands' steps.
VLUndoStep* stepAt(const QUndoStack* stack, int index) {
    // Returns null for a missing stack, an index out of range, or a stack command that is not a
    // VLUndoStep.
    if (stack == nullptr || index < 0 || index >= stack->count())
        return nullptr;
    return dynamic_cast<VLUndoStep*>(const_cast<QUndoCommand*>(stack->command(index)));
}

QString tr(const char* text) {
    return QCoreApplication::translate("UndoableCommand", text);
}

// The note after an undo or redo that passed files that are gone.
VLError goneFilesNote(VLRunKind kind, const QStringList& paths) {
    // The user sees only file names, while the full paths go into fullDescription. For example,
    // ["/a/b.jpg"] in an undo gives "\"b.jpg\" is gone; its change could not be taken back."
    QStringList names;
    for (const QString& path : paths)
        names.append(QStringLiteral("\"%1\"").arg(QFileInfo(path).fileName()));
    const bool undo = kind == VLRunKind::undo;
    VLError note;
    // One name picks the singular sentence; two or more names are joined with ", " into the plural
    // one.
    if (names.size() == 1) {
        note.localizedDescription = (undo ? tr("%1 is gone; its change could not be taken back.")
                                          : tr("%1 is gone; its change could not be made again."))
                                        .arg(names.first());
    } else {
        note.localizedDescription =
            (undo ? tr("%1 are gone; their changes could not be taken back.")
                  : tr("%1 are gone; their changes could not be made again."))
                .arg(names.join(QStringLiteral(", ")));
    }
    note.recoverySuggestion = undo ? tr("The step's other files are back as they were; the next "
                                        "Undo takes back the step before it.")
                                   : tr("The step's other files are changed again; the next Redo "
                                        "makes the step after it.");
    note.fullDescription = QStringLiteral("UndoableCommand.%1(goneFiles: [%2])")
                               .arg(undo ? QStringLiteral("undo") : QStringLiteral("redo"),
                                    paths.join(QStringLiteral(", ")));
    return note;
}

// The note after a redo that left alone files put back in place of the files its step wrote.
VLError putBackFilesNote(const QStringList& paths) {
    QStringList names;
    for (const QString& path : paths) {
        // Each file is named with its folder's own name: /p/q/r.jpg becomes "r.jpg" in folder "q".
        const QFileInfo file(path);
        names.append(QStringLiteral("\"%1\" in folder \"%2\"")
                         .arg(file.fileName(), file.absoluteDir().dirName()));
    }
    VLError note;
    note.localizedDescription =
        (names.size() == 1 ? tr("%1 is not the file the save wrote; it was left alone.")
                           : tr("%1 are not the files the save wrote; they were left alone."))
            .arg(names.join(QStringLiteral(", ")));
    note.recoverySuggestion = tr("An undo put it back in the place of the file the save wrote.");
    note.fullDescription = QStringLiteral("UndoableCommand.redo(putBackFiles: [%1])")
                               .arg(paths.join(QStringLiteral(", ")));
    return note;
}

}  // namespace

// lstat does not follow a symbolic link, so a link whose target is gone still counts as present.
// Only ENOENT or ENOTDIR count as gone, so any other failure, such as refused permission, returns
// false.
bool UndoableCommand::isGone(const QString& path) {
    struct stat status;
    if (::lstat(vlbridge::toEnginePath(path).c_str(), &status) == 0)
        return false;
    return errno == ENOENT || errno == ENOTDIR;
}

// Every access takes mutex_, because commands' jobs read and add to the set while the runner may
// clear it.
bool VLGoneFiles::contains(const QString& path) const {
    const std::lock_guard lock(mutex_);
    return paths_.contains(path);
}

void VLGoneFiles::insert(const QString& path) {
    const std::lock_guard lock(mutex_);
    paths_.insert(path);
}

void VLGoneFiles::clear() {
    const std::lock_guard lock(mutex_);
    paths_.clear();
}

VLCommandRun::VLCommandRun(VLRunKind kind, const QString& label)
    : kind_(kind),
      queue_(std::make_shared<VLSerialQueue>(label)),
      group_(std::make_shared<VLDispatchGroup>()) {}

// Every job joins the run's group, which run uses to call complete once the jobs have ended.
void VLCommandRun::submit(std::function<void()> job) {
    queue_->async(*group_, std::move(job));
}

UndoableCommand::UndoableCommand(QUndoStack* undoManager, std::shared_ptr<VLProgressSheet> progress,
                                 VLOperationLock& sharedOperationLock)
    : undoManager_(undoManager), progress_(std::move(progress)), lock_(sharedOperationLock) {}

UndoableCommand::~UndoableCommand() = default;

void UndoableCommand::execute() {
    run(VLRunKind::execute, false);
}

void UndoableCommand::undo() {
    run(VLRunKind::undo, false);
}

// lockTaken is true when the runner already acquired the lock and handed it over. Otherwise, a run
// that cannot get the lock is dropped with a debug log, before any state is touched.
void UndoableCommand::run(VLRunKind kind, bool lockTaken) {
    if (!lockTaken && !tryAcquireOperationLock()) {
        qCDebug(vlCommandLog, "%s: another operation holds the lock",
                qUtf8Printable(undoActionName()));
        return;
    }
    running_ = true;
    runKind_ = kind;
    // An execute for a command that already has its step on the stack is a redo.
    runIsRedo_ = kind == VLRunKind::execute && hasUndoStep_;
    askedInRun_ = false;
    changedInRun_ = 0;
    passedInRun_ = 0;
    {
        // The lists are reset under the same mutex the jobs use when they append to them.
        const std::lock_guard lock(goneInRunMutex_);
        goneInRun_.clear();
        putBackInRun_.clear();
        notReachedInRun_.clear();
    }
    stoppedRun_ = false;
    std::shared_ptr<UndoableCommand> self = shared_from_this();

    VLCommandRun commandRun(kind, QString::fromLatin1(VLBundleIdentifier) + queueLabelSuffix());

    progress_->setTotalUnitCount(unitCount());
    progress_->setCompletedUnitCount(0);
    const QString message = sheetMessage(kind);
    if (kind == VLRunKind::execute) {
        progress_->beginSheet(message);
    } else {
        std::shared_ptr<VLProgressSheet> sheet = progress_;
        vlmain::post([sheet, message] { sheet->beginSheet(message); });
    }

    queueJobs(commandRun);

    // The first run that took the lock records the command's one step; later runs are the
    // stack's own undo and redo of it.
    if (kind == VLRunKind::execute && !hasUndoStep_ && undoManager_ != nullptr) {
        // A split step directly below the new one is remembered, so that complete can end its
        // split once this step is known to stay.
        if (const VLUndoStep* below = stepAt(undoManager_, undoManager_->index() - 1);
            below != nullptr && below->command().split_)
            splitBelow_ = below->command().shared_from_this();
        hasUndoStep_ = true;
        undoManager_->push(new VLUndoStep(self));
    }

    // self keeps the command alive until complete has run.
    commandRun.group()->notify([self, kind] { self->complete(kind); });
}

void UndoableCommand::complete(VLRunKind kind) {
    // redoInPlace_ is set by the runner only for a split step's redo, and it is cleared here so it
    // applies to one run only.
    const bool inPlace = std::exchange(redoInPlace_, false);
    const bool firstRun = kind == VLRunKind::execute && !runIsRedo_;
    // A first run never leaves the step split. Otherwise the step counts as having changed files
    // when it was already split or changed some in this run, and it stays split if an undo leaves
    // files to restore or a redo was cancelled.
    split_ = !firstRun && leavesStepSplit(kind);
    if (kind == VLRunKind::undo) {
        // An undo that leaves files to restore moves the index back above the step, so the step
        // can still be undone.
        leftFilesToRestore_ = hasFilesToRestore();
        if (leftFilesToRestore_)
            keepStepOnUndoSide();
    } else if (!inPlace || !split_) {
        // An in-place redo stopped before the files an undo left still leaves them unrestored.
        leftFilesToRestore_ = false;
    }
    // An in-place redo moved no stack index: the step stays on the undo side, split or whole.
    if (!inPlace && redoStoppedBeforeAnyFile())
        keepStepOnRedoSide();
    running_ = false;
    stoppedRun_ = progress_->isCancelled();
    // The lock is released before runDidComplete, the split handling, the notes and the observers
    // run.
    lock_.release();
    runDidComplete(kind);
    // The new step stays (a first run that changed nothing may have withdrawn it): the split
    // step below no longer offers a Redo over it.
    if (const std::shared_ptr<UndoableCommand> below = std::exchange(splitBelow_, {}).lock();
        below && hasUndoStep_)
        below->endSplit();
    progress_->endSheet();
    tellPassedFiles(kind);
    // The observer list is emptied before the calls, so each observer is called once.
    for (const std::function<void()>& ended : std::exchange(runEndedObservers_, {})) ended();
}

// When no run is under way, the observer is called at once instead of waiting.
void UndoableCommand::whenRunEnds(std::function<void()> ended) {
    if (running_)
        runEndedObservers_.push_back(std::move(ended));
    else
        ended();
}

void UndoableCommand::endSplit() {
    if (!split_)
        return;
    qCInfo(vlCommandLog, "%s: a new step went on top, the files without its change leave it",
           qUtf8Printable(undoActionName()));
    // split_ is cleared after the files are forgotten, so splitStepOnTop stops returning this
    // command.
    forgetFilesWithoutChange();
    split_ = false;
}

void endSplitStepOnTop(QUndoStack* stack) {
    if (VLUndoStep* top = stack != nullptr ? stepAt(stack, stack->index() - 1) : nullptr)
        top->command().endSplit();
}

void UndoableCommand::tellPassedFiles(VLRunKind kind) {
    QStringList gone;
    QStringList putBack;
    {
        const std::lock_guard lock(goneInRunMutex_);
        // The lists are swapped out under the lock, so the alerts are shown without holding it and
        // the next run starts with empty lists.
        gone = std::exchange(goneInRun_, {});
        putBack = std::exchange(putBackInRun_, {});
    }
    // An execute run that passes gone files is a redo.
    if (!gone.isEmpty())
        VLErrorService().presentError(goneFilesNote(kind, gone));
    if (!putBack.isEmpty())
        VLErrorService().presentError(putBackFilesNote(putBack));
}

QString UndoableCommand::runName() const {
    if (runKind_ == VLRunKind::undo)
        return tr("Undo %1").arg(undoActionName());
    return runIsRedo_ ? tr("Redo %1").arg(redoActionName()) : undoActionName();
}

// Empty paths are ignored.
void UndoableCommand::noteFileNotReached(const QString& path) {
    if (path.isEmpty())
        return;
    const std::lock_guard lock(goneInRunMutex_);
    notReachedInRun_.append(path);
}

void UndoableCommand::noteFilesNotReached(const QStringList& paths) {
    for (const QString& path : paths) noteFileNotReached(path);
}

QStringList UndoableCommand::filesNotReached() const {
    const std::lock_guard lock(goneInRunMutex_);
    return notReachedInRun_;
}

bool UndoableCommand::withdrawStep() {
    if (running_ || !hasUndoStep_ || undoManager_ == nullptr)
        return false;
    // Only the top step can be withdrawn, and only when the stack index is just above it (nothing
    // undone), the step belongs to this command, and no run is under way.
    const int top = undoManager_->count() - 1;
    VLUndoStep* step = stepAt(undoManager_, top);
    if (step == nullptr || &step->command() != this || undoManager_->index() != top + 1)
        return false;
    // The stack deletes an obsolete step on undo instead of running it.
    step->setObsolete(true);
    undoManager_->undo();
    // With hasUndoStep_ cleared, a later execute counts as a first run and pushes a new step.
    hasUndoStep_ = false;
    return true;
}

void UndoableCommand::keepStepOnUndoSide() {
    // The undo has just moved the stack's index onto the step.
    VLUndoStep* step = stepAt(undoManager_, undoManager_ ? undoManager_->index() : -1);
    if (step == nullptr || &step->command() != this)
        return;
    const int index = undoManager_->index();
    qCInfo(vlCommandLog, "%s: files left to restore, the step stays undoable",
           qUtf8Printable(undoActionName()));
    // skipNextRedo is set first, so the redo that the stack calls on the step during setIndex is
    // passed over in VLUndoStep::redo.
    step->skipNextRedo();
    undoManager_->setIndex(index + 1);
}

bool UndoableCommand::leavesStepSplit(VLRunKind kind) const {
    // A step that is already split counts as having changed files even when this run changed none.
    const bool changedSome = split_ || changedInRun_ > 0;
    if (kind == VLRunKind::undo)
        return changedSome && hasFilesToRestore();
    // A redo that was stopped did not make the step again for the files after the stop. (A
    // file the user skipped counts as done: the later steps pass it as the user's own.)
    return changedSome && progress_->isCancelled();
}

bool UndoableCommand::redoStoppedBeforeAnyFile() const {
    // A question asked during the run counts as a stop just as a cancel does.
    const bool stopped = askedInRun_ || progress_->isCancelled();
    // This holds only for a redo that changed and passed no file, and only when the subclass
    // allows redoing again after a stop.
    return runIsRedo_ && stopped && changedInRun_ == 0 && passedInRun_ == 0 &&
           canRedoAgainAfterStop();
}

void UndoableCommand::keepStepOnRedoSide() {
    // The redo has just moved the stack's index past the step.
    const int index = undoManager_ ? undoManager_->index() - 1 : -1;
    VLUndoStep* step = stepAt(undoManager_, index);
    if (step == nullptr || &step->command() != this)
        return;
    qCInfo(vlCommandLog, "%s: redo stopped before it changed a file, the step stays redoable",
           qUtf8Printable(undoActionName()));
    // As in keepStepOnUndoSide, the undo that the stack calls during setIndex is passed over
    // through skipNextUndo.
    step->skipNextUndo();
    undoManager_->setIndex(index);
}

QStringList UndoableCommand::filesLeftToRestore() const {
    // Returns an empty list while a run is under way or when the last undo left nothing to
    // restore.
    return leftFilesToRestore_ && !running_ ? unrestoredFiles() : QStringList();
}

void UndoableCommand::waitBeforeQuestion() {
    // The main thread never waits here.
    if (vlmain::isMainThread())
        return;
    // Asked again after each wait: the user may go on typing meanwhile.
    for (;;) {
        // The wait is read again on the main thread before each sleep: for example, 300 then 0
        // sleeps 300 ms once and then returns.
        const int wait =
            vlmain::invokeAndWait([this] { return progress_->millisecondsBeforeQuestion(); });
        if (wait <= 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
}

bool UndoableCommand::attemptAsking(const std::function<std::optional<VLError>()>& attempt,
                                    bool skipEnabled, AlertWriteOptions& answer) {
    const auto ask = [this, skipEnabled](const VLError& error, bool applyToAllOn) {
        return askOnMain(
            [&] { return VLErrorService().showWriteErrorAlert(error, skipEnabled, applyToAllOn); });
    };
    // retryUntilDone returns true once an attempt succeeds. A false result with stop() in the
    // answer cancels the progress.
    if (retryUntilDone(attempt, ask, answer))
        return true;
    if (answer.contains(AlertWriteOptions::stop()))
        progress().cancel();
    return false;
}

UndoableCommand::RestoreOutcome UndoableCommand::restoreAsking(
    const std::function<std::optional<VLError>()>& attempt, const QString& path, bool skipEnabled,
    AlertWriteOptions& answer) {
    // The loop of retryUntilDone, with Skip offered and counted for a file that is gone.
    for (bool isRetry = false;; isRetry = true) {
        // No error means the attempt succeeded.
        const std::optional<VLError> error = attempt();
        if (!error) {
            noteFileChanged();
            return RestoreOutcome::done;
        }
        // A path that is gone leads to the gone-file question, which offers Skip even for the last
        // file.
        if (isGone(path)) {
            switch (askAboutGoneFile(*error, path, isRetry, answer)) {
                case GoneAnswer::retry:
                    continue;
                case GoneAnswer::gone:
                    return RestoreOutcome::gone;
                case GoneAnswer::left:
                    return RestoreOutcome::left;
            }
        }
        const bool applyToAllOn = answer.contains(AlertWriteOptions::applyToAll());
        // A repeated failure of the same file always shows the alert, even when Apply to All is
        // on.
        if (isRetry || !applyToAllOn) {
            answer = askOnMain([&] {
                return VLErrorService().showWriteErrorAlert(*error, skipEnabled, applyToAllOn);
            });
        }
        // An answer holding third() tries again. Any other answer leaves the file, and stop() also
        // cancels the progress.
        if (answer.contains(AlertWriteOptions::third()))
            continue;
        if (answer.contains(AlertWriteOptions::stop()))
            progress().cancel();
        return RestoreOutcome::left;
    }
}

UndoableCommand::GoneAnswer UndoableCommand::askAboutGoneFile(const VLError& error,
                                                              const QString& path, bool isRetry,
                                                              AlertWriteOptions& answer) {
    // A path already in the shared gone set, passed by any earlier run of this runner's commands,
    // is passed again without asking.
    if (goneFiles_->contains(path)) {
        noteFilePassed();
        return GoneAnswer::gone;  // an earlier run of this history passed it
    }
    const bool applyToAllOn = answer.contains(AlertWriteOptions::applyToAll());
    if (isRetry || !applyToAllOn) {
        answer = askOnMain(
            [&] { return VLErrorService().showWriteErrorAlert(error, true, applyToAllOn); });
    }
    // third() retries and stop() cancels and leaves the file. Any other answer passes the file as
    // gone, adding it to the shared set and to this run's note.
    if (answer.contains(AlertWriteOptions::third()))
        return GoneAnswer::retry;
    if (answer.contains(AlertWriteOptions::stop())) {
        progress().cancel();
        return GoneAnswer::left;
    }
    qCInfo(vlCommandLog, "%s: the file %s is gone, passed", qUtf8Printable(undoActionName()),
           qUtf8Printable(path));
    goneFiles_->insert(path);
    noteFilePassed();
    // Appended under goneInRunMutex_, the same lock tellPassedFiles uses to swap the list out.
    const std::lock_guard lock(goneInRunMutex_);
    goneInRun_.append(path);
    return GoneAnswer::gone;
}

bool UndoableCommand::passesPutBackFile(VLMetadataService& service, const QString& path,
                                        const std::string& state) {
    // The file is passed only when the service holds it as put back in place of the step's file
    // for this state. It is then counted as passed and named in the note after the run.
    if (!service.holdsPutBackFileInPlaceOf(path, state))
        return false;
    qCInfo(vlCommandLog, "%s: %s was put back in place of the step's file, left alone",
           qUtf8Printable(undoActionName()), qUtf8Printable(path));
    noteFilePassed();
    const std::lock_guard lock(goneInRunMutex_);
    putBackInRun_.append(path);
    return true;
}

// Every waitEvery-th position, while posted increments are still pending, blocks until the main
// thread has run them: with waitEvery 20 it may wait at 0, 20, 40. A waitEvery of 0 or less never
// waits.
bool UndoableCommand::countFile(std::int64_t position, std::int64_t waitEvery) {
    std::shared_ptr<VLProgressSheet> sheet = progress_;
    std::shared_ptr<std::atomic<std::int64_t>> unshown = unshownCounts_;
    // Events run in the order posted: once this has run, so have the counts before it.
    if (waitEvery > 0 && position % waitEvery == 0 && unshown->load() > 0)
        vlmain::invokeAndWait([] { return true; });
    // A cancelled sheet counts nothing and returns false.
    if (sheet->isCancelled())
        return false;
    // unshown counts the posted increments that have not run yet: it rises here and falls when the
    // main thread runs each one.
    unshown->fetch_add(1);
    vlmain::post([sheet, unshown] {
        sheet->incrementCompleted(1);
        unshown->fetch_sub(1);
    });
    return true;
}

VLUndoStep::VLUndoStep(std::shared_ptr<UndoableCommand> command) : command_(std::move(command)) {
    setText(command_->undoActionName());
}

void VLUndoStep::undo() {
    // A skip flag swallows exactly one call and is cleared as it is read.
    if (std::exchange(skipUndo_, false))
        return;
    // The handed-over flag is also cleared as it is read, so it serves one run only.
    const bool lockTaken = std::exchange(command_->lockHandedOver_, false);
    command_->run(VLRunKind::undo, lockTaken);
}

void VLUndoStep::redo() {
    if (std::exchange(skipRedo_, false))
        return;
    const bool lockTaken = std::exchange(command_->lockHandedOver_, false);
    command_->run(VLRunKind::execute, lockTaken);
}

void UndoableCommandRunner::run(std::shared_ptr<UndoableCommand> command) {
    // Every command of this runner shares one gone set, so a file passed by one step is passed
    // without asking by the others.
    command->goneFiles_ = goneFiles_;
    commands_.push_back(command);
    command->execute();
}

void UndoableCommandRunner::clear() {
    if (undoManager_ == nullptr)
        return;
    // The gone set is emptied together with the history, so files that were passed are asked about
    // again.
    undoManager_->clear();
    commands_.clear();
    goneFiles_->clear();
}

VLUndoStep* UndoableCommandRunner::stepAt(int index) const {
    return ::stepAt(undoManager_, index);
}

bool UndoableCommandRunner::canUndo() const {
    // Undo is refused while any operation holds the lock.
    return undoManager_ != nullptr && undoManager_->canUndo() && !lock_.isTaken();
}

UndoableCommand* UndoableCommandRunner::splitStepOnTop() const {
    if (undoManager_ == nullptr)
        return nullptr;
    VLUndoStep* step = stepAt(undoManager_->index() - 1);
    return step != nullptr && step->command().split_ ? &step->command() : nullptr;
}

// With a split step on top, Redo depends only on whether that step redoes just its undone files,
// not on the stack's own redo state.
bool UndoableCommandRunner::canRedo() const {
    if (undoManager_ == nullptr || lock_.isTaken())
        return false;
    // The later steps wait until the split step is whole again.
    if (const UndoableCommand* split = splitStepOnTop())
        return split->redoesOnlyUndoneFiles();
    return undoManager_->canRedo();
}

bool UndoableCommandRunner::undo() {
    // The lock is handed to the command below the index so that its run does not try to take it a
    // second time.
    if (!canUndo() || !lock_.tryAcquire())
        return false;
    if (VLUndoStep* step = stepAt(undoManager_->index() - 1))
        step->command().lockHandedOver_ = true;
    else
        lock_.release();  // not one of ours: the stack's own undo needs no lock
    undoManager_->undo();
    return true;
}

bool UndoableCommandRunner::redo() {
    if (!canRedo() || !lock_.tryAcquire())
        return false;
    if (UndoableCommand* split = splitStepOnTop()) {
        // A split step's redo runs directly with the lock taken, without moving the stack index,
        // and complete reads redoInPlace_ to treat it that way.
        split->redoInPlace_ = true;
        split->run(VLRunKind::execute, true);
        return true;
    }
    // The step to redo sits at the index itself, whereas the step to undo sits below it.
    if (VLUndoStep* step = stepAt(undoManager_->index()))
        step->command().lockHandedOver_ = true;
    else
        lock_.release();
    undoManager_->redo();
    return true;
}

QStringList UndoableCommandRunner::filesLeftToRestore() const {
    QStringList files;
    QSet<QString> named;
    // Only steps below the index (the undo side) are asked. A file named by several steps is
    // listed once, in stack order.
    const int undoSide = undoManager_ != nullptr ? undoManager_->index() : 0;
    for (int index = 0; index < undoSide; ++index) {
        if (const VLUndoStep* step = stepAt(index)) {
            for (const QString& file : step->command().filesLeftToRestore()) {
                if (!named.contains(file)) {
                    named.insert(file);
                    files.append(file);
                }
            }
        }
    }
    return files;
}

UndoableCommand* UndoableCommandRunner::runningCommand() const {
    // Returns the first command found running, or null when none is.
    for (const std::shared_ptr<UndoableCommand>& command : commands_) {
        if (command->isRunning())
            return command.get();
    }
    return nullptr;
}

QString UndoableCommandRunner::undoText() const {
    return undoManager_ != nullptr ? undoManager_->undoText() : QString();
}

// A split step on top that cannot redo just its undone files offers no Redo text.
QString UndoableCommandRunner::redoText() const {
    if (const UndoableCommand* split = splitStepOnTop())
        return split->redoesOnlyUndoneFiles() ? split->redoActionName() : QString();
    return undoManager_ != nullptr ? undoManager_->redoText() : QString();
}
