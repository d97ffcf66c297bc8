#include "tagtools/vl_extended_tags_rows.h"

#include <algorithm>
#include <string>

#include "base/vl_bridge_qt.h"
#include "base/vl_path_key.h"
#include "base/vl_string_lists.h"
#include "base/vl_unicode.h"
#include "settings/vl_tag_panel_placeholders.h"

void sortFieldValuePairs(QList<FieldValuePair>& rows) {
    stableSortByPlainName(rows,
                          [](const FieldValuePair& row) -> const QString& { return row.name; });
}

void sortFieldNames(QStringList& names) {
    sortPlain(names);
}

void VLExtendedTagsRows::load(const CVLMetaData& record) {
    for (std::uint64_t i = 0; i < record.metaGetCount(); ++i) {
        const auto name = record.metaEnumName(i);
        if (!name)
            continue;
        const QString field = vlbridge::fromEngine(*name);
        const QString upper = vlunicode::uppercased(field);
        // The values of this very field, read by position: a record may name a field twice.
        for (std::uint64_t j = 0; j < record.metaEnumValueCount(i); ++j) {
            const auto value = record.metaEnumValue(i, j);
            if (!value)
                continue;
            fields_.append({upper, vlbridge::fromEngine(*value), field});
        }
    }
    sortFieldValuePairs(fields_);
}

QString VLExtendedTagsRows::fieldShownAs(const QString& name) const {
    for (const FieldValuePair& row : fields_) {
        if (row.name == name)
            return row.fieldName();
    }
    for (const QString& removed : removedFields_) {
        if (vlunicode::uppercased(removed) == name)
            return removed;
    }
    return name;
}

bool VLExtendedTagsRows::hasRowOfField(const QString& field) const {
    return std::any_of(fields_.cbegin(), fields_.cend(),
                       [&field](const FieldValuePair& row) { return row.fieldName() == field; });
}

qsizetype VLExtendedTagsRows::add(const QString& name, const QString& value) {
    return addTyped(name, value, fieldShownAs(name));
}

qsizetype VLExtendedTagsRows::addTyped(const QString& name, const QString& value,
                                       const QString& field) {
    removedFields_.erase(field);
    changedFields_.insert(field);
    const qsizetype keep = fields_.indexOf(FieldValuePair{name, keepPlaceholder()});
    if (keep >= 0) {
        fields_[keep].value = value;
        fields_[keep].typed = true;
    } else {
        fields_.append({name, value, field, true});
    }
    sortFieldValuePairs(fields_);
    return fields_.indexOf(FieldValuePair{name, value});
}

qsizetype VLExtendedTagsRows::edit(const FieldValuePair& edited, const QString& name,
                                   const QString& value) {
    const FieldValuePair old = edited;  // `edited` may be the row itself, which goes now
    QString oldField = old.fieldName();
    if (const qsizetype at = fields_.indexOf(old); at >= 0) {
        oldField = fields_.at(at).fieldName();
        fields_.removeAt(at);
    }
    changedFields_.insert(oldField);
    const QString field = name == old.name ? oldField : fieldShownAs(name);
    if (field != oldField && !hasRowOfField(oldField))
        removedFields_.insert(oldField);
    // A value next to a "< keep >" row would be lost on save: the marker keeps each file's own
    // values of the whole field. So the new value replaces the marker, as an added one does.
    return addTyped(name, value, field);
}

void VLExtendedTagsRows::remove(const std::set<qsizetype>& rows) {
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (*it < 0 || *it >= fields_.size())
            continue;
        const QString field = fields_.at(*it).fieldName();
        fields_.removeAt(*it);
        changedFields_.insert(field);
        if (!hasRowOfField(field))
            removedFields_.insert(field);
    }
}

CVLMetaData VLExtendedTagsRows::makeMeta(bool includeRemoved) const {
    // A field the user left alone that holds an empty value stays out: an empty first value
    // would remove it, and leaving the empty value out would change it.
    std::set<QString> leftAlone;
    for (const FieldValuePair& row : fields_) {
        if (row.value.isEmpty() && !changedFields_.contains(row.fieldName()))
            leftAlone.insert(row.fieldName());
    }
    CVLMetaData record;
    for (const FieldValuePair& row : fields_) {
        if (leftAlone.contains(row.fieldName()))
            continue;
        const QString value =
            row.typed ? vlunicode::trimmedWhitespace(row.value).toString() : row.value;
        if (value.isEmpty())
            continue;
        vlbridge::metaAdd(record, row.fieldName(), value);
    }
    if (includeRemoved)
        appendRemovedFields(record, removedFields_);
    return record;
}

void appendRemovedFields(CVLMetaData& record, const std::set<QString>& removedFields) {
    for (const QString& name : removedFields) vlbridge::metaAdd(record, name, QString());
}

std::optional<VLFileKey> fileKeyOf(const CVLMetaData& record) {
    const QString path = vlbridge::infoGetFilepath(record);
    if (path.isEmpty())
        return std::nullopt;
    return VLFileKey{vlpath::key(path), record.infoGetSubsong()};
}

namespace {

// The visible row of each file: through the path index, whose row holds the file unless several
// subsongs share the path; those are looked for in the whole list.
std::map<VLFileKey, std::int64_t> visibleRowsOf(const VLModelSnapshot& snapshot,
                                                const std::set<VLFileKey>& files) {
    std::map<VLFileKey, std::int64_t> rows;
    std::set<VLFileKey> missed;
    const auto& index = snapshot.visibleIndex();
    for (const VLFileKey& file : files) {
        const auto found = index.constFind(file.pathKey);
        if (found == index.cend())
            continue;
        const std::optional<CVLMetaData> meta = snapshot.visibleMeta(found.value());
        if (meta && meta->infoGetSubsong() == file.subsong)
            rows.emplace(file, found.value());
        else
            missed.insert(file);
    }
    if (missed.empty())
        return rows;
    const std::vector<CVLMetaData>& visible = snapshot.visible();
    for (std::size_t row = 0; row < visible.size() && !missed.empty(); ++row) {
        const std::optional<VLFileKey> key = fileKeyOf(visible[row]);
        if (key && missed.erase(*key) > 0)
            rows.emplace(*key, std::int64_t(row));
    }
    return rows;
}

}  // namespace

VLRowSet rowsOfFiles(const VLModelSnapshot& snapshot, const std::vector<VLFileKey>& files) {
    VLRowSet rows;
    for (const auto& [file, row] :
         visibleRowsOf(snapshot, std::set<VLFileKey>(files.begin(), files.end())))
        rows.insert(row);
    return rows;
}

std::pair<VLRowSet, std::vector<CVLMetaData>> recordsForWrite(const VLCachedUpdates& updates,
                                                              const VLModelSnapshot& snapshot) {
    std::set<VLFileKey> files;
    for (const auto& [file, update] : updates) files.insert(file);
    // Row by row, ascending: the write pairs the n-th record with the n-th row.
    std::map<std::int64_t, const VLCachedUpdate*> byRow;
    for (const auto& [file, row] : visibleRowsOf(snapshot, files))
        byRow.emplace(row, &updates.at(file));
    VLRowSet rows;
    std::vector<CVLMetaData> records;
    for (const auto& [row, update] : byRow) {
        CVLMetaData record;
        record.copy(update->meta);
        appendRemovedFields(record, update->removedFields);
        rows.insert(row);
        records.push_back(std::move(record));
    }
    return {rows, std::move(records)};
}
