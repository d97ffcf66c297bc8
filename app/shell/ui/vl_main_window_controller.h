// The main window: the menu bar built from the menu table with the hub's actions, the toolbar
// "MainWindowToolbar" with its default items and the filter field, the window's initial frame and
// its saved frame, and the width of the tag panel kept under "WindowState".
//
// Every menu and toolbar item sends its selector to the hub, which says whether it is enabled;
// menus are validated when they open and whenever the hub's inputs change.
#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "shell/ui/vl_main_view_controller.h"

class QLineEdit;
class QMenu;
class QToolBar;
class VLFilterScheduler;
class VLToolbarCustomizationDialog;
class VLRecentFilters;

class VLMainWindowController : public QMainWindow {
    Q_OBJECT

public:
    // The name the window frame is saved under.
    static constexpr char windowAutosaveName[] = "VLMainWindow";

    explicit VLMainWindowController(VLMainViewController::Services services,
                                    QWidget* parent = nullptr);
    ~VLMainWindowController() override;

    VLMainViewController& hub() const { return *hub_; }
    QToolBar* toolbar() const { return toolbar_; }
    QLineEdit* filterField() const { return filterField_; }
    QMenu* filterMenu() const { return filterMenu_; }
    // The menu of the menu bar (or a submenu) with the identifier; none when there is none.
    QMenu* menuWithIdentifier(const QString& identifier) const;
    // The toolbar's menus of the Actions and Tag Sources items.
    QMenu* actionGroupsMenu() const { return actionGroupsMenu_; }
    QMenu* tagSourcesToolbarMenu() const { return tagSourcesToolbarMenu_; }

    // The toolbar's identifiers: every item the toolbar may hold, and those it shows.
    static QStringList toolbarAllowedItemIdentifiers();
    static QStringList toolbarDefaultItemIdentifiers();
    // An item's label (the spaces included) and picture, as the customisation dialog shows them.
    static QString toolbarItemLabel(const QString& identifier);
    QIcon toolbarItemIcon(const QString& identifier) const;
    // The items the toolbar shows, in order.
    QStringList toolbarItemIdentifiers() const;
    // Shows the items in this order at once and stores them under "MainWindowToolbar". The filter
    // field is made when its item comes into the toolbar and let go when it leaves.
    void setToolbarItemIdentifiers(const QStringList& identifiers);
    // Opens the customisation dialog (or brings it forward); the dialog while it is open.
    void customizeToolbar();
    VLToolbarCustomizationDialog* toolbarCustomizationDialog() const;

    // ---- Window state -------------------------------------------------------------------------

    // {"Version": 1, "MainWindowWidths": [tag panel, file list]}.
    QVariantMap encodeWindowState() const;
    // Puts the first divider where a stored state says; nothing for a damaged state.
    void restoreWindowState(const QVariantMap& state);
    // Stores "WindowState" and the frame under "VLMainWindow".
    void saveWindowState();
    // The default frame kept on the window's screen (only the size where the platform does not
    // let windows place themselves).
    void applyDefaultFrame();

    // Fills the menus whose content depends on user data (at launch).
    void fillMenusAtLaunch();

    // ---- Filter -------------------------------------------------------------------------------

    void focusFilter();
    // The field sent its text (after typing or Return): scheduled when it is new; empty clears.
    void filterTextSent(const QString& text);
    void rebuildFilterMenu();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildMenuBar();
    void buildToolbar();
    QWidget* makeFilterField();
    void detachFilterField();
    void addToolbarItem(const QString& identifier);
    void nameToolbarButton(QAction* action, const QString& identifier);
    void registerWindowCommands();

    VLMainViewController* hub_ = nullptr;
    Preferences& preferences_;
    QToolBar* toolbar_ = nullptr;
    // The toolbar's items by identifier (a menu button's or the filter's holder), and its spaces.
    QHash<QString, QAction*> toolbarActions_;
    QList<QAction*> toolbarSpaces_;
    QPointer<VLToolbarCustomizationDialog> toolbarDialog_;
    QLineEdit* filterField_ = nullptr;
    QMenu* filterMenu_ = nullptr;
    QMenu* actionGroupsMenu_ = nullptr;
    QMenu* tagSourcesToolbarMenu_ = nullptr;
    std::unique_ptr<VLFilterScheduler> filterScheduler_;
    std::unique_ptr<VLRecentFilters> recentFilters_;
    // The divider position to apply once the window has its size.
    std::optional<int> pendingDivider_;
    bool shownOnce_ = false;
};
