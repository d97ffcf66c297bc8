/*
 * Builds the main window around the command hub: a menu bar from the main-menu table, a toolbar
 * the user can rearrange from a fixed table of items, a filter field inside that toolbar, and the
 * window's frame and divider state. Menu items are the hub's own QActions, one per selector. Each
 * toolbar item has its own action that copies the enabled state of the hub's action and sends the
 * selector through the hub's perform() as a toolbar sender. Menus that have identifiers are
 * refilled by the hub each time they open. The divider position is applied at once after the first
 * show; before that it waits in pendingDivider_ until showEvent places it.
 */
#include "shell/ui/vl_main_window_controller.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "base/ui/vl_app_icons.h"
#include "base/ui/vl_field_undo_keys.h"
#include "base/ui/vl_focus_return.h"
#include "base/ui/vl_line_edit_buttons.h"
#include "base/ui/vl_menu_escape.h"
#include "base/ui/vl_shown_focus.h"
#include "filelist/vl_file_filter.h"
#include "settings/preferences.h"
#include "shell/ui/vl_toolbar_customization_dialog.h"
#include "shell/ui/vl_toolbar_menu_button.h"
#include "shell/vl_filter_scheduler.h"
#include "shell/vl_main_menu_items.h"
#include "shell/vl_toolbar_items_model.h"
#include "shell/vl_window_state.h"

namespace {

// One toolbar item: what it sends, how it is labelled, and its icon: a freedesktop icon name
// (from the desktop's theme or the fallback theme, else one of the style's pictures), or, where
// no freedesktop name fits the command, one of the program's own drawings.
struct ToolbarItem {
    const char* identifier;
    const char* label;
    const char* toolTip;
    const char* selector;
    // Used only when ownIcon is null, since toolbarIcon() checks ownIcon first; every item whose
    // styleIcon is noStyleIcon has an ownIcon, so that marker never reaches vlThemeIcon.
    const char* themeIcon;
    QStyle::StandardPixmap styleIcon;
    const char* ownIcon;
    // The identifier of the drop-down menu of a button with a menu.
    const char* menuIdentifier = nullptr;
};

// SP_CustomBase is not one of the style's pictures; here it marks the items drawn by the program
// itself.
constexpr QStyle::StandardPixmap noStyleIcon = QStyle::SP_CustomBase;

// Identifiers must be unique, because toolbarItem() returns the first match. Only two items carry
// a menuIdentifier. addToolbarItem() stores the menu of "actionGroups" in actionGroupsMenu_ and
// the menu of every other item in tagSourcesToolbarMenu_.
constexpr ToolbarItem toolbarItems[] = {
    {"tagPanel", "Tag Panel", "Hide or show Tag Panel", "toggleSidebar:", nullptr, noStyleIcon,
     "tag-panel"},
    {"save", "Save", "Save changes to files", "saveDocument:", "document-save",
     QStyle::SP_DialogSaveButton, nullptr},
    {"open", "Open", "Open files and folders", "openDocument:", "document-open",
     QStyle::SP_DirOpenIcon, nullptr},
    {"add", "Add", "Add files and folders", "openDocumentAdd:", "folder-new",
     QStyle::SP_FileDialogNewFolder, nullptr},
    {"tagToFilename", "Tag to Filename", "Rename files based on Tags",
     "convertTagToFilename:", nullptr, noStyleIcon, "tag-to-filename"},
    {"filenameToTag", "Filename to Tag", "Import Tags from filenames",
     "convertFilenameToTag:", nullptr, noStyleIcon, "filename-to-tag"},
    {"tagToTag", "Tag to Tag", "Import or copy Tags from Tags", "convertTagToTag:", nullptr,
     noStyleIcon, "tag-to-tag"},
    {"textFileToTag", "Text File to Tag", "Import Tags from text files",
     "convertTextFileToTag:", nullptr, noStyleIcon, "text-file-to-tag"},
    {"autoNumbering", "Assign Track Numbers", "Assign track and disc numbers",
     "assignTrackNumbers:", nullptr, noStyleIcon, "track-numbers"},
    {"actionsQuick", "Quick Actions",
     "Apply single actions (e.g., replacing text, case conversion, ...) to files",
     "actionsQuick:", "system-run", QStyle::SP_CommandLink, nullptr},
    {"actionGroups", "Actions",
     "Apply multiple grouped actions (e.g., replacing text, case conversion, ...) to files",
     "actions:", nullptr, noStyleIcon, "action-groups", "actionGroupsMenu"},
    {"export", "Export", "Export Tags to text and CSV files", "export:", nullptr, noStyleIcon,
     "export"},
    {"extendedTags", "Extended Tags", "View and edit extended Tags",
     "extendedTags:", "document-properties", QStyle::SP_FileDialogInfoView, nullptr},
    {"tagSources", "Tag Sources", "Import Tags from online Tag Sources",
     "tagSources:", "network-workgroup", QStyle::SP_DriveNetIcon, nullptr, "tagSourcesToolbarMenu"},
    {"playlist", "Playlist", "Create Playlist", "playlist:", "audio-x-generic",
     QStyle::SP_MediaPlay, nullptr},
};

using vltoolbar::flexibleSpaceIdentifier;
using vltoolbar::spaceIdentifier;

// The program's own drawing wins over the theme: "tagPanel" gets vlOwnIcon("tag-panel"), while
// "save" asks the theme for "document-save" and falls back to SP_DialogSaveButton.
QIcon toolbarIcon(const ToolbarItem& item, const QWidget* window) {
    if (item.ownIcon)
        return vlOwnIcon(QString::fromLatin1(item.ownIcon));
    return vlThemeIcon(QString::fromLatin1(item.themeIcon), item.styleIcon, window);
}

// A linear scan of the table. Spaces, the filter field and unknown identifiers have no entry and
// yield nullptr.
const ToolbarItem* toolbarItem(const QString& identifier) {
    for (const ToolbarItem& item : toolbarItems) {
        if (identifier == QLatin1String(item.identifier))
            return &item;
    }
    return nullptr;
}

}  // namespace

