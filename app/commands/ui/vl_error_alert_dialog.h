// The alerts of the error service, drawn with QMessageBox and run application-modally: the plain
// error alert, the alert with "OK" and "Cancel", and the batch-error alert with "Stop" (the
// default button), "Skip", the third button and the check box "Apply to All".
//
// Install one with VLErrorService::setAlertPresenter at start-up. When an alert closes, the
// keyboard goes back where it was, so that Undo and Redo reach the window at once.
#pragma once

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <memory>
#include <vector>

#include "platform/vl_error_service.h"

class VLErrorAlertDialog : public VLAlertPresenter {
public:
    void presentError(const VLError& error) override;
    VLAlertResponse runErrorAlert(const VLError& error) override;
    BatchAnswer runBatchErrorAlert(const VLError& error, const QString& thirdTitle,
                                   bool skipEnabled, bool applyToAllOn) override;
    void answerOpenAlerts(VLOpenAlertsAnswer how) override;

    // The alerts, built but not shown, so that they can be run or looked at. Buttons in the
    // order given; Escape or closing a batch-error alert ends it without a button.
    static std::unique_ptr<QMessageBox> makeErrorAlert(const VLError& error, bool withCancel);
    static std::unique_ptr<QMessageBox> makeBatchErrorAlert(const VLError& error,
                                                            const QString& thirdTitle,
                                                            bool skipEnabled, bool applyToAllOn);
    // The response of a finished alert: which of its buttons (in the order added) was clicked.
    static VLAlertResponse responseOf(const QMessageBox& alert);
    // Runs the alert modally; once it has closed, the keyboard goes back to the window and the
    // control that had it when the alert opened (vl_focus_return.h). Keys typed on from before it
    // showed do not answer it, and while the user types into a cell it waits beside the window
    // without the keyboard (vl_unseen_alert_keys.h). The alert's result.
    static int runReturningFocus(QDialog& alert);

private:
    // Runs one of this presenter's alerts, known meanwhile by the buttons that answer it as
    // nobody there would and as a stop would (answerOpenAlerts).
    void runOpen(QMessageBox& alert, QAbstractButton* asNobody, QAbstractButton* asStop);

    struct OpenAlert {
        QPointer<QMessageBox> alert;
        QPointer<QAbstractButton> asNobody;
        QPointer<QAbstractButton> asStop;
    };
    // The alerts running now, the innermost last.
    std::vector<OpenAlert> open_;
};
