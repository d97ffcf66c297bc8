#include "shell/ui/vl_quit_guard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QScopedValueRollback>
#include <algorithm>
#include <optional>

#include "base/ui/vl_focus_return.h"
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

QMessageBox::ButtonRole clickedRole(const QMessageBox& alert) {
    return alert.clickedButton() ? alert.buttonRole(alert.clickedButton())
                                 : QMessageBox::InvalidRole;
}

// Runs the alert modally; the keyboard goes back where it was when the program stays.
void run(QMessageBox& alert) {
    const VLFocusReturn before;
    alert.exec();
    before.returnFocus(&alert);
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
    QStringList named;
    for (qsizetype i = 0; i < files.size() && i < kNamedFiles; ++i)
        named.append(QDir::toNativeSeparators(files[i]));
    if (files.size() > kNamedFiles)
        named.append(tr("and %1 more").arg(files.size() - kNamedFiles));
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
        QStringLiteral("\n\n") + named.join(u'\n') + QStringLiteral("\n\n") +
        tr("Edit > Undo can try again once the cause is gone.") + u' ' + consequence;
    auto alert = makeAlert(text, informative, parent);
    addButton(*alert, goOn, QMessageBox::DestructiveRole);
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
    if (asking_)
        return false;
    const QScopedValueRollback<bool> asking(asking_, true);
    if (hub_.hasUnsavedEdits()) {
        switch (askAboutUnsavedEdits()) {
            case EditsAnswer::cancel:
                return false;
            case EditsAnswer::discard:
                hub_.discardUnsavedEdits();
                break;
            case EditsAnswer::save:
                if (!saveEdits())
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

VLQuitGuard::EditsAnswer VLQuitGuard::askAboutUnsavedEdits() {
    // A cell's editor would write its text as soon as the alert takes the keyboard.
    hub_.holdUnsavedEdits();
    const std::unique_ptr<QMessageBox> alert = makeUnsavedEditsAlert(hub_.hostWindow());
    run(*alert);
    const EditsAnswer answer = editsAnswerOf(*alert);
    if (answer == EditsAnswer::cancel)
        hub_.resumeUnsavedEdits();
    return answer;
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

bool VLQuitGuard::askAboutUnrestoredFiles(const QStringList& files) {
    const std::unique_ptr<QMessageBox> alert = makeUnrestoredFilesAlert(files, hub_.hostWindow());
    run(*alert);
    return clickedRole(*alert) == QMessageBox::DestructiveRole;
}
