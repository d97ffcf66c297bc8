// The Tag to Tag dialog: one tag field of every target file is set from a format string
// evaluated against that file's own tags ("$num(%track%,2)" into TRACK). The user picks the
// field in a combo box and types the format string; the preview shows what the format string
// gives for the first target file as the first of all targets. The dialog never writes tags:
// after Convert the caller reads formatString() and field() and runs the conversion.
//
// Modal: runModal() answers 1 after Convert and 0 after Cancel, Escape or closing the window.
// Convert stores the format string, its history and the field; nothing else stores anything.
#pragma once

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "bridge/cvl_metadata.h"
#include "conversions/ui/vl_field_name_completion.h"
#include "conversions/vl_token_field_delegate.h"

class Preferences;
class QComboBox;
class QLabel;
class QPushButton;
class VLTokenField;

class TagToTagWindowController : public QDialog, public VLTokenFieldEditingDelegate {
    Q_OBJECT

public:
    // The field names offered are read from the settings once, here.
    explicit TagToTagWindowController(Preferences& preferences, QWidget* parent = nullptr);
    ~TagToTagWindowController() override;

    // Set by the caller before the window loads: the first target file's record and the number
    // of target files.
    void setMeta(std::optional<CVLMetaData> meta) { meta_ = std::move(meta); }
    void setSelectedFilesCount(std::int64_t count) { selectedFilesCount_ = count; }

    // Set-up: restores the last format string with its preview and the last field. runModal()
    // runs it when it has not run yet.
    void windowDidLoad();
    int runModal();

    // The result after Convert.
    const std::optional<QString>& formatString() const { return formatString_; }
    const std::optional<QString>& field() const { return field_; }

    VLTokenField* tokenField() const { return tokenField_; }
    QLabel* previewLabel() const { return previewLabel_; }
    QComboBox* fieldComboBox() const { return fieldComboBox_; }
    QPushButton* convertButton() const { return convertButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    const QStringList& tagFields() const { return tagFields_; }

    void convert();
    void cancel();
    // The token field's text changed: refresh the preview and Convert.
    void controlTextDidChange() override;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void fieldTextDidChange();
    void completeTypedField(const QString& text);
    void fieldItemSelected(int index);
    void updateConvertState();

    Preferences& preferences_;
    VLTokenField* tokenField_ = nullptr;
    QLabel* previewLabel_ = nullptr;
    QComboBox* fieldComboBox_ = nullptr;
    VLFieldNameCompletion fieldCompletion_;
    QPushButton* convertButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::int64_t selectedFilesCount_ = 0;
    std::optional<CVLMetaData> meta_;
    QStringList tagFields_;
    VLTokenFieldDelegate tokenFieldDelegateOwner_;
    std::optional<QString> field_;
    std::optional<QString> formatString_;
    bool formatValid_ = true;
    bool loaded_ = false;
};
