// The line edit that shows a text too wide for it as a label would while it has no focus.
#include "base/ui/vl_eliding_line_edit.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

namespace {

TEST(ElidingLineEdit, ShowsTheTextWholeOrShortenedInTheMiddleUntilItHasTheFocus) {
    QWidget window;
    VLElidingLineEdit edit(&window);
    QLineEdit other(&window);
    const QString text = QStringLiteral("Begin of a rather long text that cannot fit - The End");
    edit.setText(text);
    edit.resize(edit.widthShowingWhole(text), edit.sizeHint().height());
    other.move(0, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    other.setFocus();
    EXPECT_EQ(edit.displayedText(), text);

    edit.resize(edit.width() - 1, edit.height());
    EXPECT_NE(edit.displayedText(), text);
    edit.resize(edit.widthShowingWhole(text) / 2, edit.height());
    const QString shown = edit.displayedText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Begin"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("End"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    edit.grab();  // paints the shortened text

    // The text itself, and what a screen reader reads, stay whole.
    EXPECT_EQ(edit.text(), text);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&edit);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), text);

    // With the focus it edits as any line edit.
    edit.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(edit.hasFocus());
    EXPECT_EQ(edit.displayedText(), text);
    QTest::keyClick(&edit, Qt::Key_End);
    QTest::keyClicks(&edit, "!");
    EXPECT_EQ(edit.text(), text + u'!');
}

}  // namespace
