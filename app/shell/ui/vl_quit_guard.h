// What quitting would drop, asked before the program quits (File > Quit, closing the main window,
// a window manager's or the session's close); the question about unrestored files is also asked
// before a load or a reload throws the undo history away.
//
// Edits not yet written (the tag panel's, or a cell's open editor): Save writes them through the
// Save command and quits once that has written every file; Discard quits without them; Cancel
// stays. Files an undo refused to restore, left holding their command's change: the alert names
// them; Quit Anyway gives up taking those changes back (their kept bytes go with the program),
// Cancel stays so that Undo can try again. With neither, nothing is asked.
#pragma once

#include <QMessageBox>
#include <QStringList>
#include <functional>
#include <memory>

class VLMainViewController;

// What throws the undo history away: quitting, or a load (File > Open and Add, files handed over
// or dropped or pasted, the start-up folder) or Reload.
enum class VLHistoryDrop { quit, open, reload };

class VLQuitGuard {
public:
    explicit VLQuitGuard(VLMainViewController& hub) : hub_(hub) {}

    // Asks what there is to ask, modally, runs a chosen Save to its end, and answers whether the
    // program may quit. A request made while one is being answered answers false. Files the user
    // already agreed to leave unrestored are not asked about again.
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

    // Asks the unrestored-files question before a load or a reload, window-modal on `parent`
    // without waiting for the answer; `answered` is told whether the user chose to go on.
    static void askBeforeDroppingHistory(const QStringList& files, VLHistoryDrop drop,
                                         QWidget* parent, std::function<void(bool goOn)> answered);

private:
    EditsAnswer askAboutUnsavedEdits();
    bool saveEdits();
    bool askAboutUnrestoredFiles(const QStringList& files);

    VLMainViewController& hub_;
    bool asking_ = false;
    QStringList leftUnrestored_;
};
