/*
 * Widget tests of the case conversion and code page dialogs. They check which popup entry is
 * selected on opening, coming from the action or from stored last inputs, when OK is enabled, and
 * what OK writes to the action and, when last inputs are used, to the preferences.
 */
#include "actioneditors/ui/vl_action_conversion_window_controllers.h"

#include "app/actioneditors/ui/action_editor_test_support.h"
#include "platform/vl_modal_response.h"

namespace {

using namespace vlactioneditortest;

class ConversionDialogsTest : public ActionEditorTest {};

TEST_F(ConversionDialogsTest, CaseConversionShowsTheActionsTypeAndStoresItsValue) {
    VLActionCaseConversion action;
    action.caseConversionType = VLActionCaseConversionType::lower;
    auto dialog = open<VLActionCaseConversionWindowController>(action, false);
    EXPECT_EQ(dialog->typePopUp()->currentText(), "lower");
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    dialog->fieldComboBox()->setCurrentIndex(2);
    // setCurrentIndex never emits activated, which Qt sends only on a user's choice. The test
    // emits it itself to reach the dialog's handler, which puts _FILENAME into the field.
    dialog->fieldComboBox()->activated(2);
    EXPECT_EQ(dialog->fieldComboBox()->currentText(), "_FILENAME");
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    typeInto(dialog->fieldComboBox(), "");
    EXPECT_FALSE(dialog->okButton()->isEnabled());

    typeInto(dialog->fieldComboBox(), "TITLE");
    dialog->typePopUp()->setCurrentIndex(1);
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(action.caseConversionType, VLActionCaseConversionType::upper);
    // This dialog does not use last inputs, so OK leaves the preferences empty.
    EXPECT_FALSE(has("ActionCaseConversionType"));

    auto reused = open<VLActionCaseConversionWindowController>(action, true);
    typeInto(reused->fieldComboBox(), "TITLE");
    reused->typePopUp()->setCurrentIndex(1);
    ASSERT_EQ(runAndEnd(*reused, Ending::ok), vlmodal::okResponse);
    // Popup index 1, Upper Case, is stored as 2, the value of the action's type and not the popup
    // index.
    EXPECT_EQ(preferences().storedInteger("ActionCaseConversionType"), 2);
    EXPECT_EQ(stored("ActionCaseConversionField").toString(), "TITLE");
}

TEST_F(ConversionDialogsTest, StoredCaseTypesOutsideUpperAndLowerOpenMixed) {
    // Each of these stored values, a number outside upper and lower or a string, opens on Mixed
    // Case and not on the action's lower.
    for (const QVariant& stored : {QVariant(1), QVariant(0), QVariant(7), QVariant("abc")}) {
        store("ActionCaseConversionType", stored);
        VLActionCaseConversion action;
        action.caseConversionType = VLActionCaseConversionType::lower;
        auto dialog = open<VLActionCaseConversionWindowController>(action, true);
        EXPECT_EQ(dialog->typePopUp()->currentText(), "Mixed Case") << stored.toString().toStdString();
    }
}

TEST_F(ConversionDialogsTest, CodePageRestoresOnlyAStoredEncodingOfOneOrMore) {
    VLActionConvertCodepage action;  // holds 0, which no code page carries
    auto first = open<VLActionConvertCodepageWindowController>(action, true);
    EXPECT_EQ(first->codepagePopUp()->count(), 5);
    EXPECT_EQ(first->codepagePopUp()->currentText(), "Windows 1250 (Central Europe)");
    typeInto(first->fieldComboBox(), "ALBUM");
    ASSERT_EQ(runAndEnd(*first, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(action.encoding, 15u);  // what was shown is what is confirmed

    // A stored 0 is ignored, so the action's encoding picks the entry. A stored 12 afterwards
    // outranks the action.
    store("ActionConvertCodepageEncoding", 0);
    action.encoding = 11;
    auto ignoring = open<VLActionConvertCodepageWindowController>(action, true);
    EXPECT_EQ(ignoring->codepagePopUp()->currentText(), "Windows 1251 (Cyrillic)");

    store("ActionConvertCodepageEncoding", 12);
    auto restoring = open<VLActionConvertCodepageWindowController>(action, true);
    EXPECT_EQ(restoring->codepagePopUp()->currentText(), "Windows 1252 (Western)");
    // ALBUM comes back from the field key that the first OK stored.
    EXPECT_EQ(restoring->fieldComboBox()->currentText(), "ALBUM");
}

}  // namespace
