// The settings dialog of Import text file: the target field (the user's tag field names, no
// special entries) and the format string of the text file's path, with its history. The focus
// starts in the format string. OK needs both; no custom field name is collected.
#pragma once

#include "actioneditors/ui/vl_action_window_controller.h"

class VLActionImportTextFile;

class VLActionImportTextFileWindowController : public VLActionWindowController {
    Q_OBJECT

public:
    VLActionImportTextFileWindowController(VLActionImportTextFile& action, bool usePreviousInput,
                                           Preferences& preferences, QWidget* parent = nullptr);

    VLTokenField* tokenField() const { return tokenField_; }
    QComboBox* fieldComboBox() const { return fieldComboBox_; }
    const QStringList& tagFields() const { return tagFields_; }

protected:
    void restoreLastInput() override;
    void fillControls() override;
    void updateOkButton() override;
    void storeLastInput() override;
    void writeAction() override;
    void renewHistories() override;

private:
    VLActionImportTextFile& action_;
    QString field_;
    QString format_;
    QStringList tagFields_;
    VLTokenField* tokenField_ = nullptr;
    QComboBox* fieldComboBox_ = nullptr;
};
