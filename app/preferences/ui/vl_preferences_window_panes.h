// The panes this program's preferences window gets: General, File List, Tag Panel and Export
// over the given services. "TagTypes" is registered by its own unit.
#pragma once

class Preferences;
class PreferencesWindowController;
class QWidget;
class VLFileBookmarkService;
class VLNotificationCenter;

struct VLPreferencesServices {
    Preferences& preferences;
    VLNotificationCenter& notifications;
    VLFileBookmarkService& bookmarks;
};

void registerStandardPreferencesPanes(PreferencesWindowController& window,
                                      const VLPreferencesServices& services);
// A window with the standard panes.
PreferencesWindowController* makePreferencesWindow(const VLPreferencesServices& services,
                                                   QWidget* parent = nullptr);
