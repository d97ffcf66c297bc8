/*
 * Renames each listed file to the name its tags give under the format, one queued job per run, and
 * records each move in steps_ so that undo and redo work only on files that actually moved.
 * Execute and undo runs both go through renameFile: it follows the file to where it is now,
 * renames it with folder access, and answers conflicts through the rename alert. That alert can
 * lead to a numbered free name. runKind_ picks which list of madeFolders_ the folders made during
 * a run go into. Those folders are taken back once the run ends.
 */
#include "commands/vl_rename_files_command.h"

#include <QCoreApplication>
#include <QDir>

#include "base/vl_bridge_qt.h"
#include "base/vl_path_key.h"
#include "commands/vl_folder_access_file_operations.h"
#include "format/vl_formatter_error.h"
#include "model/vl_metadata_error.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_file_operations.h"

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("RenameFilesCommand", text);
}

// The extension of a path's last component, without the dot ("" when none).
QString extensionOf(const QString& path) {
    const QString name = vlpath::fileName(path);
    // The last dot counts: "a.b.mp3" gives "mp3", "README" gives "", and ".hidden" gives "hidden".
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// Rethrows the stored failure only to test its type. Any other exception, including any other
// VLMetadataError code, answers false.
bool isRenamedOrReplaced(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const VLMetadataError& refusal) {
        return refusal.code() == VLMetadataError::Code::renamedOrReplaced;
    } catch (...) {
        return false;
    }
}

}  // namespace

RenameFilesCommand::RenameFilesCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                                       QString format, QUndoStack* undoManager,
                                       std::shared_ptr<VLProgressSheet> progress,
                                       VLOperationLock& operationLock,
                                       CompletionHandler completionHandler,
                                       VLConverterService converter,
                                       VLFileBookmarkService& bookmarks)
    : ActionCommand(undoManager, std::move(progress), operationLock),
      service_(service),
      converter_(std::move(converter)),
      bookmarks_(bookmarks),
      metas_(std::move(metas)),
      format_(std::move(format)),
      completionHandler_(std::move(completionHandler)) {
    // currents_ holds each file's path at creation, in metas_ order.
    currents_.reserve(metas_.size());
    for (const CVLMetaData& meta : metas_) currents_.push_back(vlbridge::infoGetFilepath(meta));
}

QString RenameFilesCommand::undoActionName() const {
    return tr("Rename File");
}

QString RenameFilesCommand::sheetMessage(VLRunKind) const {
    return tr("Renaming files ...");
}

VLError RenameFilesCommand::freeNameSearchExhaustedError(const QString& target, int limit) {
    // With the default limit of 9999, the last candidate is number 10000, matching the header's
    // "Title 10000".
    const QString lastCandidate = numberedName(target, 1 + limit);
    VLError error;
    error.localizedDescription =
        tr("No free name was found for \"%1\" in folder \"%2\"; the last one tried was \"%3\".")
            .arg(vlpath::fileName(target),
                 vlpath::fileName(vlpath::withoutTrailingSlash(vlpath::folderPath(target))),
                 vlpath::fileName(lastCandidate));
    // The localized text names only the file and its folder. This one keeps the full target path.
    error.fullDescription =
        QStringLiteral("RenameFilesCommand.freeNameSearchExhausted(target: \"%1\", last: \"%2\")")
            .arg(target, lastCandidate);
    return error;
}

QString RenameFilesCommand::targetPath(const QString& currentPath, const QString& name) {
    QString target = name.startsWith(u'/') ? name : vlpath::folderPath(currentPath) + name;
    // cleanPath resolves "." and ".." that the format's text put into the name.
    target = QDir::cleanPath(target);
    const QString extension = extensionOf(currentPath);
    // For "song.MP3", a name "Title.mp3" is kept because the compare ignores case, while "Title"
    // or "Title.flac" gets ".MP3" appended.
    if (!extension.isEmpty() && extensionOf(target).compare(extension, Qt::CaseInsensitive) != 0)
        target += u'.' + extension;
    return target;
}

