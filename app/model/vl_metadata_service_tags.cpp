// Reading one file's tags, writing and removing tags: the model's engine calls on single files.
#include <QUrl>

#include "base/vl_bridge_qt.h"
#include "base/vl_path_key.h"
#include "bridge/cvl_audio_file.h"
#include "model/vl_field_name_check.h"
#include "model/vl_file_info.h"
#include "model/vl_metadata_error.h"
#include "model/vl_metadata_service.h"
#include "model/vl_model_log.h"
#include "model/vl_regular_file.h"
#include "settings/preferences.h"

namespace {

void logFailure(const char* what, const QString& filePath, VLAudioFileResult result) {
    qCInfo(vlModelLog, "%s %s: %d", what, qUtf8Printable(QUrl::fromLocalFile(filePath).toString()),
           int(result));
}

}  // namespace

void VLMetadataService::readTagsLocked(
    const QString& filePath, std::uint64_t subsong, CVLMetaData& fresh,
    const std::function<void(int descriptor, const struct stat& status)>& use) {
    vlfile::require(filePath, vlfile::Access::read, use);
    const VLAudioFileResult result =
        vlbridge::readTag(filePath, subsong, preferences_.tagTypeMP3Read(), fresh, metaDataStore_);
    if (result != kAudioFileDone) {
        logFailure("Cannot read data from file", filePath, result);
        throw VLMetadataError(VLMetadataError::Code::cannotRead, filePath);
    }
    setFileInfo(filePath, fresh);
}

void VLMetadataService::readTags(const QString& filePath, std::uint64_t subsong,
                                 CVLMetaData& meta) {
    const WriteLock lock(*this);
    CVLMetaData fresh;
    fresh.copy(meta);
    fresh.setIndex(meta.index());
    readTagsLocked(filePath, subsong, fresh);
    replaceInModel(meta, fresh);
}

namespace {

// The record listed at the path `fresh` was just read from, when it stands for the same file
// (identified before the read by `identityBefore`, or by `fresh` itself): the file's row for a
// handle that no listed record took the place of. So it goes when a load has read every row
// anew while the list still showed the records of before it, and a cell's text was written
// through one of those: the row shows what the write left in its file all the same.
std::optional<CVLMetaData> listedRecordOfFile(
    const VLModelSnapshot& current, const CVLMetaData& fresh, const std::string& identityBefore,
    const std::function<std::string(const CVLMetaData&)>& newestIdentity) {
    const std::string identity = newestIdentity(fresh);
    const auto row =
        current.filePathsToModelIndexes.constFind(vlpath::key(vlbridge::infoGetFilepath(fresh)));
    if (row == current.filePathsToModelIndexes.cend())
        return std::nullopt;
    const CVLMetaData& record = current.metadatas[std::size_t(row.value())];
    const std::string was = newestIdentity(record);
    if (was.empty() || (was != identityBefore && was != identity))
        return std::nullopt;
    return record;
}

}  // namespace

void VLMetadataService::replaceInModel(CVLMetaData& meta, const CVLMetaData& fresh) {
    const std::string identityBefore =
        newestIdentityLocked(meta.infoGet(VLFileStateInfoField).value_or(std::string()));
    noteNextStateLocked(meta, fresh);
    std::optional<CVLMetaData> listed = listedRecordLocked(meta);
    if (!listed) {
        listed = listedRecordOfFile(
            *snapshot(), fresh, identityBefore, [this](const CVLMetaData& record) {
                return newestIdentityLocked(
                    record.infoGet(VLFileStateInfoField).value_or(std::string()));
            });
    }
    if (listed && !isSameRecord(*listed, meta))
        noteNextStateLocked(*listed, fresh);
    noteSuccessorLocked(meta, fresh);
    meta.setCpp(fresh.cpp());
    if (!listed)
        return;
    noteSuccessorLocked(*listed, fresh);
    // A step's read-backs go into one gathered state (see beginGatheredReadBacks); any other
    // into a copy of the list, published at once.
    std::optional<VLModelSnapshot> copy;
    VLModelSnapshot* next = nullptr;
    if (gathersHere()) {
        // Under the write lock nobody else sets or takes the gathered state.
        if (!gathered_) {
            auto gathered = std::make_shared<VLModelSnapshot>(copyOfCurrent());
            gatheredSince_ = std::chrono::steady_clock::now();
            const std::lock_guard lock(currentMutex_);
            gathered_ = std::move(gathered);
        }
        next = gathered_.get();
    } else {
        next = &copy.emplace(copyOfCurrent());
    }
    for (auto* list : {&next->metadatas, &next->metadatasFiltered}) {
        for (CVLMetaData& candidate : *list) {
            if (isSameRecord(candidate, *listed)) {
                const std::int64_t index = candidate.index();
                candidate = fresh;
                candidate.setIndex(index);
            }
        }
    }
    // The row may have named another path meanwhile: it names where the file was read now.
    if (vlbridge::infoGetFilepath(*listed) != vlbridge::infoGetFilepath(fresh))
        next->rebuildPathIndex();
    showInOtherRowsOfFileLocked(*next, fresh, identityBefore);
    if (copy) {
        publish(std::move(*copy));
        return;
    }
    // The list shows the step's progress a few times a second.
    if (std::chrono::steady_clock::now() - gatheredSince_ >= std::chrono::milliseconds(250))
        publishGatheredLocked();
}

