/*
 * Lays out one tag panel line with its cells side by side, mirrored for right-to-left parents.
 * Each cell gets the width tagPanelCellWidths computes from the cell's share and minimum width,
 * and the minimum is asked again on every layout pass. Size hints add up the items' own sizes plus
 * the spacing. Items added through addItem get a share of zero and no minimum.
 */
#include "tagpanel/ui/vl_tag_panel_line_layout.h"

#include <QStyle>
#include <QWidget>
#include <algorithm>

#include "tagpanel/vl_tag_panel_layout.h"

VLTagPanelLineLayout::VLTagPanelLineLayout(QWidget* parent) : QLayout(parent) {}

// takeAt returns nullptr once the list is empty, which ends the loop. Only the layout items are
// deleted; the cell widgets stay children of the parent widget.
VLTagPanelLineLayout::~VLTagPanelLineLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void VLTagPanelLineLayout::addCell(QWidget* cell, double share, std::function<int()> minimumWidth) {
    // Reparents the cell to the layout's widget before it is wrapped in an item that the layout
    // owns.
    addChildWidget(cell);
    cells_.append({new QWidgetItemV2(cell), share, std::move(minimumWidth)});
    invalidate();
}

void VLTagPanelLineLayout::addItem(QLayoutItem* item) {
    cells_.append({item, 0.0, {}});
    invalidate();
}

QLayoutItem* VLTagPanelLineLayout::itemAt(int index) const {
    return index >= 0 && index < cells_.size() ? cells_[index].item : nullptr;
}

QLayoutItem* VLTagPanelLineLayout::takeAt(int index) {
    if (index < 0 || index >= cells_.size())
        return nullptr;
    QLayoutItem* item = cells_.takeAt(index).item;
    invalidate();
    return item;
}

int VLTagPanelLineLayout::count() const {
    return int(cells_.size());
}

QSize VLTagPanelLineLayout::sideBySide(QSize (QLayoutItem::*size)() const) const {
    int width = 0;
    int height = 0;
    for (const Cell& cell : cells_) {
        const QSize one = (cell.item->*size)();
        width += one.width();
        height = std::max(height, one.height());
    }
    // Spacing goes only between cells: three cells with spacing 8 add 16. The max keeps an empty
    // line at 0 rather than -8.
    width += spacing() * int(std::max<qsizetype>(cells_.size() - 1, 0));
    const QMargins margins = contentsMargins();
    return QSize(width, height).grownBy(margins);
}

QSize VLTagPanelLineLayout::sizeHint() const {
    return sideBySide(&QLayoutItem::sizeHint);
}

QSize VLTagPanelLineLayout::minimumSize() const {
    return sideBySide(&QLayoutItem::minimumSize);
}

QList<int> VLTagPanelLineLayout::cellWidths(int width) const {
    QList<double> shares;
    QList<int> minimums;
    for (const Cell& cell : cells_) {
        shares.append(cell.share);
        // A cell with no minimum function asks for no width of its own.
        minimums.append(cell.minimumWidth ? cell.minimumWidth() : 0);
    }
    return tagPanelCellWidths(shares, minimums, width, spacing());
}

void VLTagPanelLineLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QList<int> widths = cellWidths(inner.width());
    const Qt::LayoutDirection direction =
        parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    int x = inner.left();
    for (qsizetype i = 0; i < cells_.size(); ++i) {
        const QRect cell(x, inner.top(), widths[i], inner.height());
        // visualRect mirrors the cell within the inner rect for right-to-left: with inner 0..300,
        // a cell at x 0 and 100 wide ends up at x 200.
        cells_[i].item->setGeometry(QStyle::visualRect(direction, inner, cell));
        x += widths[i] + spacing();
    }
}
