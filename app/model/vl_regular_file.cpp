/*
 * Checks that a path names a regular file before anything opens it for real, and says afterwards
 * why a write was refused. probe stats the path, then opens it non-blocking and checks the opened
 * descriptor again, so an entry swapped between the two calls is still caught. require turns
 * probe's error into a thrown filesystem_error. writeRefusal runs its checks in a fixed order and
 * answers the first that fails.
 */
#include "model/vl_regular_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace vlfile {
namespace {

// A folder gives EISDIR; any other entry that is not a regular file, such as a FIFO, device or
// socket, gives ENOTSUP.
std::error_code notRegular(mode_t mode) {
    return std::error_code(S_ISDIR(mode) ? EISDIR : ENOTSUP, std::generic_category());
}

// Must run straight after the failing system call, before anything else can overwrite errno.
std::error_code lastError() {
    return std::error_code(errno, std::generic_category());
}

}  // namespace

std::error_code probe(const QString& filePath, Access access) {
    return probe(filePath, access, nullptr);
}

std::error_code probe(const QString& filePath, Access access,
                      const std::function<void(int descriptor, const struct stat& status)>& use) {
    const QByteArray path = QFile::encodeName(filePath);
    // Asked first so that no device or FIFO is ever opened.
    struct stat before {};
    // stat follows links, so a link to a regular file passes, and a dangling link fails here with
    // ENOENT.
    if (::stat(path.constData(), &before) != 0)
        return lastError();
    if (!S_ISREG(before.st_mode))
        return notRegular(before.st_mode);

    // Non-blocking, in case the entry was swapped for a FIFO since.
    const int flags =
        (access == Access::readWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int descriptor;
    // Retries only while a signal interrupts open; any other failure is returned as it is.
    do {
        descriptor = ::open(path.constData(), flags);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return lastError();
    // Closes the descriptor on every return below, including when `use` throws.
    const std::unique_ptr<int, void (*)(int*)> closer(&descriptor,
                                                      [](int* open) { ::close(*open); });
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0)
        return lastError();
    // Checked again on what was actually opened, since the path may name another entry than at the
    // stat above.
    if (!S_ISREG(opened.st_mode))
        return notRegular(opened.st_mode);
    if (use)
        use(descriptor, opened);
    return {};
}

void throwFileError(const std::error_code& error, const QString& filePath) {
    throw std::filesystem::filesystem_error(
        "cannot open file", std::filesystem::path(QFile::encodeName(filePath).toStdString()),
        error);
}

void require(const QString& filePath, Access access,
             const std::function<void(int descriptor, const struct stat& status)>& use) {
    if (const std::error_code error = probe(filePath, access, use))
        throwFileError(error, filePath);
}

namespace {

std::error_code writeAccessError(const QByteArray& path) {
    // AT_EACCESS checks with the effective user and group IDs, as open itself would.
    if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
        return lastError();
    return {};
}

// Tries the writers' lock on a descriptor of its own, which closing lets go at once.
bool lockIsHeldElsewhere(const QByteArray& path) {
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A file that cannot be opened is not reported as locked.
    if (descriptor < 0)
        return false;
    int result;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // Only EWOULDBLOCK counts as held; any other flock failure reads as not held.
    const bool held = result != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return held;
}

bool lacksRoomForCopy(const QByteArray& path, const QByteArray& folder) {
    struct stat status {};
    struct statvfs space {};
    // If either status cannot be read, room is not reported as lacking.
    if (::stat(path.constData(), &status) != 0 || ::statvfs(folder.constData(), &space) != 0)
        return false;
    // Free blocks times fragment size, in 64 bits so the product cannot wrap: 1000 blocks of 4096
    // bytes give 4,096,000 bytes, too little for a 5,000,000-byte file.
    const auto available = std::uint64_t(space.f_bavail) * std::uint64_t(space.f_frsize);
    return available < std::uint64_t(status.st_size);
}

}  // namespace

std::error_code writeRefusal(const QString& filePath) {
    const QByteArray path = QFile::encodeName(filePath);
    const QByteArray folder = QFile::encodeName(QFileInfo(filePath).absolutePath());
    // The first check that fails wins, so a file that is both read-only and locked reports EACCES,
    // not EWOULDBLOCK.
    if (const std::error_code error = writeAccessError(path))
        return error;
    if (lockIsHeldElsewhere(path))
        return std::make_error_code(std::errc::operation_would_block);
    if (lacksRoomForCopy(path, folder))
        return std::make_error_code(std::errc::no_space_on_device);
    return writeAccessError(folder);
}

}  // namespace vlfile