// The hub must exist before the filter scheduler's gate and before the menus and toolbar, which
// all reach it through hub_. The window's own commands are registered before anything asks the hub
// to validate.
VLMainWindowController::VLMainWindowController(VLMainViewController::Services services,
                                               QWidget* parent)
    : QMainWindow(parent), preferences_(services.preferences) {
    setObjectName(QString::fromLatin1(windowAutosaveName));
    setWindowTitle(QStringLiteral("Velora"));
    // Not every platform gives the window the keyboard back when a dialog closes.
    returnFocusAfterEveryModalWindow();
    // Nothing typed lands in a control that a collapsed pane hides.
    keepKeyboardOnShownControls();
    setAccessibleName(tr("Velora"));
    setMinimumSize(int(mainWindowFrameRequest.minWidth), int(mainWindowFrameRequest.minHeight));

    // The hub is parented to the window and becomes its central widget, so the window owns it.
    hub_ = new VLMainViewController(services, this);
    setCentralWidget(hub_);
    // The filter field's texts are expressions of the filter language.
    services.model.setFilterParser(std::make_shared<VLFileFilterRecordParser>());
    filterScheduler_ = std::make_unique<VLFilterScheduler>(services.model, makeQtOneShotTimer());
    // A filter run first writes the tag panel's unsaved edits to the files they were typed for.
    filterScheduler_->setGate([this](bool firstAsk) {
        VLFileViewController* list = hub_->fileViewController();
        return !list || list->prepareForFilter(firstAsk);
    });
    recentFilters_ = std::make_unique<VLRecentFilters>(preferences_);

    registerWindowCommands();
    // Undo and Redo from a text field with nothing of its own to undo reach the window's.
    new VLFieldUndoKeys(this);
    buildMenuBar();
    buildToolbar();

    // The default frame is set first so that a window with no stored state still opens inside the
    // screen. A stored geometry then overrides it.
    applyDefaultFrame();
    // A stored state brings back the divider and the saved frame; without one the default stays.
    if (const std::optional<QVariantMap> state = preferences_.windowState()) {
        // At construction the window has not been shown yet, so this only records the divider
        // position for showEvent.
        restoreWindowState(*state);
        const QByteArray frame =
            preferences_.object(QString::fromLatin1(windowAutosaveName)).toByteArray();
        // An empty stored frame leaves the default frame in place.
        if (!frame.isEmpty())
            restoreGeometry(frame);
    }
    // One validation after everything is registered and built. It gives the menu actions, and the
    // toolbar actions that follow them, their first enabled state.
    hub_->validateCommands();
}

