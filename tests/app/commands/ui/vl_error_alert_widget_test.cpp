/*
 * Tests the alerts a command run shows when a file fails: the batch alert's buttons, default
 * button, Skip state and Apply to All box; how Return, Escape, closing and clicks turn into the
 * answer the error service reads; the OK and Cancel alert; that a command's progress sheet is
 * shown on its first run but not on its undo or redo; and that the keyboard and the active window
 * go back to where they were once an alert closes. Each modal alert is driven by a zero-delay
 * timer set before the blocking call, so its action runs inside the alert's own event loop.
 */
#include "commands/ui/vl_error_alert_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "app/commands/command_test_support.h"
#include "app/support/accessibility_walk.h"
#include "commands/ui/progress_window_controller.h"
#include "commands/vl_remove_tags_command.h"

namespace {

// One error shared by all the tests, whose description and recovery text the alert's text and
// informative text are compared with.
const VLError error{"Cannot write tags to file \"a.mp3\"", "cannotWrite", "Check the file."};

// Does `act` to the modal alert once it is up.
void whenAlertIsUp(std::function<void(QMessageBox&)> act) {
    // The timer fires only once an event loop runs, which is inside the alert's exec, so a caller
    // must call this before the blocking run. The ASSERT returns from this lambda only, not from
    // the test.
    QTimer::singleShot(0, [act] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(alert, nullptr);
        act(*alert);
    });
}

// The button titles in the order the alert lists them, which is the order the tests index buttons
// by.
QStringList titlesOf(const QMessageBox& alert) {
    QStringList titles;
    for (QAbstractButton* button : alert.buttons()) titles.append(button->text());
    return titles;
}

TEST(ErrorAlertDialogTest, BatchAlertShowsStopSkipTheThirdButtonAndApplyToAll) {
    // As the assertions show, the third argument false leaves Skip disabled and the fourth
    // argument true shows the box already ticked. The second alert below checks the opposite pair.
    auto alert = VLErrorAlertDialog::makeBatchErrorAlert(error, "Replace", false, true);
    EXPECT_EQ(titlesOf(*alert), QStringList({"Stop", "Skip", "Replace"}));
    // Stop is the default button, so Return stops the run.
    EXPECT_EQ(alert->defaultButton(), alert->buttons()[0]);
    EXPECT_FALSE(alert->buttons()[1]->isEnabled());
    EXPECT_TRUE(alert->buttons()[2]->isEnabled());
    ASSERT_NE(alert->checkBox(), nullptr);
    EXPECT_EQ(alert->checkBox()->text(), "Apply to All");
    EXPECT_TRUE(alert->checkBox()->isChecked());
    EXPECT_EQ(alert->text(), error.localizedDescription);
    EXPECT_EQ(alert->informativeText(), "Check the file.");
    EXPECT_EQ(vltest::accessibilityFaults(alert.get()), QStringList())
        << "as a screen reader hears it";
    for (QAbstractButton* button : alert->buttons())
        EXPECT_FALSE(button->accessibleName().isEmpty());

    auto enabled = VLErrorAlertDialog::makeBatchErrorAlert(error, "Retry", true, false);
    EXPECT_TRUE(enabled->buttons()[1]->isEnabled());
    EXPECT_FALSE(enabled->checkBox()->isChecked());
}

TEST(ErrorAlertDialogTest, ReturnStopsEscapeAndClosingSkipAndTheBoxIsRead) {
    VLErrorAlertDialog presenter;
    struct Case {
        const char* what;
        std::function<void(QMessageBox&)> act;
        std::int64_t answer;
    };
    // Return gives 1, while Escape, closing the window and Skip all give 2, so an alert dismissed
    // without a choice reads as Skip. Ticking the box and then pressing the third button gives 12.
    const Case cases[] = {
        {"Return", [](QMessageBox& a) { QTest::keyClick(&a, Qt::Key_Return); }, 1},
        {"Escape", [](QMessageBox& a) { QTest::keyClick(&a, Qt::Key_Escape); }, 2},
        {"close", [](QMessageBox& a) { a.close(); }, 2},
        {"Skip", [](QMessageBox& a) { a.buttons()[1]->click(); }, 2},
        {"box and third",
         [](QMessageBox& a) {
             a.checkBox()->setChecked(true);
             a.buttons()[2]->click();
         },
         12},
    };
    for (const Case& c : cases) {
        whenAlertIsUp(c.act);
        // The same presenter runs every case. Each call blocks until the act queued just above
        // closes the alert.
        const auto answer = presenter.runBatchErrorAlert(error, "Retry", true, false);
        EXPECT_EQ(VLErrorService::answerFor(answer.response, answer.applyToAll), c.answer)
            << c.what;
    }
    // Shown with the box on, unticked before Skip: 2.
    whenAlertIsUp([](QMessageBox& a) {
        a.checkBox()->setChecked(false);
        a.buttons()[1]->click();
    });
    const auto unticked = presenter.runBatchErrorAlert(error, "Rename", true, true);
    EXPECT_EQ(VLErrorService::answerFor(unticked.response, unticked.applyToAll), 2);
}

