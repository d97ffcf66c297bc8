// The hub's commands that run actions over the selected files: a stored action group chosen from
// the Actions menus ("runActionGroupMenu:"), the action-groups window ("actions:") and the
// quick-actions palette ("actionsQuick:"), each ending in one undoable command on the selection
// (vl_action_commands.h). Also fills the Actions menus with the stored groups when they open.
//
// The action-groups window and the palette belong to the action editors: until they register
// here (registerActionGroupsWindow, registerQuickActionsPalette), "actions:" and "actionsQuick:"
// have no handler and stay disabled.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "actions/vl_action_groups_node.h"
#include "actions/vl_action_type.h"

class VLMainViewController;

// Registers "runActionGroupMenu:" and the fillers of "actionsMenu" and "actionGroupsMenu".
void registerActionCommands(VLMainViewController& hub);

// Runs the node (an action group, or a category with every group below it) over the selected
// rows of the list on show. False when nothing started (no window, or the lock was taken).
bool runActionGroup(VLMainViewController& hub, std::shared_ptr<VLActionGroupsNode> node);

// From an action type chosen in the palette on: a new action of the type, its settings dialog
// prefilled with the inputs last used (VLAction::edit(true)), then the command over the selected
// rows. False when the dialog was cancelled or nothing started.
bool runQuickAction(VLMainViewController& hub, VLActionType type);

// The action-groups window run modally: given whether it may offer to apply a group (files are
// selected), answers the node chosen with its apply button, or none.
using VLActionGroupsWindowRunner =
    std::function<std::shared_ptr<VLActionGroupsNode>(QWidget* parent, bool applyShown)>;
// The quick-actions palette run modally: the action type chosen, or none.
using VLQuickActionsPaletteRunner = std::function<std::optional<VLActionType>(QWidget* parent)>;

// Install "actions:" and "actionsQuick:" over the editors' windows.
void registerActionGroupsWindow(VLMainViewController& hub, VLActionGroupsWindowRunner runWindow);
void registerQuickActionsPalette(VLMainViewController& hub, VLQuickActionsPaletteRunner runPalette);
