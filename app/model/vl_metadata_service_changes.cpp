// Writes that put into a file only what an edit changes, whatever another program did to the
// file since the model read it, and the state their undo puts back.
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <string_view>

#include "base/vl_bridge_qt.h"
#include "bridge/cvl_audio_file.h"
#include "model/vl_date_of_year.h"
#include "model/vl_field_values.h"
#include "model/vl_file_info.h"
#include "model/vl_metadata_error.h"
#include "model/vl_metadata_service.h"
#include "model/vl_model_log.h"
#include "model/vl_record_changes.h"
#include "model/vl_regular_file.h"
#include "model/vl_track_totals.h"
#include "settings/preferences.h"

namespace {

std::string stateOf(const CVLMetaData& meta) {
    return meta.infoGet(VLFileStateInfoField).value_or(std::string());
}

// Whether both records come from the same read of an unchanged file.
bool isSameRead(const CVLMetaData& a, const CVLMetaData& b) {
    const std::string state = stateOf(a);
    return !state.empty() && state == stateOf(b);
}

std::vector<std::optional<std::string>> valuesOf(const CVLMetaData& meta, const std::string& name) {
    std::vector<std::optional<std::string>> values;
    const std::uint64_t field = meta.metaFind(name);
    if (field >= meta.metaGetCount())
        return values;
    for (std::uint64_t j = 0; j < meta.metaEnumValueCount(field); ++j)
        values.push_back(meta.metaEnumValue(field, j));
    return values;
}

}  // namespace

CVLMetaData VLMetadataService::rebasedChanges(const CVLMetaData& edited, const CVLMetaData& base,
                                              const CVLMetaData& current) {
    CVLMetaData target;
    target.copyMeta(current);
    for (std::uint64_t i = 0; i < edited.metaGetCount(); ++i) {
        const std::optional<std::string> name = edited.metaEnumName(i);
        if (!name || edited.metaFind(*name) != i)
            continue;  // a second field of one name went with the first
        const auto values = valuesOf(edited, *name);
        if (values == valuesOf(base, *name))
            continue;
        std::vector<std::string> texts;
        for (const auto& value : values) texts.push_back(value.value_or(std::string()));
        vlfields::setValuesInPlace(target, *name, texts);
    }
    for (std::uint64_t i = 0; i < base.metaGetCount(); ++i) {
        const std::optional<std::string> name = base.metaEnumName(i);
        if (name && !edited.metaExists(*name))
            vlfields::setValuesInPlace(target, *name, {});  // the edit removed the field
    }
    target.copyCovers(vlrecordchanges::sameCovers(edited, base) ? current : edited);
    const bool binariesChanged = edited.cpp()->BinaryGetCount() != base.cpp()->BinaryGetCount();
    target.copyBinaries(binariesChanged ? edited : current);
    target.copyInfo(edited);
    vlrecordchanges::rebaseItemInfo(target, current);
    return target;
}

