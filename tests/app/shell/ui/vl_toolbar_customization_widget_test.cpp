// Customising the main window's toolbar offscreen: the configuration stored under
// "MainWindowToolbar" and restored at start, the dialog reached from the toolbar's context menu
// with its keys, buttons and drops, and the filter field let go and made anew when its item
// leaves the toolbar and comes back.
#include "shell/ui/vl_toolbar_customization_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/model/model_test_support.h"
#include "app/shell/shell_test_support.h"
#include "app/support/accessibility_walk.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_notification_center.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/ui/vl_main_window_controller.h"
#include "shell/vl_toolbar_items_model.h"

namespace {

using vlshelltest::waitFor;

const QString space = QString::fromLatin1(vltoolbar::spaceIdentifier);

class ToolbarCustomization : public vlmodeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        bookmarks_ = std::make_unique<VLFileBookmarkService>(preferences());
    }
    void TearDown() override { window_.reset(); }

    VLMainWindowController& window() {
        if (!window_) {
            window_ = std::make_unique<VLMainWindowController>(VLMainViewController::Services{
                service(), preferences(), VLNotificationCenter::shared(), *bookmarks_, registry_});
            window_->resize(1400, 700);
            window_->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        }
        return *window_;
    }
    QStringList stored() { return preferences().stringArray("MainWindowToolbar", {"absent"}); }
    QToolButton* button(const QString& identifier) {
        return window().toolbar()->findChild<QToolButton*>(identifier);
    }
    // Opens the dialog the way a user does: the toolbar's context menu.
    VLToolbarCustomizationDialog* openDialog() {
        window();  // shown before the menu's timer is set, which showing would run too early
        QStringList offered;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* item : menu->actions()) {
                offered << item->text();
                if (item->text() == "Customize Toolbar...")
                    item->trigger();
            }
            menu->close();
        });
        emit window().toolbar()->customContextMenuRequested(QPoint(4, 4));
        EXPECT_EQ(offered, QStringList{"Customize Toolbar..."});
        VLToolbarCustomizationDialog* dialog = window().toolbarCustomizationDialog();
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        }
        return dialog;
    }
    // Edit > Filter as the menu shows it: the menu validates its items when it opens.
    QAction* editMenuFilterItem() {
        QMenu* edit = window().menuWithIdentifier("editMenu");
        if (!edit)
            return nullptr;
        emit edit->aboutToShow();
        for (QAction* item : edit->actions()) {
            if (item->text() == "Filter")
                return item;
        }
        return nullptr;
    }
    static void select(VLToolbarItemsView* view, const QString& identifier) {
        auto* model = static_cast<VLToolbarItemsModel*>(view->model());
        const QModelIndex index = model->index(int(model->identifiers().indexOf(identifier)));
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }

    VLFilePresenterRegistry registry_;
    std::unique_ptr<VLFileBookmarkService> bookmarks_;
    std::unique_ptr<VLMainWindowController> window_;
};

TEST_F(ToolbarCustomization, TheStoredConfigurationIsRestoredAtStartAndEveryChangeIsStored) {
    EXPECT_EQ(window().toolbarItemIdentifiers(), vltoolbar::defaultItemIdentifiers());
    EXPECT_EQ(stored(), QStringList{"absent"}) << "nothing is stored before a change";
    window_.reset();

    preferences().setValue("MainWindowToolbar",
                           R"(["filter",")" + space + R"(","save","actionGroups","bogus"])");
    EXPECT_EQ(window().toolbarItemIdentifiers(),
              (QStringList{"filter", space, "save", "actionGroups"}));
    EXPECT_NE(window().filterField(), nullptr);
    EXPECT_EQ(button("open"), nullptr);
    ASSERT_NE(button("save"), nullptr);
    EXPECT_EQ(vltest::accessibleNameOf(button("save")), "Save");

    // A new order shows at once; the items that stay keep their menus and show.
    window().setToolbarItemIdentifiers({"actionGroups", "open", "save"});
    EXPECT_EQ(window().toolbarItemIdentifiers(), (QStringList{"actionGroups", "open", "save"}));
    EXPECT_EQ(stored(), (QStringList{"actionGroups", "open", "save"}));
    EXPECT_EQ(window().filterField(), nullptr);
    ASSERT_NE(button("actionGroups"), nullptr);
    EXPECT_TRUE(waitFor([&] { return button("actionGroups")->isVisible(); }));
    EXPECT_EQ(button("actionGroups")->menu(), window().actionGroupsMenu());
    ASSERT_NE(button("open"), nullptr);
    EXPECT_EQ(vltest::accessibleNameOf(button("open")), "Open");
    EXPECT_TRUE(waitFor([&] { return button("save")->isVisible(); }));

    // An item that leaves takes its menu with it.
    window().setToolbarItemIdentifiers({"open"});
    EXPECT_EQ(window().actionGroupsMenu(), nullptr);
    EXPECT_EQ(window().menuWithIdentifier("actionGroupsMenu"), nullptr);

    window_.reset();
    EXPECT_EQ(window().toolbarItemIdentifiers(), QStringList{"open"});
}

