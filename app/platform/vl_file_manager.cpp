/*
 * Shows the given files in the desktop's file manager through an asynchronous D-Bus ShowItems
 * call. If the session bus is not connected, or the call fails, it falls back to opening the
 * folder of the first file.
 */
#include "platform/vl_file_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>

namespace {

// The absolute folder that holds the file; for example, "/music/a.mp3" gives "/music".
QUrl folderOf(const QUrl& fileURL) {
    return QUrl::fromLocalFile(QFileInfo(fileURL.toLocalFile()).absolutePath());
}

}  // namespace

void showInFileManager(const QList<QUrl>& fileURLs, QObject* context, VLOpenFolder openFolder) {
    if (fileURLs.isEmpty())
        return;
    if (!openFolder)
        openFolder = [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
    const QUrl folder = folderOf(fileURLs.front());

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes the list of item URIs and a startup id, which is left empty here.
    call << QUrl::toStringList(fileURLs, QUrl::FullyEncoded) << QString();
    // The watcher's parent is `context`, so it is deleted with `context`, and the fallback then
    // never runs.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, openFolder](QDBusPendingCallWatcher*) {
                         // An error reply, such as no service owning the name, falls back to
                         // opening the folder.
                         if (watcher->isError())
                             openFolder(folder);
                         watcher->deleteLater();
                     });
}
