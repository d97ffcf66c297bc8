// The rows of the extended-tags window: every value of every tag field of the shown file (or the
// merged record of several files) as one (name, value) pair, kept in order by name, with the
// names the user removed completely. Turns the rows back into the edit record the hub applies to
// the files: a field named with its values replaces the file's values, "< keep >" as first value
// keeps them, and a removed name with the empty value removes the field.
//
// No widgets: the window drives these rows and shows them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "model/vl_metadata_service.h"

// One row: an upper-case field name and one of its values ("< keep >" where the values of the
// target files differ). A row stands for a field of the record by that field's own name, which
// the upper-case name shown may not give back (the record tells only ASCII letters apart without
// case). Rows compare by the name shown and the value.
struct FieldValuePair {
    QString name;
    QString value;
    // The field's name as the record spells it; empty: `name`.
    QString field = {};
    // The value was typed in the window (added or edited), not read from the record.
    bool typed = false;

    bool operator==(const FieldValuePair& other) const {
        return name == other.name && value == other.value;
    }
    // The name the edit record gives the row's field.
    const QString& fieldName() const { return field.isEmpty() ? name : field; }
};

// Orders rows by name only, as code points of the composed (NFC) forms, stably: the values of one
// field keep their order and a row added for an existing name follows that name's rows.
void sortFieldValuePairs(QList<FieldValuePair>& rows);
// Field names in the same order.
void sortFieldNames(QStringList& names);

class VLExtendedTagsRows {
public:
    const QList<FieldValuePair>& fields() const { return fields_; }
    // The fields the user removed completely, by their own names.
    const std::set<QString>& removedFields() const { return removedFields_; }
    void setRemovedFields(std::set<QString> names) { removedFields_ = std::move(names); }
    void clearFields() {
        fields_.clear();
        changedFields_.clear();
    }

    // Appends one row per value of every named field of the record (names upper-cased, values
    // as they are) and sorts. Does not clear first.
    void load(const CVLMetaData& record);

    // A value typed for a name: it takes the place of the name's "< keep >" row when there is
    // one, else it follows the name's rows. A name shown for a field, or removed from one, names
    // that field. The field is no longer removed. Answers the index of the first row equal to
    // the new one.
    qsizetype add(const QString& name, const QString& value);
    // The row `old` changed to (name, value): the old row goes (when still there), and its field
    // counts as removed when it was renamed and no row of it is left. Under the same name the
    // value stays in its field. The new value takes the place of a "< keep >" row of its name, as
    // an added one does. Answers the index of the first row equal to the new one.
    qsizetype edit(const FieldValuePair& old, const QString& name, const QString& value);
    // Removes the rows at these indexes; a field with no row left counts as removed.
    void remove(const std::set<qsizetype>& rows);

    // The edit record, in row order: each row under its field's own name, a value read from the
    // record as it is, a typed one trimmed of white space and line breaks; empty values give
    // nothing. So the fields the user did not touch get their values as read. With
    // `includeRemoved` every removed field follows with the empty value.
    CVLMetaData makeMeta(bool includeRemoved) const;

    qsizetype indexOf(const FieldValuePair& row) const { return fields_.indexOf(row); }

private:
    // The field a typed name stands for: the field of the rows shown under that name, else a
    // removed field that was shown so, else the name itself.
    QString fieldShownAs(const QString& name) const;
    qsizetype addTyped(const QString& name, const QString& value, const QString& field);
    bool hasRowOfField(const QString& field) const;

    QList<FieldValuePair> fields_;
    std::set<QString> removedFields_;
    // The fields (by own name) a row was added to, edited in or removed from.
    std::set<QString> changedFields_;
};

// The appends of each removed name with the empty value, which make the hub remove the field.
void appendRemovedFields(CVLMetaData& record, const std::set<QString>& removedFields);

// A loaded file as the window's edits name it: the index key of its path and its subsong. The
// list may change while the window is open (files added, reloaded, sorted), so edits are kept
// by file, never by row.
struct VLFileKey {
    QString pathKey;
    std::uint32_t subsong = 0;

    bool operator==(const VLFileKey&) const = default;
    bool operator<(const VLFileKey& other) const {
        return pathKey != other.pathKey ? pathKey < other.pathKey : subsong < other.subsong;
    }
};
// The key of the record's file; none for a record without a path.
std::optional<VLFileKey> fileKeyOf(const CVLMetaData& record);
// The rows the files have in the snapshot's visible list now, ascending; a file that is not in
// it has no row.
VLRowSet rowsOfFiles(const VLModelSnapshot& snapshot, const std::vector<VLFileKey>& files);

// The edits of files the user left in the window, by file: the edit record made without the
// removed names, and those names.
struct VLCachedUpdate {
    CVLMetaData meta;
    std::set<QString> removedFields;
};
using VLCachedUpdates = std::map<VLFileKey, VLCachedUpdate>;

// The rows the edited files have in the snapshot's visible list now, ascending, and for each its
// record to write: the cached record with its removed names appended with the empty value. An
// edit whose file has left the list is not written. The cached records are not changed.
std::pair<VLRowSet, std::vector<CVLMetaData>> recordsForWrite(const VLCachedUpdates& updates,
                                                              const VLModelSnapshot& snapshot);
