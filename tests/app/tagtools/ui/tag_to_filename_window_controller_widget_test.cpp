/*
 * Widget tests drive the tag-to-filename dialog through its real controls. Each test stores
 * preferences through the fixture, opens a shown dialog built from one tagged record for five
 * files, and retypes the token field. It then checks the preview label, the Rename button, the
 * finished signal and what was stored as the format and its history. Rename or Return ends the
 * dialog with code 1 and sets formatString; each way of cancelling ends it with code 0 and leaves
 * formatString unset.
 */
#include "tagtools/ui/tag_to_filename_window_controller.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "app/conversions/ui/conversion_dialog_test_support.h"
#include "app/support/accessibility_walk.h"
#include "conversions/ui/vl_token_field.h"
#include "format/vl_converter_service.h"

namespace {

using vlconversiontest::fileRecord;
using vlconversiontest::plainText;
using vlconversiontest::retype;
using vlconversiontest::startsInGrey;

// The history offered when no list is stored; first use expects exactly this single entry.
const char* const kDefaultHistory = "%artist% - %album% - $num(%track%,2). %title%";

class TagToFilenameWindowTest : public vlconversiontest::ConversionDialogTest {
protected:
    // A shown dialog for five target files, the first with these tags.
    std::unique_ptr<TagToFilenameWindowController> open(
        const QString& artist = QStringLiteral("AC/DC"),
        const QString& title = QStringLiteral("Song")) {
        // The track "7" feeds $num(%track%,2) as "07", and the default artist "AC/DC" shows
        // whether the "/" is replaced in the preview.
        CVLMetaData meta = fileRecord(QStringLiteral("/Music/07 Song.mp3"));
        vlbridge::metaSet(meta, "ARTIST", artist);
        vlbridge::metaSet(meta, "TITLE", title);
        vlbridge::metaSet(meta, "TRACK", "7");
        auto dialog = std::make_unique<TagToFilenameWindowController>(preferences());
        dialog->setMeta(meta);
        dialog->setSelectedFilesCount(5);
        // The record and the count of 5 are set before this, since a stored format is expected to
        // show its preview right after open.
        dialog->windowDidLoad();
        dialog->show();
        // EXPECT rather than ASSERT, because this helper returns a value and an ASSERT needs a
        // void function.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
};

TEST_F(TagToFilenameWindowTest, FirstUseOffersTheDefaultHistoryAndCannotRename) {
    auto dialog = open();
    EXPECT_EQ(dialog->tokenField()->formatStrings(), QStringList{kDefaultHistory});
    EXPECT_EQ(vltest::accessibilityFaults(dialog->window()), QStringList())
        << "as a screen reader hears it";
    EXPECT_TRUE(dialog->tokenField()->tokens().empty());
    EXPECT_FALSE(dialog->renameButton()->isEnabled());
    EXPECT_TRUE(plainText(*dialog->previewLabel()).trimmed().isEmpty());
    EXPECT_FALSE(dialog->formatString());
}

TEST_F(TagToFilenameWindowTest, AStoredFormatOpensAsTokensWithItsPreviewAndTheCaretAtTheEnd) {
    store(vlprefkey::convertTagToFilenameFormatString, "$num(%track%,2) %artist%");
    storeList(vlprefkey::convertTagToFilenameFormatStrings, {"%title%"});
    auto dialog = open();
    // Lets pending events run before the caret and preview are read.
    QTest::qWait(0);
    EXPECT_EQ(dialog->tokenField()->formatString(), "$num(%track%,2) %artist%");
    // The last token is the %artist% placeholder, not text.
    EXPECT_TRUE(dialog->tokenField()->tokens().back().isPlaceholder);
    EXPECT_EQ(dialog->tokenField()->formatStrings(), QStringList{"%title%"});
    // A "/" of a value cannot make a folder.
    EXPECT_EQ(plainText(*dialog->previewLabel()), "07 AC_DC");
    EXPECT_TRUE(dialog->renameButton()->isEnabled());
    // The caret at the end equals the character count of every token together.
    EXPECT_EQ(dialog->tokenField()->caretPosition(),
              VLConverterService::characterCount(dialog->tokenField()->tokens()));
    // Nothing was pressed: no result yet.
    EXPECT_FALSE(dialog->formatString());
}

// Each row: what is typed, the preview, whether it shows as an error, whether Rename is on.
TEST_F(TagToFilenameWindowTest, PreviewAndRenameFollowTheFormatString) {
    auto dialog = open();
    // 300 characters, so the name is refused as too long.
    const QString tooLong(300, u'x');
    const struct {
        QString typed;
        QString preview;  // empty: only checked to be grey and not empty
        bool error;
        bool rename;
    } cases[] = {
        {"%title%", "Song", false, true}, {"%_counter% of %_total_files%", "1 of 5", false, true},
        {"%comment%", "", false, false},  // the empty name
        {"%title% ]", "", true, false},   // a format error
        {tooLong, "", true, false},       // no file system holds the name
    };
    // "%_total_files%" gives 5 from setSelectedFilesCount(5), and the first file counts as 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        retype(*dialog->tokenField(), c.typed);
        const QString preview = plainText(*dialog->previewLabel());
        if (c.error)
            EXPECT_FALSE(preview.trimmed().isEmpty());
        else
            EXPECT_EQ(preview.trimmed(), c.preview);
        // A preview that starts in grey marks an error; an empty name is not grey but still
        // disables Rename.
        EXPECT_EQ(startsInGrey(*dialog->previewLabel()), c.error);
        EXPECT_EQ(dialog->renameButton()->isEnabled(), c.rename);
    }
    // Return does nothing while Rename is disabled.
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    // The last case left Rename disabled, so this Return must neither finish the dialog nor store
    // a format.
    QTest::keyClick(dialog->tokenField(), Qt::Key_Return);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_FALSE(stored(vlprefkey::convertTagToFilenameFormatString).isValid());
}

TEST_F(TagToFilenameWindowTest, ARefusedLongNameIsShortenedSoTheMessageWrapsInTheDialog) {
    // 150 "a" and 155 "z": with "Artist - " the name is 314 characters, so it is refused and
    // shortened to 9 + 11 characters from its start, an ellipsis and 19 from its end.
    const QString title = QString(150, u'a') + QString(155, u'z');
    auto dialog = open(QStringLiteral("Artist"), title);
    retype(*dialog->tokenField(), "%artist%");
    // The width with a short preview, the reference the long message must not widen.
    const int shortWidth = dialog->sizeHint().width();
    retype(*dialog->tokenField(), "%artist% - %title%");
    EXPECT_FALSE(dialog->renameButton()->isEnabled());
    const QString message = plainText(*dialog->previewLabel());
    // 40 characters of the name: 20 from its start, 19 from its end.
    const QString shown =
        QStringLiteral("\"Artist - ") + QString(11, u'a') + u'\u2026' + QString(19, u'z') + u'"';
    EXPECT_TRUE(message.contains(shown)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("longer than the file system allows")));
    // The dialog keeps its width; the message wraps within it, and the dialog grows to show
    // every line.
    EXPECT_EQ(dialog->sizeHint().width(), shortWidth);
    // Lets the layout apply the new text before the label's geometry is measured.
    QCoreApplication::processEvents();
    QLabel* label = dialog->previewLabel();
    EXPECT_LE(label->minimumSizeHint().width(), label->width());
    // More than one and a half line heights means the message wraps onto at least two lines.
    EXPECT_GT(label->heightForWidth(label->width()), label->fontMetrics().height() * 3 / 2);
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
}

