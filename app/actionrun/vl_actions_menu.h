// The stored action groups as menu items: the Actions menu of the main menu (below its two fixed
// commands and a separator) and the drop-down menu of the toolbar's Actions item. The items are a
// plain model here; vl_actions_menu_view renders them into a QMenu each time the menu opens.
//
// A category becomes a submenu headed by an item that runs the whole category and a separator,
// followed by the items of its children; any other node (an action group, a separator or an
// unknown node) becomes one item that runs it.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <memory>

#include "actions/vl_action_groups_node.h"

// A menu item's represented object: the node it runs.
Q_DECLARE_METATYPE(std::shared_ptr<VLActionGroupsNode>)

struct VLActionsMenuItem {
    enum class Kind { item, separator, submenu };
    Kind kind = Kind::item;
    QString title;
    // The node an item runs; each item holds its node.
    std::shared_ptr<VLActionGroupsNode> node;
    // The items of a submenu.
    QList<VLActionsMenuItem> children;
};

// The items for the nodes, in order; nothing for an empty list.
QList<VLActionsMenuItem> actionGroupItems(const VLActionGroupsNodeList& nodes);

// A title as the menu must be given it so that it shows as written: "&" would otherwise mark a
// mnemonic and disappear ("Rock & Roll").
QString menuTitleShownAsWritten(const QString& title);
