// "Open", "Open With" and "Show in File Manager" of the file list on a freedesktop system.
//
// The applications that can open a file are the desktop entries (".desktop" files in the
// "applications" folders of XDG_DATA_HOME and XDG_DATA_DIRS) whose MimeType= lists the file's
// MIME type or one it derives from, plus the associations of the mimeapps.list files; the
// default is the first installed entry of "[Default Applications]" there. An application is
// started from its Exec= line split into arguments by freedesktop.org's Desktop Entry rules, with
// the file's path as one whole argument, through QProcess::startDetached: never through a shell,
// so no character of a file name can change what runs.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct VLDesktopApplication {
    QString id;    // the desktop-file id, e.g. "org.example.Player.desktop"
    QString path;  // the .desktop file
    QString name;
    QString icon;
    QString exec;
    QStringList mimeTypes;
    bool noDisplay = false;  // hidden from menus, still usable for file types
};

// The folders the XDG base-directory rules look in, most important first.
struct VLXdgFolders {
    QString configHome;
    QStringList configDirs;
    QString dataHome;
    QStringList dataDirs;
    QStringList currentDesktops;  // XDG_CURRENT_DESKTOP, lower-cased

    // From the environment, with the XDG defaults for unset variables.
    static VLXdgFolders fromEnvironment();
};

// One line of the Open With menu.
struct VLOpenWithMenuItem {
    enum class Kind { none, application, separator, other };
    Kind kind = Kind::none;
    QString title;
    QString applicationPath;  // the .desktop file for an application
    QString icon;
    bool enabled = true;
};

struct VLOpenWithMenu {
    QString title;  // the file's path, empty when there is no file
    std::vector<VLOpenWithMenuItem> items;
};

// A program and its arguments.
struct VLCommandLine {
    QString program;
    QStringList arguments;
};

class VLOpenWith {
public:
    explicit VLOpenWith(VLXdgFolders folders = VLXdgFolders::fromEnvironment());

    // The MIME type of a file, by its name and content.
    static QString mimeTypeOfFile(const QString& filePath);

    // The applications for a MIME type, without duplicates, ordered by the path of their
    // desktop file compared without regard to case.
    std::vector<VLDesktopApplication> applicationsFor(const QString& mimeType) const;
    std::optional<VLDesktopApplication> defaultApplicationFor(const QString& mimeType) const;

    // The menu for a file: "<None>" alone (disabled) when no file exists at the path; else the
    // default application as "NAME (default)", a separator, the other applications and a
    // separator after them when there are any, and "Other...". `enabled` false disables every
    // item (no row was clicked).
    VLOpenWithMenu menuFor(const QString& filePath, bool enabled = true) const;

    // A desktop file of the user's choosing ("Other..."); nothing when it is no application.
    static std::optional<VLDesktopApplication> readDesktopFile(const QString& path,
                                                               const QString& id = {});

    // Where the chooser of "Other..." starts: the first system-wide applications folder that
    // exists, else the user's own (which may not exist yet).
    QString applicationsFolder() const;

private:
    std::vector<VLDesktopApplication> installedApplications() const;
    QStringList mimeAppsListFiles() const;

    VLXdgFolders folders_;
};

// The arguments of an Exec= value (its string escapes already undone) after the quoting rules
// of freedesktop.org's Desktop Entry format; nothing when the quoting is broken.
std::optional<QStringList> splitDesktopExec(const QString& exec);

// The command that opens `filePath` with the application: %f, %F, %u and %U become the absolute
// path as one argument, "%%" a "%", other field codes are dropped; without a file field code the
// path is appended. Nothing when Exec= is missing, broken or names no program.
std::optional<VLCommandLine> commandLineToOpen(const VLDesktopApplication& application,
                                               const QString& filePath);

// Starts the application on the file, detached; false when it could not be started.
bool openFileWithApplication(const QString& filePath, const VLDesktopApplication& application);
// Starts a program chosen by the user with the file's path as its only argument.
bool openFileWithProgram(const QString& filePath, const QString& programPath);
// The menu item's action: the application of a desktop file, a program otherwise, the default
// application without either.
bool openFileWith(const QString& filePath, const QString& applicationPath,
                  const VLOpenWith& openWith);
// Opens the file with its default application (the desktop's own opener without one).
bool openFileWithDefaultApplication(const QString& filePath, const VLOpenWith& openWith);
