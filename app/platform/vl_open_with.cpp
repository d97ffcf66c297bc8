/*
 * Reads freedesktop desktop entries and mimeapps.list files from the XDG data and config folders
 * to find the applications for a file's MIME type and its default application. It builds the Open
 * With menu from them and starts a chosen application detached. VLXdgFolders takes the folder
 * lists from the environment once, while VLOpenWith rescans the installed entries and association
 * lists on every query, with nothing cached. An application is started by splitting its Exec line
 * into words, expanding the field codes with the file's absolute path and handing the result to
 * QProcess, whereas a plain program gets the path as its only argument.
 */
#include "platform/vl_open_with.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

namespace {

using Group = QHash<QString, QString>;
using Groups = QHash<QString, Group>;

// The groups of a desktop or mimeapps.list file; localised keys ("Name[de]") are kept under their
// full key and so never shadow the plain one.
Groups readKeyFile(const QString& path) {
    // An unreadable file gives no groups. Lines before the first [group] header and lines with
    // nothing before "=" are skipped; e.g. "Name[de] = Foo" in [Desktop Entry] is stored under the
    // key "Name[de]" with the value "Foo".
    Groups groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return groups;
    QString group;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0 || group.isEmpty())
            continue;
        const QString key = line.left(equals).trimmed();
        // The first occurrence of a key counts.
        if (!groups[group].contains(key))
            groups[group].insert(key, line.mid(equals + 1).trimmed());
    }
    return groups;
}

// The escapes of a string value: \s, \n, \t, \r and \\.
QString unescapeValue(const QString& value) {
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A lone backslash at the end is kept. An unknown escape keeps both characters, so "a\xb"
        // stays as it is while "a\sb" becomes "a b".
        if (c != u'\\' || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
            case 's':
                text += u' ';
                break;
            case 'n':
                text += u'\n';
                break;
            case 't':
                text += u'\t';
                break;
            case 'r':
                text += u'\r';
                break;
            case '\\':
                text += u'\\';
                break;
            default:
                text += u'\\';
                text += next;
        }
    }
    return text;
}

// A list value: items separated by ";" ("\;" stands for a ";" inside an item), empty ones
// dropped.
QStringList listValue(const QString& value) {
    QStringList items;
    QString item;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // The \; escape is resolved before the item is unescaped, so it never splits; e.g.
        // "a;b\;c;;" gives "a" and "b;c", and the empty trailing items are removed.
        if (value[i] == u'\\' && i + 1 < value.size() && value[i + 1] == u';') {
            item += u';';
            ++i;
        } else if (value[i] == u';') {
            items.push_back(unescapeValue(item));
            item.clear();
        } else {
            item += value[i];
        }
    }
    items.push_back(unescapeValue(item));
    items.removeAll(QString());
    return items;
}

bool isTrue(const QString& value) {
    // Only the exact lowercase word counts, so "True" or "1" read as false.
    return value == QLatin1String("true");
}

bool programExists(const QString& program) {
    // A path containing "/" must name an executable regular file, and a bare name is searched in
    // PATH.
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

struct ParsedEntry {
    std::optional<VLDesktopApplication> application;  // nothing when hidden or no application
};

// Gives no application when the [Desktop Entry] group is missing, Type is not Application, Hidden
// is true, or a TryExec program cannot be found. NoDisplay entries are still returned with the
// flag set, and an empty id falls back to the file name.
ParsedEntry parseDesktopFile(const QString& path, const QString& id) {
    const Groups groups = readKeyFile(path);
    const auto found = groups.constFind(QStringLiteral("Desktop Entry"));
    if (found == groups.cend())
        return {};
    const Group& entry = *found;
    if (entry.value(QStringLiteral("Type")) != QLatin1String("Application") ||
        isTrue(entry.value(QStringLiteral("Hidden"))))
        return {};
    const QString tryExec = unescapeValue(entry.value(QStringLiteral("TryExec")));
    if (!tryExec.isEmpty() && !programExists(tryExec))
        return {};
    VLDesktopApplication application;
    application.id = id.isEmpty() ? QFileInfo(path).fileName() : id;
    application.path = path;
    application.name = unescapeValue(entry.value(QStringLiteral("Name")));
    application.icon = unescapeValue(entry.value(QStringLiteral("Icon")));
    application.exec = unescapeValue(entry.value(QStringLiteral("Exec")));
    application.mimeTypes = listValue(entry.value(QStringLiteral("MimeType")));
    application.noDisplay = isTrue(entry.value(QStringLiteral("NoDisplay")));
    return {application};
}

// The type and every type it derives from, each under its name and aliases, except the
// catch-all of binary data, which every application for files would otherwise match.
QStringList matchingTypes(const QString& mimeType) {
    // The order is the given name, the canonical name, then each ancestor followed by its aliases.
    // removeDuplicates keeps the first occurrence, so the given name stays first, and an unknown
    // type yields only itself.
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType);
    QStringList names{mimeType};
    if (!type.isValid())
        return names;
    QStringList types{type.name()};
    types += type.allAncestors();
    for (const QString& name : types) {
        if (name == QLatin1String("application/octet-stream"))
            continue;
        names.push_back(name);
        names += database.mimeTypeForName(name).aliases();
    }
    names.removeDuplicates();
    return names;
}

