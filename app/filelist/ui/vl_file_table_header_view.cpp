/*
 * Horizontal header that shows one shared menu on right-click. menuForPosition requires a menu and
 * a visible column under the point, and lets the delegate prepare the menu for that column.
 * contextMenuEvent then pops it up.
 */
#include "filelist/ui/vl_file_table_header_view.h"

#include <QContextMenuEvent>
#include <QMenu>

VLFileTableHeaderView::VLFileTableHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent) {
    setAccessibleName(tr("File list columns"));
}

QMenu* VLFileTableHeaderView::menuForPosition(const QPoint& position) {
    if (!menu_)
        return nullptr;
    const int section = logicalIndexAt(position);
    if (section < 0 || isSectionHidden(section))
        return nullptr;
    if (delegate_)
        delegate_->updateHeaderMenu(menu_, section);
    return menu_;
}

void VLFileTableHeaderView::contextMenuEvent(QContextMenuEvent* event) {
    if (QMenu* menu = menuForPosition(event->pos()))
        menu->popup(event->globalPos());
    // Accepted even when no menu opens.
    event->accept();
}
