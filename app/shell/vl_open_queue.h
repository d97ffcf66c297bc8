// The roads by which files reach the list from outside the window: the start-up folder, the
// files handed over by a second start (collected and opened together once requests pause for a
// second) and those opened at once (the command line of the first start, the services road).
//
// All of it runs on the main thread and only tries the operation lock: a busy lock or an open
// dialog opens nothing yet and never blocks; the files open once both are free.
#pragma once

#include <QList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

#include "settings/vl_startup_folder_type.h"

class QMimeData;
class Preferences;
class VLErrorService;
class VLFileBookmarkService;
class VLOperationLock;

// A one-shot timer on the main thread, replaceable in tests.
class VLOneShotTimer {
public:
    virtual ~VLOneShotTimer() = default;
    // Replaces any pending shot.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> action) = 0;
    virtual void cancel() = 0;
    virtual bool isPending() const = 0;
};

// A QTimer on the calling thread's event loop.
std::unique_ptr<VLOneShotTimer> makeQtOneShotTimer();

// What the roads need of the hub.
class VLLoadTarget {
public:
    virtual ~VLLoadTarget() = default;
    virtual VLOperationLock& operationLock() = 0;
    // Whether files handed over may open now; while not (a dialog is open, the lock is taken)
    // they wait.
    virtual bool mayOpenNow() const { return true; }
    // Loads the files and folders; the caller holds the lock and the load releases it. A load
    // that replaces the list deselects every row first.
    virtual void loadFiles(const QList<QUrl>& urls, const QList<QUrl>& accessURLs, bool add,
                           bool keepOrder) = 0;
};

// The folders the start-up folder setting names, those that exist, in canonical form.
QList<QUrl> startupFolderURLs(Preferences& preferences);

// Opens the start-up folder unless the launch was made to open files, the hub is missing, or
// the lock is taken. Answers whether a load was started.
bool openStartupFolder(Preferences& preferences, bool isApplicationOpenFile, VLLoadTarget* hub,
                       VLFileBookmarkService& bookmarks, const VLErrorService& errors);

// The queue of files handed over from outside.
class VLOpenQueue {
public:
    static constexpr std::chrono::milliseconds collectionDelay{1000};

    VLOpenQueue(std::unique_ptr<VLOneShotTimer> timer, VLFileBookmarkService& bookmarks,
                const VLErrorService& errors);

    // The hub, once its view exists; none until then (the queue then keeps its files).
    void setHub(VLLoadTarget* hub) { hub_ = hub; }

    // A request: the files are queued and the whole queue opens one second after the last
    // request; `add` (the add flag of the latest request) decides for the whole queue.
    void openURLs(const QList<QUrl>& urls, bool add);
    // Queues the files and opens the queue at once, leaving a pending shot alone (it then finds
    // the queue empty).
    void openNow(const QList<QUrl>& urls, bool add);
    // Opens the queue: nothing without a hub or files. While the hub may not open them (a dialog
    // is open, the lock is taken) the files and the add flag stay queued, and the queue tries
    // again every `retryDelay` until they open: a request is never dropped, and never replaces
    // the list under a dialog.
    void openQueuedFiles();
    static constexpr std::chrono::milliseconds retryDelay{250};

    const QList<QUrl>& queuedFiles() const { return queuedFiles_; }
    bool isQueuedAdd() const { return isQueuedAdd_; }

private:
    std::unique_ptr<VLOneShotTimer> timer_;
    VLFileBookmarkService& bookmarks_;
    const VLErrorService& errors_;
    VLLoadTarget* hub_ = nullptr;
    QList<QUrl> queuedFiles_;
    bool isQueuedAdd_ = false;
};

// The services road: the URLs the data carries are queued and opened at once, added to the list
// when `add` (the add modifier held). Data without URLs opens nothing.
void openServicesRequest(const QMimeData* data, bool add, VLOpenQueue& queue);
