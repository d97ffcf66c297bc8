// Loading folders into the model, reading loaded files again, and the order of the rows.
#include <fts.h>
#include <sys/stat.h>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <QFile>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <unordered_map>
#include <utility>

#include "base/vl_bridge_qt.h"
#include "base/vl_path_key.h"
#include "base/vl_unicode.h"
#include "bridge/cvl_audio_file.h"
#include "core/private_folder.h"
#include "format/vl_formatter_service.h"
#include "model/vl_collation.h"
#include "model/vl_metadata_service.h"
#include "model/vl_parallel.h"
#include "model/vl_progress.h"
#include "settings/preferences.h"

// What a load or reload reads once for all its files, and a formatter of the file-information
// fields for each of its threads.
struct VLMetadataService::LoadContext {
    std::int64_t readMask = 0;
    int threads = 1;
    std::vector<VLFileInfoFormatter> fileInfo;
};

namespace {

// ---- Collecting files --------------------------------------------------------------------------

class FileCollector {
public:
    FileCollector(const VLProgress* progress, std::vector<swept_kept_version>* keptForUser)
        : progress_(progress), keptForUser_(keptForUser) {}

    bool isCancelled() const { return progress_ && progress_->isCancelled(); }

    void addIfSupported(const QString& path) {
        if (!VLMetadataService::supportedAudioExtensions().contains(vlpath::lowerExtension(path)))
            return;
        if (!seen_.contains(path)) {
            seen_.insert(path);
            files_.append(path);
        }
    }

    // Every entry below the folder, depth first in the file system's order; links are not
    // followed (a link to a folder is an entry like a file), so no loop can hold the walk. The
    // program's own private folders (core/private_folder.h), known by their markers, hold no
    // songs of the user's: they are not listed, and they and their markers are noted for
    // removeLeftovers. Returns false when cancelled.
    bool walk(const QString& folder) {
        QByteArray root = QFile::encodeName(vlpath::withoutTrailingSlash(folder));
        char* roots[] = {root.data(), nullptr};
        FTS* tree =
            fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_NOSTAT | FTS_COMFOLLOW, nullptr);
        if (!tree)
            return true;
        bool finished = true;
        while (FTSENT* entry = fts_read(tree)) {
            if (entry->fts_level == FTS_ROOTLEVEL || entry->fts_info == FTS_DP)
                continue;
            if (isCancelled()) {
                finished = false;
                break;
            }
            if (entry->fts_info == FTS_ERR)
                continue;
            const QByteArray path(entry->fts_path, entry->fts_pathlen);
            const std::string name(entry->fts_name, entry->fts_namelen);
            if (entry->fts_info == FTS_D && IsPrivateFolder(path.toStdString())) {
                // A copy that a move is still making, or a save's passing place: the source
                // and the song are whole elsewhere, so nothing in it is listed.
                fts_set(tree, entry, FTS_SKIP);
                leftovers_.push_back(path);
                continue;
            }
            if (entry->fts_info != FTS_D && IsPrivateFolderMarkerName(name))
                leftovers_.push_back(path);
            addIfSupported(QFile::decodeName(path));
        }
        fts_close(tree);
        return finished;
    }

    // Removes what the walks met that no running instance owns: a private folder of a write,
    // copy or move that a process killed part-way left, or a marker whose folder is gone, with
    // the checks of the clean-up that runs beside every write. A folder kept for the user after
    // a failed replacement stays, as does everything else; a new version kept for the user is
    // noted for the caller.
    void removeLeftovers() {
        for (const QByteArray& path : std::exchange(leftovers_, {})) {
            const qsizetype slash = path.lastIndexOf('/');
            RemoveStalePrivateEntry(path.left(slash).toStdString(),
                                    path.mid(slash + 1).toStdString(), keptForUser_);
        }
    }

    QStringList take() { return std::move(files_); }

private:
    const VLProgress* progress_;
    std::vector<swept_kept_version>* keptForUser_;
    QStringList files_;
    QSet<QString> seen_;
    std::vector<QByteArray> leftovers_;
};

