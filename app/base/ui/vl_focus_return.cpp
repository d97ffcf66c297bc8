#include "base/ui/vl_focus_return.h"

#include <QApplication>
#include <QTimer>

namespace {

void activate(QWidget* host, QWidget* focus) {
    host->activateWindow();
    if (focus && focus->window() == host && focus->isVisible() && focus->isEnabled())
        focus->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace

VLFocusReturn::VLFocusReturn()
    : VLFocusReturn(QApplication::activeWindow(), QApplication::focusWidget()) {}

VLFocusReturn::VLFocusReturn(QWidget* host, QWidget* focus) {
    host_ = host ? host->window() : nullptr;
    if (host_)
        focus_ = focus && focus->window() == host_ ? focus : host_->focusWidget();
}

void VLFocusReturn::returnFocus(const QWidget* closed) const {
    QPointer<QWidget> host = host_;
    if (!host || !host->isVisible())
        return;
    const QWidget* active = QApplication::activeWindow();
    // A hidden window still counted active is the modal window that closed.
    if (active && active != host && active != closed && active->isVisible())
        return;  // the user went to another window meanwhile: it keeps the keys
    activate(host, focus_);
    QPointer<QWidget> focus = focus_;
    QTimer::singleShot(0, host, [host, focus] {
        if (host && host->isVisible() && !QApplication::activeWindow())
            activate(host, focus);
    });
}
