// What quitting would drop, asked before the program quits (File > Quit, closing the main window,
// a window manager's or the session's close); the question about unrestored files is also asked
// before a load or a reload throws the undo history away.
//
// A step that runs (a save, an undo or redo, a copy, move, rename, an action) is settled first:
// the user is asked (Finish and Quit, the default; Stop and Quit; Cancel), the step's progress
// shows while it finishes, and Stop ends it after the file in hand, each file whole. Nobody can
// answer when the window is not shown, or when a quit is asked for again while the question is
// up: the step then finishes. A load or re-read of files is stopped without a question. Only
// once nothing runs does the program quit, so no worker outlives what the exit takes down.
//
// Edits not yet written (the tag panel's, a cell's open editor, edits waiting for files a save
// skipped): Save writes them through the Save command and quits once that has written every file;
// what it could not write it names in a second alert (Discard quits without it, Cancel stays);
// Discard quits without them; Cancel stays and gives the keyboard back where it was. Files an undo
// refused to restore, left holding their command's change: the alert names them; Quit Anyway gives
// up taking those changes back (their kept bytes go with the program), Cancel stays so that Undo
// can try again. With neither, nothing is asked.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class UndoableCommand;
class VLMainViewController;

// What throws the undo history away: quitting, or a load (File > Open and Add, files handed over
// or dropped or pasted, the start-up folder) or Reload.
enum class VLHistoryDrop { quit, open, reload };

class VLQuitGuard {
public:
    explicit VLQuitGuard(VLMainViewController& hub) : hub_(hub) {}

    // Settles a step that runs, asks what there is to ask, modally, runs a chosen Save to its
    // end, and answers whether the program may quit. A request made while one is being answered
    // answers false (and answers the step question, when it is up, with Finish and Quit). Files
    // the user already agreed to leave unrestored are not asked about again.
    bool mayQuit();
    bool isAsking() const { return asking_; }

    // The alerts, built but not shown. The unsaved-edits alert's buttons are Save (the default),
    // Discard and Cancel (Escape); the unrestored-files alert's Quit Anyway (Open Anyway, Reload
    // Anyway) and Cancel (the default and Escape).
    enum class EditsAnswer { save, discard, cancel };
    static std::unique_ptr<QMessageBox> makeUnsavedEditsAlert(QWidget* parent);
    static std::unique_ptr<QMessageBox> makeUnrestoredFilesAlert(
        const QStringList& files, QWidget* parent, VLHistoryDrop drop = VLHistoryDrop::quit);
    static EditsAnswer editsAnswerOf(const QMessageBox& alert);
    // After a Save in that question that left edits unwritten: names the files; Discard and
    // Cancel (the default and Escape).
    static std::unique_ptr<QMessageBox> makeUnwrittenEditsAlert(const QStringList& files,
                                                                QWidget* parent);
    // The question about a step that runs (`stepName` as Edit names it, `done` of `total` files
    // so far): Finish and Quit (the default), Stop and Quit, Cancel (Escape).
    enum class StepAnswer { finish, stop, cancel };
    static std::unique_ptr<QMessageBox> makeRunningStepAlert(const QString& stepName,
                                                             std::int64_t done, std::int64_t total,
                                                             QWidget* parent);
    static StepAnswer stepAnswerOf(const QMessageBox& alert);

    // Once mayQuit() said yes: the program's exit status (1 when the quit stopped a step
    // part-way, else 0), and what it writes to the standard error then (the step and the files
    // it did not reach; empty when none).
    int exitStatus() const { return stoppedFiles_.isEmpty() ? 0 : 1; }
    QString stoppedStepReport() const;

    // Asks the unrestored-files question before a load or a reload, window-modal on `parent`
    // without waiting for the answer; `answered` is told whether the user chose to go on.
    static void askBeforeDroppingHistory(const QStringList& files, VLHistoryDrop drop,
                                         QWidget* parent, std::function<void(bool goOn)> answered);

private:
    // Stops a load, and settles a step that runs: asked, then finished or stopped. False when
    // the user chose to stay.
    bool settleRunningWork();
    // mayQuit() once no other request is being answered.
    bool mayQuitNow();
    StepAnswer askAboutRunningStep(const UndoableCommand& step);
    // Runs the event loop until the step's run has ended, its progress shown on the window.
    void waitForRunEnd(UndoableCommand& step);
    bool nobodyToAnswer() const;
    EditsAnswer askAboutUnsavedEdits();
    bool saveEdits();
    // Names what a Save left unwritten: true when the user discards it.
    bool askAboutUnwrittenEdits();
    bool askAboutUnrestoredFiles(const QStringList& files);

    VLMainViewController& hub_;
    bool asking_ = false;
    QStringList leftUnrestored_;
    // The step question while it is up.
    QPointer<QMessageBox> stepAlert_;
    // The step a quit stopped part-way, and the files it did not reach.
    QString stoppedStep_;
    QStringList stoppedFiles_;
};
