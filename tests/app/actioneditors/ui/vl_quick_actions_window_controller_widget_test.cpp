/*
 * Widget tests for the quick-actions palette and for the screen-reader names of every action
 * editor dialog. The palette fixture shows the window and waits until the search field has focus,
 * then drives the palette by keys. Typing filters the sixteen action types by a lower-cased query,
 * and the arrow keys move the list selection while focus stays in the search field. Return ends
 * with OK and the chosen type, while close or Escape end runModal with no type. ScreenReaderNames
 * opens each dialog through the shared support helper and checks it with the accessibility walk,
 * which gives an empty list when every control is named.
 */
#include "actioneditors/ui/vl_quick_actions_window_controller.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "actioneditors/ui/vl_action_adjust_cover_window_controller.h"
#include "actioneditors/ui/vl_action_conversion_window_controllers.h"
#include "actioneditors/ui/vl_action_cover_window_controllers.h"
#include "actioneditors/ui/vl_action_field_list_window_controllers.h"
#include "actioneditors/ui/vl_action_format_window_controllers.h"
#include "actioneditors/ui/vl_action_import_text_file_window_controller.h"
#include "actioneditors/ui/vl_action_replace_window_controllers.h"
#include "app/actioneditors/ui/action_editor_test_support.h"
#include "app/support/accessibility_walk.h"
#include "platform/vl_modal_response.h"

namespace {

using namespace vlactioneditortest;

class QuickActionsPaletteTest : public ::testing::Test {
protected:
    // Key clicks in these tests go to the search field, so the window must be exposed and the
    // field focused before any test body runs.
    void SetUp() override {
        palette_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&palette_));
        palette_.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return palette_.searchField()->hasFocus(); }));
    }
    QString selectedName() const {
        // An empty string means "nothing chosen": there is no current item, or the current item is
        // not selected.
        const QListWidgetItem* item = palette_.tableView()->currentItem();
        return item && item->isSelected() ? item->text() : QString();
    }
    VLQuickActionsWindowController palette_;
};

TEST_F(QuickActionsPaletteTest, ListsAllSixteenWithTheFirstSelected) {
    EXPECT_EQ(palette_.tableView()->count(), 16);
    EXPECT_EQ(palette_.tableView()->item(0)->text(), "Adjust Cover");
    EXPECT_EQ(selectedName(), "Adjust Cover");
    // Rows have the fixed height published as kRowHeight.
    EXPECT_EQ(palette_.tableView()->visualItemRect(palette_.tableView()->item(0)).height(),
              VLQuickActionsWindowController::kRowHeight);
}

TEST_F(QuickActionsPaletteTest, TypingFiltersAndArrowsMoveWithoutLeavingTheSearchField) {
    QTest::keyClicks(palette_.searchField(), "REP");
    // The query is lower-cased, "REP" becoming "rep", while the field itself keeps the text as
    // typed, as checked below.
    EXPECT_EQ(palette_.filterQuery(), "rep");
    ASSERT_EQ(palette_.tableView()->count(), 2);
    EXPECT_EQ(selectedName(), "Replace");
    QTest::keyClick(palette_.searchField(), Qt::Key_Down);
    EXPECT_EQ(selectedName(), "Replace with Regular Expression");
    EXPECT_TRUE(palette_.searchField()->hasFocus());
    EXPECT_EQ(palette_.searchField()->text(), "REP");
    QTest::keyClick(palette_.searchField(), Qt::Key_Up);
    EXPECT_EQ(selectedName(), "Replace");
    // Down again selects the regular-expression entry before Return confirms it.
    QTest::keyClick(palette_.searchField(), Qt::Key_Down);

    QTest::keyClick(palette_.searchField(), Qt::Key_Return);
    EXPECT_FALSE(palette_.isVisible());
    EXPECT_EQ(palette_.result(), vlmodal::okResponse);
    EXPECT_EQ(palette_.actionType(), VLActionType::regexp);
}

// With no matches, Return leaves the palette open with no type. Clearing the field brings back all
// sixteen rows and an absent query.
TEST_F(QuickActionsPaletteTest, ReturnWithoutAMatchKeepsThePaletteOpen) {
    QTest::keyClicks(palette_.searchField(), "qqq");
    EXPECT_EQ(palette_.tableView()->count(), 0);
    QTest::keyClick(palette_.searchField(), Qt::Key_Return);
    EXPECT_TRUE(palette_.isVisible());
    EXPECT_EQ(palette_.actionType(), std::nullopt);
    palette_.searchField()->clear();
    EXPECT_EQ(palette_.tableView()->count(), 16);
    EXPECT_EQ(palette_.filterQuery(), std::nullopt);
}

TEST(QuickActionsPaletteRun, CloseAndEscapeRunNothing) {
    for (const bool close : {true, false}) {
        VLQuickActionsWindowController palette;
        // A zero-delay single shot runs once runModal's event loop has started, so the close or
        // Escape happens during the modal run.
        QTimer::singleShot(0, &palette, [&palette, close] {
            if (close)
                palette.close();
            else
                QTest::keyClick(palette.searchField(), Qt::Key_Escape);
        });
        // Closing the window gives the stop response, and Escape gives the cancel response, the
        // same split the dialogs use.
        EXPECT_EQ(palette.runModal(), close ? vlmodal::stopResponse : vlmodal::cancelResponse);
        EXPECT_EQ(palette.actionType(), std::nullopt);
    }
}

