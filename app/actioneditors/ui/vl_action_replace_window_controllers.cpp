/*
 * One shared dialog class serves both Replace and Replace with Regular Expression. Each subclass
 * passes a Keys table of preference names and a Settings copy of its action's values, and writes
 * the settings back in writeAction. The regexp variant passes nullptr as its match-word key, which
 * removes the whole-word checkbox and every read or write of that flag. Combo edits reach
 * settings_ through callbacks, while the checkboxes are read only in readControls.
 */
#include "actioneditors/ui/vl_action_replace_window_controllers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "actioneditors/vl_action_editor_inputs.h"
#include "actions/vl_actions.h"
#include "settings/preferences.h"

using namespace vlactioninput;

namespace {

// setValue takes a QString, so key names stored as Latin-1 C strings are converted here.
QString keyOf(const char* key) {
    return QString::fromLatin1(key);
}

}  // namespace

VLActionSearchReplaceWindowController::VLActionSearchReplaceWindowController(
    const Keys& keys, const Settings& settings, const QString& title, const QString& searchLabel,
    bool usePreviousInput, Preferences& preferences, QWidget* parent)
    : VLActionWindowController(preferences, usePreviousInput, title, parent),
      keys_(keys),
      settings_(settings),
      tagFields_(fieldList(FieldListKind::anyField, preferences.tagFieldNames())),
      searchStrings_(loadHistory(preferences, keys.searchHistory)),
      replaceStrings_(loadHistory(preferences, keys.replaceHistory)) {
    fieldComboBox_ = makeFieldComboBox(tagFields_, [this](const QString& text) {
        settings_.field = text;
        updateOkButton();
    });
    searchComboBox_ = makeHistoryComboBox(searchStrings_, [this](const QString& text) {
        settings_.search = text;
        updateOkButton();
    });
    replaceComboBox_ = makeHistoryComboBox(replaceStrings_, [this](const QString& text) {
        settings_.replace = text;
        updateOkButton();
    });
    addRow(tr("Field:"), fieldComboBox_);
    addRow(searchLabel, searchComboBox_);
    addRow(tr("Replace with:"), replaceComboBox_);
    // The match-word checkbox exists only when its key is set; otherwise the pointer stays null
    // and every later use checks it.
    if (keys_.matchWord) {
        matchesWordCheckBox_ = makeCheckBox(tr("Match whole words only"));
        addRow(matchesWordCheckBox_);
    }
    caseSensitiveCheckBox_ = makeCheckBox(tr("Case sensitive"));
    addRow(caseSensitiveCheckBox_);
}

void VLActionSearchReplaceWindowController::restoreLastInput() {
    if (const auto text = storedText(preferences(), keys_.field))
        settings_.field = *text;
    if (const auto text = storedText(preferences(), keys_.search))
        settings_.search = *text;
    if (const auto text = storedText(preferences(), keys_.replace))
        settings_.replace = *text;
    // Without a match-word key the flag keeps the value passed in, false for the regexp variant.
    if (keys_.matchWord)
        settings_.isMatchWord = storedFlag(preferences(), keys_.matchWord);
    settings_.isCaseSensitive = storedFlag(preferences(), keys_.caseSensitive);
}

void VLActionSearchReplaceWindowController::fillControls() {
    showField(fieldComboBox_, settings_.field);
    showField(searchComboBox_, settings_.search);
    showField(replaceComboBox_, settings_.replace);
    if (matchesWordCheckBox_)
        matchesWordCheckBox_->setChecked(settings_.isMatchWord);
    caseSensitiveCheckBox_->setChecked(settings_.isCaseSensitive);
}

void VLActionSearchReplaceWindowController::updateOkButton() {
    // The replacement may be empty, which replaces matches with nothing; only field and search are
    // required.
    okButton()->setEnabled(!settings_.field.isEmpty() && !settings_.search.isEmpty());
}

void VLActionSearchReplaceWindowController::readControls() {
    // Checkbox states are read here, because the text fields already reach settings_ through their
    // callbacks.
    if (matchesWordCheckBox_)
        settings_.isMatchWord = matchesWordCheckBox_->isChecked();
    settings_.isCaseSensitive = caseSensitiveCheckBox_->isChecked();
}

void VLActionSearchReplaceWindowController::storeLastInput() {
    preferences().setValue(keyOf(keys_.field), settings_.field);
    preferences().setValue(keyOf(keys_.search), settings_.search);
    preferences().setValue(keyOf(keys_.replace), settings_.replace);
    if (keys_.matchWord)
        preferences().setValue(keyOf(keys_.matchWord), settings_.isMatchWord);
    preferences().setValue(keyOf(keys_.caseSensitive), settings_.isCaseSensitive);
}

void VLActionSearchReplaceWindowController::renewHistories() {
    // Each history is renewed with its own current text: the search history with the search, the
    // replace history with the replacement.
    storeRenewedHistory(preferences(), keys_.searchHistory, settings_.search, searchStrings_);
    storeRenewedHistory(preferences(), keys_.replaceHistory, settings_.replace, replaceStrings_);
}

void VLActionSearchReplaceWindowController::collectCustomField() {
    // The field may be a name typed by the user rather than one from the list; it is passed to
    // preferences to collect.
    preferences().collectCustomTagFields(settings_.field);
}

// ---- Replace -----------------------------------------------------------------------------------

VLActionReplaceWindowController::VLActionReplaceWindowController(VLActionReplace& action,
                                                                 bool usePreviousInput,
                                                                 Preferences& preferences,
                                                                 QWidget* parent)
    : VLActionSearchReplaceWindowController(
          {"ActionReplaceField", "ActionReplaceOriginal", "ActionReplaceReplace",
           "ActionReplaceMatchWord", "ActionReplaceCaseSensitive", "ActionReplaceOriginalHistory",
           "ActionReplaceReplaceHistory"},
          {action.field, action.original, action.replace, action.isMatchWord,
           action.isCaseSensitive},
          tr("Replace"), tr("Search for:"), usePreviousInput, preferences, parent),
      action_(action) {}

void VLActionReplaceWindowController::writeAction() {
    // The dialog's generic search maps to the action's original text.
    action_.field = settings().field;
    action_.original = settings().search;
    action_.replace = settings().replace;
    action_.isMatchWord = settings().isMatchWord;
    action_.isCaseSensitive = settings().isCaseSensitive;
}

// ---- Replace with a regular expression ---------------------------------------------------------

VLActionRegexpReplaceWindowController::VLActionRegexpReplaceWindowController(
    VLActionRegexpReplace& action, bool usePreviousInput, Preferences& preferences,
    QWidget* parent)
    : VLActionSearchReplaceWindowController(
          {"ActionRegexpField", "ActionRegexpRegexp", "ActionRegexpReplace", nullptr,
           "ActionRegexpCaseSensitive", "ActionRegexpRegexpHistory", "ActionRegexpReplaceHistory"},
          {action.field, action.regexp, action.replacement, false, action.isCaseSensitive},
          tr("Replace with Regular Expression"), tr("Regular expression:"), usePreviousInput,
          preferences, parent),
      action_(action) {}

void VLActionRegexpReplaceWindowController::writeAction() {
    // The search maps to regexp and the replacement to replacement; the regexp action has no
    // match-word flag to write.
    action_.field = settings().field;
    action_.regexp = settings().search;
    action_.replacement = settings().replace;
    action_.isCaseSensitive = settings().isCaseSensitive;
}
