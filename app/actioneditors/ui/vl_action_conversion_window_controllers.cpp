/*
 * Implements two small dialogs that share one pattern. Each copies the action's field and choice
 * into members, may overwrite them from preferences under fixed keys, shows them in a field combo
 * box and a pop-up, and writes them back into the action. Field edits update `field_` and OK at
 * once through the combo box callback, while the pop-up is read only in `readControls`. OK
 * requires a non-empty field, and `collectCustomField` passes that field on to the preferences.
 */
#include "actioneditors/ui/vl_action_conversion_window_controllers.h"

#include <QComboBox>
#include <QPushButton>

#include "actioneditors/vl_action_editor_inputs.h"
#include "settings/preferences.h"

using namespace vlactioninput;

namespace {

// These are the preference keys under which the last inputs are stored and from which they are
// restored.
constexpr const char* kCaseConversionField = "ActionCaseConversionField";
constexpr const char* kCaseConversionType = "ActionCaseConversionType";
constexpr const char* kConvertCodepageField = "ActionConvertCodepageField";
constexpr const char* kConvertCodepageEncoding = "ActionConvertCodepageEncoding";

QString keyOf(const char* key) {
    return QString::fromLatin1(key);
}

// The items are offered in the order mixed, upper, lower. Each value is a qint64 so that
// `readControls` reads it back with `toLongLong`.
std::vector<std::pair<QString, QVariant>> caseConversionItems() {
    std::vector<std::pair<QString, QVariant>> items;
    for (VLActionCaseConversionType type :
         {VLActionCaseConversionType::mixed, VLActionCaseConversionType::upper,
          VLActionCaseConversionType::lower})
        items.emplace_back(caseConversionTypeDisplayName(type), qint64(type));
    return items;
}

// Adds one item per entry of `codePages()` in that order. Each value is the quint64 encoding,
// which `readControls` reads back with `toULongLong`.
std::vector<std::pair<QString, QVariant>> codePageItems() {
    std::vector<std::pair<QString, QVariant>> items;
    for (const VLCodePage& page : codePages())
        items.emplace_back(QString::fromLatin1(page.name), quint64(page.encoding));
    return items;
}

}  // namespace

// ---- Case conversion ---------------------------------------------------------------------------

VLActionCaseConversionWindowController::VLActionCaseConversionWindowController(
    VLActionCaseConversion& action, bool usePreviousInput, Preferences& preferences,
    QWidget* parent)
    : VLActionWindowController(preferences, usePreviousInput, tr("Case Conversion"), parent),
      action_(action),
      field_(action.field),
      caseConversionType_(action.caseConversionType),
      tagFields_(fieldList(FieldListKind::anyField, preferences.tagFieldNames())) {
    // The callback runs on each text change, so `field_` and OK always follow the text typed or
    // chosen.
    fieldComboBox_ = makeFieldComboBox(tagFields_, [this](const QString& text) {
        field_ = text;
        updateOkButton();
    });
    typePopUp_ = makePopUp(caseConversionItems());
    addRow(tr("Field:"), fieldComboBox_);
    addRow(tr("Convert to:"), typePopUp_);
}

void VLActionCaseConversionWindowController::restoreLastInput() {
    // The field is replaced only when stored text exists.
    if (const auto text = storedText(preferences(), kCaseConversionField))
        field_ = *text;
    // Unlike the field, the type is always overwritten with whatever
    // `caseConversionTypeFromStored` returns for the stored number.
    caseConversionType_ =
        caseConversionTypeFromStored(storedNumber(preferences(), kCaseConversionType));
}

void VLActionCaseConversionWindowController::fillControls() {
    showField(fieldComboBox_, field_);
    selectValue(typePopUp_, qint64(caseConversionType_));
}

void VLActionCaseConversionWindowController::updateOkButton() {
    okButton()->setEnabled(!field_.isEmpty());
}

void VLActionCaseConversionWindowController::readControls() {
    // The type is kept when nothing is selected or when the raw value is not accepted as a case
    // conversion type.
    if (const auto value = selectedValue(typePopUp_)) {
        if (const auto type = fromRawSetting(value->toLongLong(),
                                             static_cast<VLActionCaseConversionType*>(nullptr)))
            caseConversionType_ = *type;
    }
}

void VLActionCaseConversionWindowController::storeLastInput() {
    preferences().setValue(keyOf(kCaseConversionField), field_);
    // The type is stored as a qint64, the same number form that `restoreLastInput` reads back
    // through `storedNumber`.
    preferences().setValue(keyOf(kCaseConversionType), qint64(caseConversionType_));
}

void VLActionCaseConversionWindowController::writeAction() {
    action_.field = field_;
    action_.caseConversionType = caseConversionType_;
}

void VLActionCaseConversionWindowController::collectCustomField() {
    preferences().collectCustomTagFields(field_);
}

// ---- Convert codepage --------------------------------------------------------------------------

VLActionConvertCodepageWindowController::VLActionConvertCodepageWindowController(
    VLActionConvertCodepage& action, bool usePreviousInput, Preferences& preferences,
    QWidget* parent)
    : VLActionWindowController(preferences, usePreviousInput, tr("Convert Codepage"), parent),
      action_(action),
      field_(action.field),
      encoding_(action.encoding),
      tagFields_(fieldList(FieldListKind::anyField, preferences.tagFieldNames())) {
    fieldComboBox_ = makeFieldComboBox(tagFields_, [this](const QString& text) {
        field_ = text;
        updateOkButton();
    });
    codepagePopUp_ = makePopUp(codePageItems());
    addRow(tr("Field:"), fieldComboBox_);
    addRow(tr("Codepage:"), codepagePopUp_);
}

void VLActionConvertCodepageWindowController::restoreLastInput() {
    if (const auto text = storedText(preferences(), kConvertCodepageField))
        field_ = *text;
    // The encoding is replaced only when `encodingFromStored` yields a value.
    if (const auto encoding = encodingFromStored(storedNumber(preferences(), kConvertCodepageEncoding)))
        encoding_ = *encoding;
}

// An encoding that no code page carries (a new action holds 0) shows the first code page, and OK
// confirms what is shown.
void VLActionConvertCodepageWindowController::fillControls() {
    showField(fieldComboBox_, field_);
    selectValue(codepagePopUp_, quint64(encoding_));
    if (codepagePopUp_->currentIndex() < 0)
        codepagePopUp_->setCurrentIndex(0);
}

void VLActionConvertCodepageWindowController::updateOkButton() {
    okButton()->setEnabled(!field_.isEmpty());
}

void VLActionConvertCodepageWindowController::readControls() {
    // With no selection the previous encoding is kept.
    if (const auto value = selectedValue(codepagePopUp_))
        encoding_ = value->toULongLong();
}

void VLActionConvertCodepageWindowController::storeLastInput() {
    preferences().setValue(keyOf(kConvertCodepageField), field_);
    // The raw encoding is stored as is and is read back through `encodingFromStored`.
    preferences().setValue(keyOf(kConvertCodepageEncoding), encoding_);
}

void VLActionConvertCodepageWindowController::writeAction() {
    action_.field = field_;
    action_.encoding = encoding_;
}

void VLActionConvertCodepageWindowController::collectCustomField() {
    preferences().collectCustomTagFields(field_);
}
