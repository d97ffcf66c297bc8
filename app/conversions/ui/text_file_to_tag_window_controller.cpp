/*
 * Runs the Text File to Tag dialog, which takes its lines either from a file path or from
 * clipboard text, both shown in the one source field. The pop-up picks the source; applyLayout
 * reshapes the field and updateImportType reloads it. Edits the user makes update filePath_ or
 * text_ and firstLine_, while text the code loads does not count as an edit because showingSource_
 * is set. showPreview parses firstLine_ with the token field's format string and enables Import by
 * what it yields. windowDidLoad must run before the dialog shows, and runModal runs it once; ok
 * stores the choices and ends the modal loop.
 */
#include "conversions/ui/text_file_to_tag_window_controller.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>

#include "base/ui/vl_focus_return.h"
#include "base/vl_bridge_qt.h"
#include "base/vl_line_splitter.h"
#include "base/vl_text_file_reader.h"
#include "conversions/ui/vl_conversion_dialog.h"
#include "conversions/ui/vl_fields_menu.h"
#include "conversions/ui/vl_token_field.h"
#include "conversions/vl_conversion_preview.h"
#include "conversions/vl_text_conversion.h"
#include "format/vl_converter_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "settings/preferences.h"

using namespace vlconversiondialog;

namespace {

// Fixed height of the source field in the text layout; the file layout works out its own one-line
// height instead.
constexpr int kTextSourceHeight = 150;

// Turns a Latin-1 preference key name into the QString that the Preferences calls take.
QString key(const char* name) {
    return QString::fromLatin1(name);
}

}  // namespace

TextFileToTagWindowController::TextFileToTagWindowController(Preferences& preferences,
                                                             VLFileBookmarkService& bookmarks,
                                                             QWidget* parent)
    : QDialog(parent), preferences_(preferences), bookmarks_(bookmarks) {
    setWindowTitle(tr("Text File to Tag"));
    buildControls();
}

// Children outlive this part of the object while the base class deletes them: nothing they
// send may reach it any more.
TextFileToTagWindowController::~TextFileToTagWindowController() {
    tokenField_->setDelegate(nullptr);
    tokenField_->removeEventFilter(this);
    fileTextField_->disconnect(this);
    fileTextField_->removeEventFilter(this);
    sourcePopUp_->disconnect(this);
}

