// The menu table: every command of the hub's validation and of the toolbar has an action with
// its shortcut, selectors appear once, and the menus the start-up code looks up carry their
// identifiers.
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QSet>

#include "shell/vl_main_menu_items.h"

TEST(MainMenuItems, EveryCommandHasOneActionAndTheLookedUpMenusTheirIdentifiers) {
    const QStringList selectors = mainMenuSelectors();
    EXPECT_EQ(QSet<QString>(selectors.cbegin(), selectors.cend()).size(), selectors.size());
    for (const char* selector : {"openDocument:",
                                 "openDocumentAdd:",
                                 "reload:",
                                 "reloadTags:",
                                 "saveDocument:",
                                 "forceSave:",
                                 "removeTags:",
                                 "extendedTags:",
                                 "copy:",
                                 "cut:",
                                 "paste:",
                                 "selectPrevious:",
                                 "selectNext:",
                                 "removeFile:",
                                 "deleteFile:",
                                 "copyFileTo:",
                                 "moveFileTo:",
                                 "tagSources:",
                                 "convertTagToFilename:",
                                 "convertFilenameToTag:",
                                 "convertTagToTag:",
                                 "convertTextFileToTag:",
                                 "assignTrackNumbers:",
                                 "actionsQuick:",
                                 "actions:",
                                 "playlist:",
                                 "export:",
                                 "toggleSidebar:",
                                 "goToTagPanel:",
                                 "goToFileList:",
                                 "goToCover:",
                                 "showPreferences:",
                                 "showAcknowledgements:",
                                 "checkForUpdates:",
                                 "undo:",
                                 "redo:"})
        EXPECT_TRUE(selectors.contains(QString::fromLatin1(selector))) << selector;

    QSet<QString> shortcuts;
    QStringList identifiers;
    for (const VLMainMenu& menu : mainMenus()) {
        identifiers.append(menu.identifier);
        for (const VLMainMenuItem& item : menu.items) {
            if (item.kind == VLMainMenuItem::Kind::submenu)
                identifiers.append(item.selector);
            if (item.shortcut.isEmpty())
                continue;
            EXPECT_FALSE(QKeySequence(item.shortcut, QKeySequence::PortableText).isEmpty())
                << qPrintable(item.shortcut);
            EXPECT_FALSE(shortcuts.contains(item.shortcut)) << qPrintable(item.shortcut);
            shortcuts.insert(item.shortcut);
        }
    }
    for (const char* id : {"actionsMenu", "tagSourcesMenu", "viewMenu", "viewSortByMenu"})
        EXPECT_TRUE(identifiers.contains(QString::fromLatin1(id))) << id;

    // The Actions menu starts with its two fixed commands.
    for (const VLMainMenu& menu : mainMenus()) {
        if (menu.identifier != QLatin1String("actionsMenu"))
            continue;
        ASSERT_GE(menu.items.size(), 2);
        EXPECT_EQ(menu.items[0].selector, "actionsQuick:");
        EXPECT_EQ(menu.items[1].selector, "actions:");
    }
    EXPECT_EQ(mainMenuItem("removeTags:").shortcut, "Ctrl+Del");
    EXPECT_TRUE(mainMenuItem("nothing:").selector.isEmpty());
}
