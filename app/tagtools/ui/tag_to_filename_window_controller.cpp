#include "tagtools/ui/tag_to_filename_window_controller.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "base/vl_unicode.h"
#include "conversions/ui/vl_conversion_dialog.h"
#include "conversions/ui/vl_fields_menu.h"
#include "conversions/ui/vl_token_field.h"
#include "conversions/vl_conversion_preview.h"
#include "format/vl_formatter_error.h"
#include "format/vl_formatter_service.h"
#include "settings/preferences.h"

using namespace vlconversiondialog;

namespace {

// The characters of a refused name that its message shows.
constexpr qsizetype kShownNameLength = 40;

// The token field's identifier, which tells its changes from those of other fields.
const QString& tokenFieldIdentifier() {
    static const QString identifier = QStringLiteral("tokenField");
    return identifier;
}

}  // namespace

const QString& TagToFilenameWindowController::defaultFormatString() {
    static const QString format = QStringLiteral("%artist% - %album% - $num(%track%,2). %title%");
    return format;
}

TagToFilenameWindowController::TagToFilenameWindowController(Preferences& preferences,
                                                             QWidget* parent)
    : QDialog(parent),
      preferences_(preferences),
      converterService_(VLFormatterService::shared(), preferences) {
    setWindowTitle(tr("Tag to Filename"));
    buildControls();
}

// Children outlive this part of the object while the base class deletes them: nothing they
// send may reach it any more.
TagToFilenameWindowController::~TagToFilenameWindowController() {
    tokenField_->setDelegate(nullptr);
    tokenField_->removeEventFilter(this);
}

void TagToFilenameWindowController::buildControls() {
    auto* formatLabel = new QLabel(tr("Format string:"), this);
    tokenField_ = new VLTokenField(this);
    tokenField_->setObjectName(tokenFieldIdentifier());
    tokenField_->installEventFilter(this);
    formatLabel->setBuddy(tokenField_);

    auto* previewTitle = new QLabel(tr("New filename:"), this);
    previewLabel_ = makePreviewLabel(this);
    previewTitle->setBuddy(previewLabel_);

    const ResponseButtons responses = makeResponseButtons(this, tr("Rename"));
    cancelButton_ = responses.cancel;
    renameButton_ = responses.confirm;
    connect(renameButton_, &QPushButton::clicked, this, &TagToFilenameWindowController::rename);
    connect(cancelButton_, &QPushButton::clicked, this, &TagToFilenameWindowController::cancel);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 20, 24);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->addWidget(formatLabel, 0, 0, Qt::AlignRight);
    grid->addWidget(tokenField_, 0, 1);
    grid->addWidget(previewTitle, 1, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(previewLabel_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(renameButton_);
    grid->addLayout(buttons, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    setMinimumWidth(520);
}

void TagToFilenameWindowController::windowDidLoad() {
    if (loaded_)
        return;
    loaded_ = true;
    setUpFormatField(
        *tokenField_, tokenFieldDelegateOwner_, *this, preferences_,
        preferences_.stringArray(QString::fromLatin1(vlprefkey::convertTagToFilenameFormatStrings),
                                 {defaultFormatString()}));
    tokenField_->fieldsMenu()->setInformationFieldsEnabled(true);
    tokenField_->fieldsMenu()->setFunctionsEnabled(true);
    renameButton_->setEnabled(false);

    if (const auto format =
            storedString(preferences_, vlprefkey::convertTagToFilenameFormatString)) {
        restoreFormatString(*tokenField_, *format);
        tokenFieldTextDidChange(tokenField_);
    }
}

int TagToFilenameWindowController::runModal() {
    windowDidLoad();
    return exec();
}

void TagToFilenameWindowController::controlTextDidChange() {
    tokenFieldTextDidChange(tokenField_);
}

// Fields are told apart by their identifiers, as the delegate a field reports through may be
// shared.
void TagToFilenameWindowController::tokenFieldTextDidChange(const QObject* sender) {
    const auto* field = qobject_cast<const VLTokenField*>(sender);
    if (!field || field->objectName() != tokenField_->objectName())
        return;
    showPreview(VLConverterService::formatString(tokenField_->tokens()));
}

// The name for the first target as the first of all targets, so that counters read as they will
// for that file. A name the converter refuses shows why, and cannot be renamed to.
void TagToFilenameWindowController::showPreview(const QString& format) {
    if (!meta_) {
        previewLabel_->setText(vlpreview::emptyText());
        renameButton_->setEnabled(false);
        return;
    }
    try {
        const QString name = converterService_.filename(*meta_, format, 0, selectedFilesCount_);
        previewLabel_->setText(vlpreview::plainText(name));
        renameButton_->setEnabled(!name.isEmpty());
    } catch (const VLFormatterError& error) {
        previewLabel_->setText(vlpreview::errorText(error.localizedDescription()));
        renameButton_->setEnabled(false);
    } catch (const VLConverterError& error) {
        // The refused name shortened in the middle: a long run without spaces cannot wrap and
        // would stretch the dialog past the screen.
        const VLConverterError shown(error.code(),
                                     vlunicode::shortenedInMiddle(error.name(), kShownNameLength));
        previewLabel_->setText(vlpreview::errorText(shown.localizedDescription()));
        renameButton_->setEnabled(false);
    }
    growToFitHeight(*this);
}

void TagToFilenameWindowController::rename() {
    formatString_ = VLConverterService::formatString(tokenField_->tokens());
    storeFormatString(preferences_, vlprefkey::convertTagToFilenameFormatStrings,
                      vlprefkey::convertTagToFilenameFormatString, *formatString_,
                      tokenField_->formatStrings());
    done(convertResponse);
}

void TagToFilenameWindowController::cancel() {
    done(cancelResponse);
}

void TagToFilenameWindowController::reject() {
    cancel();
}

void TagToFilenameWindowController::closeEvent(QCloseEvent* event) {
    if (isVisible())
        done(cancelResponse);
    event->accept();
}

// Return in the format field ends its editing and presses Rename while Rename is enabled.
bool TagToFilenameWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tokenField_ && isPlainReturn(event)) {
        tokenField_->tokenize();
        if (renameButton_->isEnabled())
            rename();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
