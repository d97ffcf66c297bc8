/*
 * Builds the menu item model from the action-group node tree, recursing into each category's
 * children, and escapes titles so that menus show them as written.
 */
#include "actionrun/vl_actions_menu.h"

QList<VLActionsMenuItem> actionGroupItems(const VLActionGroupsNodeList& nodes) {
    QList<VLActionsMenuItem> items;
    for (const std::shared_ptr<VLActionGroupsNode>& node : nodes) {
        if (!node)
            continue;
        if (node->type != VLActionGroupsNodeType::category) {
            items.append({VLActionsMenuItem::Kind::item, node->title, node, {}});
            continue;
        }
        // A submenu holds no node of its own; its first child, with the category's title, is what
        // runs the category.
        VLActionsMenuItem submenu{VLActionsMenuItem::Kind::submenu, node->title, nullptr, {}};
        submenu.children.append({VLActionsMenuItem::Kind::item, node->title, node, {}});
        submenu.children.append({VLActionsMenuItem::Kind::separator, {}, nullptr, {}});
        submenu.children.append(actionGroupItems(node->children));
        items.append(std::move(submenu));
    }
    return items;
}

QString menuTitleShownAsWritten(const QString& title) {
    QString escaped = title;
    // Each "&" is doubled, so "A&B" becomes "A&&B".
    return escaped.replace(u'&', QStringLiteral("&&"));
}
