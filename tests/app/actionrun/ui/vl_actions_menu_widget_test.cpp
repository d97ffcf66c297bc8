// The Actions menus built from the stored action groups, and the action commands through the hub
// on loaded fixture copies: chosen from the menu, undone and redone from the Edit menu's
// commands, and the quick action from a chosen type on.
#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>

#include "actionrun/ui/vl_actions_menu_view.h"
#include "actions/vl_action_service.h"
#include "actions/vl_actions.h"
#include "app/commands/command_test_support.h"
#include "app/model/model_test_support.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_notification_center.h"
#include "shell/ui/vl_hub_action_commands.h"
#include "shell/ui/vl_main_view_controller.h"
#include "support/lock_holder.h"

namespace {

// Unlike a node built with a fixed identifier, each node here gets a fresh one from
// newActionGroupsNodeIdentifier, and the tests find nodes by title.
std::shared_ptr<VLActionGroupsNode> node(VLActionGroupsNodeType type, const QString& title,
                                         VLActionGroupsNodeList children = {}) {
    auto made = std::make_shared<VLActionGroupsNode>();
    made->type = type;
    made->title = title;
    made->identifier = newActionGroupsNodeIdentifier();
    made->children = std::move(children);
    return made;
}

std::shared_ptr<VLActionGroupsNode> titleGroup(const QString& title, const QString& format) {
    // The group holds a single format action that writes its format into TITLE, so a run shows in
    // the titles.
    auto group = node(VLActionGroupsNodeType::action, title);
    auto action = std::make_shared<VLActionFormatTagField>();
    action->field = "TITLE";
    action->format = format;
    group->actions.push_back(action->codable());
    return group;
}

// What a menu shows: titles as the menu item holds them, "-" for a separator, a submenu's items
// in brackets.
QStringList shown(const QMenu& menu) {
    QStringList items;
    for (QAction* item : menu.actions()) {
        if (item->isSeparator())
            items.append("-");
        else if (item->menu() != nullptr)
            items.append(item->text() + "[" + shown(*item->menu()).join(",") + "]");
        else
            items.append(item->text());
    }
    return items;
}

// The menu's items that run a node, depth first, with the node's title.
QList<QAction*> runnableItems(const QMenu& menu) {
    QList<QAction*> items;
    for (QAction* item : menu.actions()) {
        // A submenu's own head item holds its category, so it is collected along with the leaves,
        // depth first.
        if (item->menu() != nullptr)
            items.append(runnableItems(*item->menu()));
        else if (item->data().canConvert<std::shared_ptr<VLActionGroupsNode>>())
            items.append(item);
    }
    return items;
}

// The Actions menu as the main menu defines it: its two fixed commands.
std::unique_ptr<QMenu> actionsMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName("actionsMenu");
    menu->addAction("Quick Actions…");
    menu->addAction("Action Groups…");
    return menu;
}

VLActionsMenuItemMaker plainItems() {
    // The node is kept in the item's data, which runnableItems and choose read back.
    return [](QMenu* menu, const QString& title, const std::shared_ptr<VLActionGroupsNode>& node) {
        QAction* item = menu->addAction(title);
        item->setData(QVariant::fromValue(node));
        return item;
    };
}

