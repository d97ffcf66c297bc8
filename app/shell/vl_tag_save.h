// The record work behind Save, the extended-tags write and Remove Tags: which files a write or
// removal touches and what is written to each, built from rows of the list on show.
//
// Rows are rows of the visible list of one snapshot; rows at or beyond its end are skipped.
// Every list keeps the ascending order of the rows. The records of `metas` are the model's own;
// those of `metasWrite` are new.
#pragma once

#include <QStringList>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "model/vl_metadata_service.h"

class Preferences;

// What a tag write command takes: the files' records and, one per entry, the record to write.
struct VLTagWriteLists {
    std::vector<CVLMetaData> metas;
    std::vector<CVLMetaData> metasWrite;
};

// One edit record for every row: each file's record with the edit applied ("< keep >" keeps the
// file's values, "< blank >" or an empty value removes the field); the covers are the edit's
// when `mergeCovers`, else each file keeps its own.
VLTagWriteLists editedMetaWriteLists(const VLModelSnapshot& snapshot, const VLRowSet& rows,
                                     const CVLMetaData& edit, bool mergeCovers);
// The same for the files of the records, in their order.
VLTagWriteLists editedRecordWriteLists(const std::vector<CVLMetaData>& records,
                                       const CVLMetaData& edit, bool mergeCovers);

// Leaves out the files whose record to write holds what the file's record holds already (every
// field with the same values in the same order, the same covers): writing them would change
// nothing the user sees, only bytes. With `coverSettingsApply` (cover settings go with the write,
// changing every cover written) a file with covers is kept.
void dropFilesHoldingTheirWrite(VLTagWriteLists& lists, bool coverSettingsApply);

// One edit record per row: the i-th row (ascending) takes the i-th edit; the shorter of the two
// ends the pairing. `genres` holds the GENRE values of the edits that were paired with a row in
// the list, in order (a pair whose row is out of range offers none).
struct VLPerFileWriteLists : VLTagWriteLists {
    QStringList genres;
};
VLPerFileWriteLists perFileWriteLists(const VLModelSnapshot& snapshot, const VLRowSet& rows,
                                      const std::vector<CVLMetaData>& edits, bool mergeCovers);

// The values of the edit record's GENRE field, in order; empty without one.
QStringList genreValues(const CVLMetaData& edit);

// Offers each value to the custom genres, which keep it only while "GenreUseCustom" and
// "GenreCollectCustomGenres" are both on (trimmed; empty texts, the edit markers and genres
// already listed are dropped).
void collectCustomGenres(Preferences& preferences, const QStringList& genres);
