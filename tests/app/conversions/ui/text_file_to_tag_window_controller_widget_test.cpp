/*
 * Drives the text-file-to-tag dialog and checks the preview of the source's first line, the Import
 * button, the keys that import and what gets stored. The source is either a file path or pasted
 * text. SetUp writes tracks.txt with Windows line ends into a temporary folder and clears the
 * clipboard. open() puts the first target file in that folder on the album Best, so relative and
 * %album% paths resolve there. retypeSource and chooseSource act as a user would, and chooseSource
 * emits activated itself because setting the index alone does not.
 */
#include "conversions/ui/text_file_to_tag_window_controller.h"

#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/commands/command_test_support.h"
#include "app/conversions/ui/conversion_dialog_test_support.h"
#include "app/support/accessibility_walk.h"
#include "conversions/ui/vl_token_field.h"
#include "format/vl_converter_service.h"
#include "platform/vl_file_bookmark_service.h"

namespace {

using vlconversiontest::fileRecord;
using vlconversiontest::plainText;
using vlconversiontest::retype;

class TextFileToTagWindowTest : public vlconversiontest::ConversionDialogTest {
protected:
    void SetUp() override {
        // Every path below is built from this folder, so the test stops if it could not be made.
        ASSERT_TRUE(folder_.isValid());
        // Two lines, each ending in a carriage return and line feed; the first one matches
        // kFormat.
        place("tracks.txt", "1. Artist - Song\r\n2. Other - Two\r\n");
        // A cleared clipboard keeps text left by an earlier test out of the text source.
        QGuiApplication::clipboard()->clear();
    }

