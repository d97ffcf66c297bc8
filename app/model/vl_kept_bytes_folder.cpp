#include "model/vl_kept_bytes_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/file_replace.h"
#include "model/vl_model_log.h"
#include "platform/vl_descriptor.h"
#include "platform/vl_thread_pool.h"

namespace {

constexpr std::string_view kFolderPrefix = "velora-undo-";
constexpr std::string_view kFilePrefix = "kept-";
// The characters mkdtemp and mkstemp put in place of "XXXXXX".
constexpr std::size_t kUniqueLength = 6;

bool isNamed(std::string_view name, std::string_view prefix) {
    return name.size() == prefix.size() + kUniqueLength && name.starts_with(prefix) &&
           std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

int openFolderAt(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in an open folder, without "." and "..".
std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    const int listing = ::dup(folder);
    DIR* stream = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (stream == nullptr) {
        if (listing >= 0)
            ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(stream);
    return names;
}

// Takes the folder's lock (waiting for a sweep that holds it while it empties the folder) and
// answers the descriptor that holds it; -1 when the folder cannot be opened or is gone.
int lockFolder(const std::string& path) {
    const int descriptor = openFolderAt(AT_FDCWD, path.c_str());
    if (descriptor < 0)
        return -1;
    int locked;
    do {
        locked = ::flock(descriptor, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat info;
    if (locked != 0 || ::fstat(descriptor, &info) != 0 || info.st_nlink == 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool unlinkEntry(int folder, const std::string& name) {
    return ::unlinkat(folder, name.c_str(), 0) == 0;
}

// Empties and removes a folder of an ended instance: the kept files (and links named like
// them) of `owner`, then the folder when nothing else is left in it. Nothing while a running
// instance holds the folder's lock. The lock is held while the folder is emptied.
int sweepFolder(int parent, const std::string& name, uid_t owner) {
    const VLDescriptor folder(openFolderAt(parent, name.c_str()));
    struct stat info;
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0 || info.st_uid != owner ||
        ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        return 0;
    }
    // Gone already: another instance's sweep took it between the listing and the lock.
    if (::fstat(folder.get(), &info) != 0 || info.st_nlink == 0)
        return 0;
    int removed = 0;
    for (const std::string& entry : namesIn(folder.get())) {
        struct stat entryInfo;
        if (isNamed(entry, kFilePrefix) &&
            ::fstatat(folder.get(), entry.c_str(), &entryInfo, AT_SYMLINK_NOFOLLOW) == 0 &&
            entryInfo.st_uid == owner &&
            (S_ISREG(entryInfo.st_mode) || S_ISLNK(entryInfo.st_mode)) &&
            unlinkEntry(folder.get(), entry)) {
            ++removed;
        }
    }
    // Only an empty folder goes: whatever else was put in it stays, with the folder.
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0)
        ++removed;
    return removed;
}

// One entry of the temporary folder named as ours.
int sweepEntry(int directory, const std::string& name, uid_t owner, time_t now) {
    struct stat info;
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != owner)
        return 0;
    if (S_ISDIR(info.st_mode))
        return sweepFolder(directory, name, owner);
    if (S_ISLNK(info.st_mode))
        return unlinkEntry(directory, name) ? 1 : 0;
    // A flat file of an earlier version: its instance may still run, but not for a day.
    if (S_ISREG(info.st_mode) && now - info.st_mtime > vlkeptbytes::kFlatFileAge)
        return unlinkEntry(directory, name) ? 1 : 0;
    return 0;
}

}  // namespace

VLKeptBytesFolder::VLKeptBytesFolder(std::string temporaryDirectory, std::string path, int lock)
    : temporaryDirectory_(std::move(temporaryDirectory)), path_(std::move(path)), lock_(lock) {}

VLKeptBytesFolder::~VLKeptBytesFolder() {
    // Removed while still locked, so that no sweep finds it half gone.
    ::rmdir(path_.c_str());
    ::close(lock_);
}

std::shared_ptr<const VLKeptBytesFolder> VLKeptBytesFolder::shared() {
    static std::mutex lock;
    static std::weak_ptr<const VLKeptBytesFolder> current;
    const std::lock_guard<std::mutex> guard(lock);
    const std::string temporaryDirectory = TemporaryDirectory();
    std::shared_ptr<const VLKeptBytesFolder> folder = current.lock();
    if (folder && folder->temporaryDirectory_ == temporaryDirectory)
        return folder;
    // Another instance's sweep may take a new folder before its lock is taken: then another.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string path = temporaryDirectory + std::string(kFolderPrefix) + "XXXXXX";
        if (::mkdtemp(path.data()) == nullptr)
            return nullptr;
        const int locked = lockFolder(path);
        if (locked >= 0) {
            folder.reset(new VLKeptBytesFolder(temporaryDirectory, path, locked));
            current = folder;
            return folder;
        }
        ::rmdir(path.c_str());
    }
    return nullptr;
}

int VLKeptBytesFolder::createFile(std::string& filePath) const {
    std::string name = path_ + "/" + std::string(kFilePrefix) + "XXXXXX";
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0)
        filePath = std::move(name);
    return descriptor;
}

namespace vlkeptbytes {

int sweep(const std::string& temporaryDirectory, uid_t owner, time_t now) {
    const VLDescriptor directory(
        ::open(temporaryDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid())
        return 0;
    int removed = 0;
    for (const std::string& name : namesIn(directory.get())) {
        if (isNamed(name, kFolderPrefix))
            removed += sweepEntry(directory.get(), name, owner, now);
    }
    if (removed > 0) {
        qCInfo(vlModelLog, "Removed %d kept tag byte entries that ended instances left in %s",
               removed, temporaryDirectory.c_str());
    }
    return removed;
}

void sweepInBackground() {
    vlpool::start([directory = TemporaryDirectory(), owner = ::geteuid()] {
        sweep(directory, owner, std::time(nullptr));
    });
}

}  // namespace vlkeptbytes
