// The preview line the conversion dialogs show under their format string: the fields that a
// parse put into a record ("Track: 01   Title: Intro   "), or an error text, as rich text for a
// label. Field names are grey and small, values bold and small, errors grey and small; runs of
// spaces are kept. An empty preview is one space, so that the label keeps the height of a line.
#pragma once

#include <QString>
#include <vector>

#include "bridge/cvl_metadata.h"

namespace vlpreview {

struct Entry {
    QString name;
    QString value;

    bool operator==(const Entry&) const = default;
};

// Every meta field of the record in record order, with its name capitalized and its first
// value (the empty text when it has none).
std::vector<Entry> entries(const CVLMetaData& record);

// The first letter of each word upper case, the rest lower case: "TRACK" gives "Track",
// "ALBUM ARTIST" gives "Album Artist".
QString capitalizedFieldName(const QString& name);

// Rich text: each entry as name + ": " and value + three spaces; one space when there is none.
QString fieldsText(const std::vector<Entry>& entries);
// Rich text of a text in the label's own font; one space when it is empty.
QString plainText(const QString& text);
// Rich text of an error description in grey.
QString errorText(const QString& description);
// Rich text of the empty preview.
QString emptyText();

// The grey of field names and errors.
const char* greyColorName();

}  // namespace vlpreview
