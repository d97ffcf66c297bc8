#include "shell/vl_tag_save.h"

#include "base/vl_bridge_qt.h"
#include "settings/preferences.h"

namespace {

CVLMetaData appliedEdit(const CVLMetaData& edit, const CVLMetaData& original, bool mergeCovers) {
    CVLMetaData target;
    VLMetadataService::applyChanges(edit, original, target, mergeCovers);
    return target;
}

}  // namespace

VLTagWriteLists editedMetaWriteLists(const VLModelSnapshot& snapshot, const VLRowSet& rows,
                                     const CVLMetaData& edit, bool mergeCovers) {
    VLTagWriteLists lists;
    for (const std::int64_t row : rows) {
        const std::optional<CVLMetaData> meta = snapshot.visibleMeta(row);
        if (!meta)
            continue;
        lists.metas.push_back(*meta);
        lists.metasWrite.push_back(appliedEdit(edit, *meta, mergeCovers));
    }
    return lists;
}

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

QStringList genreValues(const CVLMetaData& edit) {
    QStringList values;
    const std::uint64_t field = edit.metaFind("GENRE");
    if (field >= edit.metaGetCount())
        return values;
    for (std::uint64_t j = 0; j < edit.metaEnumValueCount(field); ++j)
        values.append(vlbridge::fromEngine(edit.metaEnumValue(field, j)));
    return values;
}

void collectCustomGenres(Preferences& preferences, const QStringList& genres) {
    for (const QString& genre : genres) preferences.collectCustomGenres(genre);
}
