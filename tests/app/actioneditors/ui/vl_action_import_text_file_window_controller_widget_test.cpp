/*
 * Widget tests for the dialog that edits an import-text-file action. The dialog is opened on an
 * action, its token field and field combo box are typed into through the support helpers, and the
 * tests check when OK becomes enabled and what confirming writes to the action and to preferences.
 * The second test opens three dialogs on one action: one from a group (no last inputs), one
 * reusing last inputs, and one that is escaped.
 */
#include "actioneditors/ui/vl_action_import_text_file_window_controller.h"

#include <QApplication>

#include "actions/vl_actions.h"
#include "app/actioneditors/ui/action_editor_test_support.h"
#include "conversions/ui/vl_fields_menu.h"
#include "platform/vl_modal_response.h"

namespace {

using namespace vlactioneditortest;

class ImportTextFileDialogTest : public ActionEditorTest {};

TEST_F(ImportTextFileDialogTest, OpensInTheFormatAndOffersOnlyTagFields) {
    VLActionImportTextFile action;
    auto dialog = open<VLActionImportTextFileWindowController>(action, false);
    dialog->activateWindow();
    // Focus arrives only after the window is activated, so the check polls with qWaitFor rather
    // than reading hasFocus once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->tokenField()->hasFocus(); }));
    // The offered fields equal the tag field names exactly, so no special entry such as _ALL is
    // added in front.
    EXPECT_EQ(dialog->tagFields(), preferences().tagFieldNames());
    EXPECT_FALSE(dialog->tagFields().contains("_ALL"));
    EXPECT_TRUE(dialog->tokenField()->fieldsMenu()->functionsEnabled());
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    typeInto(dialog->tokenField(), "%_folderpath%/lyrics.txt");
    // A field name of one blank still keeps OK disabled, even though the format is filled in.
    typeInto(dialog->fieldComboBox(), " ");
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    typeInto(dialog->fieldComboBox(), "LYRICS");
    EXPECT_TRUE(dialog->okButton()->isEnabled());
}

TEST_F(ImportTextFileDialogTest, OkRenewsTheHistoryAlwaysAndStoresInputsOnlyWhenAsked) {
    // Histories are stored newest first.
    storeHistory("ActionImportTextFileHistory", {"b.txt", "a.txt"});
    VLActionImportTextFile action;
    action.field = "LYRICS";
    action.format = "a.txt";
    auto dialog = open<VLActionImportTextFileWindowController>(action, false);
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    // Confirming "a.txt" moves it to the front and drops its later repeat, so {"b.txt","a.txt"}
    // becomes {"a.txt","b.txt"}.
    EXPECT_EQ(history("ActionImportTextFileHistory"), (QStringList{"a.txt", "b.txt"}));
    EXPECT_FALSE(has("ActionImportTextFileFormat"));
    EXPECT_FALSE(has("ActionImportTextFileField"));

    auto reused = open<VLActionImportTextFileWindowController>(action, true);
    typeInto(reused->tokenField(), "c.txt");
    ASSERT_EQ(runAndEnd(*reused, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(action.format, "c.txt");
    EXPECT_EQ(stored("ActionImportTextFileFormat").toString(), "c.txt");
    EXPECT_EQ(stored("ActionImportTextFileField").toString(), "LYRICS");

    auto cancelled = open<VLActionImportTextFileWindowController>(action, true);
    typeInto(cancelled->tokenField(), "d.txt");
    EXPECT_EQ(runAndEnd(*cancelled, Ending::escape), vlmodal::cancelResponse);
    // The escaped dialog leaves the history as the second OK left it, with c.txt in front of the
    // older entries.
    EXPECT_EQ(history("ActionImportTextFileHistory"), (QStringList{"c.txt", "a.txt", "b.txt"}));
    EXPECT_EQ(action.format, "c.txt");
}

}  // namespace
