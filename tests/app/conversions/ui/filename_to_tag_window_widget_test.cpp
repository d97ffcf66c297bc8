/*
 * Widget tests of the filename-to-tag dialog, each opening a real window through the controller
 * against a settings file of the test's own. The fixture opens a dialog for a file path and
 * reaches into its content view for the token field, preview label and convert button. Tests
 * retype the field as a user would, then read back the preview, the button's state, the dialog's
 * finished result and what the preferences hold. Stored values are checked only after the dialog
 * has ended by Return, Cancel, Escape or closing.
 */
#include "conversions/ui/filename_to_tag_window_controller.h"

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

class FilenameToTagWindowTest : public vlconversiontest::ConversionDialogTest {
protected:
    // A shown dialog for the first target file at the path.
    std::unique_ptr<FilenameToTagWindowController> open(
        const QString& path = QStringLiteral("/Music/Abba/Gold/01 - Intro.mp3")) {
        // The record is split at the last slash, so the default path gives the folder
        // "/Music/Abba/Gold/" and the name "01 - Intro.mp3".
        auto controller =
            std::make_unique<FilenameToTagWindowController>(fileRecord(path), preferences());
        controller->window()->show();
        // Width checks and key clicks later act on a shown window, so each open waits until it is
        // exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        return controller;
    }
    // Static, so the lambdas in the cancel test can reach the field from a bare controller.
    static VLTokenField& field(FilenameToTagWindowController& c) {
        return *c.contentViewController()->tokenField();
    }
    static QString preview(FilenameToTagWindowController& c) {
        return plainText(*c.contentViewController()->previewLabel());
    }
    static QPushButton& convertButton(FilenameToTagWindowController& c) {
        return *c.contentViewController()->convertButton();
    }
};

TEST_F(FilenameToTagWindowTest, FirstUseStartsEmptyWithTheDefaultHistory) {
    auto dialog = open();
    EXPECT_EQ(dialog->window()->windowTitle(), "Filename to Tag");
    EXPECT_EQ(vltest::accessibilityFaults(dialog->window()), QStringList())
        << "as a screen reader hears it";
    EXPECT_TRUE(field(*dialog).tokens().empty());
    EXPECT_EQ(field(*dialog).formatStrings(), QStringList{"%track% - %title%"});
    // A single space is the empty preview; the tests below treat " " as "nothing matched".
    EXPECT_EQ(preview(*dialog), " ");
    EXPECT_FALSE(convertButton(*dialog).isEnabled());
    // No format is answered until Convert ends the dialog.
    EXPECT_FALSE(dialog->formatString());
}

TEST_F(FilenameToTagWindowTest, PreviewShowsTheFieldsTheNameYields) {
    struct Case {
        const char* format;
        const char* preview;
    };
    // "%dummy%" matches "01" but is not shown. The last case has five folder parts and three
    // folders, so %c%, %d% and %e% take Music, Abba and Gold, counted back from the file, while
    // %a% and %b% get nothing.
    const Case cases[] = {
        {"%track% - %title%", "Track: 01   Title: Intro   "},
        {"%track%.%title%", " "},
        {"%dummy% - %title%", "Title: Intro   "},
        {"%title% %title%", "Title: 01 - Intro   "},
        {"%artist%/%album%/%track% - %title%",
         "Artist: Abba   Album: Gold   Track: 01   Title: Intro   "},
        // More parts than folders: what can be read is read.
        {"%a%/%b%/%c%/%d%/%e%/%track% - %title%",
         "C: Music   D: Abba   E: Gold   Track: 01   "
         "Title: Intro   "},
    };
    auto dialog = open();
    for (const Case& c : cases) {
        retype(field(*dialog), c.format);
        EXPECT_EQ(preview(*dialog), c.preview) << c.format;
        // Convert is enabled exactly when the preview shows at least one field.
        EXPECT_EQ(convertButton(*dialog).isEnabled(), QString(c.preview) != " ") << c.format;
    }
}

