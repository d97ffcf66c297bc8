#include "model/vl_metadata_service.h"

#include <QLoggingCategory>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/vl_bridge_qt.h"
#include "base/vl_path_key.h"
#include "base/vl_unicode.h"
#include "bridge/cvl_audio_file.h"
#include "core/metadata.h"
#include "model/vl_file_info.h"
#include "settings/preferences.h"

namespace {

using RecordReplacements = std::unordered_map<const void*, CVLMetaData>;

// Puts each replacement in the place of the record it names, in both lists.
void replaceRecords(VLModelSnapshot& next, const RecordReplacements& replacements) {
    for (auto* list : {&next.metadatas, &next.metadatasFiltered}) {
        for (CVLMetaData& meta : *list) {
            if (const auto found = replacements.find(meta.cpp().get());
                found != replacements.end()) {
                const std::int64_t index = meta.index();
                meta = found->second;
                meta.setIndex(index);
            }
        }
    }
}

// A fresh record with the same contents (and list position) as `meta`.
CVLMetaData freshCopy(const CVLMetaData& meta) {
    CVLMetaData fresh;
    fresh.copy(meta);
    fresh.setIndex(meta.index());
    return fresh;
}

// How long, and how many, of this program's own moves wait for the folder watching's report.
constexpr std::chrono::seconds ownMoveMemory{60};
constexpr std::size_t ownMovesKept = 100000;

// Sets the file-information fields from the file at the path but for the file's state, which
// stays that of the record's last read: a record that only took a file's new path holds what the
// file held when it was read, and the next write reads the file again before it writes (another
// program may have changed it, as a tagger that saves a file and then renames it does).
void setMovedFileInfo(const QString& filePath, CVLMetaData& meta) {
    const bool wasRead = meta.cpp()->InfoExists(VLFileStateInfoField);
    const std::string state = meta.infoGet(VLFileStateInfoField).value_or(std::string());
    VLMetadataService::setFileInfo(filePath, meta);
    if (wasRead)
        meta.infoSet(VLFileStateInfoField, state);
    else
        meta.cpp()->InfoRemove(VLFileStateInfoField);
}

// A fresh copy of `meta` named by the path `to` (as given), with that file's dates and size.
CVLMetaData movedCopy(const CVLMetaData& meta, const QString& to) {
    CVLMetaData fresh = freshCopy(meta);
    vlbridge::infoSetFilename(fresh, vlpath::fileName(to));
    vlbridge::infoSetFolderpath(fresh, vlpath::folderPath(to));
    setMovedFileInfo(to, fresh);
    return fresh;
}

// Where the record stands in the list, by identity.
std::optional<std::int64_t> rowOf(const std::vector<CVLMetaData>& list, const CVLMetaData& meta) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const CVLMetaData& candidate) {
        return isSameRecord(candidate, meta);
    });
    if (found == list.end())
        return std::nullopt;
    return std::int64_t(found - list.begin());
}

// The folder path with the part up to its `slashesOfOldPrefix`-th "/" (the old folder, in the
// record's own form) replaced by `newPrefix`, which ends with "/".
QString movedFolderPath(const QString& folder, qsizetype slashesOfOldPrefix,
                        const QString& newPrefix) {
    qsizetype position = -1;
    for (qsizetype i = 0; i < slashesOfOldPrefix; ++i) {
        position = folder.indexOf(u'/', position + 1);
        if (position < 0)
            return newPrefix;
    }
    return newPrefix + folder.mid(position + 1);
}

}  // namespace

const QString& VLMetadataService::multipleFieldsSeparator() {
    static const QString separator = QStringLiteral("\\\\");
    return separator;
}

const QString& VLMetadataService::randomizeSortKey() {
    static const QString key = QStringLiteral("randomize");
    return key;
}

const QStringList& VLMetadataService::supportedAudioExtensions() {
    static const QStringList extensions{"aif", "aifc", "aiff", "dsf", "flac", "flc", "mp1",
                                        "mp2", "mp3",  "mp4",  "m4a", "m4b",  "m4r", "m4v",
                                        "mpc", "mp+",  "oga",  "ogg", "opus", "wav", "wv"};
    return extensions;
}