    QString place(const QString& name, const QByteArray& content) const {
        const QString path = folder_.filePath(name);
        QFile file(path);
        // Truncate lets a test overwrite a file that already exists.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    // A shown dialog whose first target file lies in the test's folder, on the album "Best".
    std::unique_ptr<TextFileToTagWindowController> open() {
        // a.mp3 need not exist. Its folder is where relative source paths are looked up, as the
        // cases below expect.
        CVLMetaData meta = fileRecord(folder_.filePath("a.mp3"));
        vlbridge::metaSet(meta, "ALBUM", "Best");
        // The dialog also takes the bookmark service, which is built on the same preferences.
        auto dialog = std::make_unique<TextFileToTagWindowController>(preferences(), bookmarks_);
        dialog->setMeta(meta);
        dialog->windowDidLoad();
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    static void retypeSource(TextFileToTagWindowController& dialog, const QString& text) {
        // Focus, select-all and Delete empty the source. The keystrokes then retype it, so the
        // preview follows each change.
        dialog.fileTextField()->setFocus();
        dialog.fileTextField()->selectAll();
        QTest::keyClick(dialog.fileTextField(), Qt::Key_Delete);
        QTest::keyClicks(dialog.fileTextField(), text);
    }
    static void chooseSource(TextFileToTagWindowController& dialog, TextImportType type) {
        // The popup's items carry the import type as int data, so the item is found by its value
        // rather than by its position.
        const int index = dialog.sourcePopUp()->findData(int(type));
        dialog.sourcePopUp()->setCurrentIndex(index);
        emit dialog.sourcePopUp()->activated(index);
    }

    QTemporaryDir folder_;
    // Declared after folder_ and built from the base fixture's preferences when the fixture is
    // constructed.
    VLFileBookmarkService bookmarks_{preferences()};
};

const char* const kFormat = "%track%. %artist% - %title%";
// Each field shows as its label, a colon and its value, followed by three spaces. This is the
// preview of tracks.txt's first line under kFormat.
const char* const kPreview = "Track: 1   Artist: Artist   Title: Song   ";

TEST_F(TextFileToTagWindowTest, FirstUseIsTheFileSourceWithNothingStored) {
    auto dialog = open();
    EXPECT_EQ(dialog->importType(), TextImportType::textFile);
    EXPECT_EQ(vltest::accessibilityFaults(dialog->window()), QStringList())
        << "as a screen reader hears it";
    EXPECT_EQ(dialog->windowTitle(), "Text File to Tag");
    EXPECT_TRUE(dialog->selectFileButton()->isVisible());
    EXPECT_EQ(dialog->fileTextField()->toPlainText(), "");
    EXPECT_TRUE(dialog->tokenField()->formatStrings().isEmpty());
    // An empty preview is a single space, not an empty string.
    EXPECT_EQ(plainText(*dialog->previewLabel()), " ");
    // With no format and no source there is nothing to import.
    EXPECT_FALSE(dialog->importButton()->isEnabled());
}

TEST_F(TextFileToTagWindowTest, TheFileIsFoundAsTypedBesideTheAudioFileOrByFormat) {
    // Best.txt is the file that %album%.txt names for the album set in open().
    place("Best.txt", "9. Band - Tune\n");
    auto dialog = open();
    retype(*dialog->tokenField(), kFormat);
    const struct {
        QString path;
        const char* preview;
    } cases[] = {
        // Windows line ends: the first line ends before the carriage return.
        {"tracks.txt", kPreview},
        {folder_.filePath("tracks.txt"), kPreview},
        {"%album%.txt", "Track: 9   Artist: Band   Title: Tune   "},
        {"missing.txt", " "},
    };
    for (const auto& c : cases) {
        retypeSource(*dialog, c.path);
        EXPECT_EQ(plainText(*dialog->previewLabel()), c.preview) << c.path.toStdString();
    }
    // Without a first line, Import keeps its state from the last preview.
    EXPECT_TRUE(dialog->importButton()->isEnabled());
    retypeSource(*dialog, "tracks.txt");
    // The first line has no " / ", so the preview empties and Import turns off.
    retype(*dialog->tokenField(), "%track% / %title%");  // the line does not match
    EXPECT_EQ(plainText(*dialog->previewLabel()), " ");
    EXPECT_FALSE(dialog->importButton()->isEnabled());
}

// A first line of a long word without spaces wraps within the dialog's width.
TEST_F(TextFileToTagWindowTest, ALongLineWithoutSpacesWrapsWithinTheDialogsWidth) {
    const QString word = vlconversiontest::longWord();
    place("long.txt", word.toUtf8() + "\n");
    auto dialog = open();
    const int usualWidth = dialog->width();
    retypeSource(*dialog, "long.txt");
    retype(*dialog->tokenField(), "%title%");
    // The value keeps its label and trailing spaces, as in kFormat's preview.
    EXPECT_EQ(plainText(*dialog->previewLabel()), "Title: " + word + "   ");
    vlconversiontest::expectWrappedWithin(*dialog, *dialog->previewLabel(), usualWidth);
}

TEST_F(TextFileToTagWindowTest, WhatIsNoReadableTextFileGivesAnEmptyPreviewAtOnce) {
    const QString fifo = folder_.filePath("fifo.txt");
    // A named pipe readable and writable by the owner only. An open that waited for a writer would
    // hang this test, so the test finishing shows the dialog did not wait.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir(folder_.path()).mkdir("folder.txt");
    // A small file of bytes that the dialog is expected to reject as text.
    const QString undecodable = place("bad.txt", QByteArray("\xFF\xFE\x41\x00\x00\xD8", 6));
    auto dialog = open();
    retype(*dialog->tokenField(), kFormat);
    // Captures the messages logged from here on, so only the four paths typed below are examined.
    vlcommandtest::DefaultLogCapture log;
    for (const QString& path :
         {fifo, QStringLiteral("/dev/zero"), folder_.filePath("folder.txt"), undecodable}) {
        retypeSource(*dialog, path);
        // For each of these, firstLine holds no value at all rather than an empty string.
        EXPECT_EQ(dialog->firstLine(), std::nullopt) << path.toStdString();
        EXPECT_EQ(plainText(*dialog->previewLabel()), " ") << path.toStdString();
    }
    // The undecodable file is logged by name; a FIFO, device or folder met while typing is not.
    bool loggedBadFile = false;
    for (const auto& [type, line] : log.taken()) {
        EXPECT_FALSE(line.contains(fifo)) << line.toStdString();
        // Only a critical message that names the undecodable file counts.
        loggedBadFile = loggedBadFile || (type == QtCriticalMsg && line.contains(undecodable));
    }
    EXPECT_TRUE(loggedBadFile);
}

TEST_F(TextFileToTagWindowTest, SwitchingToTextTakesTheClipboardAndBackTheStoredPath) {
    auto dialog = open();
    retype(*dialog->tokenField(), kFormat);
    retypeSource(*dialog, "typed.txt");
    // Set after a path was typed, so switching shows that the clipboard, not the field, fills the
    // text source.
    QGuiApplication::clipboard()->setText("1. Artist - Song\nmore");

    chooseSource(*dialog, TextImportType::text);
    EXPECT_EQ(dialog->importType(), TextImportType::text);
    EXPECT_EQ(dialog->windowTitle(), "Text to Tag");
    EXPECT_FALSE(dialog->selectFileButton()->isVisible());
    EXPECT_EQ(dialog->fileTextField()->toPlainText(), "1. Artist - Song\nmore");
    EXPECT_EQ(dialog->text(), "1. Artist - Song\nmore");
    // The pasted first line is the same as that of tracks.txt, so the preview matches kFormat's.
    EXPECT_EQ(plainText(*dialog->previewLabel()), kPreview);
    EXPECT_TRUE(dialog->importButton()->isEnabled());

    // No stored path: the field keeps what it shows.
    chooseSource(*dialog, TextImportType::textFile);
    EXPECT_EQ(dialog->windowTitle(), "Text File to Tag");
    EXPECT_TRUE(dialog->selectFileButton()->isVisible());
    // No path is stored yet, so switching back leaves the pasted text in the field.
    EXPECT_EQ(dialog->fileTextField()->toPlainText(), "1. Artist - Song\nmore");

    // Once a path is stored, switching to the file source loads that path and previews the file.
    store(vlprefkey::convertTextFileToTagFilePath, "tracks.txt");
    chooseSource(*dialog, TextImportType::textFile);
    EXPECT_EQ(dialog->fileTextField()->toPlainText(), "tracks.txt");
    EXPECT_EQ(dialog->filePath(), "tracks.txt");
    EXPECT_EQ(plainText(*dialog->previewLabel()), kPreview);
}

TEST_F(TextFileToTagWindowTest, ReturnBreaksTheLineAndCtrlReturnAloneImports) {
    QGuiApplication::clipboard()->setText("1. Artist - Song");
    // Import type 1 opens the dialog on the text source, which takes the clipboard line.
    store(vlprefkey::convertTextFileToTagImportType, 1);
    auto dialog = open();
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QPlainTextEdit* source = dialog->fileTextField();

    // While Import is disabled, Ctrl+Return does nothing.
    source->setFocus();
    // There is no format yet, so Import is disabled and Ctrl+Return neither imports nor inserts a
    // line break.
    QTest::keyClick(source, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(source->toPlainText(), "1. Artist - Song");

    retype(*dialog->tokenField(), kFormat);
    ASSERT_TRUE(dialog->importButton()->isEnabled());
    source->setFocus();
    // The break is typed at the end, so the first line, and with it the match, stays the same.
    source->moveCursor(QTextCursor::End);
    QTest::keyClick(source, Qt::Key_Return);
    EXPECT_EQ(source->toPlainText(), "1. Artist - Song\n");
    EXPECT_TRUE(finished.isEmpty());
    // Ctrl with Shift is not the import shortcut either.
    QTest::keyClick(source, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(finished.isEmpty());
    QTest::keyClick(source, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
}

TEST_F(TextFileToTagWindowTest, ImportStoresThePathOnlyForTheFileSourceAndNeverTheText) {
    // kFormat is second in the stored history and should move to the front.
    storeList(vlprefkey::convertTextFileToTagFormatStrings, {"%title%", kFormat});
    {
        // The dialog lives only in this block, so it is destroyed before the stored values are
        // read.
        auto dialog = open();
        retype(*dialog->tokenField(), kFormat);
        retypeSource(*dialog, "tracks.txt");
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        QTest::mouseClick(dialog->importButton(), Qt::LeftButton);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
        EXPECT_EQ(dialog->formatString(), kFormat);
        EXPECT_EQ(dialog->filePath(), "tracks.txt");
    }
    EXPECT_EQ(storedList(vlprefkey::convertTextFileToTagFormatStrings),
              QStringList({kFormat, "%title%"}));
    EXPECT_EQ(stored(vlprefkey::convertTextFileToTagFormatString), kFormat);
    EXPECT_EQ(stored(vlprefkey::convertTextFileToTagFilePath), "tracks.txt");
    // 0 is the file source and 1 the text source, as the later check shows.
    EXPECT_EQ(stored(vlprefkey::convertTextFileToTagImportType).toInt(), 0);

    // Reopened: the last format, path and preview, caret at the end; then the text source.
    QGuiApplication::clipboard()->setText("1. Artist - Song");
    {
        auto dialog = open();
        // Pending events are processed before the restored state is checked.
        QTest::qWait(0);
        EXPECT_EQ(dialog->tokenField()->formatString(), kFormat);
        EXPECT_EQ(dialog->tokenField()->caretPosition(),
                  VLConverterService::characterCount(dialog->tokenField()->tokens()));
        EXPECT_EQ(dialog->fileTextField()->toPlainText(), "tracks.txt");
        EXPECT_EQ(plainText(*dialog->previewLabel()), kPreview);
        chooseSource(*dialog, TextImportType::text);
        // Accepts with the text source chosen; the path stored before is left as it was and the
        // stored type becomes 1.
        dialog->ok();
        EXPECT_EQ(dialog->text(), "1. Artist - Song");
    }
    EXPECT_EQ(stored(vlprefkey::convertTextFileToTagFilePath), "tracks.txt");
    EXPECT_EQ(stored(vlprefkey::convertTextFileToTagImportType).toInt(), 1);

    // The text is not stored: the text source shows the clipboard of the moment.
    QGuiApplication::clipboard()->setText("2. Other - Two");
    auto dialog = open();
    // The stored type reopens the text source, and its content is the clipboard of now, not the
    // earlier text.
    EXPECT_EQ(dialog->importType(), TextImportType::text);
    EXPECT_EQ(dialog->fileTextField()->toPlainText(), "2. Other - Two");
}

TEST_F(TextFileToTagWindowTest, CancelEscapeAndClosingStoreNothing) {
    // The Cancel button, Escape in the token field, and closing the window.
    const std::function<void(TextFileToTagWindowController&)> ways[] = {
        [](TextFileToTagWindowController& d) {
            QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
        },
        [](TextFileToTagWindowController& d) { QTest::keyClick(d.tokenField(), Qt::Key_Escape); },
        [](TextFileToTagWindowController& d) { d.close(); },
    };
    for (const auto& end : ways) {
        auto dialog = open();
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        retype(*dialog->tokenField(), kFormat);
        retypeSource(*dialog, "tracks.txt");
        end(*dialog);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
    }
    // All four settings stay absent after every way of leaving.
    for (const char* key :
         {vlprefkey::convertTextFileToTagFormatStrings, vlprefkey::convertTextFileToTagFormatString,
          vlprefkey::convertTextFileToTagFilePath, vlprefkey::convertTextFileToTagImportType})
        EXPECT_FALSE(stored(key).isValid()) << key;
}

}  // namespace