TEST_F(TagToFilenameWindowTest, RenameMovesTheFormatToTheFrontOfTheHistoryOnce) {
    // The history persists across the loop's dialogs, so each case sees what the one before
    // stored.
    storeList(vlprefkey::convertTagToFilenameFormatStrings, {"%artist%", "%title%", "%album%"});
    const struct {
        const char* format;
        QStringList history;
    } cases[] = {
        {"%title%", {"%title%", "%artist%", "%album%"}},
        {"%title% x", {"%title% x", "%title%", "%artist%", "%album%"}},
        {"%title% x", {"%title% x", "%title%", "%artist%", "%album%"}},
    };
    // "%title%" already in the history moves to the front; "%title% x" is new and goes first;
    // repeating it leaves the list as it was, with no second copy.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        auto dialog = open();
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        retype(*dialog->tokenField(), c.format);
        QTest::mouseClick(dialog->renameButton(), Qt::LeftButton);
        ASSERT_EQ(finished.size(), 1);
        // Code 1 is QDialog::Accepted.
        EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
        EXPECT_EQ(dialog->formatString(), c.format);
        EXPECT_EQ(storedList(vlprefkey::convertTagToFilenameFormatStrings), c.history);
        EXPECT_EQ(stored(vlprefkey::convertTagToFilenameFormatString), c.format);
    }
    // Return in the field renames too.
    auto dialog = open();
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    retype(*dialog->tokenField(), "%track%");
    QTest::keyClick(dialog->tokenField(), Qt::Key_Return);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
    EXPECT_EQ(dialog->formatString(), "%track%");
    // The new format goes before the history the loop left behind.
    EXPECT_EQ(storedList(vlprefkey::convertTagToFilenameFormatStrings),
              QStringList({"%track%", "%title% x", "%title%", "%artist%", "%album%"}));
}

