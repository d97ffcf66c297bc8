/*
 * Maps the stored start-up choice to its case. Only the exact texts "previous" and "fixed" pick
 * those cases; a non-text value or any other text gives none.
 */
#include "settings/vl_startup_folder_type.h"

#include <QVariant>

#include "settings/preferences.h"
#include "settings/preferences_keys.h"

VLStartupFolderType startupFolderType(const Preferences& preferences) {
    const QVariant value = preferences.object(QString::fromLatin1(vlprefkey::startupFolderType));
    if (value.typeId() != QMetaType::QString)
        return VLStartupFolderType::none;
    const QString type = value.toString();
    if (type == QLatin1String("previous"))
        return VLStartupFolderType::previous;
    if (type == QLatin1String("fixed"))
        return VLStartupFolderType::fixed;
    return VLStartupFolderType::none;
}