namespace {

// The files whose tag kinds the settings choose: an undo writes the kinds the file holds now.
bool isMpegAudio(const QString& filePath) {
    const QString suffix = QFileInfo(filePath).suffix().toLower();
    return suffix == u"mp3" || suffix == u"mp2" || suffix == u"mp1";
}

// The writable tag kinds the record read ("ID3v2", "ID3v1", "APEv2" in its "tag" field).
std::int64_t tagKindsOf(const CVLMetaData& record) {
    const std::string tags = record.infoGet("tag").value_or(std::string());
    std::int64_t kinds = 0;
    if (tags.find("ID3v2") != std::string::npos)
        kinds |= tag_type::id3v2;
    if (tags.find("ID3v1") != std::string::npos)
        kinds |= tag_type::id3v1;
    if (tags.find("APE") != std::string::npos)
        kinds |= tag_type::apev2;
    return kinds;
}

// The major version of the ID3v2 tag at the start of the file, if it starts with one.
std::optional<int> leadingId3v2Version(int descriptor) {
    char header[4] = {};
    if (::pread(descriptor, header, sizeof header, 0) != ssize_t(sizeof header) ||
        std::string_view(header, 3) != "ID3")
        return std::nullopt;
    return int(header[3]);
}

// The ID3v2 version of the record's tag: the file's leading tag, else the version a chunk reader
// names in "tag" ("ID3v2.3").
std::optional<int> id3v2VersionOf(const CVLMetaData& record, std::optional<int> leading) {
    if (leading)
        return leading;
    const std::string tags = record.infoGet("tag").value_or(std::string());
    const std::size_t at = tags.find("ID3v2.");
    if (at == std::string::npos || at + 6 >= tags.size())
        return std::nullopt;
    return tags[at + 6] - '0';
}

// "TagID3v2Type" for a version: 3 writes ID3v2.4, any other value ID3v2.3.
std::optional<qint64> id3v2TypeFor(std::optional<int> version) {
    if (!version)
        return std::nullopt;
    return *version >= 4 ? 3 : 1;
}

// Refuses a change to a file that the engine cannot read (an empty or cut file, a damaged item
// list): what would be written into it makes no song of it again, and may bury what is left.
void requireReadable(const QString& filePath, std::uint64_t subsong, std::int64_t readMask,
                     VLMetadataError::Code code) {
    CVLMetaData scratch;
    const CVLMetaDataStore store;
    const VLAudioFileResult result =
        vlbridge::readData(filePath, subsong, readMask, scratch, store);
    if (result == kAudioFileDone)
        return;
    qCInfo(vlModelLog, "Cannot read file %s before changing its tags: %d",
           qUtf8Printable(QUrl::fromLocalFile(filePath).toString()), int(result));
    throw VLMetadataError(
        code, filePath,
        QCoreApplication::translate("VLMetadataError",
                                    "the file is damaged or not in the format its name gives"));
}

void logLeftAlone(const QString& filePath, const std::vector<std::string>& items) {
    QStringList names;
    for (const std::string& item : items) names << QString::fromStdString(item);
    qCInfo(vlModelLog, "Undo left items of file %s as another program wrote them: %s",
           qUtf8Printable(QUrl::fromLocalFile(filePath).toString()),
           qUtf8Printable(names.join(QStringLiteral(", "))));
}

}  // namespace

void VLMetadataService::captureBeforeLocked(const QString& filePath, std::uint64_t subsong,
                                            const CVLMetaData& lastRead, VLTagUndoState& state) {
    // One open serves the check and the read of the tag bytes: each system call shows in the
    // time of a save.
    const auto capture = [&](int descriptor, const struct stat& status) {
        const std::string before = stateOf(lastRead);
        const std::string now = fileStateText(status);
        if (!wasReadableIn(lastRead, now)) {
            requireReadable(filePath, subsong, preferences_.tagTypeMP3Read(),
                            state.isRemoval ? VLMetadataError::Code::cannotRemove
                                            : VLMetadataError::Code::cannotWrite);
        }
        if (!before.empty() && before == now) {
            state.record = lastRead;
        } else {
            state.record.copy(lastRead);
            state.record.setIndex(lastRead.index());
            readTagsLocked(filePath, subsong, state.record);
        }
        // Refused by the temporary folder: the change does not go ahead, as its undo could not
        // give the file back exactly.
        state.bytes = vltagbytes::keep(filePath, descriptor, std::uint64_t(status.st_size));
        state.id3v2Version = id3v2VersionOf(state.record, leadingId3v2Version(descriptor));
    };
    vlfile::require(filePath, vlfile::Access::readWrite, capture);
}

void VLMetadataService::readBackLocked(const QString& filePath, std::uint64_t subsong,
                                       CVLMetaData& meta, VLTagUndoState* state) {
    CVLMetaData fresh;
    fresh.copy(meta);
    fresh.setIndex(meta.index());
    // The tag bytes are read through the read back's own check: one open less per save. Only a
    // state that kept the bytes before the change asks for them.
    std::function<void(int, const struct stat&)> fingerprint;
    if (state && state->bytes) {
        fingerprint = [&](int descriptor, const struct stat& status) {
            state->writtenBytes =
                vltagbytes::read(filePath, descriptor, std::uint64_t(status.st_size), fresh);
            if (state->writtenBytes)
                state->writtenFingerprint = vltagbytes::fingerprint(*state->writtenBytes);
        };
    }
    readTagsLocked(filePath, subsong, fresh, fingerprint);
    if (state) {
        // The change followed a check that the engine can read the file, and kept its audio.
        noteReadableState(fresh, true);
        state->written = fresh;
        state->writtenState = stateOf(fresh);
    }
    replaceInModel(meta, fresh);
}

