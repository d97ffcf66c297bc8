// Moving, copying, replacing and removing files without ever losing one.
//
// Every operation either completes or leaves each file whole at its old place:
// - a move never replaces an existing item (renameat2 with RENAME_NOREPLACE, else link and
//   unlink); across file systems the file is copied to a temporary file beside the target,
//   committed under the target's name without replacing, and only then is the source removed;
// - a copy is written to a temporary file beside the target (mode and times of the source kept,
//   data flushed) and committed under the target's name without replacing, so no half-written
//   file ever stands under the target's name;
// - a replace puts the new file in the old one's place by one rename over it, so a failure
//   leaves the old target whole; the same file under another path is left alone, and a folder
//   at the target is refused, never removed.
//
// Paths are absolute local paths. Failures throw VLFileOperationError; nothing is logged here.
// Any thread may call these functions.
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "commands/vl_error_service.h"

struct VLFileOperationError : std::exception, VLDescribedError {
    enum class Kind {
        Exists,            // an item of that name exists already (the platform's error 516)
        NotFound,          // the file or a folder on its path does not exist
        PermissionDenied,  // the file or its folder may not be read, written or changed
        NoSpace,           // the disk or the user's quota is full
        IsFolder,          // a folder stands where a file is expected
        NameTooLong,       // a name or the path is longer than the file system allows
        Other,
    };
    // What was being done, for the message.
    enum class Operation { Move, Copy, Replace, Remove, CreateFolder };

    VLFileOperationError(Kind kind, int errnoValue, QString path, Operation operation);

    Kind kind;
    int errnoValue;  // 0 when the failure has no system error (a folder refused by Replace)
    QString path;    // the item the failure concerns (the target for Exists)
    Operation operation;

    // The localised message, naming the file, its folder and the reason, e.g.
    // "Cannot move "Song.mp3" into folder "Music": an item with the same name already exists."
    QString text() const;
    const char* what() const noexcept override;
    // For alerts and the log: the text, and the kind, errno, path and operation.
    QString localizedDescription() const override { return text(); }
    QString fullDescription() const override;

    // The kind for an errno value.
    static Kind kindFor(int errnoValue);

private:
    std::string what_;
};

// What identifies a file on disk, and what tells whether it has changed since.
struct VLFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNanoseconds = 0;

    bool operator==(const VLFileIdentity&) const = default;
    // Same device and inode: the same file, whatever its size or time.
    bool isSameFileAs(const VLFileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};

namespace vlfileops {

// Moves the item at `from` to `to`, never replacing anything there (Exists). When `to` names the
// same file under another spelling (same device and inode, one link), it is a plain rename.
void moveItem(const QString& from, const QString& to);

// Copies the regular file at `from` to `to` (mode and times kept), never replacing anything
// there (Exists). A folder as source is refused (IsFolder).
void copyItem(const QString& from, const QString& to);

// Puts a copy of `from` in the place of the item at `target`. Nothing happens when both are the
// same file; a folder at `target` is refused (IsFolder). Until the final rename the old target
// stays whole; a missing target is simply created.
void replaceItemWithCopy(const QString& from, const QString& target);

// Moves `from` into the place of the item at `target`, with the same guarantees as
// replaceItemWithCopy; across file systems through a temporary copy, the source removed last
// (when its folder refuses that after all, the error names the source, which stays as well).
void replaceItemWithMove(const QString& from, const QString& target);

// Removes a file or symbolic link, or an empty folder; never anything recursively.
void removeItem(const QString& path);

// Creates the folder and every missing folder above it (default permissions). An existing folder
// is fine; a file in the way is not.
void createFolders(const QString& path);

// The identity of the item at `path` (symbolic links not followed), or none when nothing is there.
std::optional<VLFileIdentity> identity(const QString& path);

// Whether both paths name the same file (same device and inode).
bool isSameFile(const QString& a, const QString& b);

// Whether anything (a dangling link too) is at the path.
bool exists(const QString& path);

}  // namespace vlfileops

// Fault injection for tests: while set, the copy loop of any operation fails with `error` once
// it has written `bytes` bytes of the file's data (the bytes before are written), and the
// commit of a temporary file under its target name fails with `commitError`. 0 clears a fault.
namespace vlfileops_testing {
struct Faults {
    std::int64_t failCopyAfterBytes = -1;  // -1: never
    int copyError = 0;
    int commitError = 0;
};
void setFaults(const Faults& faults);
}  // namespace vlfileops_testing
