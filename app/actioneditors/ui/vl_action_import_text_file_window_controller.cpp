/*
 * Implements, for Import text file, the hooks of the base action dialog. The constructor builds a
 * token field for the path format and a combo of tag fields, whose callbacks copy edits into
 * field_ and format_ and recheck OK. The other hooks move these two strings between preferences,
 * the controls and the action.
 */
#include "actioneditors/ui/vl_action_import_text_file_window_controller.h"

#include <QComboBox>
#include <QPushButton>

#include "actioneditors/vl_action_editor_inputs.h"
#include "actions/vl_actions.h"
#include "conversions/ui/vl_token_field.h"
#include "settings/preferences.h"

using namespace vlactioninput;

namespace {

// Preference keys for the last field, the last format and the format history.
constexpr const char* kFieldKey = "ActionImportTextFileField";
constexpr const char* kFormatKey = "ActionImportTextFileFormat";
constexpr const char* kHistoryKey = "ActionImportTextFileHistory";

}  // namespace

VLActionImportTextFileWindowController::VLActionImportTextFileWindowController(
    VLActionImportTextFile& action, bool usePreviousInput, Preferences& preferences,
    QWidget* parent)
    : VLActionWindowController(preferences, usePreviousInput, tr("Import Text File"), parent),
      action_(action),
      field_(action.field),
      format_(action.format),
      tagFields_(fieldList(FieldListKind::tagFieldsOnly, preferences.tagFieldNames())) {
    // field_ and format_ start from the action's values; restoreLastInput may replace them with
    // stored ones.
    tokenField_ = makeTokenField(kHistoryKey,
                                 {.dummy = false, .extended = true, .information = true,
                                  .functions = true},
                                 [this](const QString& format) {
                                     format_ = format;
                                     updateOkButton();
                                 });
    fieldComboBox_ = makeFieldComboBox(tagFields_, [this](const QString& text) {
        field_ = text;
        updateOkButton();
    });
    addRow(tr("Text file:"), tokenField_);
    addRow(tr("Field:"), fieldComboBox_);
    setMinimumWidth(560);
}

void VLActionImportTextFileWindowController::restoreLastInput() {
    // Each stored value replaces the current one only when present; a missing key keeps the
    // action's value.
    if (const auto text = storedText(preferences(), kFieldKey))
        field_ = *text;
    if (const auto text = storedText(preferences(), kFormatKey))
        format_ = *text;
}

void VLActionImportTextFileWindowController::fillControls() {
    tokenField_->setFormatString(format_);
    showField(fieldComboBox_, field_);
    tokenField_->setFocus();
}

void VLActionImportTextFileWindowController::updateOkButton() {
    // Both must be non-empty: a chosen field with an empty format keeps OK disabled.
    okButton()->setEnabled(!field_.isEmpty() && !format_.isEmpty());
}

void VLActionImportTextFileWindowController::storeLastInput() {
    preferences().setValue(QString::fromLatin1(kFieldKey), field_);
    preferences().setValue(QString::fromLatin1(kFormatKey), format_);
}

void VLActionImportTextFileWindowController::writeAction() {
    action_.field = field_;
    action_.format = format_;
}

void VLActionImportTextFileWindowController::renewHistories() {
    // The current format is passed with the token field's list of format strings, so the stored
    // history is renewed from both.
    storeRenewedHistory(preferences(), kHistoryKey, format_, tokenField_->formatStrings());
}
