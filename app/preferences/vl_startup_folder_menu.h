// The General pane's rules, without widgets: the folder items of the start-up pop-up and which
// item it selects, where a folder chosen with "Other..." goes, and the file-name replacements
// switch.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>

#include "settings/vl_startup_folder_type.h"

class Preferences;

namespace vlstartupmenu {

// Whether two folder URLs name the same folder: local files by their cleaned paths, others as
// URLs.
bool isSameFolder(const QUrl& first, const QUrl& second);

// The folder's own name: the last component of its cleaned path, so that a folder URL with a
// trailing "/" (as the recent folders carry) is named too.
QString folderName(const QUrl& folder);

// "StartupFolderFixedURL" parsed as a URL; none when absent, not a text, or no valid URL.
std::optional<QUrl> fixedFolderURL(const QVariant& stored);

// Whether a folder item may stand for the URL: a local path that is a directory now.
using DirectoryTest = std::function<bool(const QUrl&)>;
bool isExistingDirectory(const QUrl& url);

// What the pop-up selects below its folder items.
enum class VLStartupMenuChoice { folder, none, previous };

struct VLStartupFolderMenu {
    QList<QUrl> folders;  // the folder items, top first
    VLStartupMenuChoice choice = VLStartupMenuChoice::previous;
    int selectedFolder = -1;  // with choice folder
};

// The pop-up for the stored choice. The recent folders keep their order, except that a fixed
// folder missing from them is appended and all are then sorted by their last path component;
// URLs that are no directory now get no item, and a folder gets one item however often it is
// named. A fixed choice without an item shows "None".
VLStartupFolderMenu startupFolderMenu(const QList<QUrl>& recentFolders, VLStartupFolderType type,
                                      const std::optional<QUrl>& fixedFolder,
                                      const DirectoryTest& isDirectory = isExistingDirectory);

// Where a folder chosen with "Other..." stands among the folder items: the first item naming
// it, or a new item after the last one (at the top when there is none).
struct VLChosenFolderPlace {
    int index = 0;
    bool isNew = false;
};
VLChosenFolderPlace placeChosenFolder(const QList<QUrl>& folders, const QUrl& chosen);

// The nine characters that file names may not hold, each replaced by "_".
QMap<QString, QString> defaultFilenameCharacterReplacements();
// The switch shows on when a non-empty text-to-text dictionary is stored.
bool isReplacingInvalidCharacters(const Preferences& preferences);

}  // namespace vlstartupmenu
