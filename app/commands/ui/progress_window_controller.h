// The progress sheet of every long operation: an icon, a message, an informative line (later the
// counter "1 of 3"), a bar and an optional Cancel button, shown as a window-modal sheet on the
// main window. It is the operation's progress object too: workers read isCancelled(), alerts
// call cancel().
//
// Cancel ends the sheet with response 0, which posts "VLProgress.progressCancelled" (object:
// this controller) and cancels the progress; endSheet() ends it without either. After endSheet
// the sheet has no parent window, so a later beginSheet (a command's undo or redo) shows
// nothing while counts and cancellation work as before.
//
// Widgets are touched on the main thread only; counts changed on another thread refresh the
// bar through a queued call. A sheet that workers share is made by makeShared(), which destroys
// it on the main thread whoever lets go of it last.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "base/ui/vl_focus_return.h"
#include "commands/vl_progress_sheet.h"

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

class ProgressWindowController : public QObject, public VLProgressSheet {
    Q_OBJECT
public:
    explicit ProgressWindowController(QObject* parent = nullptr);
    ~ProgressWindowController() override;

    // A sheet to share with the workers of a load or a step. The holder that lets go of it last
    // is often a worker's job, gone on the worker's thread after the main thread ended the
    // sheet; the sheet, its window and its bar are then destroyed on the main thread all the
    // same. A bar goes with its style's animation, which the main thread's animation timer
    // steps: destroyed on another thread, it would stay listed there and be stepped once freed.
    static std::shared_ptr<ProgressWindowController> makeShared();

    // Set by the creator before beginSheet.
    void setSheetWindow(QWidget* window) { sheetWindow_ = window; }
    QWidget* sheetWindow() const { return sheetWindow_; }
    // None shows the application's icon.
    void setIcon(const QIcon& icon) { icon_ = icon; }
    void setHasCancelButton(bool shown) { hasCancelButton_ = shown; }
    // Opens the sheet only this long after beginSheet, and not at all when the operation has
    // ended by then: a short write that a click starts leaves the window to the click's double
    // click.
    void setShowDelay(int milliseconds) { showDelay_ = milliseconds; }
    bool hasCancelButton() const { return hasCancelButton_; }
    // Actions of the sheet's window whose keys stay within reach while the sheet blocks the
    // window (Quit: a quit asks about the operation that runs).
    void setReachableActions(QList<QAction*> actions) { reachableActions_ = std::move(actions); }
    // While it answers true a delayed sheet waits to open: something the user began waits for
    // the operation's end (a cell edit whose keys would go to the sheet). None: never held.
    void setOpeningHeld(std::function<bool()> held) { openingHeld_ = std::move(held); }

    const QString& messageText() const { return messageText_; }
    const QString& informativeText() const { return informativeText_; }

    void beginSheet(const QString& message,
                    const std::optional<QString>& informativeText = std::nullopt) override;
    void endSheet() override;
    int millisecondsBeforeQuestion() const override;
    // Shows the sheet of the run under way on `window` at once, with its counts so far, when it
    // is not shown yet (an undo or redo runs without it); endSheet() ends it as usual. An alert
    // up meanwhile keeps the keyboard: the sheet then opens once it has been answered.
    void showOn(QWidget* window);

    // The Cancel button's action (the sender is ignored): ends the sheet with response 0 when it
    // is shown on a window. cancel() without an argument cancels the progress alone.
    void cancel(QObject* sender);
    using VLProgress::cancel;

    // The sheet, built on first access, and its parts.
    QDialog* window();
    bool isWindowLoaded() const { return window_ != nullptr; }
    QLabel* imageView() const { return imageView_; }
    QLabel* messageLabel() const { return messageLabel_; }
    QLabel* informativeLabel() const { return informativeLabel_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QPushButton* cancelButton() const { return cancelButton_; }

protected:
    void countsDidChange() override;

private:
    void loadWindow();
    void refreshBar();
    void refreshCounter();
    void sheetDidEnd(int response);
    void openSheet();
    // Opens the sheet of the run after its delay, unless the run has ended.
    void openDelayedSheet(quint64 run);

    QPointer<QWidget> sheetWindow_;
    // The window under the sheet and the widget that had the keyboard before the sheet opened.
    VLFocusReturn focusBeforeSheet_;
    // Whether the sheet's window was the active one when the sheet opened.
    bool hostWasActive_ = false;
    QIcon icon_;
    QString messageText_;
    QString informativeText_;
    bool hasCancelButton_ = true;
    int showDelay_ = 0;
    // Started by each beginSheet: a question of the run waits out the rest of the delay.
    QElapsedTimer sinceBegin_;
    std::function<bool()> openingHeld_;
    QList<QAction*> reachableActions_;
    // Counts the sheet's begins and ends: a delayed opening whose run has ended opens nothing.
    quint64 sheetRun_ = 0;

    // Owned by the controller; also deleted with the sheet window it was shown on.
    QPointer<QDialog> window_;
    QLabel* imageView_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QLabel* informativeLabel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