void TextFileToTagWindowController::buildControls() {
    sourcePopUp_ = new QComboBox(this);
    // Each item carries the enum's raw value as its data, so changedSource and windowDidLoad map
    // between items and TextImportType by data, not by position.
    sourcePopUp_->addItem(tr("Text File:"), int(TextImportType::textFile));
    sourcePopUp_->addItem(tr("Text:"), int(TextImportType::text));
    // The chooser shows its choice where a label would be ("Text File:"), so the window shows no
    // label for it; a screen reader hears this one, never shown, with the choice.
    auto* sourceLabel = new QLabel(tr("Source:"), this);
    sourceLabel->setBuddy(sourcePopUp_);
    sourceLabel->hide();
    connect(sourcePopUp_, &QComboBox::activated, this,
            &TextFileToTagWindowController::changedSource);

    fileTextField_ = new QPlainTextEdit(this);
    // Tab moves the focus instead of typing a tab character, so the keyboard can leave the source
    // field.
    fileTextField_->setTabChangesFocus(true);
    fileTextField_->setAccessibleName(tr("Source text"));
    // The filter catches Ctrl+Return for importing; see eventFilter.
    fileTextField_->installEventFilter(this);
    connect(fileTextField_, &QPlainTextEdit::textChanged, this,
            &TextFileToTagWindowController::sourceTextDidChange);

    selectFileButton_ = new QPushButton(tr("Choose..."), this);
    selectFileButton_->setAccessibleDescription(tr("Choose text file"));
    // Not auto-default, so focusing this button does not make it the default button that Return
    // presses.
    selectFileButton_->setAutoDefault(false);
    connect(selectFileButton_, &QPushButton::clicked, this, &TextFileToTagWindowController::select);

    formatLabel_ = new QLabel(tr("Format string:"), this);
    formatLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tokenField_ = new VLTokenField(this);
    formatLabel_->setBuddy(tokenField_);

    previewLabel_ = makePreviewLabel(this);

    const ResponseButtons responses = makeResponseButtons(this, tr("Import"));
    cancelButton_ = responses.cancel;
    importButton_ = responses.confirm;
    connect(importButton_, &QPushButton::clicked, this, &TextFileToTagWindowController::ok);
    connect(cancelButton_, &QPushButton::clicked, this, &TextFileToTagWindowController::cancel);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 22, 20, 24);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    // Row 0, column 0 holds only the pop-up; applyLayout places the source field in column 1, or
    // in columns 1 and 2, which is why the grid has three columns.
    grid->addWidget(sourcePopUp_, 0, 0, Qt::AlignTop);
    grid->addWidget(formatLabel_, 1, 0);
    grid->addWidget(tokenField_, 1, 1, 1, 2);
    grid->addWidget(previewLabel_, 2, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(importButton_);
    grid->addLayout(buttons, 3, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    setMinimumWidth(520);
    // Starts with the file layout; windowDidLoad switches to the stored source later.
    applyLayout(TextImportType::textFile);
}

// The file source shows one unwrapped line beside the select-file button; the text source
// shows several lines across both columns.
void TextFileToTagWindowController::applyLayout(TextImportType type) {
    // The cast holds because buildControls installs a QGridLayout on this dialog before it calls
    // applyLayout.
    auto* grid = static_cast<QGridLayout*>(layout());
    // Both widgets are taken out first so they can be re-added in either arrangement; removing a
    // widget the grid does not hold does nothing.
    grid->removeWidget(fileTextField_);
    grid->removeWidget(selectFileButton_);
    if (type == TextImportType::text) {
        fileTextField_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        fileTextField_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        fileTextField_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        fileTextField_->setFixedHeight(kTextSourceHeight);
        grid->addWidget(fileTextField_, 0, 1, 1, 2);
        selectFileButton_->hide();
    } else {
        fileTextField_->setLineWrapMode(QPlainTextEdit::NoWrap);
        fileTextField_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        fileTextField_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // One line of height: line spacing, the frame on both sides, the document margin top and
        // bottom, and the contents margins; for example 17 + 2 + 8 + 0 = 27 pixels.
        const int frame = 2 * fileTextField_->frameWidth();
        const QMargins margins = fileTextField_->contentsMargins();
        fileTextField_->setFixedHeight(fileTextField_->fontMetrics().lineSpacing() + frame +
                                       int(2 * fileTextField_->document()->documentMargin()) +
                                       margins.top() + margins.bottom());
        grid->addWidget(fileTextField_, 0, 1);
        grid->addWidget(selectFileButton_, 0, 2);
        selectFileButton_->show();
    }
}

void TextFileToTagWindowController::windowDidLoad() {
    if (loaded_)
        return;
    loaded_ = true;
    setUpFormatField(
        *tokenField_, tokenFieldDelegateOwner_, *this, preferences_,
        preferences_.stringArray(key(vlprefkey::convertTextFileToTagFormatStrings), {}));
    // Information fields give "%_filename_ext%" and "%_path%", which pair lines with files.
    tokenField_->fieldsMenu()->setInformationFieldsEnabled(true);
    tokenField_->fieldsMenu()->setFunctionsEnabled(true);
    tokenField_->fieldsMenu()->setDummyFieldEnabled(true);

    // The path is loaded before the format string is restored, so the preview that restoring
    // triggers already has a first line to parse.
    loadFilePath();
    if (const auto format =
            storedString(preferences_, vlprefkey::convertTextFileToTagFormatString)) {
        formatString_ = *format;
        restoreFormatString(*tokenField_, *format);
        controlTextDidChange();
    }
    const qint64 stored =
        preferences_.integerForKey(key(vlprefkey::convertTextFileToTagImportType));
    // Only a stored 1 selects the text source; any other stored value selects the file source.
    importType_ = stored == 1 ? TextImportType::text : TextImportType::textFile;
    sourcePopUp_->setCurrentIndex(sourcePopUp_->findData(int(importType_)));
    // This reloads the source as well: for the file source, loadFilePath runs a second time; for
    // the text source, the clipboard is read.
    updateImportType(importType_);
}

int TextFileToTagWindowController::runModal() {
    windowDidLoad();
    return exec();
}

void TextFileToTagWindowController::changedSource(int index) {
    // Data that matches neither type leaves importType_ as it was, but the layout and the source
    // are still reloaded.
    const int tag = sourcePopUp_->itemData(index).toInt();
    if (tag == int(TextImportType::textFile))
        importType_ = TextImportType::textFile;
    else if (tag == int(TextImportType::text))
        importType_ = TextImportType::text;
    updateImportType(importType_);
}

void TextFileToTagWindowController::updateImportType(TextImportType type) {
    if (type == TextImportType::text) {
        setWindowTitle(tr("Text to Tag"));
        applyLayout(type);
        // Each switch to the text source replaces the field with the current clipboard, so text
        // typed there earlier is not kept.
        loadPasteboardText();
    } else {
        setWindowTitle(tr("Text File to Tag"));
        applyLayout(type);
        loadFilePath();
    }
    updatePreview();
}

// Without a stored path the field, the path and the first line stay as they are.
void TextFileToTagWindowController::loadFilePath() {
    const auto path = storedString(preferences_, vlprefkey::convertTextFileToTagFilePath);
    if (!path)
        return;
    filePath_ = *path;
    showSourceText(*path);
    // showSourceText suppresses sourceTextDidChange, so this is the only place the first line is
    // read after a load.
    firstLine_ = firstLineOfFile(filePath_);
}

void TextFileToTagWindowController::loadPasteboardText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // A clipboard without text clears text_, and the first line becomes the empty string rather
    // than nothing, so the preview still parses an empty line.
    if (data && data->hasText())
        text_ = data->text();
    else
        text_.reset();
    showSourceText(text_.value_or(QString()));
    firstLine_ = firstLineOfText(text_);
}