QString envOr(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QStringList pathList(const char* name, const QString& fallback) {
    // E.g. "/opt/share::share:/usr/share" keeps "/opt/share" and "/usr/share".
    QStringList paths = envOr(name, fallback).split(u':', Qt::SkipEmptyParts);
    // Relative entries are to be ignored.
    paths.removeIf([](const QString& path) { return !path.startsWith(u'/'); });
    return paths;
}

QString translated(const char* text) {
    return QCoreApplication::translate("VLOpenWith", text);
}

}  // namespace

// ---- Folders --------------------------------------------------------------------------------

VLXdgFolders VLXdgFolders::fromEnvironment() {
    // Desktop names are lowercased because they prefix the mimeapps.list file names; e.g.
    // "ubuntu:GNOME" gives "ubuntu" and "gnome".
    const QString home = QDir::homePath();
    VLXdgFolders folders;
    folders.configHome = envOr("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    folders.configDirs = pathList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    folders.dataHome = envOr("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    folders.dataDirs = pathList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    for (const QString& desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        folders.currentDesktops.push_back(desktop.toLower());
    return folders;
}

// ---- Applications ---------------------------------------------------------------------------

VLOpenWith::VLOpenWith(VLXdgFolders folders) : folders_(std::move(folders)) {}

// The name of the type QMimeDatabase picks for the file from its name and content.
QString VLOpenWith::mimeTypeOfFile(const QString& filePath) {
    return QMimeDatabase().mimeTypeForFile(filePath).name();
}

std::optional<VLDesktopApplication> VLOpenWith::readDesktopFile(const QString& path,
                                                                const QString& id) {
    return parseDesktopFile(path, id).application;
}

std::vector<VLDesktopApplication> VLOpenWith::installedApplications() const {
    // A desktop-file id is its path below an applications folder with "/" turned into "-"; the
    // first folder that has an id decides it, also when its entry is hidden.
    std::vector<VLDesktopApplication> applications;
    QSet<QString> seen;
    // The user's data folder comes first, so its entries shadow system entries with the same id.
    QStringList roots{folders_.dataHome};
    roots += folders_.dataDirs;
    for (const QString& root : roots) {
        const QString folder = root + QStringLiteral("/applications");
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                           QDirIterator::Subdirectories);
        QStringList paths;
        while (files.hasNext()) paths.push_back(files.next());
        // Sorted so that when two paths map to one id, such as "a-b.desktop" and "a/b.desktop",
        // the same path wins every time.
        paths.sort();
        for (const QString& path : paths) {
            // E.g. "kde/foo.desktop" below the folder becomes the id "kde-foo.desktop".
            const QString id = QDir(folder).relativeFilePath(path).replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            // The id is marked seen before parsing, so a hidden or rejected entry still masks
            // later entries with the same id.
            seen.insert(id);
            if (auto application = parseDesktopFile(path, id).application)
                applications.push_back(std::move(*application));
        }
    }
    return applications;
}

QString VLOpenWith::applicationsFolder() const {
    // The first system data folder whose applications folder exists; otherwise the user's folder,
    // returned even if it does not exist.
    for (const QString& root : folders_.dataDirs) {
        const QString folder = root + QStringLiteral("/applications");
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return folders_.dataHome + QStringLiteral("/applications");
}

QStringList VLOpenWith::mimeAppsListFiles() const {
    // Ordered from most to least important: within each folder the desktop-specific lists come
    // before the plain one, and the folders run config home, config dirs, then the applications
    // folders of data home and data dirs. E.g. desktop "gnome" with config home ~/.config puts
    // gnome-mimeapps.list before mimeapps.list.
    QStringList files;
    auto addFolder = [&](const QString& folder) {
        for (const QString& desktop : folders_.currentDesktops)
            files.push_back(folder + u'/' + desktop + QStringLiteral("-mimeapps.list"));
        files.push_back(folder + QStringLiteral("/mimeapps.list"));
    };
    addFolder(folders_.configHome);
    for (const QString& folder : folders_.configDirs) addFolder(folder);
    addFolder(folders_.dataHome + QStringLiteral("/applications"));
    for (const QString& folder : folders_.dataDirs)
        addFolder(folder + QStringLiteral("/applications"));
    return files;
}

std::vector<VLDesktopApplication> VLOpenWith::applicationsFor(const QString& mimeType) const {
    const QStringList types = matchingTypes(mimeType);
    const auto installed = installedApplications();

    QSet<QString> added;
    QSet<QString> removed;
    // Lists are read from the most important on, and once an earlier list has added or removed an
    // id, a later list cannot flip it. Within one list, added entries are taken before removed
    // ones for each type, so an id in both groups for the same type counts as added.
    for (const QString& file : mimeAppsListFiles()) {
        const Groups groups = readKeyFile(file);
        for (const QString& type : types) {
            for (const QString& id :
                 listValue(groups.value(QStringLiteral("Added Associations")).value(type))) {
                if (!removed.contains(id))
                    added.insert(id);
            }
            for (const QString& id :
                 listValue(groups.value(QStringLiteral("Removed Associations")).value(type))) {
                if (!added.contains(id))
                    removed.insert(id);
            }
        }
    }

    std::vector<VLDesktopApplication> applications;
    for (const auto& application : installed) {
        const bool listed = std::any_of(types.begin(), types.end(), [&](const QString& type) {
            return application.mimeTypes.contains(type);
        });
        // An application is shown when one of the matching types is in its own MimeType list and
        // no list removed it, or when a list added it even without such a type.
        if ((listed && !removed.contains(application.id)) || added.contains(application.id))
            applications.push_back(application);
    }
    // Ordered by desktop-file path with case ignored; std::unique then drops entries whose paths
    // are equal and adjacent.
    std::stable_sort(applications.begin(), applications.end(), [](const auto& a, const auto& b) {
        return a.path.compare(b.path, Qt::CaseInsensitive) < 0;
    });
    applications.erase(std::unique(applications.begin(), applications.end(),
                                   [](const auto& a, const auto& b) { return a.path == b.path; }),
                       applications.end());
    return applications;
}

std::optional<VLDesktopApplication> VLOpenWith::defaultApplicationFor(
    const QString& mimeType) const {
    const QStringList types = matchingTypes(mimeType);
    const auto installed = installedApplications();
    std::vector<Groups> lists;
    for (const QString& file : mimeAppsListFiles()) lists.push_back(readKeyFile(file));
    // The first installed entry under "Default Applications", then under "Added Associations",
    // going through the lists from the most important one.
    for (const char* group : {"Default Applications", "Added Associations"}) {
        // Loop order sets the priority: any Default Applications entry beats any Added
        // Associations entry, and an exact type beats its ancestors before list order counts. E.g.
        // a default for the exact type in a system list wins over a user default for text/plain.
        // Ids that are not installed, hidden or rejected are passed over.
        for (const QString& type : types) {
            for (const Groups& groups : lists) {
                for (const QString& id :
                     listValue(groups.value(QString::fromLatin1(group)).value(type))) {
                    const auto found =
                        std::find_if(installed.begin(), installed.end(),
                                     [&](const auto& application) { return application.id == id; });
                    if (found != installed.end())
                        return *found;
                }
            }
        }
    }
    return std::nullopt;
}

VLOpenWithMenu VLOpenWith::menuFor(const QString& filePath, bool enabled) const {
    using Kind = VLOpenWithMenuItem::Kind;
    VLOpenWithMenu menu;
    // A missing file gives an untitled menu with only a disabled "<None>" item.
    if (filePath.isEmpty() || !QFileInfo::exists(filePath)) {
        menu.items.push_back({Kind::none, translated("<None>"), {}, {}, false});
        return menu;
    }
    menu.title = filePath;
    const QString mimeType = mimeTypeOfFile(filePath);
    const auto defaultApplication = defaultApplicationFor(mimeType);
    if (defaultApplication) {
        menu.items.push_back({Kind::application,
                              translated("%1 (default)").arg(defaultApplication->name),
                              defaultApplication->path, defaultApplication->icon, enabled});
    }
    // This separator is added even when there is no default entry.
    menu.items.push_back({Kind::separator, {}, {}, {}, true});
    bool addedAny = false;
    for (const auto& application : applicationsFor(mimeType)) {
        // The default is matched by path, so it is not listed twice.
        if (defaultApplication && application.path == defaultApplication->path)
            continue;
        menu.items.push_back(
            {Kind::application, application.name, application.path, application.icon, enabled});
        addedAny = true;
    }
    // The second separator appears only when some other application was listed, giving the layout
    // default, separator, others, separator, Other....
    if (addedAny)
        menu.items.push_back({Kind::separator, {}, {}, {}, true});
    menu.items.push_back({Kind::other, translated("Other..."), {}, {}, enabled});
    return menu;
}

// ---- Exec lines -----------------------------------------------------------------------------

std::optional<QStringList> splitDesktopExec(const QString& exec) {
    // Splits on space, tab and newline, and quoted runs join the surrounding word; e.g. foo "My
    // App"x %f gives foo, My Appx and %f, and "" alone yields an empty word. Outside quotes a
    // backslash takes the next character literally and a trailing backslash is kept, while an
    // unclosed quote makes the whole line invalid.
    QStringList arguments;
    QString argument;
    bool inArgument = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArgument)
                arguments.push_back(argument);
            argument.clear();
            inArgument = false;
        } else if (c == u'"') {
            // Inside quotes a backslash escapes '"', '`', '$' and '\'.
            inArgument = true;
            bool closed = false;
            for (++i; i < exec.size(); ++i) {
                const QChar q = exec[i];
                if (q == u'\\' && i + 1 < exec.size() &&
                    QStringView(u"\"`$\\").contains(exec[i + 1])) {
                    argument += exec[++i];
                } else if (q == u'"') {
                    closed = true;
                    break;
                } else {
                    argument += q;
                }
            }
            if (!closed)
                return std::nullopt;
        } else if (c == u'\\' && i + 1 < exec.size()) {
            argument += exec[++i];
            inArgument = true;
        } else {
            argument += c;
            inArgument = true;
        }
    }
    if (inArgument)
        arguments.push_back(argument);
    return arguments;
}

