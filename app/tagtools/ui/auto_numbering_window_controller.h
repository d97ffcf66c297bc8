// The Assign Track Numbers dialog: whether to number tracks, discs or both, where each count
// begins, whether a total follows a slash, whether numbers get leading zeros and whether track
// numbers restart in every folder. The dialog numbers nothing: after Assign the caller reads
// loadSettings() and writes the numbers.
//
// The seven check boxes store their option as soon as they are clicked, so the options stay as
// left even after Cancel. The four number fields take only short whole numbers; their values
// live as long as the dialog. The caller sets the two totals (the number of target files and of
// folder groups) before the window loads.
//
// Modal: runModal() answers 1 after Assign and 0 after Cancel, Escape or closing the window.
#pragma once

#include <QDialog>
#include <cstdint>

#include "tagtools/auto_numbering_settings.h"

class IntegerNumberFormatter;
class Preferences;
class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QPushButton;

class AutoNumberingWindowController : public QDialog {
    Q_OBJECT

public:
    explicit AutoNumberingWindowController(Preferences& preferences, QWidget* parent = nullptr);
    ~AutoNumberingWindowController() override;

    // The counts as they stand (typed or set by the caller before the window loads).
    std::int64_t trackBeginAt() const { return numbers_.trackBeginAt; }
    std::int64_t trackTotal() const { return numbers_.trackTotal; }
    std::int64_t discBeginAt() const { return numbers_.discBeginAt; }
    std::int64_t discTotal() const { return numbers_.discTotal; }
    void setTrackTotal(std::int64_t total) { numbers_.trackTotal = total; }
    void setDiscTotal(std::int64_t total) { numbers_.discTotal = total; }

    // Set-up: the check boxes show the stored options, the fields the counts, and the controls
    // are enabled to match. runModal() runs it when it has not run yet.
    void windowDidLoad();
    int runModal();

    // The record for the caller: the options as stored now, the counts typed, and the caller's
    // totals in place of those whose check box is off.
    AutoNumberingSettings loadSettings(std::int64_t defaultTrackTotal,
                                       std::int64_t defaultDiscTotal) const;

    // A check box was clicked: stores the option of the box the sender is, then enables the
    // controls again. A sender that is no check box of this dialog stores nothing.
    void check(QObject* sender);
    // A number was typed: the field the sender is gives its value (0 when empty) to its count.
    void controlTextDidChange(QObject* sender);
    void assign();
    void cancel();

    QCheckBox* checkTrackNumbers() const { return checkTrackNumbers_; }
    QLineEdit* trackBeginAtField() const { return trackBeginAtField_; }
    QCheckBox* trackCheckTotal() const { return trackCheckTotal_; }
    QLineEdit* trackTotalField() const { return trackTotalField_; }
    QCheckBox* trackCheckLeadingZeros() const { return trackCheckLeadingZeros_; }
    QCheckBox* trackCheckReset() const { return trackCheckReset_; }
    QCheckBox* checkDiscNumbers() const { return checkDiscNumbers_; }
    QLineEdit* discBeginAtField() const { return discBeginAtField_; }
    QCheckBox* discCheckTotal() const { return discCheckTotal_; }
    QLineEdit* discTotalField() const { return discTotalField_; }
    QCheckBox* discCheckLeadingZeros() const { return discCheckLeadingZeros_; }
    QPushButton* assignButton() const { return assignButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    QCheckBox* makeCheckBox(const QString& title, const char* identifier);
    QLineEdit* makeNumberField(const QString& accessibleName, const char* identifier);
    // The check boxes in the order of the options, for finding a sender's option.
    std::array<QCheckBox*, vlautonumbering::kOptionCount> optionBoxes() const;
    void enableControls();

    Preferences& preferences_;
    IntegerNumberFormatter* integerFormatter_ = nullptr;
    vlautonumbering::Numbers numbers_;
    bool loaded_ = false;

    QCheckBox* checkTrackNumbers_ = nullptr;
    QLineEdit* trackBeginAtField_ = nullptr;
    QCheckBox* trackCheckTotal_ = nullptr;
    QLineEdit* trackTotalField_ = nullptr;
    QCheckBox* trackCheckLeadingZeros_ = nullptr;
    QCheckBox* trackCheckReset_ = nullptr;
    QCheckBox* checkDiscNumbers_ = nullptr;
    QLineEdit* discBeginAtField_ = nullptr;
    QCheckBox* discCheckTotal_ = nullptr;
    QLineEdit* discTotalField_ = nullptr;
    QCheckBox* discCheckLeadingZeros_ = nullptr;
    QPushButton* assignButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
