// Without a file manager on the session bus, "Show in File Manager" opens the folder of the first
// file instead, later and without blocking.
#include "platform/vl_file_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>

namespace {

TEST(ShowInFileManager, FallsBackToOpeningTheFolder) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()->isServiceRegistered("org.freedesktop.FileManager1"))
        GTEST_SKIP() << "a file manager answers on this session bus";
    QObject context;
    QList<QUrl> opened;
    showInFileManager({QUrl::fromLocalFile("/music/a b/x.mp3"), QUrl::fromLocalFile("/other/y")},
                      &context, [&](const QUrl& folder) { opened.push_back(folder); });
    QDeadlineTimer deadline(10000);
    while (opened.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile("/music/a b")});

    showInFileManager({}, &context, [&](const QUrl& folder) { opened.push_back(folder); });
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.size(), 1);
}

}  // namespace
