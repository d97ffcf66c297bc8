/*
 * Implements three cover dialogs. Import Cover and Export Cover share
 * `VLActionCoverFileWindowController`, which holds the format, type and flag, restores and stores
 * them under keys each subclass supplies, and renews the format history; the subclasses copy those
 * three values into their own action. Set Cover Properties keeps its state in
 * `CoverPropertiesInputs`, updated by control signals as they fire, with no `readControls`
 * override. There, a valueless first item in a pop-up means "keep" or "all covers".
 */
#include "actioneditors/ui/vl_action_cover_window_controllers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "conversions/ui/vl_token_field.h"
#include "settings/preferences.h"
#include "settings/vl_tag_panel_placeholders.h"

using namespace vlactioninput;

namespace {

QString keyOf(const char* key) {
    return QString::fromLatin1(key);
}

// The picture types in the order offered, each with its picture-type number as value; a first
// item without value when `firstTitle` is given.
std::vector<std::pair<QString, QVariant>> coverTypeItems(const QString& firstTitle = {}) {
    std::vector<std::pair<QString, QVariant>> items;
    if (!firstTitle.isEmpty())
        items.emplace_back(firstTitle, QVariant());
    // Each type's value is its `rawValue`, the same number that `selectValue` and `storeLastInput`
    // use.
    for (VLCoverType type : allCoverTypes())
        items.emplace_back(coverTypeDisplayName(type), rawValue(type));
    return items;
}

// Returns nullopt for no selection or for the valueless first item, which is how "keep" and "All
// covers" are told apart from a real type. Otherwise it returns whatever `coverTypeFromRawValue`
// gives.
std::optional<VLCoverType> selectedCoverType(const QComboBox* popUp) {
    if (popUp->currentIndex() < 0)
        return std::nullopt;
    const QVariant value = popUp->currentData();
    if (!value.isValid())
        return std::nullopt;
    return coverTypeFromRawValue(value.toLongLong());
}

}  // namespace

// ---- Import Cover and Export Cover -------------------------------------------------------------

VLActionCoverFileWindowController::VLActionCoverFileWindowController(
    const Keys& keys, const QString& format, VLCoverType type, bool flag, const QString& title,
    const QString& flagTitle, bool usePreviousInput, Preferences& preferences, QWidget* parent)
    : VLActionWindowController(preferences, usePreviousInput, title, parent),
      keys_(keys),
      format_(format),
      coverType_(type),
      flag_(flag) {
    // The callback updates `format_` and OK on every edit of the format string.
    tokenField_ = makeTokenField(keys.history,
                                 {.dummy = false, .extended = true, .information = true,
                                  .functions = true},
                                 [this](const QString& text) {
                                     format_ = text;
                                     updateOkButton();
                                 });
    typePopUp_ = makePopUp(coverTypeItems());
    checkBox_ = makeCheckBox(flagTitle);
    addRow(tr("File name:"), tokenField_);
    addRow(tr("Cover type:"), typePopUp_);
    addRow(checkBox_);
    setMinimumWidth(560);
}

void VLActionCoverFileWindowController::restoreLastInput() {
    // The format is replaced only when stored text exists.
    if (const auto text = storedText(preferences(), keys_.format))
        format_ = *text;
    // The flag is always overwritten with whatever `storedFlag` returns.
    flag_ = storedFlag(preferences(), keys_.flag);
    // The type is replaced only when the stored number maps to a cover type.
    if (const auto type = coverTypeFromStored(storedNumber(preferences(), keys_.type)))
        coverType_ = *type;
}

void VLActionCoverFileWindowController::fillControls() {
    selectValue(typePopUp_, rawValue(coverType_));
    tokenField_->setFormatString(format_);
    checkBox_->setChecked(flag_);
}

void VLActionCoverFileWindowController::updateOkButton() {
    okButton()->setEnabled(!format_.isEmpty());
}