std::optional<VLCommandLine> commandLineToOpen(const VLDesktopApplication& application,
                                               const QString& filePath) {
    // An Exec line that cannot be split, or that has no words, gives no command.
    const auto split = splitDesktopExec(application.exec);
    if (!split || split->isEmpty())
        return std::nullopt;
    const QString path = QFileInfo(filePath).absoluteFilePath();
    bool placedFile = false;
    QStringList arguments;
    for (const QString& word : *split) {
        QString expanded;
        // Tracks words made only of dropped codes, such as %i or %c, so they vanish instead of
        // leaving an empty argument. A word that was empty from the start, from "", is kept.
        bool onlyDroppedCodes = true;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (word[i] != u'%') {
                expanded += word[i];
                onlyDroppedCodes = false;
                continue;
            }
            if (i + 1 == word.size())
                break;
            const QChar code = word[++i];
            if (code == u'%') {
                expanded += u'%';
                onlyDroppedCodes = false;
            } else if (QStringView(u"fFuU").contains(code)) {
                // One file only: the path goes in once, as part of this one argument; a second
                // file code is dropped.
                if (!placedFile) {
                    expanded += path;
                    onlyDroppedCodes = false;
                }
                placedFile = true;
            }
        }
        if (!onlyDroppedCodes || word.isEmpty())
            arguments.push_back(expanded);
    }
    // The program is the Exec line's own first word: never the file (which would run it).
    const QString& program = split->front();
    // E.g. Exec "%f" alone would make the file the program, and a first word "%i" would be dropped
    // and shift the next word into its place; both cases reject the line.
    if (arguments.isEmpty() || arguments.front().isEmpty() || program.contains(u'%'))
        return std::nullopt;
    // With no file code the path goes last; e.g. Exec "viewer --new" on docs/a.txt gives the
    // program viewer with --new and the absolute path of docs/a.txt.
    if (!placedFile)
        arguments.push_back(path);
    VLCommandLine command;
    command.program = arguments.takeFirst();
    command.arguments = arguments;
    return command;
}

