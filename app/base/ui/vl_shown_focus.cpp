#include "base/ui/vl_shown_focus.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QSplitter>
#include <QWidget>

namespace {

constexpr char shownFocusName[] = "shownFocus";

bool isCollapsed(const QWidget* widget) {
    return widget->width() <= 0 || widget->height() <= 0;
}

// The outermost container of `widget` (the widget itself included, its window not) that is
// collapsed to nothing; none when the whole way up is shown.
QWidget* collapsedContainer(QWidget* widget) {
    QWidget* found = nullptr;
    for (QWidget* around = widget; around && !around->isWindow(); around = around->parentWidget()) {
        if (isCollapsed(around))
            found = around;
    }
    return found;
}

// Whether Tab would stop at the widget and the user sees it.
bool takesKeyboard(const QWidget* widget) {
    return !widget->focusProxy() && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
           widget->isEnabled() && isShownToUser(widget);
}

// The next control of the window's Tab order from `from`, forward or backward, that takes the
// keyboard and is not inside `skipped`; none when the order comes back to `from`.
QWidget* nextShownControl(QWidget* from, bool forward, const QWidget* skipped) {
    const QWidget* window = from->window();
    for (QWidget* next = forward ? from->nextInFocusChain() : from->previousInFocusChain();
         next && next != from;
         next = forward ? next->nextInFocusChain() : next->previousInFocusChain()) {
        if (next->window() != window || (skipped && skipped->isAncestorOf(next)))
            continue;
        if (takesKeyboard(next))
            return next;
    }
    return nullptr;
}

// The control of a shown pane that gets the keyboard: the one it had last, else its first.
QWidget* controlOfPane(QWidget* pane) {
    if (QWidget* last = pane->focusWidget(); last && last != pane && takesKeyboard(last))
        return last;
    if (takesKeyboard(pane))
        return pane;
    for (QWidget* next = pane->nextInFocusChain(); next && next != pane;
         next = next->nextInFocusChain()) {
        if (pane->isAncestorOf(next) && takesKeyboard(next))
            return next;
    }
    return nullptr;
}

// Where the keyboard goes from the collapsed container: a shown pane of the same splitter (the
// panes after it first), else the next shown control of the Tab order.
QWidget* replacementFor(QWidget* collapsed) {
    if (auto* splitter = qobject_cast<QSplitter*>(collapsed->parentWidget())) {
        const int index = splitter->indexOf(collapsed);
        const int count = splitter->count();
        for (int step = 1; step < count; ++step) {
            QWidget* pane = splitter->widget((index + step) % count);
            if (pane && isShownToUser(pane)) {
                if (QWidget* control = controlOfPane(pane))
                    return control;
            }
        }
    }
    return nextShownControl(collapsed, true, collapsed);
}

void moveKeyboardOutOf(QWidget* collapsed, QWidget* focused, Qt::FocusReason reason) {
    QWidget* target = nullptr;
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
        target = nextShownControl(focused, reason == Qt::TabFocusReason, collapsed);
    if (!target)
        target = replacementFor(collapsed);
    if (target)
        target->setFocus(reason == Qt::NoFocusReason ? Qt::OtherFocusReason : reason);
    else
        focused->clearFocus();
}

class ShownFocus : public QObject {
public:
    explicit ShownFocus(QObject* application) : QObject(application) {
        setObjectName(QString::fromLatin1(shownFocusName));
        application->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Resize && type != QEvent::FocusIn) || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() || !widget->window()->isVisible())
            return false;
        QWidget* focused = QApplication::focusWidget();
        if (!focused || (focused != widget && !widget->isAncestorOf(focused)))
            return false;
        if (type == QEvent::Resize) {
            // The container holding the keyboard was collapsed just now.
            if (!widget->isVisible() || !isCollapsed(widget))
                return false;
            if (QWidget* collapsed = collapsedContainer(focused))
                moveKeyboardOutOf(collapsed, focused, Qt::OtherFocusReason);
            return false;
        }
        if (focused != widget || !widget->isVisible())
            return false;
        QWidget* collapsed = collapsedContainer(widget);
        if (!collapsed)
            return false;
        // The control never sees the keyboard it cannot show.
        moveKeyboardOutOf(collapsed, widget, static_cast<QFocusEvent*>(event)->reason());
        return true;
    }
};

}  // namespace

bool isShownToUser(const QWidget* widget) {
    if (!widget || !widget->isVisible())
        return false;
    for (const QWidget* around = widget; around && !around->isWindow();
         around = around->parentWidget()) {
        if (isCollapsed(around))
            return false;
    }
    return true;
}

void keepKeyboardOnShownControls() {
    QCoreApplication* application = QCoreApplication::instance();
    // Found by its name: a class without a meta-object of its own cannot be asked for by type.
    if (!application || application->findChild<QObject*>(QString::fromLatin1(shownFocusName),
                                                         Qt::FindDirectChildrenOnly))
        return;
    new ShownFocus(application);
}
