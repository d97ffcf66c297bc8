// The stored form of a split view's pane widths, shared by every window that keeps one: whole
// numbers, and a collapsed first pane kept as 0 beside the total so that restoring it collapses
// the pane again.
#pragma once

#include <QList>
#include <QVariant>
#include <QVariantList>
#include <optional>

// The widths rounded down; with the first pane collapsed and two or more widths, the first is
// stored as 0 and the second as the sum of the two.
QVariantList encodeSplitWidths(const QList<double>& widths, bool firstCollapsed);
// The position of the first divider that stored widths restore: the first width when `stored` is
// a list of exactly two whole numbers; nothing otherwise (absent, damaged, other counts).
std::optional<int> restoredSplitDivider(const QVariant& stored);