TEST_F(ToolbarCustomization, TheDialogAddsRemovesReordersAndRestoresByKeysAndButtons) {
    VLToolbarCustomizationDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(vltest::accessibilityFaults(dialog), QStringList());
    VLToolbarItemsView* items = dialog->toolbarView();
    VLToolbarItemsView* palette = dialog->paletteView();
    EXPECT_FALSE(dialog->restoreDefaultsButton()->isEnabled()) << "the defaults are shown";

    // Delete on the toolbar's list removes the current item: "open" is the fourth.
    items->setFocus();
    QTest::keyClick(items, Qt::Key_Home);
    for (int i = 0; i < 3; ++i) QTest::keyClick(items, Qt::Key_Down);
    ASSERT_EQ(items->currentIndex().data(VLToolbarItemsModel::identifierRole), "open");
    QTest::keyClick(items, Qt::Key_Delete);
    EXPECT_FALSE(window().toolbarItemIdentifiers().contains("open"));
    EXPECT_FALSE(stored().contains("open"));
    EXPECT_TRUE(waitFor([&] { return button("open") == nullptr; }));
    EXPECT_EQ(items->currentIndex().data(VLToolbarItemsModel::identifierRole), "add");

    // Return on an available item adds it after the toolbar's selected item; an item the
    // toolbar holds cannot be added again.
    palette->setFocus();
    select(palette, "save");
    EXPECT_FALSE(dialog->addButton()->isEnabled());
    QTest::keyClick(palette, Qt::Key_Down);
    ASSERT_EQ(palette->currentIndex().data(VLToolbarItemsModel::identifierRole), "open");
    EXPECT_TRUE(dialog->addButton()->isEnabled());
    QTest::keyClick(palette, Qt::Key_Return);
    EXPECT_EQ(window().toolbarItemIdentifiers().mid(2, 4),
              (QStringList{"save", "add", "open", space}));
    ASSERT_NE(button("open"), nullptr);
    EXPECT_FALSE(dialog->addButton()->isEnabled());

    // Ctrl+Up and the buttons reorder.
    QTest::keyClick(items, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(window().toolbarItemIdentifiers().mid(2, 3), (QStringList{"save", "open", "add"}));
    dialog->moveDownButton()->click();
    dialog->moveDownButton()->click();
    EXPECT_EQ(window().toolbarItemIdentifiers().mid(2, 4),
              (QStringList{"save", "add", space, "open"}));
    dialog->moveUpButton()->click();
    EXPECT_EQ(stored().mid(2, 4), (QStringList{"save", "add", "open", space}));
    select(palette, space);
    dialog->addButton()->click();
    EXPECT_EQ(window().toolbarItemIdentifiers().count(space), 6) << "spaces may repeat";
    dialog->removeButton()->click();
    EXPECT_EQ(window().toolbarItemIdentifiers().count(space), 5);

    EXPECT_TRUE(dialog->restoreDefaultsButton()->isEnabled());
    dialog->restoreDefaultsButton()->click();
    EXPECT_EQ(window().toolbarItemIdentifiers(), vltoolbar::defaultItemIdentifiers());
    EXPECT_EQ(stored(), vltoolbar::defaultItemIdentifiers());
    EXPECT_FALSE(dialog->restoreDefaultsButton()->isEnabled());

    // Tab reaches both lists and every enabled button.
    select(items, "save");
    select(palette, space);
    QList<QWidget*> reached;
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    palette->setFocus();
    for (int i = 0; i < 10; ++i) {
        reached.append(dialog->focusWidget());
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{
             palette, dialog->addButton(), dialog->removeButton(), items, dialog->moveUpButton(),
             dialog->moveDownButton(), dialog->doneButton()})
        EXPECT_TRUE(reached.contains(control)) << control->objectName().toStdString()
                                               << vltest::accessibleNameOf(control).toStdString();

    QPointer<VLToolbarCustomizationDialog> gone = dialog;
    dialog->doneButton()->click();
    EXPECT_TRUE(waitFor([&] { return gone.isNull(); }));
}

TEST_F(ToolbarCustomization, TheFilterFieldIsLetGoWithItsItemAndMadeAnewWhenItComesBack) {
    loadTitled({"alpha", "beta"});
    QPointer<QLineEdit> field = window().filterField();
    ASSERT_NE(field, nullptr);
    field->setText("TITLE HAS alpha");
    emit field->returnPressed();
    ASSERT_TRUE(waitFor([&] { return service().isFiltered(); }));

    VLToolbarCustomizationDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    select(dialog->toolbarView(), "filter");
    dialog->removeButton()->click();
    EXPECT_TRUE(field.isNull());
    EXPECT_EQ(window().filterField(), nullptr);
    EXPECT_EQ(window().filterMenu(), nullptr);
    // No field is left to clear it: every file shows again.
    EXPECT_TRUE(waitFor([&] { return !service().isFiltered(); }));
    window().focusFilter();  // does nothing without a field
    // Edit > Filter has no field to reach: the menu shows it disabled.
    QAction* filterItem = editMenuFilterItem();
    ASSERT_NE(filterItem, nullptr);
    EXPECT_FALSE(filterItem->isEnabled());

    select(dialog->paletteView(), "filter");
    dialog->addButton()->click();
    field = window().filterField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(vltest::accessibleNameOf(field), "Filter");
    EXPECT_TRUE(editMenuFilterItem()->isEnabled());
    // The new field keeps the recent filters and its menu.
    ASSERT_NE(window().filterMenu(), nullptr);
    window().rebuildFilterMenu();
    QStringList recents;
    for (QAction* item : window().filterMenu()->actions()) {
        if (item->objectName() == "recentFilter")
            recents << item->text();
    }
    EXPECT_EQ(recents, QStringList{"TITLE HAS alpha"});
    field->setText("TITLE HAS beta");
    EXPECT_TRUE(waitFor([&] { return service().filterString() == "TITLE HAS beta"; }));
    EXPECT_TRUE(waitFor([&] { return service().isFiltered(); }));
}

TEST_F(ToolbarCustomization, DropsOnTheListsAddAndRemoveItems) {
    window().setToolbarItemIdentifiers({"save", "open"});
    VLToolbarCustomizationDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    VLToolbarItemsView* items = dialog->toolbarView();
    VLToolbarItemsModel* palette = dialog->paletteModel();
    const auto drop = [](VLToolbarItemsView* view, const QMimeData* data, QPoint at) {
        // The drop goes to the widget that took the drag's entry, as in a real drag.
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, data, Qt::LeftButton, {});
        QApplication::sendEvent(view->viewport(), &enter);
        QDropEvent event(at, actions, data, Qt::LeftButton, {});
        QApplication::sendEvent(view->viewport(), &event);
        return event.isAccepted();
    };
    // "add" dropped on the upper half of "open" goes before it.
    const QRect open = items->visualRect(dialog->toolbarModel()->index(1));
    std::unique_ptr<QMimeData> add(
        palette->mimeData({palette->index(int(palette->identifiers().indexOf("add")))}));
    EXPECT_TRUE(drop(items, add.get(), open.topLeft() + QPoint(2, 1)));
    EXPECT_EQ(window().toolbarItemIdentifiers(), (QStringList{"save", "add", "open"}));

    // "save" dragged off the toolbar onto the available items goes.
    std::unique_ptr<QMimeData> save(
        dialog->toolbarModel()->mimeData({dialog->toolbarModel()->index(0)}));
    EXPECT_TRUE(drop(dialog->paletteView(), save.get(), QPoint(4, 4)));
    EXPECT_EQ(window().toolbarItemIdentifiers(), (QStringList{"add", "open"}));
    EXPECT_EQ(stored(), (QStringList{"add", "open"}));
}

}  // namespace
