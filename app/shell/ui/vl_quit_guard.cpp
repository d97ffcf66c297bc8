#include "shell/ui/vl_quit_guard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <algorithm>
#include <functional>
#include <optional>

#include "base/ui/vl_focus_return.h"
#include "base/ui/vl_unseen_alert_keys.h"
#include "commands/ui/progress_window_controller.h"
#include "commands/vl_undoable_command.h"
#include "shell/ui/vl_main_view_controller.h"

namespace {

// The files an alert names one by one; the rest are counted.
constexpr qsizetype kNamedFiles = 10;

QString tr(const char* text) {
    return QCoreApplication::translate("VLQuitGuard", text);
}

std::unique_ptr<QMessageBox> makeAlert(const QString& text, const QString& informative,
                                       QWidget* parent) {
    auto alert = std::make_unique<QMessageBox>(parent);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("Velora"));
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setText(text);
    alert->setInformativeText(informative);
    alert->setAccessibleName(text);
    return alert;
}

QPushButton* addButton(QMessageBox& alert, const QString& title, QMessageBox::ButtonRole role) {
    QPushButton* button = alert.addButton(title, role);
    button->setAccessibleName(title);
    return button;
}

// The files one per line, the first ten by name and the rest counted.
QString namedFiles(const QStringList& files) {
    QStringList named;
    for (qsizetype i = 0; i < files.size() && i < kNamedFiles; ++i)
        named.append(QDir::toNativeSeparators(files[i]));
    if (files.size() > kNamedFiles)
        named.append(tr("and %1 more").arg(files.size() - kNamedFiles));
    return named.join(u'\n');
}

QMessageBox::ButtonRole clickedRole(const QMessageBox& alert) {
    return alert.clickedButton() ? alert.buttonRole(alert.clickedButton())
                                 : QMessageBox::InvalidRole;
}

// Runs the alert modally; the keyboard goes back where it was when the program stays.
// `answered` runs before that, and may give the window's keyboard to another of its controls (a
// cell editor opened again), which then gets it back.
void run(QMessageBox& alert, const std::function<void()>& answered = {}) {
    const VLFocusReturn before;
    vlunseenkeys::keepTypingFrom(&alert);
    alert.exec();
    if (!answered) {
        before.returnFocus(&alert);
        return;
    }
    answered();
    VLFocusReturn(before.host(), nullptr).returnFocus(&alert);
}

}  // namespace

