#include "shell/ui/vl_hub_commands.h"

#include "actioneditors/ui/vl_action_editors_registration.h"
#include "actioneditors/ui/vl_action_groups_window.h"
#include "actioneditors/ui/vl_action_window_controller.h"
#include "actioneditors/ui/vl_quick_actions_window_controller.h"
#include "preferences/ui/vl_preferences_window.h"
#include "preferences/ui/vl_preferences_window_panes.h"
#include "shell/ui/vl_hub_action_commands.h"
#include "shell/ui/vl_hub_playlist_commands.h"
#include "shell/ui/vl_hub_tag_commands.h"
#include "shell/ui/vl_hub_tag_source_commands.h"
#include "shell/ui/vl_main_view_controller.h"

namespace {

// F1 in the action windows opens the help as the Help menu's "Velora Help" does.
std::function<void()> helpOpener(VLMainViewController& hub) {
    return [&hub] {
        VLCommandSender sender;
        sender.kind = VLCommandSender::Kind::menu;
        sender.action = hub.action(QStringLiteral("showHelp:"));
        hub.perform(QStringLiteral("showHelp:"), sender);
    };
}

}  // namespace

// Each area's commands register themselves here, one call per area (the hub registers its own
// loading, view and undo commands itself).
void registerHubCommands(VLMainViewController& hub) {
    registerPlaylistCommands(hub);
    registerActionCommands(hub);
    registerActionEditors(hub.preferences());
    registerQuickActionsPalette(hub, runQuickActionsPalette);
    VLActionWindowController::setHelpHandler(helpOpener(hub));
    registerActionGroupsWindow(hub, [&hub](QWidget* parent, bool applyShown) {
        return runActionGroupsWindow(parent, applyShown, hub.preferences(), helpOpener(hub));
    });
    registerTagCommands(hub);
    registerTagSourceCommands(hub);
    // The preferences window, made on the first Preferences... and kept.
    hub.registerWindowFactory(QStringLiteral("Preferences"), [&hub](QWidget* parent) -> QWidget* {
        return makePreferencesWindow(
            {hub.preferences(), hub.notifications(), hub.bookmarks(), hub.model()}, parent);
    });
}
