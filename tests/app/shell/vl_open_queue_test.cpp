#include "shell/vl_open_queue.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include "app/shell/shell_test_support.h"
#include "commands/vl_undoable_command.h"
#include "platform/vl_error_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"

namespace {

using namespace std::chrono_literals;

// A hub that records the loads it is asked for; the lock stays taken as a running load's would.
class RecordingHub : public VLLoadTarget {
public:
    struct Load {
        QList<QUrl> urls;
        bool add = false;
        bool keepOrder = false;
    };
    VLOperationLock& operationLock() override { return lock; }
    bool mayOpenNow() const override { return !dialogOpen; }
    void loadFiles(const QList<QUrl>& urls, const QList<QUrl>&, bool add, bool keepOrder) override {
        EXPECT_TRUE(lock.isTaken());
        loads.append({urls, add, keepOrder});
    }

    VLOperationLock lock;
    // A dialog, sheet or alert of the window is open.
    bool dialogOpen = false;
    QList<Load> loads;
};

class ShellRoads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        queue_.setHub(&hub_);
    }
    QUrl folder(const QString& name) const {
        QDir().mkpath(folder_.filePath(name));
        return QUrl::fromLocalFile(folder_.filePath(name) + "/");
    }
    QUrl file(const QString& name, const QByteArray& content = {}) const {
        QFile out(folder_.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return QUrl::fromLocalFile(out.fileName());
    }
    bool openStartup(bool isApplicationOpenFile = false) {
        return openStartupFolder(preferences_, isApplicationOpenFile, &hub_, bookmarks_, errors_);
    }
    QString key(const char* name) const { return QString::fromLatin1(name); }

    QTemporaryDir folder_;
    Preferences preferences_{folder_.filePath("Velora.ini")};
    VLFileBookmarkService bookmarks_{preferences_};
    VLErrorService errors_;
    RecordingHub hub_;
    vlshelltest::ManualClock clock_;
    VLOpenQueue queue_{clock_.makeTimer(), bookmarks_, errors_};
};

TEST_F(ShellRoads, RequestsHalfASecondApartOpenOnceInOrder) {
    const QUrl a = file("a.mp3"), b = file("b.mp3"), c = file("c.mp3");
    queue_.openURLs({a, b}, false);
    clock_.advance(500ms);
    queue_.openURLs({c}, false);
    clock_.advance(999ms);
    EXPECT_TRUE(hub_.loads.isEmpty());
    clock_.advance(1ms);
    ASSERT_EQ(hub_.loads.size(), 1);
    EXPECT_EQ(hub_.loads[0].urls, (QList<QUrl>{a, b, c}));
    EXPECT_FALSE(hub_.loads[0].add);
    EXPECT_TRUE(queue_.queuedFiles().isEmpty());
}

TEST_F(ShellRoads, TheLatestAddFlagDecides) {
    const QUrl a = file("a.mp3"), b = file("b.mp3");
    queue_.openURLs({a}, false);
    queue_.openURLs({b}, true);
    clock_.advance(1s);
    ASSERT_EQ(hub_.loads.size(), 1);
    EXPECT_TRUE(hub_.loads[0].add);

    hub_.lock.release();
    queue_.openURLs({a}, true);
    queue_.openURLs({b}, false);
    clock_.advance(1s);
    ASSERT_EQ(hub_.loads.size(), 2);
    EXPECT_FALSE(hub_.loads[1].add);
}

TEST_F(ShellRoads, ABusyLockOrAnOpenDialogKeepsTheFilesUntilBothAreFree) {
    const QUrl a = file("a.mp3"), b = file("b.mp3");
    ASSERT_TRUE(hub_.lock.tryAcquire());
    queue_.openURLs({a}, true);
    clock_.advance(1s);
    EXPECT_TRUE(hub_.loads.isEmpty());
    EXPECT_EQ(queue_.queuedFiles(), QList<QUrl>{a});
    EXPECT_TRUE(queue_.isQueuedAdd());

    // Still waiting while a dialog is open after the lock was freed; a request meanwhile joins.
    hub_.dialogOpen = true;
    hub_.lock.release();
    clock_.advance(VLOpenQueue::retryDelay * 4);
    EXPECT_TRUE(hub_.loads.isEmpty());
    queue_.openURLs({b}, true);
    clock_.advance(1s);
    EXPECT_TRUE(hub_.loads.isEmpty());
    EXPECT_FALSE(hub_.lock.isTaken());

    // Once the dialog has closed, they open together without another request.
    hub_.dialogOpen = false;
    clock_.advance(VLOpenQueue::retryDelay);
    ASSERT_EQ(hub_.loads.size(), 1);
    EXPECT_EQ(hub_.loads[0].urls, (QList<QUrl>{a, b}));
    EXPECT_TRUE(hub_.loads[0].add);
    EXPECT_TRUE(queue_.queuedFiles().isEmpty());
}

