#include "model/vl_regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <filesystem>
#include <memory>

namespace vlfile {
namespace {

std::error_code notRegular(mode_t mode) {
    return std::error_code(S_ISDIR(mode) ? EISDIR : ENOTSUP, std::generic_category());
}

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
    if (::stat(path.constData(), &before) != 0)
        return lastError();
    if (!S_ISREG(before.st_mode))
        return notRegular(before.st_mode);

    // Non-blocking, in case the entry was swapped for a FIFO since.
    const int flags =
        (access == Access::readWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int descriptor;
    do {
        descriptor = ::open(path.constData(), flags);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return lastError();
    const std::unique_ptr<int, void (*)(int*)> closer(&descriptor,
                                                      [](int* open) { ::close(*open); });
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0)
        return lastError();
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

}  // namespace vlfile
