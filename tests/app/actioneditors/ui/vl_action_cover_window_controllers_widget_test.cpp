/*
 * Widget tests of the cover import, export and properties dialogs. They check how popup positions
 * map to stored cover type values, when OK is enabled, and what OK writes into the action and into
 * the preferences keys, including keys that OK removes.
 */
#include "actioneditors/ui/vl_action_cover_window_controllers.h"

#include <QCheckBox>

#include "app/actioneditors/ui/action_editor_test_support.h"
#include "platform/vl_modal_response.h"
#include "settings/vl_tag_panel_placeholders.h"

namespace {

using namespace vlactioneditortest;

class CoverDialogsTest : public ActionEditorTest {};

// A stored 25 lies outside the 21 entries and opens on Front Cover. OK stays off until the token
// field holds a file name pattern.
TEST_F(CoverDialogsTest, ImportCoverNeedsAFormatAndRestoresTypesAboveTwentyAsFront) {
    VLActionImportCover action;
    action.coverType = VLCoverType::media;
    store("ActionImportCoverType", 25);
    auto dialog = open<VLActionImportCoverWindowController>(action, true);
    EXPECT_EQ(dialog->typePopUp()->count(), 21);
    EXPECT_EQ(dialog->typePopUp()->itemText(0), "Front Cover");
    EXPECT_EQ(dialog->typePopUp()->currentText(), "Front Cover");
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    typeInto(dialog->tokenField(), "%album%.jpg");
    // Entry 2 becomes VLCoverType::other in the action and 0 in the preferences, so popup
    // positions and stored values differ. A stored 0 therefore reopens on Other.
    dialog->typePopUp()->setCurrentIndex(2);
    dialog->removeCoversCheckBox()->setChecked(true);
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(action.field, "%album%.jpg");
    EXPECT_EQ(action.coverType, VLCoverType::other);
    EXPECT_TRUE(action.isRemoveCovers);
    EXPECT_EQ(preferences().storedInteger("ActionImportCoverType"), 0);
    // The pattern is also added to the import history.
    EXPECT_EQ(history("ActionImportCoverHistory"), QStringList{"%album%.jpg"});

    store("ActionImportCoverType", 0);
    auto restored = open<VLActionImportCoverWindowController>(action, true);
    EXPECT_EQ(restored->typePopUp()->currentText(), "Other");
}

// The type popup is enabled only while the only-type box is on. Even after the box goes off again,
// OK writes the popup's Artist into the action. Without last inputs, no key is stored.
TEST_F(CoverDialogsTest, ExportCoverStoresTheTypeOfItsDisabledPopUp) {
    VLActionExportCover action;
    action.field = "cover";
    action.coverType = VLCoverType::backCover;
    auto dialog = open<VLActionExportCoverWindowController>(action, false);
    EXPECT_FALSE(dialog->typePopUp()->isEnabled());
    EXPECT_EQ(dialog->typePopUp()->currentText(), "Back Cover");
    QTest::mouseClick(dialog->onlyTypeCheckBox(), Qt::LeftButton);
    EXPECT_TRUE(dialog->typePopUp()->isEnabled());
    dialog->typePopUp()->setCurrentIndex(3);  // Artist
    QTest::mouseClick(dialog->onlyTypeCheckBox(), Qt::LeftButton);
    EXPECT_FALSE(dialog->typePopUp()->isEnabled());
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_EQ(action.coverType, VLCoverType::artist);
    EXPECT_FALSE(action.isOnlyType);
    EXPECT_FALSE(has("ActionExportCoverType"));
}

// OK needs either a type or a description that differs from the keep text. The for-type popup
// alone does not count, while an empty description does.
TEST_F(CoverDialogsTest, CoverPropertiesNeedsATypeOrADescription) {
    VLActionCoverProperties action;
    action.field = tagPanelKeepText();
    auto dialog = open<VLActionCoverPropertiesWindowController>(action, true);
    EXPECT_EQ(dialog->typePopUp()->currentText(), tagPanelKeepText());
    EXPECT_EQ(dialog->forTypePopUp()->currentText(), "All covers");
    EXPECT_EQ(dialog->descriptionComboBox()->currentText(), tagPanelKeepText());
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    dialog->forTypePopUp()->setCurrentIndex(2);
    EXPECT_FALSE(dialog->okButton()->isEnabled());  // the for-type alone changes nothing

    typeInto(dialog->descriptionComboBox(), "");
    EXPECT_TRUE(dialog->okButton()->isEnabled());  // the empty description is a description
    typeInto(dialog->descriptionComboBox(), tagPanelKeepText());
    EXPECT_FALSE(dialog->okButton()->isEnabled());

    dialog->typePopUp()->setCurrentIndex(2);  // Back Cover
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    ASSERT_EQ(runAndEnd(*dialog, Ending::ok), vlmodal::okResponse);
    EXPECT_TRUE(action.isSetCoverType);
    EXPECT_EQ(action.coverType, VLCoverType::backCover);
    EXPECT_FALSE(action.isSetCoverDescription);
    EXPECT_EQ(action.field, tagPanelKeepText());
    EXPECT_FALSE(action.isSetForAll);
    EXPECT_EQ(action.forCoverType, VLCoverType::backCover);
    // Back Cover is stored as 4 for both type keys. The description key stays absent because the
    // description was the keep text.
    EXPECT_EQ(preferences().storedInteger("ActionCoverPropertiesType"), 4);
    EXPECT_FALSE(has("ActionCoverPropertiesDescription"));
    EXPECT_EQ(preferences().storedInteger("ActionCoverPropertiesForType"), 4);

    // Back to "< keep >": the type setting goes off and its key is removed on OK.
    auto again = open<VLActionCoverPropertiesWindowController>(action, true);
    EXPECT_EQ(again->typePopUp()->currentText(), "Back Cover");
    // Entry 0 is the keep text. OK then turns the type setting off, resets the action's type to
    // frontCover and removes the stored type key.
    again->typePopUp()->setCurrentIndex(0);
    typeInto(again->descriptionComboBox(), "Scan");
    ASSERT_EQ(runAndEnd(*again, Ending::ok), vlmodal::okResponse);
    EXPECT_FALSE(action.isSetCoverType);
    EXPECT_EQ(action.coverType, VLCoverType::frontCover);
    EXPECT_EQ(action.field, "Scan");
    EXPECT_FALSE(has("ActionCoverPropertiesType"));
    EXPECT_EQ(stored("ActionCoverPropertiesDescription").toString(), "Scan");
}

}  // namespace
