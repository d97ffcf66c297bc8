#include "base/ui/vl_menu_escape.h"

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "base/ui/vl_shown_focus.h"

namespace {

constexpr char menuEscapeName[] = "menuEscape";

class MenuEscape : public QObject {
public:
    explicit MenuEscape(QMenuBar* menuBar) : QObject(menuBar), menuBar_(menuBar) {
        setObjectName(QString::fromLatin1(menuEscapeName));
        menuBar->installEventFilter(this);
        for (QAction* action : menuBar->actions()) watch(action);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == menuBar_) {
            noteMenuBarEvent(event);
            return false;
        }
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu)
            return false;
        if (event->type() == QEvent::Show) {
            // In keyboard mode the menu bar holds the keyboard itself.
            openedByClick_ = lastOpenedByClick_ && !menuBar_->hasFocus();
            QWidget* focused = QApplication::focusWidget();
            keyboardBefore_ = focused != menuBar_ ? focused : nullptr;
            return false;
        }
        if (event->type() != QEvent::KeyPress || !openedByClick_)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        menu->hide();
        if (keyboardBefore_ && isShownToUser(keyboardBefore_)) {
            // A platform that gave the menu the activation gives it back to the window.
            keyboardBefore_->window()->activateWindow();
            keyboardBefore_->setFocus(Qt::PopupFocusReason);
        }
        return true;
    }

private:
    void watch(QAction* action) {
        if (QMenu* menu = action ? action->menu() : nullptr)
            menu->installEventFilter(this);
    }

    // How the menu bar's next menu opens: a press of the mouse, or a key (its letter with Alt,
    // the arrows and Return in keyboard mode, the keys a menu passes on to it).
    void noteMenuBarEvent(QEvent* event) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                lastOpenedByClick_ = true;
                break;
            case QEvent::KeyPress:
            case QEvent::Shortcut:
                lastOpenedByClick_ = false;
                break;
            case QEvent::ActionAdded:
                watch(static_cast<QActionEvent*>(event)->action());
                break;
            default:
                break;
        }
    }

    QMenuBar* menuBar_;
    bool lastOpenedByClick_ = false;
    bool openedByClick_ = false;
    QPointer<QWidget> keyboardBefore_;
};

}  // namespace

void returnKeyboardOnMenuEscape(QMenuBar* menuBar) {
    // Found by its name: a class without a meta-object of its own cannot be asked for by type.
    if (menuBar && !menuBar->findChild<QObject*>(QString::fromLatin1(menuEscapeName),
                                                 Qt::FindDirectChildrenOnly))
        new MenuEscape(menuBar);
}