void RenameFilesCommand::queueJobs(VLCommandRun& run) {
    // With no files nothing is queued, which also keeps runFirst from computing lastOfRun_ as
    // size() - 1 on an empty list.
    if (metas_.empty())
        return;
    auto self = std::static_pointer_cast<RenameFilesCommand>(shared_from_this());
    const VLRunKind kind = run.kind();
    run.submit([self, kind] {
        // Set before the work, so that every renameFile in this run files its made folders into
        // this kind's list. takeBackAfter then runs once the whole pass is over.
        self->runKind_ = kind;
        if (kind == VLRunKind::execute)
            self->runExecute();
        else
            self->runUndo();
        self->madeFolders_.takeBackAfter(kind);
    });
}

void RenameFilesCommand::runDidComplete(VLRunKind) {
    if (completionHandler_)
        completionHandler_();
}

void RenameFilesCommand::runExecute() {
    // Only the first execute names files by the format. Every later execute is a redo.
    if (std::exchange(ranFirst_, true))
        runRedo();
    else
        runFirst();
}

void RenameFilesCommand::runFirst() {
    const std::int64_t total = std::int64_t(metas_.size());
    lastOfRun_ = metas_.size() - 1;
    AlertRenameOptions answer;
    for (std::size_t i = 0; i < metas_.size(); ++i) {
        // On a cancel or a refused count, the file in hand and every file after it are reported as
        // not reached.
        if (progress().isCancelled() || !countFile(std::int64_t(i), keepUpEvery)) {
            for (std::size_t left = i; left < metas_.size(); ++left)
                noteFileNotReached(vlbridge::infoGetFilepath(metas_[left]));
            return;
        }
        const QString path = vlbridge::infoGetFilepath(metas_[i]);
        // A record without a path is passed over without any report.
        if (path.isEmpty())
            continue;
        QString name;
        try {
            name = converter_.filename(metas_[i], format_, std::int64_t(i), total);
        } catch (const VLFormatterError&) {
            continue;  // a format error skips the file silently
        } catch (const VLConverterError& error) {
            // A name the file system cannot hold: the user hears of it like of a failed move.
            const VLError shown{error.localizedDescription(),
                                QStringLiteral("VLConverterError(name: \"%1\")").arg(error.name()),
                                {}};
            // Rename is not offered, since the converter refused the name itself.
            askUnlessApplyingToAll(shown, i, answer, false);
            noteFileLeft(path);
            continue;
        }
        if (name.isEmpty())
            continue;
        // Only a move to a different path becomes a step. A rename that lands on the same path is
        // neither recorded nor reported.
        const auto at = renameFile(path, targetPath(path, name), i, answer);
        if (!at)
            noteFileLeft(path);
        else if (*at != path)
            steps_.markDone({i, path, *at});
    }
}

void RenameFilesCommand::runRedo() {
    const std::vector<VLFileStep> steps = steps_.toRedo();
    // An empty redo leaves lastOfRun_ at 0.
    lastOfRun_ = steps.empty() ? 0 : steps.back().index;
    AlertRenameOptions answer;
    std::int64_t position = 0;
    // Taken by value so that step.to can be replaced by where the file actually went, which may be
    // a free name.
    for (VLFileStep step : steps) {
        if (progress().isCancelled()) {
            noteFilesNotReached(pathsBeforeSteps(steps, std::size_t(position), false));
            return;
        }
        // Counts by position in the redo list, not by file index, and ignores countFile's result.
        countFile(position++, batchSize);
        bool passedGone = false;
        if (const auto at = renameFile(step.from, step.to, step.index, answer, &passedGone)) {
            step.to = *at;
            steps_.markDone(step);
            noteFileChanged();
        } else if (passedGone) {
            steps_.forget(step.index);  // nothing is left to rename again
        } else {
            noteFileLeft(step.from);
        }
    }
}

void RenameFilesCommand::runUndo() {
    const std::vector<VLFileStep> steps = steps_.toUndo();
    lastOfRun_ = steps.empty() ? 0 : steps.back().index;
    AlertRenameOptions answer;
    std::int64_t position = 0;
    for (const VLFileStep& step : steps) {
        if (progress().isCancelled()) {
            noteFilesNotReached(pathsBeforeSteps(steps, std::size_t(position), true));
            return;
        }
        countFile(position++, batchSize);
        // Passed at the user's Skip, the file that is gone no longer holds the step; stopped
        // there, the step stays done for it.
        bool passedGone = false;
        // The way back may end on a free name rather than step.from; markUndone records where the
        // file actually is.
        if (const auto at = renameFile(step.to, step.from, step.index, answer, &passedGone)) {
            steps_.markUndone(step.index, *at);
            noteFileChanged();
        } else if (passedGone) {
            steps_.forget(step.index);
        } else {
            noteFileLeft(step.to);
        }
    }
}

