/*
 * Builds the Tag Sources menu model as a tree of VLTagSourcesMenuItem values. Built-in sources
 * come first. When a folder is given, the loadable "*.src" files and the "*.settings" files found
 * by walking it follow, then the folder and Discogs entries. A relative path supplies everything
 * else: the text before its first "#" names a submenu group, the rest becomes the title, and the
 * path itself is kept as the represented object. Nothing is cached, so every call walks the folder
 * again.
 */
#include "tagsources/vl_tag_sources_menu.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>

#include "platform/vl_error_service.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"
#include "tagsources/vl_web_source_custom.h"

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("VLTagSourcesMenu", text);
}

// Everything after the first "#", or all of the path.
QString entryText(const QString& relativePath) {
    const qsizetype hash = relativePath.indexOf(u'#');
    return hash < 0 ? relativePath : relativePath.mid(hash + 1);
}

// The text without the extension of its last path component.
QString withoutExtension(const QString& text) {
    // Comparing the last "." with the last "/" keeps a dot in a folder name from cutting the text:
    // "a.b/c" stays whole, while "a.b/c.src" gives "a.b/c".
    const qsizetype slash = text.lastIndexOf(u'/');
    const qsizetype dot = text.lastIndexOf(u'.');
    return dot > slash ? text.left(dot) : text;
}

// Exact comparison of the composed texts by code points: upper case before lower case.
bool codePointLess(const QString& a, const QString& b) {
    // Composing first makes "e" followed by a combining acute equal to the single "é". Comparing
    // UTF-32 values then orders by code point, so "Zeta" (U+005A) sorts before "alpha" (U+0061).
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

VLTagSourcesMenuItem separator() {
    return {VLTagSourcesMenuItem::Kind::separator, {}, {}, {}};
}

// Loads the source file up to its name; false (logged) when it cannot be read.
bool canLoadForMenu(const QString& folder, const QString& path, const char* format,
                    const QLoggingCategory& log) {
    try {
        VLWebSourceCustom source(folder);
        source.load(path, true);
        return true;
    } catch (...) {
        const VLError error = VLError::from(std::current_exception());
        qCCritical(log, format, qUtf8Printable(QUrl::fromLocalFile(path).toString()),
                   qUtf8Printable(error.localizedDescription));
        return false;
    }
}

}  // namespace

QString tagSourceDisplayForm(const QString& text) {
    // The pattern matches only an ampersand directly before a word boundary. "A&B" gives "AB",
    // while in "Rock & Roll" the "&" sits between two non-word characters and stays.
    static const QRegularExpression ampersand(QStringLiteral("&\\b"));
    QString shown = text;
    return shown.replace(ampersand, QString());
}

QString tagSourceEntryTitle(const QString& relativePath) {
    // Display form is applied before the extension is cut, so "Rock#My Source.src" gives "My
    // Source". A path without "#" keeps its folders: "sub/x.src" gives "sub/x".
    return withoutExtension(tagSourceDisplayForm(entryText(relativePath)));
}

std::optional<QString> tagSourceGroup(const QString& relativePath) {
    // Only the first "#" splits: "A#B#C.src" has the group "A" and the title "B#C".
    const qsizetype hash = relativePath.indexOf(u'#');
    if (hash < 0)
        return std::nullopt;
    return relativePath.left(hash);
}

