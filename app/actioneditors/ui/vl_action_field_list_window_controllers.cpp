/*
 * Implements the five field-list settings dialogs in two families built on
 * VLActionWindowController. Each dialog keeps its settings in value members seeded from the action
 * at construction, and restoreLastInput may replace them from preferences. fillControls pushes
 * them into widgets, and widget callbacks keep them current while calling updateOkButton.
 * storeLastInput writes them to preferences and writeAction writes them back to the action. The
 * field-combo family exposes restoreField, showFieldText and storeField helpers, which each
 * subclass calls from its own hook overrides. The token family does all four input hooks itself
 * and leaves only the OK rule and writeAction to subclasses.
 */
#include "actioneditors/ui/vl_action_field_list_window_controllers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "actioneditors/vl_action_editor_inputs.h"
#include "conversions/ui/vl_token_field.h"
#include "settings/preferences.h"

using namespace vlactioninput;

namespace {

// Turns a key constant into a QString through Latin-1. Every key in this file is a plain ASCII
// literal, so nothing is lost.
QString keyOf(const char* key) {
    return QString::fromLatin1(key);
}

}  // namespace

// ---- Token-field dialogs -----------------------------------------------------------------------

VLActionFieldsTokenWindowController::VLActionFieldsTokenWindowController(
    const Keys& keys, const QString& fields, bool covers, const QString& title,
    const QString& coversTitle, bool usePreviousInput, Preferences& preferences, QWidget* parent)
    : VLActionWindowController(preferences, usePreviousInput, title, parent),
      keys_(keys),
      fields_(fields),
      covers_(covers) {
    // The history key is nullptr, so this token field keeps no history. Its callback mirrors every
    // edit into fields_ and rechecks OK, which is why readControls never has to read the token
    // field.
    fieldsTokenField_ = makeTokenField(nullptr,
                                       {.dummy = false, .extended = true, .information = false,
                                        .functions = false},
                                       [this](const QString& format) {
                                           fields_ = format;
                                           updateOkButton();
                                       });
    // The toggle handler keeps covers_ current as the box changes, so the OK rule can look at it
    // before the dialog closes.
    coversCheckBox_ = makeCheckBox(coversTitle);
    connect(coversCheckBox_, &QCheckBox::toggled, this, [this](bool on) {
        covers_ = on;
        updateOkButton();
    });
    addRow(tr("Fields:"), fieldsTokenField_);
    addRow(coversCheckBox_);
    setMinimumWidth(520);
}

// The fields text is replaced only if a stored value exists. The covers flag is always overwritten
// with whatever storedFlag returns, even when nothing was stored.
void VLActionFieldsTokenWindowController::restoreLastInput() {
    if (const auto text = storedText(preferences(), keys_.fields))
        fields_ = *text;
    covers_ = storedFlag(preferences(), keys_.covers);
}

void VLActionFieldsTokenWindowController::fillControls() {
    fieldsTokenField_->setFormatString(fields_);
    coversCheckBox_->setChecked(covers_);
}

// Only the check box is read back here, because fields_ is already kept current by the token
// field's callback.
void VLActionFieldsTokenWindowController::readControls() {
    covers_ = coversCheckBox_->isChecked();
}

// Saves both values under the subclass's own Keys, so Remove Fields and Remove Fields Except
// remember their inputs separately.
void VLActionFieldsTokenWindowController::storeLastInput() {
    preferences().setValue(keyOf(keys_.fields), fields_);
    preferences().setValue(keyOf(keys_.covers), covers_);
}

// The initial values come from action.field and action.isRemoveCovers, and the pair of literals
// are this dialog's preference keys.
VLActionRemoveFieldsWindowController::VLActionRemoveFieldsWindowController(
    VLActionRemoveFields& action, bool usePreviousInput, Preferences& preferences,
    QWidget* parent)
    : VLActionFieldsTokenWindowController(
          {"ActionRemoveFieldsFields", "ActionRemoveFieldsCover"}, action.field,
          action.isRemoveCovers, tr("Remove Fields"), tr("Remove covers"), usePreviousInput,
          preferences, parent),
      action_(action) {}