// ---- Starting ---------------------------------------------------------------------------------

bool openFileWithApplication(const QString& filePath, const VLDesktopApplication& application) {
    // False when the Exec line yields no command or the process cannot be started.
    const auto command = commandLineToOpen(application, filePath);
    return command && QProcess::startDetached(command->program, command->arguments);
}

bool openFileWithProgram(const QString& filePath, const QString& programPath) {
    if (programPath.isEmpty())
        return false;
    // The absolute path is the only argument, with no Exec parsing or field codes.
    return QProcess::startDetached(programPath, {QFileInfo(filePath).absoluteFilePath()});
}

bool openFileWith(const QString& filePath, const QString& applicationPath,
                  const VLOpenWith& openWith) {
    // Three cases: an empty path uses the default application; a .desktop path is parsed and run
    // through its Exec line, giving false when it is hidden, not an application or its TryExec is
    // missing; anything else is run as a program.
    if (applicationPath.isEmpty())
        return openFileWithDefaultApplication(filePath, openWith);
    if (applicationPath.endsWith(QLatin1String(".desktop"))) {
        const auto application = VLOpenWith::readDesktopFile(applicationPath);
        return application && openFileWithApplication(filePath, *application);
    }
    return openFileWithProgram(filePath, applicationPath);
}

bool openFileWithDefaultApplication(const QString& filePath, const VLOpenWith& openWith) {
    // When no mimeapps list names an installed default, the file URL is handed to QDesktopServices
    // instead.
    if (const auto application =
            openWith.defaultApplicationFor(VLOpenWith::mimeTypeOfFile(filePath)))
        return openFileWithApplication(filePath, *application);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()));
}
