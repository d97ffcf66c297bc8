// Moving, copying, replacing and removing files without ever losing one.
//
// Every operation either completes or leaves each file whole at its old place:
// - a move never replaces an existing item (renameat2 with RENAME_NOREPLACE, else link and
//   unlink); across file systems the file is copied to a temporary file beside the target,
//   committed under the target's name without replacing, and only then is the source removed;
// - a copy is written to a temporary file beside the target (mode, times, extended attributes
//   and access ACL of the source kept where the target's file system takes them, data flushed)
//   and committed under the target's name without replacing, so no half-written file ever
//   stands under the target's name; the temporary file lies in a private folder of the
//   program's (core/private_folder.h), which a sweep removes once its maker is gone;
// - a replace keeps the item it replaces: the old item first gets a second name in a private
//   folder beside it (".velora-replaced-XXXXXX"; a hard link, or a move into it where the file
//   system has no links; its name there ends in ".replaced", so no folder walk takes it for
//   audio), then the new file is renamed into the target's name; when that fails the second name
//   goes again (or the old item moves back), so the old item stays whole. The caller owns the
//   kept item: it is put back when the replace is undone and discarded once that can no longer
//   happen. The same file under another path is left alone, and a folder at the target is
//   refused, never removed.
//
// Paths are absolute local paths. Failures throw VLFileOperationError; nothing is logged here.
// Any thread may call these functions.
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/vl_error_service.h"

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
    // Whether the stored exception is a VLFileOperationError of the kind.
    static bool isKind(const std::exception_ptr& error, Kind kind);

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

// A folder that createFolders made, with what identified it then: only that folder, and only
// while it is empty, is ever taken away again (removeMadeFolders).
struct VLMadeFolder {
    QString path;
    VLFileIdentity identity;
};

namespace vlfileops {

// Moves the item at `from` to `to`, never replacing anything there (Exists). When `to` names the
// same file under another spelling (same device and inode, one link), it is a plain rename.
void moveItem(const QString& from, const QString& to);

// Copies the regular file at `from` to `to` (mode, times, extended attributes and access ACL
// kept), never replacing anything there (Exists). A folder as source is refused (IsFolder).
void copyItem(const QString& from, const QString& to);

// Puts a copy of `from` in the place of the item at `target` and answers where the old item is
// kept (none when there was none: a missing target is simply created). Nothing happens when both
// are the same file; a folder at `target` is refused (IsFolder). On failure the old item is whole
// at `target` again and the copy gone.
[[nodiscard]] std::optional<QString> replaceItemWithCopy(const QString& from,
                                                         const QString& target);

// Moves `from` into the place of the item at `target`, with the same guarantees as
// replaceItemWithCopy; across file systems through a temporary copy, the source removed last
// (when its folder refuses that after all, the error names the source, which stays as well).
[[nodiscard]] std::optional<QString> replaceItemWithMove(const QString& from,
                                                         const QString& target);

// Puts an item kept by a replace back at `target`, never replacing anything there (Exists), and
// removes its private folder. On failure the item stays where it is kept.
void restoreKeptItem(const QString& kept, const QString& target);

// Removes an item kept by a replace, and its private folder, for good.
void discardKeptItem(const QString& kept);

// Removes a file or symbolic link, or an empty folder; never anything recursively.
void removeItem(const QString& path);

// Creates the folder and every missing folder above it (default permissions). An existing folder
// is fine; a file in the way is not. Answers the folders it made, the topmost first (a folder
// that another writer made meanwhile is not among them).
std::vector<VLMadeFolder> createFolders(const QString& path);

// Takes back folders that createFolders made: removes, deepest first, each that is empty and
// still the folder that was made (same device and inode), and drops from the list those removed,
// gone or replaced by another item. A folder that holds something (or whose parent refuses its
// removal) stays listed, for a later try. Never removes anything else; never throws.
void removeMadeFolders(std::vector<VLMadeFolder>& folders);

// The identity of the item at `path` (symbolic links not followed), or none when nothing is there.
std::optional<VLFileIdentity> identity(const QString& path);

// Whether both paths name the same file (same device and inode).
bool isSameFile(const QString& a, const QString& b);

// Whether anything (a dangling link too) is at the path.
bool exists(const QString& path);

}  // namespace vlfileops

// Fault injection for tests: while set, the copy loop of any operation fails with `error` once
// it has written `bytes` bytes of the file's data (the bytes before are written), and the
// commit of a temporary file under its target name fails with `commitError`, a replace's
// keeping of the old item in its private folder with `asideError`, and only its hard link with
// `linkError` (EPERM: a file system without links, so the old item is moved there instead).
// 0 clears a fault.
namespace vlfileops_testing {
struct Faults {
    std::int64_t failCopyAfterBytes = -1;  // -1: never
    int copyError = 0;
    int commitError = 0;
    int asideError = 0;
    int linkError = 0;
    // Run with the temporary file's path when it is complete, before it takes the target's name.
    std::function<void(const QString& temporaryPath)> beforeCommit = {};
};
void setFaults(const Faults& faults);
}  // namespace vlfileops_testing
