#include "tagpanel/vl_tag_panel_merge.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "base/vl_bridge_qt.h"
#include "core/metadata_cover.h"
#include "core/utf8.h"
#include "model/vl_metadata_service.h"
#include "settings/preferences.h"
#include "settings/vl_genre_service.h"
#include "settings/vl_tag_panel_placeholders.h"

namespace {

bool sameText(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// The numbers first: they tell most different covers apart without reading a text.
bool sameCover(const meta_data::IMetaDataCover& a, const meta_data::IMetaDataCover& b) {
    return a.GetSize() == b.GetSize() && a.GetType() == b.GetType() &&
           sameText(a.GetMD5(), b.GetMD5()) && sameText(a.GetMimeType(), b.GetMimeType()) &&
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

// The offered list: the two markers, then the distinct values in plain, case-sensitive order. A
// marker among the values (a record of the panel's own edits holds them) is not offered twice.
QStringList offeredValues(QStringList values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    values.removeOne(keepPlaceholder());
    values.removeOne(blankPlaceholder());
    values.prepend(blankPlaceholder());
    values.prepend(keepPlaceholder());
    return values;
}

// What the merge knows of one row. Values are held as the engine's UTF-8 text while the records
// are read, so each file costs one join and, when it brings a new value, one hash; they become
// QStrings once, at the end.
struct RowMerge {
    std::string field;
    // The merged record holds the row's final value ("< keep >" or the like): no more merging.
    bool decided = false;
    // At least one file has been merged.
    bool started = false;
    // The previous file's joined value: a file with the same value changes nothing.
    std::string previous;
    // The distinct non-empty joined values.
    std::unordered_set<std::string> values;
};

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Valid UTF-8 as the engine's bridge judges it; most tag texts are ASCII and need no decoding.
bool isValidText(const std::string& text) {
    return isAscii(text) || pfc::is_valid_utf8(text.c_str());
}

// The field's values joined with the separator into out, as CVLMetaData::metaFormat joins them
// (empty when the field is absent or the text is not valid UTF-8), reusing out's buffer.
void joinValues(const meta_data::IMetaData_v2& record, const std::string& field,
                const std::string& separator, std::string& out) {
    out.clear();
    const std::size_t i = record.MetaFind(field.c_str());
    if (i == meta_data::npos)
        return;
    const std::size_t count = record.MetaEnumValueCount(i);
    for (std::size_t j = 0; j < count; ++j) {
        if (j > 0)
            out += separator;
        if (const char* value = record.MetaEnumValue(i, j))
            out += value;
    }
    if (!isValidText(out))
        out.clear();
}

// The text as the panel hands it to the merged record: passed through QString, as every value
// shown in the panel is. ASCII comes back unchanged; other text is what Qt reads from it.
std::string throughQString(const std::string& text) {
    return isAscii(text) ? text : vlbridge::toEngine(QString::fromStdString(text));
}

// Merges the record's value of the row into the merged record and the row's value set.
void mergeRow(RowMerge& row, const CVLMetaData& record, const std::string& separator,
              const std::string& keep, std::string& value, CVLMetaData& merged) {
    joinValues(*record.cpp(), row.field, separator, value);
    // A file with the previous file's value changes nothing: the merged field holds that value
    // or already its final one, and the value is in the set. The first file always counts, so
    // the merged record gets every row's field, empty ones too.
    if (row.started && value == row.previous)
        return;
    row.started = true;
    if (!row.decided)
        row.decided = !merged.metaSetMultiple(row.field, throughQString(value), keep);
    if (!value.empty())
        row.values.insert(value);
    row.previous.swap(value);
}

}  // namespace

QString tagPanelJoinedValue(const CVLMetaData& record, const QString& field) {
    return vlbridge::metaFormat(record, field, VLMetadataService::multipleFieldsSeparator());
}

bool coversEqual(const CVLMetaData& a, const CVLMetaData& b) {
    const meta_data::IMetaData_v2& first = *a.cpp();
    const meta_data::IMetaData_v2& second = *b.cpp();
    const std::size_t count = first.CoverGetCount();
    if (count != second.CoverGetCount())
        return false;
    std::shared_ptr<meta_data::IMetaDataCover> x;
    std::shared_ptr<meta_data::IMetaDataCover> y;
    for (std::size_t i = 0; i < count; ++i) {
        first.CoverGet(i, x);
        second.CoverGet(i, y);
        if (x != y && !sameCover(*x, *y))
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
    std::vector<RowMerge> merges(static_cast<std::size_t>(rows.size()));
    for (qsizetype k = 0; k < rows.size(); ++k)
        merges[static_cast<std::size_t>(k)].field = vlbridge::toEngine(rows[k].config.field);
    const std::string keep = vlbridge::toEngine(keepPlaceholder());
    const std::string separator = vlbridge::toEngine(VLMetadataService::multipleFieldsSeparator());
    std::string value;
    bool first = true;
    for (const CVLMetaData& record : records) {
        for (RowMerge& row : merges) mergeRow(row, record, separator, keep, value, display.merged);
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
        const RowMerge& row = merges[static_cast<std::size_t>(k)];
        QStringList values;
        values.reserve(qsizetype(row.values.size()));
        for (const std::string& text : row.values) values.append(QString::fromStdString(text));
        if (rows[k].isGenre()) {
            for (const QString& genre : offeredGenres) {
                if (!genre.isEmpty())
                    values.append(genre);
            }
        }
        display.valueLists.insert(rows[k].identifier, offeredValues(std::move(values)));
    }
    display.enabled = !records.empty();
    return display;
}

VLTagPanelDisplay mergeUnsavedEdit(const QList<VLTagPanelRow>& rows,
                                   const std::vector<CVLMetaData>& records, const CVLMetaData& edit,
                                   CVLMetaDataStore store, const QStringList& offeredGenres) {
    VLTagPanelDisplay display = mergeSelection(rows, records, store, offeredGenres);
    for (const VLTagPanelRow& row : rows) {
        const QString text = tagPanelJoinedValue(edit, row.config.field);
        if (row.isSeparator() || text == keepPlaceholder())
            continue;
        // The merged record holds each row's joined text as one value, as the merge puts it.
        vlbridge::metaSet(display.merged, row.config.field, text);
        QStringList& offered = display.valueLists[row.identifier];
        if (!text.isEmpty())
            offered = offeredValues(offered + QStringList{text});
    }
    return display;
}
