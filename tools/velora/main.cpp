// velora [--add] [PATH...]: the desktop program. The first start opens the paths (or else the
// start-up folder) in its main window; a later start hands its paths to the running one and ends.
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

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

// SIGTERM and SIGINT (a session ending, Ctrl+C in the terminal) quit the way the Quit command
// does: a step that runs is settled first (asked about; finished when nobody can answer, also
// when the signal comes again while the question is up), what quitting would drop is asked, and
// the window state and the folder bookmarks are stored.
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
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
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
    quitOnTerminationSignals(application, delegate);
    delegate.setSingleInstance(&instance);
    delegate.launch(commandLine);
    const int status = application.exec();
    // A quit waits for a step that runs; what a worker still does (a sort, a re-read) ends here,
    // before the shared services it uses go with the program.
    vlmain::finishWorkersBeforeExit();
    return status != 0 ? status : delegate.exitStatus();
}
