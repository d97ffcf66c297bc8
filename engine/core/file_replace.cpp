#include "core/file_replace.h"

#include "core/filetemp.h"
#include "core/log.h"

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace {

int system_exchange(const char* from, const char* to) {
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
}

int system_rename(const char* from, const char* to) {
    return ::rename(from, to);
}

file_replace_testing::operations& current_operations() {
    static file_replace_testing::operations operations{system_exchange, system_rename};
    return operations;
}

// The path with symbolic links resolved, or the path itself when it cannot be resolved.
std::string resolved_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

class descriptor_holder {
public:
    explicit descriptor_holder(int descriptor) : descriptor_(descriptor) {}
    ~descriptor_holder() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    descriptor_holder(const descriptor_holder&) = delete;
    descriptor_holder& operator=(const descriptor_holder&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// The exchange must not publish a file whose data the kernel still holds only in memory.
bool flush_file(const std::string& path) {
    descriptor_holder file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return file.get() >= 0 && fsync(file.get()) == 0;
}

void flush_folder(const std::string& path) {
    descriptor_holder folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        fsync(folder.get());
}

bool change_owner(int descriptor, const struct stat& source) {
    if (fchown(descriptor, source.st_uid, source.st_gid) == 0)
        return true;
    if (errno != EPERM)
        return false;
    // Not permitted to give the file away: keep the group where allowed, the owner stays ours.
    if (fchown(descriptor, static_cast<uid_t>(-1), source.st_gid) == 0)
        return true;
    return errno == EPERM;
}

constexpr char replacement_prefix[] = ".velora-";
constexpr size_t replacement_prefix_length = sizeof(replacement_prefix) - 1;
constexpr size_t unique_length = 6;

// The six characters mkstemps and mkdtemp fill in.
bool is_unique_part(const std::string& text, size_t at) {
    if (at + unique_length > text.size())
        return false;
    for (size_t i = at; i < at + unique_length; ++i) {
        if (!std::isalnum(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

bool is_replacement_directory_name(const std::string& name) {
    return name.size() == replacement_prefix_length + unique_length &&
           name.compare(0, replacement_prefix_length, replacement_prefix) == 0 &&
           is_unique_part(name, replacement_prefix_length);
}

// A name that TemporaryFileNameFor makes: "-" and the six characters, at the end or before
// the last ".".
bool is_temporary_file_name(const std::string& name) {
    const auto unique_before = [&](size_t end) {
        return end >= unique_length + 1 && name[end - unique_length - 1] == '-' &&
               is_unique_part(name, end - unique_length);
    };
    const size_t dot = name.rfind('.');
    return unique_before(name.size()) || (dot != std::string::npos && unique_before(dot));
}

// Opens a directory without following a link; -1 on failure.
int open_directory_at(int folder, const char* name) {
    return ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in an open directory, without "." and "..". False when it cannot be listed.
bool list_directory(int directory, std::vector<std::string>& names) {
    const int listing = ::dup(directory);
    if (listing < 0)
        return false;
    DIR* stream = fdopendir(listing);
    if (stream == nullptr) {
        ::close(listing);
        return false;
    }
    rewinddir(stream);
    while (const dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(stream);
    return true;
}

// Removes one sibling replacement directory when no writer holds it and it holds nothing but
// temporary files of this user. The lock is held while the folder is emptied and removed.
bool remove_if_stale(int folder, const std::string& name) {
    descriptor_holder directory(open_directory_at(folder, name.c_str()));
    if (directory.get() < 0)
        return false;
    struct stat info;
    // The sticky bit marks a folder kept for the user after a failed replacement.
    if (fstat(directory.get(), &info) != 0 || info.st_uid != geteuid() ||
        (info.st_mode & S_ISVTX) != 0 || flock(directory.get(), LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    // Gone already (another clean-up took it between the listing and the lock).
    if (fstat(directory.get(), &info) != 0 || info.st_nlink == 0)
        return false;
    std::vector<std::string> names;
    if (!list_directory(directory.get(), names))
        return false;
    for (const std::string& file : names) {
        struct stat file_info;
        if (!is_temporary_file_name(file) ||
            fstatat(directory.get(), file.c_str(), &file_info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(file_info.st_mode) || file_info.st_uid != geteuid()) {
            return false;
        }
    }
    for (const std::string& file : names) {
        if (unlinkat(directory.get(), file.c_str(), 0) != 0)
            return false;
    }
    if (unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
        return false;
    velora_log::info("Removed the temporary folder '%s' that an interrupted write left.",
                     name.c_str());
    return true;
}

// What a folder looked like when it was last cleaned: a new or removed subdirectory changes
// its link count and its times.
using folder_stamp = std::tuple<dev_t, ino_t, nlink_t, time_t, long, time_t, long>;

folder_stamp stamp_of(const struct stat& info) {
    return {info.st_dev,          info.st_ino,         info.st_nlink,       info.st_mtim.tv_sec,
            info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

std::mutex& cleaned_folders_lock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, folder_stamp>& cleaned_folders() {
    static std::map<std::string, folder_stamp> folders;
    return folders;
}

// Carries the target's POSIX access ACL over. Files have no default ACL.
void copy_access_acl(const std::string& target, const std::string& shown_target,
                     const std::string& temporary) {
    const int extended = acl_extended_file(target.c_str());
    if (extended == 0)
        return;
    if (extended < 0) {
        if (errno == ENOENT || errno == ENOTSUP)
            return;
        velora_log::error("Cannot determine ACLs for file '%s' to be set to temporary file '%s'.",
                          shown_target.c_str(), temporary.c_str());
        return;
    }
    acl_t acl = acl_get_file(target.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) {
        velora_log::error("Cannot determine ACLs for file '%s' to be set to temporary file '%s'.",
                          shown_target.c_str(), temporary.c_str());
        return;
    }
    const int result = acl_set_file(temporary.c_str(), ACL_TYPE_ACCESS, acl);
    if (result != 0) {
        velora_log::error("Cannot set ACLs of file '%s' to temporary file '%s' (%d).",
                          shown_target.c_str(), temporary.c_str(), result);
    }
    acl_free(acl);
}

}  // namespace

std::string TemporaryDirectory() {
    const char* from_environment = std::getenv("TMPDIR");
    std::string directory = from_environment && *from_environment ? from_environment : "/tmp";
    if (directory.back() != '/')
        directory += '/';
    return directory;
}

bool IsReplacementDirectoryName(const std::string& name) {
    return is_replacement_directory_name(name);
}

std::string ReplacementDirectoryFor(const std::string& path) {
    if (path.empty())
        return {};
    const std::string folder = folder_of(resolved_path(path));
    std::string pattern = (folder == "/" ? std::string() : folder) + "/.velora-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

int LockReplacementDirectory(const std::string& directory) {
    const int descriptor =
        ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    // Blocking: a clean-up holds the lock only while it empties a stale folder.
    int locked;
    do {
        locked = flock(descriptor, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat info;
    if (locked != 0 || fstat(descriptor, &info) != 0 || info.st_nlink == 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

void RemoveStaleReplacementDirectories(const std::string& path) {
    if (path.empty())
        return;
    const std::string folder_path = folder_of(resolved_path(path));
    descriptor_holder folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat before;
    if (folder.get() < 0 || fstat(folder.get(), &before) != 0)
        return;
    std::lock_guard<std::mutex> guard(cleaned_folders_lock());
    auto& cleaned = cleaned_folders();
    const auto known = cleaned.find(folder_path);
    if (known != cleaned.end() && known->second == stamp_of(before))
        return;
    std::vector<std::string> names;
    if (!list_directory(folder.get(), names))
        return;
    for (const std::string& name : names) {
        if (is_replacement_directory_name(name))
            remove_if_stale(folder.get(), name);
    }
    struct stat after;
    if (fstat(folder.get(), &after) != 0)
        return;
    // A memory of folders, not a record: a process that writes into very many forgets them.
    if (cleaned.size() >= 4096)
        cleaned.clear();
    cleaned[folder_path] = stamp_of(after);
}

bool RemoveStaleReplacementDirectory(const std::string& folder, const std::string& name) {
    if (!is_replacement_directory_name(name))
        return false;
    descriptor_holder parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return parent.get() >= 0 && remove_if_stale(parent.get(), name);
}

void RemoveItem(const std::string& path) {
    if (!path.empty())
        std::remove(path.c_str());
}

bool ReplaceFileWithTemp(const std::string& temporary_path, const std::string& target_path) {
    if (temporary_path.empty() || target_path.empty())
        return false;
    return current_operations().rename(temporary_path.c_str(), target_path.c_str()) == 0;
}

bool CopyFileAttributes(const std::string& source_path, const std::string& destination_path) {
    struct stat source;
    if (stat(source_path.c_str(), &source) != 0) {
        velora_log::error("Error at reading attributes of '%s' for '%s': %s.", source_path.c_str(),
                          destination_path.c_str(), std::strerror(errno));
        return false;
    }
    descriptor_holder destination(
        ::open(destination_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // The owner first: changing it clears the set-user-ID and set-group-ID bits.
    const bool done = destination.get() >= 0 && change_owner(destination.get(), source) &&
                      fchmod(destination.get(), source.st_mode & 07777) == 0;
    if (!done) {
        velora_log::error("Error at setting attributes of '%s': %s.", destination_path.c_str(),
                          std::strerror(errno));
    }
    return done;
}

namespace {

thread_local std::optional<kept_temporary_file> last_kept_file;

bool is_present(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::optional<kept_temporary_file> TakeKeptTemporaryFile() {
    return std::exchange(last_kept_file, std::nullopt);
}

bool CommitTemporaryFile(stream_io::filetemp& temporary, const std::string& target_path) {
    const std::string temporary_path = temporary.get_temp_path();
    // A link as target stays a link: the file it points to is the one replaced.
    const std::string target = resolved_path(target_path);

    CopyFileAttributes(target, temporary_path);
    copy_access_acl(target, target_path, temporary_path);

    if (!flush_file(temporary_path)) {
        const int error = errno;
        // The target has not been touched: the new version, perhaps incomplete, is of no use.
        velora_log::error(
            "Cannot write temporary file '%s' to disk: %s. The original file is unchanged: the "
            "write was refused and the temporary file removed.",
            temporary_path.c_str(), std::strerror(error));
        temporary.discard();
        return false;
    }

    if (current_operations().exchange(temporary_path.c_str(), target.c_str()) == 0) {
        flush_folder(target);
        return true;
    }
    velora_log::info(
        "Cannot use atomic rename for temporary file '%s' to be renamed to '%s'. Attempting to "
        "remove original and copy temporary file.",
        temporary_path.c_str(), target_path.c_str());
    if (ReplaceFileWithTemp(temporary_path, target)) {
        flush_folder(target);
        return true;
    }
    const int error = errno;
    if (is_present(target)) {
        // The original is whole in its place: a copy left behind would only be a stray
        // duplicate of the song (in the system's temporary directory too, where nobody finds it).
        velora_log::error(
            "Error at moving temporary file '%s' to original file location '%s': %s. The original "
            "file is unchanged: the write was refused and the temporary file removed.",
            temporary_path.c_str(), target_path.c_str(), std::strerror(error));
        temporary.discard();
        return false;
    }
    // The original is gone from its place: the new version is the only one left.
    velora_log::error(
        "Error at moving temporary file '%s' to original file location '%s'. This error cannot be "
        "recovered from and the temporary file must be restored by the user.",
        temporary_path.c_str(), target_path.c_str());
    temporary.clear_remove_directory();
    last_kept_file = kept_temporary_file{target_path, temporary_path};
    return false;
}

namespace file_replace_testing {

operations set_operations(operations replacement) {
    const operations previous = current_operations();
    current_operations().exchange = replacement.exchange ? replacement.exchange : system_exchange;
    current_operations().rename = replacement.rename ? replacement.rename : system_rename;
    return previous;
}

}  // namespace file_replace_testing
