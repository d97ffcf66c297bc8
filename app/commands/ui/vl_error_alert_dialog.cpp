/*
 * Builds the error service's alerts as message boxes on the active window and runs them modally.
 * The make functions set the texts and buttons. The run functions pass each alert to runOpen,
 * which records it in open_ while it runs, so that answerOpenAlerts can click a chosen button on
 * every alert still up. It then drops the alert from open_, and responseOf turns the position of
 * the clicked button into a response.
 */
#include "commands/ui/vl_error_alert_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

#include "base/ui/vl_focus_return.h"
#include "base/ui/vl_unseen_alert_keys.h"

namespace {

// Uses the "VLErrorService" translation context, so these strings share that service's catalog.
QString tr(const char* text) {
    return QCoreApplication::translate("VLErrorService", text);
}

// A message box that Escape and the window's close button end without a button, as an answer
// of its own (the batch-error alert takes that for Skip).
class DismissableMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Cancel)) {
            // Ending with -1 leaves no button clicked, so responseOf finds none and answers other.
            done(-1);
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        // Closing the window ends the alert the same way Escape does, with -1 and no button.
        event->accept();
        done(-1);
    }
};

void setTexts(QMessageBox& alert, const VLError& error) {
    alert.setIcon(QMessageBox::Warning);
    alert.setWindowModality(Qt::ApplicationModal);
    alert.setText(error.localizedDescription);
    alert.setInformativeText(error.recoverySuggestion);
    alert.setAccessibleName(error.localizedDescription);
}

QPushButton* addButton(QMessageBox& alert, const QString& title, QMessageBox::ButtonRole role) {
    QPushButton* button = alert.addButton(title, role);
    button->setAccessibleName(title);
    return button;
}

}  // namespace

std::unique_ptr<QMessageBox> VLErrorAlertDialog::makeErrorAlert(const VLError& error,
                                                                bool withCancel) {
    // The parent may be null when no window is active, which leaves the alert without a parent.
    auto alert = std::make_unique<QMessageBox>(QApplication::activeWindow());
    setTexts(*alert, error);
    QPushButton* ok = addButton(*alert, tr("OK"), QMessageBox::AcceptRole);
    alert->setDefaultButton(ok);
    // Escape and closing choose Cancel; without it, OK.
    alert->setEscapeButton(withCancel ? addButton(*alert, tr("Cancel"), QMessageBox::RejectRole)
                                      : ok);
    return alert;
}

std::unique_ptr<QMessageBox> VLErrorAlertDialog::makeBatchErrorAlert(const VLError& error,
                                                                     const QString& thirdTitle,
                                                                     bool skipEnabled,
                                                                     bool applyToAllOn) {
    // Only the batch alert uses the dismissable box; in the plain alert, Escape and closing go to
    // the escape button.
    std::unique_ptr<QMessageBox> alert =
        std::make_unique<DismissableMessageBox>(QApplication::activeWindow());
    setTexts(*alert, error);
    // ActionRole for all three keeps them in the order added on every platform style.
    QPushButton* stop = addButton(*alert, tr("Stop"), QMessageBox::ActionRole);
    QPushButton* skip = addButton(*alert, tr("Skip"), QMessageBox::ActionRole);
    if (!thirdTitle.isEmpty())
        addButton(*alert, thirdTitle, QMessageBox::ActionRole);
    // A disabled Skip can't be clicked, so it can't become the answer.
    skip->setEnabled(skipEnabled);
    alert->setDefaultButton(stop);
    auto* applyToAll = new QCheckBox(tr("Apply to All"));
    applyToAll->setAccessibleName(tr("Apply to All"));
    applyToAll->setChecked(applyToAllOn);
    alert->setCheckBox(applyToAll);
    return alert;
}

VLAlertResponse VLErrorAlertDialog::responseOf(const QMessageBox& alert) {
    const QList<QAbstractButton*> buttons = alert.buttons();
    // indexOf gives -1 when no button was clicked, which falls through to other. For example,
    // clicking Skip (added second) gives 1, which maps to second.
    const qsizetype clicked = buttons.indexOf(alert.clickedButton());
    switch (clicked) {
        case 0:
            return VLAlertResponse::first;
        case 1:
            return VLAlertResponse::second;
        case 2:
            return VLAlertResponse::third;
        default:
            return VLAlertResponse::other;
    }
}

int VLErrorAlertDialog::runReturningFocus(QDialog& alert) {
    // Records where the keyboard is before the alert takes it.
    const VLFocusReturn before;
    vlunseenkeys::keepTypingFrom(&alert);
    const int result = vlunseenkeys::runBesideTyping(alert);
    before.returnFocus(&alert);
    return result;
}

void VLErrorAlertDialog::runOpen(QMessageBox& alert, QAbstractButton* asNobody,
                                 QAbstractButton* asStop) {
    // The entry is added before the run, so an alert that opens during it comes after it in open_.
    // Afterwards only entries for this alert are erased.
    open_.push_back({&alert, asNobody, asStop});
    runReturningFocus(alert);
    std::erase_if(open_, [&alert](const OpenAlert& open) { return open.alert == &alert; });
}

void VLErrorAlertDialog::answerOpenAlerts(VLOpenAlertsAnswer how) {
    // Walks from the back so the innermost alert is answered first. The QPointer checks skip any
    // alert or button already destroyed.
    for (auto open = open_.rbegin(); open != open_.rend(); ++open) {
        QAbstractButton* answer = how == VLOpenAlertsAnswer::asStop ? open->asStop : open->asNobody;
        if (open->alert && answer && open->alert->isVisible())
            answer->click();
    }
}

void VLErrorAlertDialog::presentError(const VLError& error) {
    const std::unique_ptr<QMessageBox> alert = makeErrorAlert(error, false);
    // The plain alert has only OK, so OK answers both as nobody and as a stop.
    runOpen(*alert, alert->defaultButton(), alert->defaultButton());
}

VLAlertResponse VLErrorAlertDialog::runErrorAlert(const VLError& error) {
    const std::unique_ptr<QMessageBox> alert = makeErrorAlert(error, true);
    // Nobody there answers OK; a stop answers Cancel.
    runOpen(*alert, alert->defaultButton(), alert->escapeButton());
    return responseOf(*alert);
}

VLAlertPresenter::BatchAnswer VLErrorAlertDialog::runBatchErrorAlert(const VLError& error,
                                                                     const QString& thirdTitle,
                                                                     bool skipEnabled,
                                                                     bool applyToAllOn) {
    const std::unique_ptr<QMessageBox> alert =
        makeBatchErrorAlert(error, thirdTitle, skipEnabled, applyToAllOn);
    // Indexes 0 and 1 are Stop and Skip, in the order makeBatchErrorAlert adds them.
    QAbstractButton* stop = alert->buttons().at(0);
    QAbstractButton* skip = alert->buttons().at(1);
    // Nobody there answers Skip when it is enabled, otherwise Stop.
    runOpen(*alert, skipEnabled ? skip : stop, stop);
    return {responseOf(*alert), alert->checkBox()->isChecked()};
}
