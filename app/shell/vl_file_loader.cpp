#include "shell/vl_file_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <cstring>
#include <vector>

#include "base/vl_bridge_qt.h"
#include "base/vl_path_key.h"
#include "commands/vl_undoable_command.h"
#include "core/private_folder.h"
#include "model/vl_metadata_service.h"
#include "model/vl_progress.h"
#include "platform/vl_error_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_urls.h"
#include "platform/vl_serial_queue.h"
#include "settings/preferences.h"

namespace {

QStringList components(const QString& path) {
    return QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString localPath(const QUrl& url) {
    return QDir::cleanPath(url.toLocalFile());
}

QString tr(const char* text) {
    return QCoreApplication::translate("VLFileLoader", text);
}

// What became of one song whose kept new version the load's sweep left beside it.
QString keptVersionSentence(const swept_kept_version& swept) {
    const QFileInfo song(vlbridge::fromEnginePath(swept.item_path));
    const QString name = song.fileName();
    const QString folder = song.absoluteDir().dirName();
    const QString kept = vlbridge::fromEnginePath(swept.kept.path);
    const QString cause = QString::fromLocal8Bit(std::strerror(swept.kept.error));
    if (swept.kept.why == kept_because::incomplete)
        return tr("A write into the song \"%1\" in folder \"%2\" stopped and could not be "
                  "finished (%3). Velora kept its new version in \"%4\"; the song holds part of "
                  "it.")
            .arg(name, folder, cause, kept);
    if (swept.kept.error != 0)
        return tr("The song \"%1\" in folder \"%2\" could not be compared with its new version "
                  "after a write into it stopped (%3). Velora kept its new version in \"%4\"; "
                  "the song was left as it is.")
            .arg(name, folder, cause, kept);
    return tr("The song \"%1\" in folder \"%2\" was changed by another program after a write "
              "into it stopped. Velora kept its new version in \"%3\"; the song was left as the "
              "other program made it.")
        .arg(name, folder, kept);
}

}  // namespace

VLError keptNewVersionsNote(const std::vector<swept_kept_version>& kept) {
    QStringList sentences;
    QStringList paths;
    for (const swept_kept_version& swept : kept) {
        sentences.append(keptVersionSentence(swept));
        paths.append(vlbridge::fromEnginePath(swept.item_path + " -> " + swept.kept.path));
    }
    VLError note;
    note.localizedDescription = sentences.join(QStringLiteral("\n\n"));
    note.recoverySuggestion =
        tr("Until its new version is taken away, Velora writes nothing else into the song.");
    note.fullDescription = QStringLiteral("FileLoader.sweep(keptNewVersions: [%1])")
                               .arg(paths.join(QStringLiteral(", ")));
    return note;
}

bool isWatched(const QUrl& url, const QList<QUrl>& watchedURLs) {
    const QStringList candidate = components(url.adjusted(QUrl::NormalizePathSegments).path());
    for (const QUrl& watched : watchedURLs) {
        if (watched.isEmpty())
            continue;
        const QStringList watcher = components(watched.path());
        if (watcher.size() <= candidate.size() &&
            std::equal(watcher.cbegin(), watcher.cend(), candidate.cbegin()))
            return true;
    }
    return false;
}

void registerFilePresenters(const QList<QUrl>& urls, bool isAdd, VLLoadHost& host,
                            Preferences& preferences) {
    for (const QUrl& url : urls) {
        if (isAdd && isWatched(url, host.watchedURLs()))
            continue;
        // A folder's URL ends in "/", also when the caller's did not: that is how the watched
        // folders are told from files below.
        host.addWatcher(url.isLocalFile() ? fileURLForPath(localPath(url))
                                          : url.adjusted(QUrl::NormalizePathSegments));
    }
    QList<QUrl> folders;
    for (const QUrl& watched : host.watchedURLs()) {
        if (watched.path().endsWith(QLatin1Char('/')))
            folders.append(watched);
    }
    preferences.setLastOpenURLs(folders);
}

// What the worker and the completions share; the loader may go while a load still runs.
struct VLFileLoader::Shared {
    VLLoadHost& host;
    VLMetadataService& model;
    Preferences& preferences;
    VLFileBookmarkService& bookmarks;
    // Read and cleared on the main thread only: the host is not called once the loader is gone.
    bool hostAlive = true;
};

VLFileLoader::VLFileLoader(VLLoadHost& host, VLMetadataService& model, Preferences& preferences,
                           VLFileBookmarkService& bookmarks)
    : shared_(std::make_shared<Shared>(Shared{host, model, preferences, bookmarks})),
      queue_(std::make_unique<VLSerialQueue>(QString::fromLatin1(VLBundleIdentifier) +
                                             QStringLiteral(".LoadFilesQueue"))) {}

VLFileLoader::~VLFileLoader() {
    shared_->hostAlive = false;
}

void VLFileLoader::loadFiles(const VLLoadRequest& request, std::shared_ptr<VLProgress> progress) {
    progress->setTotalUnitCount(-1);
    progress->setCompletedUnitCount(0);
    queue_->async([shared = shared_, request, progress] { runWorker(shared, request, progress); });
}

void VLFileLoader::runWorker(const std::shared_ptr<Shared>& shared, const VLLoadRequest& request,
                             const std::shared_ptr<VLProgress>& progress) {
    VLMetadataService& model = shared->model;

    // The watchers are replaced on the main thread while this thread goes on: closing the old
    // watches and walking the new folders for theirs takes as long as enumerating a large
    // folder. Main-thread work runs in the order it was sent, so they are in place before the
    // completion runs, also after a cancel.
    vlmain::post([shared, urls = request.urls, isAdd = request.isAdd] {
        if (!shared->hostAlive)
            return;
        if (!isAdd)
            shared->host.removeAllWatchers();
        registerFilePresenters(urls, isAdd, shared->host, shared->preferences);
    });
    if (!request.isAdd)
        model.removeAll();

    QStringList paths;
    for (const QUrl& url : request.urls) paths.append(localPath(url));
    std::vector<swept_kept_version> kept;
    QStringList found = VLMetadataService::enumerateFolder(paths, progress.get(), &kept);

    QList<QUrl> filesToSelect;
    if (request.autoSelect) {
        for (const QString& path : found) filesToSelect.append(QUrl::fromLocalFile(path));
    }
    if (request.isAdd) {
        const auto snapshot = model.snapshot();
        found.removeIf([&snapshot](const QString& path) {
            return snapshot->filePathsToModelIndexes.contains(vlpath::key(path));
        });
    }

    const qsizetype total = found.size();
    vlmain::post([progress, total] { progress->setTotalUnitCount(total); });
    model.loadFiles(found, progress.get(), request.keepListOrder);
    for (const QUrl& url : request.accessedURLs) shared->bookmarks.stopAccess(url);
    vlmain::post([progress] {
        progress->setCompletedUnitCount(0);
        progress->setTotalUnitCount(-1);
    });
    if (model.isFiltered())
        model.filter(model.filterString());

    vlmain::post([shared, autoSelect = request.autoSelect, filesToSelect,
                  keepListOrder = request.keepListOrder, kept = std::move(kept)] {
        if (!shared->hostAlive)
            return;
        VLLoadHost& host = shared->host;
        host.clearUndoHistory();
        if (autoSelect)
            host.setPreviousSelectedItemURLs(filesToSelect);
        host.refreshSorting(keepListOrder);
        host.operationLock().release();
        host.endProgressSheet();
        // Told once the list is there, as only the user can choose between the two versions.
        if (!kept.empty())
            VLErrorService().presentError(keptNewVersionsNote(kept));
    });
}
