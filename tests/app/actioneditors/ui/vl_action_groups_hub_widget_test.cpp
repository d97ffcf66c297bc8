// "actions:" through the hub as start-up wires it: the editor runs modally over the selection, the
// node chosen by Apply runs over the selected files as one undoable command, Close runs nothing,
// and F1 in the editor opens the help page the Help menu opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "actioneditors/ui/vl_action_groups_window.h"
#include "actions/vl_actions.h"
#include "app/commands/command_test_support.h"
#include "app/model/model_test_support.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_notification_center.h"
#include "shell/ui/vl_hub_commands.h"
#include "shell/ui/vl_hub_playlist_commands.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/vl_help_links.h"

namespace {

// Makes a node through the tree model's factory and hangs the given children under it; leaves keep
// the empty default.
std::shared_ptr<VLActionGroupsNode> node(VLActionGroupsNodeType type, const QString& title,
                                         VLActionGroupsNodeList children = {}) {
    auto made = VLActionGroupsTreeModel::makeNode(type, title);
    made->children = std::move(children);
    return made;
}

// A group of one format-tag-field action on TITLE. For example, "%title%*" turns title "B" into
// "B*". The action is stored in its codable form.
std::shared_ptr<VLActionGroupsNode> titleGroup(const QString& title, const QString& format) {
    auto group = node(VLActionGroupsNodeType::action, title);
    auto action = std::make_shared<VLActionFormatTagField>();
    action->field = "TITLE";
    action->format = format;
    group->actions.push_back(action->codable());
    return group;
}

// Puts a main view controller into a QMainWindow with the hub and playlist commands registered,
// over a stored tree root(Shout, Marks(Star, Hash)).
class ActionGroupsThroughTheHub : public vlmodeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        alerts_ = std::make_shared<vlcommandtest::ScriptedAlerts>();
        VLErrorService::setAlertPresenter(alerts_);
        bookmarks_ = std::make_unique<VLFileBookmarkService>(preferences());
        window_ = std::make_unique<QMainWindow>();
        // setCentralWidget hands the controller to window_, so resetting window_ in TearDown
        // destroys the hub as well.
        hub_ = new VLMainViewController(
            {service(), preferences(), VLNotificationCenter::shared(), *bookmarks_, registry_});
        window_->setCentralWidget(hub_);
        registerHubCommands(*hub_);
        // The help commands again, opening pages into a list instead of a browser.
        registerPlaylistCommands(*hub_, {}, [this](const QUrl& url) {
            opened_.append(url);
            return true;
        });
        // Outline paths: {0, 0} is Shout, {0, 1} is Marks, and {0, 1, 0} and {0, 1, 1} are Star
        // and Hash.
        VLActionGroupsTree::save(
            preferences(),
            {node(VLActionGroupsNodeType::category, "root",
                  {titleGroup("Shout", "%title%!"),
                   node(VLActionGroupsNodeType::category, "Marks",
                        {titleGroup("Star", "%title%*"), titleGroup("Hash", "%title%#")})})});
    }
    void TearDown() override {
        window_.reset();
        VLErrorService::setAlertPresenter(nullptr);
    }

    // Runs "actions:" from its menu item; `drive` works the editor once it is on show.
    void runEditor(std::function<void(VLActionGroupsWindowController&)> drive) {
        bool driven = false;
        // trigger() blocks while the editor runs modally, so this zero-delay timer fires inside
        // the editor's event loop and finds the editor as the active modal widget. An ASSERT in
        // here returns only from the lambda, so the outer check on `driven` catches a timer that
        // never reached the editor.
        QTimer::singleShot(0, [&] {
            auto* editor =
                qobject_cast<VLActionGroupsWindowController*>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            driven = true;
            drive(*editor);
            if (editor->isVisible())
                editor->reject();  // a failed step must not leave the run waiting
        });
        QAction* item = hub_->action("actions:");
        ASSERT_NE(item, nullptr);
        // Refreshes the enabled state of the commands before the item's enabled state is checked.
        hub_->validateCommands();
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        ASSERT_TRUE(driven);
        // The chosen node runs as an operation holding the hub's lock, so titles are read only
        // after the lock is released and queued events are handled.
        ASSERT_TRUE(vlcommandtest::runUntil([&] { return !hub_->operationLock().isTaken(); }));
        QCoreApplication::processEvents();
    }
    // ClearAndSelect leaves exactly one outline row selected.
    static void select(VLActionGroupsWindowController& editor, const VLIndexPath& path) {
        editor.outline()->selectionModel()->select(editor.outline()->model()->indexForPath(path),
                                                   QItemSelectionModel::ClearAndSelect);
    }
    QStringList titles() { return visibleValues("TITLE"); }

    VLFilePresenterRegistry registry_;
    std::unique_ptr<VLFileBookmarkService> bookmarks_;
    std::unique_ptr<QMainWindow> window_;
    VLMainViewController* hub_ = nullptr;
    std::shared_ptr<vlcommandtest::ScriptedAlerts> alerts_;
    QList<QUrl> opened_;
};

TEST_F(ActionGroupsThroughTheHub, TheNodeChosenByApplyRunsOverTheSelectedFiles) {
    loadTitled({"A", "B", "C"});
    // Indexes 1 and 2 are files "B" and "C"; "A" must stay untouched.
    hub_->setSelectedItemIndexes({1, 2});

    // Close runs nothing, whatever is selected.
    runEditor([](VLActionGroupsWindowController& editor) {
        ASSERT_NE(editor.content()->applyButton(), nullptr);
        select(editor, {0, 0});
        editor.content()->closeButton()->click();
    });
    EXPECT_EQ(titles(), (QStringList{"A", "B", "C"}));

    // F1 from the focused outline opens the help; Apply on a category runs every group in it.
    hub_->setSelectedItemIndexes({1, 2});
    runEditor([](VLActionGroupsWindowController& editor) {
        select(editor, {0, 1});
        editor.outline()->outlineView()->setFocus();
        QTest::keyClick(editor.outline()->outlineView(), Qt::Key_F1);
        ASSERT_NE(editor.content()->applyButton(), nullptr);
        editor.content()->applyButton()->click();
    });
    // Applying the Marks category runs Star and then Hash on each selected file: "B" becomes "B*#"
    // and "C" becomes "C*#".
    EXPECT_EQ(titles(), (QStringList{"A", "B*#", "C*#"}));
    // F1 opens the general help page, with no anchor, as the Help menu does.
    EXPECT_EQ(opened_, QList<QUrl>{vlhelp::helpURL(std::nullopt)});
    // Both groups over both files make up a single undo entry, so one undo below restores all
    // three titles.
    EXPECT_EQ(hub_->undoManager()->count(), 1);

    ASSERT_TRUE(hub_->perform("undo:"));
    ASSERT_TRUE(vlcommandtest::runUntil([&] { return !hub_->operationLock().isTaken(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(), (QStringList{"A", "B", "C"}));
}

// With no file selected the editor is built without Apply; Close then leaves the titles unchanged
// and adds no undo entry.
TEST_F(ActionGroupsThroughTheHub, WithoutSelectedFilesTheEditorHasNoApply) {
    loadTitled({"A"});
    hub_->setSelectedItemIndexes({});
    runEditor([](VLActionGroupsWindowController& editor) {
        EXPECT_EQ(editor.content()->applyButton(), nullptr);
        select(editor, {0, 0});
        editor.content()->closeButton()->click();
    });
    EXPECT_EQ(titles(), QStringList{"A"});
    EXPECT_EQ(hub_->undoManager()->count(), 0);
}

}  // namespace
