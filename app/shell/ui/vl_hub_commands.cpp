#include "shell/ui/vl_hub_commands.h"

#include "preferences/ui/vl_preferences_window.h"
#include "preferences/ui/vl_preferences_window_panes.h"
#include "shell/ui/vl_hub_action_commands.h"
#include "shell/ui/vl_hub_playlist_commands.h"
#include "shell/ui/vl_hub_tag_commands.h"
#include "shell/ui/vl_main_view_controller.h"

// Each area's commands register themselves here, one call per area (the hub registers its own
// loading, view and undo commands itself).
void registerHubCommands(VLMainViewController& hub) {
    registerPlaylistCommands(hub);
    registerActionCommands(hub);
    registerTagCommands(hub);
    // The preferences window, made on the first Preferences... and kept.
    hub.registerWindowFactory(QStringLiteral("Preferences"), [&hub](QWidget* parent) -> QWidget* {
        return makePreferencesWindow(
            {hub.preferences(), hub.notifications(), hub.bookmarks(), hub.model()}, parent);
    });
}
