// velora [--add] [PATH...]: the desktop program. The first start opens the paths (or else the
// start-up folder) in its main window; a later start hands its paths to the running one and ends.
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "base/ui/vl_app_icons.h"
#include "base/vl_terminal_logging.h"
#include "platform/vl_serial_queue.h"
#include "shell/ui/vl_app_delegate.h"
#include "shell/vl_single_instance.h"

namespace {

int quitSignalFds[2] = {-1, -1};

void requestQuit(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitSignalFds[0], &byte, 1);
}

void brokenPipe(int) {}

// SIGTERM, SIGINT and SIGHUP (a session ending, Ctrl+C in the terminal, the terminal closed)
// quit the way the Quit command does: a step that runs is settled first (asked about; finished
// when nobody can answer, also when the signal comes again while the quit is under way), what
// quitting would drop is asked, and the window state and the folder bookmarks are stored. A
// signal ignored when the program started (SIGHUP under nohup) stays ignored.
void quitOnTerminationSignals(QApplication& application, VLAppDelegate& delegate) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quitSignalFds) != 0)
        return;
    auto* notifier = new QSocketNotifier(quitSignalFds[1], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [&delegate] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(quitSignalFds[1], &byte, 1);
        delegate.terminate();
    });
    struct sigaction action = {};
    action.sa_handler = requestQuit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction before = {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
    // What the program writes to a terminal or pipe that is gone (the report of a quit after
    // SIGHUP) fails instead of ending the program half-way through its quit. A handler, unlike
    // ignoring the signal, is not handed on to the programs Velora starts.
    struct sigaction brokenPipeAction = {};
    brokenPipeAction.sa_handler = brokenPipe;
    sigemptyset(&brokenPipeAction.sa_mask);
    brokenPipeAction.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &brokenPipeAction, nullptr);
}

// The display's library ends the program from inside the event loop when the display goes (the
// X server died, a remote display closed): it calls exit(), while a step's worker may still
// write and wait for the main thread. On exit() the exiting thread's own thread-storage objects
// end first, before anything of static storage: this one, the main thread's, settles what runs
// (the step stopped after the file in hand, named on the standard error) and ends the program
// with status 1 before the exit takes down what a worker might still use. A program that ends
// its own way (main() returns) is let go first.
class EndUnderneath {
public:
    void watch(VLAppDelegate* delegate) { delegate_ = delegate; }
    ~EndUnderneath() {
        if (delegate_ == nullptr)
            return;
        delegate_->settleWhileEndingUnderneath();
        std::_Exit(EXIT_FAILURE);
    }

private:
    VLAppDelegate* delegate_ = nullptr;
};

EndUnderneath& endUnderneath() {
    static thread_local EndUnderneath guard;
    return guard;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELORA_VERSION));
    // The name of the installed desktop entry and icon: desktops match the windows to them.
    QGuiApplication::setDesktopFileName(QStringLiteral("app.velora.Velora"));
    vlInstallApplicationIcons();
    quietTerminalLogging();

    const VLLaunchArguments commandLine = parseCommandLine(application.arguments().mid(1));

    VLSingleInstance instance;
    if (!instance.listen()) {
        const QStringList paths = absolutePaths(commandLine.paths, QDir::currentPath());
        if (VLSingleInstance::sendToRunning(VLSingleInstance::defaultSocketName(), paths,
                                            commandLine.add))
            return 0;
        std::fprintf(stderr, "velora: the running instance did not answer\n");
        return 1;
    }

    VLAppDelegate delegate(VLMainViewController::sharedServices());
    endUnderneath().watch(&delegate);
    quitOnTerminationSignals(application, delegate);
    delegate.setSingleInstance(&instance);
    delegate.launch(commandLine);
    const int status = application.exec();
    // A quit waits for a step that runs; what a worker still does (a sort, a re-read) ends here,
    // before the shared services it uses go with the program.
    vlmain::finishWorkersBeforeExit();
    endUnderneath().watch(nullptr);
    return status != 0 ? status : delegate.exitStatus();
}