enum class EntryKind { missing, folder, other };

// Folders are told by stat, so a link the user gave to a folder opens that folder.
EntryKind kindOf(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    struct stat status {};
    if (::stat(bytes.constData(), &status) == 0)
        return S_ISDIR(status.st_mode) ? EntryKind::folder : EntryKind::other;
    return ::lstat(bytes.constData(), &status) == 0 ? EntryKind::other : EntryKind::missing;
}

// ---- Reading files -----------------------------------------------------------------------------

// Hands the finished count to the progress now and then rather than for every file.
class ProgressBatch {
public:
    explicit ProgressBatch(VLProgress* progress) : progress_(progress) {}
    ~ProgressBatch() { flush(); }

    void add() {
        if (!progress_)
            return;
        ++pending_;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastFlush_ >= std::chrono::milliseconds(20)) {
            flush();
            lastFlush_ = now;
        }
    }

    void flush() {
        if (progress_ && pending_ > 0)
            progress_->incrementCompleted(pending_);
        pending_ = 0;
    }

private:
    VLProgress* progress_;
    std::int64_t pending_ = 0;
    std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
};

// Runs read(index, thread) for the files in order on `threads` threads until cancelled; the
// results of the files handed out, which are always a prefix of the list.
template <typename Result>
std::vector<Result> readAll(std::size_t count, int threads, VLProgress* progress,
                            const std::function<Result(std::size_t, int)>& read) {
    std::vector<std::optional<Result>> readings(count);
    std::vector<std::unique_ptr<ProgressBatch>> batches;
    for (int i = 0; i < threads; ++i) batches.push_back(std::make_unique<ProgressBatch>(progress));
    const std::size_t done = vlparallel::forEachInOrder(
        count, threads, [progress] { return progress && progress->isCancelled(); },
        [&](std::size_t index, int worker) {
            readings[index].emplace(read(index, worker));
            batches[std::size_t(worker)]->add();
        });
    batches.clear();  // hands over what is left
    std::vector<Result> results;
    results.reserve(done);
    for (std::size_t i = 0; i < done; ++i) results.push_back(std::move(*readings[i]));
    return results;
}

// The URL texts' byte order, stable.
QStringList inUrlOrder(const QStringList& paths) {
    std::vector<std::pair<QByteArray, qsizetype>> keyed;
    keyed.reserve(std::size_t(paths.size()));
    for (qsizetype i = 0; i < paths.size(); ++i) keyed.emplace_back(vlpath::urlText(paths[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList ordered;
    ordered.reserve(paths.size());
    for (const auto& [key, i] : keyed) ordered.append(paths[i]);
    return ordered;
}

// ---- Sorting -----------------------------------------------------------------------------------

using vlcollation::makeCollator;

std::string sortKey(const icu::Collator& collator, const QString& text) {
    const icu::UnicodeString unicode = vlunicode::alias(text);
    std::string key(64, '\0');
    int32_t length =
        collator.getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    if (length > int32_t(key.size())) {
        key.resize(std::size_t(length));
        length = collator.getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), length);
    }
    key.resize(std::size_t(std::max(length, 0)));
    return key;
}

// One collation key per record of the full list, by record.
std::unordered_map<const void*, std::string> sortKeys(const std::vector<CVLMetaData>& metas,
                                                      const QString& format) {
    std::vector<std::string> keys(metas.size());
    const int threads = vlparallel::threadCount(0, metas.size() / 256 + 1);
    std::vector<std::unique_ptr<icu::Collator>> collators;
    const auto prototype = makeCollator();
    for (int i = 0; i < threads && prototype; ++i) collators.emplace_back(prototype->clone());
    const VLFormatterService formatter;
    vlparallel::forEachInOrder(metas.size(), threads, nullptr, [&](std::size_t i, int worker) {
        const QString text = formatter.format(format, metas[i]);
        keys[i] =
            collators.empty() ? text.toStdString() : sortKey(*collators[std::size_t(worker)], text);
    });
    std::unordered_map<const void*, std::string> byRecord;
    byRecord.reserve(metas.size());
    for (std::size_t i = 0; i < metas.size(); ++i)
        byRecord.emplace(metas[i].cpp().get(), std::move(keys[i]));
    return byRecord;
}

void sortByKeys(std::vector<CVLMetaData>& list,
                const std::unordered_map<const void*, std::string>& keys, bool ascending) {
    std::vector<std::pair<const std::string*, CVLMetaData>> keyed;
    keyed.reserve(list.size());
    static const std::string none;
    for (CVLMetaData& meta : list) {
        const auto found = keys.find(meta.cpp().get());
        keyed.emplace_back(found != keys.end() ? &found->second : &none, std::move(meta));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? *a.first < *b.first : *b.first < *a.first;
    });
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].second);
}

