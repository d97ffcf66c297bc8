// The settings dialogs of Case conversion and Convert Codepage: a field and one choice from a
// pop-up (the letter case, or the Windows code page). OK needs a field. Neither keeps a history.
#pragma once

#include "actioneditors/ui/vl_action_window_controller.h"
#include "actions/vl_actions.h"

// Edits a `VLActionCaseConversion`. It holds the field and type in members until `writeAction`
// copies them into the referenced action, so that action must outlive the dialog.
class VLActionCaseConversionWindowController : public VLActionWindowController {
    Q_OBJECT

public:
    VLActionCaseConversionWindowController(VLActionCaseConversion& action, bool usePreviousInput,
                                           Preferences& preferences, QWidget* parent = nullptr);

    QComboBox* fieldComboBox() const { return fieldComboBox_; }
    QComboBox* typePopUp() const { return typePopUp_; }
    // The tag field names from preferences, which the field combo box offers.
    const QStringList& tagFields() const { return tagFields_; }

protected:
    void restoreLastInput() override;
    void fillControls() override;
    void updateOkButton() override;
    void readControls() override;
    void storeLastInput() override;
    void writeAction() override;
    void collectCustomField() override;

private:
    VLActionCaseConversion& action_;
    QString field_;
    // Has no default initializer; the constructor always sets it from the action.
    VLActionCaseConversionType caseConversionType_;
    QStringList tagFields_;
    QComboBox* fieldComboBox_ = nullptr;
    QComboBox* typePopUp_ = nullptr;
};

// Edits a `VLActionConvertCodepage` in the same way. The encoding is the raw 64-bit number that
// the code page pop-up uses as its item values.
class VLActionConvertCodepageWindowController : public VLActionWindowController {
    Q_OBJECT

public:
    VLActionConvertCodepageWindowController(VLActionConvertCodepage& action, bool usePreviousInput,
                                            Preferences& preferences, QWidget* parent = nullptr);

    QComboBox* fieldComboBox() const { return fieldComboBox_; }
    QComboBox* codepagePopUp() const { return codepagePopUp_; }
    // The same list of tag field names from preferences that the field combo box is built from.
    const QStringList& tagFields() const { return tagFields_; }

protected:
    void restoreLastInput() override;
    void fillControls() override;
    void updateOkButton() override;
    void readControls() override;
    void storeLastInput() override;
    void writeAction() override;
    void collectCustomField() override;

private:
    VLActionConvertCodepage& action_;
    QString field_;
    // Starts at 0, but the constructor sets it from the action's encoding.
    quint64 encoding_ = 0;
    QStringList tagFields_;
    QComboBox* fieldComboBox_ = nullptr;
    QComboBox* codepagePopUp_ = nullptr;
};