std::optional<QString> RenameFilesCommand::renameFile(const QString& current, const QString& target,
                                                      std::size_t index, AlertRenameOptions& answer,
                                                      bool* passedGone) {
    std::exception_ptr failure;
    QString source = current;
    for (bool retried = false;; retried = true) {
        // The file is renamed where it is: another program may have renamed it since.
        source = current;
        try {
            source = service_.followFile(current, metas_[index]);
            renameFileWithFolderAccess(source, target, metas_[index], service_, bookmarks_,
                                       madeFolders_.listFor(runKind_));
            return target;
        } catch (...) {
            failure = std::current_exception();
        }
        // The file the step holds went away (to the Trash, deleted): it no longer holds the
        // history, whichever file of the batch it is, and is asked about as every command asks.
        if (!passedGone || !isGone(source))
            break;
        // A fresh answer per attempt: the gone-file question is not applied to all.
        AlertWriteOptions goneAnswer;
        const GoneAnswer gone =
            askAboutGoneFile(VLError::from(failure), source, retried, goneAnswer);
        if (gone == GoneAnswer::retry)
            continue;
        *passedGone = gone == GoneAnswer::gone;
        // Retry loops with retried set to true. Any other answer leaves the file where it is, and
        // only "gone" tells the caller to forget the step.
        return std::nullopt;
    }
    // Rename is offered only where a free name can help: a numbered name is no shorter, and a
    // file that is gone, or whose place another listed file took, goes nowhere under any name.
    const bool renameHelps =
        !VLFileOperationError::isKind(failure, VLFileOperationError::Kind::NameTooLong) &&
        vlfileops::exists(source) && !isRenamedOrReplaced(failure);
    askUnlessApplyingToAll(VLError::from(failure), index, answer, renameHelps);
    // The alert's third option is Rename, which tries the numbered candidates next to the target.
    if (renameHelps && answer.contains(AlertRenameOptions::third()))
        return renameToFreeName(source, target, index);
    return std::nullopt;
}

void RenameFilesCommand::askUnlessApplyingToAll(const VLError& error, std::size_t index,
                                                AlertRenameOptions& answer, bool renameOffered) {
    // Once the answer holds applyToAll, later files reuse it without asking. A kept Stop cancels
    // again.
    if (!answer.contains(AlertRenameOptions::applyToAll())) {
        // The last file of the run gets no Skip in its alert.
        const bool skipEnabled = index != lastOfRun_;
        answer = askOnMain([&] {
            return VLErrorService().showRenameErrorAlert(error, skipEnabled, false, renameOffered);
        });
    }
    if (answer.contains(AlertRenameOptions::stop()))
        progress().cancel();
}

std::optional<QString> RenameFilesCommand::renameToFreeName(const QString& current,
                                                            const QString& target,
                                                            std::size_t index) {
    try {
        // An empty result means every candidate up to the limit was taken, which leads to the
        // exhausted error below.
        if (const std::optional<QString> renamed = renameFileToFreeNameWithFolderAccess(
                current, target, freeNameSearchLimit_, metas_[index], service_, bookmarks_,
                madeFolders_.listFor(runKind_)))
            return renamed;
    } catch (...) {
        showErrorAndMaybeStop(VLError::from(std::current_exception()));
        return std::nullopt;
    }
    showErrorAndMaybeStop(freeNameSearchExhaustedError(target, freeNameSearchLimit_));
    return std::nullopt;
}

void RenameFilesCommand::showErrorAndMaybeStop(const VLError& error) {
    // The alert runs on the main thread, and its cancel action cancels this run's progress.
    askOnMain([&] { VLErrorService().showErrorAlert(error, [this] { progress().cancel(); }); });
}