VLMainWindowController::~VLMainWindowController() = default;

// ---- Menus ------------------------------------------------------------------------------------

void VLMainWindowController::buildMenuBar() {
    // Each entry's identifier becomes the menu's object name. fillMenu() and menuWithIdentifier()
    // look menus up by that name.
    for (const VLMainMenu& entry : mainMenus()) {
        QMenu* menu = menuBar()->addMenu(entry.title);
        menu->setObjectName(entry.identifier);
        // The accessible name drops the mnemonic marker: "&File" is read as "File".
        menu->setAccessibleName(QString(entry.title).remove(u'&'));
        for (const VLMainMenuItem& item : entry.items) {
            switch (item.kind) {
                case VLMainMenuItem::Kind::separator:
                    menu->addSeparator();
                    break;
                case VLMainMenuItem::Kind::command:
                    // The same hub QAction can sit in several menus and in the context menus, so a
                    // single setEnabled() covers every place.
                    menu->addAction(hub_->action(item.selector));
                    break;
                case VLMainMenuItem::Kind::submenu: {
                    QMenu* submenu = menu->addMenu(item.title);
                    // A submenu is named by its selector, so the filler registered under that
                    // identifier (for example "viewSortByMenu") refills it each time it opens.
                    submenu->setObjectName(item.selector);
                    submenu->setAccessibleName(item.title);
                    connect(submenu, &QMenu::aboutToShow, this,
                            [this, submenu] { hub_->fillMenu(submenu); });
                    break;
                }
            }
        }
        // On opening, a named menu other than "viewMenu" is offered to its filler. fillMenu()
        // leaves a menu without a filler unchanged. Validation then runs, so the items show the
        // current enabled state.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            if (!menu->objectName().isEmpty() && menu->objectName() != QLatin1String("viewMenu"))
                hub_->fillMenu(menu);
            hub_->validateCommands();
        });
    }
    returnKeyboardOnMenuEscape(menuBar());
}

// The toolbar's drop-down menus are children of the window, not of the menu bar, so they are
// compared first. Any other menu is searched for among the menu bar's descendants. An empty
// identifier yields nullptr.
QMenu* VLMainWindowController::menuWithIdentifier(const QString& identifier) const {
    if (identifier.isEmpty())
        return nullptr;
    if (actionGroupsMenu_ && actionGroupsMenu_->objectName() == identifier)
        return actionGroupsMenu_;
    if (tagSourcesToolbarMenu_ && tagSourcesToolbarMenu_->objectName() == identifier)
        return tagSourcesToolbarMenu_;
    return menuBar()->findChild<QMenu*>(identifier);
}

void VLMainWindowController::fillMenusAtLaunch() {
    // These menus are filled once before they are ever opened. An identifier with no matching menu
    // is skipped.
    for (const char* identifier : {"actionsMenu", "tagSourcesMenu", "viewSortByMenu"}) {
        if (QMenu* menu = menuWithIdentifier(QString::fromLatin1(identifier)))
            hub_->fillMenu(menu);
    }
}

// ---- Toolbar ----------------------------------------------------------------------------------

QStringList VLMainWindowController::toolbarAllowedItemIdentifiers() {
    return vltoolbar::allowedItemIdentifiers();
}

