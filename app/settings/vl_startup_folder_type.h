// What the program opens at start-up, as stored under "StartupFolderType". Read by the start-up
// and shown (and changed) by the preferences' General pane.
#pragma once

class Preferences;

// "StartupFolderType": "previous" reopens "LastOpenURLs", "fixed" opens
// "StartupFolderFixedURL", anything else (also no value, an empty text, another case) counts as
// "none" and empties "LastOpenURLs".
enum class VLStartupFolderType { none, previous, fixed };
VLStartupFolderType startupFolderType(const Preferences& preferences);
