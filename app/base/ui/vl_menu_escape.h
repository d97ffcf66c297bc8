// Escape on a menu of the menu bar that a click opened closes it and gives the keyboard back to
// the control that had it (an open cell editor with its text included), instead of leaving the
// keyboard on the menu bar. A menu opened from the keyboard (Alt and a letter) keeps the menu
// bar's own way: its first Escape goes back to the menu bar, the second gives the keyboard back.
#pragma once

class QMenuBar;

// Watches the menus of the menu bar, those added later too.
void returnKeyboardOnMenuEscape(QMenuBar* menuBar);
