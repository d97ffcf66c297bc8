#include "shell/ui/vl_app_delegate.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <utility>

#include <unistd.h>

#include "base/ui/vl_app_icons.h"
#include "commands/ui/vl_error_alert_dialog.h"
#include "model/vl_kept_bytes_folder.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_file_urls.h"
#include "settings/preferences.h"
#include "shell/ui/vl_blocked_window_close.h"
#include "shell/ui/vl_hub_commands.h"
#include "shell/ui/vl_main_window_controller.h"
#include "shell/ui/vl_quit_guard.h"
#include "shell/vl_window_state.h"

QList<QUrl> existingFileURLs(const QStringList& absolutePaths) {
    QList<QUrl> urls;
    for (const QString& path : absolutePaths) {
        if (QFileInfo::exists(path))
            urls.append(fileURLForPath(path));
    }
    return urls;
}

VLAppDelegate::VLAppDelegate(VLMainViewController::Services services, QObject* parent)
    : QObject(parent), services_(services) {
    openQueue_ =
        std::make_unique<VLOpenQueue>(makeQtOneShotTimer(), services_.bookmarks, errorService_);
}

VLAppDelegate::~VLAppDelegate() {
    openQueue_->setHub(nullptr);
}

void VLAppDelegate::launch(const VLLaunchArguments& commandLine) {
    // Kept bytes of undos that an instance killed earlier left in the temporary folder.
    vlkeptbytes::sweepInBackground();
    VLErrorService::setAlertPresenter(std::make_shared<VLErrorAlertDialog>());
    // Before the window loads the column and tag-panel lists for the first time.
    storeLanguageWhenAbsent(services_.preferences);
    mainWindow_ = std::make_unique<VLMainWindowController>(services_);
    VLMainViewController& hub = mainWindow_->hub();
    quitGuard_ = std::make_unique<VLQuitGuard>(hub);
    // A quit that waited for a step whose question it came in goes on at the step's end.
    quitGuard_->setQuitAgain([this] { terminate(); });
    // The close button asks as every quit does while a step or a load runs, also while its
    // progress sheet blocks the window.
    blockedClose_ = std::make_unique<VLBlockedWindowClose>(
        *mainWindow_,
        [&hub] { return hub.commandRunner().runningCommand() != nullptr || hub.isLoading(); },
        [this] { terminate(); });
    registerApplicationCommands();
    registerHubCommands(hub);
    openQueue_->setHub(&hub);

    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationInactive)
                        saveApplicationState();
                });
        connect(application, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager& manager) {
                    if (!commitData(manager.allowsInteraction()))
                        manager.cancel();
                    manager.release();
                });
    }
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &VLAppDelegate::applicationWillTerminate);

    // Closing the main window quits, also while other windows of the program are open.
    mainWindow_->installEventFilter(this);
    mainWindow_->show();
    // The paths of the command line open at once, in place of the start-up folder; paths that
    // do not exist are left out.
    isApplicationOpenFile_ = !commandLine.paths.isEmpty();
    if (isApplicationOpenFile_) {
        const QList<QUrl> urls =
            existingFileURLs(absolutePaths(commandLine.paths, QDir::currentPath()));
        if (!urls.isEmpty())
            openQueue_->openNow(urls, commandLine.add);
    } else {
        openStartupFolder(services_.preferences, isApplicationOpenFile_, &hub, services_.bookmarks,
                          hub.errorService());
    }
    mainWindow_->fillMenusAtLaunch();
}

bool VLAppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mainWindow_.get() && event->type() == QEvent::Close) {
        // The window's close quits the program: it stays open when the user chose to stay.
        if (quitGuard_ && !quitGuard_->mayQuit()) {
            event->ignore();
            return true;
        }
        QTimer::singleShot(0, this, [this] { quitApplication(); });
    }
    return QObject::eventFilter(watched, event);
}

bool VLAppDelegate::terminate() {
    // A quit already being answered goes on as it is: the window's close, still under way,
    // would answer this one as done and take every window down with it. The guard takes the
    // request as asked again.
    if (quitGuard_ && quitGuard_->isAsking()) {
        quitGuard_->mayQuit();
        return false;
    }
    if (mainWindow_ && !mainWindow_->close())
        return false;
    // Closing every window ends the event loop; aboutToQuit then stores the state.
    QApplication::closeAllWindows();
    quitApplication();
    return true;
}

void VLAppDelegate::quitApplication() {
    reportStoppedStep();
    QCoreApplication::quit();
}

void VLAppDelegate::reportStoppedStep() {
    // A step the quit stopped part-way: the files it did not reach are named where the program
    // was started from, and the exit status says the quit cut it short. A terminal gone meanwhile
    // fails the write (the program's SIGPIPE handler keeps a closed pipe from ending it), and
    // the quit goes on all the same.
    const QString report = quitGuard_ ? quitGuard_->stoppedStepReport() : QString();
    if (report.isEmpty() || std::exchange(reportedStoppedStep_, true))
        return;
    const QByteArray bytes = report.toLocal8Bit();
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t now = ::write(STDERR_FILENO, bytes.constData() + written,
                                    std::size_t(bytes.size() - written));
        if (now < 0 && errno == EINTR)
            continue;
        if (now <= 0)
            break;
        written += now;
    }
}