void VLMetadataService::writeTagChanges(const QString& givenPath, std::uint64_t subsong,
                                        const CVLMetaData& edited, const CVLMetaData& base,
                                        CVLMetaData& meta, VLTagWriteScope scope,
                                        VLTagUndoState& state,
                                        const VLCoverSettings* coverSettings) {
    const WriteLock lock(*this);
    const QString filePath = followFileLocked(givenPath, meta);
    captureBeforeLocked(filePath, subsong, meta, state);
    const CVLMetaData toWrite =
        scope == VLTagWriteScope::wholeRecord || isSameRead(state.record, base)
            ? edited
            : rebasedChanges(edited, base, state.record);
    // Totals agree with a number the edit sets; a year it sets takes the day and time the file
    // kept beside the old year along.
    writeTagsLocked(
        filePath, subsong,
        vldates::withDateOfYear(vltotals::withAgreeingTotals(toWrite, edited, base), edited, base),
        coverSettings, true);
    state.changed = true;
    readBackLocked(filePath, subsong, meta, &state);
}

void VLMetadataService::removeTagsForUndo(const QString& givenPath, std::uint64_t subsong,
                                          CVLMetaData& meta, VLTagUndoState& state) {
    const WriteLock lock(*this);
    const QString filePath = followFileLocked(givenPath, meta);
    state.isRemoval = true;
    captureBeforeLocked(filePath, subsong, meta, state);
    removeTagsLocked(filePath, subsong, true);
    state.changed = true;
    readBackLocked(filePath, subsong, meta, &state);
}

void VLMetadataService::restoreTags(const QString& givenPath, std::uint64_t subsong,
                                    const VLTagUndoState& state, CVLMetaData& meta) {
    if (!state.changed)
        return;
    const WriteLock lock(*this);
    const QString filePath = followFileLocked(givenPath, meta, state.writtenState);
    std::string stateNow;
    std::optional<int> leadingVersionNow;
    vlfile::require(filePath, vlfile::Access::readWrite,
                    [&](int descriptor, const struct stat& status) {
                        stateNow = fileStateText(status);
                        leadingVersionNow = leadingId3v2Version(descriptor);
                    });
    // Without a read back there is nothing to tell the change by: the file gets its old tags.
    const bool asLeft = !state.hasReadBack() || stateNow == state.writtenState ||
                        (state.bytes && state.writtenFingerprint &&
                         vltagbytes::fingerprint(filePath) == state.writtenFingerprint);
    if (asLeft) {
        restoreExactlyLocked(filePath, subsong, state);
    } else {
        CVLMetaData now;
        now.copy(meta);
        now.setIndex(meta.index());
        readTagsLocked(filePath, subsong, now);
        restoreItemsLocked(filePath, subsong, state, now, id3v2VersionOf(now, leadingVersionNow));
    }
    readBackLocked(filePath, subsong, meta, nullptr);
}

void VLMetadataService::restoreTags(const QString& givenPath, std::uint64_t subsong,
                                    const VLTagUndoState& state, CVLMetaData& meta,
                                    VLTagUndoState& undone) {
    if (!state.changed)
        return;
    const WriteLock lock(*this);
    const QString filePath = followFileLocked(givenPath, meta, state.writtenState);
    // The capture's record is the file as it is now: `meta` while the file is as that was read.
    captureBeforeLocked(filePath, subsong, meta, undone);
    const auto fingerprintNow = [&] {
        return undone.bytes ? std::optional(vltagbytes::fingerprint(*undone.bytes))
                            : vltagbytes::fingerprint(filePath);
    };
    const bool asLeft =
        !state.hasReadBack() || stateOf(undone.record) == state.writtenState ||
        (state.bytes && state.writtenFingerprint && fingerprintNow() == state.writtenFingerprint);
    if (asLeft) {
        restoreExactlyLocked(filePath, subsong, state);
        undone.changed = true;
    } else {
        undone.changed = restoreItemsLocked(filePath, subsong, state, undone.record,
                                            undone.id3v2Version, undone.bytes);
    }
    readBackLocked(filePath, subsong, meta, undone.changed ? &undone : nullptr);
}

void VLMetadataService::restoreExactlyLocked(const QString& filePath, std::uint64_t subsong,
                                             const VLTagUndoState& state) {
    if (!state.bytes) {
        writeTagsLocked(filePath, subsong, state.record, nullptr, true);
        return;
    }
    const std::optional<VLFileTime> modification = modificationDateToPreserve(filePath);
    try {
        vltagbytes::restore(filePath, *state.bytes);
    } catch (const std::exception& error) {
        qCInfo(vlModelLog, "Cannot restore tag bytes of file %s: %s",
               qUtf8Printable(QUrl::fromLocalFile(filePath).toString()), error.what());
        throw VLMetadataError::refused(VLMetadataError::Code::cannotWrite, filePath);
    }
    if (modification)
        setModificationTime(vlbridge::toEnginePath(filePath), *modification);
}

