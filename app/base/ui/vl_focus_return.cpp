#include "base/ui/vl_focus_return.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace {

// Waits for its window's hide, then gives the keyboard back and goes.
class FocusReturnOnHide : public QObject {
public:
    FocusReturnOnHide(QWidget* window, const VLFocusReturn& before)
        : QObject(window), before_(before) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched == parent()) {
            before_.returnFocus(static_cast<QWidget*>(watched));
            deleteLater();
        }
        return false;
    }

private:
    VLFocusReturn before_;
};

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

void returnFocusWhenHidden(QWidget* window, const VLFocusReturn& before) {
    if (!window || !before.host() || window->window() == before.host())
        return;
    // One return per showing: a return noted for an earlier showing goes.
    for (QObject* child : window->children()) {
        if (auto* earlier = dynamic_cast<FocusReturnOnHide*>(child))
            earlier->deleteLater();
    }
    new FocusReturnOnHide(window, before);
}
