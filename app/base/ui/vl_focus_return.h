// Gives the keyboard back after a modal window (an alert, a progress sheet, a file dialog, a
// sheet) closed.
//
// Not every platform gives the activation back to the window under a closed modal window: on a
// display without a window manager nobody is active afterwards, and the window's shortcuts (Undo
// and Redo among them) would wait for a click. The window that was active comes back with the
// control that had the keyboard; a window the user went to meanwhile keeps it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <utility>

class VLFocusReturn {
public:
    // Notes the active window and its focused control, before the modal window opens.
    VLFocusReturn();
    // Notes `host`'s window and `focus` (none: the control the window had focused last).
    VLFocusReturn(QWidget* host, QWidget* focus);

    QWidget* host() const { return host_; }
    QWidget* focus() const { return focus_; }

    // After `closed` (none: the modal window, wherever it is) has gone: activates the noted
    // window and focuses the noted control, unless another shown window than those two is active
    // now. Asks once more on the next turn of the event loop when nobody is active then (a late
    // deactivation of the closed window).
    void returnFocus(const QWidget* closed = nullptr) const;

private:
    QPointer<QWidget> host_;
    QPointer<QWidget> focus_;
};

// From now on every modal window of the application (a dialog, a sheet, an alert, a palette) gives
// the keyboard back when it closes, however it closes: the window active when it opened gets it
// back, as VLFocusReturn does. Installed once; later calls do nothing.
void returnFocusAfterEveryModalWindow();

// Gives the keyboard back as `before` noted it once `window` (a window that is not modal, such
// as the preferences) has been closed or hidden, the first time only.
void returnFocusWhenHidden(QWidget* window, const VLFocusReturn& before);

// Runs `modal` (a file dialog, a sheet run to its end) and gives the keyboard back afterwards;
// answers what `modal` answers.
template <class Modal>
auto returningFocus(Modal&& modal) {
    const VLFocusReturn before;
    auto answer = std::forward<Modal>(modal)();
    before.returnFocus();
    return answer;
}
