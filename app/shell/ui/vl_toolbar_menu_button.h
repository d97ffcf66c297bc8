// A toolbar item in two parts: the main part sends the item's action, the arrow part opens its
// menu on the first press (not after a hold), as the main window's toolbar wants.
#pragma once

class QAction;
class QMenu;
class QToolButton;
class QWidget;

// A tool button showing `action` (its icon, text and tool tip) with `menu` behind its arrow.
// The button stays enabled while the action is disabled: then only its main part greys and
// ignores presses, and the arrow still opens the menu. Neither the action nor the menu is taken
// over; the button is the parent's.
QToolButton* makeToolbarMenuButton(QAction* action, QMenu* menu, QWidget* parent = nullptr);
