#include "tagpanel/vl_tag_panel_layout.h"

namespace {

// Shares are summed in floating point: a line whose shares add up to 1.0 on paper (0.1 + 0.2 +
// 0.7) must not break for the rounding of the sum.
constexpr double kShareTolerance = 1e-9;

constexpr double kInnerCellAllowance = -8.0;  // the spacing to the next cell
constexpr double kLastCellAllowance = -1.0;   // a line's last cell, from a running share of 0.9
constexpr double kLastCellShare = 0.9;

}  // namespace

QString tagPanelRowIdentifier(qsizetype activePosition) {
    return QStringLiteral("field-%1").arg(activePosition);
}

QList<VLTagPanelRow> tagPanelRows(const QList<VLTagPanelFieldConfig>& configs) {
    QList<VLTagPanelRow> rows;
    for (const VLTagPanelFieldConfig& config : configs) {
        if (config.active)
            rows.append({tagPanelRowIdentifier(rows.size()), config});
    }
    return rows;
}

QString tagPanelGenreRowIdentifier(const QList<VLTagPanelRow>& rows) {
    QString identifier;
    for (const VLTagPanelRow& row : rows) {
        if (row.isGenre())
            identifier = row.identifier;
    }
    return identifier;
}

QList<VLTagPanelLine> tagPanelLines(const QList<VLTagPanelRow>& rows) {
    QList<VLTagPanelLine> lines;
    bool lineOpen = false;
    double share = 0.0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const VLTagPanelRow& row = rows[i];
        if (row.isSeparator()) {
            lines.append(VLTagPanelLine{});
            lineOpen = false;
            share = 0.0;
            continue;
        }
        const double width = row.config.width;
        if (!lineOpen || share + width > 1.0 + kShareTolerance) {
            lines.append(VLTagPanelLine{});
            lineOpen = true;
            share = 0.0;
        }
        share += width;
        const double allowance =
            share < kLastCellShare - kShareTolerance ? kInnerCellAllowance : kLastCellAllowance;
        lines.last().cells.append({i, width, allowance});
    }
    return lines;
}
