#include "actionrun/ui/vl_actions_menu_view.h"

#include <QAction>
#include <QMenu>
#include <QVariant>
#include <algorithm>

namespace {

// Removes the menu's items from position `keep` on; the items and submenus the menu owns go
// with them (later, so that a menu being shown is never deleted under the caller).
void removeItemsFrom(QMenu* menu, qsizetype keep) {
    const QList<QAction*> items = menu->actions();
    for (qsizetype i = keep; i < items.size(); ++i) {
        QAction* item = items[i];
        menu->removeAction(item);
        if (QMenu* submenu = item->menu(); submenu != nullptr && submenu->parent() == menu)
            submenu->deleteLater();
        else if (item->parent() == menu)
            item->deleteLater();
    }
}

// How many items the menu had before its first rebuild, at most two: its fixed commands.
qsizetype fixedItemCount(QMenu* menu) {
    static const char* const key = "velora.fixedItemCount";
    const QVariant known = menu->property(key);
    if (known.isValid())
        return known.value<qsizetype>();
    const qsizetype count = std::min<qsizetype>(2, menu->actions().size());
    menu->setProperty(key, QVariant::fromValue(count));
    return count;
}

}  // namespace

void addActionGroupItems(QMenu* menu, const QList<VLActionsMenuItem>& items,
                         const VLActionsMenuItemMaker& make) {
    for (const VLActionsMenuItem& item : items) {
        const QString title = menuTitleShownAsWritten(item.title);
        switch (item.kind) {
            case VLActionsMenuItem::Kind::item:
                make(menu, title, item.node);
                break;
            case VLActionsMenuItem::Kind::separator:
                menu->addSeparator();
                break;
            case VLActionsMenuItem::Kind::submenu: {
                auto* submenu = new QMenu(title, menu);
                submenu->setAccessibleName(item.title);
                addActionGroupItems(submenu, item.children, make);
                menu->addMenu(submenu);
                break;
            }
        }
    }
}

void rebuildActionsMenu(QMenu* menu, const VLActionGroupsNodeList& nodes,
                        const VLActionsMenuItemMaker& make) {
    if (menu == nullptr)
        return;
    removeItemsFrom(menu, fixedItemCount(menu));
    menu->addSeparator();
    addActionGroupItems(menu, actionGroupItems(nodes), make);
}

void fillActionGroupsMenu(QMenu* menu, const VLActionGroupsNodeList& nodes,
                          const VLActionsMenuItemMaker& make) {
    if (menu == nullptr)
        return;
    removeItemsFrom(menu, 0);
    addActionGroupItems(menu, actionGroupItems(nodes), make);
}
