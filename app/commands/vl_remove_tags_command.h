// Removes the tags of the chosen files (the kinds of "TagTypeMP3Remove") and reads each file
// again, so that the list and the tag panel show what is left. Undo writes back the tags the
// files had when the command was made; redo removes them again.
//
// One job per file. A file that fails is reported in the error alert with "OK" (go on with the
// next file) and "Cancel" (end the run after the file in hand).
//
// Undo writes the saved records with the tag kinds of "TagTypeMP3Write": a kind that the read
// mask left out of the records (APEv2 in an MP3 by default) cannot be brought back.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "commands/vl_undoable_command.h"
#include "platform/vl_error_service.h"

class VLFileBookmarkService;
class VLMetadataService;

class RemoveTagsCommand : public UndoableCommand {
public:
    using CompletionHandler = std::function<void()>;

    // `metas` are the model's records of the files; the saved state for undo is copied from them
    // now, before anything is removed. `bookmarks`: the folder-access service (none: the shared
    // one).
    RemoveTagsCommand(VLMetadataService& service, std::vector<CVLMetaData> metas,
                      QUndoStack* undoManager, std::shared_ptr<VLProgressSheet> progress,
                      VLOperationLock& operationLock, CompletionHandler completionHandler,
                      VLFileBookmarkService* bookmarks = nullptr);

    QString undoActionName() const override;

    const std::vector<CVLMetaData>& metas() const { return metas_; }
    const std::vector<CVLMetaData>& currents() const { return currents_; }

protected:
    QString queueLabelSuffix() const override { return QStringLiteral(".RemoveTagsQueue"); }
    QString sheetMessage(VLRunKind kind) const override;
    std::int64_t unitCount() const override { return std::int64_t(metas_.size()); }
    void queueJobs(VLCommandRun& run) override;
    void runDidComplete(VLRunKind kind) override;

private:
    void runJob(VLRunKind kind, std::size_t index, const QString& path, std::uint32_t subsong);
    // Under access to the file: removes (execute) or writes back (undo) its tags, then reads
    // it again.
    std::optional<VLError> changeFile(VLRunKind kind, std::size_t index, const QString& path,
                                      std::uint32_t subsong);

    VLMetadataService& service_;
    VLFileBookmarkService& bookmarks_;
    std::vector<CVLMetaData> metas_;
    std::vector<CVLMetaData> currents_;
    CompletionHandler completionHandler_;
};
