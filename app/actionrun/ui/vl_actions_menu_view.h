// Renders the action-group items (vl_actions_menu.h) into the Actions menus; called when a menu
// opens and at launch, so each build replaces what the last one made.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "actionrun/vl_actions_menu.h"

class QAction;
class QMenu;

// Makes one runnable item in the menu (the hub's item that sends "runActionGroupMenu:" with the
// node as represented object); the title comes escaped so that it shows as written.
using VLActionsMenuItemMaker = std::function<QAction*(
    QMenu* menu, const QString& title, const std::shared_ptr<VLActionGroupsNode>& node)>;

// Appends the items; a submenu is made for each category.
void addActionGroupItems(QMenu* menu, const QList<VLActionsMenuItem>& items,
                         const VLActionsMenuItemMaker& make);

// The main menu's Actions menu: keeps its fixed commands (the first two items it had before its
// first rebuild; fewer when it had fewer), removes everything after them, then adds a separator
// and the items of the nodes.
void rebuildActionsMenu(QMenu* menu, const VLActionGroupsNodeList& nodes,
                        const VLActionsMenuItemMaker& make);

// The toolbar's drop-down menu: emptied, then the items of the nodes.
void fillActionGroupsMenu(QMenu* menu, const VLActionGroupsNodeList& nodes,
                          const VLActionsMenuItemMaker& make);