// The type is read also while its pop-up is disabled.
void VLActionCoverFileWindowController::readControls() {
    // The previous type is kept when nothing is selected.
    if (const auto type = selectedCoverType(typePopUp_))
        coverType_ = *type;
    flag_ = checkBox_->isChecked();
}

void VLActionCoverFileWindowController::storeLastInput() {
    preferences().setValue(keyOf(keys_.format), format_);
    // The type is stored as its raw picture-type number, which `coverTypeFromStored` reads back.
    preferences().setValue(keyOf(keys_.type), rawValue(coverType_));
    preferences().setValue(keyOf(keys_.flag), flag_);
}

void VLActionCoverFileWindowController::renewHistories() {
    // Stores the current format together with the token field's format strings under the history
    // key.
    storeRenewedHistory(preferences(), keys_.history, format_, tokenField_->formatStrings());
}

VLActionImportCoverWindowController::VLActionImportCoverWindowController(
    VLActionImportCover& action, bool usePreviousInput, Preferences& preferences, QWidget* parent)
    : VLActionCoverFileWindowController(
          {"ActionImportCoverFormat", "ActionImportCoverType", "ActionImportCoverRemove",
           "ActionImportCoverHistory"},
          action.field, action.coverType, action.isRemoveCovers, tr("Import Cover"),
          tr("Remove existing covers"), usePreviousInput, preferences, parent),
      action_(action) {}

void VLActionImportCoverWindowController::writeAction() {
    action_.field = format();
    action_.coverType = coverType();
    action_.isRemoveCovers = flag();
}

VLActionExportCoverWindowController::VLActionExportCoverWindowController(
    VLActionExportCover& action, bool usePreviousInput, Preferences& preferences, QWidget* parent)
    : VLActionCoverFileWindowController(
          {"ActionExportCoverFormat", "ActionExportCoverType", "ActionExportCoverOnlyType",
           "ActionExportCoverHistory"},
          action.field, action.coverType, action.isOnlyType, tr("Export Cover"),
          tr("Only covers of this type"), usePreviousInput, preferences, parent),
      action_(action) {}

void VLActionExportCoverWindowController::fillControls() {
    VLActionCoverFileWindowController::fillControls();
    // The type pop-up is enabled only while "only this type" is checked. The connection keeps it
    // in step afterwards and, being made after the base fill, is not fired by it.
    typePopUp()->setEnabled(flag());
    connect(onlyTypeCheckBox(), &QCheckBox::toggled, typePopUp(), &QWidget::setEnabled);
}

void VLActionExportCoverWindowController::writeAction() {
    action_.field = format();
    action_.coverType = coverType();
    action_.isOnlyType = flag();
}

// ---- Set Cover Properties ----------------------------------------------------------------------

VLActionCoverPropertiesWindowController::VLActionCoverPropertiesWindowController(
    VLActionCoverProperties& action, bool usePreviousInput, Preferences& preferences,
    QWidget* parent)
    : VLActionWindowController(preferences, usePreviousInput, tr("Set Cover Properties"), parent),
      action_(action) {
    // The inputs start from the action; `restoreLastInput` may replace them before `fillControls`
    // shows them.
    inputs_.isSetCoverType = action.isSetCoverType;
    inputs_.coverType = action.coverType;
    inputs_.isSetCoverDescription = action.isSetCoverDescription;
    inputs_.coverDescription = action.field;
    inputs_.isSetForAll = action.isSetForAll;
    inputs_.forCoverType = action.forCoverType;

    // The first item has no value, so choosing it sets `isSetCoverType` to false in
    // `coverTypeChanged`.
    typePopUp_ = makePopUp(coverTypeItems(tagPanelKeepText()));
    descriptionComboBox_ = new QComboBox(this);
    descriptionComboBox_->setEditable(true);
    // NoInsert keeps typed text from being added as an item, and with no completer, typing is not
    // completed into the keep text.
    descriptionComboBox_->setInsertPolicy(QComboBox::NoInsert);
    descriptionComboBox_->setCompleter(nullptr);
    descriptionComboBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The keep text is the only item, at index 0, which `fillControls` selects when the
    // description is not being set.
    descriptionComboBox_->addItem(tagPanelKeepText());
    // The valueless "All covers" item makes `forCoverTypeChanged` set `isSetForAll`.
    forTypePopUp_ = makePopUp(coverTypeItems(tr("All covers")));
    addRow(tr("Cover type:"), typePopUp_);
    addRow(tr("Description:"), descriptionComboBox_);
    addRow(tr("For:"), forTypePopUp_);
}

