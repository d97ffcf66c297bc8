// The settings dialogs of the three cover actions edited with picture-type pop-ups: Import Cover
// (an image file named by a format string, added as a cover of a chosen type), Export Cover
// (covers written to files named by a format string, optionally only one type) and Set Cover
// Properties (a new type and description for all covers or those of one type, each part kept
// with "< keep >"). The type pop-ups list the 21 picture types, front and back cover first.
#pragma once

#include "actioneditors/ui/vl_action_window_controller.h"
#include "actioneditors/vl_action_editor_inputs.h"
#include "actions/vl_actions.h"

class QCheckBox;

// Import Cover and Export Cover: a format string, a type and one check box.
class VLActionCoverFileWindowController : public VLActionWindowController {
    Q_OBJECT

public:
    VLTokenField* tokenField() const { return tokenField_; }
    QComboBox* typePopUp() const { return typePopUp_; }
    QCheckBox* checkBox() const { return checkBox_; }

protected:
    struct Keys {
        const char* format;
        const char* type;
        const char* flag;
        const char* history;
    };
    VLActionCoverFileWindowController(const Keys& keys, const QString& format, VLCoverType type,
                                      bool flag, const QString& title, const QString& flagTitle,
                                      bool usePreviousInput, Preferences& preferences,
                                      QWidget* parent);

    const QString& format() const { return format_; }
    VLCoverType coverType() const { return coverType_; }
    bool flag() const { return flag_; }

    void restoreLastInput() override;
    void fillControls() override;
    void updateOkButton() override;
    void readControls() override;
    void storeLastInput() override;
    void renewHistories() override;

private:
    Keys keys_;
    QString format_;
    VLCoverType coverType_;
    bool flag_ = false;
    VLTokenField* tokenField_ = nullptr;
    QComboBox* typePopUp_ = nullptr;
    QCheckBox* checkBox_ = nullptr;
};

class VLActionImportCoverWindowController : public VLActionCoverFileWindowController {
    Q_OBJECT

public:
    VLActionImportCoverWindowController(VLActionImportCover& action, bool usePreviousInput,
                                        Preferences& preferences, QWidget* parent = nullptr);
    QCheckBox* removeCoversCheckBox() const { return checkBox(); }

protected:
    void writeAction() override;

private:
    VLActionImportCover& action_;
};

class VLActionExportCoverWindowController : public VLActionCoverFileWindowController {
    Q_OBJECT

public:
    VLActionExportCoverWindowController(VLActionExportCover& action, bool usePreviousInput,
                                        Preferences& preferences, QWidget* parent = nullptr);
    QCheckBox* onlyTypeCheckBox() const { return checkBox(); }

protected:
    void fillControls() override;
    void writeAction() override;

private:
    VLActionExportCover& action_;
};

class VLActionCoverPropertiesWindowController : public VLActionWindowController {
    Q_OBJECT

public:
    VLActionCoverPropertiesWindowController(VLActionCoverProperties& action, bool usePreviousInput,
                                            Preferences& preferences, QWidget* parent = nullptr);

    QComboBox* typePopUp() const { return typePopUp_; }
    QComboBox* descriptionComboBox() const { return descriptionComboBox_; }
    QComboBox* forTypePopUp() const { return forTypePopUp_; }

protected:
    void restoreLastInput() override;
    void fillControls() override;
    void updateOkButton() override;
    void storeLastInput() override;
    void writeAction() override;

private:
    void coverTypeChanged();
    void forCoverTypeChanged();
    void descriptionTextChanged(const QString& text);

    VLActionCoverProperties& action_;
    vlactioninput::CoverPropertiesInputs inputs_;
    QComboBox* typePopUp_ = nullptr;
    QComboBox* descriptionComboBox_ = nullptr;
    QComboBox* forTypePopUp_ = nullptr;
};
