// The Tag to Filename dialog: the user types a format string ("%artist% - %title%") and sees at
// once the file name it gives for the first target file, counted as the first of all targets.
// The dialog renames nothing: after Rename the caller reads formatString() and renames every
// target file with it.
//
// Rename is enabled only while the preview shows a name; a format error (or a name the file
// system cannot hold) shows its description in small grey text instead. Rename stores the
// format string and puts it at the front of the history; Cancel, Escape and closing the window
// store nothing.
//
// Modal: runModal() answers 1 after Rename and 0 after Cancel, Escape or closing the window.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

#include "bridge/cvl_metadata.h"
#include "conversions/vl_token_field_delegate.h"
#include "format/vl_converter_service.h"

class Preferences;
class QLabel;
class QPushButton;
class VLTokenField;

class TagToFilenameWindowController : public QDialog, public VLTokenFieldEditingDelegate {
    Q_OBJECT

public:
    // The default history, used while none is stored.
    static const QString& defaultFormatString();

    // Previews use the settings' file-name replacements, as the rename does.
    explicit TagToFilenameWindowController(Preferences& preferences, QWidget* parent = nullptr);
    ~TagToFilenameWindowController() override;

    // Set by the caller before the window loads: the first target file's record and the number
    // of target files.
    void setMeta(std::optional<CVLMetaData> meta) { meta_ = std::move(meta); }
    void setSelectedFilesCount(std::int64_t count) { selectedFilesCount_ = count; }
    std::int64_t selectedFilesCount() const { return selectedFilesCount_; }

    // Set-up: the history, and the last format string with its preview. runModal() runs it when
    // it has not run yet.
    void windowDidLoad();
    int runModal();

    // The result: absent until Rename.
    const std::optional<QString>& formatString() const { return formatString_; }

    VLTokenField* tokenField() const { return tokenField_; }
    QLabel* previewLabel() const { return previewLabel_; }
    QPushButton* renameButton() const { return renameButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

    // A token field's text changed: when it is this dialog's field (by identifier), the preview
    // and Rename follow its format string; any other sender is ignored.
    void tokenFieldTextDidChange(const QObject* sender);
    void controlTextDidChange() override;
    void rename();
    void cancel();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void showPreview(const QString& format);

    Preferences& preferences_;
    VLConverterService converterService_;
    VLTokenFieldDelegate tokenFieldDelegateOwner_;
    VLTokenField* tokenField_ = nullptr;
    QLabel* previewLabel_ = nullptr;
    QPushButton* renameButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::optional<CVLMetaData> meta_;
    std::int64_t selectedFilesCount_ = 0;
    std::optional<QString> formatString_;
    bool loaded_ = false;
};