QStringList VLMainWindowController::toolbarDefaultItemIdentifiers() {
    return vltoolbar::defaultItemIdentifiers();
}

// Spaces and the filter field have no table entry and get fixed labels. An unknown identifier is
// returned as its own label.
QString VLMainWindowController::toolbarItemLabel(const QString& identifier) {
    if (identifier == QLatin1String(spaceIdentifier))
        return tr("Space");
    if (identifier == QLatin1String(flexibleSpaceIdentifier))
        return tr("Flexible Space");
    if (identifier == QLatin1String(vltoolbar::filterIdentifier))
        return tr("Filter");
    const ToolbarItem* item = toolbarItem(identifier);
    return item ? tr(item->label) : identifier;
}

QIcon VLMainWindowController::toolbarItemIcon(const QString& identifier) const {
    // Needs toolbar_, whose icon size (20×20, set in buildToolbar) sizes the blank picture.
    if (vltoolbar::isSpace(identifier)) {
        // A blank picture keeps a space's row as tall as the others and its label in line.
        QPixmap blank(toolbar_->iconSize());
        blank.fill(Qt::transparent);
        return QIcon(blank);
    }
    if (identifier == QLatin1String(vltoolbar::filterIdentifier))
        return vlThemeIcon(QStringLiteral("edit-find"), QStyle::SP_FileDialogContentsView, this);
    const ToolbarItem* item = toolbarItem(identifier);
    return item ? toolbarIcon(*item, this) : QIcon();
}

// The toolbar is fixed in place and shows icons only. A right-click offers one item, the hub's
// customization command.
void VLMainWindowController::buildToolbar() {
    toolbar_ = addToolBar(tr("Toolbar"));
    toolbar_->setObjectName(QStringLiteral("MainWindowToolbar"));
    toolbar_->setAccessibleName(tr("Toolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar_->setIconSize(QSize(20, 20));
    toolbar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolbar_, &QToolBar::customContextMenuRequested, this, [this](const QPoint& point) {
        // The menu lives on the stack: exec() blocks until it closes, and the menu is destroyed
        // afterwards.
        QMenu menu(toolbar_);
        menu.setAccessibleName(tr("Toolbar"));
        menu.addAction(hub_->action(QStringLiteral("runToolbarCustomizationPalette:")));
        menu.exec(toolbar_->mapToGlobal(point));
    });
    // The stored configuration, else the default items.
    for (const QString& identifier : vltoolbar::loadConfiguration(preferences_))
        addToolbarItem(identifier);
    // Qt's button for the items a narrow window has no room for carries no name of its own.
    if (auto* more = toolbar_->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(tr("More Toolbar Items"));
}

void VLMainWindowController::addToolbarItem(const QString& identifier) {
    // Spaces are kept in toolbarSpaces_ rather than toolbarActions_, because the toolbar may hold
    // several of them. toolbarItemIdentifiers() tells a 12-pixel space from a flexible one by its
    // size policy.
    if (identifier == QLatin1String(spaceIdentifier)) {
        auto* space = new QWidget(toolbar_);
        space->setFixedWidth(12);
        toolbarSpaces_.append(toolbar_->addWidget(space));
        return;
    }
    if (identifier == QLatin1String(flexibleSpaceIdentifier)) {
        auto* space = new QWidget(toolbar_);
        space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        toolbarSpaces_.append(toolbar_->addWidget(space));
        return;
    }
    if (identifier == QLatin1String(vltoolbar::filterIdentifier)) {
        // The filter field is stored under its identifier as the QWidgetAction that holds it.
        // makeFilterField() also sets filterField_ and filterMenu_.
        toolbarActions_.insert(identifier, toolbar_->addWidget(makeFilterField()));
        return;
    }
    const ToolbarItem* item = toolbarItem(identifier);
    // Identifiers with no table entry add nothing.
    if (!item)
        return;
    // The toolbar's own action carries the item's label and tool tip; it sends the selector to
    // the hub and follows the enabled state the hub gives the selector's action.
    auto* toolAction = new QAction(tr(item->label), toolbar_);
    toolAction->setObjectName(identifier);
    toolAction->setToolTip(tr(item->toolTip));
    toolAction->setIcon(toolbarIcon(*item, this));
    const QString selector = QString::fromLatin1(item->selector);
    QAction* hubAction = hub_->action(selector);
    // When the hub has no action for the selector, the toolbar action keeps the enabled state it
    // was made with.
    const auto follow = [toolAction, hubAction] {
        if (hubAction)
            toolAction->setEnabled(hubAction->isEnabled());
    };
    follow();
    if (hubAction)
        connect(hubAction, &QAction::changed, toolAction, follow);
    connect(toolAction, &QAction::triggered, this, [this, selector, toolAction] {
        VLCommandSender sender;
        sender.kind = VLCommandSender::Kind::toolbar;
        sender.action = toolAction;
        hub_->perform(selector, sender);
    });

    // A button with a menu sits in the toolbar as a widget. toolbarActions_ stores that holder,
    // not toolAction, and setToolbarItemIdentifiers() moves and deletes the holder.
    if (item->menuIdentifier) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QString::fromLatin1(item->menuIdentifier));
        menu->setAccessibleName(tr(item->label));
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { hub_->fillMenu(menu); });
        if (identifier == QLatin1String("actionGroups"))
            actionGroupsMenu_ = menu;
        else
            tagSourcesToolbarMenu_ = menu;
        QToolButton* button = makeToolbarMenuButton(toolAction, menu, toolbar_);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setObjectName(identifier);
        QAction* holder = toolbar_->addWidget(button);
        // The menu belongs to the window: it goes when the item leaves the toolbar.
        connect(holder, &QObject::destroyed, menu, &QObject::deleteLater);
        toolbarActions_.insert(identifier, holder);
        return;
    }
    toolbar_->addAction(toolAction);
    // widgetForAction() finds the button only after addAction(), so the button is named
    // afterwards.
    nameToolbarButton(toolAction, identifier);
    toolbarActions_.insert(identifier, toolAction);
}

