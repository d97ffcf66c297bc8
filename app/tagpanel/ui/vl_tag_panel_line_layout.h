// One line of the tag panel: its cells side by side, each as wide as tagPanelCellWidths makes it
// from the cell's share of the line and the least width it asks for (a combo box, enough to show
// "< keep >" whole). The line asks for no width of its own beyond the spacing, so it never
// widens the panel.
#pragma once

#include <QLayout>
#include <QList>
#include <functional>

class VLTagPanelLineLayout : public QLayout {
public:
    explicit VLTagPanelLineLayout(QWidget* parent);
    ~VLTagPanelLineLayout() override;

    // Adds a cell with its share of the line's width and, when given, the least width it needs,
    // asked each time the line is laid out (it follows the font).
    void addCell(QWidget* cell, double share, std::function<int()> minimumWidth = {});

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

private:
    struct Cell {
        QLayoutItem* item = nullptr;
        double share = 0.0;
        std::function<int()> minimumWidth;
    };
    // The widths the cells get on a line this wide.
    QList<int> cellWidths(int width) const;
    // The items' sizes (hint or minimum) side by side with the spacing between them.
    QSize sideBySide(QSize (QLayoutItem::*size)() const) const;

    QList<Cell> cells_;
};
