// The panes this program's preferences window gets: General (with its custom genres and custom
// fields editors), File List, Tag Panel, Tag Types and Export over the given services.
#pragma once

class Preferences;
class PreferencesWindowController;
class QWidget;
class VLFileBookmarkService;
class VLMetadataService;
class VLNotificationCenter;

struct VLPreferencesServices {
    Preferences& preferences;
    VLNotificationCenter& notifications;
    VLFileBookmarkService& bookmarks;
    VLMetadataService& metadata;
};

void registerStandardPreferencesPanes(PreferencesWindowController& window,
                                      const VLPreferencesServices& services);
// A window with the standard panes.
PreferencesWindowController* makePreferencesWindow(const VLPreferencesServices& services,
                                                   QWidget* parent = nullptr);