void VLMainWindowController::nameToolbarButton(QAction* action, const QString& identifier) {
    // The button gets the identifier as its object name and the item's label as its accessible
    // name. Actions with no button are skipped.
    if (QWidget* button = toolbar_->widgetForAction(action)) {
        button->setObjectName(identifier);
        button->setAccessibleName(toolbarItemLabel(identifier));
    }
}

// Reads the current layout back in toolbar order. An Expanding space reads as a flexible space,
// any other space as a fixed one. Actions in neither container are left out.
QStringList VLMainWindowController::toolbarItemIdentifiers() const {
    QStringList identifiers;
    for (QAction* action : toolbar_->actions()) {
        if (toolbarSpaces_.contains(action)) {
            const QWidget* space = toolbar_->widgetForAction(action);
            const bool flexible =
                space && space->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding;
            identifiers.append(
                QString::fromLatin1(flexible ? flexibleSpaceIdentifier : spaceIdentifier));
        } else if (const QString identifier = toolbarActions_.key(action); !identifier.isEmpty()) {
            identifiers.append(identifier);
        }
    }
    return identifiers;
}

void VLMainWindowController::setToolbarItemIdentifiers(const QStringList& identifiers) {
    // When the sanitized list matches the toolbar, nothing is rebuilt, but the list is still
    // saved. Example: current [save, open, space] and wanted [open, filter] → save and the space
    // are deleted, open is moved, filter is made new.
    const QStringList wanted = vltoolbar::sanitized(identifiers);
    if (wanted != toolbarItemIdentifiers()) {
        // Every item leaves the toolbar; the spaces are made anew, the items that stay come
        // back in the new order with their state, and the items no longer wanted go.
        for (QAction* action : toolbar_->actions()) toolbar_->removeAction(action);
        qDeleteAll(toolbarSpaces_);
        toolbarSpaces_.clear();
        QHash<QString, QAction*> previous = std::exchange(toolbarActions_, {});
        for (const QString& identifier : wanted) {
            if (QAction* kept = previous.take(identifier)) {
                toolbar_->addAction(kept);
                toolbarActions_.insert(identifier, kept);
                // A widget action keeps its widget, which was named when it was made, so only
                // plain buttons are named again.
                if (!qobject_cast<QWidgetAction*>(kept))
                    nameToolbarButton(kept, identifier);
            } else {
                addToolbarItem(identifier);
            }
        }
        for (auto gone = previous.cbegin(); gone != previous.cend(); ++gone) {
            // The filter field is detached before its holder is deleted. Its signals then stop
            // reaching the window, and an active filter is ended.
            if (gone.key() == QLatin1String(vltoolbar::filterIdentifier))
                detachFilterField();
            if (gone.key() == QLatin1String("actionGroups"))
                actionGroupsMenu_ = nullptr;
            if (gone.key() == QLatin1String("tagSources"))
                tagSourcesToolbarMenu_ = nullptr;
            delete gone.value();
        }
        hub_->validateCommands();
    }
    vltoolbar::saveConfiguration(preferences_, wanted);
}

