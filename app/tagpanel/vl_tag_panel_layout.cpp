#include "tagpanel/vl_tag_panel_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Shares are summed in floating point: a line whose shares add up to 1.0 on paper (0.1 + 0.2 +
// 0.7) must not break for the rounding of the sum.
constexpr double kShareTolerance = 1e-9;

constexpr double kInnerCellAllowance = -8.0;  // the spacing to the next cell
constexpr double kLastCellAllowance = -1.0;   // a line's last cell, from a running share of 0.9
constexpr double kLastCellShare = 0.9;

// A share of 0 still takes a sliver, as a layout stretch of 1 in 1000 would.
constexpr double kLeastShare = 1e-3;

struct CellPart {
    double share = 0.0;
    int minimum = 0;
    bool pinned = false;  // held at its minimum
};

// Pins every part that its share of the room left to the unpinned parts would make narrower than
// its minimum, until none is; the room that remains for the unpinned parts.
int pinNarrowParts(std::vector<CellPart>& parts, int room) {
    for (bool pinnedOne = true; pinnedOne;) {
        pinnedOne = false;
        double freeShare = 0.0;
        int freeRoom = room;
        for (const CellPart& part : parts) {
            if (part.pinned)
                freeRoom -= part.minimum;
            else
                freeShare += part.share;
        }
        for (CellPart& part : parts) {
            if (!part.pinned && freeRoom * part.share / freeShare < part.minimum) {
                part.pinned = true;
                pinnedOne = true;
            }
        }
        if (!pinnedOne)
            return freeRoom;
    }
    return room;
}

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

QList<int> tagPanelCellWidths(const QList<double>& shares, const QList<int>& minimums, int width,
                              int spacing) {
    const qsizetype count = shares.size();
    const int room = std::max(0, width - spacing * int(std::max<qsizetype>(count - 1, 0)));
    std::vector<CellPart> parts;
    double total = 0.0;
    int needed = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const int minimum = i < minimums.size() ? std::max(0, minimums[i]) : 0;
        parts.push_back({std::max(shares[i], kLeastShare), minimum, false});
        total += parts.back().share;
        needed += minimum;
    }
    if (total < 1.0 - kShareTolerance)
        parts.push_back({1.0 - total, 0, false});  // the empty end of the line
    // Without room for every minimum, each cell is held to the same part of its own.
    if (needed > room) {
        for (CellPart& part : parts) part.minimum = int(std::int64_t(part.minimum) * room / needed);
    }
    const int freeRoom = pinNarrowParts(parts, room);

    // The unpinned parts share their room by rounding their running totals, so that the widths
    // add up exactly.
    double freeShare = 0.0;
    for (const CellPart& part : parts) freeShare += part.pinned ? 0.0 : part.share;
    QList<int> widths;
    double running = 0.0;
    int given = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const CellPart& part = parts[std::size_t(i)];
        if (part.pinned) {
            widths.append(part.minimum);
            continue;
        }
        running += freeRoom * part.share / freeShare;
        const int end = int(std::lround(running));
        widths.append(end - given);
        given = end;
    }
    return widths;
}