TEST(ErrorAlertDialogTest, OkCancelAlertTakesEscapeForCancel) {
    VLErrorAlertDialog presenter;
    // With true the alert gets OK and Cancel. Return answers the first and Escape answers the
    // second.
    auto alert = VLErrorAlertDialog::makeErrorAlert(error, true);
    EXPECT_EQ(titlesOf(*alert), QStringList({"OK", "Cancel"}));
    whenAlertIsUp([](QMessageBox& a) { QTest::keyClick(&a, Qt::Key_Return); });
    EXPECT_EQ(presenter.runErrorAlert(error), VLAlertResponse::first);
    whenAlertIsUp([](QMessageBox& a) { QTest::keyClick(&a, Qt::Key_Escape); });
    EXPECT_EQ(presenter.runErrorAlert(error), VLAlertResponse::second);
}

// The undo and the redo of a command begin the same sheet, which the first run detached.
class CommandSheetTest : public vlcommandtest::CommandTest {};

TEST_F(CommandSheetTest, OnlyTheFirstRunShowsTheSheet) {
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto sheet = ProgressWindowController::makeShared();
    sheet->setSheetWindow(&window);
    const QStringList paths = loadTitled({"a", "b"});
    // The command shares the sheet, whose window the first run shows.
    auto command = std::make_shared<RemoveTagsCommand>(service(), recordsOf(paths), &stack_, sheet,
                                                       lock_, countCompletion(), &bookmarkService_);
    // The count of completions before the run, so that waitForCompletion waits for this run's own
    // completion.
    const int before = completions_;
    runner_.run(command);
    ASSERT_TRUE(sheet->isWindowLoaded());
    EXPECT_TRUE(sheet->window()->isVisible());
    waitForCompletion(before);
    EXPECT_FALSE(sheet->window()->isVisible());

    // Count every showing of the sheet from here on.
    struct ShowCounter : QObject {
        int shows = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            shows += event->type() == QEvent::Show;
            return false;
        }
    } counter;
    sheet->window()->installEventFilter(&counter);
    // Undo, redo and undo again all go through the same command and sheet. None of them may show
    // the sheet, and the last undo puts the title back on disk.
    undoToEnd();
    redoToEnd();
    undoToEnd();
    EXPECT_EQ(counter.shows, 0);
    EXPECT_FALSE(sheet->window()->isVisible());
    EXPECT_EQ(titleOnDisk(paths[0]), "a");
}

}  // namespace

namespace {

// On a display without a window manager nobody is active once an alert closes, and the window's
// Undo waited for a click: the window and the control that had the keyboard come back, and a
// text field keeps its own typing's undo.
TEST(ErrorAlertDialogTest, WhenAnAlertClosesTheKeyboardGoesBackWhereItWas) {
    QWidget window;
    auto* list = new QListWidget(&window);
    list->addItem(QStringLiteral("a.mp3"));
    auto* field = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(list);
    layout->addWidget(field);
    int undone = 0;
    // A window-wide Undo shortcut. The field below has its own undo for Ctrl+Z, which must win
    // while the field has the keyboard.
    QAction undo(&window);
    undo.setShortcut(QKeySequence::Undo);
    undo.setShortcutContext(Qt::WindowShortcut);
    QObject::connect(&undo, &QAction::triggered, [&] { ++undone; });
    window.addAction(&undo);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    VLErrorAlertDialog presenter;
    // Typing gives the field an undo history of its own before any alert is shown.
    QTest::keyClicks(field, "typed");
    for (QWidget* control : {static_cast<QWidget*>(list), static_cast<QWidget*>(field)}) {
        SCOPED_TRACE(control->metaObject()->className());
        control->setFocus();
        // Queued before presentError, which blocks until Return closes the alert.
        whenAlertIsUp([](QMessageBox& a) { QTest::keyClick(&a, Qt::Key_Return); });
        presenter.presentError(error);
        QTest::qWait(50);  // lets a late deactivation of the alert arrive
        EXPECT_EQ(QApplication::activeWindow(), &window);
        EXPECT_EQ(QApplication::focusWidget(), control);
    }
    // With the field focused, Ctrl+Z undoes the field's typing and leaves the window's action
    // untriggered.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(field->text(), "typed") << "the field's own typing is undone first";
    EXPECT_EQ(undone, 0);
    list->setFocus();
    // Presses Skip on a batch alert, after which the list, not the field, must have the keyboard
    // again.
    whenAlertIsUp([](QMessageBox& a) { a.buttons()[1]->click(); });
    presenter.runBatchErrorAlert(error, "Retry", true, false);
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), list);
    QTest::keyClick(window.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undone, 1) << "the window's Undo runs at once";
}

}  // namespace
