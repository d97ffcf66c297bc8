#include "shell/vl_toolbar_menu_button.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

QToolButton* makeToolbarMenuButton(QAction* action, QMenu* menu, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setMenu(menu);
    // The arrow part opens the menu on press; the rest of the button sends the action.
    button->setPopupMode(QToolButton::MenuButtonPopup);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAccessibleName(action->text());
    return button;
}