VLToolbarCustomizationDialog* VLMainWindowController::toolbarCustomizationDialog() const {
    return toolbarDialog_;
}

void VLMainWindowController::customizeToolbar() {
    // Only one customization dialog exists at a time. While it is open, the command brings it to
    // the front instead of making another.
    if (toolbarDialog_) {
        toolbarDialog_->raise();
        toolbarDialog_->activateWindow();
        return;
    }
    // Labels, icons and the starting identifiers come from this window. The dialog deletes itself
    // on close, and each identifiersChanged rebuilds and saves the toolbar at once.
    auto* dialog = new VLToolbarCustomizationDialog(
        toolbarItemIdentifiers(), &VLMainWindowController::toolbarItemLabel,
        [this](const QString& identifier) { return toolbarItemIcon(identifier); }, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &VLToolbarCustomizationDialog::identifiersChanged, this,
            &VLMainWindowController::setToolbarItemIdentifiers);
    toolbarDialog_ = dialog;
    dialog->open();
}

// ---- Filter -----------------------------------------------------------------------------------

QWidget* VLMainWindowController::makeFilterField() {
    // The field is owned by the toolbar, and the recent-filters menu is owned by the field, so
    // both are deleted together with the field's toolbar item.
    filterField_ = new QLineEdit(toolbar_);
    filterField_->setObjectName(QStringLiteral("filter"));
    filterField_->setAccessibleName(tr("Filter"));
    filterField_->setPlaceholderText(tr("Filter"));
    filterField_->setClearButtonEnabled(true);
    filterField_->setMinimumWidth(180);
    filterField_->setMaximumWidth(320);

    filterMenu_ = new QMenu(tr("Recent Filters"), filterField_);
    filterMenu_->setObjectName(QStringLiteral("filterMenu"));
    filterMenu_->setAccessibleName(tr("Recent Filters"));
    connect(filterMenu_, &QMenu::aboutToShow, this, &VLMainWindowController::rebuildFilterMenu);
    const QIcon searchIcon =
        vlThemeIcon(QStringLiteral("edit-find"), QStyle::SP_FileDialogContentsView, this);
    // The leading search icon opens the recent-filters menu just below the field, rebuilt first so
    // it shows the current list.
    QAction* recents = filterField_->addAction(searchIcon, QLineEdit::LeadingPosition);
    recents->setToolTip(tr("Recent Filters"));
    recents->setObjectName(QStringLiteral("recentFilters"));
    vlNameLineEditButton(*filterField_, *recents, tr("Recent Filters"));
    vlNameClearButton(*filterField_);
    connect(recents, &QAction::triggered, this, [this] {
        rebuildFilterMenu();
        filterMenu_->popup(filterField_->mapToGlobal(QPoint(0, filterField_->height())));
    });

    // Every change of the text is sent: the scheduler waits a quarter of a second for the next.
    connect(filterField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { filterTextSent(text); });
    // Return filters as well and records the text among the recent filters. Typing alone never
    // records it.
    connect(filterField_, &QLineEdit::returnPressed, this, [this] {
        const QString text = filterField_->text();
        filterTextSent(text);
        recentFilters_->add(text);
    });
    rebuildFilterMenu();
    return filterField_;
}