// A file name of a long word, opened with the format that takes all of it: the dialog keeps
// its width and the preview wraps.
TEST_F(FilenameToTagWindowTest, ALongNameWithoutSpacesWrapsWithinTheDialogsWidth) {
    // With "%title%" stored, both dialogs open with that format, so the usual width comes from a
    // short title's preview.
    store(vlprefkey::convertFilenameToTagFormatString, "%title%");
    // This dialog is destroyed at the end of the statement, once its width is read.
    const int usualWidth = open()->window()->width();
    const QString name = vlconversiontest::longWord();
    auto dialog = open("/Music/" + name + ".mp3");
    EXPECT_EQ(preview(*dialog), "Title: " + name + "   ");
    vlconversiontest::expectWrappedWithin(*dialog->window(),
                                          *dialog->contentViewController()->previewLabel(),
                                          usualWidth);
}

TEST_F(FilenameToTagWindowTest, ConvertStoresTheFormatFirstInTheHistoryAndAnswersOne) {
    // "%Title%" is kept as its own entry so the test can show that case matters when the history
    // is reordered.
    storeList(vlprefkey::convertFilenameToTagFormatStrings,
              {"%title%", "%track% - %title%", "%Title%"});
    auto dialog = open();
    QSignalSpy finished(dialog->window(), &QDialog::finished);
    retype(field(*dialog), "%track% - %title%");
    QTest::keyClick(&field(*dialog), Qt::Key_Return);

    // Return accepted the dialog: one finished signal with result 1.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
    EXPECT_FALSE(dialog->window()->isVisible());
    EXPECT_EQ(dialog->formatString(), "%track% - %title%");
    // Used again, an older entry moves to the front; "%Title%" differs from "%title%".
    EXPECT_EQ(storedList(vlprefkey::convertFilenameToTagFormatStrings),
              QStringList({"%track% - %title%", "%title%", "%Title%"}));
    EXPECT_EQ(stored(vlprefkey::convertFilenameToTagFormatString), "%track% - %title%");

    // Reopened, the dialog shows the last format with its preview, the caret at its end.
    auto again = open(QStringLiteral("/Music/07 - Outro.flac"));
    // Pending events run first so the restored format and its preview are in place.
    QTest::qWait(0);
    EXPECT_EQ(field(*again).formatString(), "%track% - %title%");
    EXPECT_EQ(preview(*again), "Track: 07   Title: Outro   ");
    EXPECT_TRUE(convertButton(*again).isEnabled());
    EXPECT_EQ(vltest::accessibilityFaults(again->window()), QStringList()) << "chips read as words";
    // A caret at the end sits after every character of the tokens.
    EXPECT_EQ(field(*again).caretPosition(),
              VLConverterService::characterCount(field(*again).tokens()));
}

TEST_F(FilenameToTagWindowTest, ReturnDoesNothingWhileNothingMatches) {
    auto dialog = open();
    QSignalSpy finished(dialog->window(), &QDialog::finished);
    // This format yields the empty preview, so Convert stays disabled and Return is ignored.
    retype(field(*dialog), "%track%.%title%");
    QTest::keyClick(&field(*dialog), Qt::Key_Return);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(dialog->window()->isVisible());
    EXPECT_FALSE(stored(vlprefkey::convertFilenameToTagFormatString).isValid());
}

TEST_F(FilenameToTagWindowTest, CancelEscapeAndTheCloseButtonAnswerZeroAndStoreNothing) {
    const std::function<void(FilenameToTagWindowController&)> ways[] = {
        [](FilenameToTagWindowController& c) {
            QTest::mouseClick(c.contentViewController()->cancelButton(), Qt::LeftButton);
        },
        [](FilenameToTagWindowController& c) { QTest::keyClick(&field(c), Qt::Key_Escape); },
        [](FilenameToTagWindowController& c) { c.window()->close(); },
    };
    for (const auto& end : ways) {
        auto dialog = open();
        QSignalSpy finished(dialog->window(), &QDialog::finished);
        retype(field(*dialog), "%track% - %title%");
        end(*dialog);
        // Each way ends the dialog once with result 0.
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
        EXPECT_FALSE(dialog->window()->isVisible());
        EXPECT_FALSE(dialog->formatString());
    }
    // After all three ways, neither the format nor the history key was written.
    EXPECT_FALSE(stored(vlprefkey::convertFilenameToTagFormatString).isValid());
    EXPECT_FALSE(storedList(vlprefkey::convertFilenameToTagFormatStrings));
}

}  // namespace
