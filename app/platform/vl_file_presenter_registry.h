// The folder-watching service: the list of registered file presenters (vl_file_presenter.h) and
// the watches that feed them. On Linux it is one inotify instance: a watch on every folder below
// a watched folder (inotify does not recurse), a move told by the paired "moved from" and "moved
// to" events of one cookie, and each watched item's own new place read from an O_PATH descriptor
// held on it, which follows the item wherever it goes. Watched files are watched like folders.
//
// Callbacks reach the presenters on the thread of the registry (the main thread for the shared
// one) from its event loop. Presenters are registered one by one and removed all together; a
// moved item stays watched under its new path.
//
// Thread: the registry's own (main) thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <memory>
#include <vector>

#include "platform/vl_file_presenter.h"

class VLFilePresenterRegistry : public QObject {
    Q_OBJECT

public:
    // The registry of the application, made on first use on the main thread and owned by the
    // application object.
    static VLFilePresenterRegistry& shared();

    explicit VLFilePresenterRegistry(QObject* parent = nullptr);
    ~VLFilePresenterRegistry() override;

    // Registers the presenter and starts watching its item (a folder with everything below it);
    // an item that cannot be watched (missing, out of watches) stays registered and unwatched.
    VLFilePresenter& addFilePresenter(std::unique_ptr<VLFilePresenter> presenter);
    // Unregisters every presenter and ends every watch.
    void removeAllFilePresenters();

    // The registered presenters and their presented URLs, in the order of registration.
    std::vector<const VLFilePresenter*> filePresenters() const;
    QList<QUrl> presentedItemURLs() const;
    bool isEmpty() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
