// The Text File to Tag dialog: tags imported line by line from a text file (a path typed or
// chosen) or from text taken from the clipboard. Each line is parsed with one format string
// ("%track%. %artist% - %title%"); the preview shows which fields the first line yields. The
// dialog never writes tags: after Import the caller reads formatString(), importType(),
// filePath() and text() and runs the import.
//
// The path is resolved for the first target file (as typed when absolute or under "~/", else
// relative to that file's folder, else as a format string) and only a regular file is read, no
// further than its first line break within the preview limit, so a FIFO, a device or a folder
// never holds the dialog up.
//
// Modal: runModal() answers 1 after Import and 0 after Cancel, Escape or closing the window.
// Import stores the format string, its history, the source type and, for the file source, the
// path; the pasted text is never stored.
#pragma once

#include <QDialog>
#include <optional>

#include "bridge/cvl_metadata.h"
#include "conversions/vl_token_field_delegate.h"
#include "platform/vl_error_service.h"

class Preferences;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class VLFileBookmarkService;
class VLTokenField;

// The source of the lines; the raw values are stored.
enum class TextImportType { textFile = 0, text = 1 };

class TextFileToTagWindowController : public QDialog, public VLTokenFieldEditingDelegate {
    Q_OBJECT

public:
    TextFileToTagWindowController(Preferences& preferences, VLFileBookmarkService& bookmarks,
                                  QWidget* parent = nullptr);
    ~TextFileToTagWindowController() override;

    // Set by the caller before the window loads: the first target file's record.
    void setMeta(std::optional<CVLMetaData> meta) { meta_ = std::move(meta); }

    // Set-up: restores the last format string, source and path, and shows the preview of the
    // first line. runModal() runs it when it has not run yet.
    void windowDidLoad();
    int runModal();

    // The result after Import.
    const std::optional<QString>& formatString() const { return formatString_; }
    TextImportType importType() const { return importType_; }
    const std::optional<QString>& filePath() const { return filePath_; }
    const std::optional<QString>& text() const { return text_; }
    // The first line of the current source, as the preview parses it.
    const std::optional<QString>& firstLine() const { return firstLine_; }

    QPlainTextEdit* fileTextField() const { return fileTextField_; }
    QLabel* formatLabel() const { return formatLabel_; }
    VLTokenField* tokenField() const { return tokenField_; }
    QLabel* previewLabel() const { return previewLabel_; }
    QPushButton* selectFileButton() const { return selectFileButton_; }
    QPushButton* importButton() const { return importButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QComboBox* sourcePopUp() const { return sourcePopUp_; }

    // The pop-up's choice.
    void changedSource(int index);
    // Opens the file panel; choosing a file takes it as the source.
    void select();
    // Takes a chosen file as the source.
    void takeChosenFile(const QString& path);
    void ok();
    void cancel();
    // The token field's text changed: refresh the preview.
    void controlTextDidChange() override;

    // The first line of a text: the text up to its first line break (U+000A to U+000D, U+0085,
    // U+2028, U+2029), the whole text when it holds none, the empty text for no text.
    static QString firstLineOfText(const std::optional<QString>& text);
    // The first line of the file the path means for the first target file; nothing when there
    // is no path, no record, no such regular file or no readable text (a read error is logged).
    std::optional<QString> firstLineOfFile(const std::optional<QString>& path) const;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void updateImportType(TextImportType type);
    void loadFilePath();
    void loadPasteboardText();
    void sourceTextDidChange();
    // Shows the preview and grows the window to the lines it takes.
    void updatePreview();
    void showPreview();
    // Shows the text in the source field without taking it as an edit.
    void showSourceText(const QString& text);
    void applyLayout(TextImportType type);

    Preferences& preferences_;
    VLFileBookmarkService& bookmarks_;
    VLErrorService errors_;
    QPlainTextEdit* fileTextField_ = nullptr;
    QLabel* formatLabel_ = nullptr;
    VLTokenField* tokenField_ = nullptr;
    QLabel* previewLabel_ = nullptr;
    QPushButton* selectFileButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QComboBox* sourcePopUp_ = nullptr;
    VLTokenFieldDelegate tokenFieldDelegateOwner_;
    std::optional<QString> firstLine_;
    std::optional<CVLMetaData> meta_;
    TextImportType importType_ = TextImportType::textFile;
    std::optional<QString> filePath_;
    std::optional<QString> text_;
    std::optional<QString> formatString_;
    bool loaded_ = false;
    bool showingSource_ = false;
};
