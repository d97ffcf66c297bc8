#include "core/file_replace.h"

#include "core/descriptor_holder.h"
#include "core/file_attributes.h"
#include "core/filetemp.h"
#include "core/in_place_copy.h"
#include "core/log.h"
#include "core/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// The exchange must not publish a file whose data the kernel still holds only in memory.
bool flush_file(const std::string& path) {
    descriptor_holder file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return file.get() >= 0 && fsync(file.get()) == 0;
}

void flush_folder(const std::string& path) {
    descriptor_holder folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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

}  // namespace

std::string TemporaryDirectory() {
    const char* from_environment = std::getenv("TMPDIR");
    std::string directory = from_environment && *from_environment ? from_environment : "/tmp";
    if (directory.back() != '/')
        directory += '/';
    return directory;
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

namespace {

// Gives destination the permission bits and, where permitted, the owner and group of source;
// given the source's path, its extended attributes and access ACL too. `safe` turns false when
// the destination may give access that the source does not give: it then keeps the owner-only
// mode it was made with. True when everything was set.
bool set_attributes(const struct stat& source, const std::string* source_path,
                    const std::string& destination_path, bool& safe) {
    safe = true;
    descriptor_holder destination(
        ::open(destination_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // The owner first: changing it clears the set-user-ID and set-group-ID bits. The extended
    // attributes before the mode, which may forbid the owner to write them.
    bool done = destination.get() >= 0 && change_owner(destination.get(), source);
    if (done && source_path) {
        CopyExtendedAttributes(*source_path, destination.get(), destination_path);
        safe = SetExactAccessList(*source_path, destination.get(), destination_path);
    }
    done = done && safe && fchmod(destination.get(), source.st_mode & 07777) == 0;
    if (!done) {
        velora_log::error("Error at setting attributes of '%s': %s.", destination_path.c_str(),
                          std::strerror(errno));
    }
    return done;
}

// The process's file mode creation mask. Linux shows it in /proc; umask(2) could only read it by
// changing it for a moment, under the other threads' feet, so that is the last resort.
mode_t current_umask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// Gives the new version in the temporary file the attributes of the file it replaces (`current`
// its status, or nothing: `stat_error` says why): mode, owner, extended attributes and access
// ACL. When that file is gone from its place (another program removed it while the new version
// was written), the new version gets the mode and owner the file had when the write began, or
// else those of a file made there now: never the owner-only mode of the temporary file, which
// would lock others out of the song. False when the new version may give access that the file
// does not give.
bool carry_attributes_over(const stream_io::filetemp& temporary, const std::string& target,
                           const std::optional<struct stat>& current, int stat_error) {
    const std::string& temporary_path = temporary.get_temp_path();
    bool safe = true;
    if (current) {
        set_attributes(*current, &target, temporary_path, safe);
        return safe;
    }
    if (stat_error != ENOENT && stat_error != ENOTDIR) {
        velora_log::error("Error at reading attributes of '%s' for '%s': %s.", target.c_str(),
                          temporary_path.c_str(), std::strerror(stat_error));
        return true;
    }
    if (temporary.target_attributes()) {
        set_attributes(*temporary.target_attributes(), nullptr, temporary_path, safe);
        return safe;
    }
    if (chmod(temporary_path.c_str(), 0666 & ~current_umask()) != 0) {
        velora_log::error("Error at setting attributes of '%s': %s.", temporary_path.c_str(),
                          std::strerror(errno));
    }
    return true;
}

}  // namespace

bool CopyFileAttributes(const std::string& source_path, const std::string& destination_path) {
    struct stat source;
    if (stat(source_path.c_str(), &source) != 0) {
        velora_log::error("Error at reading attributes of '%s' for '%s': %s.", source_path.c_str(),
                          destination_path.c_str(), std::strerror(errno));
        return false;
    }
    bool safe = true;
    return set_attributes(source, nullptr, destination_path, safe);
}

namespace {

thread_local std::optional<write_failure> last_failure;

bool is_present(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::optional<write_failure> TakeWriteFailure() {
    return std::exchange(last_failure, std::nullopt);
}

bool SettleEarlierWritesInto(const std::string& path) {
    last_failure.reset();
    const std::string target = ResolvedPath(path);
    const std::optional<kept_new_version> waiting = SettleKeptVersionsOf(target);
    if (!waiting)
        return true;
    velora_log::error(
        "Cannot write into '%s': a new version of it is kept at '%s', and the file may hold part "
        "of it.",
        path.c_str(), waiting->path.c_str());
    last_failure = write_failure{path,
                                 waiting->why == kept_because::incomplete
                                     ? write_failure::file_state::incomplete
                                     : write_failure::file_state::undecided,
                                 waiting->error, waiting->path};
    return false;
}

namespace {

// The target has not been touched: the new version is of no use. `what` says what could not
// be done, its "%s" standing for the temporary file's path.
bool refuse(stream_io::filetemp& temporary, const char* what, int error) {
    std::string cause = what;
    cause.replace(cause.find("%s"), 2, temporary.get_temp_path());
    velora_log::error(
        "%s: %s. The original file is unchanged: the write was refused and the temporary file "
        "removed.",
        cause.c_str(), std::strerror(error));
    temporary.discard();
    return false;
}

// A write into a file with more than one name refused before the file changed: the failure
// names the cause for the user.
bool refuse_linked(stream_io::filetemp& temporary, const std::string& target_path, const char* what,
                   int error) {
    last_failure = write_failure{target_path, write_failure::file_state::unchanged, error, {}};
    return refuse(temporary, what, error);
}

// After a copy into the file failed: whether the file holds its old bytes again, cut back to its
// old size where only its new bytes beyond that end were written.
bool holds_old_version(int file, int source, const in_place_copy::plan& plan) {
    switch (in_place_copy::StateOf(file, source, plan)) {
        case in_place_copy::state::old_version:
            return true;
        case in_place_copy::state::grown:
            return in_place_copy::CutBack(file, plan);
        default:
            return false;
    }
}

// A target with more than one name (hard links) stays one file: the complete new version is
// written into the target's own file (see in_place_copy.h). The new version stays in its private
// folder until that is done, the folder's marker saying which file it is being written into and
// the plan of the copy, so that a sweep after a kill can settle the copy (see
// RemoveStalePrivateEntry). A failure that leaves the target as it was refuses the write; one
// that leaves part of the new version in it keeps the new version for the user, waiting for the
// target (see SettleEarlierWritesInto).
bool write_into_linked_file(stream_io::filetemp& temporary, const std::string& target_path,
                            const std::string& target) {
    const std::string& temporary_path = temporary.get_temp_path();
    // Without its private folder a kill could leave the target half written with nothing to
    // tell where its new version is.
    if (!temporary.removes_directory()) {
        const int error = temporary.replacement_directory_error();
        return refuse_linked(temporary, target_path,
                             "Cannot make a private folder beside the file with more than one "
                             "name that temporary file '%s' replaces",
                             error != 0 ? error : ENOTSUP);
    }
    descriptor_holder source(::open(temporary_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.get() < 0 || fsync(source.get()) != 0)
        return refuse_linked(temporary, target_path, "Cannot write temporary file '%s' to disk",
                             errno);
    descriptor_holder file(
        ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat file_info;
    if (file.get() < 0 || fstat(file.get(), &file_info) != 0)
        return refuse_linked(temporary, target_path,
                             "Cannot open the file that temporary file '%s' replaces", errno);
    if (!S_ISREG(file_info.st_mode))
        return refuse_linked(temporary, target_path,
                             "Cannot write temporary file '%s' into what is no regular file",
                             EINVAL);
    const std::optional<in_place_copy::plan> plan = in_place_copy::Plan(file.get(), source.get());
    if (!plan)
        return refuse_linked(temporary, target_path,
                             "Cannot compare temporary file '%s' with the file it replaces", errno);
    if (plan->offset == plan->new_size && plan->old_size == plan->new_size)
        return true;
    // The new version and the marker that will tell of it are on disk before the file changes.
    flush_folder(temporary_path);
    flush_folder(target);
    if (!temporary.record_copy_into(file_info.st_ino, *plan))
        return refuse_linked(
            temporary, target_path,
            "Cannot record the write of temporary file '%s' into the file it replaces", errno);
    const in_place_copy::outcome outcome = in_place_copy::Write(file.get(), source.get(), *plan);
    if (outcome == in_place_copy::outcome::written)
        return true;
    const int error = errno;
    if (outcome == in_place_copy::outcome::refused)
        return refuse_linked(temporary, target_path,
                             "Cannot make room for temporary file '%s' in the file it replaces",
                             error);
    if (holds_old_version(file.get(), source.get(), *plan))
        return refuse_linked(temporary, target_path,
                             "Cannot write temporary file '%s' into the file it replaces", error);
    velora_log::error(
        "Error at writing temporary file '%s' into '%s': %s. The file is incomplete: its new "
        "version is kept at '%s' until the write is finished.",
        temporary_path.c_str(), target_path.c_str(), std::strerror(error), temporary_path.c_str());
    temporary.keep_for_user(file_info.st_dev, file_info.st_ino, error);
    last_failure =
        write_failure{target_path, write_failure::file_state::incomplete, error, temporary_path};
    return false;
}

}  // namespace

bool CommitTemporaryFile(stream_io::filetemp& temporary, const std::string& target_path) {
    const std::string temporary_path = temporary.get_temp_path();
    // A link as target stays a link: the file it points to is the one replaced.
    const std::string target = ResolvedPath(target_path);

    std::optional<struct stat> current;
    struct stat info;
    int stat_error = 0;
    if (stat(target.c_str(), &info) == 0)
        current = info;
    else
        stat_error = errno;
    if (current && S_ISREG(current->st_mode) && current->st_nlink > 1)
        return write_into_linked_file(temporary, target_path, target);

    if (!carry_attributes_over(temporary, target, current, stat_error))
        return refuse(temporary,
                      "Cannot give temporary file '%s' the access list of the file it replaces",
                      EPERM);

    if (!flush_file(temporary_path))
        return refuse(temporary, "Cannot write temporary file '%s' to disk", errno);

    // The exchange and the rename only swap or move the file's entries: they put nothing in the
    // target's folder that a sweep of it would have to look at.
    int error = 0;
    const auto as_own_change = [&target, &error](const auto& change) {
        const own_folder_change own({FolderOf(target)});
        const bool done = change();
        error = errno;
        return done;
    };
    if (as_own_change([&] {
            return current_operations().exchange(temporary_path.c_str(), target.c_str()) == 0;
        })) {
        flush_folder(target);
        return true;
    }
    velora_log::info(
        "Cannot use atomic rename for temporary file '%s' to be renamed to '%s'. Attempting to "
        "remove original and copy temporary file.",
        temporary_path.c_str(), target_path.c_str());
    if (as_own_change([&] { return ReplaceFileWithTemp(temporary_path, target); })) {
        flush_folder(target);
        return true;
    }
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
    temporary.keep_for_user();
    last_failure = write_failure{target_path, write_failure::file_state::gone, 0, temporary_path};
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
