/*
 * Builds the export accessory view and keeps its preview and callback in step with the token
 * field. configure must run first: it stores the metadata and file count the preview needs, and
 * sets up the field with this view as its editing delegate. It then calls controlTextDidChange,
 * which every later edit calls too.
 */
#include "shell/ui/export_accessory_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "conversions/ui/vl_conversion_dialog.h"
#include "conversions/ui/vl_fields_menu.h"
#include "conversions/ui/vl_token_field.h"
#include "conversions/vl_conversion_preview.h"
#include "format/vl_converter_service.h"
#include "format/vl_formatter_error.h"

ExportAccessoryView::ExportAccessoryView(Preferences& preferences, QWidget* parent)
    : QWidget(parent),
      preferences_(preferences),
      tokenField_(new VLTokenField(this)),
      previewLabel_(vlconversiondialog::makePreviewLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("Format of each line:"), this);
    layout->addWidget(title);
    layout->addWidget(tokenField_);
    layout->addWidget(previewLabel_);
}

// The token field (a child) outlives the delegate member: it must not reach it while it goes.
ExportAccessoryView::~ExportAccessoryView() {
    tokenField_->setDelegate(nullptr);
}

void ExportAccessoryView::configure(const QString& format, const QStringList& history,
                                    std::int64_t selectedFilesCount, const CVLMetaData& meta) {
    format_ = format;
    selectedFilesCount_ = selectedFilesCount;
    meta_ = meta;
    vlconversiondialog::setUpFormatField(*tokenField_, tokenFieldDelegateOwner_, *this,
                                         preferences_, history);
    tokenField_->setAccessibleName(tr("Export format"));
    if (VLFieldsMenu* menu = tokenField_->fieldsMenu()) {
        menu->setInformationFieldsEnabled(true);
        menu->setFunctionsEnabled(true);
    }
    vlconversiondialog::restoreFormatString(*tokenField_, format);
    // The format stored above is replaced by the one rebuilt from the restored tokens, and that
    // rebuilt format is what the callback first hears.
    controlTextDidChange();
}

void ExportAccessoryView::controlTextDidChange() {
    format_ = VLConverterService::formatString(tokenField_->tokens());
    try {
        // Index 0 formats the first file, numbered against the count of all selected files.
        const QString line =
            VLConverterService::shared().formattedString(meta_, format_, 0, selectedFilesCount_);
        previewLabel_->setText(vlpreview::plainText(line));
    } catch (const VLFormatterError& error) {
        previewLabel_->setText(vlpreview::errorText(error.localizedDescription()));
        // Returning here skips the callback, so a format with an error is never passed on to be
        // stored.
        return;
    }
    // The current format leads the history, followed by the field's own format strings.
    callback_(format_, QStringList{format_} + tokenField_->formatStrings());
}
