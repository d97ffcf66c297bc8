#include "commands/ui/progress_window_controller.h"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <thread>

#include "app/support/accessibility_walk.h"
#include "base/ui/vl_app_icons.h"
#include "base/ui/vl_unseen_alert_keys.h"
#include "platform/vl_notification_center.h"

namespace {

class ProgressWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent_.resize(400, 300);
        parent_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
        controller_.setSheetWindow(&parent_);
    }
    QWidget parent_;
    ProgressWindowController controller_;
};

TEST_F(ProgressWindowControllerTest, CountsOneOfThreeToAFullBar) {
    controller_.setTotalUnitCount(3);
    controller_.setCompletedUnitCount(0);
    controller_.beginSheet("Writing tag data ...");
    ASSERT_TRUE(controller_.window()->isVisible());
    EXPECT_EQ(controller_.window()->parentWidget(), &parent_);
    EXPECT_EQ(vltest::accessibilityFaults(controller_.window()), QStringList())
        << "as a screen reader hears it";
    EXPECT_EQ(controller_.messageLabel()->text(), "Writing tag data ...");
    // Until the first increment the message shows twice.
    EXPECT_EQ(controller_.informativeLabel()->text(), "Writing tag data ...");
    const char* expected[] = {"1 of 3", "2 of 3", "3 of 3"};
    for (const char* text : expected) {
        controller_.incrementCompleted(1);
        EXPECT_EQ(controller_.informativeLabel()->text(), text);
    }
    QProgressBar* bar = controller_.progressBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GT(bar->maximum(), 0);
    controller_.endSheet();
    EXPECT_FALSE(controller_.window()->isVisible());
    EXPECT_FALSE(controller_.isCancelled());
    EXPECT_EQ(controller_.completedUnitCount(), 0);
}

// A sheet made without an icon shows the application's; one made with an icon shows that.
TEST_F(ProgressWindowControllerTest, ShowsTheApplicationIconUnlessGivenOne) {
    const auto shownImage = [](ProgressWindowController& controller) {
        return controller.imageView()->pixmap().toImage();
    };
    controller_.beginSheet("Writing tag data ...");
    const QImage application = vlApplicationIcon().pixmap(48, 48).toImage();
    ASSERT_FALSE(application.isNull());
    EXPECT_EQ(shownImage(controller_), application);
    controller_.endSheet();

    ProgressWindowController withIcon;
    withIcon.setSheetWindow(&parent_);
    QPixmap red(48, 48);
    red.fill(Qt::red);
    withIcon.setIcon(QIcon(red));
    withIcon.beginSheet("Writing tag data ...");
    EXPECT_EQ(shownImage(withIcon), red.toImage());
    withIcon.endSheet();
}

TEST_F(ProgressWindowControllerTest, ANegativeTotalIsIndeterminateWithoutACounter) {
    controller_.setTotalUnitCount(-1);
    controller_.beginSheet("Searching ...", QString());
    QProgressBar* bar = controller_.progressBar();
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0);  // Qt's busy indicator
    // An empty informative text counts as given.
    EXPECT_EQ(controller_.informativeLabel()->text(), "");
    controller_.incrementCompleted(1);
    EXPECT_EQ(controller_.informativeLabel()->text(), "");
    EXPECT_EQ(bar->maximum(), 0);
    controller_.endSheet();
}

// A load's or a step's worker often holds its sheet last: its job goes on the worker's thread
// after the main thread has ended the sheet, whose bar the style still animates then (the load
// makes it indeterminate again at its end). The sheet, its window and its bar go on the main
// thread all the same: a bar destroyed on another thread would leave its animation listed with
// the main thread's animation timer, which would step it once freed.
TEST_F(ProgressWindowControllerTest, ASheetAWorkerLetsGoOfLastGoesOnTheMainThread) {
    std::shared_ptr<ProgressWindowController> sheet = ProgressWindowController::makeShared();
    sheet->setSheetWindow(&parent_);
    sheet->setTotalUnitCount(-1);
    sheet->beginSheet("Loading files ...", QString());
    const QPointer<QProgressBar> bar = sheet->progressBar();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto* animation = bar->findChild<QAbstractAnimation*>();
        return animation != nullptr && animation->state() == QAbstractAnimation::Running;
    })) << "the style animates the shown indeterminate bar";
    std::atomic<QThread*> destroyedOn{nullptr};
    QObject::connect(bar.data(), &QObject::destroyed,
                     [&destroyedOn] { destroyedOn = QThread::currentThread(); });

    sheet->endSheet();
    std::thread worker([held = std::move(sheet)]() mutable { held.reset(); });
    worker.join();
    ASSERT_EQ(destroyedOn.load(), nullptr) << "destroyed on the worker's thread";
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.isNull(); }));
    EXPECT_EQ(destroyedOn.load(), QThread::currentThread());
}

