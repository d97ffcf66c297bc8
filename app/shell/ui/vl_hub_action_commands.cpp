/*
 * Wires the action commands into the hub. The menu selector runs a stored group carried as a menu
 * item's represented object; the two menu fillers rebuild the Actions menus from the stored group
 * tree on each fill; the window and palette commands run a modal editor whose choice then starts
 * the same kind of command. Every run goes through hub.startCommand with a factory that builds the
 * undoable command from the context's undo manager, progress, operation lock and completion, plus
 * the model and bookmarks.
 */
#include "shell/ui/vl_hub_action_commands.h"

#include <QMenu>

#include "actionrun/ui/vl_actions_menu_view.h"
#include "actionrun/vl_action_commands.h"
#include "actions/vl_action_service.h"
#include "base/ui/vl_focus_return.h"
#include "commands/ui/progress_window_controller.h"
#include "shell/ui/vl_main_view_controller.h"

namespace {

// A function-local static, built once, so the registered selector and the selector of every menu
// item made are the same string.
const QString& runActionGroupSelector() {
    static const QString selector = QStringLiteral("runActionGroupMenu:");
    return selector;
}

// Each item carries the node in a QVariant; the "runActionGroupMenu:" handler reads it back with
// the same shared_ptr type, so the types must match exactly.
VLActionsMenuItemMaker itemMaker(VLMainViewController& hub) {
    return [&hub](QMenu* menu, const QString& title,
                  const std::shared_ptr<VLActionGroupsNode>& node) {
        return hub.makeMenuItem(menu, title, runActionGroupSelector(), QVariant::fromValue(node));
    };
}

// The records of the selected rows of the list on show, taken now: a later change of the
// selection does not reach a started command. A right-clicked row does not count.
std::vector<CVLMetaData> selectedRecords(VLMainViewController& hub) {
    return hub.model().metas(hub.selectedItemIndexes());
}

}  // namespace

bool runActionGroup(VLMainViewController& hub, std::shared_ptr<VLActionGroupsNode> node) {
    if (!node)
        return false;
    // The node is captured by value and the hub by reference; the selection is read inside the
    // factory, when startCommand builds the command, not before.
    return hub.startCommand([&hub, node](const VLCommandContext& context) {
        return std::make_shared<ActionGroupsCommand>(
            hub.model(), selectedRecords(hub), node, context.undoManager, context.progress,
            *context.operationLock, context.completion, &hub.bookmarks());
    });
}

bool runQuickAction(VLMainViewController& hub, VLActionType type) {
    std::shared_ptr<VLAction> action = VLActionService::makeAction(type);
    // edit(true) runs the action's settings dialog; a failed make or a cancelled dialog ends here
    // before any command or lock is involved.
    if (!action || !action->edit(true))
        return false;
    return hub.startCommand([&hub, action](const VLCommandContext& context) {
        return std::make_shared<QuickActionCommand>(
            hub.model(), selectedRecords(hub), action, context.undoManager, context.progress,
            *context.operationLock, context.completion, &hub.bookmarks());
    });
}

void registerActionCommands(VLMainViewController& hub) {
    hub.registerCommand(runActionGroupSelector(), [&hub](const VLCommandSender& sender) {
        // A sender whose represented object holds no group node gives a null pointer, and the
        // command then does nothing.
        const auto node = sender.representedObject.value<std::shared_ptr<VLActionGroupsNode>>();
        if (node)
            runActionGroup(hub, node);
    });
    hub.registerMenuFiller(QStringLiteral("actionsMenu"), [&hub](QMenu* menu) {
        // The tree is loaded from the preferences on each fill, so groups edited since the last
        // opening show at once.
        rebuildActionsMenu(menu, VLActionGroupsTree::load(hub.preferences()), itemMaker(hub));
    });
    hub.registerMenuFiller(QStringLiteral("actionGroupsMenu"), [&hub](QMenu* menu) {
        fillActionGroupsMenu(menu, VLActionGroupsTree::load(hub.preferences()), itemMaker(hub));
    });
}

void registerActionGroupsWindow(VLMainViewController& hub, VLActionGroupsWindowRunner runWindow) {
    hub.registerCommand(QStringLiteral("actions:"), [&hub, runWindow](const VLCommandSender&) {
        // The window offers to apply a group only while rows are selected.
        const bool applyShown = !hub.selectedItemIndexes().empty();
        // Closed, the window gives the main window the keyboard back where it was.
        if (std::shared_ptr<VLActionGroupsNode> node =
                returningFocus([&] { return runWindow(hub.hostWindow(), applyShown); }))
            runActionGroup(hub, std::move(node));
    });
}

void registerQuickActionsPalette(VLMainViewController& hub,
                                 VLQuickActionsPaletteRunner runPalette) {
    hub.registerCommand(
        QStringLiteral("actionsQuick:"), [&hub, runPalette](const VLCommandSender&) {
            if (const std::optional<VLActionType> type = runPalette(hub.hostWindow()))
                runQuickAction(hub, *type);
        });
}
