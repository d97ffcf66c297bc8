#include "core/private_folder.h"

#include "core/descriptor_holder.h"
#include "core/filetemp.h"
#include "core/in_place_copy.h"
#include "core/log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdint>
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

constexpr char private_prefix[] = ".velora-";
constexpr size_t private_prefix_length = sizeof(private_prefix) - 1;
constexpr size_t unique_length = 6;
constexpr char marker_suffix[] = ".txt";
constexpr size_t marker_suffix_length = sizeof(marker_suffix) - 1;
constexpr char marker_title[] = "Velora private folder\n";
constexpr char kept_line[] = "kept\n";
constexpr char into_prefix[] = "into ";
// A marker is a few lines; anything longer is no marker of ours.
constexpr off_t marker_size_limit = 8192;

// A save writing its new version into the item's own file: which file, and where it began.
struct copy_into_record {
    ino_t inode = 0;
    std::uint64_t offset = 0;
};

// What a marker records.
struct marker_record {
    private_folder_use use = private_folder_use::replacement;
    std::string item;
    std::optional<copy_into_record> into;
    bool kept = false;
};

const char* use_name(private_folder_use use) {
    switch (use) {
        case private_folder_use::copy:
            return "copy";
        case private_folder_use::entry:
            return "entry";
        case private_folder_use::replacement:
            break;
    }
    return "replacement";
}

std::optional<private_folder_use> use_named(const std::string& name) {
    for (const auto use :
         {private_folder_use::replacement, private_folder_use::copy, private_folder_use::entry}) {
        if (name == use_name(use))
            return use;
    }
    return std::nullopt;
}

// "Velora private folder", "use <use>", "item <length> <name>" (a name may hold any byte but
// "/"), "into <inode> <offset>" once a save writes into the item's own file, and "kept" once the
// folder is kept for the user.
std::string marker_text(private_folder_use use, const std::string& item) {
    return std::string(marker_title) + "use " + use_name(use) + "\nitem " +
           std::to_string(item.size()) + " " + item + "\n";
}

// Consumes `expected` at `at`.
bool take(const std::string& text, size_t& at, const std::string& expected) {
    if (text.compare(at, expected.size(), expected) != 0)
        return false;
    at += expected.size();
    return true;
}

// The text up to the next "\n", which it consumes.
std::optional<std::string> take_line(const std::string& text, size_t& at) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos)
        return std::nullopt;
    std::string line = text.substr(at, end - at);
    at = end + 1;
    return line;
}