TEST(ActionsMenu, BuildsTheStoredGroupsBelowTheFixedItems) {
    const VLActionGroupsNodeList tree{
        titleGroup("Clean up", "x"),
        node(VLActionGroupsNodeType::category, "Tidy",
             {titleGroup("A", "a"), titleGroup("B", "b"),
              node(VLActionGroupsNodeType::category, "Deep", {titleGroup("C", "c")})}),
        titleGroup("Rock & Roll", "r"),
    };
    struct Case {
        const char* name;
        VLActionGroupsNodeList nodes;
        QStringList menu;
        QStringList toolbar;
    };
    // "&" in an item's text marks a shortcut letter, so the title shows doubled as "&&". A
    // category becomes a submenu that lists its own title, a separator, then its children. The
    // Actions menu adds a separator after its fixed items even when there are no groups, while the
    // toolbar menu gets neither fixed items nor that separator.
    const Case cases[] = {
        {"no groups", {}, {"Quick Actions…", "Action Groups…", "-"}, {}},
        {"groups",
         tree,
         {"Quick Actions…", "Action Groups…", "-", "Clean up", "Tidy[Tidy,-,A,B,Deep[Deep,-,C]]",
          "Rock && Roll"},
         {"Clean up", "Tidy[Tidy,-,A,B,Deep[Deep,-,C]]", "Rock && Roll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto menu = actionsMenu();
        QMenu toolbar;
        // Opened twice: one set of items, the fixed ones still first.
        for (int open = 0; open < 2; ++open) {
            // A second rebuild replaces the groups from the first instead of adding to them.
            rebuildActionsMenu(menu.get(), c.nodes, plainItems());
            fillActionGroupsMenu(&toolbar, c.nodes, plainItems());
        }
        EXPECT_EQ(shown(*menu), c.menu);
        EXPECT_EQ(shown(toolbar), c.toolbar);
    }

    // Each runnable item holds its node; the submenu's head item holds the category.
    auto menu = actionsMenu();
    rebuildActionsMenu(menu.get(), tree, plainItems());
    QStringList held;
    for (QAction* item : runnableItems(*menu))
        held.append(item->data().value<std::shared_ptr<VLActionGroupsNode>>()->title);
    // The order follows the tree depth first, with each category's head item before its children.
    EXPECT_EQ(held, (QStringList{"Clean up", "Tidy", "A", "B", "Deep", "C", "Rock & Roll"}));
}

TEST(ActionsMenu, AMenuWithFewerFixedItemsKeepsThoseItHas) {
    QMenu menu;
    menu.addAction("Only");
    // A menu with a single fixed item keeps it and rebuilds only what follows the separator.
    rebuildActionsMenu(&menu, {titleGroup("G", "g")}, plainItems());
    rebuildActionsMenu(&menu, {titleGroup("G", "g")}, plainItems());
    EXPECT_EQ(shown(menu), (QStringList{"Only", "-", "G"}));
}

// The hub over loaded fixture copies, with the action commands registered.
class HubActionCommands : public vlmodeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The scripted alerts are installed before the hub exists, so any error it raises goes to
        // them.
        alerts_ = std::make_shared<vlcommandtest::ScriptedAlerts>();
        VLErrorService::setAlertPresenter(alerts_);
        bookmarks_ = std::make_unique<VLFileBookmarkService>(preferences());
        window_ = std::make_unique<QMainWindow>();
        // The hub is handed to the window as its central widget, which owns it. hub_ is only a
        // pointer and is not deleted here.
        hub_ = new VLMainViewController(
            {service(), preferences(), VLNotificationCenter::shared(), *bookmarks_, registry_});
        window_->setCentralWidget(hub_);
        registerActionCommands(*hub_);
    }
    void TearDown() override {
        // Destroying the window destroys the hub before the alert presenter is removed.
        window_.reset();
        VLErrorService::setAlertPresenter(nullptr);
        // An answer left unused means an expected alert never appeared.
        EXPECT_TRUE(alerts_->answers.empty()) << "scripted answers left over";
    }

    void storeGroups(const VLActionGroupsNodeList& nodes) {
        // The groups are stored under one root category, and the menus show that category's
        // children.
        VLActionGroupsTree::save(preferences(),
                                 {node(VLActionGroupsNodeType::category, "root", nodes)});
    }
    // Chooses the menu item of that title and waits until its command has ended.
    void choose(QMenu& menu, const QString& title) {
        for (QAction* item : runnableItems(menu)) {
            if (item->data().value<std::shared_ptr<VLActionGroupsNode>>()->title == title) {
                ASSERT_TRUE(item->isEnabled());
                item->trigger();
                waitForTheRun();
                return;
            }
        }
        FAIL() << "no item " << qPrintable(title);
    }
    void waitForTheRun() {
        // The operation lock is held while a command runs. Events processed afterwards let queued
        // updates reach the list.
        ASSERT_TRUE(vlcommandtest::runUntil([&] { return !hub_->operationLock().isTaken(); }));
        QCoreApplication::processEvents();
    }
    // Chooses the hub's menu item of the selector (Edit > Undo is "undo:").
    void perform(const QString& selector) {
        QAction* item = hub_->action(selector);
        ASSERT_NE(item, nullptr);
        // Enabled states are refreshed before they are checked, so a disabled command fails here
        // rather than doing nothing when triggered.
        hub_->validateCommands();
        ASSERT_TRUE(item->isEnabled()) << qPrintable(selector);
        item->trigger();
        waitForTheRun();
    }
    QStringList titles() { return visibleValues("TITLE"); }

    VLFilePresenterRegistry registry_;
    std::unique_ptr<VLFileBookmarkService> bookmarks_;
    std::unique_ptr<QMainWindow> window_;
    VLMainViewController* hub_ = nullptr;
    std::shared_ptr<vlcommandtest::ScriptedAlerts> alerts_;
};

