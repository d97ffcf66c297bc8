// The edit-field dialog: one tag field name (an editable combo box of the known names, which
// completes what is typed) and one value (a multi-line text view). The extended-tags window opens
// it empty to add a value and filled to edit one, as a window-modal sheet, and reads field() and
// value() back when it ends with confirmResponse. The dialog changes no record; confirming offers
// the name to the user's custom fields.
//
// Confirm (the button, or Ctrl+Return in the value) answers confirmResponse; Cancel, Escape and
// the close button answer cancelResponse. Return alone adds a line break to the value.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "conversions/ui/vl_field_name_completion.h"

class Preferences;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class EditFieldWindowController : public QDialog {
    Q_OBJECT

public:
    static constexpr int confirmResponse = 1;
    static constexpr int cancelResponse = 0;

    // The offered names are read from the settings once, here. A given field is trimmed of white
    // space and line breaks and upper-cased; the value is kept as it is.
    EditFieldWindowController(Preferences& preferences, std::optional<QString> actionText,
                              std::optional<QString> field, std::optional<QString> value,
                              QWidget* parent = nullptr);
    ~EditFieldWindowController() override;

    // Set-up: the confirm button's title, the given field selected (joining the offered names
    // when it is not among them), the given value selected in the text view. Runs once; open()
    // runs it when it has not run yet.
    void windowDidLoad();
    // Begins the dialog as a window-modal sheet on its parent; finished() tells how it ended.
    void open() override;
    // Asked for every name the field takes: a text that says why the files cannot hold it, or
    // the empty text. While there is one it shows below the field and the dialog cannot be
    // confirmed.
    void setFieldNameCheck(std::function<QString(const QString& name)> check);

    // The result: both may be absent (nothing entered), either may be the empty text.
    const std::optional<QString>& field() const { return field_; }
    const std::optional<QString>& value() const { return value_; }
    const QStringList& tagFields() const { return tagFields_; }

    QComboBox* fieldComboBox() const { return fieldComboBox_; }
    QPlainTextEdit* valueTextView() const { return valueTextView_; }
    QPushButton* editButton() const { return editButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    // Says why the name typed cannot be used; hidden while it can.
    QLabel* fieldNameProblemLabel() const { return fieldNameProblemLabel_; }

    void ok();
    void cancel();

protected:
    // Escape and the close button end here: cancelResponse.
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void fieldTextEdited(const QString& text);
    void fieldTextDidChange();
    void fieldItemSelected(int index);
    void valueDidChange();
    void updateEditButton();
    // The check's answer for the field now (empty without a check or a field).
    QString fieldNameProblem() const;

    Preferences& preferences_;
    std::optional<QString> field_;
    std::optional<QString> value_;
    std::optional<QString> actionText_;
    QStringList tagFields_;
    QComboBox* fieldComboBox_ = nullptr;
    QPlainTextEdit* valueTextView_ = nullptr;
    QPushButton* editButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QLabel* fieldNameProblemLabel_ = nullptr;
    std::function<QString(const QString&)> fieldNameCheck_;
    VLFieldNameCompletion fieldCompletion_;
    bool loaded_ = false;
};
