#include "shell/ui/vl_hub_commands.h"

#include "shell/ui/vl_hub_action_commands.h"
#include "shell/ui/vl_hub_playlist_commands.h"
#include "shell/ui/vl_hub_tag_commands.h"
#include "shell/ui/vl_hub_tag_source_commands.h"
#include "shell/ui/vl_main_view_controller.h"

// Each area's commands register themselves here, one call per area (the hub registers its own
// loading, view and undo commands itself).
void registerHubCommands(VLMainViewController& hub) {
    registerPlaylistCommands(hub);
    registerActionCommands(hub);
    registerTagCommands(hub);
    registerTagSourceCommands(hub);
    (void)hub;
}