TEST_F(HubActionCommands, AGroupFromTheMenuRunsOverTheSelectionAndUndoesFromTheEditMenu) {
    const QStringList files = loadTitled({"A", "B", "C"});
    storeGroups({titleGroup("Shout", "$upper(%title%)!")});
    // Menus are filled as they open, with the selection of that moment.
    hub_->setSelectedItemIndexes({1, 2});
    auto menu = actionsMenu();
    ASSERT_TRUE(hub_->fillMenu(menu.get()));
    EXPECT_EQ(shown(*menu), (QStringList{"Quick Actions…", "Action Groups…", "-", "Shout"}));
    QMenu toolbar;
    toolbar.setObjectName("actionGroupsMenu");
    ASSERT_TRUE(hub_->fillMenu(&toolbar));
    EXPECT_EQ(shown(toolbar), QStringList{"Shout"});

    // B is locked by another process: its write fails and the alert's OK goes on with C.
    {
        velora_test::lock_holder holder(files[1].toStdString());
        ASSERT_TRUE(holder.holds());
        // The alert's first answer goes on with the next file, so C is still changed.
        alerts_->script(VLAlertResponse::first);
        choose(toolbar, "Shout");
    }
    EXPECT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(titles(), (QStringList{"A", "B", "C!"}));
    // The undo entry is named after the group's title.
    EXPECT_EQ(hub_->undoManager()->undoText(), "Shout");
    EXPECT_TRUE(hub_->action("undo:")->isEnabled());

    perform("undo:");
    EXPECT_EQ(titles(), (QStringList{"A", "B", "C"}));
    // Redo takes back the undo only: B, which the first run did not change, stays as it is.
    perform("redo:");
    EXPECT_EQ(titles(), (QStringList{"A", "B", "C!"}));
}

TEST_F(HubActionCommands, TheSelectedRowsOfTheFilteredListCountAndNotARightClickedRow) {
    loadTitled({"keep A", "B", "keep C"});
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    // Only "keep A" and "keep C" stay visible, so filtered row 1 is "keep C".
    service().filter(QStringLiteral("TITLE~keep"));
    storeGroups({titleGroup("Mark", "%title%*")});
    QMenu toolbar;
    toolbar.setObjectName("actionGroupsMenu");
    hub_->fillMenu(&toolbar);

    hub_->setSelectedItemIndexes({1});  // "keep C" in the filtered list
    VLCommandSender sender;
    sender.kind = VLCommandSender::Kind::contextMenu;
    // Row 0 of the filtered list is "keep A", and it stays unchanged because the selection decides
    // which rows run.
    sender.clickedRow = 0;
    // The node reaches the command as the menu item's data, just as a chosen item would carry it.
    sender.representedObject = runnableItems(toolbar).value(0)->data();
    ASSERT_TRUE(hub_->perform("runActionGroupMenu:", sender));
    waitForTheRun();
    service().filter(std::nullopt);
    EXPECT_EQ(titles(), (QStringList{"keep A", "B", "keep C*"}));
}

TEST_F(HubActionCommands, AQuickActionFromItsTypeAndACancelledDialogChangingNothing) {
    loadTitled({"A"});
    hub_->setSelectedItemIndexes({0});
    bool confirm = false;
    std::vector<bool> previousInputs;
    // The editor takes the dialog's place: it sets the field and format, answers confirm, and
    // records whether the previous input was asked for.
    VLAction::registerEditor(VLActionType::format, [&](VLAction& action, bool usePrevious) {
        previousInputs.push_back(usePrevious);
        action.field = "TITLE";
        static_cast<VLActionFormatTagField&>(action).format = "%title%?";
        return confirm;
    });

    // A cancelled editor makes the run answer false and leaves no undo entry.
    EXPECT_FALSE(runQuickAction(*hub_, VLActionType::format));
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(), QStringList{"A"});
    EXPECT_EQ(hub_->undoManager()->count(), 0);

    confirm = true;
    EXPECT_TRUE(runQuickAction(*hub_, VLActionType::format));
    waitForTheRun();
    EXPECT_EQ(titles(), QStringList{"A?"});
    EXPECT_EQ(hub_->undoManager()->undoText(),
              VLActionService::makeAction(VLActionType::format)->localizedName());
    // Both runs, the cancelled one included, asked the editor to start from the previous input.
    EXPECT_EQ(previousInputs, (std::vector<bool>{true, true}));
    // The editor is unregistered, so it does not carry over into other tests.
    VLAction::registerEditor(VLActionType::format, {});
}

TEST_F(HubActionCommands, TheEditorsWindowsStayUnregisteredUntilTheyArrive) {
    // Neither command exists until a window for it is registered.
    EXPECT_FALSE(hub_->hasCommand("actions:"));
    EXPECT_FALSE(hub_->hasCommand("actionsQuick:"));

    loadTitled({"A"});
    hub_->setSelectedItemIndexes({0});
    bool applyShown = false;
    // The factory receives the main window as parent and an apply flag, and the group it answers
    // is run over the selection.
    registerActionGroupsWindow(*hub_, [&](QWidget* parent, bool apply) {
        EXPECT_EQ(parent, window_.get());
        applyShown = apply;
        return titleGroup("Chosen", "%title%#");
    });
    perform("actions:");
    EXPECT_TRUE(applyShown);
    EXPECT_EQ(titles(), QStringList{"A#"});
}

}  // namespace
