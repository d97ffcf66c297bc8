#include "tagpanel/vl_tag_panel_merge.h"

#include <QSet>
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/metadata_cover.h"
#include "model/preferences.h"
#include "model/vl_bridge_qt.h"
#include "model/vl_metadata_service.h"
#include "preferences/vl_genre_service.h"
#include "tagpanel/vl_tag_panel_placeholders.h"

namespace {

bool sameText(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

bool sameCover(const meta_data::IMetaDataCover& a, const meta_data::IMetaDataCover& b) {
    return a.GetSize() == b.GetSize() && sameText(a.GetMD5(), b.GetMD5()) &&
           a.GetType() == b.GetType() && sameText(a.GetMimeType(), b.GetMimeType()) &&
           sameText(a.GetDescription(), b.GetDescription());
}

// Copies the record's covers whose payload the store holds.
void copyCovers(const CVLMetaData& from, CVLMetaData& to, CVLMetaDataStore& store) {
    for (std::uint64_t i = 0; i < from.metaGetCoverCount(); ++i) {
        const CVLMetaDataCover cover = from.metaGetCover(i);
        const auto data = store.CoverData(cover.MD5().value_or(std::string()));
        if (data)
            to.metaAddCover(copyOfCover(cover), *data, store);
    }
}

// The offered list: the two markers, then the set in plain, case-sensitive order. A marker in
// the set (a record of the panel's own edits holds them) is not offered twice.
QStringList offeredValues(QSet<QString> values) {
    values.remove(keepPlaceholder());
    values.remove(blankPlaceholder());
    QStringList list(values.begin(), values.end());
    std::sort(list.begin(), list.end());
    list.prepend(blankPlaceholder());
    list.prepend(keepPlaceholder());
    return list;
}

}  // namespace

QString tagPanelJoinedValue(const CVLMetaData& record, const QString& field) {
    return vlbridge::metaFormat(record, field, VLMetadataService::multipleFieldsSeparator());
}

bool coversEqual(const CVLMetaData& a, const CVLMetaData& b) {
    const std::uint64_t count = a.metaGetCoverCount();
    if (count != b.metaGetCoverCount())
        return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!sameCover(*a.metaGetCover(i).cpp(), *b.metaGetCover(i).cpp()))
            return false;
    }
    return true;
}

QStringList tagPanelOfferedGenres(const Preferences& preferences) {
    QStringList genres;
    if (preferences.boolForKey(QLatin1String(vlprefkey::genreUseStandard)))
        genres += VLGenreService::shared().names();
    if (preferences.boolForKey(QLatin1String(vlprefkey::genreUseCustom)))
        genres += preferences.customGenres();
    return genres;
}

CVLMetaDataCover copyOfCover(const CVLMetaDataCover& cover) {
    return CVLMetaDataCover(std::make_shared<meta_data::SMetaDataCover_v2>(*cover.cpp()));
}

QString VLTagPanelDisplay::shownValue(const VLTagPanelRow& row) const {
    const QString value = tagPanelJoinedValue(merged, row.config.field);
    return valueLists.value(row.identifier).contains(value) ? value : QString();
}

VLTagPanelDisplay mergeSelection(const QList<VLTagPanelRow>& rows,
                                 const std::vector<CVLMetaData>& records, CVLMetaDataStore store,
                                 const QStringList& offeredGenres) {
    VLTagPanelDisplay display;
    QList<bool> decided(rows.size(), false);
    QList<QSet<QString>> values(rows.size());
    const std::string keep = vlbridge::toEngine(keepPlaceholder());
    bool first = true;
    for (const CVLMetaData& record : records) {
        for (qsizetype k = 0; k < rows.size(); ++k) {
            const QString value = tagPanelJoinedValue(record, rows[k].config.field);
            if (!decided[k]) {
                decided[k] = !display.merged.metaSetMultiple(
                    vlbridge::toEngine(rows[k].config.field), vlbridge::toEngine(value), keep);
            }
            if (!value.isEmpty())
                values[k].insert(value);
        }
        if (first) {
            copyCovers(record, display.merged, store);
            const QString folder = vlbridge::infoGetFolderpath(record);
            if (!folder.isEmpty())
                display.coverFolderPath = folder;
            first = false;
        }
        if (display.mergeCovers) {
            display.mergeCovers = coversEqual(record, display.merged);
            if (!display.mergeCovers)
                display.merged.metaRemoveCovers();
        }
    }
    for (qsizetype k = 0; k < rows.size(); ++k) {
        if (rows[k].isGenre()) {
            for (const QString& genre : offeredGenres) {
                if (!genre.isEmpty())
                    values[k].insert(genre);
            }
        }
        display.valueLists.insert(rows[k].identifier, offeredValues(values[k]));
    }
    display.enabled = !records.empty();
    return display;
}
