#include "core/private_folder.h"

#include "core/descriptor_holder.h"
#include "core/filetemp.h"
#include "core/in_place_copy.h"
#include "core/log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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
// A marker is a few lines, one of them with a digest for each page that a write into a file
// changes (at most about a million); anything longer is no marker of ours.
constexpr off_t marker_size_limit = 32 << 20;

// A save writing its new version into the item's own file: which file, and the plan of the copy;
// a marker of an earlier version of the program recorded only where the copy began.
struct copy_into_record {
    ino_t inode = 0;
    std::uint64_t offset = 0;
    std::optional<in_place_copy::plan> plan;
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
// "/"), an into line (see into_line) once a save writes into the item's own file, and "kept"
// once the folder is kept for the user.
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

// A decimal number of up to 20 digits that fits 64 bits.
std::optional<std::uint64_t> number_in(const std::string& text) {
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
        const size_t space = line.find(' ', at);
        fields.push_back(line.substr(at, space - at));
        if (space == std::string::npos)
            return fields;
        at = space + 1;
    }
}

// The digests as 16 hexadecimal digits each, "-" for none.
std::string hex_of(const std::vector<std::uint64_t>& digests) {
    if (digests.empty())
        return "-";
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digests.size() * 16);
    for (const std::uint64_t digest : digests) {
        for (int shift = 60; shift >= 0; shift -= 4) text += digits[(digest >> shift) & 0xF];
    }
    return text;
}

std::optional<std::vector<std::uint64_t>> digests_in(const std::string& text) {
    std::vector<std::uint64_t> digests;
    if (text == "-")
        return digests;
    if (text.empty() || text.size() % 16 != 0)
        return std::nullopt;
    digests.reserve(text.size() / 16);
    for (size_t at = 0; at < text.size(); at += 16) {
        std::uint64_t digest = 0;
        for (size_t i = at; i < at + 16; ++i) {
            const char c = text[i];
            const int value = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
            if (value < 0)
                return std::nullopt;
            digest = (digest << 4) | static_cast<std::uint64_t>(value);
        }
        digests.push_back(digest);
    }
    return digests;
}

// "into <inode> <offset> <old size> <new size> <piece size> <digests>": the file being written
// and the plan of the copy (see in_place_copy.h).
std::string into_line(ino_t inode, const in_place_copy::plan& plan) {
    return std::string(into_prefix) + std::to_string(inode) + " " + std::to_string(plan.offset) +
           " " + std::to_string(plan.old_size) + " " + std::to_string(plan.new_size) + " " +
           std::to_string(plan.piece_size) + " " + hex_of(plan.old_digests) + "\n";
}