VLMetadataService& VLMetadataService::shared() {
    static VLMetadataService instance(Preferences::shared());
    return instance;
}

VLMetadataService::VLMetadataService(Preferences& preferences)
    : preferences_(preferences), current_(std::make_shared<const VLModelSnapshot>()) {
    setEngineSettings(preferences_.tagID3v2Type(), preferences_.fieldMappings());
}

VLMetadataService::~VLMetadataService() = default;

// ---- The engine's settings and the write lock --------------------------------------------------

VLMetadataService::WriteLock::WriteLock(VLMetadataService& service) : service_(service) {
    service_.writeMutex_.lock();
    {
        const std::lock_guard settingsLock(service_.engineSettingsMutex_);
        service_.handOverWaitingEngineSettings();
    }
    // Any change but the gathering step's own starts from its read-backs.
    if (!service_.gathersHere())
        service_.publishGatheredLocked();
}

VLMetadataService::WriteLock::~WriteLock() {
    // The write lock is released inside the settings lock: a setEngineSettings that finds the
    // write lock taken leaves its values waiting, and this release is then sure to see them.
    const std::lock_guard settingsLock(service_.engineSettingsMutex_);
    service_.handOverWaitingEngineSettings();
    service_.writeMutex_.unlock();
}

void VLMetadataService::handToEngine(const EngineSettings& settings) {
    CVLAudioFile::SetID3v2Type(settings.id3v2Type);
    handFieldMappingsToEngine(settings.mappings);
}

void VLMetadataService::handOverWaitingEngineSettings() {
    if (!waitingEngineSettings_)
        return;
    handToEngine(*waitingEngineSettings_);
    waitingEngineSettings_.reset();
}

void VLMetadataService::setEngineSettings(qint64 id3v2Type, const VLFieldMappingList& mappings) {
    const std::lock_guard settingsLock(engineSettingsMutex_);
    waitingEngineSettings_ = EngineSettings{id3v2Type, mappings};
    // Never waits: the holder of the write lock hands the values over when it releases it.
    if (writeMutex_.try_lock()) {
        handOverWaitingEngineSettings();
        writeMutex_.unlock();
    }
}

std::shared_ptr<const VLModelSnapshot> VLMetadataService::snapshot() const {
    const std::lock_guard lock(currentMutex_);
    if (gathered_ && gatheringThread_ == std::this_thread::get_id())
        return gathered_;
    return current_;
}

bool VLMetadataService::gathersHere() const {
    const std::lock_guard lock(currentMutex_);
    return gatheringThread_ == std::this_thread::get_id();
}

void VLMetadataService::beginGatheredReadBacks() {
    const std::lock_guard lock(currentMutex_);
    if (gatheringThread_ == std::thread::id())
        gatheringThread_ = std::this_thread::get_id();
}

void VLMetadataService::publishGatheredReadBacks() {
    if (!gathersHere())
        return;
    const WriteLock lock(*this);
    publishGatheredLocked();
}

void VLMetadataService::endGatheredReadBacks() {
    if (!gathersHere())
        return;
    const WriteLock lock(*this);
    publishGatheredLocked();
    const std::lock_guard currentLock(currentMutex_);
    gatheringThread_ = std::thread::id();
}

void VLMetadataService::publishGatheredLocked() {
    std::shared_ptr<VLModelSnapshot> gathered;
    bool own = false;
    {
        const std::lock_guard lock(currentMutex_);
        gathered = std::move(gathered_);
        own = gatheringThread_ == std::this_thread::get_id();
    }
    if (!gathered)
        return;
    // The gathering thread may still read the state it gathered: another thread publishes a copy.
    std::shared_ptr<VLModelSnapshot> next =
        own ? std::move(gathered) : std::make_shared<VLModelSnapshot>(*gathered);
    const std::lock_guard lock(currentMutex_);
    next->generation = current_->generation + 1;
    std::shared_ptr<const VLModelSnapshot> published = std::move(next);
    current_.swap(published);
}

VLModelSnapshot VLMetadataService::copyOfCurrent() const {
    return *snapshot();
}