// Fisher-Yates with the system's random source.
void shuffle(std::vector<CVLMetaData>& list) {
    if (list.size() < 2)
        return;
    std::random_device device;
    std::mt19937_64 random((std::uint64_t(device()) << 32) ^ std::uint64_t(device()));
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        std::uniform_int_distribution<std::size_t> pick(i, list.size() - 1);
        std::swap(list[i], list[pick(random)]);
    }
}

VLSortedOrder computeOrder(const VLModelSnapshot& snapshot, const QString& key, bool ascending) {
    VLSortedOrder order{snapshot.generation, snapshot.metadatas, snapshot.metadatasFiltered};
    if (key == VLMetadataService::randomizeSortKey()) {
        shuffle(order.metadatas);
        shuffle(order.metadatasFiltered);
        return order;
    }
    const auto keys = sortKeys(order.metadatas, key);
    sortByKeys(order.metadatas, keys, ascending);
    sortByKeys(order.metadatasFiltered, keys, ascending);
    return order;
}

}  // namespace

// ---- VLMetadataService -------------------------------------------------------------------------

QStringList VLMetadataService::enumerateFolder(const QStringList& paths, const VLProgress* progress,
                                               std::vector<swept_kept_version>* keptForUser) {
    FileCollector collector(progress, keptForUser);
    for (const QString& path : paths) {
        if (collector.isCancelled())
            break;
        switch (kindOf(path)) {
            case EntryKind::folder:
                if (!collector.walk(path)) {
                    collector.removeLeftovers();
                    return collector.take();
                }
                break;
            case EntryKind::other:
                collector.addIfSupported(path);
                break;
            case EntryKind::missing:
                break;
        }
    }
    collector.removeLeftovers();
    return collector.take();
}

VLMetadataService::LoadContext VLMetadataService::makeLoadContext(std::size_t files) {
    LoadContext context;
    context.readMask = preferences_.tagTypeMP3Read();
    context.threads = vlparallel::threadCount(loadThreads_.load(), files);
    context.fileInfo.assign(std::size_t(context.threads), VLFileInfoFormatter());
    return context;
}

void VLMetadataService::loadFiles(const QStringList& filePaths, VLProgress* progress,
                                  bool keepGivenOrder) {
    const QStringList paths = keepGivenOrder ? filePaths : inUrlOrder(filePaths);
    const WriteLock lock(*this);
    LoadContext context = makeLoadContext(std::size_t(paths.size()));
    const std::function<CVLMetaData(std::size_t, int)> readNew = [&](std::size_t i, int thread) {
        const QString& path = paths[qsizetype(i)];
        CVLMetaData meta;
        vlbridge::infoSetFilename(meta, vlpath::fileName(path));
        vlbridge::infoSetFolderpath(meta, vlpath::folderPath(path));
        const std::string enginePath = vlbridge::toEnginePath(path);
        const auto attributes = readFileAttributes(enginePath);
        if (attributes && !attributes->isRegularFile)
            return meta;  // never opened: a FIFO or device would block the engine
        const VLAudioFileResult read =
            CVLAudioFile::ReadData(enginePath, 0, context.readMask, meta, metaDataStore_);
        if (attributes)
            context.fileInfo[std::size_t(thread)].apply(*attributes, meta);
        noteReadableState(meta, read == kAudioFileDone);
        return meta;
    };
    std::vector<CVLMetaData> records =
        readAll<CVLMetaData>(std::size_t(paths.size()), context.threads, progress, readNew);

    VLModelSnapshot next = copyOfCurrent();
    next.metadatas.insert(next.metadatas.end(), std::make_move_iterator(records.begin()),
                          std::make_move_iterator(records.end()));
    next.rebuildPathIndex();
    noteFilesListedTwiceLocked(next);
    publish(std::move(next));
}

