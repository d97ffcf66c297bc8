/*
 * Builds the paired lists a tag write takes: entry i of metasWrite is the edit applied to entry i
 * of metas by VLMetadataService::applyChanges. editedMetaWriteLists gathers the rows' visible
 * records and passes them to editedRecordWriteLists, which applies one edit to all of them.
 * perFileWriteLists instead pairs each row with its own edit and collects the GENRE values.
 * dropFilesHoldingTheirWrite can then remove the pairs that would change nothing.
 * collectCustomGenres passes genre values on to the preferences.
 */
#include "shell/vl_tag_save.h"

#include <optional>
#include <string>

#include "base/vl_bridge_qt.h"
#include "model/vl_record_changes.h"
#include "settings/preferences.h"

namespace {

// applyChanges fills a fresh, empty record, which is returned as the record to write.
CVLMetaData appliedEdit(const CVLMetaData& edit, const CVLMetaData& original, bool mergeCovers) {
    CVLMetaData target;
    VLMetadataService::applyChanges(edit, original, target, mergeCovers);
    return target;
}

// Every value of the field at index `field`, in order, with absent values kept as empty optionals.
std::vector<std::optional<std::string>> valuesAt(const CVLMetaData& record, std::uint64_t field) {
    std::vector<std::optional<std::string>> values;
    for (std::uint64_t j = 0; j < record.metaEnumValueCount(field); ++j)
        values.push_back(record.metaEnumValue(field, j));
    return values;
}

// Compares field by field at the same index: names and value lists must match. So the same fields
// in a different order count as different.
bool sameFields(const CVLMetaData& a, const CVLMetaData& b) {
    if (a.metaGetCount() != b.metaGetCount())
        return false;
    for (std::uint64_t i = 0; i < a.metaGetCount(); ++i) {
        if (a.metaEnumName(i) != b.metaEnumName(i) || valuesAt(a, i) != valuesAt(b, i))
            return false;
    }
    return true;
}

}  // namespace

// Only indices present in both lists are looked at, and the result replaces both lists, so pairs
// beyond the shorter list are gone afterwards. A write record with covers is kept whenever cover
// settings apply, even if it matches the file.
void dropFilesHoldingTheirWrite(VLTagWriteLists& lists, bool coverSettingsApply) {
    VLTagWriteLists changing;
    for (std::size_t i = 0; i < lists.metas.size() && i < lists.metasWrite.size(); ++i) {
        const CVLMetaData& file = lists.metas[i];
        const CVLMetaData& write = lists.metasWrite[i];
        const bool holdsIt = sameFields(file, write) && vlrecordchanges::sameCovers(file, write) &&
                             !(coverSettingsApply && write.metaGetCoverCount() > 0);
        if (holdsIt)
            continue;
        changing.metas.push_back(file);
        changing.metasWrite.push_back(write);
    }
    lists = std::move(changing);
}

// Rows for which visibleMeta gives nothing are skipped; the others keep the order in which the
// rows are iterated.
VLTagWriteLists editedMetaWriteLists(const VLModelSnapshot& snapshot, const VLRowSet& rows,
                                     const CVLMetaData& edit, bool mergeCovers) {
    std::vector<CVLMetaData> records;
    for (const std::int64_t row : rows) {
        if (const std::optional<CVLMetaData> meta = snapshot.visibleMeta(row))
            records.push_back(*meta);
    }
    return editedRecordWriteLists(records, edit, mergeCovers);
}

VLTagWriteLists editedRecordWriteLists(const std::vector<CVLMetaData>& records,
                                       const CVLMetaData& edit, bool mergeCovers) {
    VLTagWriteLists lists;
    for (const CVLMetaData& meta : records) {
        lists.metas.push_back(meta);
        lists.metasWrite.push_back(appliedEdit(edit, meta, mergeCovers));
    }
    return lists;
}

// A row and its edit advance together, so a skipped row uses up its edit. With rows {1, 50, 60},
// edits e0 and e1, and row 50 past the end, row 1 takes e0, row 50 skips e1, and the loop stops.
// That leaves one entry and e0's genres.
VLPerFileWriteLists perFileWriteLists(const VLModelSnapshot& snapshot, const VLRowSet& rows,
                                      const std::vector<CVLMetaData>& edits, bool mergeCovers) {
    VLPerFileWriteLists lists;
    auto edit = edits.begin();
    for (auto row = rows.begin(); row != rows.end() && edit != edits.end(); ++row, ++edit) {
        const std::optional<CVLMetaData> meta = snapshot.visibleMeta(*row);
        if (!meta)
            continue;
        lists.metas.push_back(*meta);
        lists.metasWrite.push_back(appliedEdit(*edit, *meta, mergeCovers));
        lists.genres.append(genreValues(*edit));
    }
    return lists;
}

// metaFind yields an index. One at or beyond the field count means no GENRE field, so the result
// is empty.
QStringList genreValues(const CVLMetaData& edit) {
    QStringList values;
    const std::uint64_t field = edit.metaFind("GENRE");
    if (field >= edit.metaGetCount())
        return values;
    for (std::uint64_t j = 0; j < edit.metaEnumValueCount(field); ++j)
        values.append(vlbridge::fromEngine(edit.metaEnumValue(field, j)));
    return values;
}

// The values are handed over one at a time; trimming, filtering and dropping duplicates happen
// inside Preferences.
void collectCustomGenres(Preferences& preferences, const QStringList& genres) {
    for (const QString& genre : genres) preferences.collectCustomGenres(genre);
}
