// The tag panel's rows as shown: the active row records with their identifiers, and how they
// stand on lines.
//
// Each active row gets the identifier "field-%d" with its position among the active rows, from
// 0; inactive rows get none and no control. The identifier names the row's control, its list of
// offered values and its entry in the panel's value sets.
//
// Lines: consecutive rows stand on one line while their width shares add up to at most 1.0; a
// row that would pass 1.0 starts a new line, and a "_SEPARATOR" row ends the line and stands as
// an empty line of its own. A cell is as wide as the line times the row's share, less 8 points of
// spacing while the running share is below 0.9 and 1 point from there on.
#pragma once

#include <QList>
#include <QString>

#include "settings/vl_tag_panel_field_config.h"

inline constexpr char VLTagPanelSeparatorField[] = "_SEPARATOR";

struct VLTagPanelRow {
    QString identifier;  // "field-%d"
    VLTagPanelFieldConfig config;

    // No type counts as a combo box.
    VLTagPanelFieldType type() const { return config.type.value_or(VLTagPanelFieldType::combo); }
    bool isSeparator() const { return config.field == QLatin1String(VLTagPanelSeparatorField); }
    bool isGenre() const { return config.field.compare(u"GENRE", Qt::CaseInsensitive) == 0; }
};

// The active records in order, with their identifiers.
QList<VLTagPanelRow> tagPanelRows(const QList<VLTagPanelFieldConfig>& configs);
// The identifier of the last GENRE row; empty when there is none.
QString tagPanelGenreRowIdentifier(const QList<VLTagPanelRow>& rows);
QString tagPanelRowIdentifier(qsizetype activePosition);

struct VLTagPanelCell {
    qsizetype row = 0;      // position in the row list
    double share = 1.0;     // the row's share of the line's width
    double allowance = -8;  // points added to line width × share

    bool operator==(const VLTagPanelCell&) const = default;
};

// A line of cells; a separator line has none.
struct VLTagPanelLine {
    QList<VLTagPanelCell> cells;

    bool operator==(const VLTagPanelLine&) const = default;
};

QList<VLTagPanelLine> tagPanelLines(const QList<VLTagPanelRow>& rows);

// The widths of a line's cells (`shares`, in order) on a line `width` points wide with `spacing`
// points between cells: each cell its share of the room the spacing leaves, the room of a line
// whose shares add up to less than 1.0 left empty at its end. A cell that its share would make
// narrower than its minimum (`minimums`, one per cell) gets its minimum, taken from the other
// cells and the empty end in proportion to their shares. Where the room cannot hold every
// minimum, each is cut to the same part of itself, so that a narrow panel never grows: the widths
// and the empty end add up to the room.
QList<int> tagPanelCellWidths(const QList<double>& shares, const QList<int>& minimums, int width,
                              int spacing);