QList<VLTagSourcesMenuItem> tagSourceMenuItems(const std::optional<QString>& folder,
                                               const QLoggingCategory& log) {
    using Kind = VLTagSourcesMenuItem::Kind;
    QList<VLTagSourcesMenuItem> items;
    const VLWebSourceConfiguration configuration = VLWebSourceConfiguration::defaults();
    // The custom type is skipped here because user sources are listed from the folder; each
    // built-in name comes from an instance made with the default configuration.
    for (VLWebSourceType type : allWebSourceTypes()) {
        if (type == VLWebSourceType::custom)
            continue;
        items.append({Kind::source, makeWebSource(type, configuration)->name(),
                      QVariant::fromValue(type), {}});
    }
    const VLTagSourcesMenuItem discogsSettings{
        Kind::discogsSettings, tr("Discogs Settings..."), {}, {}};
    if (!folder) {
        items.append(separator());
        items.append(discogsSettings);
        return items;
    }

    QStringList sources;
    QStringList settings;
    const QDir root(*folder);
    // Without FollowSymlinks the walk enters no linked folder (a loop cannot trap it).
    QDirIterator walk(*folder, QDir::Files | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        // suffix() is the text after the last "." and the comparison is case-sensitive, so
        // "a.tar.src" counts as a source and "A.SRC" is ignored.
        const QString suffix = walk.fileInfo().suffix();
        const QString relative = root.relativeFilePath(path);
        if (suffix == QLatin1String("src")) {
            // Only source files are test-loaded; settings files are listed without any check.
            if (canLoadForMenu(*folder, path,
                               "Error reading custom tag source for menu from %s: %s", log))
                sources.append(relative);
        } else if (suffix == QLatin1String("settings")) {
            settings.append(relative);
        }
    }

    // Settings entries are placed only inside this block, so they appear only when at least one
    // source file loaded.
    if (!sources.isEmpty()) {
        std::stable_sort(sources.begin(), sources.end(), codePointLess);
        items.append(separator());
        // Where each group's submenu stands in `items`.
        QHash<QString, qsizetype> groups;
        // The group's position is stored rather than a reference, because later appends to items
        // can move its elements. The returned reference is used at once, before items grows again.
        const auto groupChildren = [&](const QString& group) -> QList<VLTagSourcesMenuItem>& {
            auto found = groups.constFind(group);
            if (found == groups.cend()) {
                const QString title = tagSourceDisplayForm(group);
                items.append({Kind::group, title, {}, {}});
                found = groups.insert(group, items.size() - 1);
            }
            return items[*found].children;
        };
        // For example, "B.src", "Rock#A.src" and "Rock#C.src" give a separator, "B", then the
        // group "Rock" holding "A" and "C"; a group's submenu stands where its first sorted source
        // falls.
        for (const QString& path : std::as_const(sources)) {
            VLTagSourcesMenuItem item{Kind::source, tagSourceEntryTitle(path), path, {}};
            if (const std::optional<QString> group = tagSourceGroup(path))
                groupChildren(*group).append(item);
            else
                items.append(item);
        }
        std::stable_sort(settings.begin(), settings.end(), codePointLess);
        QSet<QString> separated;
        for (const QString& path : std::as_const(settings)) {
            VLTagSourcesMenuItem item{Kind::settings, tagSourceEntryTitle(path), path, {}};
            if (const std::optional<QString> group = tagSourceGroup(path)) {
                QList<VLTagSourcesMenuItem>& children = groupChildren(*group);
                // Each group gets one separator before its first settings entry, after its
                // sources. A settings group without sources becomes a new submenu at the end of
                // items.
                if (!separated.contains(*group)) {
                    children.append(separator());
                    separated.insert(*group);
                }
                children.append(item);
            } else {
                // "_root" marks the menu itself; a group named so lives in the table of groups.
                if (!separated.contains(QStringLiteral("\n_root"))) {
                    items.append(separator());
                    separated.insert(QStringLiteral("\n_root"));
                }
                items.append(item);
            }
        }
    }
    items.append(separator());
    items.append({Kind::openFolder, tr("Open Tag Sources Folder"), {}, {}});
    items.append(discogsSettings);
    return items;
}

std::optional<VLTagSourcesMenuItem> lastUsedTagSourceItem(const Preferences& preferences,
                                                          const std::optional<QString>& folder,
                                                          const QLoggingCategory& log) {
    // The value is read as text and parsed as a whole number, so a stored number and its decimal
    // text both work ("5" gives musicbrainz); anything else yields no entry.
    const QVariant stored = preferences.object(QLatin1String(vlprefkey::tagSourcesLastUsed));
    bool isNumber = false;
    const qint64 rawValue = stored.toString().toLongLong(&isNumber);
    if (!stored.isValid() || !isNumber)
        return std::nullopt;
    const std::optional<VLWebSourceType> type = webSourceTypeFromRawValue(rawValue);
    if (!type)
        return std::nullopt;
    if (*type != VLWebSourceType::custom) {
        return VLTagSourcesMenuItem{
            VLTagSourcesMenuItem::Kind::lastUsed,
            makeWebSource(*type, VLWebSourceConfiguration::defaults())->name(),
            QVariant::fromValue(*type),
            {}};
    }
    const QVariant custom = preferences.object(QLatin1String(vlprefkey::tagSourcesLastUsedCustom));
    // A custom entry needs both the folder and a stored value of string type.
    if (!folder || !custom.isValid() || custom.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString path = custom.toString();
    const QString fullPath = *folder + path;
    // The stored path is appended to the folder text as it is. Only a ".src" path is test-loaded;
    // a path with any other suffix is returned without a check.
    if (QFileInfo(fullPath).suffix() == QLatin1String("src") &&
        !canLoadForMenu(*folder, fullPath,
                        "Error reading custom tag source for last used item from %s: %s", log))
        return std::nullopt;
    return VLTagSourcesMenuItem{VLTagSourcesMenuItem::Kind::lastUsed, tagSourceEntryTitle(path),
                                path, {}};
}