void TextFileToTagWindowController::showSourceText(const QString& text) {
    // The flag makes sourceTextDidChange ignore the textChanged that setPlainText emits, so loaded
    // text is not taken as an edit.
    showingSource_ = true;
    fileTextField_->setPlainText(text);
    // With the cursor at the end, typing carries on from the end of the loaded path or text.
    fileTextField_->moveCursor(QTextCursor::End);
    showingSource_ = false;
}

QString TextFileToTagWindowController::firstLineOfText(const std::optional<QString>& text) {
    if (!text)
        return {};
    // Scans for the first break character: "a\nb" gives "a", and "abc", which has no break, gives
    // the whole text.
    for (qsizetype i = 0; i < text->size(); ++i) {
        if (isLineBreak(text->at(i)))
            return text->left(i);
    }
    return *text;
}

std::optional<QString> TextFileToTagWindowController::firstLineOfFile(
    const std::optional<QString>& path) const {
    // An empty path counts as no path; without a record, a relative path has no folder to resolve
    // against.
    if (!path || path->isEmpty() || !meta_)
        return std::nullopt;
    const std::optional<QString> resolved = resolveFilePath(*path, *meta_);
    // Only a regular file is opened: a folder met while typing a path, a FIFO or a device is
    // neither read nor given access (which would keep a bookmark of it).
    if (!resolved || !QFileInfo(*resolved).isFile())
        return std::nullopt;
    // Access is started before reading and stopped once reading ends, whether or not a line came
    // back.
    const auto access = bookmarks_.startAccess(QUrl::fromLocalFile(*resolved));
    if (!access.started)
        return std::nullopt;
    std::optional<VLTextFileError> error;
    std::optional<QString> line = readTextPreview(*resolved, &error);
    // Only a failed read with an error attached is logged; no line without an error logs nothing.
    if (!line && error)
        errors_.logError(VLError::from(*error));
    bookmarks_.stopAccess(access.url);
    return line;
}

void TextFileToTagWindowController::controlTextDidChange() {
    updatePreview();
}

void TextFileToTagWindowController::sourceTextDidChange() {
    if (showingSource_)
        return;
    // The whole text, line breaks included, becomes the path in the file source.
    const QString content = fileTextField_->toPlainText();
    if (importType_ == TextImportType::textFile) {
        filePath_ = content;
        // Each edit resolves the path and reads the file again, so every keystroke in a path costs
        // one read.
        firstLine_ = firstLineOfFile(filePath_);
    } else {
        text_ = content;
        firstLine_ = firstLineOfText(text_);
    }
    updatePreview();
}

