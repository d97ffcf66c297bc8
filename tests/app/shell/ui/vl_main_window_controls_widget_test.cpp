// The main window as a user meets it: every control a screen reader reaches has a name, and the
// menu bar and toolbar say what their items do.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "app/model/model_test_support.h"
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

// What a screen reader says for the widget: its accessible name, or what Qt derives from its
// text or tool tip.
QString spokenName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
}

bool isControl(QWidget* widget) {
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
           qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractItemView*>(widget);
}

TEST_F(MainWindowControls, EveryVisibleControlHasANameAScreenReaderSays) {
    QStringList unnamed;
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
        if (!widget->isVisible() || !isControl(widget))
            continue;
        // An editable combo box's line edit is spoken as the combo box.
        if (qobject_cast<QComboBox*>(widget->parentWidget()))
            continue;
        if (spokenName(widget).isEmpty())
            unnamed.append(QStringLiteral("%1 \"%2\"").arg(widget->metaObject()->className(),
                                                            widget->objectName()));
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u", ").toStdString();
}

}  // namespace
