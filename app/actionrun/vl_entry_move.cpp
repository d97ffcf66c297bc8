#include "actionrun/vl_entry_move.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <utility>
#include <vector>

#include "core/private_folder.h"

namespace {

using Kind = VLFileOperationError::Kind;
using Operation = VLFileOperationError::Operation;

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

[[noreturn]] void fail(int error, const QString& path, Operation operation = Operation::Move) {
    throw VLFileOperationError(VLFileOperationError::kindFor(error), error, path, operation);
}

std::optional<struct stat> lstatOf(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return std::nullopt;
    return info;
}

QString parentOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

// Renames without replacing; folders and links included. Answers 0 or the errno value. File
// systems without RENAME_NOREPLACE get a check before the rename, the best they allow (a plain
// rename would put a folder over an empty folder of the same name).
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;
    if (lstatOf(to))
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Removes a tree bottom-up without following links; answers 0 or the first errno value met.
// Goes on after a failure, so that as much as possible goes.
int removeTree(const QByteArray& path) {
    const auto info = lstatOf(path);
    if (!info)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(info->st_mode))
        return ::unlink(path.constData()) == 0 ? 0 : errno;
    int firstError = 0;
    if (DIR* dir = ::opendir(path.constData())) {
        std::vector<QByteArray> children;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                children.push_back(path + '/' + name);
        }
        ::closedir(dir);
        for (const QByteArray& child : children) {
            const int error = removeTree(child);
            if (firstError == 0)
                firstError = error;
        }
    } else {
        firstError = errno;
    }
    if (::rmdir(path.constData()) != 0 && firstError == 0)
        firstError = errno;
    return firstError;
}

// Copies the tree at `from` to the new path `to` (which must not exist), links as links, modes
// and times kept. Anything that is neither a folder, a regular file nor a link (a device, a
// FIFO) cannot be copied and fails the copy. Throws VLFileOperationError.
void copyTree(const QString& from, const QString& to) {
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    const auto info = lstatOf(source);
    if (!info)
        fail(errno, from);
    if (S_ISREG(info->st_mode)) {
        vlfileops::copyItem(from, to);
        return;
    }
    if (S_ISLNK(info->st_mode)) {
        std::vector<char> buffer(std::size_t(info->st_size > 0 ? info->st_size : 256) + 1);
        const ssize_t length = ::readlink(source.constData(), buffer.data(), buffer.size());
        if (length < 0)
            fail(errno, from);
        if (std::size_t(length) >= buffer.size())
            fail(ENAMETOOLONG, from);
        buffer[std::size_t(length)] = '\0';
        if (::symlink(buffer.data(), target.constData()) != 0)
            fail(errno, to, Operation::Copy);
        return;
    }
    if (!S_ISDIR(info->st_mode))
        fail(EINVAL, from, Operation::Copy);

    // The source's folders must let their entries go once the copy is done.
    if (::access(source.constData(), W_OK | X_OK) != 0)
        fail(errno, from);
    if (::mkdir(target.constData(), 0700) != 0)
        fail(errno, to, Operation::CreateFolder);
    for (const QString& name : vlentrymove::entryNames(from))
        copyTree(from + u'/' + name, to + u'/' + name);
    if (::chmod(target.constData(), info->st_mode & 07777) != 0)
        fail(errno, to, Operation::Copy);
    const struct timespec times[2] = {info->st_atim, info->st_mtim};
    ::utimensat(AT_FDCWD, target.constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Removes a private folder and releases its lock when the scope ends, however it ends.
class PrivateFolderScope {
public:
    explicit PrivateFolderScope(private_folder folder) : folder_(std::move(folder)) {}
    ~PrivateFolderScope() { RemovePrivateFolder(folder_); }
    PrivateFolderScope(const PrivateFolderScope&) = delete;
    PrivateFolderScope& operator=(const PrivateFolderScope&) = delete;

private:
    private_folder folder_;
};

// A folder or link moved to another file system: copied whole into a private folder beside the
// target, committed under the target's name, then the source removed. A move killed part-way
// leaves its copy in that marked folder, where no listing takes its songs (the source is still
// whole); a copied link goes with the folder at the next sweep, a copied folder stays (nothing
// is ever removed recursively).
std::optional<VLFileOperationError> moveAcross(const QString& from, const QString& to) {
    if (::access(native(parentOf(from)).constData(), W_OK | X_OK) != 0)
        fail(errno, from);
    const QByteArray name = native(QFileInfo(to).fileName());
    private_folder folder = MakePrivateFolder(native(parentOf(to)).toStdString(),
                                              private_folder_use::entry, name.toStdString());
    if (!folder.made())
        fail(errno, to);
    const QByteArray pattern = QByteArray::fromStdString(folder.path) + '/' + name;
    const PrivateFolderScope scope(std::move(folder));
    const QString temporary = QFile::decodeName(pattern);
    try {
        copyTree(from, temporary);
    } catch (...) {
        removeTree(pattern);
        throw;
    }
    if (const int error = renameNoReplace(pattern, native(to)); error != 0) {
        removeTree(pattern);
        fail(error, error == EEXIST ? to : from);
    }
    // The whole copy stands under the target's name now; the source goes last.
    if (const int error = removeTree(native(from)); error != 0)
        return VLFileOperationError(VLFileOperationError::kindFor(error), error, from,
                                    Operation::Remove);
    return std::nullopt;
}

}  // namespace

namespace vlentrymove {

std::optional<VLFileOperationError> moveEntry(const QString& from, const QString& to) {
    const QByteArray source = native(from);
    const auto info = lstatOf(source);
    if (!info)
        fail(errno, from);
    if (S_ISREG(info->st_mode)) {
        vlfileops::moveItem(from, to);
        return std::nullopt;
    }
    const int error = renameNoReplace(source, native(to));
    if (error == 0)
        return std::nullopt;
    if (error != EXDEV)
        fail(error, error == EEXIST ? to : from);
    return moveAcross(from, to);
}

QStringList entryNames(const QString& folder) {
    DIR* dir = ::opendir(native(folder).constData());
    if (dir == nullptr)
        fail(errno, folder);
    QStringList names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        fail(error, folder);
    return names;
}

bool isFolder(const QString& path) {
    const auto info = lstatOf(native(path));
    return info && S_ISDIR(info->st_mode);
}

}  // namespace vlentrymove