bool VLMetadataService::isInModel(const CVLMetaData& meta) const {
    const auto current = snapshot();
    const auto& list = current->metadatas;
    const std::int64_t row = meta.index();
    if (row >= 0 && row < std::int64_t(list.size()) && isSameRecord(list[std::size_t(row)], meta))
        return true;
    return rowOf(list, meta).has_value();
}

std::optional<CVLMetaData> VLMetadataService::listedRecordOf(const CVLMetaData& meta) const {
    return listedRecordLocked(meta);
}

std::optional<CVLMetaData> VLMetadataService::listedRecordLocked(const CVLMetaData& meta) const {
    if (isInModel(meta))
        return meta;
    std::shared_ptr<meta_data::IMetaData_v2> newestRecord;
    {
        const std::lock_guard lock(successorsMutex_);
        const auto found = successors_.find(meta.cpp().get());
        if (found == successors_.end() || found->second.replaced.lock() != meta.cpp())
            return std::nullopt;
        newestRecord = found->second.newest.lock();
    }
    if (!newestRecord)
        return std::nullopt;
    const CVLMetaData newest(std::move(newestRecord));
    // The model's handle, which knows its row: found by the record's path, else by a walk.
    const auto current = snapshot();
    const auto row =
        current->filePathsToModelIndexes.constFind(vlpath::key(vlbridge::infoGetFilepath(newest)));
    if (row != current->filePathsToModelIndexes.cend() &&
        isSameRecord(current->metadatas[std::size_t(row.value())], newest))
        return current->metadatas[std::size_t(row.value())];
    if (const auto at = rowOf(current->metadatas, newest))
        return current->metadatas[std::size_t(*at)];
    return std::nullopt;
}

void VLMetadataService::noteSuccessorLocked(const CVLMetaData& replaced, const CVLMetaData& by) {
    const void* old = replaced.cpp().get();
    const void* newest = by.cpp().get();
    if (old == newest)
        return;
    const std::lock_guard lock(successorsMutex_);
    // The records that `replaced` stood for as their newest record now have `by` as theirs.
    std::vector<const void*> keys;
    if (const auto found = replacedBy_.find(old); found != replacedBy_.end()) {
        keys = std::move(found->second);
        replacedBy_.erase(found);
    }
    std::vector<const void*>& standsFor = replacedBy_[newest];
    for (const void* key : keys) {
        const auto entry = successors_.find(key);
        if (entry == successors_.end() || entry->second.replaced.expired() ||
            entry->second.newest.lock().get() != old)
            continue;
        entry->second.newest = by.cpp();
        standsFor.push_back(key);
    }
    successors_[old] = {replaced.cpp(), by.cpp()};
    standsFor.push_back(old);

    // Entries of records that nobody holds any more go now and then.
    if (successors_.size() < 2 * successorsKept_ + 1024)
        return;
    std::erase_if(successors_, [](const auto& entry) { return entry.second.replaced.expired(); });
    replacedBy_.clear();
    for (const auto& [key, entry] : successors_) {
        if (const auto record = entry.newest.lock())
            replacedBy_[record.get()].push_back(key);
    }
    successorsKept_ = successors_.size();
}

void VLMetadataService::publish(VLModelSnapshot next) {
    std::shared_ptr<const VLModelSnapshot> gathered;
    {
        const std::lock_guard lock(currentMutex_);
        next.generation = current_->generation + 1;
        // On the gathering thread, `next` was made from the gathered state, which it takes over.
        if (gatheringThread_ == std::this_thread::get_id())
            gathered = std::move(gathered_);
    }
    auto published = std::make_shared<const VLModelSnapshot>(std::move(next));
    {
        const std::lock_guard lock(currentMutex_);
        current_.swap(published);
    }
    // `published` now holds the previous snapshot, released here outside the lock.
}

// ---- Row look-ups ------------------------------------------------------------------------------

std::optional<CVLMetaData> VLMetadataService::meta(std::int64_t row) const {
    return snapshot()->visibleMeta(row);
}

std::vector<CVLMetaData> VLMetadataService::metas(const VLRowSet& rows) const {
    const auto current = snapshot();
    std::vector<CVLMetaData> result;
    for (const std::int64_t row : rows) {
        if (auto meta = current->visibleMeta(row))
            result.push_back(std::move(*meta));
    }
    return result;
}