// Removing only the covers is a task of its own.
void VLActionRemoveFieldsWindowController::updateOkButton() {
    // For example, an empty list with Remove covers checked enables OK, while an empty list with
    // the box unchecked disables it.
    okButton()->setEnabled(!fields().isEmpty() || isCoversChecked());
}

void VLActionRemoveFieldsWindowController::writeAction() {
    action_.field = fields();
    action_.isRemoveCovers = isCoversChecked();
}

// Same layout as Remove Fields, but here the check box stands for action.isKeepCovers and it uses
// its own pair of keys.
VLActionRemoveExceptWindowController::VLActionRemoveExceptWindowController(
    VLActionRemoveExcept& action, bool usePreviousInput, Preferences& preferences,
    QWidget* parent)
    : VLActionFieldsTokenWindowController(
          {"ActionRemoveFieldsExceptFields", "ActionRemoveFieldsExceptCover"}, action.field,
          action.isKeepCovers, tr("Remove Fields Except"), tr("Keep covers"), usePreviousInput,
          preferences, parent),
      action_(action) {}

// An empty list keeps nothing: every field goes.
void VLActionRemoveExceptWindowController::updateOkButton() {
    okButton()->setEnabled(true);
}

void VLActionRemoveExceptWindowController::writeAction() {
    action_.field = fields();
    action_.isKeepCovers = isCoversChecked();
}

// ---- Field-combo dialogs -----------------------------------------------------------------------

VLActionFieldComboWindowController::VLActionFieldComboWindowController(
    const char* fieldKey, const QString& field, const QString& title, bool usePreviousInput,
    Preferences& preferences, QWidget* parent)
    : VLActionWindowController(preferences, usePreviousInput, title, parent),
      fieldKey_(fieldKey),
      field_(field),
      tagFields_(fieldList(FieldListKind::allFields, preferences.tagFieldNames())) {
    // tagFields_ is declared, and so initialized, before this runs, so the combo box is filled
    // from the complete list built in the initializer. Picking or typing a field updates field_ at
    // once and rechecks OK.
    fieldComboBox_ = makeFieldComboBox(tagFields_, [this](const QString& text) {
        field_ = text;
        updateOkButton();
    });
    addRow(tr("Field:"), fieldComboBox_);
}

// Replaces field_ only when a stored value exists, otherwise keeping the action's value.
void VLActionFieldComboWindowController::restoreField() {
    if (const auto text = storedText(preferences(), fieldKey_))
        field_ = *text;
}

void VLActionFieldComboWindowController::showFieldText() {
    showField(fieldComboBox_, field_);
}

// Saves under the key the subclass passed to the constructor.
void VLActionFieldComboWindowController::storeField() {
    preferences().setValue(keyOf(fieldKey_), field_);
}

// Hands the chosen field to preferences.collectCustomTagFields as this dialog's collectCustomField
// override.
void VLActionFieldComboWindowController::collectCustomField() {
    preferences().collectCustomTagFields(field_);
}

namespace {
// One key is shared by restoreLastInput and storeLastInput, so the two always agree.
constexpr const char* kOnlySameKey = "ActionRemoveDuplicateFieldsOnlySame";
}

// The check box's starting value comes from the wrapped value of action.onlySameContent.
VLActionRemoveDuplicateFieldsWindowController::VLActionRemoveDuplicateFieldsWindowController(
    VLActionRemoveDuplicateFields& action, bool usePreviousInput, Preferences& preferences,
    QWidget* parent)
    : VLActionFieldComboWindowController("ActionRemoveDuplicateFieldsField", action.field,
                                         tr("Remove Duplicate Fields"), usePreviousInput,
                                         preferences, parent),
      action_(action),
      isOnlySameContent_(action.onlySameContent.wrappedValue) {
    // This box is not connected to any handler. Its state is read only in readControls, so it has
    // no effect on OK.
    onlySameContentCheckBox_ = makeCheckBox(tr("Only fields with the same content"));
    addRow(onlySameContentCheckBox_);
}