void VLAppDelegate::settleWhileEndingUnderneath() {
    if (quitGuard_)
        quitGuard_->settleWhileEndingUnderneath();
    services_.preferences.synchronize();
    reportStoppedStep();
}

int VLAppDelegate::exitStatus() const {
    return quitGuard_ ? quitGuard_->exitStatus() : 0;
}

bool VLAppDelegate::commitData(bool mayInteract) {
    // Without leave to ask, nothing is decided for the user here: the edits stay unsaved and
    // the kept undo bytes stay; the window's close asks when the session ends the program.
    return !mayInteract || !quitGuard_ || quitGuard_->mayQuit();
}

void VLAppDelegate::openURLs(const QList<QUrl>& urls, bool add) {
    QStringList paths;
    for (const QUrl& url : urls) paths.append(url.toLocalFile());
    const QList<QUrl> existing = existingFileURLs(paths);
    if (!existing.isEmpty())
        openQueue_->openURLs(existing, add);
    if (mainWindow_) {
        mainWindow_->show();
        mainWindow_->raise();
        mainWindow_->activateWindow();
    }
    // A dialog open meanwhile stays in front with the keyboard: the files wait until it closes.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

void VLAppDelegate::setSingleInstance(VLSingleInstance* instance) {
    if (instance)
        connect(instance, &VLSingleInstance::openRequested, this, &VLAppDelegate::openURLs);
}

void VLAppDelegate::saveApplicationState() {
    std::optional<QVariantMap> state;
    if (mainWindow_) {
        mainWindow_->saveWindowState();
        state = mainWindow_->encodeWindowState();
    }
    ::saveApplicationState(services_.preferences, state);
    services_.preferences.synchronize();
}

void VLAppDelegate::applicationWillTerminate() {
    if (terminated_)
        return;
    terminated_ = true;
    std::optional<QVariantMap> state;
    if (mainWindow_) {
        state = mainWindow_->encodeWindowState();
        services_.preferences.setValue(
            QString::fromLatin1(VLMainWindowController::windowAutosaveName),
            mainWindow_->saveGeometry());
    }
    VLFilePresenterRegistry& registry = services_.registry;
    saveStateOnQuit(services_.preferences, services_.bookmarks, state,
                    [&registry] { registry.removeAllFilePresenters(); });
}

QString VLAppDelegate::acknowledgementsPath() {
    // Installed beside the program: <prefix>/bin/velora and <prefix>/share/velora/.
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                         QStringLiteral("/../share/velora/Acknowledgements.txt"));
    return QFileInfo::exists(path) ? path : QString();
}

void VLAppDelegate::showAcknowledgements() {
    const QString path = acknowledgementsPath();
    if (!path.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void VLAppDelegate::checkForUpdates() {
    QMessageBox box(QMessageBox::Information, tr("Check for Updates"),
                    tr("Velora is updated by your package manager."), QMessageBox::Ok,
                    mainWindow_.get());
    box.setInformativeText(
        tr("Install updates the way you installed Velora, for example with your system's "
           "software updates."));
    box.setAccessibleName(tr("Check for Updates"));
    // An informational alert shows the application's icon.
    box.setIconPixmap(vlApplicationIcon().pixmap(64, 64));
    box.exec();
}

void VLAppDelegate::registerApplicationCommands() {
    VLMainViewController& hub = mainWindow_->hub();
    const auto always = [] { return true; };
    hub.registerCommand(
        QStringLiteral("terminate:"), [this](const VLCommandSender&) { terminate(); }, always);
    hub.registerCommand(
        QStringLiteral("showAcknowledgements:"),
        [this](const VLCommandSender&) { showAcknowledgements(); },
        [] { return !acknowledgementsPath().isEmpty(); });
    hub.registerCommand(
        QStringLiteral("checkForUpdates:"), [this](const VLCommandSender&) { checkForUpdates(); },
        always);
    // The preferences window is one of the named windows; the item stays disabled until a
    // factory for it is registered.
    hub.registerCommand(
        QStringLiteral("showPreferences:"),
        [&hub](const VLCommandSender&) { hub.showWindow(QStringLiteral("Preferences")); },
        [&hub] { return hub.hasWindowFactory(QStringLiteral("Preferences")); });
    hub.registerCommand(
        QStringLiteral("orderFrontStandardAboutPanel:"),
        [this](const VLCommandSender&) {
            QMessageBox::about(mainWindow_.get(), tr("About Velora"),
                               tr("<b>Velora</b> %1<br>A tag editor for audio files.")
                                   .arg(QCoreApplication::applicationVersion()));
        },
        always);
}
