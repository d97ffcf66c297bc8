// The settings dialogs of Format tag field (a target field, file name or folder name and the
// format string that fills it) and Import tag fields (a source format string and the pattern whose
// fields receive the pieces of its result). The format strings are typed in token fields with
// their histories; OK needs both values.
#pragma once

#include "actioneditors/ui/vl_action_window_controller.h"

class VLActionFormatTagField;
class VLActionImportTagFields;

class VLActionFormatTagFieldWindowController : public VLActionWindowController {
    Q_OBJECT

public:
    VLActionFormatTagFieldWindowController(VLActionFormatTagField& action, bool usePreviousInput,
                                           Preferences& preferences, QWidget* parent = nullptr);

    QComboBox* fieldComboBox() const { return fieldComboBox_; }
    VLTokenField* formatTokenField() const { return formatTokenField_; }
    const QStringList& tagFields() const { return tagFields_; }

protected:
    void restoreLastInput() override;
    void fillControls() override;
    void updateOkButton() override;
    void storeLastInput() override;
    void writeAction() override;
    void renewHistories() override;
    void collectCustomField() override;

private:
    VLActionFormatTagField& action_;
    QString field_;
    QString format_;
    QStringList tagFields_;
    QComboBox* fieldComboBox_ = nullptr;
    VLTokenField* formatTokenField_ = nullptr;
};

class VLActionImportTagFieldsWindowController : public VLActionWindowController {
    Q_OBJECT

public:
    VLActionImportTagFieldsWindowController(VLActionImportTagFields& action, bool usePreviousInput,
                                            Preferences& preferences, QWidget* parent = nullptr);

    VLTokenField* sourceFormatTokenField() const { return sourceFormatTokenField_; }
    VLTokenField* formatTokenField() const { return formatTokenField_; }

protected:
    void restoreLastInput() override;
    void fillControls() override;
    void updateOkButton() override;
    void storeLastInput() override;
    void writeAction() override;
    void renewHistories() override;

private:
    VLActionImportTagFields& action_;
    QString sourceFormat_;
    QString format_;
    VLTokenField* sourceFormatTokenField_ = nullptr;
    VLTokenField* formatTokenField_ = nullptr;
};
