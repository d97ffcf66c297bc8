// The main window as a user meets it: every control a screen reader reaches reads as it should
// (the walk in app/support/accessibility_walk.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "app/model/model_test_support.h"
#include "app/support/accessibility_walk.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_notification_center.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/ui/vl_main_window_controller.h"

namespace {

class MainWindowControls : public vlmodeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        bookmarks_ = std::make_unique<VLFileBookmarkService>(preferences());
        window_ = std::make_unique<VLMainWindowController>(VLMainViewController::Services{
            service(), preferences(), VLNotificationCenter::shared(), *bookmarks_, registry_});
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override { window_.reset(); }

    VLFilePresenterRegistry registry_;
    std::unique_ptr<VLFileBookmarkService> bookmarks_;
    std::unique_ptr<VLMainWindowController> window_;
};

TEST_F(MainWindowControls, EveryVisibleControlReadsAsAScreenReaderShould) {
    EXPECT_EQ(vltest::accessibilityFaults(window_.get()), QStringList());
}

// Tab from control to control round the window: every stop is named or labelled (a scroll area
// that only holds the tag panel's rows is no stop).
TEST_F(MainWindowControls, EveryTabStopIsNamed) {
    window_->resize(1400, 800);
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QList<QWidget*> stops;
    for (int press = 0; press < 80; ++press) {
        QTest::keyClick(window_->windowHandle(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (stops.contains(focus))
            break;
        stops.append(focus);
    }
    ASSERT_GT(stops.size(), 3);
    for (QWidget* stop : stops) {
        EXPECT_FALSE(vltest::accessibleNameOf(stop).isEmpty() &&
                     vltest::accessibleLabelsOf(stop).isEmpty())
            << stop->metaObject()->className() << " " << stop->objectName().toStdString();
    }
}

// The buttons inside the filter field show only a picture: each has a name.
TEST_F(MainWindowControls, TheFilterFieldsButtonsAreNamed) {
    window_->resize(1400, 800);
    QLineEdit* filter = window_->filterField();
    ASSERT_NE(filter, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return filter->isVisible(); }));
    filter->setText(QStringLiteral("x"));  // the clear button shows with a text
    QStringList names;
    for (QToolButton* button : filter->findChildren<QToolButton*>()) {
        if (button->isVisibleTo(filter))
            names.append(vltest::accessibleNameOf(button));
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"Clear", "Recent Filters"}));
}

}  // namespace