void VLMetadataService::writeTags(const QString& filePath, std::uint64_t subsong,
                                  const CVLMetaData& meta, const VLCoverSettings* coverSettings) {
    const WriteLock lock(*this);
    writeTagsLocked(filePath, subsong, meta, coverSettings);
}

void VLMetadataService::writeTagsLocked(const QString& filePath, std::uint64_t subsong,
                                        const CVLMetaData& meta,
                                        const VLCoverSettings* coverSettings, bool probed,
                                        const VLTagWriteForm& form) {
    if (!probed)
        vlfile::require(filePath, vlfile::Access::readWrite);
    const std::optional<VLFileTime> modification = modificationDateToPreserve(filePath);

    CVLMetaData toWrite = meta;
    if (coverSettings && !coverSettings->isEmpty()) {
        toWrite = CVLMetaData();
        toWrite.copy(meta);
        coverSettings->applyTo(toWrite, metaDataStore_);
    }
    // The engine refuses a name, or a number, the file cannot hold without saying which: the
    // user learns it. (A number cut to fit would be another number.)
    if (const std::optional<QString> name = vlfieldnames::unwritableFieldName(filePath, toWrite))
        throw VLMetadataError::unwritableFieldName(filePath, *name);
    if (const std::optional<CVLUnwritableNumber> number =
            CVLAudioFile::UnwritableNumber(vlbridge::toEnginePath(filePath), toWrite))
        throw VLMetadataError::unwritableNumber(filePath, *number);
    // The engine's ID3v2 version is process-wide; every engine call holds the write lock, so a
    // different version for this one write is seen by no other.
    const qint64 settingsType = CVLAudioFile::ID3v2Type();
    if (form.id3v2Type)
        CVLAudioFile::SetID3v2Type(*form.id3v2Type);
    const VLAudioFileResult result = vlbridge::writeTag(
        filePath, subsong, form.tagKinds.value_or(preferences_.tagTypeMP3Write()), toWrite,
        metaDataStore_);
    if (form.id3v2Type)
        CVLAudioFile::SetID3v2Type(settingsType);
    if (result != kAudioFileDone) {
        logFailure("Cannot write tag to file", filePath, result);
        throw VLMetadataError::refused(VLMetadataError::Code::cannotWrite, filePath);
    }
    // Linux cannot set a creation date back; the modification date only when asked for.
    if (modification)
        setModificationTime(vlbridge::toEnginePath(filePath), *modification);
}

void VLMetadataService::removeTags(const QString& filePath, std::uint64_t subsong) {
    const WriteLock lock(*this);
    removeTagsLocked(filePath, subsong);
}

void VLMetadataService::removeTagsLocked(const QString& filePath, std::uint64_t subsong,
                                         bool probed) {
    if (!probed)
        vlfile::require(filePath, vlfile::Access::readWrite);
    const std::optional<VLFileTime> modification = modificationDateToPreserve(filePath);

    const VLAudioFileResult result =
        vlbridge::removeTag(filePath, subsong, preferences_.tagTypeMP3Remove());
    if (result != kAudioFileDone) {
        logFailure("Cannot remove tag from file", filePath, result);
        throw VLMetadataError::refused(VLMetadataError::Code::cannotRemove, filePath);
    }
    if (modification)
        setModificationTime(vlbridge::toEnginePath(filePath), *modification);
}

std::optional<VLFileTime> VLMetadataService::creationDate(const QString& filePath) {
    const auto attributes = readFileAttributes(vlbridge::toEnginePath(filePath));
    return attributes ? attributes->creation : std::nullopt;
}

std::optional<VLFileTime> VLMetadataService::modificationDateToPreserve(
    const QString& filePath) const {
    if (!preferences_.preserveFileModificationDate())
        return std::nullopt;
    const auto attributes = readFileAttributes(vlbridge::toEnginePath(filePath));
    return attributes ? attributes->modification : std::nullopt;
}