std::optional<std::int64_t> VLMetadataService::index(const QString& filePath) const {
    const auto current = snapshot();
    const auto& index = current->visibleIndex();
    const auto found = index.constFind(vlpath::key(filePath));
    if (found == index.cend())
        return std::nullopt;
    return found.value();
}

QList<QUrl> VLMetadataService::urls(const VLRowSet& rows) const {
    QList<QUrl> result;
    for (const CVLMetaData& meta : metas(rows))
        result.append(QUrl::fromLocalFile(vlbridge::infoGetFilepath(meta)));
    return result;
}

VLRowSet VLMetadataService::indexes(const QStringList& filePaths) const {
    const auto current = snapshot();
    const auto& index = current->visibleIndex();
    VLRowSet rows;
    for (const QString& path : filePaths) {
        const auto found = index.constFind(vlpath::key(path));
        if (found != index.cend())
            rows.insert(found.value());
    }
    return rows;
}

VLTotals VLMetadataService::totals(const VLRowSet& rows) const {
    VLTotals totals;
    for (const CVLMetaData& meta : metas(rows)) {
        const QString size = vlbridge::infoGet(meta, QStringLiteral("file_size_bytes"));
        totals.sizeBytes += vlunicode::readInt64(size).value_or(0);
        totals.lengthSeconds += meta.infoGetLength();
    }
    return totals;
}

// ---- Changing the lists ------------------------------------------------------------------------

void VLMetadataService::removeMetas(const VLRowSet& rows) {
    const WriteLock lock(*this);
    VLModelSnapshot next = copyOfCurrent();
    std::vector<CVLMetaData>& visible = next.isFiltered ? next.metadatasFiltered : next.metadatas;
    std::unordered_set<const void*> removed;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (*row < 0 || *row >= std::int64_t(visible.size()))
            continue;
        removed.insert(visible[std::size_t(*row)].cpp().get());
        visible.erase(visible.begin() + *row);
    }
    if (removed.empty())
        return;
    if (next.isFiltered) {
        std::erase_if(next.metadatas,
                      [&](const CVLMetaData& meta) { return removed.contains(meta.cpp().get()); });
    }
    next.rebuildPathIndex();
    publish(std::move(next));
}

void VLMetadataService::moveMetas(const std::vector<VLRowMove>& moves) {
    const WriteLock lock(*this);
    VLModelSnapshot next = copyOfCurrent();
    std::vector<CVLMetaData>& visible = next.isFiltered ? next.metadatasFiltered : next.metadatas;
    for (const VLRowMove& move : moves) {
        const auto size = std::int64_t(visible.size());
        if (move.from < 0 || move.from >= size || move.to < 0 || move.to > size - 1)
            continue;
        CVLMetaData meta = visible[std::size_t(move.from)];
        visible.erase(visible.begin() + move.from);
        visible.insert(visible.begin() + move.to, std::move(meta));
    }
    next.rebuildPathIndex();
    publish(std::move(next));
}

void VLMetadataService::removeAll() {
    const WriteLock lock(*this);
    VLModelSnapshot next;  // empty lists and indexes; the filter stays in force
    {
        const auto current = snapshot();
        next.isFiltered = current->isFiltered;
        next.filterString = current->filterString;
    }

    std::shared_ptr<const VLPastedCoversSource> source;
    {
        const std::lock_guard settingsLock(settingsMutex_);
        source = pastedCoversSource_;
    }
    const std::vector<CVLMetaDataCoverData> pasted =
        source ? source->coverDataOfPastedMetas(metaDataStore_)
               : std::vector<CVLMetaDataCoverData>();
    filesListedTwice_.clear();
    metaDataStore_.RemoveAll();
    for (const CVLMetaDataCoverData& data : pasted) metaDataStore_.RetainCover(data);
    publish(std::move(next));
}

std::optional<std::int64_t> VLMetadataService::updatePath(const QString& from, const QString& to) {
    const WriteLock lock(*this);
    // A row no longer at `from` was moved already, by the report of this very move.
    if (snapshot()->filePathsToModelIndexes.contains(vlpath::key(from)))
        noteOwnMoveLocked(from, to);
    return updatePathLocked(from, to);
}

