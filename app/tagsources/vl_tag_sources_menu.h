// The entries of the Tag Sources menu of the main menu and of the toolbar's Tag Sources item: the
// built-in sources, then the user's source files of the tag-sources folder (grouped into submenus
// by a "#" in their names), the settings definitions found there, the entry that opens the
// folder, and the Discogs key and secret's form. The main menu's copy starts with the source used
// last (Ctrl+I). A plain model, built anew each time a menu opens (files added or removed show up
// at once); the shell renders it.
#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <optional>

#include "tagsources/vl_web_source.h"

class Preferences;

// A menu item's represented object for a built-in source.
Q_DECLARE_METATYPE(VLWebSourceType)

struct VLTagSourcesMenuItem {
    enum class Kind {
        source,      // runs "tagSources:" with representedObject (a type, or a relative path)
        settings,    // opens "tagSourcesSettings:" for representedObject (a relative path)
        group,       // a submenu of `children`
        separator,
        openFolder,  // "openTagSourcesFolder:"
        lastUsed,    // runs "tagSources:" as a source entry does; its shortcut is Ctrl+I
        // "discogsSettings:", the form of the Discogs key and secret
        discogsSettings,
    };
    Kind kind = Kind::source;
    QString title;
    QVariant representedObject;
    QList<VLTagSourcesMenuItem> children;
};

// A text as a menu shows it: every "&" standing directly before a word boundary dropped
// ("&Discogs" shows as "Discogs", "Rock & Roll" keeps its ampersand).
QString tagSourceDisplayForm(const QString& text);
// An entry's title from a path relative to the folder: the text after the first "#" (all of it
// without one) in display form, without the extension of its last component.
QString tagSourceEntryTitle(const QString& relativePath);
// The group of a relative path: the text before its first "#"; none without one.
std::optional<QString> tagSourceGroup(const QString& relativePath);

// The source, settings and open-folder entries over the folder (none: the built-in sources
// only), then "Discogs Settings..." (with or without a folder). The folder is walked recursively
// without following linked folders; every "*.src" file is loaded up to its "name" (a file that
// fails is logged at error level on `log` and left out).
QList<VLTagSourcesMenuItem> tagSourceMenuItems(const std::optional<QString>& folder,
                                               const QLoggingCategory& log);

// The entry of the source used last ("TagSourcesLastUsed", and "TagSourcesLastUsedCustom" for a
// user's source); none when nothing usable is stored.
std::optional<VLTagSourcesMenuItem> lastUsedTagSourceItem(const Preferences& preferences,
                                                          const std::optional<QString>& folder,
                                                          const QLoggingCategory& log);
