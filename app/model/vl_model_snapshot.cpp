/*
 * Reads and rebuilds one snapshot's lists: the visible record at a row, the removal of other
 * records at one path, and the renumbering of rows with their path-key indexes. rebuildPathIndex
 * renumbers the full list before rebuilding the filtered index, because the filtered handles take
 * their index() from the full list's new rows, looked up by the record they share.
 */
#include "model/vl_model_snapshot.h"

#include <unordered_map>

#include "base/vl_bridge_qt.h"
#include "base/vl_path_key.h"

std::optional<CVLMetaData> VLModelSnapshot::visibleMeta(std::int64_t row) const {
    const auto& list = visible();
    // A negative row, or one at or past the end (row 3 of three records), gives nothing.
    if (row < 0 || row >= std::int64_t(list.size()))
        return std::nullopt;
    return list[std::size_t(row)];
}

bool VLModelSnapshot::removeOthersAtPath(const QString& pathKey, const CVLMetaData& keep) {
    const auto isOther = [&](const CVLMetaData& meta) {
        return !isSameRecord(meta, keep) && vlpath::key(vlbridge::infoGetFilepath(meta)) == pathKey;
    };
    // Only removals from the full list decide the answer, since the filtered list shares its
    // records.
    const std::size_t removed = std::erase_if(metadatas, isOther);
    std::erase_if(metadatasFiltered, isOther);
    return removed > 0;
}

void VLModelSnapshot::rebuildPathIndex() {
    filePathsToModelIndexes.clear();
    filePathsToModelIndexes.reserve(qsizetype(metadatas.size()));
    for (std::size_t row = 0; row < metadatas.size(); ++row) {
        CVLMetaData& meta = metadatas[row];
        filePathsToModelIndexes.insert(vlpath::key(vlbridge::infoGetFilepath(meta)),
                                       std::int64_t(row));
        meta.setIndex(std::int64_t(row));
    }
    if (isFiltered)
        rebuildFilteredPathIndex();
}

void VLModelSnapshot::rebuildFilteredPathIndex() {
    // The filtered handles carry the full list's rows, like the records they share.
    std::unordered_map<const void*, std::int64_t> fullRows;
    fullRows.reserve(metadatas.size());
    for (const CVLMetaData& meta : metadatas) fullRows.emplace(meta.cpp().get(), meta.index());

    filePathsToModelIndexesFiltered.clear();
    filePathsToModelIndexesFiltered.reserve(qsizetype(metadatasFiltered.size()));
    for (std::size_t row = 0; row < metadatasFiltered.size(); ++row) {
        CVLMetaData& meta = metadatasFiltered[row];
        filePathsToModelIndexesFiltered.insert(vlpath::key(vlbridge::infoGetFilepath(meta)),
                                               std::int64_t(row));
        // Matched by the record the handle points to; a handle whose record is not in the full
        // list keeps its old index.
        if (const auto full = fullRows.find(meta.cpp().get()); full != fullRows.end())
            meta.setIndex(full->second);
    }
}
