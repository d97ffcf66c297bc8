#include "base/ui/vl_focus_return.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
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

constexpr char modalFocusReturnName[] = "modalFocusReturn";

// Once the modal window has gone and nobody is active (on this turn of the event loop or the next,
// after a late deactivation), activates `host`, whose control that had the keyboard gets it again.
// A window that is active by then keeps the keys, and so does a control that a return of the
// caller's own focused meanwhile.
void activateWhenNobodyIs(QPointer<QWidget> host, int turns) {
    QTimer::singleShot(0, host, [host, turns] {
        if (!host || !host->isVisible())
            return;
        if (!QApplication::activeWindow())
            host->activateWindow();
        if (turns > 1)
            activateWhenNobodyIs(host, turns - 1);
    });
}

// Notes the active window as each modal window shows, and gives it the keyboard back when that
// window hides and nobody else took it.
class ModalFocusReturn : public QObject {
public:
    explicit ModalFocusReturn(QObject* application) : QObject(application) {
        setObjectName(QString::fromLatin1(modalFocusReturnName));
        application->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool shown = event->type() == QEvent::Show;
        if ((!shown && event->type() != QEvent::Hide) || event->spontaneous() ||
            !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || !window->isModal())
            return false;
        if (shown) {
            if (QWidget* active = QApplication::activeWindow(); active && active != window)
                hosts_.insert(window, active);
        } else if (const auto found = hosts_.constFind(window); found != hosts_.cend()) {
            const QPointer<QWidget> host = found.value();
            hosts_.erase(found);
            activateWhenNobodyIs(host, 2);
        }
        return false;
    }

private:
    // Keyed by the modal window, which is never dereferenced: a window destroyed while shown
    // leaves an entry that the next window at its address replaces.
    QHash<const QObject*, QPointer<QWidget>> hosts_;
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

void returnFocusAfterEveryModalWindow() {
    QCoreApplication* application = QCoreApplication::instance();
    // Found by its name: a class without a meta-object of its own cannot be asked for by type.
    if (!application || application->findChild<QObject*>(QString::fromLatin1(modalFocusReturnName),
                                                         Qt::FindDirectChildrenOnly))
        return;
    new ModalFocusReturn(application);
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