bool VLMetadataService::restoreItemsLocked(const QString& filePath, std::uint64_t subsong,
                                           const VLTagUndoState& state, const CVLMetaData& now,
                                           std::optional<int> id3v2VersionNow,
                                           const std::optional<VLTagBytes>& nowBytes) {
    if (const std::optional<bool> changed =
            restoreKindsLocked(filePath, subsong, state, now, nowBytes))
        return *changed;
    if (state.isRemoval && state.bytes &&
        restoreRemovedOverKeptBytesLocked(filePath, subsong, state, now, id3v2VersionNow))
        return true;
    const vlrecordchanges::Reverted reverted =
        state.isRemoval
            ? vlrecordchanges::restoreRemoved(state.record, state.written, now, metaDataStore_)
            : vlrecordchanges::revertWrite(state.record, state.written, now, metaDataStore_);
    if (!reverted.leftAlone.empty())
        logLeftAlone(filePath, reverted.leftAlone);
    if (!reverted.changesFile)
        return false;
    // The file keeps the tag kinds and ID3v2 version it has now; a removal's undo brings back
    // the kinds it removed, in their old version where the file has no ID3v2 tag now.
    VLTagWriteForm form;
    std::int64_t kinds = tagKindsOf(now);
    if (state.isRemoval)
        kinds |= tagKindsOf(state.record);
    if (isMpegAudio(filePath) && kinds != 0)
        form.tagKinds = kinds;
    form.id3v2Type = id3v2TypeFor(id3v2VersionNow   ? id3v2VersionNow
                                  : state.isRemoval ? state.id3v2Version
                                                    : std::nullopt);
    writeTagsLocked(filePath, subsong, reverted.record, nullptr, true, form);
    return true;
}

bool VLMetadataService::restoreRemovedOverKeptBytesLocked(const QString& filePath,
                                                          std::uint64_t subsong,
                                                          const VLTagUndoState& state,
                                                          const CVLMetaData& now,
                                                          std::optional<int> id3v2VersionNow) {
    const QString url = QUrl::fromLocalFile(filePath).toString();
    // Nothing reached the file: the undo can be tried again.
    const auto refuse = [&](const std::exception& error) {
        qCInfo(vlModelLog, "Cannot restore the removed tags of file %s: %s", qUtf8Printable(url),
               error.what());
        return VLMetadataError::refused(VLMetadataError::Code::cannotWrite, filePath);
    };
    const std::optional<VLFileTime> modification = modificationDateToPreserve(filePath);
    std::unique_ptr<VLTagBytesCopy> asItWas;
    try {
        asItWas = vltagbytes::copyAsItWas(filePath, *state.bytes);
    } catch (const VLTagBytesUnfit& error) {
        qCInfo(vlModelLog, "Cannot rebuild file %s as it was before its tags were removed: %s",
               qUtf8Printable(url), error.what());
        return false;
    } catch (const std::exception& error) {
        throw refuse(error);
    }
    // The removed tags come back as they were, in the kinds and ID3v2 version the file has now
    // as well as those it had; what another program changed since the removal is written over
    // them, field by field, as a save writes it: every other item stays as a save leaves an
    // untouched one.
    VLTagWriteForm form;
    const std::int64_t kinds = tagKindsOf(state.record) | tagKindsOf(now);
    if (isMpegAudio(filePath) && kinds != 0)
        form.tagKinds = kinds;
    form.id3v2Type = id3v2TypeFor(id3v2VersionNow ? id3v2VersionNow : state.id3v2Version);
    const vlrecordchanges::Reverted replayed =
        vlrecordchanges::replayChanges(state.record, state.written, now);
    try {
        // With nothing to write over them the bytes come back exactly as they were.
        if (replayed.changesFile)
            writeTagsLocked(asItWas->path(), subsong, replayed.record, nullptr, true, form);
        asItWas->commit();
    } catch (const std::exception& error) {
        throw refuse(error);
    }
    if (modification)
        setModificationTime(vlbridge::toEnginePath(filePath), *modification);
    return true;
}