// A decimal number of up to 20 digits that fits 64 bits, ended by `end`, which it consumes.
std::optional<std::uint64_t> take_number(const std::string& text, size_t& at, char end) {
    const size_t stop = text.find(end, at);
    if (stop == std::string::npos || stop == at || stop - at > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (size_t i = at; i < stop; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    at = stop + 1;
    return value;
}

std::string into_line(ino_t inode, std::uint64_t offset) {
    return std::string(into_prefix) + std::to_string(inode) + " " + std::to_string(offset) + "\n";
}

std::optional<size_t> take_length(const std::string& text, size_t& at) {
    const size_t end = text.find(' ', at);
    if (end == std::string::npos || end == at || end - at > 4)
        return std::nullopt;
    size_t length = 0;
    for (size_t i = at; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        length = length * 10 + static_cast<size_t>(text[i] - '0');
    }
    at = end + 1;
    return length;
}

// Every byte must be accounted for: a marker half rewritten or a user's file of that name
// is no marker.
std::optional<marker_record> parse_marker(const std::string& text) {
    size_t at = 0;
    marker_record record;
    if (!take(text, at, marker_title) || !take(text, at, "use "))
        return std::nullopt;
    const std::optional<std::string> use = take_line(text, at);
    const std::optional<private_folder_use> known = use ? use_named(*use) : std::nullopt;
    if (!known || !take(text, at, "item "))
        return std::nullopt;
    record.use = *known;
    const std::optional<size_t> length = take_length(text, at);
    if (!length || *length == 0 || at + *length >= text.size())
        return std::nullopt;
    record.item = text.substr(at, *length);
    at += *length;
    if (!take(text, at, "\n") || record.item.find('/') != std::string::npos)
        return std::nullopt;
    if (take(text, at, into_prefix)) {
        const std::optional<std::uint64_t> inode = take_number(text, at, ' ');
        const std::optional<std::uint64_t> offset =
            inode ? take_number(text, at, '\n') : std::nullopt;
        if (!offset)
            return std::nullopt;
        record.into = copy_into_record{static_cast<ino_t>(*inode), *offset};
    }
    record.kept = take(text, at, kept_line);
    if (at != text.size())
        return std::nullopt;
    return record;
}

bool write_all(int descriptor, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(descriptor, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// The whole text of a regular file no larger than a marker, read through `descriptor`.
std::optional<std::string> read_small_file(int descriptor) {
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > marker_size_limit)
        return std::nullopt;
    std::string text(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t got =
            ::pread(descriptor, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        done += static_cast<size_t>(got);
    }
    return text;
}

bool lock_now(int descriptor) {
    return flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}

// Adds a line at the end of a marker and puts it on disk before anything that relies on it.
bool append_to_marker(int marker, const std::string& line) {
    struct stat info;
    return marker >= 0 && fstat(marker, &info) == 0 &&
           ::pwrite(marker, line.data(), line.size(), info.st_size) ==
               static_cast<ssize_t>(line.size()) &&
           fsync(marker) == 0;
}

// A marker that appears with its whole text and its lock held: written unnamed and then linked
// under its name. Answers the locked descriptor, or -1 with errno set (EEXIST: the name is
// taken).
int create_unnamed_marker(int parent, const std::string& name, const std::string& text) {
    const int file = ::openat(parent, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file < 0)
        return -1;
    const std::string self = "/proc/self/fd/" + std::to_string(file);
    if (lock_now(file) && write_all(file, text) &&
        linkat(AT_FDCWD, self.c_str(), parent, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return file;
    }
    const int error = errno;
    ::close(file);
    errno = error;
    return -1;
}

int create_marker(int parent, const std::string& name, const std::string& text) {
    const int unnamed = create_unnamed_marker(parent, name, text);
    if (unnamed >= 0 || errno == EEXIST)
        return unnamed;
    // A file system without unnamed files (FAT, exFAT): made under its name, locked, then
    // written. A kill before the text is written leaves an empty file, which is no marker.
    const int file =
        ::openat(parent, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return -1;
    if (lock_now(file) && write_all(file, text))
        return file;
    const int error = errno;
    unlinkat(parent, name.c_str(), 0);
    ::close(file);
    errno = error;
    return -1;
}

std::string random_unique_part() {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[unique_length];
    if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) {
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(std::rand());
    }
    std::string part;
    for (const unsigned char byte : bytes) part += letters[byte % (sizeof(letters) - 1)];
    return part;
}

bool is_present_at(int folder, const std::string& name) {
    struct stat info;
    return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string joined(const std::string& folder, const std::string& name) {
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

// The six characters mkstemps and the folder names are made of.
bool is_unique_part(const std::string& text, size_t at) {
    if (at + unique_length > text.size())
        return false;
    for (size_t i = at; i < at + unique_length; ++i) {
        if (!std::isalnum(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// Whether `name` is one that mkstemps makes from the temporary file name for `item`.
bool is_temporary_file_for(const std::string& item, const std::string& name) {
    const stream_io::temp_file_name pattern = stream_io::TemporaryFileNameFor(item);
    if (name.size() != pattern.name.size())
        return false;
    const size_t unique_at =
        pattern.name.size() - static_cast<size_t>(pattern.suffix_length) - unique_length;
    return name.compare(0, unique_at, pattern.name, 0, unique_at) == 0 &&
           is_unique_part(name, unique_at) &&
           name.compare(unique_at + unique_length, std::string::npos, pattern.name,
                        unique_at + unique_length, std::string::npos) == 0;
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

// Whether the entry `name` of a private folder is what the program put there for the record.
bool is_own_file(const marker_record& record, int folder, const std::string& name) {
    struct stat info;
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    switch (record.use) {
        case private_folder_use::replacement:
            return S_ISREG(info.st_mode) && is_temporary_file_for(record.item, name);
        case private_folder_use::copy:
            return S_ISREG(info.st_mode) && name == record.item;
        case private_folder_use::entry:
            // A folder being moved stays: nothing is ever removed recursively.
            return S_ISLNK(info.st_mode) && name == record.item;
    }
    return false;
}

// The files of a private folder whose maker is gone that may go with it; none when the folder
// must stay. A save's temporary file goes only while the file it was made for stands in its
// place (else it may be the only version left); a kept folder stays while it holds anything.
std::optional<std::vector<std::string>> removable_files(const marker_record& record, int parent,
                                                        int folder) {
    std::vector<std::string> names;
    if (!list_directory(folder, names))
        return std::nullopt;
    if (record.kept)
        return names.empty() ? std::optional(names) : std::nullopt;
    for (const std::string& name : names) {
        if (!is_own_file(record, folder, name))
            return std::nullopt;
    }
    if (record.use == private_folder_use::replacement && !names.empty() &&
        !is_present_at(parent, record.item)) {
        return std::nullopt;
    }
    return names;
}

// Marks a folder whose maker is gone as kept for the user.
void keep_for_user(int parent, const std::string& name) {
    descriptor_holder marker(::openat(parent, (name + marker_suffix).c_str(),
                                      O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    append_to_marker(marker.get(), kept_line);
}

// A save whose maker died while it wrote its new version (the one file in the folder) into the
// item's own file. Answers whether the folder may go: the copy was done, or never began (the
// file is as it was, or as another program left it since), or is now finished. Otherwise the
// folder is kept for the user, and the error names the file and where its new version is.
bool settle_copy_into(int parent, const std::string& parent_path, const std::string& name,
                      int folder, const marker_record& record) {
    std::vector<std::string> names;
    if (!list_directory(folder, names))
        return false;
    if (names.empty())
        return true;
    if (names.size() != 1 || !is_own_file(record, folder, names.front()))
        return false;
    const std::string item_path = joined(parent_path, record.item);
    const std::string copy_path = joined(joined(parent_path, name), names.front());
    descriptor_holder copy(
        ::openat(folder, names.front().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    descriptor_holder item(::openat(parent, record.item.c_str(),
                                    O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info;
    if (copy.get() < 0)
        return false;
    if (item.get() < 0 || fstat(item.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_ino != record.into->inode) {
        keep_for_user(parent, name);
        velora_log::error(
            "A write into '%s' was interrupted, and the file is no longer in its place: its new "
            "version is kept at '%s'.",
            item_path.c_str(), copy_path.c_str());
        return false;
    }
    // A writer at work on the file: looked at again later.
    if (!lock_now(item.get()))
        return false;
    struct stat copy_info;
    const std::optional<std::uint64_t> difference =
        in_place_copy::FirstDifference(item.get(), copy.get());
    if (fstat(copy.get(), &copy_info) == 0 && difference && info.st_size == copy_info.st_size &&
        *difference == static_cast<std::uint64_t>(copy_info.st_size))
        return true;
    if (!in_place_copy::HoldsFirstWrite(item.get(), copy.get(), record.into->offset))
        return true;
    if (in_place_copy::CopyFrom(item.get(), copy.get(), record.into->offset)) {
        velora_log::notice("Finished writing '%s', which an interrupted write left incomplete.",
                           item_path.c_str());
        return true;
    }
    const int error = errno;
    keep_for_user(parent, name);
    velora_log::error(
        "A write into '%s' was interrupted and cannot be finished (%s): the file is incomplete, "
        "and its new version is kept at '%s'.",
        item_path.c_str(), std::strerror(error), copy_path.c_str());
    return false;
}

// Empties and removes a private folder whose maker is gone, then its marker.
bool remove_folder(int parent, const std::string& parent_path, const std::string& name,
                   const marker_record& record) {
    descriptor_holder folder(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return false;
    if (record.use == private_folder_use::replacement && record.into && !record.kept &&
        !settle_copy_into(parent, parent_path, name, folder.get(), record))
        return false;
    const std::optional<std::vector<std::string>> files =
        removable_files(record, parent, folder.get());
    if (!files)
        return false;
    const std::string path = joined(parent_path, name);
    for (const std::string& file : *files) {
        if (unlinkat(folder.get(), file.c_str(), 0) != 0)
            return false;
        velora_log::notice("Removed '%s', which an interrupted write left in its temporary folder.",
                           joined(path, file).c_str());
    }
    if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0)
        return false;
    unlinkat(parent, (name + marker_suffix).c_str(), 0);
    velora_log::notice("Removed the temporary folder '%s' that an interrupted write left.",
                       path.c_str());
    return true;
}

// The private folder that an entry of a folder names: itself, or the one a marker is for.
std::optional<std::string> private_folder_named(const std::string& name) {
    if (IsPrivateFolderName(name))
        return name;
    const size_t bare = name.size() - std::min(name.size(), marker_suffix_length);
    if (name.compare(bare, std::string::npos, marker_suffix) == 0 &&
        IsPrivateFolderName(name.substr(0, bare))) {
        return name.substr(0, bare);
    }
    return std::nullopt;
}

// Removes the private folder `name` names, or its marker alone when the folder is gone, if
// the marker is whole and its maker is gone. The lock is held while anything goes.
bool remove_if_stale(int parent, const std::string& parent_path, const std::string& name) {
    const std::optional<std::string> folder = private_folder_named(name);
    if (!folder)
        return false;
    const bool is_folder = *folder == name;
    // A marker beside its folder is looked at with the folder.
    if (!is_folder && is_present_at(parent, *folder))
        return false;
    const std::string marker_name = *folder + marker_suffix;
    descriptor_holder marker(
        ::openat(parent, marker_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (marker.get() < 0 || !lock_now(marker.get()))
        return false;
    struct stat info;
    // Gone already (another clean-up took it between the listing and the lock).
    if (fstat(marker.get(), &info) != 0 || info.st_nlink == 0)
        return false;
    const std::optional<std::string> text = read_small_file(marker.get());
    const std::optional<marker_record> record = text ? parse_marker(*text) : std::nullopt;
    if (!record)
        return false;
    if (is_folder)
        return remove_folder(parent, parent_path, name, *record);
    if (is_present_at(parent, *folder) || unlinkat(parent, marker_name.c_str(), 0) != 0)
        return false;
    velora_log::notice("Removed '%s', the marker of a temporary folder that is gone.",
                       joined(parent_path, marker_name).c_str());
    return true;
}

// What a folder looked like when it was last cleaned: a new or removed entry changes its times.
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

}  // namespace

std::string ResolvedPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

private_folder MakePrivateFolder(const std::string& folder, private_folder_use use,
                                 const std::string& item) {
    if (item.empty() || item.find('/') != std::string::npos) {
        errno = EINVAL;
        return {};
    }
    descriptor_holder parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return {};
    const std::string text = marker_text(use, item);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = private_prefix + random_unique_part();
        const std::string marker_name = name + marker_suffix;
        // The marker comes first, so that the folder is never without it.
        if (is_present_at(parent.get(), name))
            continue;
        const int lock = create_marker(parent.get(), marker_name, text);
        if (lock < 0 && errno == EEXIST)
            continue;
        if (lock < 0)
            return {};
        if (mkdirat(parent.get(), name.c_str(), 0700) == 0)
            return {joined(folder, name), lock};
        const int error = errno;
        unlinkat(parent.get(), marker_name.c_str(), 0);
        ::close(lock);
        if (error != EEXIST) {
            errno = error;
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

bool MarkPrivateFolderKept(const private_folder& folder) {
    return append_to_marker(folder.lock, kept_line);
}

bool MarkPrivateFolderCopyingInto(const private_folder& folder, ino_t inode, std::uint64_t offset) {
    return append_to_marker(folder.lock, into_line(inode, offset));
}

void RemovePrivateFolder(private_folder& folder) {
    if (folder.made() && (::rmdir(folder.path.c_str()) == 0 || errno == ENOENT))
        ::unlink((folder.path + marker_suffix).c_str());
    ReleasePrivateFolder(folder);
}

void ReleasePrivateFolder(private_folder& folder) {
    if (folder.lock >= 0)
        ::close(folder.lock);
    folder.lock = -1;
}

bool IsPrivateFolderName(const std::string& name) {
    return name.size() == private_prefix_length + unique_length &&
           name.compare(0, private_prefix_length, private_prefix) == 0 &&
           is_unique_part(name, private_prefix_length);
}

bool IsPrivateFolderMarkerName(const std::string& name) {
    const std::optional<std::string> folder = private_folder_named(name);
    return folder && *folder != name;
}

bool IsPrivateFolder(const std::string& path) {
    struct stat info;
    if (!IsPrivateFolderName(path.substr(path.rfind('/') + 1)) || lstat(path.c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode))
        return false;
    descriptor_holder marker(
        ::open((path + marker_suffix).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (marker.get() < 0)
        return false;
    const std::optional<std::string> text = read_small_file(marker.get());
    return text && parse_marker(*text);
}

void RemoveStalePrivateFolders(const std::string& path) {
    if (path.empty())
        return;
    const std::string folder_path = FolderOf(ResolvedPath(path));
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
    for (const std::string& name : names) remove_if_stale(folder.get(), folder_path, name);
    struct stat after;
    if (fstat(folder.get(), &after) != 0)
        return;
    // A memory of folders, not a record: a process that writes into very many forgets them.
    if (cleaned.size() >= 4096)
        cleaned.clear();
    cleaned[folder_path] = stamp_of(after);
}

bool RemoveStalePrivateEntry(const std::string& folder, const std::string& name) {
    if (!private_folder_named(name))
        return false;
    descriptor_holder parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return parent.get() >= 0 && remove_if_stale(parent.get(), folder, name);
}
