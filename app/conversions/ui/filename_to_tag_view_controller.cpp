/*
 * Builds the Filename to Tag dialog's content and keeps its preview in step with the format string
 * typed into the token field. Each text change rebuilds the format string from the tokens, parses
 * the first target file's path with it into a fresh record and lists the fields that come out.
 * Convert then saves the format with its history in the preferences, passes it to the delegate and
 * ends the hosting dialog. Construction runs viewDidLoad, which restores the last stored format
 * and shows its preview before the layout is built.
 */
#include "conversions/ui/filename_to_tag_view_controller.h"

#include <QDebug>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "base/vl_bridge_qt.h"
#include "conversions/ui/vl_conversion_dialog.h"
#include "conversions/ui/vl_fields_menu.h"
#include "conversions/ui/vl_token_field.h"
#include "conversions/vl_conversion_preview.h"
#include "format/vl_converter_service.h"
#include "settings/preferences.h"

using namespace vlconversiondialog;

FilenameToTagViewController::FilenameToTagViewController(CVLMetaData meta, QObject* dialogDelegate,
                                                         Preferences& preferences, QWidget* parent)
    : QWidget(parent),
      dialogDelegate_(dialogDelegate),
      preferences_(preferences),
      meta_(std::move(meta)) {
    viewDidLoad();
}

// Children outlive this part of the object while the base class deletes them: nothing they
// send may reach it any more.
FilenameToTagViewController::~FilenameToTagViewController() {
    tokenField_->setDelegate(nullptr);
    tokenField_->removeEventFilter(this);
}

void FilenameToTagViewController::viewDidLoad() {
    formatLabel_ = new QLabel(tr("Format string:"), this);
    QFont bold = formatLabel_->font();
    bold.setBold(true);
    formatLabel_->setFont(bold);
    formatLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    tokenField_ = new VLTokenField(this);
    // The remembered format strings come from the preferences, with "%track% - %title%" as the
    // only entry when none are stored.
    setUpFormatField(
        *tokenField_, tokenFieldDelegateOwner_, *this, preferences_,
        preferences_.stringArray(QString::fromLatin1(vlprefkey::convertFilenameToTagFormatStrings),
                                 {QStringLiteral("%track% - %title%")}));
    // Only tag fields and the placeholder "dummy" make sense in a file name.
    tokenField_->fieldsMenu()->setDummyFieldEnabled(true);
    tokenField_->fieldsMenu()->setInformationFieldsEnabled(false);
    tokenField_->fieldsMenu()->setFunctionsEnabled(false);
    // The filter sees Return before the field handles it; the destructor removes the filter again.
    tokenField_->installEventFilter(this);
    formatLabel_->setBuddy(tokenField_);

    // A long preview wraps instead of widening the window.
    previewLabel_ = makePreviewLabel(this);
    previewLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    const ResponseButtons responses = makeResponseButtons(this, tr("Convert"));
    cancelButton_ = responses.cancel;
    convertButton_ = responses.confirm;
    connect(cancelButton_, &QPushButton::clicked, this, &FilenameToTagViewController::cancel);
    connect(convertButton_, &QPushButton::clicked, this, &FilenameToTagViewController::convert);

    // Only a stored format gets an immediate preview; without one the preview stays empty until
    // the user types.
    if (const auto format =
            storedString(preferences_, vlprefkey::convertFilenameToTagFormatString)) {
        restoreFormatString(*tokenField_, *format);
        controlTextDidChange();
    }

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 20, 24);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    grid->addWidget(formatLabel_, 0, 0);
    grid->addWidget(tokenField_, 0, 1);
    grid->addWidget(previewLabel_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(convertButton_);
    grid->addLayout(buttons, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    setMinimumWidth(480);
}

void FilenameToTagViewController::controlTextDidChange() {
    // Parsing starts from an empty record each time, so fields from an earlier format string never
    // linger in the preview.
    const QString format = VLConverterService::formatString(tokenField_->tokens());
    CVLMetaData parsed;
    try {
        VLConverterService::shared().setTagsFromFilename(vlbridge::infoGetFilepath(meta_), format,
                                                         parsed, true);
    } catch (const std::exception& error) {
        // The preview shows what was found before the error.
        qDebug().noquote() << "Filename to tag preview:" << error.what();
    }
    const std::vector<vlpreview::Entry> entries = vlpreview::entries(parsed);
    previewLabel_->setText(vlpreview::fieldsText(entries));
    // The window grows so that wrapped preview lines stay visible. When no field is found, Convert
    // is disabled.
    growToFitHeight(*window());
    convertButton_->setEnabled(!entries.empty());
}

void FilenameToTagViewController::convert() {
    const QString format = VLConverterService::formatString(tokenField_->tokens());
    // The format and its history are saved before the delegate is told, so they are kept even when
    // the delegate is gone.
    storeFormatString(preferences_, vlprefkey::convertFilenameToTagFormatStrings,
                      vlprefkey::convertFilenameToTagFormatString, format,
                      tokenField_->formatStrings());
    // The delegate is held as a QPointer. Once it is destroyed, data() is null, the cast fails and
    // only the window closes.
    if (auto* delegate = dynamic_cast<FilenameToTagDialogDelegate*>(dialogDelegate_.data()))
        delegate->setFormatString(format);
    closeWindow(convertResponse);
}

void FilenameToTagViewController::cancel() {
    closeWindow(cancelResponse);
}

void FilenameToTagViewController::closeWindow(int response) {
    // Outside a QDialog there is no modal loop to end, so the window is just closed.
    if (auto* dialog = qobject_cast<QDialog*>(window()))
        dialog->done(response);
    else
        window()->close();
}

// Return in the format field ends its editing and presses Convert while Convert is enabled.
bool FilenameToTagViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tokenField_ && isPlainReturn(event)) {
        // Tokenizing first turns text that is still being typed into tokens, which convert reads.
        // Return is consumed even while Convert is disabled.
        tokenField_->tokenize();
        if (convertButton_->isEnabled())
            convert();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