// Every control of every dialog and of the palette reads as a screen reader should (the line
// edits inside editable boxes and the token fields included).
class ScreenReaderNames : public ActionEditorTest {
protected:
    template <typename Dialog, typename Action>
    void expectNamed(Action& action) {
        // Opened as from a group (false), with the given action's values.
        auto dialog = open<Dialog>(action, false);
        // The window title is streamed with a failure so the faulty dialog can be told apart.
        EXPECT_EQ(vltest::accessibilityFaults(dialog.get()), QStringList{})
            << dialog->windowTitle().toStdString();
    }
    template <typename Dialog, typename Action>
    void expectNamed() {
        // Default-constructs the action for dialogs that need no preset values.
        Action action;
        expectNamed<Dialog>(action);
    }
    // The names of the line edits of the dialog's editable boxes, in the order of the rows.
    static QStringList lineEditNames(QWidget& dialog) {
        QStringList names;
        // Only editable boxes have a line edit to name, so other boxes are skipped.
        for (QComboBox* box : dialog.findChildren<QComboBox*>()) {
            if (box->isEditable())
                names.append(vltest::accessibleNameOf(box->lineEdit()));
        }
        return names;
    }
};

TEST_F(ScreenReaderNames, EveryControlOfEveryDialog) {
    expectNamed<VLActionReplaceWindowController, VLActionReplace>();
    expectNamed<VLActionRegexpReplaceWindowController, VLActionRegexpReplace>();
    expectNamed<VLActionCaseConversionWindowController, VLActionCaseConversion>();
    expectNamed<VLActionConvertCodepageWindowController, VLActionConvertCodepage>();
    VLActionFormatTagField format;
    // Formats are given as tokens so the token fields show chips whose names are checked too.
    format.format = QStringLiteral("%artist% - %title%");  // chips, which must read as words
    expectNamed<VLActionFormatTagFieldWindowController>(format);
    VLActionImportTagFields import;
    import.format = QStringLiteral("%track%. %title%");
    expectNamed<VLActionImportTagFieldsWindowController>(import);
    VLActionRemoveFields remove;
    remove.field = QStringLiteral("%comment%");
    expectNamed<VLActionRemoveFieldsWindowController>(remove);
    expectNamed<VLActionRemoveExceptWindowController, VLActionRemoveExcept>();
    expectNamed<VLActionRemoveDuplicateFieldsWindowController, VLActionRemoveDuplicateFields>();
    expectNamed<VLActionMergeDuplicateFieldsWindowController, VLActionMergeDuplicateFields>();
    expectNamed<VLActionSplitFieldWindowController, VLActionSplitField>();
    expectNamed<VLActionImportCoverWindowController, VLActionImportCover>();
    expectNamed<VLActionExportCoverWindowController, VLActionExportCover>();
    expectNamed<VLActionCoverPropertiesWindowController, VLActionCoverProperties>();
    expectNamed<VLActionAdjustCoverWindowController, VLActionAdjustCover>();
    expectNamed<VLActionImportTextFileWindowController, VLActionImportTextFile>();

    VLQuickActionsWindowController palette;
    palette.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&palette));
    EXPECT_EQ(vltest::accessibilityFaults(&palette), QStringList{});
    EXPECT_EQ(vltest::accessibleNameOf(palette.searchField()), "Search actions");
    // The clear button inside the search field shows once there is text, as a picture only.
    QTest::keyClicks(palette.searchField(), "rep");
    QStringList buttons;
    for (QToolButton* button : palette.searchField()->findChildren<QToolButton*>()) {
        if (button->isVisibleTo(&palette))
            buttons.append(vltest::accessibleNameOf(button));
    }
    // Exactly one visible button, named "Clear".
    EXPECT_EQ(buttons, QStringList{"Clear"});
}

// Each line edit inside an editable box is named by its row's label, as the box is labelled.
TEST_F(ScreenReaderNames, TheLineEditsOfEditableBoxesByTheirLabels) {
    VLActionReplace replace;
    auto dialog = open<VLActionReplaceWindowController>(replace, false);
    // The replace dialog's three editable boxes name their line edits by the row labels.
    EXPECT_EQ(lineEditNames(*dialog), (QStringList{"Field", "Search for", "Replace with"}));
    for (QComboBox* box : dialog->findChildren<QComboBox*>())
        EXPECT_EQ(vltest::accessibleLabelsOf(box).size(), 1) << "the box keeps its label";
    VLActionCoverProperties properties;
    auto cover = open<VLActionCoverPropertiesWindowController>(properties, false);
    // The cover properties dialog has one editable box.
    EXPECT_EQ(lineEditNames(*cover), QStringList{"Description"});
}

}  // namespace