TEST_F(ProgressWindowControllerTest, CancelPostsOnceAndCancelsButEndSheetPostsNothing) {
    QObject context;
    int posted = 0;
    VLNotificationCenter::shared().addObserver(
        "VLProgress.progressCancelled", &context, [&](const VLNotification&) { ++posted; },
        static_cast<const void*>(&controller_));
    controller_.setTotalUnitCount(3);
    controller_.beginSheet("Removing tag data ...");
    ASSERT_TRUE(controller_.cancelButton()->isVisible());
    EXPECT_EQ(controller_.cancelButton()->text(), "Cancel");
    QTest::mouseClick(controller_.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(controller_.isCancelled());
    EXPECT_FALSE(controller_.window()->isVisible());
    // A second press on a closed sheet does nothing; the progress stays cancelled.
    controller_.cancel(nullptr);
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(controller_.isCancelled());
    controller_.endSheet();
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(controller_.isCancelled());

    // After endSheet the controller has no parent window: the next sheet shows nothing, and
    // ending it posts nothing.
    controller_.beginSheet("Writing tag data ...");
    EXPECT_FALSE(controller_.window()->isVisible());
    controller_.endSheet();
    EXPECT_EQ(posted, 1);
}

TEST_F(ProgressWindowControllerTest, WithoutCancelButtonNoneIsShownAndEscapeDoesNotCancel) {
    controller_.setHasCancelButton(false);
    controller_.setTotalUnitCount(-1);
    controller_.beginSheet("Searching ...");
    EXPECT_FALSE(controller_.cancelButton()->isVisible());
    QTest::keyClick(controller_.window(), Qt::Key_Escape);
    EXPECT_TRUE(controller_.window()->isVisible());
    EXPECT_FALSE(controller_.isCancelled());
    controller_.endSheet();
}

TEST_F(ProgressWindowControllerTest, ClosingTheSheetGivesTheKeyboardBackToTheWindow) {
    QPushButton first(QStringLiteral("first"), &parent_);
    QPushButton second(QStringLiteral("second"), &parent_);
    second.move(0, 40);
    first.show();
    second.show();
    parent_.activateWindow();
    second.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent_));
    // A window shortcut, as the main window's Undo is.
    QAction undo(&parent_);
    undo.setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    parent_.addAction(&undo);
    int undone = 0;
    QObject::connect(&undo, &QAction::triggered, [&] { ++undone; });

    // Ended by the operation, then by Cancel.
    for (const bool cancelled : {false, true}) {
        controller_.setSheetWindow(&parent_);
        controller_.beginSheet("Writing tag data ...");
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != &second; }))
            << "the sheet takes the keyboard";
        if (cancelled)
            QTest::mouseClick(controller_.cancelButton(), Qt::LeftButton);
        controller_.endSheet();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&parent_)) << "cancelled " << cancelled;
        EXPECT_EQ(QApplication::focusWidget(), &second) << "cancelled " << cancelled;
        const int before = undone;
        QTest::keyClick(parent_.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(undone, before + 1) << "cancelled " << cancelled;
    }
}

TEST_F(ProgressWindowControllerTest, ASheetEndedBeforeItWasActiveLeavesItsWindowActive) {
    QPushButton button(QStringLiteral("button"), &parent_);
    button.show();
    parent_.activateWindow();
    button.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent_));

    // A short write: the sheet opens and ends before its activation is handled.
    controller_.beginSheet("Writing tag data ...");
    controller_.endSheet();
    QTest::qWait(50);  // lets the sheet's late activation and the window's deactivation arrive
    EXPECT_TRUE(QTest::qWaitForWindowActive(&parent_));
    EXPECT_EQ(QApplication::activeWindow(), &parent_);
    EXPECT_EQ(QApplication::focusWidget(), &button);
}

TEST_F(ProgressWindowControllerTest, ASheetEndingLeavesAnotherActiveWindowActive) {
    parent_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent_));
    controller_.beginSheet("Writing tag data ...");
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller_.window()));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    controller_.endSheet();
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), &other) << "the user went there: it keeps the keys";
}

// A file's alert during a run waits while the user types (into a cell a double click opened,
// into the tag panel), until a pause, so that no key of the typing goes to it or is lost in the
// moment it takes the keyboard; a command key (Ctrl+S) is no typing and makes it wait for nothing.
TEST_F(ProgressWindowControllerTest, AQuestionWaitsForAPauseInTheUsersTyping) {
    using vlunseenkeys::typingGapMilliseconds;
    vlunseenkeys::watchInput();
    QLineEdit field(&parent_);
    field.show();
    ulong stamp = 1'000'000;
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, modifiers, text);
            event.setTimestamp(stamp += 10);
            QApplication::sendEvent(&field, &event);
        }
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller_.millisecondsBeforeQuestion() == 0; }))
        << "no typing of a test before";
    press(Qt::Key_S, Qt::ControlModifier, QString());
    EXPECT_EQ(controller_.millisecondsBeforeQuestion(), 0) << "a command key is no typing";

    QElapsedTimer sinceKey;
    sinceKey.start();
    press(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    const int wait = controller_.millisecondsBeforeQuestion();
    const qint64 passed = sinceKey.elapsed();
    EXPECT_LE(wait, typingGapMilliseconds);
    // Up to a pause after the key, whatever time a busy machine took since (give or take the
    // millisecond the two clocks may round apart).
    EXPECT_GE(wait, typingGapMilliseconds - passed - 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller_.millisecondsBeforeQuestion() == 0; }))
        << "the pause ends the wait";
}

TEST(ProgressWindowControllerDetachedTest, WithoutASheetWindowNothingIsShown) {
    ProgressWindowController controller;
    controller.setTotalUnitCount(2);
    controller.beginSheet("Copying files ...");
    EXPECT_FALSE(controller.isWindowLoaded());
    EXPECT_EQ(controller.informativeText(), "Copying files ...");
    controller.incrementCompleted(1);
    EXPECT_EQ(controller.completedUnitCount(), 1);
    controller.endSheet();
}

}  // namespace
