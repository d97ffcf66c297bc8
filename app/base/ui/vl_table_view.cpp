/*
 * Keys the delegate handles are accepted, so neither the table nor its parents receive them.
 */
#include "base/ui/vl_table_view.h"

#include <QKeyEvent>

VLTableView::VLTableView(QWidget* parent) : QTableView(parent) {}

void VLTableView::keyPressEvent(QKeyEvent* event) {
    if (keyboardDelegate_ && keyboardDelegate_->handleKeyDown(event, this)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