void VLActionRemoveDuplicateFieldsWindowController::restoreLastInput() {
    restoreField();
    // Overwritten whether or not a flag was stored, unlike the field, which keeps the action's
    // value when nothing is stored.
    isOnlySameContent_ = storedFlag(preferences(), kOnlySameKey);
}

void VLActionRemoveDuplicateFieldsWindowController::fillControls() {
    showFieldText();
    onlySameContentCheckBox_->setChecked(isOnlySameContent_);
}

void VLActionRemoveDuplicateFieldsWindowController::updateOkButton() {
    // OK depends on the field alone, since the check box is valid either way.
    okButton()->setEnabled(!field().isEmpty());
}

void VLActionRemoveDuplicateFieldsWindowController::readControls() {
    isOnlySameContent_ = onlySameContentCheckBox_->isChecked();
}

void VLActionRemoveDuplicateFieldsWindowController::storeLastInput() {
    storeField();
    preferences().setValue(keyOf(kOnlySameKey), isOnlySameContent_);
}

void VLActionRemoveDuplicateFieldsWindowController::writeAction() {
    action_.field = field();
    action_.onlySameContent.wrappedValue = isOnlySameContent_;
}

// Adds a separator line edit under the field combo box. Its preference key is kept apart from the
// field's key.
VLActionSeparatorWindowController::VLActionSeparatorWindowController(
    const char* fieldKey, const char* separatorKey, const QString& field,
    const QString& separator, const QString& title, bool usePreviousInput,
    Preferences& preferences, QWidget* parent)
    : VLActionFieldComboWindowController(fieldKey, field, title, usePreviousInput, preferences,
                                         parent),
      separatorKey_(separatorKey),
      separator_(separator) {
    separatorTextField_ = new QLineEdit(this);
    addRow(tr("Separator:"), separatorTextField_);
}

void VLActionSeparatorWindowController::restoreLastInput() {
    restoreField();
    if (const auto text = storedText(preferences(), separatorKey_))
        separator_ = *text;
}

// The handler is connected only after setText, so filling the control does not run it.
void VLActionSeparatorWindowController::fillControls() {
    showFieldText();
    separatorTextField_->setText(separator_);
    connect(separatorTextField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        separator_ = text;
        updateOkButton();
    });
}

void VLActionSeparatorWindowController::updateOkButton() {
    // A separator of a single space counts as non-empty. For example, field ARTIST with separator
    // " " enables OK, but an empty separator disables it.
    okButton()->setEnabled(!field().isEmpty() && !separator_.isEmpty());
}

// Saves the field and the separator exactly as typed, including spaces.
void VLActionSeparatorWindowController::storeLastInput() {
    storeField();
    preferences().setValue(keyOf(separatorKey_), separator_);
}

VLActionMergeDuplicateFieldsWindowController::VLActionMergeDuplicateFieldsWindowController(
    VLActionMergeDuplicateFields& action, bool usePreviousInput, Preferences& preferences,
    QWidget* parent)
    : VLActionSeparatorWindowController("ActionMergeDuplicateFieldsField",
                                        "ActionMergeDuplicateFieldsSeparator", action.field,
                                        action.separator, tr("Merge Duplicate Fields"),
                                        usePreviousInput, preferences, parent),
      action_(action) {}

// The separator written here is the value mirrored from the line edit, not re-read from the
// widget.
void VLActionMergeDuplicateFieldsWindowController::writeAction() {
    action_.field = field();
    action_.separator = separator();
}

// Same as Merge Duplicate Fields, with the Split Field keys, title and action.
VLActionSplitFieldWindowController::VLActionSplitFieldWindowController(
    VLActionSplitField& action, bool usePreviousInput, Preferences& preferences, QWidget* parent)
    : VLActionSeparatorWindowController("ActionSplitFieldField", "ActionSplitFieldSeparator",
                                        action.field, action.separator, tr("Split Field"),
                                        usePreviousInput, preferences, parent),
      action_(action) {}

void VLActionSplitFieldWindowController::writeAction() {
    action_.field = field();
    action_.separator = separator();
}
