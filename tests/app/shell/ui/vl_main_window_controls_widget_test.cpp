// The main window as a user meets it: every control a screen reader reaches reads as it should
// (the walk in app/support/accessibility_walk.h).
#include <gtest/gtest.h>

#include <QTest>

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

}  // namespace