void VLActionCoverPropertiesWindowController::restoreLastInput() {
    inputs_.restore(preferences());
}

void VLActionCoverPropertiesWindowController::fillControls() {
    if (inputs_.isSetCoverDescription)
        showField(descriptionComboBox_, inputs_.coverDescription);
    else
        descriptionComboBox_->setCurrentIndex(0);
    if (inputs_.isSetCoverType)
        selectValue(typePopUp_, rawValue(inputs_.coverType));
    else
        typePopUp_->setCurrentIndex(0);
    if (inputs_.isSetForAll)
        forTypePopUp_->setCurrentIndex(0);
    else
        selectValue(forTypePopUp_, rawValue(inputs_.forCoverType));

    // The handlers are connected after filling, so filling does not fire them and `inputs_` keeps
    // the restored values.
    connect(typePopUp_, &QComboBox::currentIndexChanged, this,
            &VLActionCoverPropertiesWindowController::coverTypeChanged);
    connect(forTypePopUp_, &QComboBox::currentIndexChanged, this,
            &VLActionCoverPropertiesWindowController::forCoverTypeChanged);
    connect(descriptionComboBox_, &QComboBox::editTextChanged, this,
            &VLActionCoverPropertiesWindowController::descriptionTextChanged);
}

void VLActionCoverPropertiesWindowController::coverTypeChanged() {
    const std::optional<VLCoverType> type = selectedCoverType(typePopUp_);
    inputs_.isSetCoverType = type.has_value();
    // Falling back to the first cover type keeps `coverType` a valid type while `isSetCoverType`
    // is false. For example, choosing the keep item stores `allCoverTypes().front()`.
    inputs_.coverType = type.value_or(allCoverTypes().front());
    updateOkButton();
}

void VLActionCoverPropertiesWindowController::forCoverTypeChanged() {
    const std::optional<VLCoverType> type = selectedCoverType(forTypePopUp_);
    // "All covers" yields no type, so `isSetForAll` becomes true and `forCoverType` falls back to
    // the first type.
    inputs_.isSetForAll = !type.has_value();
    inputs_.forCoverType = type.value_or(allCoverTypes().front());
    updateOkButton();
}

// Typing "< keep >", or choosing it, keeps the descriptions; any other text, the empty text
// included, sets them.
void VLActionCoverPropertiesWindowController::descriptionTextChanged(const QString& text) {
    inputs_.coverDescription = text;
    inputs_.isSetCoverDescription = text != tagPanelKeepText();
    updateOkButton();
}

// The for-type choice alone changes nothing.
void VLActionCoverPropertiesWindowController::updateOkButton() {
    okButton()->setEnabled(inputs_.isSetCoverType || inputs_.isSetCoverDescription);
}

void VLActionCoverPropertiesWindowController::storeLastInput() {
    // Because no `readControls` override exists, what is stored here is exactly what the change
    // handlers last wrote into `inputs_`.
    inputs_.store(preferences());
}

void VLActionCoverPropertiesWindowController::writeAction() {
    action_.isSetCoverType = inputs_.isSetCoverType;
    action_.coverType = inputs_.coverType;
    action_.isSetCoverDescription = inputs_.isSetCoverDescription;
    action_.field = inputs_.coverDescription;
    action_.isSetForAll = inputs_.isSetForAll;
    action_.forCoverType = inputs_.forCoverType;
}