void VLMainWindowController::filterTextSent(const QString& text) {
    // An empty text ends the active filter only when one is set. Otherwise, clearing an already
    // empty field does nothing.
    if (text.isEmpty()) {
        // The field was cleared: all files show again.
        if (filterScheduler_->filterString())
            filterScheduler_->searchFieldDidEndSearching();
        return;
    }
    filterScheduler_->filter(text);
}

// Only the window's pointers are cleared; the field widget is deleted with its toolbar holder.
void VLMainWindowController::detachFilterField() {
    if (!filterField_)
        return;
    // The field goes with its toolbar item; its signals must not reach the window meanwhile.
    filterField_->disconnect(this);
    filterField_ = nullptr;
    filterMenu_ = nullptr;
    // No field is left to show or clear a filter, so the list shows every file again.
    if (filterScheduler_->filterString())
        filterScheduler_->searchFieldDidEndSearching();
}

void VLMainWindowController::rebuildFilterMenu() {
    if (!filterMenu_)
        return;
    // Rebuilt each time it opens, so it always reflects recentFilters_. The first item is a
    // disabled title.
    filterMenu_->clear();
    QAction* title = filterMenu_->addAction(tr("Recent Filters"));
    title->setEnabled(false);
    const QStringList recents = recentFilters_->list();
    for (const QString& text : recents) {
        QAction* entry = filterMenu_->addAction(text);
        entry->setObjectName(QStringLiteral("recentFilter"));
        connect(entry, &QAction::triggered, this, [this, text] {
            // Setting the text fires textChanged, which runs the filter. add() then records the
            // text again among the recent filters.
            filterField_->setText(text);
            recentFilters_->add(text);
        });
    }
    // An empty list shows a disabled placeholder in place of the Clear item.
    if (recents.isEmpty()) {
        QAction* none = filterMenu_->addAction(tr("No Recent Filters"));
        none->setObjectName(QStringLiteral("noRecentFilters"));
        none->setEnabled(false);
    } else {
        QAction* clear = filterMenu_->addAction(tr("Clear Recent Filters"));
        clear->setObjectName(QStringLiteral("clearRecentFilters"));
        connect(clear, &QAction::triggered, this, [this] { recentFilters_->clear(); });
    }
    filterMenu_->addSeparator();
    // The filter language's page; enabled once the help commands exist.
    QAction* syntax =
        hub_->makeMenuItem(filterMenu_, tr("View Filter Syntax"), QStringLiteral("helpOpenURL:"),
                           QStringLiteral("helpFilter"));
    // The property carries the represented object as an identifier the item can be found by. The
    // item's enabled state comes from the hub's validation of "helpOpenURL:".
    syntax->setProperty("identifier", QStringLiteral("helpFilter"));
}

void VLMainWindowController::focusFilter() {
    // Without a filter field in the toolbar this does nothing. The text is selected so the next
    // keystroke replaces it.
    if (filterField_) {
        filterField_->setFocus(Qt::ShortcutFocusReason);
        filterField_->selectAll();
    }
}

// ---- Window commands --------------------------------------------------------------------------

void VLMainWindowController::registerWindowCommands() {
    // These checks replace the hub's validation table. Close and customization are always enabled;
    // Filter is enabled only while the field exists.
    const auto always = [] { return true; };
    // Edit > Filter has nothing to reach while the toolbar holds no filter field.
    hub_->registerCommand(
        QStringLiteral("focusFilter:"), [this](const VLCommandSender&) { focusFilter(); },
        [this] { return filterField_ != nullptr; });
    hub_->registerCommand(
        QStringLiteral("performClose:"), [this](const VLCommandSender&) { close(); }, always);
    hub_->registerCommand(
        QStringLiteral("runToolbarCustomizationPalette:"),
        [this](const VLCommandSender&) { customizeToolbar(); }, always);
}

