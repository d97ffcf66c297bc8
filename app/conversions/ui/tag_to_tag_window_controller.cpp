#include "conversions/ui/tag_to_tag_window_controller.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "conversions/ui/vl_conversion_dialog.h"
#include "conversions/ui/vl_fields_menu.h"
#include "conversions/ui/vl_token_field.h"
#include "conversions/vl_conversion_preview.h"
#include "format/vl_converter_service.h"
#include "format/vl_formatter_error.h"
#include "settings/preferences.h"

using namespace vlconversiondialog;

TagToTagWindowController::TagToTagWindowController(Preferences& preferences, QWidget* parent)
    : QDialog(parent), preferences_(preferences), tagFields_(preferences.tagFieldNames()) {
    setWindowTitle(tr("Tag to Tag"));
    buildControls();
}

// Children outlive this part of the object while the base class deletes them: nothing they
// send may reach it any more.
TagToTagWindowController::~TagToTagWindowController() {
    tokenField_->setDelegate(nullptr);
    tokenField_->removeEventFilter(this);
    fieldComboBox_->disconnect(this);
    fieldComboBox_->lineEdit()->disconnect(this);
}

void TagToTagWindowController::buildControls() {
    auto* fieldLabel = new QLabel(tr("Field:"), this);
    fieldComboBox_ = new QComboBox(this);
    fieldComboBox_->setEditable(true);
    fieldComboBox_->setInsertPolicy(QComboBox::NoInsert);
    fieldComboBox_->addItems(tagFields_);
    fieldComboBox_->setCurrentIndex(-1);
    // A screen reader hears the box by its text and its label (the buddy); the line edit inside
    // it, which has no label of its own, by the label's name.
    fieldComboBox_->lineEdit()->setAccessibleName(tr("Field"));
    // Typing completes in place to the first name, in list order, that begins with the typed
    // text in any letter case.
    // The line edit's own inline completion would keep the typed letters ("tiTLE").
    fieldComboBox_->setCompleter(nullptr);
    connect(fieldComboBox_->lineEdit(), &QLineEdit::textEdited, this,
            &TagToTagWindowController::completeTypedField);
    fieldLabel->setBuddy(fieldComboBox_);

    auto* formatLabel = new QLabel(tr("Format string:"), this);
    tokenField_ = new VLTokenField(this);
    tokenField_->installEventFilter(this);
    formatLabel->setBuddy(tokenField_);

    previewLabel_ = makePreviewLabel(this);

    const ResponseButtons responses = makeResponseButtons(this, tr("Convert"));
    cancelButton_ = responses.cancel;
    convertButton_ = responses.confirm;
    connect(convertButton_, &QPushButton::clicked, this, &TagToTagWindowController::convert);
    connect(cancelButton_, &QPushButton::clicked, this, &TagToTagWindowController::cancel);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 20, 24);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->addWidget(fieldLabel, 0, 0, Qt::AlignRight);
    grid->addWidget(fieldComboBox_, 0, 1);
    grid->addWidget(formatLabel, 1, 0, Qt::AlignRight);
    grid->addWidget(tokenField_, 1, 1);
    grid->addWidget(previewLabel_, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(convertButton_);
    grid->addLayout(buttons, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    setMinimumWidth(480);
}

void TagToTagWindowController::windowDidLoad() {
    if (loaded_)
        return;
    loaded_ = true;
    setUpFormatField(
        *tokenField_, tokenFieldDelegateOwner_, *this, preferences_,
        preferences_.stringArray(QString::fromLatin1(vlprefkey::convertTagToTagFormatStrings),
                                 {QStringLiteral("%artist%")}));
    tokenField_->fieldsMenu()->setInformationFieldsEnabled(true);
    tokenField_->fieldsMenu()->setFunctionsEnabled(true);

    // The field first, so that the preview of the restored format string can enable Convert.
    if (const auto field = storedString(preferences_, vlprefkey::convertTagToTagField)) {
        field_ = *field;
        fieldComboBox_->setEditText(*field);
        fieldCompletion_.setTyped(*field);
    }
    connect(fieldComboBox_, &QComboBox::editTextChanged, this,
            &TagToTagWindowController::fieldTextDidChange);
    connect(fieldComboBox_, &QComboBox::activated, this,
            &TagToTagWindowController::fieldItemSelected);

    if (const auto format = storedString(preferences_, vlprefkey::convertTagToTagFormatString)) {
        formatString_ = *format;
        restoreFormatString(*tokenField_, *format);
        controlTextDidChange();
    }
    updateConvertState();
}

int TagToTagWindowController::runModal() {
    windowDidLoad();
    return exec();
}

void TagToTagWindowController::controlTextDidChange() {
    formatString_ = VLConverterService::formatString(tokenField_->tokens());
    formatValid_ = true;
    QString preview;
    if (meta_) {
        try {
            preview = VLConverterService::shared().formattedString(*meta_, *formatString_, 0,
                                                                   selectedFilesCount_);
        } catch (const VLFormatterError& error) {
            formatValid_ = false;
            previewLabel_->setText(vlpreview::errorText(error.localizedDescription()));
        }
    }
    if (formatValid_)
        previewLabel_->setText(vlpreview::plainText(preview));
    growToFitHeight(*this);
    updateConvertState();
}

// Reads the field's text rather than the signal's: a completion made while the line edit
// reports an edit arrives before the report of the text as typed.
void TagToTagWindowController::fieldTextDidChange() {
    field_ = fieldComboBox_->currentText();
    updateConvertState();
}

// Inline completion: text typed at the end is completed to the first field name, in list
// order, that begins with it in any letter case; the name shows in its own case with the part
// not typed selected. Deleting never completes.
void TagToTagWindowController::completeTypedField(const QString& text) {
    if (const std::optional<QString> entry =
            fieldCompletion_.textEdited(*fieldComboBox_->lineEdit(), tagFields_, text)) {
        field_ = *entry;
        updateConvertState();
    }
}

void TagToTagWindowController::fieldItemSelected(int index) {
    if (const std::optional<QString> name = fieldCompletion_.itemChosen(tagFields_, index))
        field_ = *name;
    updateConvertState();
}

// A format string with a syntax error keeps Convert disabled whatever the field.
void TagToTagWindowController::updateConvertState() {
    const bool hasFormat = formatString_ && !formatString_->isEmpty();
    const bool hasField = field_ && !field_->isEmpty();
    convertButton_->setEnabled(hasFormat && hasField && formatValid_);
}

void TagToTagWindowController::convert() {
    formatString_ = VLConverterService::formatString(tokenField_->tokens());
    storeFormatString(preferences_, vlprefkey::convertTagToTagFormatStrings,
                      vlprefkey::convertTagToTagFormatString, *formatString_,
                      tokenField_->formatStrings());
    const QString fieldKey = QString::fromLatin1(vlprefkey::convertTagToTagField);
    if (field_)
        preferences_.setValue(fieldKey, *field_);
    else
        preferences_.removeObject(fieldKey);
    if (field_)
        preferences_.collectCustomTagFields(*field_);
    done(convertResponse);
}

void TagToTagWindowController::cancel() {
    done(cancelResponse);
}

void TagToTagWindowController::reject() {
    cancel();
}

void TagToTagWindowController::closeEvent(QCloseEvent* event) {
    if (isVisible())
        done(cancelResponse);
    event->accept();
}

// Return in the format field ends its editing and presses Convert while Convert is enabled.
bool TagToTagWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tokenField_ && isPlainReturn(event)) {
        tokenField_->tokenize();
        if (convertButton_->isEnabled())
            convert();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
