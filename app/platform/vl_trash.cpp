#include "platform/vl_trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

std::atomic<int> plannedMoveError{0};

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

std::optional<struct stat> lstatOf(const QString& path) {
    struct stat info {};
    if (::lstat(native(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

std::optional<struct stat> statOf(const QString& path) {
    struct stat info {};
    if (::stat(native(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

// Makes the folder with the owner's rights only, unless a real folder is there already. A
// folder someone else owns is refused: it could hand our files to them.
bool ensurePrivateFolder(const QString& path) {
    if (::mkdir(native(path).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    const auto info = lstatOf(path);
    if (!info || !S_ISDIR(info->st_mode) || info->st_uid != ::getuid()) {
        errno = EACCES;
        return false;
    }
    return true;
}

// The nearest existing ancestor of the path (the path itself when it exists).
QString existingAncestor(QString path) {
    while (!statOf(path) && path != QStringLiteral("/")) path = QFileInfo(path).path();
    return path;
}

// The top folder of the volume that holds the folder: its highest ancestor on the same device.
QString volumeTop(const QString& folder, dev_t device) {
    QString top = folder;
    while (top != QStringLiteral("/")) {
        const QString parent = QFileInfo(top).path();
        const auto info = statOf(parent);
        if (!info || info->st_dev != device)
            break;
        top = parent;
    }
    return top;
}

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// The trash folders to try for an item in `folder` on `device`, in order: the home trash when
// the item shares its file system, else the volume's own trash folders.
std::vector<QString> trashCandidates(const QString& folder, dev_t device) {
    const QString home = vltrash::homeTrashPath();
    const auto homeInfo = statOf(existingAncestor(home));
    if (homeInfo && homeInfo->st_dev == device)
        return {home};

    std::vector<QString> candidates;
    const QString top = volumeTop(folder, device);
    const QString uid = QString::number(::getuid());
    // An administrator's shared trash counts only when it is a real folder with the sticky bit.
    const QString shared = joined(top, QStringLiteral(".Trash"));
    const auto sharedInfo = lstatOf(shared);
    if (sharedInfo && S_ISDIR(sharedInfo->st_mode) && (sharedInfo->st_mode & S_ISVTX))
        candidates.push_back(joined(shared, uid));
    candidates.push_back(joined(top, QStringLiteral(".Trash-") + uid));
    return candidates;
}

// Makes the trash folder and its files/ and info/ folders where missing.
bool prepareTrash(const QString& trash, bool isHome) {
    if (isHome) {
        if (!QDir().mkpath(QFileInfo(trash).path()))
            return false;
    }
    return ensurePrivateFolder(trash) && ensurePrivateFolder(joined(trash, "files")) &&
           ensurePrivateFolder(joined(trash, "info"));
}

// "Song.mp3", "Song 2.mp3", "Song 3.mp3" ...
QString candidateName(const QString& name, int number) {
    if (number < 2)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name + u' ' + QString::number(number);
    return name.left(dot) + u' ' + QString::number(number) + name.mid(dot);
}

QByteArray trashInfo(const QString& originalPath) {
    return "[Trash Info]\nPath=" + QUrl::toPercentEncoding(originalPath, "/") + "\nDeletionDate=" +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toUtf8() +
           "\n";
}

// Writes all bytes to the descriptor and flushes them; errno of the failure, else 0.
int writeAll(int fd, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += n;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// A reserved entry: the written information file and the free name in files/.
struct Reservation {
    QString infoPath;
    QString filesPath;
};

// Creates the information file under the first name free in both info/ and files/; errno of
// the failure, else 0.
int reserve(const QString& trash, const QString& name, const QString& originalPath,
            Reservation& reservation) {
    const QByteArray info = trashInfo(originalPath);
    for (int number = 1; number < 100000; ++number) {
        const QString candidate = candidateName(name, number);
        const QString filesPath = joined(joined(trash, "files"), candidate);
        if (lstatOf(filesPath))
            continue;
        const QString infoPath = joined(joined(trash, "info"), candidate + ".trashinfo");
        const int fd =
            ::open(native(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        const int error = writeAll(fd, info);
        ::close(fd);
        if (error != 0) {
            ::unlink(native(infoPath).constData());
            return error;
        }
        reservation = {infoPath, filesPath};
        return 0;
    }
    return EEXIST;
}

// Moves without replacing anything at the target; errno of the failure, else 0.
int moveNoReplace(const QString& from, const QString& to) {
    if (const int planned = plannedMoveError.load())
        return planned;
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;
    // A file system without the flag: the name in files/ was free when reserved.
    if (lstatOf(to))
        return EEXIST;
    return ::rename(native(from).constData(), native(to).constData()) == 0 ? 0 : errno;
}

}  // namespace

VLTrashError::VLTrashError(QString path, int errnoValue, QString reason)
    : std::runtime_error("cannot move to the Trash"),
      path_(std::move(path)),
      errnoValue_(errnoValue),
      reason_(std::move(reason)) {}

QString VLTrashError::localizedDescription() const {
    const QFileInfo item(path_);
    const QString folder = QFileInfo(item.absolutePath()).fileName();
    QString reason = reason_;
    if (reason.isEmpty()) {
        reason = errnoValue_ != 0
                     ? QString::fromLocal8Bit(std::strerror(errnoValue_))
                     : QCoreApplication::translate("VLTrashError", "its volume has no Trash");
    }
    return QCoreApplication::translate("VLTrashError",
                                       "Cannot move \"%1\" in folder \"%2\" to the Trash: %3.")
        .arg(item.fileName(), folder.isEmpty() ? QStringLiteral("/") : folder, reason);
}

QString VLTrashError::fullDescription() const {
    return QStringLiteral("VLTrashError(errno: %1 \"%2\", path: \"%3\")")
        .arg(errnoValue_)
        .arg(QString::fromLocal8Bit(std::strerror(errnoValue_)), path_);
}

namespace vltrash {

QString homeTrashPath() {
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // The base-directory rules ignore a relative path.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome) + QStringLiteral("/Trash");
}

QString trashItem(const QString& path) {
    const QString original = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const auto item = lstatOf(original);
    if (!item)
        throw VLTrashError(original, errno);
    const QString folder = QFileInfo(original).path();
    const QString name = QFileInfo(original).fileName();
    const QString home = homeTrashPath();

    int lastError = 0;
    for (const QString& trash : trashCandidates(folder, item->st_dev)) {
        if (original == trash || trash.startsWith(original + u'/'))
            throw VLTrashError(original, EINVAL,
                               QCoreApplication::translate("VLTrashError", "it holds the Trash"));
        if (!prepareTrash(trash, trash == home)) {
            lastError = errno;
            continue;
        }
        Reservation reservation;
        if (const int error = reserve(trash, name, original, reservation)) {
            lastError = error;
            continue;
        }
        const int error = moveNoReplace(original, reservation.filesPath);
        if (error == 0)
            return reservation.filesPath;
        ::unlink(native(reservation.infoPath).constData());
        if (error != EXDEV)
            throw VLTrashError(original, error);
        lastError = 0;  // this trash lies on another volume after all
    }
    throw VLTrashError(original, lastError);
}

}  // namespace vltrash

namespace vltrash_testing {
void setMoveError(int errnoValue) {
    plannedMoveError.store(errnoValue);
}
}  // namespace vltrash_testing