std::unique_ptr<QMessageBox> VLQuitGuard::makeUnsavedEditsAlert(QWidget* parent) {
    auto alert = makeAlert(tr("Do you want to save the changes you made to the tags?"),
                           tr("Your changes will be lost if you don't save them."), parent);
    QPushButton* save = addButton(*alert, tr("Save"), QMessageBox::AcceptRole);
    addButton(*alert, tr("Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = addButton(*alert, tr("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(save);
    alert->setEscapeButton(cancel);
    return alert;
}

std::unique_ptr<QMessageBox> VLQuitGuard::makeUnrestoredFilesAlert(const QStringList& files,
                                                                   QWidget* parent,
                                                                   VLHistoryDrop drop) {
    const bool one = files.size() == 1;
    const QString text = one ? tr("Undo could not restore 1 file.")
                             : tr("Undo could not restore %1 files.").arg(files.size());
    QString consequence;
    QString goOn;
    switch (drop) {
        case VLHistoryDrop::quit:
            consequence = tr("If you quit now, the change stays for good.");
            goOn = tr("Quit Anyway");
            break;
        case VLHistoryDrop::open:
            consequence =
                tr("Opening files clears the undo history: the change then stays for good.");
            goOn = tr("Open Anyway");
            break;
        case VLHistoryDrop::reload:
            consequence = tr("Reloading clears the undo history: the change then stays for good.");
            goOn = tr("Reload Anyway");
            break;
    }
    const QString informative =
        (one ? tr("This file still holds the change that Undo was to take back:")
             : tr("These files still hold the change that Undo was to take back:")) +
        QStringLiteral("\n\n") + namedFiles(files) + QStringLiteral("\n\n") +
        tr("Edit > Undo can try again once the cause is gone.") + u' ' + consequence;
    auto alert = makeAlert(text, informative, parent);
    addButton(*alert, goOn, QMessageBox::DestructiveRole);
    QPushButton* cancel = addButton(*alert, tr("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    return alert;
}

std::unique_ptr<QMessageBox> VLQuitGuard::makeUnwrittenEditsAlert(const QStringList& files,
                                                                  QWidget* parent) {
    const bool one = files.size() == 1;
    const QString text =
        one ? tr("Velora could not save the changes to 1 file.")
            : tr("Velora could not save the changes to %1 files.").arg(files.size());
    QString informative;
    if (!files.isEmpty())
        informative = (one ? tr("This file does not hold the tags you typed for it:")
                           : tr("These files do not hold the tags you typed for them:")) +
                      QStringLiteral("\n\n") + namedFiles(files) + QStringLiteral("\n\n");
    informative +=
        tr("Discard quits without these changes. Cancel keeps them, to be saved once "
           "the cause is gone.");
    auto alert = makeAlert(text, informative, parent);
    addButton(*alert, tr("Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = addButton(*alert, tr("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    return alert;
}

void VLQuitGuard::askBeforeDroppingHistory(const QStringList& files, VLHistoryDrop drop,
                                           QWidget* parent,
                                           std::function<void(bool goOn)> answered) {
    QMessageBox* alert = makeUnrestoredFilesAlert(files, parent, drop).release();
    alert->setAttribute(Qt::WA_DeleteOnClose);
    vlunseenkeys::keepTypingFrom(alert);
    // The window the question is asked for gets the keyboard back, also when nothing was
    // active as it opened (a file dialog had just closed).
    const VLFocusReturn before =
        parent ? VLFocusReturn(parent, QApplication::focusWidget()) : VLFocusReturn();
    QObject::connect(alert, &QDialog::finished, alert, [alert, before, answered] {
        before.returnFocus(alert);
        answered(clickedRole(*alert) == QMessageBox::DestructiveRole);
    });
    alert->open();
}

std::unique_ptr<QMessageBox> VLQuitGuard::makeRunningStepAlert(const QString& stepName,
                                                               std::int64_t done,
                                                               std::int64_t total,
                                                               QWidget* parent) {
    const QString text = tr("\"%1\" is still running.").arg(stepName);
    QString informative;
    if (total > 0)
        informative = tr("%1 of %2 files are done.").arg(done).arg(total) + u' ';
    informative +=
        tr("Velora can quit once the step has finished, or stop it after the file in "
           "hand: the files it has not reached then stay as they are.");
    auto alert = makeAlert(text, informative, parent);
    QPushButton* finish = addButton(*alert, tr("Finish and Quit"), QMessageBox::AcceptRole);
    addButton(*alert, tr("Stop and Quit"), QMessageBox::DestructiveRole);
    QPushButton* cancel = addButton(*alert, tr("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(finish);
    alert->setEscapeButton(cancel);
    return alert;
}

VLQuitGuard::StepAnswer VLQuitGuard::stepAnswerOf(const QMessageBox& alert) {
    switch (clickedRole(alert)) {
        case QMessageBox::AcceptRole:
            return StepAnswer::finish;
        case QMessageBox::DestructiveRole:
            return StepAnswer::stop;
        default:
            return StepAnswer::cancel;
    }
}

QString VLQuitGuard::stoppedStepReport() const {
    if (stoppedFiles_.isEmpty())
        return {};
    QString report =
        QStringLiteral("velora: quitting stopped \"%1\"; these files were not reached:\n")
            .arg(stoppedStep_);
    for (const QString& file : stoppedFiles_) report += QDir::toNativeSeparators(file) + u'\n';
    return report;
}

VLQuitGuard::EditsAnswer VLQuitGuard::editsAnswerOf(const QMessageBox& alert) {
    switch (clickedRole(alert)) {
        case QMessageBox::AcceptRole:
            return EditsAnswer::save;
        case QMessageBox::DestructiveRole:
            return EditsAnswer::discard;
        default:
            return EditsAnswer::cancel;
    }
}

bool VLQuitGuard::mayQuit() {
    if (asking_) {
        // Asked again while the running step's question is up: nobody is there to answer it,
        // and the step finishes before the program quits.
        if (stepAlert_ && stepAlert_->defaultButton())
            stepAlert_->defaultButton()->click();
        return false;
    }
    const QScopedValueRollback<bool> asking(asking_, true);
    const bool may = mayQuitNow();
    if (!may) {
        // Staying: a step stopped meanwhile is the user's to finish with Undo or Redo.
        stoppedStep_.clear();
        stoppedFiles_.clear();
    }
    return may;
}

bool VLQuitGuard::mayQuitNow() {
    if (!settleRunningWork())
        return false;
    if (hub_.hasUnsavedEdits()) {
        switch (askAboutUnsavedEdits()) {
            case EditsAnswer::cancel:
                return false;
            case EditsAnswer::discard:
                hub_.discardUnsavedEdits();
                break;
            case EditsAnswer::save:
                // What the save could not write is named, with the way out.
                if (!saveEdits() && !askAboutUnwrittenEdits())
                    return false;
                break;
        }
    }
    const QStringList unrestored = hub_.commandRunner().filesLeftToRestore();
    const bool agreedBefore =
        std::all_of(unrestored.cbegin(), unrestored.cend(),
                    [this](const QString& file) { return leftUnrestored_.contains(file); });
    if (!agreedBefore && !askAboutUnrestoredFiles(unrestored))
        return false;
    leftUnrestored_ = unrestored;
    return true;
}

bool VLQuitGuard::nobodyToAnswer() const {
    const QWidget* window = hub_.hostWindow();
    return window == nullptr || !window->isVisible() || window->isMinimized();
}

bool VLQuitGuard::settleRunningWork() {
    // A load only reads: it stops at once, and the list keeps what it read.
    if (const std::shared_ptr<ProgressWindowController> load = hub_.loadProgress()) {
        load->cancel();
        QEventLoop loop;
        QObject::connect(&hub_, &VLMainViewController::loadDidFinish, &loop, &QEventLoop::quit);
        if (hub_.isLoading())
            loop.exec();
    }
    UndoableCommand* running = hub_.commandRunner().runningCommand();
    if (running == nullptr)
        return true;
    const std::shared_ptr<UndoableCommand> step = running->shared_from_this();
    const StepAnswer answer = nobodyToAnswer() ? StepAnswer::finish : askAboutRunningStep(*step);
    if (answer == StepAnswer::cancel)
        return false;
    const bool editsBefore = hub_.hasUnsavedEdits();
    if (answer == StepAnswer::stop && step->isRunning())
        step->progress().cancel();
    waitForRunEnd(*step);
    // A stop that came with the last file in hand left nothing out: the step is whole.
    if (step->lastRunWasStopped() && !step->filesNotReached().isEmpty()) {
        stoppedStep_ = step->runName();
        stoppedFiles_ = step->filesNotReached();
        if (answer == StepAnswer::stop) {
            // The user chose to leave them: the files a stopped undo did not reach are not
            // asked about again, nor the edits a stopped save of the tag panel gave back to it.
            leftUnrestored_.append(step->filesLeftToRestore());
            if (!editsBefore && hub_.hasUnsavedEdits())
                hub_.discardUnsavedEdits();
        }
    }
    return true;
}

VLQuitGuard::StepAnswer VLQuitGuard::askAboutRunningStep(const UndoableCommand& step) {
    const std::unique_ptr<QMessageBox> alert =
        makeRunningStepAlert(step.runName(), step.progress().completedUnitCount(),
                             step.progress().totalUnitCount(), hub_.hostWindow());
    stepAlert_ = alert.get();
    run(*alert);
    return stepAnswerOf(*alert);
}

void VLQuitGuard::waitForRunEnd(UndoableCommand& step) {
    if (!step.isRunning())
        return;
    // An undo or a redo runs without its sheet: it shows now, as the first run's does.
    if (auto* sheet = dynamic_cast<ProgressWindowController*>(&step.progress()))
        sheet->showOn(hub_.hostWindow());
    QEventLoop loop;
    const QPointer<QEventLoop> waiting(&loop);
    auto ended = std::make_shared<bool>(false);
    step.whenRunEnds([ended, waiting] {
        *ended = true;
        if (waiting)
            waiting->quit();
    });
    if (!*ended)
        loop.exec();
}

VLQuitGuard::EditsAnswer VLQuitGuard::askAboutUnsavedEdits() {
    // A cell's editor would write its text as soon as the alert takes the keyboard.
    hub_.holdUnsavedEdits();
    const std::unique_ptr<QMessageBox> alert = makeUnsavedEditsAlert(hub_.hostWindow());
    run(*alert, [&] {
        // Cancel: the cell edit opens again, with the keyboard.
        if (editsAnswerOf(*alert) == EditsAnswer::cancel)
            hub_.resumeUnsavedEdits();
    });
    return editsAnswerOf(*alert);
}

bool VLQuitGuard::saveEdits() {
    std::optional<bool> saved;
    QEventLoop loop;
    hub_.saveUnsavedEdits([&](bool written) {
        saved = written;
        loop.quit();
    });
    // The save runs as every save does, with its sheet and its alerts.
    if (!saved)
        loop.exec();
    return *saved;
}

bool VLQuitGuard::askAboutUnwrittenEdits() {
    const QStringList files = hub_.filesWithUnsavedEdits();
    // A cell's text given back to its editor would be written as the alert takes the keyboard.
    hub_.holdUnsavedEdits();
    const std::unique_ptr<QMessageBox> alert = makeUnwrittenEditsAlert(files, hub_.hostWindow());
    const auto discards = [&alert] { return clickedRole(*alert) == QMessageBox::DestructiveRole; };
    run(*alert, [&] {
        if (!discards())
            hub_.resumeUnsavedEdits();
    });
    if (discards())
        hub_.discardUnsavedEdits();
    return discards();
}

bool VLQuitGuard::askAboutUnrestoredFiles(const QStringList& files) {
    const std::unique_ptr<QMessageBox> alert = makeUnrestoredFilesAlert(files, hub_.hostWindow());
    run(*alert);
    return clickedRole(*alert) == QMessageBox::DestructiveRole;
}
