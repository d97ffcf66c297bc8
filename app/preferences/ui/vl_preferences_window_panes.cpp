/*
 * Registers a factory for each of the five standard preferences panes with a window, and builds
 * such a window. Each factory is a lambda that captures only the services its pane needs, by
 * reference, and creates the pane under the parent the window passes in. No pane is made here; one
 * is made only when the window calls its factory. The General factory also wires that pane's
 * genres and fields actions to open editor sheets over it.
 */
#include "preferences/ui/vl_preferences_window_panes.h"

#include "preferences/ui/vl_custom_fields_window.h"
#include "preferences/ui/vl_custom_genres_window.h"
#include "preferences/ui/vl_export_pane.h"
#include "preferences/ui/vl_file_list_pane.h"
#include "preferences/ui/vl_general_pane.h"
#include "preferences/ui/vl_preferences_window.h"
#include "preferences/ui/vl_tag_panel_pane.h"
#include "preferences/ui/vl_tag_types_pane.h"
#include "preferences/vl_preference_pane_identifiers.h"

void registerStandardPreferencesPanes(PreferencesWindowController& window,
                                      const VLPreferencesServices& services) {
    // Binding the services to local references lets each lambda capture exactly what its pane
    // uses; the objects they refer to must outlive the window, since a factory can run at any
    // later first selection.
    Preferences& preferences = services.preferences;
    VLNotificationCenter& notifications = services.notifications;
    VLFileBookmarkService& bookmarks = services.bookmarks;
    VLMetadataService& metadata = services.metadata;
    window.registerPreferencesPane(
        QString::fromLatin1(preferencesGeneralIdentifier),
        [&preferences, &notifications, &bookmarks, &metadata](QWidget* parent) -> VLPreferencePane* {
            // makeBookmarkFolderAccess() is called afresh each time this factory runs.
            auto* pane = new GeneralPreferencesViewController(
                preferences, notifications, makeBookmarkFolderAccess(bookmarks), parent);
            // Both actions capture the pane just made, so each sheet opens over the pane that owns
            // the button and not over some other window.
            pane->setManageGenresAction([pane, &preferences, &metadata, &notifications] {
                showCustomGenresSheet(pane, preferences, metadata, notifications);
            });
            pane->setManageFieldsAction([pane, &preferences, &metadata] {
                showCustomFieldsSheet(pane, preferences, metadata);
            });
            return pane;
        });
    window.registerPreferencesPane(
        QString::fromLatin1(preferencesFileListIdentifier),
        [&preferences, &notifications](QWidget* parent) -> VLPreferencePane* {
            return new FileListPreferencesViewController(preferences, notifications, parent);
        });
    window.registerPreferencesPane(
        QString::fromLatin1(preferencesTagPanelIdentifier),
        [&preferences, &notifications](QWidget* parent) -> VLPreferencePane* {
            return new TagPanelPreferencesViewController(preferences, notifications, parent);
        });
    window.registerPreferencesPane(
        QString::fromLatin1(preferencesTagTypesIdentifier),
        [&preferences, &metadata](QWidget* parent) -> VLPreferencePane* {
            return new TagTypesPreferencesViewController(preferences, metadata, parent);
        });
    window.registerPreferencesPane(QString::fromLatin1(preferencesExportIdentifier),
                                   [&preferences](QWidget* parent) -> VLPreferencePane* {
                                       return new ExportPreferencesViewController(preferences,
                                                                                  parent);
                                   });
}

// The factories are registered before the window is returned, so any pane the caller selects
// already has one; with a parent given, Qt's parent ownership deletes the window with it.
PreferencesWindowController* makePreferencesWindow(const VLPreferencesServices& services,
                                                   QWidget* parent) {
    auto* window = new PreferencesWindowController(parent);
    registerStandardPreferencesPanes(*window, services);
    return window;
}
