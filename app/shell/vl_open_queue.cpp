/*
 * Carries files from outside the window into the hub's load: the start-up folder at launch, and
 * requests that pass through VLOpenQueue. Each request appends to queuedFiles_ and reaches
 * openQueuedFiles either through the one-shot timer or directly. openQueuedFiles checks the hub's
 * mayOpenNow and tries the operation lock, and reschedules itself every retryDelay while either
 * refuses. Once it holds the lock it makes the queued URLs canonical, expands any playlists, gets
 * access URLs from the bookmark service and passes the lock with the files to loadFiles. The add
 * flag of the latest request applies to the whole batch.
 */
#include "shell/vl_open_queue.h"

#include <QFileInfo>
#include <QMimeData>
#include <QTimer>

#include "commands/vl_undoable_command.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_urls.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"
#include "shell/vl_playlist_reader.h"

namespace {

class QtOneShotTimer final : public VLOneShotTimer {
public:
    // Single-shot, so each start fires at most once; starting an active QTimer restarts it, which
    // gives the rule that a start replaces any pending shot.
    QtOneShotTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The action may start the timer again: take it out first.
            auto action = std::move(action_);
            // A moved-from std::function is left in an unspecified state, so it is cleared
            // explicitly; a later isPending or cancel then finds no stale action.
            action_ = nullptr;
            if (action)
                action();
        });
    }
    void start(std::chrono::milliseconds delay, std::function<void()> action) override {
        action_ = std::move(action);
        timer_.start(delay);
    }
    // Dropping the action as well means a cancelled timer keeps none of the captured state alive.
    void cancel() override {
        timer_.stop();
        action_ = nullptr;
    }
    bool isPending() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> action_;
};

QList<QUrl> canonicalForms(const QList<QUrl>& urls) {
    QList<QUrl> canonical;
    canonical.reserve(urls.size());
    for (const QUrl& url : urls) canonical.append(canonicalFileURL(url));
    return canonical;
}

}  // namespace

std::unique_ptr<VLOneShotTimer> makeQtOneShotTimer() {
    return std::make_unique<QtOneShotTimer>();
}

QList<QUrl> startupFolderURLs(Preferences& preferences) {
    QList<QUrl> urls;
    // previous reuses the URLs remembered from the last run; fixed takes one stored URL; none
    // opens nothing and clears the remembered list.
    switch (startupFolderType(preferences)) {
        case VLStartupFolderType::previous:
            urls = preferences.lastOpenURLs();
            break;
        case VLStartupFolderType::fixed: {
            const QVariant stored =
                preferences.object(QString::fromLatin1(vlprefkey::startupFolderFixedURL));
            const QUrl url(stored.toString(), QUrl::StrictMode);
            // The stored value must be a non-empty string that parses strictly to a valid URL;
            // otherwise the remembered URLs are cleared and nothing opens.
            if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty() &&
                url.isValid()) {
                urls = {url};
                break;
            }
            preferences.setLastOpenURLs({});
            return {};
        }
        case VLStartupFolderType::none:
            preferences.setLastOpenURLs({});
            return {};
    }
    // Only local paths that still exist survive, so a setting that names only deleted or remote
    // folders yields an empty list and no load.
    QList<QUrl> existing;
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
            existing.append(canonicalFileURL(url));
    }
    return existing;
}

bool openStartupFolder(Preferences& preferences, bool isApplicationOpenFile, VLLoadTarget* hub,
                       VLFileBookmarkService& bookmarks, const VLErrorService& errors) {
    // A launch made to open files takes precedence over the start-up folder.
    if (isApplicationOpenFile || !hub)
        return false;
    const QList<QUrl> urls = startupFolderURLs(preferences);
    // The lock is only tried and never waited on; after a successful tryAcquire the lock belongs
    // to loadFiles, which releases it.
    if (urls.isEmpty() || !hub->operationLock().tryAcquire())
        return false;
    const VLExpandedURLs expanded = expandPlaylists(urls, bookmarks, errors);
    QList<QUrl> accessURLs;
    for (const QUrl& url : expanded.urls) {
        // Only URLs whose access actually started go into accessURLs; the load still receives
        // every expanded URL.
        const VLFileBookmarkService::Access access = bookmarks.startAccess(url);
        if (access.started)
            accessURLs.append(access.url);
    }
    // false: the start-up folder replaces the list instead of adding to it.
    hub->loadFiles(expanded.urls, accessURLs, false, expanded.keepListOrder);
    return true;
}

VLOpenQueue::VLOpenQueue(std::unique_ptr<VLOneShotTimer> timer, VLFileBookmarkService& bookmarks,
                         const VLErrorService& errors)
    : timer_(std::move(timer)), bookmarks_(bookmarks), errors_(errors) {}

void VLOpenQueue::openURLs(const QList<QUrl>& urls, bool add) {
    // Cancelling and then restarting pushes the shot back: requests 400 ms apart at 0, 400 and 800
    // ms all open together at 1800 ms.
    timer_->cancel();
    // Overwritten rather than combined, so the flag of the last request decides for files queued
    // earlier.
    isQueuedAdd_ = add;
    queuedFiles_.append(urls);
    timer_->start(collectionDelay, [this] { openQueuedFiles(); });
}

void VLOpenQueue::openNow(const QList<QUrl>& urls, bool add) {
    isQueuedAdd_ = add;
    queuedFiles_.append(urls);
    openQueuedFiles();
}

void VLOpenQueue::openQueuedFiles() {
    if (!hub_ || queuedFiles_.isEmpty())
        return;
    // On refusal nothing is taken from the queue, and a retry is scheduled with the same files and
    // flag.
    if (!hub_->mayOpenNow() || !hub_->operationLock().tryAcquire()) {
        timer_->start(retryDelay, [this] { openQueuedFiles(); });
        return;
    }
    // The queue is taken and cleared before the hub receives the files, so requests that arrive
    // later start a new batch.
    const QList<QUrl> files = canonicalForms(queuedFiles_);
    const bool add = isQueuedAdd_;
    queuedFiles_.clear();
    isQueuedAdd_ = false;
    const VLExpandedURLs expanded = expandPlaylists(files, bookmarks_, errors_);
    const QList<QUrl> accessURLs = bookmarks_.grantAccess(expanded.urls);
    hub_->loadFiles(expanded.urls, accessURLs, add, expanded.keepListOrder);
}

void openServicesRequest(const QMimeData* data, bool add, VLOpenQueue& queue) {
    // Null data, data without URLs or an empty URL list leaves the queue untouched.
    if (!data || !data->hasUrls())
        return;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty())
        return;
    queue.openNow(urls, add);
}
