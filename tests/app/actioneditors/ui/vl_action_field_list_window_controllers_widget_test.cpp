/*
 * Widget tests of the field list dialogs (remove fields, remove all except, split, merge and
 * remove duplicate fields). They check when OK is enabled, how typed field lists and separators
 * reach the action and the preferences, which stored keys outrank the action's values, and that
 * Cancel changes nothing.
 */
#include "actioneditors/ui/vl_action_field_list_window_controllers.h"

#include <QCheckBox>

#include "app/actioneditors/ui/action_editor_test_support.h"
#include "app/support/accessibility_walk.h"
#include "conversions/ui/vl_fields_menu.h"
#include "format/vl_converter_service.h"
#include "platform/vl_modal_response.h"

namespace {

using namespace vlactioneditortest;

class FieldListDialogsTest : public ActionEditorTest {};

// Without last inputs the token field shows no history view, and its fields menu offers neither
// information fields nor functions. An empty field list is valid only once the covers box is on.
TEST_F(FieldListDialogsTest, RemoveFieldsNeedsFieldsOrTheCoversBox) {
    VLActionRemoveFields action;
    auto dialog = open<VLActionRemoveFieldsWindowController>(action, false);
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    EXPECT_EQ(dialog->fieldsTokenField()->leftView(), nullptr);  // no history
    EXPECT_FALSE(dialog->fieldsTokenField()->fieldsMenu()->informationFieldsEnabled());
    EXPECT_FALSE(dialog->fieldsTokenField()->fieldsMenu()->functionsEnabled());
    QTest::mouseClick(dialog->removeCoversCheckBox(), Qt::LeftButton);
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(action.field, "");
    EXPECT_TRUE(action.isRemoveCovers);
}

TEST_F(FieldListDialogsTest, TheCoversBoxToggledByItsAccessibilityActionCounts) {
    VLActionRemoveFields action;
    auto dialog = open<VLActionRemoveFieldsWindowController>(action, false);
    // Toggling through accessibility must reach the same handler as a mouse click, or OK would
    // stay disabled.
    ASSERT_TRUE(vltest::toggleByAccessibility(dialog->removeCoversCheckBox()));
    ASSERT_TRUE(dialog->okButton()->isEnabled());
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_TRUE(action.isRemoveCovers);
}

// The typed text is stored as it stands. On reopening, the token field splits it into two
// placeholder tokens that format back to the same string.
TEST_F(FieldListDialogsTest, AFieldListRoundTripsAsPlaceholders) {
    VLActionRemoveFields action;
    auto dialog = open<VLActionRemoveFieldsWindowController>(action, true);
    typeInto(dialog->fieldsTokenField(), "%COMMENT%%LYRICS%");
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(action.field, "%COMMENT%%LYRICS%");
    EXPECT_EQ(stored("ActionRemoveFieldsFields").toString(), "%COMMENT%%LYRICS%");
    // The covers box was never touched, so its key reads false.
    EXPECT_FALSE(preferences().boolForKey("ActionRemoveFieldsCover"));

    auto again = open<VLActionRemoveFieldsWindowController>(action, true);
    const std::vector<Token> tokens = again->fieldsTokenField()->tokens();
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_TRUE(tokens[0].isPlaceholder);
    EXPECT_EQ(VLConverterService::formatString(tokens), "%COMMENT%%LYRICS%");
}

TEST_F(FieldListDialogsTest, RemoveExceptConfirmsEvenWithoutFields) {
    VLActionRemoveExcept action;
    action.isKeepCovers = true;
    auto dialog = open<VLActionRemoveExceptWindowController>(action, true);
    // This dialog accepts an empty field list. The missing key reads as off and outranks the
    // action's true, and OK then stores the key.
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    EXPECT_FALSE(dialog->keepCoversCheckBox()->isChecked());  // no stored key reads off
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_FALSE(action.isKeepCovers);
    EXPECT_TRUE(has("ActionRemoveFieldsExceptCover"));
}

TEST_F(FieldListDialogsTest, FieldComboDialogsOfferAllFirstAndTakeSeparatorsAsTyped) {
    VLActionSplitField split;
    auto dialog = open<VLActionSplitFieldWindowController>(split, true);
    EXPECT_EQ(dialog->tagFields().first(), "_ALL");
    // A field of only spaces keeps OK off, while a single space is a valid separator. An empty
    // separator is not.
    typeInto(dialog->fieldComboBox(), "  ");
    typeInto(dialog->separatorTextField(), " ");
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    typeInto(dialog->fieldComboBox(), "ARTIST");
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    typeInto(dialog->separatorTextField(), "");
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    typeInto(dialog->separatorTextField(), " ");
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(split.field, "ARTIST");
    EXPECT_EQ(split.separator, " ");
    EXPECT_EQ(stored("ActionSplitFieldSeparator").toString(), " ");

    VLActionMergeDuplicateFields merge;
    merge.separator = "; ";
    auto mergeDialog = open<VLActionMergeDuplicateFieldsWindowController>(merge, true);
    // Without a stored separator key, the field shows the action's separator.
    EXPECT_EQ(mergeDialog->separatorTextField()->text(), "; ");  // no stored key: the action's

    VLActionRemoveDuplicateFields dupes;
    dupes.onlySameContent.wrappedValue = true;
    auto dupesDialog = open<VLActionRemoveDuplicateFieldsWindowController>(dupes, true);
    EXPECT_FALSE(dupesDialog->onlySameContentCheckBox()->isChecked());
    // The editable combo completes "_a" to _ALL, the entry listed first, and OK stores that. The
    // missing key again unchecks the box despite the action's true.
    typeInto(dupesDialog->fieldComboBox(), "_a");
    dupesDialog->onlySameContentCheckBox()->setChecked(true);
    ASSERT_EQ(runAndEnd(*dupesDialog, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(dupes.field, "_ALL");
    EXPECT_TRUE(dupes.onlySameContent.wrappedValue);
    EXPECT_EQ(dupes.version.wrappedValue, 1);  // not the dialog's to change
}

// Cancel answers cancelResponse. The action keeps GENRE and "/", and no key is stored, even though
// the dialog uses last inputs.
TEST_F(FieldListDialogsTest, CancelLeavesTheActionAndTheLastInputs) {
    VLActionSplitField split;
    split.field = "GENRE";
    split.separator = "/";
    auto dialog = open<VLActionSplitFieldWindowController>(split, true);
    typeInto(dialog->fieldComboBox(), "ARTIST");
    typeInto(dialog->separatorTextField(), ";");
    EXPECT_EQ(runAndEnd(*dialog, Ending::cancel), vlmodal::cancelResponse);
    EXPECT_EQ(split.field, "GENRE");
    EXPECT_EQ(split.separator, "/");
    EXPECT_FALSE(has("ActionSplitFieldField"));
}

}  // namespace
