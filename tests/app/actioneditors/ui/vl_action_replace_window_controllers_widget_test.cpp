/*
 * Widget tests for the plain and regular-expression replace dialogs. The fixture holds one
 * VLActionReplace that every dialog in a test edits, so results can be read after each dialog
 * ends. The tests check which inputs enable OK: a non-blank field and a non-empty search text.
 * They also check how field text is trimmed while search text is kept as typed, how typing
 * completes field names, and what confirming writes. Histories are written on every OK, but last
 * inputs are stored only when the dialog was opened with usePreviousInput set. Cancel, Escape and
 * the close button leave action, histories and stored keys untouched.
 */
#include "actioneditors/ui/vl_action_replace_window_controllers.h"

#include <QCheckBox>

#include "actions/vl_actions.h"
#include "app/actioneditors/ui/action_editor_test_support.h"
#include "platform/vl_modal_response.h"

namespace {

using namespace vlactioneditortest;

class ReplaceDialogTest : public ActionEditorTest {
protected:
    // Passes the fixture's action_, so the dialog writes its result into the member the test then
    // inspects.
    std::unique_ptr<VLActionReplaceWindowController> openReplace(bool usePreviousInput) {
        return open<VLActionReplaceWindowController>(action_, usePreviousInput);
    }
    VLActionReplace action_;
};

TEST_F(ReplaceDialogTest, OkNeedsAFieldAndASearchTextTakenAsTyped) {
    auto dialog = openReplace(false);
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    // The field list starts with the special _ALL entry before the tag field names.
    EXPECT_EQ(dialog->fieldComboBox()->itemText(0), "_ALL");

    typeInto(dialog->fieldComboBox(), "   ");
    typeInto(dialog->originalComboBox(), " a");
    EXPECT_FALSE(dialog->okButton()->isEnabled());  // a field of blanks is no field
    // The field is trimmed of spaces and the line break, so "  TITLE\n" ends up as "TITLE",
    // whereas the search text " a " keeps its spaces.
    dialog->fieldComboBox()->setEditText("  TITLE\n");  // pasted with a line break
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    // An empty search text disables OK even though a replacement is typed.
    typeInto(dialog->originalComboBox(), "");
    typeInto(dialog->replaceComboBox(), "x");
    EXPECT_FALSE(dialog->okButton()->isEnabled());  // the replacement alone is not enough

    typeInto(dialog->originalComboBox(), " a ");
    typeInto(dialog->replaceComboBox(), "");
    ASSERT_TRUE(dialog->okButton()->isEnabled());
    EXPECT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(action_.field, "TITLE");
    EXPECT_EQ(action_.original, " a ");
    EXPECT_EQ(action_.replace, "");
    // Opened from a group: the histories renew (the empty replacement included), the last
    // inputs stay unwritten.
    EXPECT_EQ(history("ActionReplaceOriginalHistory"), QStringList{" a "});
    EXPECT_EQ(history("ActionReplaceReplaceHistory"), QStringList{""});
    EXPECT_FALSE(has("ActionReplaceOriginal"));
    EXPECT_FALSE(has("ActionReplaceField"));
}

TEST_F(ReplaceDialogTest, TypingCompletesFieldNamesInPlace) {
    auto dialog = openReplace(false);
    // Completion ignores letter case: "ar" becomes "ARTIST", and "_a" becomes "_ALL".
    typeInto(dialog->fieldComboBox(), "ar");
    EXPECT_EQ(dialog->fieldComboBox()->currentText(), "ARTIST");
    typeInto(dialog->fieldComboBox(), "_a");
    EXPECT_EQ(dialog->fieldComboBox()->currentText(), "_ALL");
    typeInto(dialog->originalComboBox(), "x");
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(action_.field, "_ALL");
    // A special entry is never collected as a custom field.
    EXPECT_FALSE(preferences().customTagFields().contains("_ALL"));
}

TEST_F(ReplaceDialogTest, ConfirmingWithLastInputsStoresThemAndRenewsTheHistories) {
    // The original history holds three entries and the replacement history one.
    storeHistory("ActionReplaceOriginalHistory", {"b", "a", "c"});
    storeHistory("ActionReplaceReplaceHistory", {"r"});
    auto dialog = openReplace(true);
    // The history lists newest first; choosing one copies it unchanged.
    ASSERT_EQ(dialog->originalComboBox()->count(), 3);
    dialog->originalComboBox()->setFocus();
    // Index 1 is "a". After OK, "a" moves to the front, giving {"a","b","c"}, and the empty
    // replacement is pushed in front of "r".
    dialog->originalComboBox()->setCurrentIndex(1);
    typeInto(dialog->fieldComboBox(), "TITLE");
    dialog->matchesWordCheckBox()->setChecked(true);
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(history("ActionReplaceOriginalHistory"), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(history("ActionReplaceReplaceHistory"), (QStringList{"", "r"}));
    EXPECT_EQ(stored("ActionReplaceOriginal").toString(), "a");
    EXPECT_EQ(stored("ActionReplaceField").toString(), "TITLE");
    // The match-word option is stored as a flag and also copied onto the action, while the
    // untouched case option stays off.
    EXPECT_TRUE(preferences().boolForKey("ActionReplaceMatchWord"));
    EXPECT_TRUE(action_.isMatchWord);
    EXPECT_FALSE(action_.isCaseSensitive);
}

// A stored field "COMMENT" wins over the action's "ALBUM". The original text has no stored key, so
// the action's "kept" shows. The options have no stored keys and read as unchecked, even though
// the action had both set.
TEST_F(ReplaceDialogTest, LastInputsReplaceTheActionsValuesAndMissingOptionsReadOff) {
    action_.field = "ALBUM";
    action_.original = "kept";
    action_.isMatchWord = true;
    action_.isCaseSensitive = true;
    store("ActionReplaceField", "COMMENT");
    auto dialog = openReplace(true);
    EXPECT_EQ(dialog->fieldComboBox()->currentText(), "COMMENT");
    EXPECT_EQ(dialog->originalComboBox()->currentText(), "kept");
    EXPECT_FALSE(dialog->matchesWordCheckBox()->isChecked());
    EXPECT_FALSE(dialog->caseSensitiveCheckBox()->isChecked());
    EXPECT_TRUE(dialog->okButton()->isEnabled());
}

TEST_F(ReplaceDialogTest, CancelEscapeAndTheCloseButtonChangeNothing) {
    storeHistory("ActionReplaceOriginalHistory", {"old"});
    // Cancel and Escape both give the cancel response, while the window's close button gives the
    // stop response.
    const std::pair<Ending, int> endings[] = {{Ending::cancel, vlmodal::cancelResponse},
                                              {Ending::escape, vlmodal::cancelResponse},
                                              {Ending::closeButton, vlmodal::stopResponse}};
    // action_ is shared across the iterations, so each one also checks that the earlier endings
    // left it empty.
    for (const auto& [ending, response] : endings) {
        auto dialog = openReplace(true);
        typeInto(dialog->fieldComboBox(), "TITLE");
        typeInto(dialog->originalComboBox(), "new");
        dialog->caseSensitiveCheckBox()->setChecked(true);
        EXPECT_EQ(runAndEnd(*dialog, ending), response);
        EXPECT_EQ(action_.field, "");
        EXPECT_FALSE(action_.isCaseSensitive);
        EXPECT_EQ(history("ActionReplaceOriginalHistory"), QStringList{"old"});
        EXPECT_FALSE(has("ActionReplaceField"));
    }
}

TEST_F(ReplaceDialogTest, TheRegularExpressionDialogKeepsItsOwnHistories) {
    VLActionRegexpReplace action;
    auto dialog = open<VLActionRegexpReplaceWindowController>(action, true);
    // The regular-expression dialog has no match-word option, and its accessor returns nullptr.
    EXPECT_EQ(dialog->matchesWordCheckBox(), nullptr);
    typeInto(dialog->fieldComboBox(), "TITLE");
    // The trailing space in the pattern is kept as typed, as the check on the action shows.
    typeInto(dialog->regexpComboBox(), "^(.*)$ ");
    typeInto(dialog->replaceComboBox(), "$1");
    dialog->caseSensitiveCheckBox()->setChecked(true);
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(action.regexp, "^(.*)$ ");
    EXPECT_EQ(action.replacement, "$1");
    EXPECT_TRUE(action.isCaseSensitive);
    // Pattern and replacement are kept under the regular-expression dialog's own keys, apart from
    // the plain replace key checked below.
    EXPECT_EQ(history("ActionRegexpRegexpHistory"), QStringList{"^(.*)$ "});
    EXPECT_EQ(stored("ActionRegexpReplace").toString(), "$1");
    EXPECT_EQ(history("ActionReplaceOriginalHistory"), QStringList{"<none>"});
}

}  // namespace
