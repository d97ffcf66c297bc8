/*
 * Drives TagPanelPreferencesViewController on its own over the shared preferences fixture. Each
 * test seeds the stored tag-panel rows, then opens a pane that is told it appears before it is
 * shown. It then types, clicks or fires signals and checks the pane's rows, the stored rows, the
 * "TagPanelFieldsDidChange" posts and any alert the pane raises. Text reaches the field combo
 * box's line edit as QTest key events, so the pane handles each keystroke as it would from a user.
 */
#include "preferences/ui/vl_tag_panel_pane.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolButton>

#include "app/preferences/ui/preferences_test_support.h"
#include "app/support/accessibility_walk.h"
#include "settings/preferences_keys.h"

namespace {

// Only the name and field vary: every row built here has width 1.0, is active and uses the combo
// type.
VLTagPanelFieldConfig row(const QString& name, const QString& field) {
    return {name, field, 1.0, true, VLTagPanelFieldType::combo};
}

class TagPanelPaneTest : public vlpreftest::PreferencesPaneTest {
protected:
    // Each call replaces any earlier pane. It follows the window's order: the pane is told it
    // appears, then shown.
    TagPanelPreferencesViewController& open() {
        pane_ = std::make_unique<TagPanelPreferencesViewController>(preferences(), notifications_);
        pane_->paneWillAppear();
        pane_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane_.get()));
        return *pane_;
    }
    // Counts only posts under this one name, from the last clearPosted on.
    size_t fieldPosts() const { return posted("TagPanelFieldsDidChange").size(); }
    void type(const QString& text) {
        QLineEdit* edit = pane_->fieldComboBox()->lineEdit();
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }
    // Selecting everything and pressing Backspace empties the text in one edit.
    void clearField() {
        QLineEdit* edit = pane_->fieldComboBox()->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
    }
    // The open alert's text, closed after reading; empty when none is open.
    static QString takeAlert() {
        // Returns the first visible QMessageBox among the top-level widgets. Processing events
        // after closing it lets it go before the next step looks for alerts.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* alert = qobject_cast<QMessageBox*>(widget); alert && alert->isVisible()) {
                const QString text = alert->text();
                alert->close();
                QApplication::processEvents();
                return text;
            }
        }
        return {};
    }

    std::unique_ptr<TagPanelPreferencesViewController> pane_;
};

// Sets the typed text, the stored rows and the alert against each other while the field is typed
// one letter at a time.
TEST_F(TagPanelPaneTest, ATypedFieldInUseShowsTheAlertAndKeepsTheStoredField) {
    // Only the rows' fields are offered, none of them free: nothing completes the letters.
    preferences().setValue(vlprefkey::tagFieldsUseStandard, false);
    preferences().setValue(vlprefkey::tagFieldsUseCustom, false);
    preferences().saveTagPanelFields({row("Artist", "ARTIST"), row("Title", "TITLE")});
    TagPanelPreferencesViewController& pane = open();
    pane.selectRow(1);
    clearField();
    EXPECT_EQ(pane.fields()[1].field, "");  // the empty text is free
    clearPosted();
    // Letters arrive one by one. "artis" is free and stored, and the final "t" makes "artist",
    // which matches row 0's "ARTIST" regardless of case.
    type("artist");
    EXPECT_EQ(takeAlert(), "artist is already used for field \"Artist\".");
    // The rejected keystroke is undone, so the row keeps the last free text, "artis", both in the
    // pane and in storage.
    EXPECT_EQ(pane.fields()[1].field, "artis");
    EXPECT_EQ(preferences().loadTagPanelFields()[1].field, "artis");

    // One more letter: free again.
    type("s");
    EXPECT_EQ(takeAlert(), "");
    EXPECT_EQ(pane.fields()[1].field, "artists");
}

// A collision on the whole text at once keeps the row's earlier field instead of a shortened one.
TEST_F(TagPanelPaneTest, TheAlertKeepsTitleWhenTheWholeNameCollides) {
    preferences().saveTagPanelFields({row("Artist", "ARTIST"), row("Title", "TITLE")});
    TagPanelPreferencesViewController& pane = open();
    pane.selectRow(1);
    // Pasting the whole text is one edit.
    QLineEdit* edit = pane.fieldComboBox()->lineEdit();
    edit->selectAll();
    edit->insert("artist");
    // The test emits textEdited itself with the full text, so the pane sees one edit of "artist"
    // instead of separate letters.
    emit edit->textEdited(edit->text());
    EXPECT_EQ(takeAlert(), "artist is already used for field \"Artist\".");
    EXPECT_EQ(pane.fields()[1].field, "TITLE");
    EXPECT_EQ(preferences().loadTagPanelFields()[1].field, "TITLE");
    // A rejected edit stores nothing and posts nothing.
    EXPECT_EQ(fieldPosts(), 0u);
}

