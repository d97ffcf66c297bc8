#include "shell/ui/vl_hub_commands.h"

#include <QDesktopServices>

#include "actioneditors/ui/vl_action_editors_registration.h"
#include "actioneditors/ui/vl_action_window_controller.h"
#include "actioneditors/ui/vl_quick_actions_window_controller.h"
#include "preferences/ui/vl_preferences_window.h"
#include "preferences/ui/vl_preferences_window_panes.h"
#include "shell/vl_help_links.h"
#include "shell/ui/vl_hub_action_commands.h"
#include "shell/ui/vl_hub_playlist_commands.h"
#include "shell/ui/vl_hub_tag_commands.h"
#include "shell/ui/vl_main_view_controller.h"

// Each area's commands register themselves here, one call per area (the hub registers its own
// loading, view and undo commands itself).
void registerHubCommands(VLMainViewController& hub) {
    registerPlaylistCommands(hub);
    registerActionCommands(hub);
    registerActionEditors(hub.preferences());
    registerQuickActionsPalette(hub, runQuickActionsPalette);
    // F1 in the action dialogs and the palette opens the help's home page.
    VLActionWindowController::setHelpHandler([] {
        const QUrl url = vlhelp::helpURL(std::nullopt);
        if (url.isValid())
            QDesktopServices::openUrl(url);
    });
    registerTagCommands(hub);
    // The preferences window, made on the first Preferences... and kept.
    hub.registerWindowFactory(QStringLiteral("Preferences"), [&hub](QWidget* parent) -> QWidget* {
        return makePreferencesWindow(
            {hub.preferences(), hub.notifications(), hub.bookmarks(), hub.model()}, parent);
    });
}