void TextFileToTagWindowController::updatePreview() {
    showPreview();
    growToFitHeight(*this);
}

// Without a first line the preview is empty and Import keeps its state.
void TextFileToTagWindowController::showPreview() {
    if (!firstLine_) {
        previewLabel_->setText(vlpreview::emptyText());
        return;
    }
    // The format is taken live from the tokens; formatString_ is set only on restore and on
    // Import.
    const QString format = VLConverterService::formatString(tokenField_->tokens());
    CVLMetaData parsed;
    try {
        // Parses into a record that is thrown away afterwards; any exception, not only a format
        // error, becomes error text and disables Import.
        VLConverterService::shared().setTags(*firstLine_, format, parsed, true);
    } catch (const std::exception& error) {
        previewLabel_->setText(vlpreview::errorText(VLError::from(error).localizedDescription));
        importButton_->setEnabled(false);
        return;
    }
    const std::vector<vlpreview::Entry> entries = vlpreview::entries(parsed);
    previewLabel_->setText(vlpreview::fieldsText(entries));
    // Import is enabled only when the first line yields at least one field.
    importButton_->setEnabled(!entries.empty());
}

void TextFileToTagWindowController::select() {
    QFileDialog panel(this, tr("Choose a Text File"));
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setNameFilter(tr("Text files (*.txt *.csv)"));
    // With a record set, the panel opens in the first target file's folder.
    if (meta_)
        panel.setDirectory(vlbridge::infoGetFolderpath(*meta_));
    if (returningFocus([&] { return panel.exec(); }) == QDialog::Accepted &&
        !panel.selectedFiles().isEmpty())
        takeChosenFile(panel.selectedFiles().constFirst());
}

void TextFileToTagWindowController::takeChosenFile(const QString& path) {
    // Does the same as loadFilePath for a chosen path, then refreshes the preview as well.
    filePath_ = path;
    showSourceText(path);
    firstLine_ = firstLineOfFile(filePath_);
    updatePreview();
}

void TextFileToTagWindowController::ok() {
    // The result is recomputed from the tokens at the moment of Import rather than taken from an
    // earlier value.
    formatString_ = VLConverterService::formatString(tokenField_->tokens());
    storeFormatString(preferences_, vlprefkey::convertTextFileToTagFormatStrings,
                      vlprefkey::convertTextFileToTagFormatString, *formatString_,
                      tokenField_->formatStrings());
    // The path is stored only for the file source; with the text source the stored path stays as
    // it was.
    if (importType_ == TextImportType::textFile) {
        if (filePath_)
            preferences_.setValue(key(vlprefkey::convertTextFileToTagFilePath), *filePath_);
        else
            preferences_.removeObject(key(vlprefkey::convertTextFileToTagFilePath));
    }
    // The raw enum value is stored; windowDidLoad reads a 1 back as the text source.
    preferences_.setValue(key(vlprefkey::convertTextFileToTagImportType), int(importType_));
    done(convertResponse);
}

void TextFileToTagWindowController::cancel() {
    done(cancelResponse);
}

void TextFileToTagWindowController::reject() {
    cancel();
}

void TextFileToTagWindowController::closeEvent(QCloseEvent* event) {
    // Only a visible dialog ends its loop with 0; the close is accepted either way.
    if (isVisible())
        done(cancelResponse);
    event->accept();
}

// In the source field Return adds a line break (the field's own behaviour) and Ctrl+Return,
// with no other modifier, imports while Import is enabled.
bool TextFileToTagWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fileTextField_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Masking KeypadModifier lets keypad Enter count, while any other added modifier, such as
        // Shift, does not match. The key is swallowed even while Import is disabled, so
        // Ctrl+Return never adds a line break.
        if (isReturn && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            if (importButton_->isEnabled())
                ok();
            return true;
        }
    }
    // Every other key, plain Return included, reaches the source field as usual.
    return QDialog::eventFilter(watched, event);
}
