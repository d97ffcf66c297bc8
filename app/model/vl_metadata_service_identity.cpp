// Which file a record stands for: the device and inode of its last read. A write, removal or
// restore reaches the record's own file, following it when another program renamed it or
// swapped it with another, and refuses to write into a file that took its place.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QFile>
#include <QUrl>
#include <memory>
#include <unordered_set>

#include "base/vl_bridge_qt.h"
#include "base/vl_path_key.h"
#include "model/vl_metadata_error.h"
#include "model/vl_metadata_service.h"
#include "model/vl_model_log.h"

namespace {

// The identity ("device:inode") at the end of a file-state text; empty when there is none.
std::string identityOfState(const std::string& state) {
    const std::size_t space = state.rfind(' ');
    const std::string identity = space == std::string::npos ? state : state.substr(space + 1);
    return identity.find(':') == std::string::npos ? std::string() : identity;
}

std::string stateOf(const CVLMetaData& meta) {
    return meta.infoGet(VLFileStateInfoField).value_or(std::string());
}

std::string identityOf(const CVLMetaData& meta) {
    return identityOfState(stateOf(meta));
}

std::string identityOfStatus(const struct stat& status) {
    return identityOfState(fileStateText(status));
}

// The identity of the regular file at the path (links followed); empty when there is none.
std::string identityAt(const QString& filePath) {
    struct stat status {};
    if (::stat(QFile::encodeName(filePath).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return identityOfStatus(status);
}

// The entry of the folder that is the file with the identity, if any: the folder is read once,
// and only an entry with the inode's number is asked for its status.
std::optional<QString> findInFolder(const QString& folder, const std::string& identity) {
    const std::size_t colon = identity.find(':');
    const std::uint64_t inode = std::stoull(identity.substr(colon + 1));
    const QByteArray folderName = QFile::encodeName(folder);
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folderName.constData()),
                                                        ::closedir);
    if (!directory)
        return std::nullopt;
    while (const dirent* entry = ::readdir(directory.get())) {
        if (std::uint64_t(entry->d_ino) != inode)
            continue;
        struct stat status {};
        if (::fstatat(::dirfd(directory.get()), entry->d_name, &status, 0) == 0 &&
            S_ISREG(status.st_mode) && identityOfStatus(status) == identity)
            return vlpath::withTrailingSlash(folder) + QFile::decodeName(entry->d_name);
    }
    return std::nullopt;
}

// The records that name the path and know their file's identity.
std::vector<CVLMetaData> recordsAt(const VLModelSnapshot& snapshot, const QString& path) {
    const std::optional<std::string> name = vlbridge::toEngine(vlpath::fileName(path));
    const QString key = vlpath::key(path);
    std::vector<CVLMetaData> records;
    for (const CVLMetaData& record : snapshot.metadatas) {
        // The name first: the path key of every record would cost a normalisation each.
        if (record.infoGetFilename() == name && !identityOf(record).empty() &&
            vlpath::key(vlbridge::infoGetFilepath(record)) == key)
            records.push_back(record);
    }
    return records;
}

// The state text of a record that moved to another path: its identity only, so that no file
// status ever equals it and the next write reads the file again before it writes.
std::string movedState(const std::string& identity) {
    return "0 - - " + identity;
}

}  // namespace

std::string VLMetadataService::newestIdentityLocked(std::string state) const {
    // Walked by whole states, which name one version of one file: an inode number that a file
    // gave up may be taken by another file later.
    std::unordered_set<std::string> seen;
    for (auto next = identitySuccessors_.find(state);
         next != identitySuccessors_.end() && seen.insert(state).second;
         next = identitySuccessors_.find(state))
        state = next->second;
    return identityOfState(state);
}

bool VLMetadataService::leadsToFileNow(const std::string& state, const QString& filePath) {
    const std::string now = regularFileStateAt(filePath);
    if (state.empty() || now.empty())
        return false;
    const WriteLock lock(*this);
    std::unordered_set<std::string> seen;
    for (std::string at = state; seen.insert(at).second;) {
        if (at == now)
            return true;
        const auto next = identitySuccessors_.find(at);
        if (next == identitySuccessors_.end())
            return false;
        at = next->second;
    }
    return false;
}

void VLMetadataService::notePutBackFile(const QString& filePath) {
    const std::string identity = identityAt(filePath);
    if (identity.empty())
        return;
    const WriteLock lock(*this);
    putBackFiles_[vlpath::key(filePath)] = identity;
}

