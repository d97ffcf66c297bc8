#include "shell/vl_hub_menus.h"

#include <QCoreApplication>
#include <QSet>

#include "settings/preferences.h"

namespace {

// The commands that act on the selection.
const QSet<QString>& selectionCommands() {
    static const QSet<QString> selectors{
        QStringLiteral("extendedTags:"),
        QStringLiteral("removeFile:"),
        QStringLiteral("deleteFile:"),
        QStringLiteral("removeTags:"),
        QStringLiteral("forceSave:"),
        QStringLiteral("convertTagToFilename:"),
        QStringLiteral("convertFilenameToTag:"),
        QStringLiteral("convertTagToTag:"),
        QStringLiteral("convertTextFileToTag:"),
        QStringLiteral("assignTrackNumbers:"),
        QStringLiteral("actionsQuick:"),
        QStringLiteral("runActionGroupMenu:"),
        QStringLiteral("tagSources:"),
        QStringLiteral("playlist:"),
        QStringLiteral("export:"),
        QStringLiteral("copy:"),
        QStringLiteral("cut:"),
        QStringLiteral("copyFileTo:"),
        QStringLiteral("moveFileTo:"),
    };
    return selectors;
}

// The commands that change files or show the tag panel anew.
const QSet<QString>& panelEditsFirstCommands() {
    static const QSet<QString> selectors{
        QStringLiteral("reloadTags:"),
        QStringLiteral("copyFileTo:"),
        QStringLiteral("moveFileTo:"),
        QStringLiteral("deleteFile:"),
        QStringLiteral("removeFile:"),
        QStringLiteral("cut:"),
        QStringLiteral("paste:"),
        QStringLiteral("removeTags:"),
        QStringLiteral("extendedTags:"),
        QStringLiteral("convertTagToFilename:"),
        QStringLiteral("convertFilenameToTag:"),
        QStringLiteral("convertTagToTag:"),
        QStringLiteral("convertTextFileToTag:"),
        QStringLiteral("assignTrackNumbers:"),
        QStringLiteral("actionsQuick:"),
        QStringLiteral("actions:"),
        QStringLiteral("runActionGroupMenu:"),
        QStringLiteral("tagSources:"),
    };
    return selectors;
}

}  // namespace

bool writesPanelEditsFirst(const QString& selector) {
    return panelEditsFirstCommands().contains(selector);
}

bool isHubCommandEnabled(const QString& selector, const VLHubValidationState& state) {
    if (selectionCommands().contains(selector))
        return state.hasSelection;
    if (selector == QLatin1String("reload:"))
        return state.hasWatchers;
    if (selector == QLatin1String("reloadTags:"))
        return state.visibleRowCount > 0;
    if (selector == QLatin1String("selectPrevious:"))
        return state.hasFileList && state.tableRowCount > 0 && state.selectedRow > 0;
    if (selector == QLatin1String("selectNext:"))
        return state.hasFileList && state.canSelectNextFile;
    if (selector == QLatin1String("saveDocument:"))
        return state.hasTagPanel && state.tagPanelIsDirty;
    if (selector == QLatin1String("paste:"))
        return (state.clipboardHoldsFiles && state.clipboardHoldsFiles()) ||
               (state.hasSelection && state.internalPasteboardCount > 0);
    return true;
}

QString toggleSidebarTitle(bool tagPanelCollapsed) {
    return tagPanelCollapsed
               ? QCoreApplication::translate("VLMainViewController", "Show Tag Panel")
               : QCoreApplication::translate("VLMainViewController", "Hide Tag Panel");
}

QList<VLSortByItem> sortByMenuItems(Preferences& preferences) {
    const std::optional<QString> current = preferences.fileListSortDescriptor().key;
    QList<VLSortByItem> items;
    for (const VLFileViewColumnConfig& column : preferences.loadColumns()) {
        if (!column.isActive)
            continue;
        items.append({VLSortByItem::Kind::column, column.name, 0, column,
                      current && sortKey(column) == *current});
    }
    items.append({VLSortByItem::Kind::separator, {}, 0, std::nullopt, false});
    items.append({VLSortByItem::Kind::randomize,
                  QCoreApplication::translate("VLMainViewController", "Randomize"), 1, std::nullopt,
                  false});
    return items;
}