std::optional<std::int64_t> VLMetadataService::followReportedMove(const QString& from,
                                                                  const QString& to) {
    const WriteLock lock(*this);
    if (takeOwnMoveLocked(from, to) || holdsItsFileLocked(from))
        return std::nullopt;
    return updatePathLocked(from, to);
}

std::optional<std::int64_t> VLMetadataService::updatePathLocked(const QString& from,
                                                                const QString& to) {
    VLModelSnapshot next = copyOfCurrent();
    const auto found = next.filePathsToModelIndexes.constFind(vlpath::key(from));
    if (found == next.filePathsToModelIndexes.cend())
        return std::nullopt;
    const CVLMetaData old = next.metadatas[std::size_t(found.value())];
    return publishMovedRecord(std::move(next), old, movedCopy(old, to));
}

std::optional<std::int64_t> VLMetadataService::updatePathOfRecord(CVLMetaData& meta,
                                                                  const QString& to) {
    const WriteLock lock(*this);
    // The model's record of the file is the newest read of it (a read back through an older
    // handle lands there): it keeps its tags and takes only the new path.
    std::optional<CVLMetaData> old = listedRecordLocked(meta);
    if (!old) {
        // A record that never stood in the model (a copy, or a read taken outside it): the
        // model's row at the handle's path is its file's row.
        const auto current = snapshot();
        const auto found = current->filePathsToModelIndexes.constFind(
            vlpath::key(vlbridge::infoGetFilepath(meta)));
        if (found != current->filePathsToModelIndexes.cend())
            old = current->metadatas[std::size_t(found.value())];
    }
    // The folder watching may have reported the move first, and the row followed it already:
    // then there is no later report to wait for.
    if (old && vlpath::key(vlbridge::infoGetFilepath(*old)) != vlpath::key(to))
        noteOwnMoveLocked(vlbridge::infoGetFilepath(*old), to);
    const CVLMetaData fresh = movedCopy(old.value_or(meta), to);
    noteSuccessorLocked(meta, fresh);
    meta.setCpp(fresh.cpp());
    if (!old)
        return std::nullopt;
    return publishMovedRecord(copyOfCurrent(), *old, fresh);
}

std::optional<std::int64_t> VLMetadataService::publishMovedRecord(VLModelSnapshot next,
                                                                  const CVLMetaData& old,
                                                                  const CVLMetaData& fresh) {
    noteSuccessorLocked(old, fresh);
    replaceRecords(next, {{old.cpp().get(), fresh}});
    next.rebuildPathIndex();
    publish(std::move(next));
    // Another row on the path: its file moved on (a swap reported late) and it follows it, or
    // another listed file replaced it and it leaves the list. No two rows name one path.
    const QString path = vlbridge::infoGetFilepath(fresh);
    settleRecordsAtLocked(path);
    VLModelSnapshot settled = copyOfCurrent();
    settled.removeOthersAtPath(vlpath::key(path), fresh);
    settled.rebuildPathIndex();
    std::optional<std::int64_t> row =
        settled.isFiltered ? rowOf(settled.metadatasFiltered, fresh) : std::nullopt;
    if (!row)
        row = rowOf(settled.metadatas, fresh);
    publish(std::move(settled));
    return row;
}

void VLMetadataService::noteOwnMoveLocked(const QString& from, const QString& to) {
    const auto now = std::chrono::steady_clock::now();
    while (!ownMoves_.empty() &&
           (now - ownMoves_.front().when > ownMoveMemory || ownMoves_.size() >= ownMovesKept))
        ownMoves_.pop_front();
    ownMoves_.push_back({vlpath::key(from), vlpath::key(to), now});
}

bool VLMetadataService::takeOwnMoveLocked(const QString& from, const QString& to) {
    const auto now = std::chrono::steady_clock::now();
    while (!ownMoves_.empty() && now - ownMoves_.front().when > ownMoveMemory)
        ownMoves_.pop_front();
    const QString fromKey = vlpath::key(from);
    const QString toKey = vlpath::key(to);
    const auto found = std::find_if(ownMoves_.begin(), ownMoves_.end(), [&](const OwnMove& move) {
        return move.fromKey == fromKey && move.toKey == toKey;
    });
    if (found == ownMoves_.end())
        return false;
    ownMoves_.erase(found);
    return true;
}

