// The settings dialogs of the five actions whose settings are field names.
//
// Remove Fields and Remove Fields Except take a list of fields typed as placeholders in a token
// field (its fields menu offers tag fields only; no history) and a covers check box. Remove
// Duplicate Fields, Merge Duplicate Fields and Split Field take one field from the field combo box
// ("_ALL" first) and a check box or a separator typed exactly, spaces included.
#pragma once

#include "actioneditors/ui/vl_action_window_controller.h"
#include "actions/vl_actions.h"

// Forward declarations are enough because this header holds these widgets only as pointers.
class QCheckBox;
class QLineEdit;

// Remove Fields and Remove Fields Except.
class VLActionFieldsTokenWindowController : public VLActionWindowController {
    Q_OBJECT

public:
    // These accessors return the widgets the constructor creates, so they are non-null once
    // construction has finished.
    VLTokenField* fieldsTokenField() const { return fieldsTokenField_; }
    QCheckBox* coversCheckBox() const { return coversCheckBox_; }

protected:
    // The two names under which a subclass stores its list and its covers flag. They are kept as
    // raw pointers, so the strings must outlive the dialog; string literals do.
    struct Keys {
        const char* fields;
        const char* covers;
    };
    // Protected, so only the Remove Fields and Remove Fields Except dialogs construct it. Each
    // supplies its keys, action values and labels.
    VLActionFieldsTokenWindowController(const Keys& keys, const QString& fields, bool covers,
                                        const QString& title, const QString& coversTitle,
                                        bool usePreviousInput, Preferences& preferences,
                                        QWidget* parent);

    // Always current, because the token field's callback writes into fields_ on every edit.
    const QString& fields() const { return fields_; }
    // Kept current by the check box's toggle handler as well as by readControls.
    bool isCoversChecked() const { return covers_; }

    // This class handles all four input hooks itself, so the subclasses add only updateOkButton
    // and writeAction.
    void restoreLastInput() override;
    void fillControls() override;
    void readControls() override;
    void storeLastInput() override;

private:
    Keys keys_;
    QString fields_;
    bool covers_ = false;
    VLTokenField* fieldsTokenField_ = nullptr;
    QCheckBox* coversCheckBox_ = nullptr;
};

class VLActionRemoveFieldsWindowController : public VLActionFieldsTokenWindowController {
    Q_OBJECT

public:
    VLActionRemoveFieldsWindowController(VLActionRemoveFields& action, bool usePreviousInput,
                                         Preferences& preferences, QWidget* parent = nullptr);
    // The shared covers check box under the name this dialog gives it.
    QCheckBox* removeCoversCheckBox() const { return coversCheckBox(); }

protected:
    void updateOkButton() override;
    void writeAction() override;

private:
    // A reference to the edited action, so the dialog must not outlive the action it writes
    // through in writeAction.
    VLActionRemoveFields& action_;
};

class VLActionRemoveExceptWindowController : public VLActionFieldsTokenWindowController {
    Q_OBJECT

public:
    VLActionRemoveExceptWindowController(VLActionRemoveExcept& action, bool usePreviousInput,
                                         Preferences& preferences, QWidget* parent = nullptr);
    // The shared covers check box, here standing for keeping the covers.
    QCheckBox* keepCoversCheckBox() const { return coversCheckBox(); }

protected:
    void updateOkButton() override;
    void writeAction() override;

private:
    VLActionRemoveExcept& action_;
};

// Remove Duplicate Fields, Merge Duplicate Fields and Split Field: a field and one more setting.
class VLActionFieldComboWindowController : public VLActionWindowController {
    Q_OBJECT

public:
    QComboBox* fieldComboBox() const { return fieldComboBox_; }
    // The field names offered in the combo box, built once in the constructor from the stored tag
    // field names.
    const QStringList& tagFields() const { return tagFields_; }

protected:
    // Protected, so only the three field-combo dialogs build it. fieldKey names the preference
    // entry for the chosen field.
    VLActionFieldComboWindowController(const char* fieldKey, const QString& field,
                                       const QString& title, bool usePreviousInput,
                                       Preferences& preferences, QWidget* parent);

    const QString& field() const { return field_; }
    // These helpers do not override any hook. Subclasses call them from their own
    // restoreLastInput, fillControls and storeLastInput so they can add their extra setting.
    void restoreField();
    void showFieldText();
    void storeField();
    // The only hook this class overrides. It passes the chosen field to the preferences'
    // custom-field collection.
    void collectCustomField() override;

private:
    // A raw pointer to the key string, which must outlive the dialog.
    const char* fieldKey_;
    QString field_;
    // Declared before fieldComboBox_ because the constructor fills the combo box from it.
    QStringList tagFields_;
    QComboBox* fieldComboBox_ = nullptr;
};

class VLActionRemoveDuplicateFieldsWindowController : public VLActionFieldComboWindowController {
    Q_OBJECT

public:
    VLActionRemoveDuplicateFieldsWindowController(VLActionRemoveDuplicateFields& action,
                                                  bool usePreviousInput, Preferences& preferences,
                                                  QWidget* parent = nullptr);
    // The check box's value reaches the dialog only through readControls; it is not connected
    // live.
    QCheckBox* onlySameContentCheckBox() const { return onlySameContentCheckBox_; }

protected:
    void restoreLastInput() override;
    void fillControls() override;
    void updateOkButton() override;
    void readControls() override;
    void storeLastInput() override;
    void writeAction() override;

private:
    VLActionRemoveDuplicateFields& action_;
    // Starts from the action's onlySameContent and may then be replaced from preferences.
    bool isOnlySameContent_ = false;
    QCheckBox* onlySameContentCheckBox_ = nullptr;
};

// Merge Duplicate Fields and Split Field.
class VLActionSeparatorWindowController : public VLActionFieldComboWindowController {
    Q_OBJECT

public:
    // Non-null after construction, because the constructor creates it with the dialog as parent.
    QLineEdit* separatorTextField() const { return separatorTextField_; }

protected:
    VLActionSeparatorWindowController(const char* fieldKey, const char* separatorKey,
                                      const QString& field, const QString& separator,
                                      const QString& title, bool usePreviousInput,
                                      Preferences& preferences, QWidget* parent);

    // Kept current by the textChanged handler that fillControls connects.
    const QString& separator() const { return separator_; }

    // readControls is not overridden because the separator is mirrored live. writeAction is left
    // to Merge Duplicate Fields and Split Field.
    void restoreLastInput() override;
    void fillControls() override;
    void updateOkButton() override;
    void storeLastInput() override;

private:
    // A raw pointer to the key literal under which the separator is stored.
    const char* separatorKey_;
    QString separator_;
    QLineEdit* separatorTextField_ = nullptr;
};

class VLActionMergeDuplicateFieldsWindowController : public VLActionSeparatorWindowController {
    Q_OBJECT

public:
    VLActionMergeDuplicateFieldsWindowController(VLActionMergeDuplicateFields& action,
                                                 bool usePreviousInput, Preferences& preferences,
                                                 QWidget* parent = nullptr);

protected:
    void writeAction() override;

private:
    // The action that writeAction fills with the field and separator.
    VLActionMergeDuplicateFields& action_;
};

class VLActionSplitFieldWindowController : public VLActionSeparatorWindowController {
    Q_OBJECT

public:
    VLActionSplitFieldWindowController(VLActionSplitField& action, bool usePreviousInput,
                                       Preferences& preferences, QWidget* parent = nullptr);

protected:
    void writeAction() override;

private:
    // The action that writeAction fills with the field and separator.
    VLActionSplitField& action_;
};