bool VLMetadataService::holdsPutBackFileInPlaceOf(const QString& filePath,
                                                  const std::string& state) {
    // The state's own identity, not its newest: the read of the put-back file into the row of
    // the file it replaced leads that file's states on to it.
    const std::string now = identityAt(filePath);
    const std::string stepsFile = identityOfState(state);
    if (now.empty() || stepsFile.empty() || stepsFile == now)
        return false;
    const WriteLock lock(*this);
    const auto found = putBackFiles_.find(vlpath::key(filePath));
    return found != putBackFiles_.end() && found->second == now;
}

void VLMetadataService::noteNextStateLocked(const CVLMetaData& before, const CVLMetaData& after) {
    const std::string from = stateOf(before);
    const std::string to = stateOf(after);
    if (from == to || identityOfState(from).empty() || identityOfState(to).empty())
        return;
    identitySuccessors_[from] = to;
    // The newest state has no successor yet: one noted for the same text before (a record that
    // followed its file to another path names only its identity) would lead back into the past.
    identitySuccessors_.erase(to);
}

QString VLMetadataService::followFileLocked(const QString& filePath, CVLMetaData& meta,
                                            const std::string& knownState) {
    if (beforeFileChangeHook_)
        beforeFileChangeHook_(filePath);
    const std::string state = identityOf(meta).empty() ? knownState : stateOf(meta);
    if (identityOfState(state).empty())
        return filePath;  // a record never read from a file: nothing to tell its file by
    const std::string ours = newestIdentityLocked(state);
    const std::string atPath = identityAt(filePath);
    if (atPath == ours)
        return filePath;

    // Where the list followed the file to, else where it is now in its folder. Another listed
    // file that was read with the same identity is not this file: the system gave the number of
    // a deleted file to it (a file rebuilt through a temporary file takes a new one).
    const auto current = snapshot();
    const std::optional<CVLMetaData> listed = listedRecordLocked(meta);
    const auto isAnotherListedFile = [&](const CVLMetaData& record) {
        return !listed || !isSameRecord(record, *listed);
    };
    for (const CVLMetaData& record : current->metadatas) {
        if (identityOf(record) != ours || isAnotherListedFile(record))
            continue;
        const QString recordPath = vlbridge::infoGetFilepath(record);
        if (vlpath::key(recordPath) != vlpath::key(filePath) && identityAt(recordPath) == ours) {
            meta.setCpp(record.cpp());
            return moveRecordLocked(meta, recordPath, ours);
        }
    }
    const auto foundIsAnotherListedFile = [&](const QString& found) {
        for (const CVLMetaData& record : recordsAt(*current, found)) {
            if (identityOf(record) == ours && isAnotherListedFile(record))
                return true;
        }
        return false;
    };
    if (const auto found = findInFolder(vlpath::folderPath(filePath), ours);
        found && !foundIsAnotherListedFile(*found)) {
        moveRecordLocked(meta, *found, ours);
        settleRecordsAtLocked(*found);  // the row that named that path before
        return *found;
    }

    // The path holds another listed file, which took the place of this one.
    if (!atPath.empty()) {
        for (const CVLMetaData& record : current->metadatas) {
            if (identityOf(record) == atPath) {
                qCInfo(vlModelLog, "File %s now holds another listed file",
                       qUtf8Printable(QUrl::fromLocalFile(filePath).toString()));
                throw VLMetadataError(VLMetadataError::Code::renamedOrReplaced, filePath);
            }
        }
    }
    // Gone (the write reports it) or a new version of the file that another program saved in
    // its place: the write reads it first and changes only its own items.
    return filePath;
}

QString VLMetadataService::followFile(const QString& filePath, CVLMetaData& meta) {
    const WriteLock lock(*this);
    return followFileLocked(filePath, meta);
}

QString VLMetadataService::moveRecordLocked(CVLMetaData& meta, const QString& to,
                                            const std::string& identity) {
    qCInfo(vlModelLog, "Following file %s to %s, where another program moved it",
           qUtf8Printable(QUrl::fromLocalFile(vlbridge::infoGetFilepath(meta)).toString()),
           qUtf8Printable(QUrl::fromLocalFile(to).toString()));
    CVLMetaData fresh;
    fresh.copy(meta);
    fresh.setIndex(meta.index());
    vlbridge::infoSetFilename(fresh, vlpath::fileName(to));
    vlbridge::infoSetFolderpath(fresh, vlpath::folderPath(to));
    fresh.infoSet(VLFileStateInfoField, movedState(identity));
    replaceInModel(meta, fresh);
    return to;
}

