/*
 * Drives the tag-to-tag conversion dialog with real key and mouse events, and checks its preview,
 * its Convert button, field completion and what it stores in preferences. The fixture's open()
 * fills a record for the first of five target files. It then calls setMeta, setSelectedFilesCount,
 * windowDidLoad and show in that order, and waits for the window to appear. typeField replaces the
 * combo's edit text keystroke by keystroke. Preferences are seeded and read back through the base
 * fixture's store, storeList, stored and storedList helpers.
 */
#include "conversions/ui/tag_to_tag_window_controller.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/conversions/ui/conversion_dialog_test_support.h"
#include "app/support/accessibility_walk.h"
#include "conversions/ui/vl_token_field.h"
#include "format/vl_converter_service.h"

namespace {

using vlconversiontest::fileRecord;
using vlconversiontest::plainText;
using vlconversiontest::retype;
using vlconversiontest::startsInGrey;

class TagToTagWindowTest : public vlconversiontest::ConversionDialogTest {
protected:
    // A shown dialog for five target files, the first with these tags.
    std::unique_ptr<TagToTagWindowController> open(const QString& track = QStringLiteral("7"),
                                                   const QString& title = QStringLiteral("Song")) {
        // Only the path of the first file is given here; TRACK and TITLE carry the values that the
        // previews below evaluate.
        CVLMetaData meta = fileRecord(QStringLiteral("/Music/07 Song.mp3"));
        vlbridge::metaSet(meta, "TRACK", track);
        vlbridge::metaSet(meta, "TITLE", title);
        auto dialog = std::make_unique<TagToTagWindowController>(preferences());
        dialog->setMeta(meta);
        // Five targets make %_total_files% evaluate to 5 in the counter preview, with the first
        // file counted as 1.
        dialog->setSelectedFilesCount(5);
        // The metadata and the count are both set before windowDidLoad and show, the order every
        // dialog in these tests is built in.
        dialog->windowDidLoad();
        dialog->show();
        // Key and focus events need an exposed window. EXPECT is used rather than ASSERT because
        // gtest's ASSERT macros only work in functions returning void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
    static void typeField(TagToTagWindowController& dialog, const QString& text) {
        // Select-all and Delete empty the edit first, so the keystrokes that follow build the name
        // from scratch and the combo reacts to each one.
        QLineEdit* edit = dialog.fieldComboBox()->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
};

TEST_F(TagToTagWindowTest, FirstUseOffersTheDefaultHistoryAndCannotConvert) {
    auto dialog = open();
    EXPECT_TRUE(dialog->tokenField()->tokens().empty());
    // With no stored history the field's history holds the single default entry %artist%, while
    // its content stays empty.
    EXPECT_EQ(dialog->tokenField()->formatStrings(), QStringList{"%artist%"});
    EXPECT_EQ(vltest::accessibilityFaults(dialog->window()), QStringList())
        << "as a screen reader hears it";
    EXPECT_EQ(dialog->fieldComboBox()->currentText(), "");
    // The combo lists exactly the names of tagFields, with none chosen.
    EXPECT_EQ(dialog->fieldComboBox()->count(), dialog->tagFields().size());
    // Convert needs both a usable format string and a field.
    EXPECT_FALSE(dialog->convertButton()->isEnabled());
}

TEST_F(TagToTagWindowTest, PreviewEvaluatesTheFirstFileAsTheFirstOfAllTargets) {
    auto dialog = open(QStringLiteral("7"), QStringLiteral("Line\none"));
    // With track 7, $num pads to two digits, giving 07.
    retype(*dialog->tokenField(), "$num(%track%,2)");
    EXPECT_EQ(plainText(*dialog->previewLabel()), "07");
    EXPECT_FALSE(dialog->convertButton()->isEnabled());  // no field yet

    typeField(*dialog, "TRACK");
    EXPECT_EQ(dialog->field(), "TRACK");
    EXPECT_TRUE(dialog->convertButton()->isEnabled());

    retype(*dialog->tokenField(), "%_counter%/%_total_files%");
    // The first file is counter 1 of the five targets set in open().
    EXPECT_EQ(plainText(*dialog->previewLabel()), "1/5");
    // A line break of a value does not show.
    retype(*dialog->tokenField(), "%title%");
    EXPECT_EQ(plainText(*dialog->previewLabel()), "Lineone");
}

// A long value without spaces in the preview wraps within the dialog's width.
TEST_F(TagToTagWindowTest, ALongValueWithoutSpacesWrapsWithinTheDialogsWidth) {
    const QString word = vlconversiontest::longWord();
    auto dialog = open(QStringLiteral("7"), word);
    const int usualWidth = dialog->width();
    retype(*dialog->tokenField(), "%title%");
    EXPECT_EQ(plainText(*dialog->previewLabel()), word);
    // The width was taken before the preview was filled, so the check compares against the
    // dialog's size before the long value arrived.
    vlconversiontest::expectWrappedWithin(*dialog, *dialog->previewLabel(), usualWidth);
}

TEST_F(TagToTagWindowTest, ASyntaxErrorShowsInGreyAndKeepsConvertDisabled) {
    auto dialog = open();
    typeField(*dialog, "TRACK");
    // The unclosed $if( is a syntax error; the preview is not blank but starts in grey.
    retype(*dialog->tokenField(), "$if(%artist%");
    EXPECT_FALSE(plainText(*dialog->previewLabel()).trimmed().isEmpty());
    EXPECT_TRUE(startsInGrey(*dialog->previewLabel()));
    EXPECT_FALSE(dialog->convertButton()->isEnabled());
    // Choosing another field does not enable Convert for the broken format string.
    typeField(*dialog, "TITLE");
    EXPECT_FALSE(dialog->convertButton()->isEnabled());

    // These keystrokes close the call into $if(%artist%,a,b), and the grey text and the disabled
    // button both clear.
    QTest::keyClicks(dialog->tokenField(), ",a,b)");
    EXPECT_FALSE(startsInGrey(*dialog->previewLabel()));
    EXPECT_TRUE(dialog->convertButton()->isEnabled());
}

TEST_F(TagToTagWindowTest, TypingInTheComboCompletesToTheFirstFieldInListOrder) {
    auto dialog = open();
    // Each prefix is matched case-insensitively against tagFields in list order, and the first
    // match is what completion must choose, so the test holds whatever names the list contains.
    for (const QString& typed : QStringList{"ti", "AL", "Com"}) {
        QString expected;
        for (const QString& name : dialog->tagFields()) {
            if (name.startsWith(typed, Qt::CaseInsensitive)) {
                expected = name;
                break;
            }
        }
        // A prefix with no match would leave nothing to compare, so the test stops there.
        ASSERT_FALSE(expected.isEmpty()) << typed.toStdString();
        typeField(*dialog, typed);
        EXPECT_EQ(dialog->fieldComboBox()->currentText(), expected);
        EXPECT_EQ(dialog->field(), expected);
    }
    // Picking an item from the list takes its name.
    dialog->fieldComboBox()->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, so the signal a user's pick would send is emitted
    // by hand.
    emit dialog->fieldComboBox()->activated(2);
    EXPECT_EQ(dialog->field(), dialog->tagFields().at(2));
}

TEST_F(TagToTagWindowTest, ConvertStoresTheHistoryTheFormatAndTheFieldAsTyped) {
    store(vlprefkey::tagFieldsUseCustom, true);
    store(vlprefkey::tagFieldsCollectCustomFields, true);
    // %Artist% and %artist% differ only in case and are kept as separate entries.
    storeList(vlprefkey::convertTagToTagFormatStrings, {"%Artist%", "%artist%", "%title%"});
    auto dialog = open();
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    retype(*dialog->tokenField(), "%artist%");
    // Pasted in lower case, the name is kept as it is.
    dialog->fieldComboBox()->setEditText("mynote");
    ASSERT_TRUE(dialog->convertButton()->isEnabled());
    // Return in the token field reaches the dialog, which accepts, so finished carries 1.
    QTest::keyClick(dialog->tokenField(), Qt::Key_Return);

    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
    EXPECT_EQ(dialog->formatString(), "%artist%");
    EXPECT_EQ(dialog->field(), "mynote");
    EXPECT_EQ(storedList(vlprefkey::convertTagToTagFormatStrings),
              QStringList({"%artist%", "%Artist%", "%title%"}));
    EXPECT_EQ(stored(vlprefkey::convertTagToTagFormatString), "%artist%");
    EXPECT_EQ(stored(vlprefkey::convertTagToTagField), "mynote");
    // The custom tag field is recorded upper-cased, while the stored field keeps the typed case.
    EXPECT_TRUE(preferences().customTagFields().contains("MYNOTE"));

    // Reopened: the last format string with its preview for the new first file, the last field,
    // Convert enabled, the caret at the end.
    CVLMetaData meta = fileRecord(QStringLiteral("/Music/b.mp3"));
    vlbridge::metaSet(meta, "ARTIST", "Abba");
    // A second dialog on the same preferences shows what the first one stored; no file count is
    // set this time.
    TagToTagWindowController again(preferences());
    again.setMeta(meta);
    again.windowDidLoad();
    again.show();
    // Pending events are processed before the restored format, preview and caret are checked.
    QTest::qWait(0);
    EXPECT_EQ(again.tokenField()->formatString(), "%artist%");
    EXPECT_EQ(plainText(*again.previewLabel()), "Abba");
    EXPECT_EQ(again.fieldComboBox()->currentText(), "mynote");
    EXPECT_TRUE(again.convertButton()->isEnabled());
    EXPECT_EQ(again.tokenField()->caretPosition(),
              VLConverterService::characterCount(again.tokenField()->tokens()));
}

TEST_F(TagToTagWindowTest, TheHistoryKeepsEveryEarlierFormatWithoutLimit) {
    QStringList history;
    // Forty entries, %title% 0 through %title% 39.
    for (int i = 0; i < 40; ++i) history << QStringLiteral("%title% %1").arg(i);
    storeList(vlprefkey::convertTagToTagFormatStrings, history);
    auto dialog = open();
    retype(*dialog->tokenField(), "%title% 7");
    dialog->fieldComboBox()->setEditText("ARTIST");
    QTest::keyClick(dialog->tokenField(), Qt::Key_Return);

    // The used format moves to the front; nothing falls off the end.
    const QStringList stored =
        storedList(vlprefkey::convertTagToTagFormatStrings).value_or(QStringList());
    ASSERT_EQ(stored.size(), 40);
    EXPECT_EQ(stored.first(), "%title% 7");
    EXPECT_EQ(stored.last(), "%title% 39");
    // The chosen entry appears once: it is moved, not added again.
    EXPECT_EQ(stored.count("%title% 7"), 1);
}

TEST_F(TagToTagWindowTest, ReturnWithoutAFieldAndEveryWayOfCancellingStoreNothing) {
    // Three ways out: the Cancel button, Escape in the token field, and closing the window.
    const std::function<void(TagToTagWindowController&)> ways[] = {
        [](TagToTagWindowController& d) { QTest::mouseClick(d.cancelButton(), Qt::LeftButton); },
        [](TagToTagWindowController& d) { QTest::keyClick(d.tokenField(), Qt::Key_Escape); },
        [](TagToTagWindowController& d) { d.close(); },
    };
    for (const auto& end : ways) {
        // Each way gets a fresh dialog, so no state passes between rounds.
        auto dialog = open();
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        retype(*dialog->tokenField(), "%title%");
        QTest::keyClick(dialog->tokenField(), Qt::Key_Return);  // no field: nothing happens
        EXPECT_TRUE(finished.isEmpty());
        typeField(*dialog, "TITLE");
        end(*dialog);
        ASSERT_EQ(finished.size(), 1);
        // Result 0 is a rejection.
        EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
        EXPECT_FALSE(dialog->isVisible());
    }
    // Checked after all three rounds: none of them wrote the format, the field or the history.
    EXPECT_FALSE(stored(vlprefkey::convertTagToTagFormatString).isValid());
    EXPECT_FALSE(stored(vlprefkey::convertTagToTagField).isValid());
    EXPECT_FALSE(storedList(vlprefkey::convertTagToTagFormatStrings));
}

}  // namespace
