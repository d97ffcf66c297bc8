/*
 * Describes the main menu bar as plain data. Each menu has an identifier, a translated title and a
 * list of items: commands with a selector, title and shortcut, separators, or submenus. mainMenus
 * builds the whole list again on every call. mainMenuSelectors and mainMenuItem search that list
 * and then the commands only the toolbar sends. The Actions menu holds only its two fixed items,
 * and the Tag Sources menu holds none.
 */
#include "shell/vl_main_menu_items.h"

#include <QCoreApplication>
#include <QSet>

namespace {

// Titles are translated in the "VLMainMenu" context when the item is built, so each call picks up
// the translation that is active at that moment.
QString tr(const char* text) {
    return QCoreApplication::translate("VLMainMenu", text);
}

// The selector and shortcut are taken as Latin-1 and are not translated. Items without a shortcut
// argument get an empty shortcut string.
VLMainMenuItem command(const char* selector, const char* title, const char* shortcut = "") {
    return {VLMainMenuItem::Kind::command, QString::fromLatin1(selector), tr(title),
            QString::fromLatin1(shortcut)};
}
VLMainMenuItem separator() {
    return {VLMainMenuItem::Kind::separator, {}, {}, {}};
}
// The submenu's identifier is stored in the selector field. Because its kind is not command,
// mainMenuSelectors and the menu search in mainMenuItem pass over it.
VLMainMenuItem submenu(const char* identifier, const char* title) {
    return {VLMainMenuItem::Kind::submenu, QString::fromLatin1(identifier), tr(title), {}};
}

// Commands that only the toolbar sends.
QList<VLMainMenuItem> toolbarOnlyItems() {
    // These items are searched only after every menu item, and each of them is a command.
    return {command("tagSources:", "Tag Sources..."), command("filter:", "Filter")};
}

}  // namespace

// Builds a fresh list with freshly translated titles on each call. Callers that look up several
// items pay for one full build per lookup.
QList<VLMainMenu> mainMenus() {
    return {
        {QStringLiteral("fileMenu"),
         tr("&File"),
         {command("openDocument:", "Open...", "Ctrl+O"),
          command("openDocumentAdd:", "Add...", "Ctrl+Shift+O"), separator(),
          command("saveDocument:", "Save", "Ctrl+S"),
          command("forceSave:", "Force Save", "Ctrl+Alt+S"), command("reload:", "Reload", "Ctrl+R"),
          command("reloadTags:", "Reload Tags", "Ctrl+Shift+R"), separator(),
          command("playlist:", "Create Playlist..."), command("export:", "Export..."), separator(),
          command("copyFileTo:", "Copy to Folder..."), command("moveFileTo:", "Move to Folder..."),
          command("deleteFile:", "Move to Trash", "Ctrl+Backspace"),
          command("removeFile:", "Remove from List"), separator(),
          command("performClose:", "Close Window", "Ctrl+W"),
          command("terminate:", "Quit Velora", "Ctrl+Q")}},
        {QStringLiteral("editMenu"),
         tr("&Edit"),
         {command("undo:", "Undo", "Ctrl+Z"), command("redo:", "Redo", "Ctrl+Shift+Z"), separator(),
          command("cut:", "Cut", "Ctrl+X"), command("copy:", "Copy", "Ctrl+C"),
          command("paste:", "Paste", "Ctrl+V"), command("selectAll:", "Select All", "Ctrl+A"),
          separator(), command("removeTags:", "Remove Tag", "Ctrl+Del"),
          command("extendedTags:", "Extended Tags...", "Ctrl+Shift+I"), separator(),
          command("focusFilter:", "Filter", "Ctrl+F"), separator(),
          command("showPreferences:", "Preferences...", "Ctrl+,")}},
        {QStringLiteral("convertMenu"),
         tr("&Convert"),
         {command("convertTagToFilename:", "Tag - Filename...", "Ctrl+1"),
          command("convertFilenameToTag:", "Filename - Tag...", "Ctrl+2"),
          command("convertTagToTag:", "Tag - Tag...", "Ctrl+3"),
          command("convertTextFileToTag:", "Text File - Tag...", "Ctrl+4"), separator(),
          command("assignTrackNumbers:", "Assign Track Numbers...", "Ctrl+5")}},
        {QStringLiteral("actionsMenu"),
         tr("&Actions"),
         // The two fixed leading items; the action groups follow when the menu is filled.
         {command("actionsQuick:", "Quick Actions...", "Ctrl+K"),
          command("actions:", "Edit Actions...", "Ctrl+Shift+K")}},
        {QStringLiteral("tagSourcesMenu"), tr("&Tag Sources"), {}},
        {QStringLiteral("viewMenu"),
         tr("&View"),
         {command("toggleSidebar:", "Hide Tag Panel", "Ctrl+Alt+T"),
          submenu("viewSortByMenu", "Sort By"), separator(),
          command("goToTagPanel:", "Go to Tag Panel", "Ctrl+Alt+1"),
          command("goToFileList:", "Go to File List", "Ctrl+Alt+2"),
          command("goToCover:", "Go to Cover", "Ctrl+Alt+3"), separator(),
          command("selectPrevious:", "Previous File", "Ctrl+Up"),
          command("selectNext:", "Next File", "Ctrl+Down"), separator(),
          command("quickLookPreviewItems:", "Quick Look", "Ctrl+Y"), separator(),
          command("runToolbarCustomizationPalette:", "Customize Toolbar...")}},
        {QStringLiteral("helpMenu"),
         tr("&Help"),
         {command("showHelp:", "Velora Help", "F1"),
          command("helpSendFeedback:", "Send Feedback..."), separator(),
          command("showAcknowledgements:", "Acknowledgements"),
          command("checkForUpdates:", "Check for Updates..."),
          command("orderFrontStandardAboutPanel:", "About Velora")}},
    };
}

// Selectors come in menu order, then the toolbar-only ones, with each selector kept only at its
// first appearance. For example, "filter:" and "focusFilter:" are different selectors, so both are
// listed.
QStringList mainMenuSelectors() {
    QStringList selectors;
    QSet<QString> seen;
    const auto add = [&](const VLMainMenuItem& item) {
        if (item.kind == VLMainMenuItem::Kind::command && !seen.contains(item.selector)) {
            seen.insert(item.selector);
            selectors.append(item.selector);
        }
    };
    for (const VLMainMenu& menu : mainMenus()) {
        for (const VLMainMenuItem& item : menu.items) add(item);
    }
    for (const VLMainMenuItem& item : toolbarOnlyItems()) add(item);
    return selectors;
}

// Returns the first command item whose selector matches, searching the menus before the
// toolbar-only items.
VLMainMenuItem mainMenuItem(const QString& selector) {
    for (const VLMainMenu& menu : mainMenus()) {
        for (const VLMainMenuItem& item : menu.items) {
            if (item.kind == VLMainMenuItem::Kind::command && item.selector == selector)
                return item;
        }
    }
    for (const VLMainMenuItem& item : toolbarOnlyItems()) {
        if (item.selector == selector)
            return item;
    }
    // An unknown selector, including a submenu identifier, gives a value-initialized item.
    return {};
}
