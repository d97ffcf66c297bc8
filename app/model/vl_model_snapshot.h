// One published state of the loaded-files model: both lists of records with their path indexes
// and the filter in force. A snapshot never changes once published; every change of the model
// builds a new one and publishes it whole, under a new generation number. Readers take the
// current snapshot without waiting and may keep it as long as they like.
//
// Records are shared between snapshots. A record in a published snapshot is never changed: a
// read-back, a rename or an edit makes a fresh record that takes its place in the next snapshot.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"

struct VLModelSnapshot {
    std::uint64_t generation = 0;

    // Every loaded record in display order; each handle's index() is its row here.
    std::vector<CVLMetaData> metadatas;
    // Path key (NFC) to row in metadatas; a later record with the same key wins.
    QHash<QString, std::int64_t> filePathsToModelIndexes;

    bool isFiltered = false;
    std::optional<QString> filterString;
    // The records that passed the filter, in an order of their own; empty while unfiltered. The
    // same records as in metadatas, with the same index().
    std::vector<CVLMetaData> metadatasFiltered;
    QHash<QString, std::int64_t> filePathsToModelIndexesFiltered;

    // What the file list shows: the filtered list while filtered, else the full list.
    const std::vector<CVLMetaData>& visible() const {
        return isFiltered ? metadatasFiltered : metadatas;
    }
    const QHash<QString, std::int64_t>& visibleIndex() const {
        return isFiltered ? filePathsToModelIndexesFiltered : filePathsToModelIndexes;
    }
    // The visible record at the row, or nothing outside the visible list.
    std::optional<CVLMetaData> visibleMeta(std::int64_t row) const;

    // Takes out of both lists every record but `keep` whose path has the key `pathKey`; whether
    // any went. The indexes are left for the caller to rebuild.
    bool removeOthersAtPath(const QString& pathKey, const CVLMetaData& keep);

    // Renumbers the records' index() and rebuilds the full index and, while filtered, the
    // filtered index.
    void rebuildPathIndex();
    void rebuildFilteredPathIndex();
};

// Whether two handles name the same record.
inline bool isSameRecord(const CVLMetaData& a, const CVLMetaData& b) {
    return a.cpp() == b.cpp();
}
