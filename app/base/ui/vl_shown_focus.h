// Keeps the keyboard on controls the user can see.
//
// Qt moves the keyboard away from a control that is hidden, but not from one whose container was
// collapsed to nothing: a splitter's pane dragged or set shut keeps its controls "visible" at no
// width, and what is typed there lands in a field nobody sees. With the rule installed, a pane
// collapsed while it holds the keyboard gives it to a pane beside it that is shown, and a control
// inside a collapsed pane that is given the keyboard (Tab, a command, the window's activation)
// passes it on: Tab and Shift+Tab to the next shown control their way, anything else to a shown
// pane beside the collapsed one.
#pragma once

class QWidget;

// Whether the user sees the widget: it is visible and neither it nor a container around it, up
// to its window, is collapsed to an empty size.
bool isShownToUser(const QWidget* widget);

// From now on no control of the application that the user cannot see holds the keyboard.
// Installed once; later calls do nothing.
void keepKeyboardOnShownControls();
