#include "commands/vl_write_tags_command.h"

#include <QCoreApplication>
#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "base/vl_bridge_qt.h"
#include "model/vl_file_info.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_file_bookmark_service.h"

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("WriteTagsCommand", text);
}

std::vector<CVLMetaData> fullCopies(const std::vector<CVLMetaData>& records) {
    std::vector<CVLMetaData> copies;
    copies.reserve(records.size());
    for (const CVLMetaData& record : records) {
        CVLMetaData copy;
        copy.copy(record);
        copies.push_back(copy);
    }
    return copies;
}

}  // namespace

WriteTagsCommand::WriteTagsCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                                   std::vector<CVLMetaData> metasWrite, QUndoStack* undoManager,
                                   std::shared_ptr<VLProgressSheet> progress,
                                   VLOperationLock& operationLock,
                                   CompletionHandler completionHandler,
                                   std::optional<VLCoverSettings> coverSettings,
                                   VLFileBookmarkService* bookmarks)
    : UndoableCommand(undoManager, std::move(progress), operationLock),
      service_(service),
      bookmarks_(bookmarks != nullptr ? *bookmarks : VLFileBookmarkService::shared()),
      metas_(std::move(metas)),
      metasWrite_(std::move(metasWrite)),
      completionHandler_(std::move(completionHandler)),
      coverSettings_(std::move(coverSettings)) {
    if (metasWrite_.size() != metas_.size())
        throw std::invalid_argument("WriteTagsCommand: one record to write per file");
    currents_ = fullCopies(metas_);
    undoStates_.resize(metas_.size());
    redoStates_.resize(metas_.size());
    restoredByUndo_.resize(metas_.size(), 0);
    skippedByAnswer_.resize(metas_.size(), 0);
}

QStringList WriteTagsCommand::skippedFiles() const {
    QStringList paths;
    for (std::size_t i = 0; i < metas_.size(); ++i) {
        if (skippedByAnswer_[i])
            paths.append(vlbridge::infoGetFilepath(metas_[i]));
    }
    return paths;
}

QString WriteTagsCommand::undoActionName() const {
    return undoActionName_.isEmpty() ? tr("Write Tag") : undoActionName_;
}

QString WriteTagsCommand::sheetMessage(VLRunKind) const {
    return tr("Writing tag data ...");
}

void WriteTagsCommand::queueJobs(VLCommandRun& run) {
    // The run's last answer of the write-error alert, shared by its jobs in order.
    auto answer = std::make_shared<AlertWriteOptions>();
    writtenCount_ = 0;
    auto self = std::static_pointer_cast<WriteTagsCommand>(shared_from_this());
    const bool isExecute = run.kind() == VLRunKind::execute;
    const bool isRedo = isExecute && std::exchange(hasRun_, true);
    if (isRedo)
        std::fill(restoredByUndo_.begin(), restoredByUndo_.end(), 0);
    const std::vector<std::size_t> undoSteps = isExecute ? std::vector<std::size_t>() : undoOrder();
    // The files' read-backs reach the model gathered, not one copy of the list for each file.
    run.submit([self] { self->service_.beginGatheredReadBacks(); });
    for (std::size_t position = 0; position < metas_.size(); ++position) {
        if (isExecute && progress().isCancelled())
            break;
        const std::size_t i = isExecute ? position : undoSteps[position];
        FileJob job;
        if (isExecute && !isRedo) {
            job = writeJob(i);
        } else {
            job = restoreJob(i, isRedo);
            // An undo run after one that left files unrestored restores those alone.
            job.skip = job.skip || (!isRedo && restoredByUndo_[i]);
        }
        job.position = position;
        job.path = vlbridge::infoGetFilepath(metas_[i]);
        job.subsong = metas_[i].infoGetSubsong();
        run.submit([self, job, answer] { self->runJob(job, *answer); });
    }
    run.submit([self] { self->service_.endGatheredReadBacks(); });
}

// An undo takes the files back in the order they were written, except rows that are one song
// under several names (hard links, each listed): those go together where the first of them stands,
// the last written first. Each then finds the song as its own write left it and gives back exactly
// what that write found, down to the tag's form; the last read back shows in every row of the song.
std::vector<std::size_t> WriteTagsCommand::undoOrder() const {
    const auto songOf = [this](std::size_t index) {
        return undoStates_[index] ? fileIdentityOfState(undoStates_[index]->writtenState)
                                  : std::string();
    };
    std::unordered_map<std::string, std::vector<std::size_t>> rowsOfSong;
    for (std::size_t i = 0; i < metas_.size(); ++i) {
        if (const std::string song = songOf(i); !song.empty())
            rowsOfSong[song].push_back(i);
    }
    std::vector<std::size_t> order;
    order.reserve(metas_.size());
    std::vector<char> placed(metas_.size(), 0);
    for (std::size_t i = 0; i < metas_.size(); ++i) {
        if (placed[i])
            continue;
        const auto rows = rowsOfSong.find(songOf(i));
        if (rows == rowsOfSong.end()) {
            order.push_back(i);
            continue;
        }
        // The song's rows, i first: the last written goes first.
        for (auto row = rows->second.rbegin(); row != rows->second.rend(); ++row) {
            placed[*row] = 1;
            order.push_back(*row);
        }
    }
    return order;
}

WriteTagsCommand::FileJob WriteTagsCommand::restoreJob(std::size_t index, bool isRedo) const {
    FileJob job;
    job.index = index;
    job.isRedo = isRedo;
    job.restoreState = isRedo ? redoStates_[index] : undoStates_[index];
    job.skip = !job.restoreState;
    return job;
}