// ---- Window state -----------------------------------------------------------------------------

QVariantMap VLMainWindowController::encodeWindowState() const {
    // The splitter's pane widths, in order, are stored together with whether the tag panel is
    // collapsed.
    QList<double> widths;
    for (const int width : hub_->sizes()) widths.append(width);
    return ::encodeWindowState(widths, hub_->isTagPanelCollapsed());
}

void VLMainWindowController::restoreWindowState(const QVariantMap& state) {
    const std::optional<int> divider = restoredDividerPosition(state);
    // A state without a divider position changes nothing.
    if (!divider)
        return;
    if (shownOnce_) {
        const QList<int> widths = hub_->sizes();
        // The second pane gets the rest of the total, never less than 0. Example: sizes 300 and
        // 900 with divider 400 → 400 and 800.
        const int total = widths.size() >= 2 ? widths[0] + widths[1] : hub_->width();
        hub_->setSizes({*divider, std::max(0, total - *divider)});
    } else {
        // Before the first show the splitter has no real width, so showEvent applies the position
        // later.
        pendingDivider_ = divider;
    }
}

void VLMainWindowController::saveWindowState() {
    // The state and the geometry are stored under separate keys; the constructor reads both back.
    preferences_.setValue(QStringLiteral("WindowState"), encodeWindowState());
    preferences_.setValue(QString::fromLatin1(windowAutosaveName), saveGeometry());
}

void VLMainWindowController::applyDefaultFrame() {
    // The window's screen is used, else the primary screen; with neither, the frame is left
    // unchanged. The primary screen's height converts between the top-left and bottom-left
    // coordinates the frame calculation uses.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double primaryHeight = primary ? primary->geometry().height() : 0;
    // The window manager's title bar is known only once the window is shown; until then a
    // typical height keeps the whole frame inside the available area.
    constexpr int kAssumedTitleBarHeight = 32;
    const QWindow* handle = windowHandle();
    // The real title-bar height is used only when it is larger than 32.
    const int titleBar =
        std::max(handle ? handle->frameMargins().top() : 0, kAssumedTitleBarHeight);
    const std::optional<VLFrame> frame = frameKeepingOnScreen(
        toBottomLeft(screen->availableGeometry(), primaryHeight), mainWindowFrameRequest, titleBar);
    // When no frame fits the available area, the window keeps its current frame.
    if (!frame)
        return;
    const QRect placed = toTopLeft(*frame, primaryHeight).toRect();
    // Wayland places windows itself: only the size is taken.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        resize(placed.size());
    } else if (testAttribute(Qt::WA_WState_Created)) {
        setGeometry(placed);
    } else {
        // Before the window exists a move places its frame, so the title bar lands where it
        // was counted whichever way the window manager reads the position.
        resize(placed.size());
        // Example: placed y = 100 and title bar 32 → the frame is moved to y = 68, so the client
        // area starts at 100.
        move(placed.x(), placed.y() - titleBar);
    }
}

void VLMainWindowController::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first show places the divider; later shows keep whatever the user set.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    // The splitter has its size only now: place the divider then.
    QTimer::singleShot(0, this, [this] {
        const QList<int> widths = hub_->sizes();
        const int total = widths.size() >= 2 ? widths[0] + widths[1] : hub_->width();
        // A restored position wins. Otherwise the default is a third of the width, at most 320:
        // 1200 → 320, and 600 → 200.
        const int divider = pendingDivider_ ? *pendingDivider_ : std::min(320, total / 3);
        pendingDivider_.reset();
        hub_->setSizes({divider, std::max(0, total - divider)});
        // Validation runs after the divider is placed, since the tag-panel item's title depends on
        // whether the panel is collapsed.
        hub_->validateCommands();
    });
}