bool VLMetadataService::holdsItsFileLocked(const QString& path) const {
    const auto current = snapshot();
    const auto found = current->filePathsToModelIndexes.constFind(vlpath::key(path));
    if (found == current->filePathsToModelIndexes.cend())
        return false;
    const std::string identity =
        newestIdentityLocked(stateOf(current->metadatas[std::size_t(found.value())]));
    return !identity.empty() && identity == identityAt(path);
}

void VLMetadataService::noteFilesListedTwiceLocked(const VLModelSnapshot& listed) {
    filesListedTwice_.clear();
    std::unordered_set<std::string> seen;
    for (const CVLMetaData& record : listed.metadatas) {
        const std::string identity = identityOf(record);
        if (!identity.empty() && !seen.insert(identity).second)
            filesListedTwice_.insert(identity);
    }
}

bool VLMetadataService::showInOtherRowsOfFileLocked(VLModelSnapshot& next, const CVLMetaData& fresh,
                                                    const std::string& identityBefore) {
    const std::string identity = identityOf(fresh);
    if (identity.empty() ||
        (!filesListedTwice_.contains(identity) && !filesListedTwice_.contains(identityBefore)))
        return false;
    if (identity != identityBefore && filesListedTwice_.erase(identityBefore) > 0)
        filesListedTwice_.insert(identity);
    std::unordered_map<const void*, CVLMetaData> shown;
    for (const CVLMetaData& record : next.metadatas) {
        if (isSameRecord(record, fresh) || shown.contains(record.cpp().get()))
            continue;
        const std::string was = newestIdentityLocked(stateOf(record));
        const QString path = vlbridge::infoGetFilepath(record);
        if ((was != identity && was != identityBefore) || identityAt(path) != identity)
            continue;
        CVLMetaData copy;
        copy.copy(fresh);
        vlbridge::infoSetFilename(copy, vlpath::fileName(path));
        vlbridge::infoSetFolderpath(copy, vlpath::folderPath(path));
        noteNextStateLocked(record, copy);
        noteSuccessorLocked(record, copy);
        shown.emplace(record.cpp().get(), std::move(copy));
    }
    if (shown.empty())
        return false;
    for (auto* list : {&next.metadatas, &next.metadatasFiltered}) {
        for (CVLMetaData& record : *list) {
            if (const auto found = shown.find(record.cpp().get()); found != shown.end()) {
                const std::int64_t index = record.index();
                record = found->second;
                record.setIndex(index);
            }
        }
    }
    return true;
}

bool VLMetadataService::settleRecordsAt(const QString& path) {
    // Most moves the folder watching reports leave one row or none on the path: told without
    // waiting for the write lock, which a running command holds.
    if (recordsAt(*snapshot(), path).size() < 2)
        return false;
    const WriteLock lock(*this);
    return settleRecordsAtLocked(path);
}

bool VLMetadataService::settleRecordsAtLocked(const QString& path) {
    const std::string atPath = identityAt(path);
    if (atPath.empty())
        return false;
    std::vector<CVLMetaData> here;
    bool ownerHere = false;
    for (const CVLMetaData& record : recordsAt(*snapshot(), path)) {
        if (newestIdentityLocked(stateOf(record)) == atPath)
            ownerHere = true;
        else
            here.push_back(record);
    }
    // Only a row that came here with its file tells that the others' file was replaced; a file
    // saved in place by another program has no row of its own.
    if (!ownerHere || here.empty())
        return false;
    for (CVLMetaData& record : here) {
        const std::string identity = newestIdentityLocked(stateOf(record));
        if (const auto found = findInFolder(vlpath::folderPath(path), identity)) {
            moveRecordLocked(record, *found, identity);
            continue;
        }
        qCInfo(vlModelLog, "File %s was replaced by another listed file: its row leaves the list",
               qUtf8Printable(QUrl::fromLocalFile(path).toString()));
        VLModelSnapshot next = copyOfCurrent();
        for (auto* list : {&next.metadatas, &next.metadatasFiltered})
            std::erase_if(*list,
                          [&](const CVLMetaData& meta) { return isSameRecord(meta, record); });
        next.rebuildPathIndex();
        publish(std::move(next));
    }
    return true;
}
