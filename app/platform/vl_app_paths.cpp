/*
 * Finds the application's writable data folder, creating it with any missing parents, and the tag
 * sources folder inside it; either answers nothing when no folder can be had.
 */
#include "platform/vl_app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

std::optional<QString> applicationSupportFolderPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return std::nullopt;
    if (QFileInfo::exists(folder))
        return folder;
    if (!QDir().mkpath(folder))
        return std::nullopt;
    return folder;
}

std::optional<QString> tagSourcesFolderPath() {
    const auto support = applicationSupportFolderPath();
    if (!support)
        return std::nullopt;
    // The result ends with a slash, so a file name can be appended directly.
    return *support + QStringLiteral("/Sources/");
}
