/*
 * Implements the Format Tag Field and Import Tag Fields settings dialogs on
 * VLActionWindowController. Each keeps its two strings in members seeded from the action and
 * optionally replaced from preferences. Widget callbacks keep the strings current while rechecking
 * OK, and the hooks store them, write them back to the action and renew the token fields'
 * histories. Each token field is given a history key, and renewHistories stores under that same
 * key the current value together with the field's list of format strings.
 */
#include "actioneditors/ui/vl_action_format_window_controllers.h"

#include <QComboBox>
#include <QPushButton>

#include "actioneditors/vl_action_editor_inputs.h"
#include "actions/vl_actions.h"
#include "conversions/ui/vl_token_field.h"
#include "settings/preferences.h"

using namespace vlactioninput;

namespace {

// The keys for the remembered inputs, each pair read in restoreLastInput and written in
// storeLastInput.
constexpr const char* kFormatTagFieldField = "ActionFormatTagFieldField";
constexpr const char* kFormatTagFieldFormat = "ActionFormatTagFieldFormat";
// This key both feeds the token field's history and receives the renewed history, so the two must
// stay the same string.
constexpr const char* kFormatTagFieldHistory = "ActionFormatTagFieldHistory";
constexpr const char* kImportSourceFormat = "ActionImportTagFieldsSourceFormat";
constexpr const char* kImportFormat = "ActionImportTagFieldsFormat";
constexpr const char* kImportSourceHistory = "ActionImportTagFieldsSourceHistory";
constexpr const char* kImportFormatHistory = "ActionImportTagFieldsFormatHistory";

QString keyOf(const char* key) {
    return QString::fromLatin1(key);
}

}  // namespace

// ---- Format tag field --------------------------------------------------------------------------

VLActionFormatTagFieldWindowController::VLActionFormatTagFieldWindowController(
    VLActionFormatTagField& action, bool usePreviousInput, Preferences& preferences,
    QWidget* parent)
    : VLActionWindowController(preferences, usePreviousInput, tr("Format Tag Field"), parent),
      action_(action),
      field_(action.field),
      format_(action.format),
      tagFields_(fieldList(FieldListKind::nameTarget, preferences.tagFieldNames())) {
    // tagFields_ was built in the initializer with FieldListKind::nameTarget, so this combo box
    // offers a different list from the field-list dialogs, which use FieldListKind::allFields.
    fieldComboBox_ = makeFieldComboBox(tagFields_, [this](const QString& text) {
        field_ = text;
        updateOkButton();
    });
    // The history key lets this token field offer earlier format strings. Its callback mirrors
    // every edit into format_ and rechecks OK.
    formatTokenField_ = makeTokenField(kFormatTagFieldHistory,
                                       {.dummy = false, .extended = true, .information = true,
                                        .functions = true},
                                       [this](const QString& format) {
                                           format_ = format;
                                           updateOkButton();
                                       });
    addRow(tr("Field:"), fieldComboBox_);
    addRow(tr("Format string:"), formatTokenField_);
    setMinimumWidth(560);
}

// Each value is replaced only if something was stored for it, otherwise keeping the action's
// value.
void VLActionFormatTagFieldWindowController::restoreLastInput() {
    if (const auto text = storedText(preferences(), kFormatTagFieldField))
        field_ = *text;
    if (const auto text = storedText(preferences(), kFormatTagFieldFormat))
        format_ = *text;
}

void VLActionFormatTagFieldWindowController::fillControls() {
    showField(fieldComboBox_, field_);
    formatTokenField_->setFormatString(format_);
}

void VLActionFormatTagFieldWindowController::updateOkButton() {
    // Both values must be non-empty. For example, field TITLE with an empty format string keeps OK
    // disabled.
    okButton()->setEnabled(!field_.isEmpty() && !format_.isEmpty());
}

void VLActionFormatTagFieldWindowController::storeLastInput() {
    preferences().setValue(keyOf(kFormatTagFieldField), field_);
    preferences().setValue(keyOf(kFormatTagFieldFormat), format_);
}

// Copies the mirrored members rather than reading the widgets, which the callbacks have kept in
// step.
void VLActionFormatTagFieldWindowController::writeAction() {
    action_.field = field_;
    action_.format = format_;
}

// Renews the history under the same key the token field was created with, combining the current
// format_ with the field's own list.
void VLActionFormatTagFieldWindowController::renewHistories() {
    storeRenewedHistory(preferences(), kFormatTagFieldHistory, format_,
                        formatTokenField_->formatStrings());
}

// Adds the chosen field to the preferences' custom tag fields.
void VLActionFormatTagFieldWindowController::collectCustomField() {
    preferences().collectCustomTagFields(field_);
}

// ---- Import tag fields -------------------------------------------------------------------------

VLActionImportTagFieldsWindowController::VLActionImportTagFieldsWindowController(
    VLActionImportTagFields& action, bool usePreviousInput, Preferences& preferences,
    QWidget* parent)
    : VLActionWindowController(preferences, usePreviousInput, tr("Import Tag Fields"), parent),
      action_(action),
      sourceFormat_(action.field),
      format_(action.format) {
    // The source format token field keeps its own history, separate from the pattern field's.
    sourceFormatTokenField_ = makeTokenField(kImportSourceHistory,
                                             {.dummy = false, .extended = true,
                                              .information = true, .functions = true},
                                             [this](const QString& format) {
                                                 sourceFormat_ = format;
                                                 updateOkButton();
                                             });
    // The pattern field uses a different set of token options from the source field and has a
    // history of its own.
    formatTokenField_ = makeTokenField(kImportFormatHistory,
                                       {.dummy = true, .extended = true, .information = false,
                                        .functions = false},
                                       [this](const QString& format) {
                                           format_ = format;
                                           updateOkButton();
                                       });
    addRow(tr("Source format:"), sourceFormatTokenField_);
    addRow(tr("Pattern:"), formatTokenField_);
    setMinimumWidth(560);
}

// Each string is replaced only if a stored value exists for it.
void VLActionImportTagFieldsWindowController::restoreLastInput() {
    if (const auto text = storedText(preferences(), kImportSourceFormat))
        sourceFormat_ = *text;
    if (const auto text = storedText(preferences(), kImportFormat))
        format_ = *text;
}

void VLActionImportTagFieldsWindowController::fillControls() {
    sourceFormatTokenField_->setFormatString(sourceFormat_);
    formatTokenField_->setFormatString(format_);
}

// For example, a source format typed with an empty pattern keeps OK disabled.
void VLActionImportTagFieldsWindowController::updateOkButton() {
    okButton()->setEnabled(!sourceFormat_.isEmpty() && !format_.isEmpty());
}

void VLActionImportTagFieldsWindowController::storeLastInput() {
    preferences().setValue(keyOf(kImportSourceFormat), sourceFormat_);
    preferences().setValue(keyOf(kImportFormat), format_);
}

// The action's field member receives the source format string, and its format member receives the
// pattern.
void VLActionImportTagFieldsWindowController::writeAction() {
    action_.field = sourceFormat_;
    action_.format = format_;
}

// The two token fields' histories are renewed one after the other, each with its own current
// value.
void VLActionImportTagFieldsWindowController::renewHistories() {
    storeRenewedHistory(preferences(), kImportSourceHistory, sourceFormat_,
                        sourceFormatTokenField_->formatStrings());
    storeRenewedHistory(preferences(), kImportFormatHistory, format_,
                        formatTokenField_->formatStrings());
}
