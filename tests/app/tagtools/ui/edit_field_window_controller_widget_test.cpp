// The edit-field dialog offscreen: the name as typed, chosen or completed, the value as typed,
// the confirm button's state, its keys, and the names it offers to the custom fields.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/model/model_test_support.h"
#include "app/support/accessibility_walk.h"
#include "settings/preferences_keys.h"
#include "tagtools/ui/edit_field_window_controller.h"
#include "tagtools/vl_extended_tags_rows.h"

namespace {

// Fixture for the edit-field dialog tests. Each test opens its own dialog over the fixture's
// preferences, so settings changed before open() (custom fields, the two flags) are the ones that
// dialog reads.
class EditFieldTest : public vlmodeltest::ModelTest {
protected:
    // Builds the dialog with `action` as the confirm button's label, which the tests check as
    // "Add" or "Edit", plus an optional starting name and value. It waits until the window is
    // exposed so the key clicks that follow reach its widgets.
    std::unique_ptr<EditFieldWindowController> open(std::optional<QString> field = std::nullopt,
                                                    std::optional<QString> value = std::nullopt,
                                                    QString action = QStringLiteral("Add")) {
        auto dialog =
            std::make_unique<EditFieldWindowController>(preferences(), action, field, value);
        dialog->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
    // Selects all and deletes before typing, so the new text replaces whatever the line edit held,
    // including a completed name. The text is typed one key at a time, so completion runs on every
    // key just as it would for a user.
    static void typeField(EditFieldWindowController& dialog, const QString& text) {
        QLineEdit* edit = dialog.fieldComboBox()->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    // Focuses the value view and types at its cursor without clearing it, so successive calls
    // append, as "one", Return and "two" do below.
    static void typeValue(EditFieldWindowController& dialog, const QString& text) {
        dialog.valueTextView()->setFocus();
        QTest::keyClicks(dialog.valueTextView(), text);
    }
    // Writes the flag straight into the preferences. It only affects dialogs opened after the
    // call.
    void setBool(const char* key, bool on) { preferences().setValue(QString::fromLatin1(key), on); }
};

}  // namespace

// With no starting name, the combo box offers exactly the names from the preferences. The confirm
// button needs both a name and a value: "  albumsort " reads back as ALBUMSORT, and a name made
// only of blanks reads back as empty, which turns the button off again.
TEST_F(EditFieldTest, TypedNameIsTrimmedAndUpperCasedAndNeedsAValue) {
    auto dialog = open();
    EXPECT_EQ(dialog->editButton()->text(), "Add");
    EXPECT_EQ(vltest::accessibilityFaults(dialog->window()), QStringList())
        << "as a screen reader hears it";
    EXPECT_FALSE(dialog->editButton()->isEnabled());
    EXPECT_EQ(dialog->fieldComboBox()->count(), preferences().tagFieldNames().size());

    typeField(*dialog, "  albumsort ");
    EXPECT_EQ(dialog->field(), "ALBUMSORT");
    EXPECT_FALSE(dialog->editButton()->isEnabled());
    typeValue(*dialog, "x");
    EXPECT_EQ(dialog->value(), "x");
    EXPECT_TRUE(dialog->editButton()->isEnabled());
    typeField(*dialog, "   ");
    EXPECT_EQ(dialog->field(), "");
    EXPECT_FALSE(dialog->editButton()->isEnabled());
}

// Typing "art" completes to ARTIST with the completed part selected. The next key replaces that
// selection, so "x" turns "ART" + "IST" into "ARTX".
TEST_F(EditFieldTest, TypingCompletesToTheWholeFirstOfferedName) {
    auto dialog = open();
    typeField(*dialog, "art");
    EXPECT_EQ(dialog->fieldComboBox()->currentText(), "ARTIST");
    EXPECT_EQ(dialog->field(), "ARTIST");
    // Typing on replaces the completed part.
    QTest::keyClicks(dialog->fieldComboBox()->lineEdit(), "x");
    EXPECT_EQ(dialog->field(), "ARTX");

    // Matching ignores case and picks the first name in list order that starts with the text, so
    // "aRt" gives ARTIST ahead of ARTISTSORT. No match, an empty text or an empty list each give
    // nullopt.
    EXPECT_EQ(VLFieldNameCompletion::completedString({"ALBUM", "ARTIST", "ARTISTSORT"}, "aRt"),
              "ARTIST");
    EXPECT_EQ(VLFieldNameCompletion::completedString({"ALBUM"}, "x"), std::nullopt);
    EXPECT_EQ(VLFieldNameCompletion::completedString({"ALBUM"}, ""), std::nullopt);
    EXPECT_EQ(VLFieldNameCompletion::completedString({}, "a"), std::nullopt);
}

TEST_F(EditFieldTest, ChoosingANameFromTheListSetsTheField) {
    auto dialog = open();
    // tagFields() is in the same order as the combo box items, so its index selects the same item.
    // The cast narrows qsizetype to the int the combo box takes.
    const int index = int(dialog->tagFields().indexOf("COMPOSER"));
    ASSERT_GE(index, 0);
    dialog->fieldComboBox()->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which is the signal a user's pick raises, so
    // the test emits it itself.
    emit dialog->fieldComboBox()->activated(index);
    EXPECT_EQ(dialog->field(), "COMPOSER");
    // A name picked from the list can still be overwritten by typing.
    typeField(*dialog, "mood");
    EXPECT_EQ(dialog->field(), "MOOD");
}

// A starting name that is not in the preferences is trimmed and upper-cased, then added to this
// dialog's list only.
TEST_F(EditFieldTest, EditingAnUnknownNameOffersItHereOnly) {
    auto dialog = open(QStringLiteral(" my field "), QStringLiteral("v"), QStringLiteral("Edit"));
    EXPECT_EQ(dialog->editButton()->text(), "Edit");
    EXPECT_EQ(dialog->field(), "MY FIELD");
    EXPECT_EQ(dialog->value(), "v");
    EXPECT_TRUE(dialog->editButton()->isEnabled());
    const QStringList offered = dialog->tagFields();
    ASSERT_TRUE(offered.contains("MY FIELD"));
    // Sorted in, and shown as the chosen item.
    QStringList sorted = offered;
    sortFieldNames(sorted);
    EXPECT_EQ(offered, sorted);
    // The list holds exactly one name more than the preferences: the added one.
    EXPECT_EQ(offered.size(), preferences().tagFieldNames().size() + 1);
    EXPECT_EQ(dialog->fieldComboBox()->currentText(), "MY FIELD");
    EXPECT_EQ(dialog->fieldComboBox()->itemText(int(offered.indexOf("MY FIELD"))), "MY FIELD");
    // Neither the settings nor a new dialog know it.
    EXPECT_FALSE(preferences().tagFieldNames().contains("MY FIELD"));
    EXPECT_FALSE(preferences().customTagFields().contains("MY FIELD"));
    // The value starts selected in the text view.
    EXPECT_EQ(dialog->valueTextView()->textCursor().selectedText(), "v");
}

// An Edit dialog with a known name but an empty value still starts with the confirm button off.
TEST_F(EditFieldTest, EditingWithAnEmptyValueStartsDisabled) {
    auto dialog = open(QStringLiteral("GENRE"), QString(), QStringLiteral("Edit"));
    EXPECT_EQ(dialog->fieldComboBox()->currentText(), "GENRE");
    EXPECT_FALSE(dialog->editButton()->isEnabled());
}

// In the value view a plain Return inserts a newline. Ctrl+Return finishes the dialog, but only
// while the confirm button is enabled.
TEST_F(EditFieldTest, ReturnBreaksTheLineAndCtrlReturnConfirmsWhenEnabled) {
    auto dialog = open();
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    typeValue(*dialog, "one");
    QTest::keyClick(dialog->valueTextView(), Qt::Key_Return);
    QTest::keyClicks(dialog->valueTextView(), "two");
    EXPECT_EQ(dialog->value(), "one\ntwo");
    // Without a name the confirm button is off, and so is Ctrl+Return.
    QTest::keyClick(dialog->valueTextView(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(dialog->value(), "one\ntwo");

    typeField(*dialog, "COMMENT");
    QTest::keyClick(dialog->valueTextView(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(finished.size(), 1);
    // The finished signal carries confirmResponse as its result code.
    EXPECT_EQ(finished[0][0].toInt(), EditFieldWindowController::confirmResponse);
    EXPECT_EQ(dialog->field(), "COMMENT");
    EXPECT_EQ(dialog->value(), "one\ntwo");
}

// Tests the three ways to end the dialog: the cancel button, Escape and close(). Each way gets a
// fresh dialog and must emit finished exactly once with cancelResponse.
TEST_F(EditFieldTest, CancelEscapeAndCloseAnswerZero) {
    for (int way = 0; way < 3; ++way) {
        auto dialog = open(QStringLiteral("TITLE"), QStringLiteral("t"));
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        if (way == 0)
            dialog->cancelButton()->click();
        else if (way == 1)
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        else
            dialog->close();
        ASSERT_EQ(finished.size(), 1) << way;
        EXPECT_EQ(finished[0][0].toInt(), EditFieldWindowController::cancelResponse) << way;
    }
}

// Each case sets the use-custom and collect flags, confirms a name, and states whether that name
// ends up in the custom fields.
TEST_F(EditFieldTest, ConfirmOffersTheNameToTheCustomFields) {
    struct Case {
        bool useCustom;
        bool collect;
        QString name;
        bool collected;
    };
    // A standard name such as TITLE is still collected. A name starting with "_" is not, and
    // neither is any name when either flag is off.
    const Case cases[] = {
        {true, true, "NEWFIELD", true},
        {true, true, "TITLE", true},  // standard, but not yet a custom field
        {true, true, "_HIDDEN", false},
        {false, true, "NEWFIELD", false},
        {true, false, "NEWFIELD", false},
    };
    for (const Case& c : cases) {
        // Resetting to {"EXISTING"} for every case keeps a name collected by an earlier case from
        // showing up in a later one. The EXISTING check afterwards shows that collecting adds to
        // the list rather than replacing it.
        preferences().setCustomTagFields({"EXISTING"});
        setBool(vlprefkey::tagFieldsUseCustom, c.useCustom);
        setBool(vlprefkey::tagFieldsCollectCustomFields, c.collect);
        auto dialog = open();
        // The name is typed in lower case, so the check against the upper-case name also shows
        // that it is stored upper-cased.
        typeField(*dialog, c.name.toLower());
        typeValue(*dialog, "v");
        dialog->editButton()->click();
        EXPECT_EQ(preferences().customTagFields().contains(c.name), c.collected)
            << qPrintable(c.name) << c.useCustom << c.collect;
        EXPECT_TRUE(preferences().customTagFields().contains("EXISTING"));
    }
}
