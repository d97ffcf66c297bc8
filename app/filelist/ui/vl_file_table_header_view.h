// The header of the file list: its context menu belongs to the column under the mouse, and its
// delegate prepares the menu for that column before it opens. Beyond the last column there is no
// menu.
#pragma once

#include <QHeaderView>
#include <QPointer>

#include <QMenu>

class VLFileTableHeaderViewDelegate {
public:
    virtual ~VLFileTableHeaderViewDelegate() = default;
    virtual void updateHeaderMenu(QMenu* menu, int section) = 0;
};

class VLFileTableHeaderView : public QHeaderView {
    Q_OBJECT

public:
    explicit VLFileTableHeaderView(QWidget* parent = nullptr);

    void setHeaderMenu(QMenu* menu) { menu_ = menu; }
    QMenu* headerMenu() const { return menu_; }
    void setDelegate(VLFileTableHeaderViewDelegate* delegate) { delegate_ = delegate; }

    // The menu for a click at the position (header coordinates), prepared by the delegate; none
    // without a menu or when no column lies there.
    QMenu* menuForPosition(const QPoint& position);
    // The width the section's title needs.
    int naturalWidth(int section) const { return sectionSizeFromContents(section).width(); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<QMenu> menu_;
    VLFileTableHeaderViewDelegate* delegate_ = nullptr;
};
