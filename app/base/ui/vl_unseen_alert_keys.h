// Keys typed on into an alert that came up meanwhile never answer it: the user has not seen it.
//
// An alert that a write puts up while the user types (a write a click began, a double click's
// first click) takes the keyboard at once, and the next key of the typing (a space) would press
// its default button. So while an alert is shown, a key pressed as part of typing that went on
// from before it showed (each key, or click, less than typingGap after the one before, by the
// input events' time stamps) does not reach it: it is handed to whoever takes such keys (the
// file list's cell edit that waits for the write) or goes nowhere. The first key after a pause
// reaches the alert, so an alert asks nobody to wait: a command key (Ctrl+S) and a key that
// follows a pause answer it at once.
//
// Keys typed into a cell are never judged by their time: while the user types into a cell (an
// editor open, or an edit that waits for a write to open), an alert comes up beside the window
// without taking the keyboard (runBesideTyping), and every key goes on into the cell.
#pragma once

#include <QObject>
#include <functional>

class QDialog;
class QKeyEvent;
class QWidget;

namespace vlunseenkeys {

// The longest pause between two keys of one run of typing.
constexpr int typingGapMilliseconds = 700;

// Notes from now on when the user last typed or clicked in the application. Installed once;
// later calls do nothing.
void watchInput();

// How much longer a question that is about to show waits for the user to pause typing: keys
// typed on would go to it, and the moment it takes the keyboard could drop one. 0 when no key
// has been typed for typingGapMilliseconds (a command key such as Ctrl+S is no typing).
int millisecondsUntilTypingPause();

// While `alert` is shown, keys of typing that went on from before it showed do not reach it.
// Installs watchInput() too.
void keepTypingFrom(QWidget* alert);

// Who takes the keys kept from an alert, while `owner` lives: `take` answers whether it took
// the key (a later owner is asked first).
void setTaker(QObject* owner, std::function<bool(const QKeyEvent&)> take);

// Where the user types while an alert must not take the keyboard: the file list's cell edit that
// is open or waits to open beside a write that a click began.
struct TypingBesideAlerts {
    // Whether the user types there now.
    std::function<bool()> typing;
    // Whether the control takes the keys and clicks of that typing (the cell's editor).
    std::function<bool(const QWidget& control)> holds;
    // Ends the typing as a click elsewhere ends it: what was typed is kept for its file.
    std::function<void()> end;
};
// Asked while `owner` lives.
void setTypingBesideAlerts(QObject* owner, TypingBesideAlerts typing);
bool isTypingBesideAlerts();

// Runs the alert (an application-modal dialog) to its end and answers its result. While the user
// types as setTypingBesideAlerts says, it is shown without modality and without the keyboard,
// so that every key goes on where it is typed; it takes the keyboard, modal, once that typing has
// ended (the cell edit ended or was given up), when the user clicks it, or when a command key
// (Ctrl+S, Ctrl+Q, a menu's key) is pressed, which then does nothing else. Meanwhile nothing but
// that typing and the alert takes input: any other key, click, wheel turn, context menu or drop
// (the tag panel, another row, the toolbar, the menu bar) ends the typing, brings the alert
// forward and does nothing else. Otherwise it runs modally at once, as QDialog::exec does.
int runBesideTyping(QDialog& alert);
// Whether an alert waits beside the user's typing (shown without modality): the window's
// progress sheet, which would take the keyboard, waits for it as for a modal alert.
bool isAlertBesideTyping();

}  // namespace vlunseenkeys
