// The main menu as data: its menus in order, each with its identifier and its items (a command
// by selector with title and shortcut, a separator, or a submenu by identifier). The hub makes
// one QAction per command selector from it and the main window builds the menu bar from it, so
// titles and shortcuts live in this one table. Shortcuts use Qt's portable text ("Ctrl+O").
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct VLMainMenuItem {
    enum class Kind { command, separator, submenu };
    Kind kind = Kind::command;
    // The command's selector ("openDocument:") or the submenu's identifier ("viewSortByMenu").
    QString selector;
    QString title;
    QString shortcut;
};

struct VLMainMenu {
    // The menu's identifier ("viewMenu"); empty for menus nobody looks up.
    QString identifier;
    QString title;
    QList<VLMainMenuItem> items;
};

// The menus of the menu bar, in order, with translated titles.
QList<VLMainMenu> mainMenus();
// Every command selector of the menus and the toolbar, without repeats, in menu order.
QStringList mainMenuSelectors();
// The title and shortcut of a selector's action (the toolbar-only ones included); empty for an
// unknown selector.
VLMainMenuItem mainMenuItem(const QString& selector);