TEST_F(TagToFilenameWindowTest, EveryWayOfCancellingStoresNothing) {
    // The Cancel button, Escape in the field and closing the window.
    const std::function<void(TagToFilenameWindowController&)> ways[] = {
        [](TagToFilenameWindowController& d) {
            QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
        },
        [](TagToFilenameWindowController& d) { QTest::keyClick(d.tokenField(), Qt::Key_Escape); },
        [](TagToFilenameWindowController& d) { d.close(); },
    };
    for (const auto& end : ways) {
        auto dialog = open();
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        retype(*dialog->tokenField(), "%title%");
        ASSERT_TRUE(dialog->renameButton()->isEnabled());
        end(*dialog);
        ASSERT_EQ(finished.size(), 1);
        // Code 0 is QDialog::Rejected.
        EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(dialog->formatString());
    }
    EXPECT_FALSE(stored(vlprefkey::convertTagToFilenameFormatString).isValid());
    // No history list was created either.
    EXPECT_FALSE(storedList(vlprefkey::convertTagToFilenameFormatStrings));
}

TEST_F(TagToFilenameWindowTest, ChangesOfAnotherFieldAreIgnored) {
    auto dialog = open();
    retype(*dialog->tokenField(), "%title% ]");
    ASSERT_TRUE(startsInGrey(*dialog->previewLabel()));
    const QString errorPreview = dialog->previewLabel()->text();
    // Filled in code, which tells nobody: the preview still shows the error.
    dialog->tokenField()->setFormatString(QStringLiteral("%title%"));

    // Another token field, and an object that is no token field under this field's identifier.
    VLTokenField other;
    other.setObjectName(QStringLiteral("otherTokenField"));
    QObject notAField;
    // Shares the field's object name, so a matching name alone must not be taken as the dialog's
    // field.
    notAField.setObjectName(dialog->tokenField()->objectName());
    for (const QObject* sender :
         {static_cast<const QObject*>(&other), static_cast<const QObject*>(&notAField)}) {
        dialog->tokenFieldTextDidChange(sender);
        EXPECT_EQ(dialog->previewLabel()->text(), errorPreview);
        EXPECT_FALSE(dialog->renameButton()->isEnabled());
    }
    // Only the dialog's own field makes it recompute, and then it picks up the "%title%" set in
    // code.
    dialog->tokenFieldTextDidChange(dialog->tokenField());
    EXPECT_EQ(plainText(*dialog->previewLabel()), "Song");
    EXPECT_TRUE(dialog->renameButton()->isEnabled());
}

}  // namespace
