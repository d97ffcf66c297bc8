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

// The commands that leave typed text where it was typed, each for the reason beside it. Every
// other command (Undo and Redo aside) writes it first: it may read or change tags, files, the
// list or the panel.
const QSet<QString>& typedTextStaysCommands() {
    static const QSet<QString> selectors{
        // Save and Force Save are the write of the panel's typed edits (an open cell editor's
        // text goes first: writesCellTextFirst).
        QStringLiteral("saveDocument:"),
        QStringLiteral("forceSave:"),
        // The loads settle on their own road, after asking about an undo left unrestored.
        QStringLiteral("openDocument:"),
        QStringLiteral("openDocumentAdd:"),
        QStringLiteral("reload:"),
        // Closing the window and quitting ask about typed text themselves.
        QStringLiteral("performClose:"),
        QStringLiteral("terminate:"),
        // They move the keyboard or show part of the window; the text waits there. (Hide Tag
        // Panel is not one of them: it hides the fields its text was typed in.)
        QStringLiteral("goToTagPanel:"),
        QStringLiteral("goToFileList:"),
        QStringLiteral("goToCover:"),
        QStringLiteral("focusFilter:"),
        QStringLiteral("runToolbarCustomizationPalette:"),
        // The file manager shows where the files are; it reads no tags.
        QStringLiteral("showInFinder:"),
        // They show pages, windows or folders about the program and its tag sources.
        QStringLiteral("showHelp:"),
        QStringLiteral("helpOpenURL:"),
        QStringLiteral("helpSendFeedback:"),
        QStringLiteral("showAcknowledgements:"),
        QStringLiteral("checkForUpdates:"),
        QStringLiteral("orderFrontStandardAboutPanel:"),
        QStringLiteral("tagSourcesSettings:"),
        QStringLiteral("discogsSettings:"),
        QStringLiteral("openTagSourcesFolder:"),
    };
    return selectors;
}

}  // namespace

bool writesTypedTextFirst(const QString& selector) {
    return !isTypingUndoCommand(selector) && !typedTextStaysCommands().contains(selector);
}

bool writesCellTextFirst(const QString& selector) {
    return selector == QLatin1String("saveDocument:") || selector == QLatin1String("forceSave:");
}

bool isTypingUndoCommand(const QString& selector) {
    return selector == QLatin1String("undo:") || selector == QLatin1String("redo:");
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
    // Save writes what was typed: the panel's edits, or an open cell editor's text first.
    if (selector == QLatin1String("saveDocument:"))
        return state.hasTagPanel && (state.tagPanelIsDirty || state.cellEditorHoldsText);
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
