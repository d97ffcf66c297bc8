// Writes that put into a file only what an edit changes, whatever another program did to the
// file since the model read it, and the state their undo puts back.
#include <QUrl>

#include "base/vl_bridge_qt.h"
#include "model/vl_field_values.h"
#include "model/vl_file_info.h"
#include "model/vl_metadata_error.h"
#include "model/vl_metadata_service.h"
#include "model/vl_model_log.h"
#include "model/vl_regular_file.h"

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

bool coversDiffer(const CVLMetaData& a, const CVLMetaData& b) {
    if (a.metaGetCoverCount() != b.metaGetCoverCount())
        return true;
    for (std::uint64_t i = 0; i < a.metaGetCoverCount(); ++i) {
        const CVLMetaDataCover x = a.metaGetCover(i);
        const CVLMetaDataCover y = b.metaGetCover(i);
        if (x.MD5() != y.MD5() || x.Type() != y.Type() || x.Description() != y.Description() ||
            x.Mimetype() != y.Mimetype())
            return true;
    }
    return false;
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
            target.metaRemoveField(*name);  // the edit removed the field
    }
    target.copyCovers(coversDiffer(edited, base) ? edited : current);
    const bool binariesChanged = edited.cpp()->BinaryGetCount() != base.cpp()->BinaryGetCount();
    target.copyBinaries(binariesChanged ? edited : current);
    target.copyInfo(edited);
    return target;
}

VLTagUndoState VLMetadataService::undoStateLocked(const QString& filePath, std::uint64_t subsong,
                                                  const CVLMetaData& lastRead) {
    VLTagUndoState state;
    // One open serves the check and the read of the tag bytes: each system call shows in the
    // time of a save.
    const auto capture = [&](int descriptor, const struct stat& status) {
        const std::string before = stateOf(lastRead);
        if (!before.empty() && before == fileStateText(status)) {
            state.record = lastRead;
        } else {
            state.record.copy(lastRead);
            state.record.setIndex(lastRead.index());
            readTagsLocked(filePath, subsong, state.record);
        }
        state.bytes =
            vltagbytes::read(filePath, descriptor, std::uint64_t(status.st_size), state.record);
    };
    vlfile::require(filePath, vlfile::Access::readWrite, capture);
    return state;
}

VLTagUndoState VLMetadataService::writeTagChanges(const QString& filePath, std::uint64_t subsong,
                                                  const CVLMetaData& edited,
                                                  const CVLMetaData& base,
                                                  const CVLMetaData& lastRead,
                                                  VLTagWriteScope scope,
                                                  const VLCoverSettings* coverSettings) {
    const WriteLock lock(*this);
    VLTagUndoState state = undoStateLocked(filePath, subsong, lastRead);
    if (scope == VLTagWriteScope::wholeRecord || isSameRead(state.record, base))
        writeTagsLocked(filePath, subsong, edited, coverSettings, true);
    else
        writeTagsLocked(filePath, subsong, rebasedChanges(edited, base, state.record),
                        coverSettings, true);
    return state;
}

VLTagUndoState VLMetadataService::removeTagsForUndo(const QString& filePath, std::uint64_t subsong,
                                                    const CVLMetaData& lastRead) {
    const WriteLock lock(*this);
    VLTagUndoState state = undoStateLocked(filePath, subsong, lastRead);
    removeTagsLocked(filePath, subsong, true);
    return state;
}

void VLMetadataService::restoreTags(const QString& filePath, std::uint64_t subsong,
                                    const VLTagUndoState& state) {
    const WriteLock lock(*this);
    vlfile::require(filePath, vlfile::Access::readWrite);
    if (!state.bytes) {
        writeTagsLocked(filePath, subsong, state.record, nullptr);
        return;
    }
    const std::optional<VLFileTime> modification = modificationDateToPreserve(filePath);
    try {
        vltagbytes::restore(filePath, *state.bytes);
    } catch (const std::exception& error) {
        qCInfo(vlModelLog, "Cannot restore tag bytes of file %s: %s",
               qUtf8Printable(QUrl::fromLocalFile(filePath).toString()), error.what());
        throw VLMetadataError(VLMetadataError::Code::cannotWrite, filePath);
    }
    if (modification)
        setModificationTime(vlbridge::toEnginePath(filePath), *modification);
}
