#include "shell/ui/vl_hub_commands.h"

#include "actioneditors/ui/vl_action_groups_window.h"
#include "shell/ui/vl_hub_action_commands.h"
#include "shell/ui/vl_hub_playlist_commands.h"
#include "shell/ui/vl_hub_tag_commands.h"
#include "shell/ui/vl_main_view_controller.h"

// Each area's commands register themselves here, one call per area (the hub registers its own
// loading, view and undo commands itself).
void registerHubCommands(VLMainViewController& hub) {
    registerPlaylistCommands(hub);
    registerActionCommands(hub);
    registerActionGroupsWindow(hub, [&hub](QWidget* parent, bool applyShown) {
        // F1 in the editor opens the help as the Help menu's "Velora Help" does.
        const auto showHelp = [&hub] {
            VLCommandSender sender;
            sender.kind = VLCommandSender::Kind::menu;
            sender.action = hub.action(QStringLiteral("showHelp:"));
            hub.perform(QStringLiteral("showHelp:"), sender);
        };
        return runActionGroupsWindow(parent, applyShown, hub.preferences(), showHelp);
    });
    registerTagCommands(hub);
    (void)hub;
}
