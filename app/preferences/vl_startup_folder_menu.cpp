/*
 * Builds the start-up folder pop-up from the recent folders and the stored start-up setting, and
 * answers where a newly chosen folder belongs in it. Folders are compared by cleaned local path,
 * or by whole URL when either is not local, both when a fixed folder is merged in and when
 * duplicates are dropped. startupFolderMenu receives the directory test as a parameter, so callers
 * can pass isExistingDirectory or another test. Also supplies the default character replacements
 * for file names.
 */
#include "preferences/vl_startup_folder_menu.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "settings/preferences.h"

namespace vlstartupmenu {

bool isSameFolder(const QUrl& first, const QUrl& second) {
    if (first.isLocalFile() && second.isLocalFile())
        return QDir::cleanPath(first.toLocalFile()) == QDir::cleanPath(second.toLocalFile());
    return first == second;
}

QString folderName(const QUrl& folder) {
    const QString path =
        QDir::cleanPath(folder.isLocalFile() ? folder.toLocalFile() : folder.path());
    return QFileInfo(path).fileName();
}

std::optional<QUrl> fixedFolderURL(const QVariant& stored) {
    // Only a non-empty string is parsed, in strict mode; an invalid or relative URL gives none.
    if (stored.typeId() != QMetaType::QString || stored.toString().isEmpty())
        return std::nullopt;
    const QUrl url(stored.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

bool isExistingDirectory(const QUrl& url) {
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir();
}

VLStartupFolderMenu startupFolderMenu(const QList<QUrl>& recentFolders, VLStartupFolderType type,
                                      const std::optional<QUrl>& fixedFolder,
                                      const DirectoryTest& isDirectory) {
    // A fixed type with no fixed folder behaves like the other types in the merge and in
    // selection.
    const bool isFixed = type == VLStartupFolderType::fixed && fixedFolder.has_value();
    QList<QUrl> urls = recentFolders;
    if (isFixed && std::none_of(urls.cbegin(), urls.cend(),
                                [&](const QUrl& url) { return isSameFolder(url, *fixedFolder); })) {
        // The fixed folder is added only when no recent entry matches it, and the list is then
        // re-sorted by folder name; stable_sort keeps equal names in their previous order.
        urls.append(*fixedFolder);
        std::stable_sort(urls.begin(), urls.end(), [](const QUrl& left, const QUrl& right) {
            return folderName(left) < folderName(right);
        });
    }

    VLStartupFolderMenu menu;
    for (const QUrl& url : urls) {
        // Folders failing the directory test are dropped before de-duplication, so selectedFolder
        // indexes only listed entries.
        if (!isDirectory(url))
            continue;
        // The recent folders may name one folder twice, with and without a trailing "/".
        if (std::any_of(menu.folders.cbegin(), menu.folders.cend(),
                        [&](const QUrl& listed) { return isSameFolder(listed, url); }))
            continue;
        menu.folders.append(url);
        if (isFixed && isSameFolder(url, *fixedFolder))
            menu.selectedFolder = int(menu.folders.size()) - 1;
    }
    switch (type) {
        case VLStartupFolderType::previous:
            menu.choice = VLStartupMenuChoice::previous;
            // The previous and none types discard any selected folder.
            menu.selectedFolder = -1;
            break;
        case VLStartupFolderType::fixed:
            // If the fixed folder did not survive the directory test, nothing is selected and the
            // choice becomes none.
            menu.choice =
                menu.selectedFolder >= 0 ? VLStartupMenuChoice::folder : VLStartupMenuChoice::none;
            break;
        case VLStartupFolderType::none:
            menu.choice = VLStartupMenuChoice::none;
            menu.selectedFolder = -1;
            break;
    }
    return menu;
}

VLChosenFolderPlace placeChosenFolder(const QList<QUrl>& folders, const QUrl& chosen) {
    for (int index = 0; index < folders.size(); ++index) {
        if (isSameFolder(folders[index], chosen))
            return {index, false};
    }
    // A folder not yet listed goes at the end, with the flag set to true.
    return {int(folders.size()), true};
}

QMap<QString, QString> defaultFilenameCharacterReplacements() {
    QMap<QString, QString> replacements;
    // Each of these nine characters maps to an underscore.
    for (const char* character : {"\\", ":", "/", "*", "?", "<", ">", "|", "\""})
        replacements.insert(QString::fromLatin1(character), QStringLiteral("_"));
    return replacements;
}

bool isReplacingInvalidCharacters(const Preferences& preferences) {
    // Replacement counts as on whenever the stored replacement map has any entry.
    return !preferences.convertTagToFilenameReplacements().isEmpty();
}

}  // namespace vlstartupmenu
