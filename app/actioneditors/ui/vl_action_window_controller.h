// What the settings dialogs of the sixteen action types share. Each dialog edits working copies of
// its action's settings; only OK writes them into the action (the caller's own object).
//
// The run: windowDidLoad() once (restore the last inputs when the dialog was opened to reuse them,
// fill the controls, then updateOkButton()), then the application-modal loop. OK runs confirm():
// read the controls, store the last inputs (only with usePreviousInput), write the action, renew
// the histories (always), collect a custom field name where the dialog does, and answer
// vlmodal::okResponse. Cancel and Escape answer cancelResponse, the title-bar button stopResponse;
// neither changes the action, the last inputs or the histories. F1 opens the help page.
//
// Main thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

#include "conversions/vl_token_field_delegate.h"

class Preferences;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
class VLTokenField;

class VLActionWindowController : public QDialog {
    Q_OBJECT

public:
    ~VLActionWindowController() override;

    // Runs windowDidLoad() when it has not run, then the modal loop; answers how it ended.
    int runModal();
    // The set-up before the first showing; runs once.
    void windowDidLoad();

    bool usePreviousInput() const { return usePreviousInput_; }
    // Made by windowDidLoad().
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

    void ok();
    void cancel();

    // What F1 opens; the shell installs the help page's opener. Nothing by default.
    static void setHelpHandler(std::function<void()> handler);
    // Opens the help page through the installed handler.
    static void showHelp();

protected:
    VLActionWindowController(Preferences& preferences, bool usePreviousInput,
                             const QString& title, QWidget* parent);

    // ---- The dialog's own steps ----
    virtual void restoreLastInput() = 0;
    // Shows the working values in the controls and connects their edits.
    virtual void fillControls() = 0;
    virtual void updateOkButton() = 0;
    // Reads the controls that are read on OK only (check boxes, pop-ups).
    virtual void readControls() {}
    virtual void storeLastInput() = 0;
    virtual void writeAction() = 0;
    virtual void renewHistories() {}
    virtual void collectCustomField() {}
    // The steps of OK in order; the adjust-cover dialog has its own.
    virtual void confirm();

    // ---- Building the controls ----

    Preferences& preferences() const { return preferences_; }
    // Adds a row with a label (the control's buddy, so a screen reader names it by the label).
    QLabel* addRow(const QString& labelText, QWidget* control);
    void addRow(QWidget* control);
    void addRow(QLayout* layout);
    QFormLayout* form() const { return form_; }

    // An editable combo box of field names: typing completes in place to the first name that
    // begins with the typed text; `changed` gets the text trimmed of spaces and line breaks, or a
    // chosen entry unchanged.
    QComboBox* makeFieldComboBox(const QStringList& fields,
                                 std::function<void(const QString&)> changed);
    // Shows the text in a field combo box without reporting it as typed.
    void showField(QComboBox* box, const QString& text);
    // An editable combo box of earlier inputs, newest first: `changed` gets the text exactly as
    // typed or chosen, spaces included.
    QComboBox* makeHistoryComboBox(const QStringList& history,
                                   std::function<void(const QString&)> changed);
    // A check box.
    QCheckBox* makeCheckBox(const QString& title);
    // A token field for a format string: the history under `historyKey` (none: no history
    // button), the fields button, the menu's switches as given. `changed` gets the format string
    // its tokens spell after every edit.
    struct FieldsMenuSwitches {
        bool dummy = false;
        bool extended = true;
        bool information = false;
        bool functions = false;
    };
    VLTokenField* makeTokenField(const char* historyKey, FieldsMenuSwitches switches,
                                 std::function<void(const QString&)> changed);
    // A pop-up of (title, value) items: the value is the item's data, its number the tag.
    QComboBox* makePopUp(const std::vector<std::pair<QString, QVariant>>& items);
    // Selects the item whose data equals `value`; none selected when no item does.
    static void selectValue(QComboBox* popUp, const QVariant& value);
    // The data of the selected item; none without a selection.
    static std::optional<QVariant> selectedValue(const QComboBox* popUp);

    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void addResponseButtons();

    Preferences& preferences_;
    bool usePreviousInput_ = false;
    bool loaded_ = false;
    QFormLayout* form_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    // Shared by every token field of the dialog (tokenFieldDelegateOwner).
    VLTokenFieldDelegate tokenFieldDelegateOwner_;
};