TEST_F(ShellRoads, WithoutHubTheQueueWaits) {
    queue_.setHub(nullptr);
    const QUrl a = file("a.mp3");
    queue_.openURLs({a}, false);
    clock_.advance(1s);
    EXPECT_EQ(queue_.queuedFiles(), QList<QUrl>{a});
    queue_.setHub(&hub_);
    queue_.openQueuedFiles();
    EXPECT_EQ(hub_.loads.size(), 1);
}

TEST_F(ShellRoads, OpenNowTakesThePendingFilesAlongAndTheTimerFindsNothing) {
    const QUrl a = file("a.mp3"), b = file("b.mp3");
    queue_.openURLs({a}, false);
    QMimeData data;
    data.setUrls({b});
    openServicesRequest(&data, true, queue_);
    ASSERT_EQ(hub_.loads.size(), 1);
    EXPECT_EQ(hub_.loads[0].urls, (QList<QUrl>{a, b}));
    EXPECT_TRUE(hub_.loads[0].add);
    hub_.lock.release();
    clock_.advance(1s);
    EXPECT_EQ(hub_.loads.size(), 1);

    QMimeData text;
    text.setText(b.toLocalFile());
    openServicesRequest(&text, false, queue_);
    EXPECT_EQ(hub_.loads.size(), 1);
}

TEST_F(ShellRoads, QueuedFilesAreCanonicalAndListsKeepTheirOrder) {
    const QUrl real = folder("real");
    ASSERT_TRUE(QFile::link(folder_.filePath("real"), folder_.filePath("link")));
    const QUrl list = file("list.m3u", "b.mp3\na.mp3\n");
    queue_.openNow({QUrl::fromLocalFile(folder_.filePath("link"))}, false);
    ASSERT_EQ(hub_.loads.size(), 1);
    EXPECT_EQ(hub_.loads[0].urls, QList<QUrl>{real});
    EXPECT_FALSE(hub_.loads[0].keepOrder);
    hub_.lock.release();

    queue_.openNow({list}, false);
    ASSERT_EQ(hub_.loads.size(), 2);
    EXPECT_TRUE(hub_.loads[1].keepOrder);
    EXPECT_EQ(hub_.loads[1].urls.first().fileName(), "b.mp3");
}

TEST_F(ShellRoads, StartupFolderChoice) {
    const QUrl kept = folder("kept");
    const QUrl gone = QUrl::fromLocalFile(folder_.filePath("gone") + "/");
    // Never chosen: the registered default reopens the previous folders that still exist.
    preferences_.setLastOpenURLs({gone, kept});
    EXPECT_TRUE(openStartup());
    ASSERT_EQ(hub_.loads.size(), 1);
    EXPECT_EQ(hub_.loads[0].urls, QList<QUrl>{kept});
    EXPECT_FALSE(hub_.loads[0].add);
    hub_.lock.release();

    // Launched to open files, or the lock taken: nothing, and nothing is forgotten.
    EXPECT_FALSE(openStartup(true));
    ASSERT_TRUE(hub_.lock.tryAcquire());
    EXPECT_FALSE(openStartup());
    hub_.lock.release();
    EXPECT_EQ(preferences_.lastOpenURLs().size(), 2);
    EXPECT_FALSE(openStartupFolder(preferences_, false, nullptr, bookmarks_, errors_));

    preferences_.setValue(key(vlprefkey::startupFolderType), "fixed");
    preferences_.setValue(key(vlprefkey::startupFolderFixedURL), kept.toString());
    EXPECT_TRUE(openStartup());
    EXPECT_EQ(hub_.loads.last().urls, QList<QUrl>{kept});
    hub_.lock.release();

    // "fixed" without a folder, "none", an empty text and another case all count as none.
    for (const char* type : {"fixed", "none", "", "Previous"}) {
        preferences_.setLastOpenURLs({kept});
        preferences_.setValue(key(vlprefkey::startupFolderType), QString::fromLatin1(type));
        preferences_.removeObject(key(vlprefkey::startupFolderFixedURL));
        EXPECT_FALSE(openStartup()) << type;
        EXPECT_TRUE(preferences_.lastOpenURLs().isEmpty()) << type;
    }
    EXPECT_EQ(hub_.loads.size(), 2);
    EXPECT_FALSE(hub_.lock.isTaken());
}

}  // namespace
