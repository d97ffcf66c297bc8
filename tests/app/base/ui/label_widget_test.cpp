// The plain label of views built in code, and the toolbar button whose arrow opens its menu at
// once.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QStyleOptionToolButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "base/ui/label.h"
#include "shell/ui/vl_toolbar_menu_button.h"

namespace {

TEST(Label, ElidesALongTextInTheMiddleAndTakesNoInteraction) {
    const QString text = QStringLiteral("Begin of a rather long text that cannot fit - The End");
    Label label(text);
    // Half the text's own advance guarantees it cannot fit, forcing elision.
    label.resize(label.fontMetrics().horizontalAdvance(text) / 2, label.sizeHint().height());
    const QString shown = label.displayedText();
    // The ellipsis, together with the kept start and end, shows elision in the middle; text()
    // still returns the full string.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Begin"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("End"))) << shown.toStdString();
    EXPECT_EQ(label.text(), text);
    // The minimum size hint is below the current width, so a layout can shrink the label further.
    EXPECT_LT(label.minimumSizeHint().width(), label.width());

    // Ten extra pixels leave room for the whole text to show unelided.
    label.resize(label.fontMetrics().horizontalAdvance(text) + 10, label.height());
    EXPECT_EQ(label.displayedText(), text);

    EXPECT_EQ(label.textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(label.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(label.autoFillBackground());
    label.show();
    // A double-click would select a word in a selectable label, so no selection confirms that
    // interaction is off.
    QTest::mouseDClick(&label, Qt::LeftButton);
    EXPECT_FALSE(label.hasSelectedText());
}

// Presses the button at a point, closing any menu that opens (the menu runs its own loop).
bool pressOpensMenu(QToolButton& button, QMenu& menu, QPoint at) {
    // The menu's popup runs its own event loop, so the click would block. A zero timer queued on
    // the menu closes it once that loop starts.
    bool opened = false;
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&] {
        opened = true;
        QTimer::singleShot(0, &menu, &QMenu::close);
    });
    QTest::mouseClick(&button, Qt::LeftButton, {}, at);
    // The lambda captures the local opened by reference, so it must be disconnected before this
    // frame ends, or a later show would write to a dead variable.
    QObject::disconnect(&menu, &QMenu::aboutToShow, &menu, nullptr);
    return opened;
}

TEST(ToolbarMenuButton, ArrowOpensTheMenuAtOnceAndTheMainPartSendsTheAction) {
    QWidget window;
    QAction action(QStringLiteral("Actions"));
    QMenu menu;
    menu.addAction(QStringLiteral("First"));
    QToolButton* button = makeToolbarMenuButton(&action, &menu, &window);
    button->resize(48, 28);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // MenuButtonPopup splits the button into a main part and a separate arrow.
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(button->accessibleName(), "Actions");

    // The style decides where the arrow and main part lie, so their rectangles are asked of it
    // rather than hard-coded.
    QStyleOptionToolButton option;
    option.initFrom(button);
    option.features = QStyleOptionToolButton::MenuButtonPopup;
    option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    const QRect arrow = button->style()->subControlRect(QStyle::CC_ToolButton, &option,
                                                        QStyle::SC_ToolButtonMenu, button);
    const QRect main = button->style()->subControlRect(QStyle::CC_ToolButton, &option,
                                                       QStyle::SC_ToolButton, button);
    // Without an arrow area, a click at its centre would test nothing.
    ASSERT_FALSE(arrow.isEmpty());

    QSignalSpy triggered(&action, &QAction::triggered);
    EXPECT_TRUE(pressOpensMenu(*button, menu, arrow.center()));
    EXPECT_EQ(triggered.count(), 0);
    EXPECT_FALSE(pressOpensMenu(*button, menu, main.center()));
    EXPECT_EQ(triggered.count(), 1);
}

// The main window's Actions item: its own command may have no handler while its menu's groups
// can run, so a disabled action must leave the arrow working.
TEST(ToolbarMenuButton, ADisabledActionStopsAndGreysOnlyTheMainPart) {
    QWidget window;
    // A solid icon gives the main part pixels whose greyed look shows up in the grab.
    QPixmap red(16, 16);
    red.fill(Qt::red);
    QAction action(QIcon(red), QStringLiteral("Actions"));
    action.setToolTip(QStringLiteral("Run an action group"));
    QMenu menu;
    menu.addAction(QStringLiteral("First"));
    QToolButton* button = makeToolbarMenuButton(&action, &menu, &window);
    button->resize(48, 28);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(button->toolTip(), "Run an action group");

    QStyleOptionToolButton option;
    option.initFrom(button);
    option.features = QStyleOptionToolButton::MenuButtonPopup;
    option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    const QRect arrow = button->style()->subControlRect(QStyle::CC_ToolButton, &option,
                                                        QStyle::SC_ToolButtonMenu, button);
    const QRect main = button->style()->subControlRect(QStyle::CC_ToolButton, &option,
                                                       QStyle::SC_ToolButton, button);
    // Grabbed before disabling, as the reference for both parts.
    const QImage enabledLook = button->grab().toImage();

    action.setEnabled(false);
    // The button itself stays enabled, or the arrow would stop opening the menu.
    EXPECT_TRUE(button->isEnabled());
    QSignalSpy triggered(&action, &QAction::triggered);
    EXPECT_TRUE(pressOpensMenu(*button, menu, arrow.center()));
    EXPECT_FALSE(pressOpensMenu(*button, menu, main.center()));
    button->click();  // as Space on the focused button
    EXPECT_EQ(triggered.count(), 0);

    const QImage disabledLook = button->grab().toImage();
    // Grabs are in device pixels, so the logical rectangles are scaled by the device pixel ratio
    // before cropping.
    const QRect mainPixels(main.topLeft() * button->devicePixelRatio(),
                           main.size() * button->devicePixelRatio());
    const QRect arrowPixels(arrow.topLeft() * button->devicePixelRatio(),
                            arrow.size() * button->devicePixelRatio());
    EXPECT_NE(disabledLook.copy(mainPixels), enabledLook.copy(mainPixels));
    // Only the main part greys out; the arrow's pixels match the enabled grab.
    EXPECT_EQ(disabledLook.copy(arrowPixels), enabledLook.copy(arrowPixels));

    // Enabled again, the main part sends the action; a new tool tip reaches the button.
    action.setEnabled(true);
    action.setToolTip(QStringLiteral("Run"));
    EXPECT_FALSE(pressOpensMenu(*button, menu, main.center()));
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_EQ(button->toolTip(), "Run");
    // Once the action is enabled again, the whole button looks exactly as before.
    EXPECT_EQ(button->grab().toImage(), enabledLook);
}

}  // namespace
