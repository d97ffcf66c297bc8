// The identifiers of the preferences window's panes, in the order of its toolbar. They name the
// pane's toolbar item, its controller and the key under which the window keeps that controller;
// only the labels are translated, never these texts.
#pragma once

#include <QStringList>

inline constexpr char preferencesGeneralIdentifier[] = "General";
inline constexpr char preferencesTagTypesIdentifier[] = "TagTypes";
inline constexpr char preferencesFileListIdentifier[] = "FileList";
inline constexpr char preferencesTagPanelIdentifier[] = "TagPanel";
inline constexpr char preferencesExportIdentifier[] = "Export";

// The five identifiers in toolbar order; the first pane is the one shown when the window opens.
inline const QStringList& preferencesPaneIdentifiers() {
    static const QStringList identifiers{
        QString::fromLatin1(preferencesGeneralIdentifier),
        QString::fromLatin1(preferencesTagTypesIdentifier),
        QString::fromLatin1(preferencesFileListIdentifier),
        QString::fromLatin1(preferencesTagPanelIdentifier),
        QString::fromLatin1(preferencesExportIdentifier),
    };
    return identifiers;
}