// The record of an into line, or of an earlier version's "into <inode> <offset>".
std::optional<copy_into_record> into_record_in(const std::string& line) {
    const std::vector<std::string> fields = fields_of(line);
    if (fields.size() != 2 && fields.size() != 6)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (size_t i = 0; i < std::min<size_t>(fields.size(), 5); ++i) {
        const std::optional<std::uint64_t> number = number_in(fields[i]);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    copy_into_record record{static_cast<ino_t>(numbers[0]), numbers[1], std::nullopt};
    if (fields.size() == 2)
        return record;
    std::optional<std::vector<std::uint64_t>> digests = digests_in(fields[5]);
    // The pieces are pages, or larger pages' multiples of two (see in_place_copy::Pieces).
    const std::uint64_t piece_size = numbers[4];
    if (!digests || piece_size < 4096 || piece_size > 256 * 1024 ||
        (piece_size & (piece_size - 1)) != 0 || numbers[1] > std::min(numbers[2], numbers[3]))
        return std::nullopt;
    record.plan =
        in_place_copy::plan{numbers[1], numbers[2], numbers[3], numbers[4], std::move(*digests)};
    return record;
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
// is no marker. Only a last line without its end does not count: a line added to a whole marker
// whose write a kill cut short, on which nothing relies yet.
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
    const size_t lines_end = std::max(at, text.rfind('\n') + 1);
    const std::string lines = text.substr(0, lines_end);
    if (take(lines, at, into_prefix)) {
        const std::optional<std::string> line = take_line(lines, at);
        record.into = line ? into_record_in(*line) : std::nullopt;
        if (!record.into)
            return std::nullopt;
    }
    record.kept = take(lines, at, kept_line);
    if (at != lines.size())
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

// What a file looked like when a kept new version was last judged against it.
using file_stamp = std::tuple<ino_t, off_t, time_t, long, time_t, long>;

file_stamp file_stamp_of(const struct stat& info) {
    return {info.st_ino,          info.st_size,        info.st_mtim.tv_sec,
            info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

// A new version kept in a private folder for the file it was written into.
struct waiting_version {
    dev_t device = 0;
    ino_t inode = 0;
    kept_new_version kept;
    // For one kept because the file could not be judged safe to change: what the file was like
    // then. It is judged again once the file changes.
    std::optional<file_stamp> undecided_at;
};

// What this process remembers of folders, by their path, with the mutex that guards it: one
// memory for each kind of value.
template <typename Value>
struct folder_memory {
    std::mutex lock;
    std::map<std::string, Value> folders;
};

template <typename Value>
folder_memory<Value>& memory_of() {
    static folder_memory<Value> memory;
    return memory;
}

// The new versions that wait for their files, as far as this process has met them, by the path
// of their folder: a write into any name of such a file must wait for them (SettleKeptVersionsOf).
folder_memory<waiting_version>& waiting() {
    return memory_of<waiting_version>();
}

void note_waiting(const std::string& folder_path, const waiting_version& version) {
    std::lock_guard<std::mutex> guard(waiting().lock);
    waiting().folders[folder_path] = version;
}

void forget_waiting(const std::string& folder_path) {
    std::lock_guard<std::mutex> guard(waiting().lock);
    waiting().folders.erase(folder_path);
}

std::optional<waiting_version> waiting_in(const std::string& folder_path) {
    std::lock_guard<std::mutex> guard(waiting().lock);
    const auto found = waiting().folders.find(folder_path);
    return found == waiting().folders.end() ? std::nullopt : std::optional(found->second);
}

std::vector<std::string> folders_waiting_for(dev_t device, ino_t inode) {
    std::lock_guard<std::mutex> guard(waiting().lock);
    std::vector<std::string> folders;
    for (const auto& [folder_path, version] : waiting().folders) {
        if (version.device == device && version.inode == inode)
            folders.push_back(folder_path);
    }
    return folders;
}

// What settling a stopped write into a file came to: nothing to keep, or the new version kept.
struct settlement {
    std::optional<kept_new_version> kept;
    // Whether the file may be judged again before it changes.
    bool judged_for_good = false;
};

// The kept new version, with the error of the last step tried (errno) where there was one.
settlement kept(const std::string& copy_path, kept_because why, int error, bool for_good) {
    return {kept_new_version{copy_path, why, error}, for_good};
}

std::string finished_notice(const std::string& item_path) {
    return "Finished writing '" + item_path + "', which an interrupted write left incomplete.";
}

// A stopped write finished or undone now (`done`): the notice that says so. Otherwise its new
// version is kept, and an error says why.
settlement done_or_kept(bool done, const std::string& notice, const std::string& item_path,
                        const std::string& copy_path) {
    if (done) {
        velora_log::write(velora_log::level::notice, notice);
        return {};
    }
    const int error = errno;
    velora_log::error(
        "A write into '%s' was interrupted and cannot be finished (%s): the file is incomplete, "
        "and its new version is kept at '%s'.",
        item_path.c_str(), std::strerror(error), copy_path.c_str());
    return kept(copy_path, kept_because::incomplete, error, false);
}

// Settles by the plan that the marker recorded: the file exactly old or new needs nothing, a
// file only grown is cut back, a file part-way written as a stopped write leaves it is finished;
// anything else (another program's change) stays as it is.
settlement settle_by_plan(int item, int copy, const in_place_copy::plan& plan,
                          const std::string& item_path, const std::string& copy_path) {
    switch (in_place_copy::StateOf(item, copy, plan)) {
        case in_place_copy::state::new_version:
        case in_place_copy::state::old_version:
            return {};
        case in_place_copy::state::grown:
            return done_or_kept(in_place_copy::CutBack(item, plan),
                                "Cut '" + item_path +
                                    "' back to its size before an interrupted write, which had "
                                    "written nothing over it.",
                                item_path, copy_path);
        case in_place_copy::state::part_way:
            return done_or_kept(in_place_copy::Finish(item, copy, plan), finished_notice(item_path),
                                item_path, copy_path);
        case in_place_copy::state::other:
            velora_log::error(
                "A write into '%s' was interrupted, and the file has changed since: it is left as "
                "it is, and its new version is kept at '%s'.",
                item_path.c_str(), copy_path.c_str());
            return kept(copy_path, kept_because::undecided, 0, true);
        case in_place_copy::state::unreadable: {
            const int error = errno;
            velora_log::error(
                "A write into '%s' was interrupted, and the file cannot be compared with its new "
                "version (%s): it is left as it is, and its new version is kept at '%s'.",
                item_path.c_str(), std::strerror(error), copy_path.c_str());
            return kept(copy_path, kept_because::undecided, error, false);
        }
    }
    return {};
}

// Settles by a marker of an earlier version of the program, which recorded only where the copy
// began: its first write proves that the copy began, and then it is finished. Otherwise the file
// may be its old version or as another program left it: that cannot be told, and it stays.
settlement settle_by_first_write(int item, int copy, std::uint64_t offset,
                                 const std::string& item_path, const std::string& copy_path) {
    struct stat item_info, copy_info;
    const std::optional<std::uint64_t> difference = in_place_copy::FirstDifference(item, copy);
    if (difference && fstat(item, &item_info) == 0 && fstat(copy, &copy_info) == 0 &&
        item_info.st_size == copy_info.st_size &&
        *difference == static_cast<std::uint64_t>(copy_info.st_size))
        return {};
    if (!in_place_copy::HoldsFirstWrite(item, copy, offset)) {
        velora_log::error(
            "A write into '%s' was interrupted, and whether the file holds part of its new "
            "version cannot be told: it is left as it is, and its new version is kept at '%s'.",
            item_path.c_str(), copy_path.c_str());
        return kept(copy_path, kept_because::undecided, 0, true);
    }
    return done_or_kept(in_place_copy::CopyFrom(item, copy, offset), finished_notice(item_path),
                        item_path, copy_path);
}

// A save whose maker is gone (killed, or failed part-way and kept its new version) that was
// writing its new version (the one file in the folder) into the item's own file. Answers whether
// the folder may go: the file is exactly its old or its new version, or the stopped write was
// undone or finished now. Otherwise the folder is kept for the user and known to this process as
// waiting for its file (see SettleKeptVersionsOf), and an error names the file and where its new
// version is, as does an entry added to `kept_for_user` when given.
bool settle_copy_into(int parent, const std::string& parent_path, const std::string& name,
                      int folder, const marker_record& record,
                      std::vector<swept_kept_version>* kept_for_user, bool& look_again) {
    std::vector<std::string> names;
    if (!list_directory(folder, names))
        return false;
    if (names.empty())
        return true;
    if (names.size() != 1 || !is_own_file(record, folder, names.front()))
        return false;
    const std::string folder_path = joined(parent_path, name);
    const std::string item_path = joined(parent_path, record.item);
    const std::string copy_path = joined(folder_path, names.front());
    descriptor_holder copy(
        ::openat(folder, names.front().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    descriptor_holder item(::openat(parent, record.item.c_str(),
                                    O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info;
    if (copy.get() < 0)
        return false;
    if (item.get() < 0 || fstat(item.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_ino != record.into->inode) {
        // No file waits for it any more: it stays for the user, as a version whose file is gone.
        forget_waiting(folder_path);
        if (!record.kept) {
            keep_for_user(parent, name);
            velora_log::error(
                "A write into '%s' was interrupted, and the file is no longer in its place: its "
                "new version is kept at '%s'.",
                item_path.c_str(), copy_path.c_str());
        }
        return false;
    }
    // A writer at work on the file: looked at again by the next sweep, whatever the folder does
    // meanwhile.
    if (!lock_now(item.get())) {
        look_again = true;
        return false;
    }
    const std::optional<waiting_version> known = waiting_in(folder_path);
    if (known && known->undecided_at == file_stamp_of(info))
        return false;
    const settlement settled =
        record.into->plan
            ? settle_by_plan(item.get(), copy.get(), *record.into->plan, item_path, copy_path)
            : settle_by_first_write(item.get(), copy.get(), record.into->offset, item_path,
                                    copy_path);
    if (!settled.kept)
        return true;
    if (!record.kept)
        keep_for_user(parent, name);
    if (kept_for_user)
        kept_for_user->push_back({item_path, *settled.kept});
    // Judged again only once the file changes, when nothing else can change the verdict.
    struct stat now;
    const std::optional<file_stamp> undecided_at =
        settled.judged_for_good && fstat(item.get(), &now) == 0 ? std::optional(file_stamp_of(now))
                                                                : std::nullopt;
    note_waiting(folder_path, {info.st_dev, info.st_ino, *settled.kept, undecided_at});
    return false;
}

// The files of a private folder of a write into its item, once that write is settled: all of
// them the program's own.
std::optional<std::vector<std::string>> settled_files(const marker_record& record, int folder) {
    std::vector<std::string> names;
    if (!list_directory(folder, names))
        return std::nullopt;
    for (const std::string& name : names) {
        if (!is_own_file(record, folder, name))
            return std::nullopt;
    }
    return names;
}

// Empties and removes a private folder whose maker is gone, then its marker.
bool remove_folder(int parent, const std::string& parent_path, const std::string& name,
                   const marker_record& record, std::vector<swept_kept_version>* kept_for_user,
                   bool& look_again) {
    descriptor_holder folder(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return false;
    // A write into the item is settled whether or not its folder was kept for the user: the
    // new version goes once the item is exactly old or new.
    const bool writes_into_item = record.use == private_folder_use::replacement && record.into;
    if (writes_into_item && !settle_copy_into(parent, parent_path, name, folder.get(), record,
                                              kept_for_user, look_again))
        return false;
    const std::optional<std::vector<std::string>> files =
        writes_into_item ? settled_files(record, folder.get())
                         : removable_files(record, parent, folder.get());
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
    forget_waiting(path);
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

// A folder or a marker, by its device and inode.
using item_key = std::pair<dev_t, ino_t>;

item_key key_of(const struct stat& info) {
    return {info.st_dev, info.st_ino};
}

// The markers of the private folders this process made and still works in (not yet removed nor
// released). A sweep of this process that finds one locked knows that its maker runs, and has no
// need to look at it again: the process says when it leaves the folder behind.
struct own_markers_memory {
    std::mutex lock;
    std::set<item_key> markers;
};

own_markers_memory& own_markers() {
    static own_markers_memory memory;
    return memory;
}

// Notes the marker held open by `marker` as this process's own, or no longer.
void set_own_marker(int marker, bool own) {
    struct stat info;
    if (marker < 0 || fstat(marker, &info) != 0)
        return;
    const std::lock_guard<std::mutex> guard(own_markers().lock);
    if (own)
        own_markers().markers.insert(key_of(info));
    else
        own_markers().markers.erase(key_of(info));
}

bool is_own_marker(const struct stat& marker) {
    const std::lock_guard<std::mutex> guard(own_markers().lock);
    return own_markers().markers.contains(key_of(marker));
}

// Removes the private folder `name` names, or its marker alone when the folder is gone, if
// the marker is whole and its maker is gone. The lock is held while anything goes. Sets
// `look_again` when what it met may be stale later without any change to the folder: the marker
// of another process at work (which may yet be killed), a write into a file whose writer is at
// work.
bool remove_if_stale(int parent, const std::string& parent_path, const std::string& name,
                     std::vector<swept_kept_version>* kept_for_user, bool& look_again) {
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
    if (marker.get() < 0)
        return false;
    struct stat info;
    if (!lock_now(marker.get())) {
        if (fstat(marker.get(), &info) != 0 || !is_own_marker(info))
            look_again = true;
        return false;
    }
    // Gone already (another clean-up took it between the listing and the lock).
    if (fstat(marker.get(), &info) != 0 || info.st_nlink == 0)
        return false;
    const std::optional<std::string> text = read_small_file(marker.get());
    const std::optional<marker_record> record = text ? parse_marker(*text) : std::nullopt;
    if (!record)
        return false;
    if (is_folder)
        return remove_folder(parent, parent_path, name, *record, kept_for_user, look_again);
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

// Whether every change to a folder on this file system passes through this machine's kernel,
// which then tells a watcher of each entry made in it (inotify): the local disk file systems
// and memory. A network file system (another machine's changes), FUSE (which may stand for one)
// and anything not named here are not remembered as swept: each write lists them as before.
bool changes_are_all_told(int folder) {
    struct statfs info;
    if (fstatfs(folder, &info) != 0)
        return false;
    switch (static_cast<std::uint32_t>(info.f_type)) {
        case 0xEF53u:      // ext2, ext3, ext4
        case 0x58465342u:  // XFS
        case 0x9123683Eu:  // Btrfs
        case 0xF2F52010u:  // F2FS
        case 0xCA451A4Eu:  // bcachefs
        case 0x2FC12FC1u:  // ZFS
        case 0x3153464Au:  // JFS
        case 0x52654973u:  // ReiserFS
        case 0x3434u:      // NILFS
        case 0x4D44u:      // FAT
        case 0x2011BAB0u:  // exFAT
        case 0x7366746Eu:  // NTFS (ntfs3)
        case 0x5346544Eu:  // NTFS (older driver)
        case 0x482Bu:      // HFS+
        case 0x15013346u:  // UDF
        case 0x01021994u:  // tmpfs
        case 0x858458F6u:  // ramfs
        // overlayfs: its layers must not be changed beside it while it is mounted.
        case 0x794C7630u:
            return true;
        default:
            return false;
    }
}

// A folder remembered as swept: what it looked like once it was swept, or after a change of this
// process's own made since (own_folder_change), and the watch that tells of each entry made in
// it since it was listed.
struct remembered_folder {
    folder_stamp stamp;
    int watch = -1;
};

// The folders swept, by their device and inode. A folder that still looks as remembered, and of
// which no entry named as a private folder or its marker was made since its listing but by this
// process's own changes, holds nothing a sweep has to look at. Its mutex is held over every
// sweep and every change of this process's own, so that they happen one at a time.
//
// Why a watch and not the folder's times alone: another process's private folder made while this
// process changes the folder itself (within the same tick of a coarse clock, or between the
// change and the look at the folder after it) leaves the folder looking as the own change alone
// would. The kernel tells a watch of every entry made in the folder, whoever makes it, before
// that maker's call returns: so an entry made by another process since the watch was placed
// (before the listing) is known at the latest at the first look after that maker's call ended.
struct swept_folders {
    std::mutex lock;
    std::map<item_key, remembered_folder> folders;
    // The folders watched (remembered, or being listed), by their watch.
    std::map<int, item_key> watched;
    // The inotify instance of the process (-1 when the system refuses one: nothing is remembered
    // then), and the process it belongs to: a child made by fork shares its notices and must not
    // take them.
    int notices = -1;
    pid_t owner = 0;
};

swept_folders& swept() {
    static swept_folders memory;
    return memory;
}

// The listings made by sweeps, for tests.
std::atomic<std::uint64_t> sweep_listings{0};

// With the lock held: in a child made by fork, forgets what the parent remembered, which is not
// told to the child (the notices the two share are the parent's).
void forget_parents_memory() {
    swept_folders& memory = swept();
    const pid_t self = ::getpid();
    if (memory.owner == self)
        return;
    if (memory.notices >= 0)
        ::close(memory.notices);
    memory.notices = -1;
    memory.folders.clear();
    memory.watched.clear();
    memory.owner = self;
}

// With the lock held: the inotify instance of this process, or -1.
int notices() {
    forget_parents_memory();
    if (swept().notices < 0)
        swept().notices = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return swept().notices;
}

// With the lock held: forgets the folder watched by `watch`; the next sweep lists it.
void forget_watched(int watch) {
    swept_folders& memory = swept();
    const auto watched = memory.watched.find(watch);
    if (watched == memory.watched.end())
        return;
    memory.folders.erase(watched->second);
    memory.watched.erase(watched);
    inotify_rm_watch(memory.notices, watch);
}

// With the lock held: forgets every folder.
void forget_all() {
    swept_folders& memory = swept();
    while (!memory.watched.empty()) forget_watched(memory.watched.begin()->first);
    memory.folders.clear();
}

// With the lock held: forgets the folder (and ends its watch).
void forget_folder(const item_key& key) {
    swept_folders& memory = swept();
    const auto known = memory.folders.find(key);
    if (known == memory.folders.end())
        return;
    const int watch = known->second.watch;
    memory.folders.erase(known);
    forget_watched(watch);
}

// With the lock held: takes the notices of entries made in the watched folders since the last
// look, and forgets each folder in which an entry named as a private folder or its marker was
// made, but for the `own` names (made by the change of this process's own that looks). Every
// folder is forgotten when notices were lost.
void take_notices(const std::vector<std::string>& own = {}) {
    forget_parents_memory();
    const int from = swept().notices;
    if (from < 0)
        return;
    alignas(inotify_event) char buffer[16 * 1024];
    bool lost = false;
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof(event));
            const char* name = buffer + at + sizeof(event);
            at += static_cast<ssize_t>(sizeof(event) + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                lost = true;
                continue;
            }
            if ((event.mask & IN_IGNORED) != 0) {
                // The watch ended by itself (the folder removed, its file system unmounted).
                const auto watched = swept().watched.find(event.wd);
                if (watched != swept().watched.end()) {
                    swept().folders.erase(watched->second);
                    swept().watched.erase(watched);
                }
                continue;
            }
            const std::string entry = event.len > 0 ? std::string(name) : std::string();
            if (!private_folder_named(entry))
                continue;
            bool is_own = false;
            for (const std::string& own_name : own) is_own = is_own || own_name == entry;
            if (!is_own)
                forget_watched(event.wd);
        }
    }
    if (lost)
        forget_all();
}

// With the lock held: watches the open folder for entries made in it, from now on. Answers the
// watch, or -1 when the folder cannot be watched (nothing is remembered of it then).
int watch_folder(int folder, const item_key& key) {
    const int from = notices();
    if (from < 0 || !changes_are_all_told(folder))
        return -1;
    // Through the open folder itself, not its path, which may name another folder by now.
    const std::string self = "/proc/self/fd/" + std::to_string(folder);
    const int watch = inotify_add_watch(from, self.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    if (watch < 0)
        return -1;
    swept().watched[watch] = key;
    return watch;
}

// Forgets the folder as swept: the next sweep lists it.
void forget_swept(const std::string& folder_path) {
    struct stat info;
    if (stat(folder_path.c_str(), &info) != 0)
        return;
    const std::lock_guard<std::mutex> guard(swept().lock);
    forget_folder(key_of(info));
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

own_folder_change::own_folder_change(const std::vector<std::string>& folders)
    : lock_(swept().lock) {
    forget_parents_memory();
    for (const std::string& path : folders) {
        folder entry{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), false};
        struct stat info;
        if (entry.descriptor >= 0 && fstat(entry.descriptor, &info) == 0) {
            const auto known = swept().folders.find(key_of(info));
            entry.swept = known != swept().folders.end() && known->second.stamp == stamp_of(info);
        }
        folders_.push_back(entry);
    }
}

void own_folder_change::makes(const std::string& name) {
    own_names_.push_back(name);
}

own_folder_change::~own_folder_change() {
    // The change's own error stays for its caller to read.
    const int error = errno;
    // What another process made meanwhile, during this change too, forgets its folder.
    take_notices(own_names_);
    for (const folder& entry : folders_) {
        struct stat info;
        if (entry.swept && fstat(entry.descriptor, &info) == 0) {
            const auto known = swept().folders.find(key_of(info));
            if (known != swept().folders.end())
                known->second.stamp = stamp_of(info);
        }
        if (entry.descriptor >= 0)
            ::close(entry.descriptor);
    }
    errno = error;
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
    // The folder and its marker stay this process's own until it removes or releases them: a
    // sweep has nothing to look at in them meanwhile.
    own_folder_change change({folder});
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
        change.makes(marker_name);
        if (mkdirat(parent.get(), name.c_str(), 0700) == 0) {
            change.makes(name);
            set_own_marker(lock, true);
            return {joined(folder, name), lock};
        }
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

bool MarkPrivateFolderCopyingInto(const private_folder& folder, ino_t inode,
                                  const in_place_copy::plan& plan) {
    return append_to_marker(folder.lock, into_line(inode, plan));
}

void NoteKeptNewVersion(const private_folder& folder, dev_t device, ino_t inode,
                        const kept_new_version& kept) {
    if (folder.made())
        note_waiting(folder.path, {device, inode, kept, std::nullopt});
}

namespace {

void release_lock(private_folder& folder) {
    set_own_marker(folder.lock, false);
    if (folder.lock >= 0)
        ::close(folder.lock);
    folder.lock = -1;
}

}  // namespace

void RemovePrivateFolder(private_folder& folder) {
    if (!folder.made()) {
        release_lock(folder);
        return;
    }
    bool removed = false;
    {
        const own_folder_change change({FolderOf(folder.path)});
        removed = ::rmdir(folder.path.c_str()) == 0 || errno == ENOENT;
        if (removed)
            ::unlink((folder.path + marker_suffix).c_str());
    }
    if (removed)
        release_lock(folder);
    else
        ReleasePrivateFolder(folder);
}

void ReleasePrivateFolder(private_folder& folder) {
    // A folder left on disk is no longer this process's own: the next sweep looks at it.
    if (folder.lock >= 0 && folder.made())
        forget_swept(FolderOf(folder.path));
    release_lock(folder);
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
    std::lock_guard<std::mutex> guard(swept().lock);
    take_notices();
    auto& folders = swept().folders;
    const item_key key = key_of(before);
    const auto known = folders.find(key);
    if (known != folders.end() && known->second.stamp == stamp_of(before))
        return;
    // The watch comes before the listing: an entry made after the listing began is told of.
    const int watch =
        known != folders.end() ? known->second.watch : watch_folder(folder.get(), key);
    std::vector<std::string> names;
    ++sweep_listings;
    if (!list_directory(folder.get(), names)) {
        forget_folder(key);
        forget_watched(watch);
        return;
    }
    bool look_again = false;
    for (const std::string& name : names)
        remove_if_stale(folder.get(), folder_path, name, nullptr, look_again);
    // Another process's private folder or marker made meanwhile ends the watch.
    take_notices();
    struct stat after;
    if (look_again || watch < 0 || !swept().watched.contains(watch) ||
        fstat(folder.get(), &after) != 0) {
        forget_folder(key);
        forget_watched(watch);
        return;
    }
    // A memory of folders, not a record: a process that writes into very many forgets them (each
    // holds a watch, of which a user has a limited number for all of his programs).
    if (folders.size() >= 1024) {
        forget_all();
        // The folder's watch went with them: it is listed again at its next sweep.
        return;
    }
    folders[key] = {stamp_of(after), watch};
}

bool RemoveStalePrivateEntry(const std::string& folder, const std::string& name,
                             std::vector<swept_kept_version>* kept_for_user) {
    if (!private_folder_named(name))
        return false;
    descriptor_holder parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bool look_again = false;
    return parent.get() >= 0 &&
           remove_if_stale(parent.get(), folder, name, kept_for_user, look_again);
}

std::optional<kept_new_version> SettleKeptVersionsOf(const std::string& path) {
    RemoveStalePrivateFolders(path);
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    for (const std::string& folder_path : folders_waiting_for(info.st_dev, info.st_ino)) {
        const std::string parent = FolderOf(folder_path);
        RemoveStalePrivateEntry(parent, folder_path.substr(folder_path.rfind('/') + 1));
        // Taken away by the user: nothing waits there any more.
        if (!IsPrivateFolder(folder_path)) {
            forget_waiting(folder_path);
            continue;
        }
        if (const std::optional<waiting_version> still = waiting_in(folder_path))
            return still->kept;
    }
    return std::nullopt;
}

namespace private_folder_testing {

std::uint64_t folders_listed() {
    return sweep_listings.load();
}

}  // namespace private_folder_testing
