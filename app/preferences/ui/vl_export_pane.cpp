/*
 * Builds the Export preferences pane from three token fields that share one delegate and are set
 * up by the conversion dialog's helper. Each field's textDidChange stores that field's format at
 * once through saveFormat, which finds the kind by the field's object name. paneWillAppear reloads
 * formats and histories from preferences, and paneWillDisappear merges each stored value into its
 * history. kKinds drives every loop, so a new kind needs an entry there and in field().
 */
#include "preferences/ui/vl_export_pane.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "conversions/ui/vl_conversion_dialog.h"
#include "conversions/ui/vl_fields_menu.h"
#include "conversions/ui/vl_token_field.h"
#include "format/vl_converter_service.h"
#include "settings/preferences.h"

namespace {

// Sets the order for loading, history saving and delegate detaching; every kind listed must map to
// a field in field().
constexpr VLExportFormatKind kKinds[] = {VLExportFormatKind::playlist,
                                         VLExportFormatKind::exportFile, VLExportFormatKind::copy};

}  // namespace

ExportPreferencesViewController::ExportPreferencesViewController(Preferences& preferences,
                                                                 QWidget* parent)
    : VLPreferencePane(parent), preferences_(preferences) {
    setObjectName(QStringLiteral("Export"));
    playlistTokenField_ = makeField("playlistTokenField");
    exportTokenField_ = makeField("exportTokenField");
    copyTokenField_ = makeField("copyTokenField");

    auto* form = new QFormLayout;
    // Each label's buddy is its field, so the mnemonic in the title moves keyboard focus to that
    // field.
    const auto addRow = [this, form](const QString& title, QWidget* field) {
        auto* label = new QLabel(title, this);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    addRow(tr("&Playlist file name:"), playlistTokenField_);
    addRow(tr("E&xport file name:"), exportTokenField_);
    addRow(tr("&Copy format:"), copyTokenField_);
    auto* note = new QLabel(
        tr("The file names end in a dot and the extension. Copy format: the text each copied "
           "file puts on the clipboard."),
        this);
    note->setWordWrap(true);
    form->addRow(QString(), note);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addLayout(form);
    layout->addStretch();
}

// The fields (children) outlive the delegate member: they must not reach it while they go.
ExportPreferencesViewController::~ExportPreferencesViewController() {
    // Runs in the body, before the member delegate is destroyed and before the widget base deletes
    // its child fields.
    for (const VLExportFormatKind kind : kKinds) field(kind)->setDelegate(nullptr);
}

VLTokenField* ExportPreferencesViewController::makeField(const char* objectName) {
    auto* tokenField = new VLTokenField(this);
    tokenField->setObjectName(QString::fromLatin1(objectName));
    // All three fields share tokenFieldDelegateOwner_, which is why the destructor has to detach
    // every one of them.
    vlconversiondialog::setUpFormatField(*tokenField, tokenFieldDelegateOwner_, *this, preferences_,
                                         {});
    // Named by its label, not by the set-up's generic name.
    tokenField->setAccessibleName(QString());
    // fieldsMenu may be null, so the extra entries are enabled only when a menu exists.
    if (VLFieldsMenu* menu = tokenField->fieldsMenu()) {
        menu->setInformationFieldsEnabled(true);
        menu->setFunctionsEnabled(true);
    }
    // The signal names the field that changed (the shared delegate does not).
    connect(tokenField, &VLTokenField::textDidChange, this,
            [this, tokenField] { saveFormat(tokenField); });
    return tokenField;
}

VLTokenField* ExportPreferencesViewController::field(VLExportFormatKind kind) const {
    // copy breaks out to the return after the switch, so any value not listed also yields the copy
    // field and a field is always returned.
    switch (kind) {
        case VLExportFormatKind::playlist:
            return playlistTokenField_;
        case VLExportFormatKind::exportFile:
            return exportTokenField_;
        case VLExportFormatKind::copy:
            break;
    }
    return copyTokenField_;
}

void ExportPreferencesViewController::paneWillAppear() {
    loadFormats();
}

void ExportPreferencesViewController::paneWillDisappear() {
    saveHistories();
}

void ExportPreferencesViewController::loadFormats() {
    for (const VLExportFormatKind kind : kKinds) {
        VLTokenField* tokenField = field(kind);
        // The history is set before the tokens, and the tokens come from shownFormat, not directly
        // from the field.
        tokenField->setFormatStringHistory(vlexportformats::storedHistory(preferences_, kind));
        tokenField->setTokens(
            VLConverterService::tokens(vlexportformats::shownFormat(preferences_, kind)));
    }
}

void ExportPreferencesViewController::saveFormat(VLTokenField* tokenField) {
    const QString text = VLConverterService::formatString(tokenField->tokens());
    const QString name = tokenField->objectName();
    // The kind is found by comparing object names. Any name that is neither copy nor playlist
    // counts as export, so the three object names must stay distinct.
    const VLExportFormatKind kind = name == copyTokenField_->objectName() ? VLExportFormatKind::copy
                                    : name == playlistTokenField_->objectName()
                                        ? VLExportFormatKind::playlist
                                        : VLExportFormatKind::exportFile;
    vlexportformats::storeFormat(preferences_, kind, text);
}

void ExportPreferencesViewController::saveHistories() {
    for (const VLExportFormatKind kind : kKinds) {
        // The current value is read from preferences, not from the field, so an edit that was not
        // stored never enters the history.
        const QString current = vlexportformats::shownFormat(preferences_, kind);
        vlexportformats::storeHistory(
            preferences_, kind,
            vlexportformats::historyWithCurrent(current, field(kind)->formatStrings()));
    }
}
