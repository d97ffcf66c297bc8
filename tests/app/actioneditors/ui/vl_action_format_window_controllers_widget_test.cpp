/*
 * Widget tests for the format-string dialogs of two tag actions. Each test opens a dialog over an
 * action through the shared ActionEditorTest fixture, types into its token fields and ends it with
 * OK or Cancel. It then checks what was written back into the action, into the stored format
 * histories and into the preferences. OK stays disabled while any token field the dialog needs is
 * empty. History entries removed through a field's history menu leave the stored history only when
 * the dialog ends with OK.
 */
#include "actioneditors/ui/vl_action_format_window_controllers.h"

#include <QAction>
#include <QMenu>

#include "actions/vl_actions.h"
#include "app/actioneditors/ui/action_editor_test_support.h"
#include "conversions/ui/vl_fields_menu.h"
#include "conversions/ui/vl_history_menu.h"
#include "platform/vl_modal_response.h"

namespace {

using namespace vlactioneditortest;

// Adds nothing to ActionEditorTest, which supplies the open, typeInto and runAndEnd helpers and
// the stored history and preferences the tests read back.
class FormatDialogsTest : public ActionEditorTest {};

TEST_F(FormatDialogsTest, ALonePlaceholderIsAFormatAndNoTokensDisableOk) {
    VLActionFormatTagField action;
    auto dialog = open<VLActionFormatTagFieldWindowController>(action, false);
    EXPECT_EQ(dialog->tagFields().mid(0, 2), (QStringList{"_DIRECTORY", "_FILENAME"}));
    dialog->fieldComboBox()->setCurrentIndex(1);
    // Setting the index alone does not emit activated, so the test emits it too, as a user's pick
    // from the list would.
    dialog->fieldComboBox()->activated(1);
    // The field is chosen but the format is still empty, so OK must stay off.
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    typeInto(dialog->formatTokenField(), "%title%");
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    typeInto(dialog->formatTokenField(), "");
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    typeInto(dialog->formatTokenField(), "%title%");
    // After OK the action holds the chosen field and typed format, and the history holds only the
    // typed string. A field picked from the offered list is not added to the custom tag fields.
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(action.field, "_FILENAME");
    EXPECT_EQ(action.format, "%title%");
    EXPECT_EQ(history("ActionFormatTagFieldHistory"), QStringList{"%title%"});
    EXPECT_FALSE(preferences().customTagFields().contains("_FILENAME"));
}

// Each token field's fields menu is set up for its purpose. The format field offers information
// fields and functions but no dummy field. The import source offers functions but no dummy field.
// The import pattern offers the dummy field and extended fields, but neither information fields
// nor functions.
TEST_F(FormatDialogsTest, FieldsMenusOfferWhatEachFieldTakes) {
    VLActionFormatTagField format;
    auto formatDialog = open<VLActionFormatTagFieldWindowController>(format, false);
    const VLFieldsMenu* menu = formatDialog->formatTokenField()->fieldsMenu();
    EXPECT_FALSE(menu->dummyFieldEnabled());
    EXPECT_TRUE(menu->informationFieldsEnabled());
    EXPECT_TRUE(menu->functionsEnabled());

    VLActionImportTagFields import;
    auto importDialog = open<VLActionImportTagFieldsWindowController>(import, false);
    const VLFieldsMenu* source = importDialog->sourceFormatTokenField()->fieldsMenu();
    const VLFieldsMenu* pattern = importDialog->formatTokenField()->fieldsMenu();
    EXPECT_FALSE(source->dummyFieldEnabled());
    EXPECT_TRUE(source->functionsEnabled());
    EXPECT_TRUE(pattern->dummyFieldEnabled());
    EXPECT_TRUE(pattern->extendedFieldsEnabled());
    EXPECT_FALSE(pattern->informationFieldsEnabled());
    EXPECT_FALSE(pattern->functionsEnabled());
}

TEST_F(FormatDialogsTest, ImportTagFieldsWritesBothStringsAndBothHistories) {
    storeHistory("ActionImportTagFieldsFormatHistory", {"%artist% - %title%", "%x%"});
    VLActionImportTagFields action;
    auto dialog = open<VLActionImportTagFieldsWindowController>(action, true);
    typeInto(dialog->sourceFormatTokenField(), "%comment%");
    // The source field alone is not enough; OK needs the pattern as well.
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    typeInto(dialog->formatTokenField(), "%x%");
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(action.field, "%comment%");
    EXPECT_EQ(action.format, "%x%");
    // "%x%" was already stored, so using it again moves it to the front without a second copy:
    // {"%x%", "%artist% - %title%"}.
    EXPECT_EQ(history("ActionImportTagFieldsFormatHistory"),
              (QStringList{"%x%", "%artist% - %title%"}));
    EXPECT_EQ(history("ActionImportTagFieldsSourceHistory"), QStringList{"%comment%"});
    EXPECT_EQ(stored("ActionImportTagFieldsSourceFormat").toString(), "%comment%");
}

// An entry removed with the history menu is gone from the stored history only after OK.
TEST_F(FormatDialogsTest, HistoryRemovalsLastOnlyWhenConfirmed) {
    // Both passes start from this history, because the Cancel pass must leave it as stored.
    storeHistory("ActionFormatTagFieldHistory", {"%a%", "%b%"});
    for (const Ending ending : {Ending::cancel, Ending::ok}) {
        VLActionFormatTagField action;
        action.field = "TITLE";
        auto dialog = open<VLActionFormatTagFieldWindowController>(action, false);
        VLTokenField* field = dialog->formatTokenField();
        VLHistoryMenu* menu = field->formatStringHistoryMenu();
        ASSERT_NE(menu, nullptr);
        // The field holds "%b%" when the menu is built; the remove item found below then takes
        // "%b%" out of the field's list, leaving {"%a%"}.
        typeInto(field, "%b%");
        QMenu* built = menu->makeMenu();
        QAction* removeB = nullptr;
        for (QAction* item : built->actions()) {
            if (item->data().toString() == VLHistoryMenu::removeFromHistoryValue())
                removeB = item;
        }
        ASSERT_NE(removeB, nullptr);
        // Feeds the remove item to the field as a menu pick would, without showing the menu.
        field->handleHistoryMenuItem(removeB);
        EXPECT_EQ(field->formatStrings(), QStringList{"%a%"});
        typeInto(field, "%c%");
        runAndEnd(*dialog, ending);
        // The QMenu came from makeMenu with no parent set here, so the test deletes it itself once
        // the dialog has ended.
        delete built;
        // Cancel drops both the removal and "%c%", so the history stays {"%a%", "%b%"}. OK stores
        // the field's list with "%c%" in front, giving {"%c%", "%a%"}.
        if (ending == Ending::cancel)
            EXPECT_EQ(history("ActionFormatTagFieldHistory"), (QStringList{"%a%", "%b%"}));
        else
            EXPECT_EQ(history("ActionFormatTagFieldHistory"), (QStringList{"%c%", "%a%"}));
    }
}

}  // namespace
