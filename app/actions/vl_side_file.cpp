/*
 * Finds and reads the files that sit beside an audio file. resolve first tries the setting as a
 * path relative to the audio file's folder. Only when no such file exists does it evaluate the
 * setting through the shared converter as a file name, logging the converter's exception or a
 * "does not exist" message on failure. readRegularFile opens the file without blocking, uses fstat
 * to confirm it is a regular file within maxBytes, and then reads it in chunks while checking the
 * limit again. Every failure is thrown as a filesystem_error that carries the errno.
 */
#include "actions/vl_side_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <filesystem>

#include "actions/vl_action.h"
#include "base/vl_bridge_qt.h"
#include "format/vl_converter_service.h"
#include "platform/vl_error_service.h"

namespace vlsidefile {

namespace {

// Uses the generic category, so the error code compares equal to std::errc values such as
// file_too_large.
[[noreturn]] void throwFileError(int error, const QString& path) {
    throw std::filesystem::filesystem_error(
        "cannot read file", std::filesystem::path(QFile::encodeName(path).toStdString()),
        std::error_code(error, std::generic_category()));
}

// Owns the descriptor and closes it on every exit from readRegularFile, including throws.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

std::optional<QString> resolvedPath(const QString& path, const QString& folder) {
    // The path reaches open as a C string, where a NUL would cut off everything after it.
    if (path.contains(QChar(u'\0')))
        return std::nullopt;
    // For example, folder "/music/a" with "../cover.jpg" gives "/music/cover.jpg".
    return QDir::cleanPath(path.startsWith(u'/') ? path : folder + u'/' + path);
}

std::optional<QString> resolve(const QString& setting, const CVLMetaData& meta,
                               const VLActionExecutionContext& context, const QString& kindText) {
    const QString audioPath = vlbridge::infoGetFilepath(meta);
    if (audioPath.isEmpty())
        return std::nullopt;
    const QString folder = QFileInfo(audioPath).path();
    // The literal path is tried first, so an existing file whose name contains format characters
    // is found exactly as written.
    if (const std::optional<QString> literal = resolvedPath(setting, folder);
        literal && QFileInfo::exists(*literal))
        return literal;

    QString name;
    try {
        name = VLConverterService::shared().filename(meta, setting, context.currentItemIndex,
                                                     context.totalFilesCount);
    } catch (const std::exception& error) {
        VLErrorService().logError(VLError::from(error));
        return std::nullopt;
    }
    const std::optional<QString> candidate = resolvedPath(name, folder);
    // The empty name names no file, not the audio file's folder.
    if (!candidate || name.isEmpty() || !QFileInfo::exists(*candidate)) {
        // Shows the candidate as a file URL when a path exists, and otherwise the raw evaluated
        // name.
        const QString shown = candidate ? QUrl::fromLocalFile(*candidate).toString() : name;
        VLErrorService().logMessage(kindText + shown + QStringLiteral(" does not exist."));
        return std::nullopt;
    }
    return candidate;
}

QByteArray readRegularFile(const QString& path, qsizetype maxBytes) {
    FileDescriptor file;
    // Non-blocking, so that a FIFO is refused below instead of waited on.
    do {
        file.fd = ::open(QFile::encodeName(path).constData(),
                         O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0)
        throwFileError(errno, path);
    struct stat status {};
    // fstat on the open descriptor checks the very file that was opened, not whatever the path
    // names later.
    if (::fstat(file.fd, &status) != 0)
        throwFileError(errno, path);
    if (!S_ISREG(status.st_mode))
        throwFileError(S_ISDIR(status.st_mode) ? EISDIR : ENOTSUP, path);
    if (status.st_size > maxBytes)
        throwFileError(EFBIG, path);

    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throwFileError(errno, path);
        if (count == 0)
            return bytes;
        // The file may have grown since it was measured.
        if (bytes.size() + count > maxBytes)
            throwFileError(EFBIG, path);
        bytes.append(buffer, count);
    }
}

}  // namespace vlsidefile