VLRowSet VLMetadataService::updateFolderPath(const QString& from, const QString& to) {
    const WriteLock lock(*this);
    VLModelSnapshot next = copyOfCurrent();
    const QString oldPrefix = vlpath::withTrailingSlash(vlpath::key(from));
    const QString newPrefix = vlpath::withTrailingSlash(to);
    const qsizetype slashesOfOldPrefix = oldPrefix.count(u'/');

    RecordReplacements replacements;
    for (const CVLMetaData& meta : next.metadatas) {
        const QString folder = vlbridge::infoGetFolderpath(meta);
        if (!vlpath::key(folder).startsWith(oldPrefix))
            continue;
        CVLMetaData fresh = freshCopy(meta);
        vlbridge::infoSetFolderpath(fresh, movedFolderPath(folder, slashesOfOldPrefix, newPrefix));
        setMovedFileInfo(vlbridge::infoGetFilepath(fresh), fresh);
        noteSuccessorLocked(meta, fresh);
        replacements.emplace(meta.cpp().get(), std::move(fresh));
    }
    if (replacements.empty())
        return {};
    replaceRecords(next, replacements);
    next.rebuildPathIndex();

    std::unordered_set<const void*> changed;
    for (const auto& [old, fresh] : replacements) changed.insert(fresh.cpp().get());
    VLRowSet rows;
    const auto& visible = next.visible();
    for (std::size_t row = 0; row < visible.size(); ++row) {
        if (changed.contains(visible[row].cpp().get()))
            rows.insert(std::int64_t(row));
    }
    publish(std::move(next));
    return rows;
}

void VLMetadataService::setFileInfo(const QString& filePath, CVLMetaData& meta) {
    VLFileInfoFormatter().apply(vlbridge::toEnginePath(filePath), meta);
}

// ---- Pending cover settings and installed services ---------------------------------------------

VLCoverSettings VLMetadataService::pendingCoverSettings() const {
    const std::lock_guard lock(settingsMutex_);
    return pendingCoverSettings_;
}

void VLMetadataService::setCommonCoverType(std::optional<VLCoverType> type) {
    const std::lock_guard lock(settingsMutex_);
    pendingCoverSettings_.type = type;
}

void VLMetadataService::setCommonCoverDescription(std::optional<QString> description) {
    const std::lock_guard lock(settingsMutex_);
    pendingCoverSettings_.description = std::move(description);
}

void VLMetadataService::setCommonCoverAdjustAction(std::shared_ptr<const VLCoverAdjuster> action) {
    const std::lock_guard lock(settingsMutex_);
    pendingCoverSettings_.adjustAction = std::move(action);
}

void VLMetadataService::clearPendingCoverSettings() {
    const std::lock_guard lock(settingsMutex_);
    pendingCoverSettings_ = {};
}

void VLMetadataService::setFilterParser(std::shared_ptr<const VLRecordFilterParser> parser) {
    const std::lock_guard lock(settingsMutex_);
    filterParser_ = std::move(parser);
}

void VLMetadataService::setPastedCoversSource(std::shared_ptr<const VLPastedCoversSource> source) {
    const std::lock_guard lock(settingsMutex_);
    pastedCoversSource_ = std::move(source);
}

void VLCoverSettings::applyTo(CVLMetaData& meta, CVLMetaDataStore& store) const {
    for (std::uint64_t i = 0; i < meta.metaGetCoverCount(); ++i) {
        CVLMetaDataCover cover = meta.metaGetCover(i);
        if (type)
            cover.SetType(std::uint64_t(rawValue(*type)));
        if (description)
            cover.SetDescription(vlbridge::toEngine(*description));
    }
    if (meta.metaGetCoverCount() > 0)
        meta.updateCoverInfo(0, store);  // the information fields describe cover 0
    if (adjustAction)
        adjustAction->adjustCovers(meta, store);
}
