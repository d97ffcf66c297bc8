// The lists the settings store falls back to when nothing usable is stored (the file list's
// columns and the tag panel's rows), and the standard tag field names offered in field pickers.
// The default lists are built anew at every call, so their names are those of the language the
// application runs in and the caller may change what it gets.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "settings/vl_file_view_column_config.h"
#include "settings/vl_tag_panel_field_config.h"

// The fields of the default tag-panel rows, in the rows' order.
enum class VLDefaultTagPanelField {
    title,
    artist,
    album,
    year,
    track,
    genre,
    comment,
    albumartist,
    composer,
    discnumber,
    compilation,
};

inline constexpr std::array<VLDefaultTagPanelField, 11> allDefaultTagPanelFields{
    VLDefaultTagPanelField::title,       VLDefaultTagPanelField::artist,
    VLDefaultTagPanelField::album,       VLDefaultTagPanelField::year,
    VLDefaultTagPanelField::track,       VLDefaultTagPanelField::genre,
    VLDefaultTagPanelField::comment,     VLDefaultTagPanelField::albumartist,
    VLDefaultTagPanelField::composer,    VLDefaultTagPanelField::discnumber,
    VLDefaultTagPanelField::compilation,
};

// The lower-case field name ("title" ... "compilation").
QString defaultTagPanelFieldRawValue(VLDefaultTagPanelField field);
// The case whose raw value equals the text exactly (case matters: "Title" and "TITLE" give none;
// callers lower-case stored field names first).
std::optional<VLDefaultTagPanelField> defaultTagPanelFieldFromRawValue(const QString& rawValue);
// The localised display name. The names are gathered once, at the first call, so a name keeps
// the language that was current then.
QString defaultTagPanelFieldDisplayName(VLDefaultTagPanelField field);

// The 11 default tag-panel rows, all active; only "Compilation" is a check box.
QList<VLTagPanelFieldConfig> defaultTagPanelFieldList();
// The 23 default file-list columns, titles localised now.
QList<VLFileViewColumnConfig> defaultColumnList();
// The 104 standard upper-case tag field names, in their fixed order.
const QStringList& predefinedAllTagFieldNames();
