#include "platform/vl_file_operations.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/vl_path_key.h"
#include "core/private_folder.h"

namespace {

using Kind = VLFileOperationError::Kind;
using Operation = VLFileOperationError::Operation;

std::mutex faultsMutex;
vlfileops_testing::Faults faults;

vlfileops_testing::Faults currentFaults() {
    std::lock_guard lock(faultsMutex);
    return faults;
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

[[noreturn]] void fail(int error, const QString& path, Operation operation) {
    throw VLFileOperationError(VLFileOperationError::kindFor(error), error, path, operation);
}

[[noreturn]] void failIsFolder(const QString& path, Operation operation) {
    throw VLFileOperationError(Kind::IsFolder, EISDIR, path, operation);
}

std::optional<struct stat> lstatOf(const QString& path) {
    struct stat info {};
    if (::lstat(native(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

QString parentFolder(const QString& path) {
    return QFileInfo(path).absolutePath();
}

// The same directory entry under another spelling (a case-insensitive file system): the same
// inode with a single link. Two hard links of one file are two entries, and a move of one onto
// the other must not quietly drop a name.
bool isSameEntry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_nlink == 1;
}

void closeQuietly(int fd) {
    if (fd >= 0)
        ::close(fd);
}

// The names of the file's extended attributes, each ending in a zero byte; empty when it has
// none or the file system keeps none.
std::vector<char> attributeNames(int fd) {
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return {};
        std::vector<char> names(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(std::size_t(got));
            return names;
        }
        if (errno != ERANGE)
            return {};  // grown meanwhile: ask again
    }
}

// Carries the source's extended attributes (user.* and whatever else the target takes) over.
// The access ACL, itself kept in an attribute, is carried by copyAccessAcl after the mode.
// Best effort: an attribute the target's file system or namespace refuses is left behind, as
// the copy of the data matters more than its annotations.
void copyExtendedAttributes(int source, int target) {
    const std::vector<char> names = attributeNames(source);
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        if (std::strncmp(name, "system.posix_acl_", 17) == 0)
            continue;
        const ssize_t size = ::fgetxattr(source, name, nullptr, 0);
        if (size < 0)
            continue;
        value.resize(std::size_t(size));
        const ssize_t got = ::fgetxattr(source, name, value.data(), value.size());
        if (got < 0)
            continue;
        ::fsetxattr(target, name, value.data(), std::size_t(got), 0);
    }
}

// Carries the source's POSIX access ACL over (files have no default ACL); after the mode, whose
// group bits the ACL's mask then sets. Best effort, as above.
void copyAccessAcl(int source, int target) {
    if (::acl_extended_fd(source) <= 0)
        return;
    const acl_t acl = ::acl_get_fd(source);
    if (acl == nullptr)
        return;
    ::acl_set_fd(target, acl);
    ::acl_free(acl);
}

// A temporary file in a private folder beside the target, under the target's name; removed
// with its folder by the destructor unless committed. Its failures name the target. The
// folder's lock is held while it lives, so that a sweep by another instance leaves it alone.
class TemporaryCopy {
public:
    explicit TemporaryCopy(const QString& target, Operation operation)
        : operation_(operation), target_(target) {
        const QByteArray name = native(QFileInfo(target).fileName());
        folder_ = MakePrivateFolder(native(parentFolder(target)).toStdString(),
                                    private_folder_use::copy, name.toStdString());
        if (!folder_.made())
            fail(errno, target, operation);
        path_ = QByteArray::fromStdString(folder_.path) + '/' + name;
        fd_ = ::open(path_.constData(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            const int error = errno;
            RemovePrivateFolder(folder_);
            fail(error, target, operation);
        }
    }
    ~TemporaryCopy() {
        // Removed while still locked: no sweep meets it unlocked.
        if (!committed_)
            ::unlink(path_.constData());
        closeQuietly(fd_);
        RemovePrivateFolder(folder_);
    }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    // Copies the data, extended attributes, mode, access ACL and times of the open source, and
    // flushes the data to disk.
    void fill(int source, const struct stat& sourceInfo, const QString& sourcePath) {
        const vlfileops_testing::Faults planned = currentFaults();
        std::vector<char> buffer(1 << 20);
        std::int64_t written = 0;
        for (;;) {
            const ssize_t got = ::read(source, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                fail(errno, sourcePath, operation_);
            if (got == 0)
                break;
            writeAll(buffer.data(), std::size_t(got), written, planned);
        }
        copyExtendedAttributes(source, fd_);
        if (::fchmod(fd_, sourceInfo.st_mode & 07777) != 0)
            fail(errno, target_, operation_);
        copyAccessAcl(source, fd_);
        const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
        if (::futimens(fd_, times) != 0)
            fail(errno, target_, operation_);
        if (::fsync(fd_) != 0)
            fail(errno, target_, operation_);
    }

    const QByteArray& path() const { return path_; }
    // Under the target's name now: the user's file, no longer in use as a copy.
    void markCommitted() {
        committed_ = true;
        closeQuietly(fd_);
        fd_ = -1;
    }

private:
    void writeAll(const char* data, std::size_t size, std::int64_t& written,
                  const vlfileops_testing::Faults& planned) {
        while (size > 0) {
            std::size_t chunk = size;
            const bool faulty = planned.failCopyAfterBytes >= 0;
            if (faulty) {
                const std::int64_t room =
                    std::max<std::int64_t>(0, planned.failCopyAfterBytes - written);
                if (room == 0)
                    fail(planned.copyError, target_, operation_);
                chunk = std::min<std::size_t>(chunk, std::size_t(room));
            }
            const ssize_t put = ::write(fd_, data, chunk);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                fail(errno, target_, operation_);
            data += put;
            size -= std::size_t(put);
            written += put;
        }
    }

    Operation operation_;
    // The user's file that the copy becomes: what a failure names, never the hidden name.
    QString target_;
    private_folder folder_;
    int fd_ = -1;
    QByteArray path_;
    bool committed_ = false;
};

// Opens the source for copying: a regular file (symbolic links followed).
int openSource(const QString& from, struct stat& info, Operation operation) {
    const int fd = ::open(native(from).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(errno, from, operation);
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        fail(error, from, operation);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        failIsFolder(from, operation);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        fail(EINVAL, from, operation);
    }
    return fd;
}

// A complete copy of `from` in a temporary file beside `to`.
std::unique_ptr<TemporaryCopy> copyBeside(const QString& from, const QString& to,
                                          Operation operation) {
    struct stat info {};
    const int source = openSource(from, info, operation);
    try {
        auto temporary = std::make_unique<TemporaryCopy>(to, operation);
        temporary->fill(source, info, from);
        ::close(source);
        return temporary;
    } catch (...) {
        ::close(source);
        throw;
    }
}

// Renames without replacing: renameat2 with RENAME_NOREPLACE where the file system has it, else a
// hard link (which fails on an existing name) and the removal of the old name. Answers 0 or
// the errno value.
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    // A rename puts nothing in either folder that a sweep of it would have to look at, unless
    // what it moves is named as a private folder or its marker.
    const std::string target = to.toStdString();
    const std::string name = target.substr(target.rfind('/') + 1);
    std::optional<own_folder_change> change;
    if (!IsPrivateFolderName(name) && !IsPrivateFolderMarkerName(name))
        change.emplace(std::vector<std::string>{FolderOf(from.toStdString()), FolderOf(target)});
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;
    if (::link(from.constData(), to.constData()) == 0) {
        if (::unlink(from.constData()) == 0)
            return 0;
        // The old name cannot go: take the new one back, so the file keeps one name.
        const int unlinkError = errno;
        ::unlink(to.constData());
        return unlinkError;
    }
    const int linkError = errno;
    if (linkError != EPERM && linkError != EOPNOTSUPP)
        return linkError;
    // A file system with neither (some FAT and network mounts, or a folder to move): check,
    // then rename. The gap between the two is the best these file systems allow.
    struct stat existing {};
    if (::lstat(to.constData(), &existing) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Puts the finished temporary copy under the target's name, without replacing anything there.
void commitNoReplace(TemporaryCopy& temporary, const QString& to, Operation operation) {
    const vlfileops_testing::Faults faults = currentFaults();
    if (faults.beforeCommit)
        faults.beforeCommit(QFile::decodeName(temporary.path()));
    const int planned = faults.commitError;
    const int error = planned != 0 ? planned : renameNoReplace(temporary.path(), native(to));
    if (error != 0)
        fail(error, to, operation);
    temporary.markCommitted();
}

// The name of a kept item in its private folder: its own name with an ending no loader reads
// as audio (a folder opened again must not list it), or a plain one when that is too long.
QByteArray keptName(const QString& target) {
    const QByteArray name = native(QFileInfo(target).fileName()) + ".replaced";
    return name.size() <= NAME_MAX ? name : QByteArray("item.replaced");
}

// An old item kept by a replace: its path in its private folder, and whether it is a second
// link of the item still under the target's name (else the item was moved there).
struct Aside {
    QString kept;
    bool linked = false;
};

// Keeps the item at `target` in a new private folder beside it. A hard link where the file system
// has them: the item stays under its name untouched until the new file is renamed over it, so a
// watcher sees the same replace as without keeping. Else it is moved there (the target's name is
// then free). The folder's name is unique, so nothing there is met; on failure nothing changed.
Aside setAside(const QString& target, Operation operation) {
    QByteArray folder = native(parentFolder(target)) + "/.velora-replaced-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr)
        fail(errno, target, operation);
    const QByteArray kept = folder + '/' + keptName(target);
    const vlfileops_testing::Faults planned = currentFaults();
    int error = planned.asideError;
    bool linked = false;
    if (error == 0) {
        linked =
            planned.linkError == 0 && ::link(native(target).constData(), kept.constData()) == 0;
        error = linked ? 0 : planned.linkError != 0 ? planned.linkError : errno;
        if (error == EPERM || error == EOPNOTSUPP || error == EMLINK)
            error = renameNoReplace(native(target), kept);
    }
    if (error != 0) {
        ::rmdir(folder.constData());
        fail(error, target, operation);
    }
    return {QFile::decodeName(kept), linked};
}

// Puts a kept item back under its old name and removes its private folder; answers 0 or the
// errno value (then the item stays where it is kept).
int putBack(const QString& kept, const QString& target) {
    const int error = renameNoReplace(native(kept), native(target));
    if (error == 0)
        ::rmdir(native(parentFolder(kept)).constData());
    return error;
}

// After a failed replace step: the target as it was before the item was set aside.
void undoAside(const Aside& aside, const QString& target) {
    if (!aside.linked) {
        putBack(aside.kept, target);
        return;
    }
    ::unlink(native(aside.kept).constData());
    ::rmdir(native(parentFolder(aside.kept)).constData());
}

// The replace frame: the old item (if any) set aside, then `putNewInPlace`, which renames the
// new file over the target's name and, when it throws, leaves that name as it found it; the
// old item then goes back. Answers the kept item's path.
std::optional<QString> keepingOldItem(const QString& target, Operation operation,
                                      const std::function<void()>& putNewInPlace) {
    std::optional<Aside> aside;
    if (lstatOf(target))
        aside = setAside(target, operation);
    try {
        putNewInPlace();
    } catch (...) {
        if (aside)
            undoAside(*aside, target);
        throw;
    }
    if (!aside)
        return std::nullopt;
    return aside->kept;
}

// Puts the finished temporary copy under the target's name, over the item there (which a replace
// has kept aside).
void commitOver(TemporaryCopy& temporary, const QString& target, Operation operation) {
    const vlfileops_testing::Faults faults = currentFaults();
    if (faults.beforeCommit)
        faults.beforeCommit(QFile::decodeName(temporary.path()));
    const int planned = faults.commitError;
    if (planned != 0)
        fail(planned, target, operation);
    if (::rename(temporary.path().constData(), native(target).constData()) != 0)
        fail(errno, target, operation);
    temporary.markCommitted();
}

// Before a move across file systems copies anything: the source's folder must let the source go.
void checkRemovable(const QString& from, Operation operation) {
    if (::access(native(parentFolder(from)).constData(), W_OK | X_OK) != 0)
        fail(errno, from, operation);
}

void removeSourceAfterCopy(const QString& from, Operation operation) {
    if (::unlink(native(from).constData()) != 0)
        fail(errno, from, operation);
}

// A replace's target must be no folder; answers whether it is the source itself.
bool checkReplaceTarget(const QString& from, const QString& target) {
    const auto targetInfo = lstatOf(target);
    if (!targetInfo)
        return false;
    if (S_ISDIR(targetInfo->st_mode))
        failIsFolder(target, Operation::Replace);
    const auto sourceInfo = lstatOf(from);
    if (!sourceInfo)
        fail(ENOENT, from, Operation::Replace);
    return sourceInfo->st_dev == targetInfo->st_dev && sourceInfo->st_ino == targetInfo->st_ino;
}

QString verbFor(Operation operation) {
    switch (operation) {
        case Operation::Move:
            return QCoreApplication::translate("VLFileOperationError", "move");
        case Operation::Copy:
            return QCoreApplication::translate("VLFileOperationError", "copy");
        case Operation::Replace:
            return QCoreApplication::translate("VLFileOperationError", "replace");
        case Operation::Remove:
            return QCoreApplication::translate("VLFileOperationError", "remove");
        case Operation::CreateFolder:
            return QCoreApplication::translate("VLFileOperationError", "create");
    }
    return {};
}

QString reasonFor(Kind kind, int errnoValue) {
    switch (kind) {
        case Kind::Exists:
            return QCoreApplication::translate("VLFileOperationError",
                                               "an item with the same name already exists");
        case Kind::NotFound:
            return QCoreApplication::translate("VLFileOperationError",
                                               "the file or folder does not exist");
        case Kind::PermissionDenied:
            return QCoreApplication::translate("VLFileOperationError", "you don't have permission");
        case Kind::NoSpace:
            return QCoreApplication::translate("VLFileOperationError",
                                               "there isn't enough space on the disk");
        case Kind::IsFolder:
            return QCoreApplication::translate("VLFileOperationError", "it is a folder");
        case Kind::NameTooLong:
            return QCoreApplication::translate("VLFileOperationError", "the name is too long");
        case Kind::Other:
            return QString::fromLocal8Bit(std::strerror(errnoValue));
    }
    return {};
}

}  // namespace

VLFileOperationError::VLFileOperationError(Kind kind, int errnoValue, QString path,
                                           Operation operation)
    : kind(kind), errnoValue(errnoValue), path(std::move(path)), operation(operation) {
    what_ = text().toStdString();
}

VLFileOperationError::Kind VLFileOperationError::kindFor(int errnoValue) {
    switch (errnoValue) {
        case EEXIST:
        case ENOTEMPTY:
            return Kind::Exists;
        case ENOENT:
        case ENOTDIR:
            return Kind::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return Kind::PermissionDenied;
        case ENOSPC:
        case EDQUOT:
            return Kind::NoSpace;
        case EISDIR:
            return Kind::IsFolder;
        case ENAMETOOLONG:
            return Kind::NameTooLong;
        default:
            return Kind::Other;
    }
}

bool VLFileOperationError::isKind(const std::exception_ptr& error, Kind kind) {
    try {
        std::rethrow_exception(error);
    } catch (const VLFileOperationError& failure) {
        return failure.kind == kind;
    } catch (...) {
        return false;
    }
}

QString VLFileOperationError::text() const {
    const QFileInfo item(path);
    const QString folder = QFileInfo(item.absolutePath()).fileName();
    return QCoreApplication::translate("VLFileOperationError",
                                       "Cannot %1 \"%2\" in folder \"%3\": %4.")
        .arg(verbFor(operation), vlpath::shortenedName(item.fileName()),
             folder.isEmpty() ? QStringLiteral("/") : vlpath::shortenedName(folder),
             reasonFor(kind, errnoValue));
}

QString VLFileOperationError::fullDescription() const {
    static const char* const kindNames[] = {
        "exists", "notFound", "permissionDenied", "noSpace", "isFolder", "nameTooLong", "other"};
    static const char* const operationNames[] = {"move", "copy", "replace", "remove",
                                                 "createFolder"};
    return QStringLiteral("VLFileOperationError.%1(errno: %2 \"%3\", path: \"%4\", operation: %5)")
        .arg(QLatin1String(kindNames[int(kind)]))
        .arg(errnoValue)
        .arg(QString::fromLocal8Bit(std::strerror(errnoValue)), path,
             QLatin1String(operationNames[int(operation)]));
}

const char* VLFileOperationError::what() const noexcept {
    return what_.c_str();
}

namespace vlfileops {

void moveItem(const QString& from, const QString& to) {
    const auto sourceInfo = lstatOf(from);
    if (!sourceInfo)
        fail(ENOENT, from, Operation::Move);
    const auto targetInfo = lstatOf(to);
    if (targetInfo && isSameEntry(*sourceInfo, *targetInfo)) {
        if (::rename(native(from).constData(), native(to).constData()) != 0)
            fail(errno, to, Operation::Move);
        return;
    }
    if (targetInfo)
        fail(EEXIST, to, Operation::Move);

    const int error = renameNoReplace(native(from), native(to));
    if (error == 0)
        return;
    if (error != EXDEV)
        fail(error, error == EEXIST ? to : from, Operation::Move);

    // Another file system: copy beside the target, commit, then let the source go.
    if (S_ISDIR(sourceInfo->st_mode))
        failIsFolder(from, Operation::Move);
    checkRemovable(from, Operation::Move);
    auto temporary = copyBeside(from, to, Operation::Move);
    commitNoReplace(*temporary, to, Operation::Move);
    try {
        removeSourceAfterCopy(from, Operation::Move);
    } catch (...) {
        // The file stays whole at its old place only: take the new name back.
        ::unlink(native(to).constData());
        throw;
    }
}

void copyItem(const QString& from, const QString& to) {
    auto temporary = copyBeside(from, to, Operation::Copy);
    commitNoReplace(*temporary, to, Operation::Copy);
}

std::optional<QString> replaceItemWithCopy(const QString& from, const QString& target) {
    if (checkReplaceTarget(from, target))
        return std::nullopt;
    auto temporary = copyBeside(from, target, Operation::Replace);
    return keepingOldItem(target, Operation::Replace,
                          [&] { commitOver(*temporary, target, Operation::Replace); });
}

std::optional<QString> replaceItemWithMove(const QString& from, const QString& target) {
    if (checkReplaceTarget(from, target))
        return std::nullopt;
    const auto sourceInfo = lstatOf(from);
    const auto folderInfo = lstatOf(parentFolder(target));
    const bool acrossFileSystems =
        sourceInfo && folderInfo && sourceInfo->st_dev != folderInfo->st_dev;

    // Another file system: the slow copy is made before the old item is set aside.
    std::unique_ptr<TemporaryCopy> temporary;
    if (acrossFileSystems) {
        checkRemovable(from, Operation::Replace);
        temporary = copyBeside(from, target, Operation::Replace);
    }
    const std::optional<QString> kept = keepingOldItem(target, Operation::Replace, [&] {
        if (temporary)
            return commitOver(*temporary, target, Operation::Replace);
        const int planned = currentFaults().commitError;
        if (planned != 0)
            fail(planned, target, Operation::Replace);
        if (::rename(native(from).constData(), native(target).constData()) == 0)
            return;
        const int error = errno;
        if (error != EXDEV)
            fail(error, error == ENOENT ? from : target, Operation::Replace);
        // One device number, yet two mounts (a bind mount): through a copy after all.
        checkRemovable(from, Operation::Replace);
        temporary = copyBeside(from, target, Operation::Replace);
        commitOver(*temporary, target, Operation::Replace);
    });
    if (!temporary)
        return kept;
    try {
        removeSourceAfterCopy(from, Operation::Replace);
    } catch (...) {
        // The file stays at its old place only, and the old item at the target.
        ::unlink(native(target).constData());
        if (kept)
            putBack(*kept, target);
        throw;
    }
    return kept;
}

void restoreKeptItem(const QString& kept, const QString& target) {
    const int error = putBack(kept, target);
    if (error != 0)
        fail(error, error == EEXIST ? target : kept, Operation::Move);
}

void discardKeptItem(const QString& kept) {
    if (::unlink(native(kept).constData()) != 0 && errno != ENOENT)
        fail(errno, kept, Operation::Remove);
    const QString folder = parentFolder(kept);
    if (::rmdir(native(folder).constData()) != 0 && errno != ENOENT)
        fail(errno, folder, Operation::Remove);
}

void removeItem(const QString& path) {
    const auto info = lstatOf(path);
    if (!info)
        fail(errno, path, Operation::Remove);
    const int result = S_ISDIR(info->st_mode) ? ::rmdir(native(path).constData())
                                              : ::unlink(native(path).constData());
    if (result != 0)
        fail(errno, path, Operation::Remove);
}

std::vector<VLMadeFolder> createFolders(const QString& path) {
    const QString clean = QFileInfo(path).absoluteFilePath();
    if (const auto info = lstatOf(clean)) {
        if (S_ISDIR(info->st_mode))
            return {};
        fail(EEXIST, clean, Operation::CreateFolder);
    }
    const QString parent = parentFolder(clean);
    std::vector<VLMadeFolder> made;
    if (parent != clean)
        made = createFolders(parent);
    // EEXIST: another writer made it meanwhile; a file of that name fails the next step.
    if (::mkdir(native(clean).constData(), 0777) == 0) {
        if (const auto madeNow = identity(clean))
            made.push_back({clean, *madeNow});
    } else if (errno != EEXIST) {
        const int error = errno;
        removeMadeFolders(made);
        fail(error, clean, Operation::CreateFolder);
    }
    return made;
}

void removeMadeFolders(std::vector<VLMadeFolder>& folders) {
    // A folder's path is longer than those of the folders above it: the longest goes first.
    std::stable_sort(
        folders.begin(), folders.end(),
        [](const VLMadeFolder& a, const VLMadeFolder& b) { return a.path.size() > b.path.size(); });
    std::erase_if(folders, [](const VLMadeFolder& folder) {
        const auto now = identity(folder.path);
        if (!now || !now->isSameFileAs(folder.identity))
            return true;  // gone, or another item stands there now: not ours to remove
        // rmdir removes an empty folder only: one that holds anything stays.
        return ::rmdir(native(folder.path).constData()) == 0;
    });
}

std::optional<VLFileIdentity> identity(const QString& path) {
    const auto info = lstatOf(path);
    if (!info)
        return std::nullopt;
    VLFileIdentity identity;
    identity.device = std::uint64_t(info->st_dev);
    identity.inode = std::uint64_t(info->st_ino);
    identity.size = std::int64_t(info->st_size);
    identity.mtimeNanoseconds =
        std::int64_t(info->st_mtim.tv_sec) * 1000000000 + std::int64_t(info->st_mtim.tv_nsec);
    return identity;
}

bool isSameFile(const QString& a, const QString& b) {
    const auto first = identity(a);
    const auto second = identity(b);
    return first && second && first->isSameFileAs(*second);
}

bool exists(const QString& path) {
    return lstatOf(path).has_value();
}

}  // namespace vlfileops

namespace vlfileops_testing {

void setFaults(const Faults& replacement) {
    std::lock_guard lock(faultsMutex);
    faults = replacement;
}

}  // namespace vlfileops_testing
