// The load every road into the list ends in: the worker on the loading queue replaces or extends
// the model, sets up the folder watchers, reads the files, applies the filter in force again,
// and hands over to the hub's completion on the main thread (undo history emptied, selection
// prepared, list sorted or kept in list order, operation lock released, sheet closed), then tells
// of the new versions the load's sweep kept beside their songs.
#pragma once

#include <QList>
#include <QUrl>
#include <memory>
#include <vector>

#include "platform/vl_error_service.h"

class Preferences;
class VLFileBookmarkService;
class VLMetadataService;
class VLOperationLock;
class VLProgress;
class VLSerialQueue;
struct swept_kept_version;

// The hub's side of a load. Every call comes on the main thread.
class VLLoadHost {
public:
    virtual ~VLLoadHost() = default;

    virtual VLOperationLock& operationLock() = 0;

    // The folder watchers (the watching service's registry): what they present, in order.
    virtual QList<QUrl> watchedURLs() const = 0;
    virtual void addWatcher(const QUrl& url) = 0;
    virtual void removeAllWatchers() = 0;

    // Clears the hub's command list and every undo action.
    virtual void clearUndoHistory() = 0;
    // The files the list selects after its next reload.
    virtual void setPreviousSelectedItemURLs(const QList<QUrl>& urls) = 0;
    // The list shows the new model, sorted by its sort order, or in model order with the sort
    // order cleared when `resetSortOrder`.
    virtual void refreshSorting(bool resetSortOrder) = 0;
    // Ends the progress sheet and gives it a fresh progress object.
    virtual void endProgressSheet() = 0;
};

struct VLLoadRequest {
    bool isAdd = false;
    // Files and folders, list files already expanded.
    QList<QUrl> urls;
    // "FileListAutoSelect" when the load started.
    bool autoSelect = true;
    // Keep the given order instead of sorting (a list file was expanded).
    bool keepListOrder = false;
    // Access started for this load, stopped once the files are read.
    QList<QUrl> accessedURLs;
};

// Whether a watcher covers the URL: one presents the item itself or one of its ancestor folders,
// compared by whole path components (a watched /Music/A does not cover /Music/AB).
bool isWatched(const QUrl& url, const QList<QUrl>& watchedURLs);

// Registers a watcher per URL (when adding, not for those already covered) and stores the
// watched folders (the URLs ending in "/") as "LastOpenURLs". Main thread.
void registerFilePresenters(const QList<QUrl>& urls, bool isAdd, VLLoadHost& host,
                            Preferences& preferences);

// The note after a load whose sweep kept new versions beside the songs they were written for
// (another program changed a song after a write into it stopped, or the write could not be
// finished): each song, why, and where its new version is.
VLError keptNewVersionsNote(const std::vector<swept_kept_version>& kept);

class VLFileLoader {
public:
    VLFileLoader(VLLoadHost& host, VLMetadataService& model, Preferences& preferences,
                 VLFileBookmarkService& bookmarks);
    ~VLFileLoader();

    // Starts the load; the caller holds the operation lock, which the completion releases (also
    // after a cancel). The progress bar is indeterminate until the files are counted. Main
    // thread; returns at once.
    void loadFiles(const VLLoadRequest& request, std::shared_ptr<VLProgress> progress);

    // "app.velora.Velora.LoadFilesQueue": the queue of the worker, also used to read tags again.
    VLSerialQueue& queue() { return *queue_; }

private:
    struct Shared;
    static void runWorker(const std::shared_ptr<Shared>& shared, const VLLoadRequest& request,
                          const std::shared_ptr<VLProgress>& progress);

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<VLSerialQueue> queue_;
};