// Every keystroke stores the field, so the row's own field counts as used for the next one.
TEST_F(TagPanelPaneTest, TypingCompletesWithTheFirstFreeField) {
    preferences().saveTagPanelFields({row("Title", "TITLE"), row("Album", "ALBUM")});
    TagPanelPreferencesViewController& pane = open();
    pane.selectRow(0);
    clearField();
    // Types "a" and then "l" into the emptied field.
    type("al");
    // "ALBUM" is taken by the other row: the first free field that begins with "al".
    EXPECT_EQ(pane.fieldComboBox()->currentText(), "ALBUMARTIST");
    // The completed tail is selected after the two typed letters: "ALBUMARTIST" minus "AL" leaves
    // "BUMARTIST".
    EXPECT_EQ(pane.fieldComboBox()->lineEdit()->selectedText(), "BUMARTIST");
    // The completed text is stored at once, not only the typed letters.
    EXPECT_EQ(pane.fields()[0].field, "ALBUMARTIST");
    // Deleting does not complete again.
    QTest::keyClick(pane.fieldComboBox()->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(pane.fieldComboBox()->currentText(), "AL");
    EXPECT_EQ(pane.fields()[0].field, "AL");
}

// Adding a row appends it after the existing ones, selects it, stores the whole list and posts
// once.
TEST_F(TagPanelPaneTest, AddedRowsAreAppendedAndPosted) {
    TagPanelPreferencesViewController& pane = open();
    const qsizetype count = pane.fields().size();
    pane.selectRow(0);
    pane.activeButton()->click();  // the new row is active whatever the box shows
    clearPosted();
    QTest::mouseClick(pane.addButton(), Qt::LeftButton);
    ASSERT_EQ(pane.fields().size(), count + 1);
    EXPECT_EQ(pane.fields().last(),
              (VLTagPanelFieldConfig{"New Field", "", 1.0, true, VLTagPanelFieldType::combo}));
    // The new row's index equals the old count, since it is the last row.
    EXPECT_EQ(pane.selectedRow(), int(count));
    EXPECT_EQ(fieldPosts(), 1u);
    EXPECT_EQ(preferences().loadTagPanelFields(), pane.fields());

    // The width item already shown, chosen again, still stores and posts.
    emit pane.widthPopup()->activated(pane.widthPopup()->currentIndex());
    EXPECT_EQ(fieldPosts(), 2u);
    // Width item 2 gives a width of one third.
    emit pane.widthPopup()->activated(2);
    EXPECT_EQ(pane.fields().last().width, 1.0 / 3.0);
}

// Toggles the row's show box through its accessibility action, the path a screen reader takes.
TEST_F(TagPanelPaneTest, ShowRowToggledByItsAccessibilityActionIsStoredAndPosted) {
    TagPanelPreferencesViewController& pane = open();
    pane.selectRow(0);
    ASSERT_TRUE(pane.fields().first().active);
    clearPosted();
    ASSERT_TRUE(vltest::toggleByAccessibility(pane.activeButton()));
    EXPECT_FALSE(pane.fields().first().active);
    EXPECT_FALSE(preferences().loadTagPanelFields().first().active);
    EXPECT_EQ(fieldPosts(), 1u);

    // Selecting another row shows its box and changes nothing.
    pane.selectRow(1);
    pane.selectRow(0);
    EXPECT_EQ(fieldPosts(), 1u);
    // Coming back to row 0, the box shows the stored off state.
    EXPECT_FALSE(pane.activeButton()->isChecked());
}

// A stored field missing from the offered list is added to it when its row is shown.
TEST_F(TagPanelPaneTest, AFieldTheListDoesNotKnowJoinsItWhenSelected) {
    preferences().saveTagPanelFields({row("Mood", "MyMood"), row("Blank", "  ")});
    TagPanelPreferencesViewController& pane = open();
    pane.selectRow(0);
    // The stored "MyMood" is shown uppercased.
    EXPECT_EQ(pane.fieldComboBox()->currentText(), "MYMOOD");  // the stored fields are offered
    // Counted after row 0's field has already joined the list, so the blank row must leave the
    // size unchanged.
    const qsizetype offered = pane.tagFields().size();
    pane.selectRow(1);
    // A field of spaces is shown unchanged.
    EXPECT_EQ(pane.fieldComboBox()->currentText(), "  ");
    EXPECT_EQ(pane.tagFields().size(), offered);  // blanks add nothing
}

// An unparseable stored value falls back to the defaults on screen.
TEST_F(TagPanelPaneTest, DamagedRowsShowTheDefaults) {
    preferences().setValue(vlprefkey::tagPanelFields, "{broken");
    TagPanelPreferencesViewController& pane = open();
    EXPECT_EQ(pane.fields(), Preferences::defaultTagPanelFields());
    // Opening the pane leaves the damaged stored text as it was.
    EXPECT_EQ(stored(vlprefkey::tagPanelFields).toString(), "{broken");
}

}  // namespace