WriteTagsCommand::FileJob WriteTagsCommand::writeJob(std::size_t index) const {
    FileJob job;
    job.index = index;
    job.record = metasWrite_[index];
    job.base = currents_[index];
    job.scope = scope_;
    // The engine's own information fields follow the file, not the edit.
    const CVLMetaData& model = metas_[index];
    vlbridge::infoSet(job.record, "tool", vlbridge::infoGet(model, "tool"));
    vlbridge::infoSet(job.record, "cdec", vlbridge::infoGet(model, "cdec"));
    if (coverSettings_ && !coverSettings_->isEmpty())
        job.coverSettings = &*coverSettings_;
    return job;
}

void WriteTagsCommand::runJob(const FileJob& job, AlertWriteOptions& answer) {
    if (progress().isCancelled() || !countFile(std::int64_t(job.position), keepUpEvery)) {
        if (!job.skip)
            noteFileNotReached(job.path);
        return;
    }
    if (job.skip) {
        ++writtenCount_;  // nothing to do is done
        return;
    }
    const bool skipEnabled = job.position + 1 < metas_.size();
    writeNext(job, skipEnabled, answer);
}

void WriteTagsCommand::writeNext(const FileJob& job, bool skipEnabled, AlertWriteOptions& answer) {
    const auto attempt = [&] { return writeFile(job); };
    if (!job.restoreState) {
        // Skip: the file keeps its content, its record its values.
        if (attemptAsking(attempt, job.path, skipEnabled, answer))
            ++writtenCount_;
        else if (!answer.contains(AlertWriteOptions::stop()))
            skippedByAnswer_[job.index] = 1;
        return;
    }
    // A file an undo put back in place of the one this step's undo left is not the step's.
    if (job.isRedo && passesPutBackFile(service_, job.path, job.restoreState->writtenState)) {
        ++writtenCount_;
        return;
    }
    switch (restoreAsking(attempt, job.path, skipEnabled, answer)) {
        case RestoreOutcome::gone:
            // Nothing is left to take back: the file no longer holds the step.
            if (!job.isRedo)
                restoredByUndo_[job.index] = 1;
            [[fallthrough]];
        case RestoreOutcome::done:
            ++writtenCount_;
            break;
        case RestoreOutcome::left:
            break;
    }
}

std::optional<VLError> WriteTagsCommand::writeFile(const FileJob& job) {
    const QUrl url = QUrl::fromLocalFile(job.path);
    const VLFileBookmarkService::Access access = bookmarks_.startAccess(url);
    if (!access.started) {
        VLErrorService().logMessage(QStringLiteral("Cannot access write file ") +
                                    url.toString(QUrl::FullyEncoded) +
                                    QStringLiteral(" via secure bookmark"));
        return VLError::from(VLFileBookmarkError::accessDenied(url));
    }
    std::optional<VLError> error;
    try {
        // Only this job touches entry `index`; the service points it at the fresh record.
        if (job.restoreState) {
            restoreFile(job);
        } else {
            auto state = std::make_shared<VLTagUndoState>();
            try {
                service_.writeTagChanges(job.path, job.subsong, job.record, job.base,
                                         metas_[job.index], job.scope, *state, job.coverSettings);
            } catch (...) {
                keepState(job.index, state);  // a failed read back after the write
                throw;
            }
            keepState(job.index, state);
        }
    } catch (...) {
        error = VLError::from(std::current_exception());
    }
    bookmarks_.stopAccess(access.url);
    return error;
}

void WriteTagsCommand::willAsk() {
    service_.publishGatheredReadBacks();
}

void WriteTagsCommand::keepState(std::size_t index, std::shared_ptr<const VLTagUndoState> state) {
    // A retry after a failed read back finds the file as written: the state of the first
    // attempt stays.
    if (state->changed && !undoStates_[index])
        undoStates_[index] = std::move(state);
}

void WriteTagsCommand::restoreFile(const FileJob& job) {
    auto undone = std::make_shared<VLTagUndoState>();
    const auto keep = [&] {
        // Once the restore reached the file, it is what the other direction takes back; a retry
        // after a failed read back finds the file restored and changes nothing, so the state of
        // the first attempt stays.
        if (!undone->changed)
            return;
        (job.isRedo ? undoStates_ : redoStates_)[job.index] = undone;
        (job.isRedo ? redoStates_ : undoStates_)[job.index] = nullptr;
    };
    try {
        service_.restoreTags(job.path, job.subsong, *job.restoreState, metas_[job.index], *undone);
    } catch (...) {
        keep();
        throw;
    }
    keep();
    if (!job.isRedo)
        restoredByUndo_[job.index] = 1;
}

bool WriteTagsCommand::changedAnyFile() const {
    return std::any_of(undoStates_.begin(), undoStates_.end(),
                       [](const auto& state) { return state != nullptr; });
}

void WriteTagsCommand::forgetFilesWithoutChange() {
    // A file without the change holds what an undo put back (or a stopped redo left): nothing of
    // it is redone any more.
    std::fill(redoStates_.begin(), redoStates_.end(), nullptr);
}

bool WriteTagsCommand::hasFilesToRestore() const {
    return anyUnrestored(undoStates_, restoredByUndo_);
}

QStringList WriteTagsCommand::unrestoredFiles() const {
    return unrestoredPaths(undoStates_, restoredByUndo_,
                           [this](std::size_t i) { return vlbridge::infoGetFilepath(metas_[i]); });
}

void WriteTagsCommand::runDidComplete(VLRunKind kind) {
    if (kind == VLRunKind::execute && coverSettings_ && !coverSettingsCleared_) {
        coverSettingsCleared_ = true;
        service_.clearPendingCoverSettings();
    }
    if (completionHandler_)
        completionHandler_();
    if (kind == VLRunKind::execute && firstRunHandler_)
        std::exchange(firstRunHandler_, nullptr)(wroteEveryFile());
}
