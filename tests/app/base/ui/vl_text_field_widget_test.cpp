// The file-name field narrows the opening select-all to the name before the extension, and
// leaves every later selection alone.
#include "base/ui/vl_text_field.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QTest>

namespace {

TEST(VLTextField, OpeningSelectionSkipsTheExtension) {
    const struct {
        QString text;
        bool fileName;
        QString selected;
    } cases[] = {
        {"Track01.mp3", true, "Track01"},      {"Live.at.Home.flac", true, "Live.at.Home"},
        {".hidden", true, ".hidden"},          {"no extension", true, "no extension"},
        {"Track01.mp3", false, "Track01.mp3"}, {"Café 😀.ogg", true, "Café 😀"},
    };
    for (const auto& c : cases) {
        VLTextField field;
        field.setFileNameWithExtension(c.fileName);
        field.setText(c.text);
        field.beginEditing();
        EXPECT_EQ(field.selectedText(), c.selected) << c.text.toStdString();
        EXPECT_EQ(field.selectionStart(), 0);
    }
}

TEST(VLTextField, LaterSelectionsAreLeftAlone) {
    VLTextField field;
    field.setFileNameWithExtension(true);
    field.setText("Track01.mp3");
    field.show();

    // Focus by Tab selects everything; the rule narrows it.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&field, &focusIn);
    EXPECT_EQ(field.selectedText(), "Track01");

    // The user selects everything again: kept as it is.
    QTest::keyClick(&field, Qt::Key_End);
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field.selectedText(), "Track01.mp3");
    field.selectAll();
    EXPECT_EQ(field.selectedText(), "Track01.mp3");
}

TEST(VLTextField, NameLengthIsCountedInUtf16Units) {
    EXPECT_EQ(VLTextField::nameLengthWithoutExtension("😀.mp3"), 2);
    EXPECT_EQ(VLTextField::nameLengthWithoutExtension("a.b.c"), 3);
    EXPECT_FALSE(VLTextField::nameLengthWithoutExtension(".mp3"));
    EXPECT_FALSE(VLTextField::nameLengthWithoutExtension("mp3"));
    EXPECT_FALSE(VLTextField::nameLengthWithoutExtension(""));
}

}  // namespace
