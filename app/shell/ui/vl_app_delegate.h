// The application's start-up and quit: makes the main window and its hub, lets the commands of
// the other areas join the hub, opens what the command line names (or else the start-up folder),
// takes the files a later start hands over, fills the menus that depend on user data, and
// stores the window state, the language and the folder bookmarks when the application resigns
// active and when it quits. It also answers the application's own commands (quit, preferences,
// acknowledgements, updates, about). Every way of quitting (File > Quit, closing the main window,
// the window manager's close, the session's end, a termination signal) first asks what it would
// drop: unsaved edits and files an undo left unrestored (VLQuitGuard).
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

#include "shell/ui/vl_main_view_controller.h"
#include "shell/vl_open_queue.h"
#include "shell/vl_single_instance.h"

class VLBlockedWindowClose;
class VLMainWindowController;
class VLQuitGuard;

class VLAppDelegate : public QObject {
    Q_OBJECT

public:
    explicit VLAppDelegate(VLMainViewController::Services services, QObject* parent = nullptr);
    ~VLAppDelegate() override;

    // The launch: main window, error alerts, command registration, the files of the command
    // line (opened at once) or else the start-up folder, the menus, and the window shown.
    void launch(const VLLaunchArguments& commandLine);

    // Takes the files of a later start (or a second program's request): queued and opened once
    // requests pause for a second.
    void openURLs(const QList<QUrl>& urls, bool add);
    // Listens for later starts on the instance's socket.
    void setSingleInstance(VLSingleInstance* instance);

    VLMainWindowController* mainWindowController() const { return mainWindow_.get(); }
    bool isApplicationOpenFile() const { return isApplicationOpenFile_; }

    // Stores "Language" and the window state (the application stopped being the active one).
    void saveApplicationState();
    // Quitting: watchers removed, state saved, the folders' bookmarks stored.
    void applicationWillTerminate();
    // File > Quit (also a termination signal): closes the main window, which first settles a
    // step that runs and asks what quitting would drop (VLQuitGuard); when it closes, every
    // window closes and the program quits, with status 1 when the quit stopped a step part-way
    // (the files it did not reach written to the standard error). False when the user chose to
    // stay.
    bool terminate();
    // The status the program exits with once the event loop has ended: 1 when the quit stopped
    // a step part-way (or it went on with nobody to answer and skipped files), else 0.
    int exitStatus() const;
    // The program ends underneath the event loop (the display gone: its library calls exit()):
    // settles what runs without the event loop (VLQuitGuard::settleWhileEndingUnderneath),
    // stores the preferences and writes what a step did not do to the standard error. Main
    // thread; the program must end right after, without its exit's clean-up.
    void settleWhileEndingUnderneath();
    // The session is ending: asks what quitting would drop when the session lets the program
    // ask. False when the user chose to stay (the session's end is then cancelled).
    bool commitData(bool mayInteract);
    VLQuitGuard* quitGuard() const { return quitGuard_.get(); }

    // The licence notes installed with the program; none when they are missing.
    static QString acknowledgementsPath();
    void showAcknowledgements();
    void checkForUpdates();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void registerApplicationCommands();
    // Names what a stopped step did not reach, then ends the event loop.
    void quitApplication();
    // Writes what a stopped step did not do to the standard error, once.
    void reportStoppedStep();

    VLMainViewController::Services services_;
    VLErrorService errorService_;
    std::unique_ptr<VLMainWindowController> mainWindow_;
    std::unique_ptr<VLQuitGuard> quitGuard_;
    // The main window's close button while a progress sheet blocks the window.
    std::unique_ptr<VLBlockedWindowClose> blockedClose_;
    std::unique_ptr<VLOpenQueue> openQueue_;
    bool isApplicationOpenFile_ = false;
    bool terminated_ = false;
    bool reportedStoppedStep_ = false;
};

// Existing items only, as absolute file URLs (a folder's ending in "/").
QList<QUrl> existingFileURLs(const QStringList& absolutePaths);