void VLMetadataService::reloadFiles(const QStringList& filePaths, VLProgress* progress) {
    const WriteLock lock(*this);
    LoadContext context = makeLoadContext(std::size_t(filePaths.size()));
    VLModelSnapshot next = copyOfCurrent();
    const auto& visible = next.visible();
    const auto& index = next.visibleIndex();

    // The record read again and the one whose place it takes; none for a path not shown.
    using Reread = std::optional<std::pair<CVLMetaData, CVLMetaData>>;
    const std::function<Reread(std::size_t, int)> readAgain = [&](std::size_t i,
                                                                  int thread) -> Reread {
        const QString& path = filePaths[qsizetype(i)];
        const auto row = index.constFind(vlpath::key(path));
        if (row == index.cend() || row.value() < 0 || row.value() >= std::int64_t(visible.size()))
            return std::nullopt;
        const CVLMetaData& old = visible[std::size_t(row.value())];
        const std::string enginePath = vlbridge::toEnginePath(path);
        const auto attributes = readFileAttributes(enginePath);
        if (attributes && !attributes->isRegularFile)
            return std::nullopt;  // never opened: a FIFO or device would block the engine
        CVLMetaData fresh;
        fresh.copy(old);
        const VLAudioFileResult read =
            CVLAudioFile::ReadData(enginePath, 0, context.readMask, fresh, metaDataStore_);
        if (attributes)
            context.fileInfo[std::size_t(thread)].apply(*attributes, fresh);
        noteReadableState(fresh, read == kAudioFileDone);
        return std::make_pair(old, fresh);
    };
    const std::vector<Reread> rereads =
        readAll<Reread>(std::size_t(filePaths.size()), context.threads, progress, readAgain);

    std::unordered_map<const void*, CVLMetaData> replacements;
    for (const Reread& reread : rereads) {
        if (reread) {
            noteNextStateLocked(reread->first, reread->second);
            noteSuccessorLocked(reread->first, reread->second);
            replacements.insert_or_assign(reread->first.cpp().get(), reread->second);
        }
    }
    if (replacements.empty())
        return;
    for (auto* list : {&next.metadatas, &next.metadatasFiltered}) {
        for (CVLMetaData& meta : *list) {
            if (const auto found = replacements.find(meta.cpp().get());
                found != replacements.end()) {
                const std::int64_t position = meta.index();
                meta = found->second;
                meta.setIndex(position);
            }
        }
    }
    noteFilesListedTwiceLocked(next);
    publish(std::move(next));
}

void VLMetadataService::sort(const QString& key, bool ascending) {
    const WriteLock lock(*this);
    const VLSortedOrder order = computeOrder(*snapshot(), key, ascending);
    VLModelSnapshot next = copyOfCurrent();
    next.metadatas = order.metadatas;
    next.metadatasFiltered = order.metadatasFiltered;
    next.rebuildPathIndex();
    publish(std::move(next));
}

VLSortedOrder VLMetadataService::sortedOrder(const QString& key, bool ascending) const {
    return computeOrder(*snapshot(), key, ascending);
}

bool VLMetadataService::publishSortedOrder(const VLSortedOrder& order) {
    const WriteLock lock(*this);
    VLModelSnapshot next = copyOfCurrent();
    if (next.generation != order.generation)
        return false;
    next.metadatas = order.metadatas;
    next.metadatasFiltered = order.metadatasFiltered;
    next.rebuildPathIndex();
    publish(std::move(next));
    return true;
}
