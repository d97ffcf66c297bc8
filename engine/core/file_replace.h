// Safe replacement of a file by a complete new version: the temporary file's folder, the copy
// of the target's attributes and access list, and the exchange that puts the new file in place.
// None of these functions throws; failures become a false result or an empty text and a log line.
#pragma once

#include <optional>
#include <string>

namespace stream_io {
class filetemp;
}

// The system's temporary directory ($TMPDIR, else /tmp), ending in "/".
std::string TemporaryDirectory();

// Removes a file or an empty directory; never anything recursively. The result is ignored.
void RemoveItem(const std::string& path);

// Renames the temporary file over the target, which atomically replaces it. True on success.
bool ReplaceFileWithTemp(const std::string& temporary_path, const std::string& target_path);

// Gives destination the permission bits and, where permitted, the owner and group of source;
// the destination keeps its own modification time. Linux cannot set a creation time, so none
// is carried over. True on success.
bool CopyFileAttributes(const std::string& source_path, const std::string& destination_path);

// Puts the complete, closed temporary file in the target's place: the target's mode, owner,
// extended attributes and access list (exactly: none when the target has none) are given to it,
// its data is flushed to disk, and the two are exchanged atomically (else the temporary file is
// renamed over the target). A target that another program removed meanwhile is replaced by a
// new version with the mode and owner the target had when the temporary file was made, or else
// the mode a new file gets. A symbolic link as target stays a link; the file it points to is
// replaced. A target with more than one name (hard links) stays one file under all of them: the
// new version is written into it (see in_place_copy.h), from a private folder whose marker
// records the write and its plan until it is done; the room the target needs beyond its old end
// is taken before any of its bytes changes, so that a full disk refuses the write on any file
// system. True when the target path now holds the new content. On failure the target is
// untouched, and the temporary file is removed at once (with its folder; the write was refused),
// unless the target is gone from its place or a write into it failed part-way: then the new
// version is the only whole one left, and it stays on disk for the user, its folder marked as
// kept (see TakeWriteFailure); one that a write into the target left is settled before the next
// write into it (see SettleEarlierWritesInto).
bool CommitTemporaryFile(stream_io::filetemp& temporary, const std::string& target_path);

// Before any write into the file at `path`: settles what earlier writes into it left, killed or
// failed part-way (see SettleKeptVersionsOf), finishing or undoing them where the file is as they
// left it. False while a new version still waits for the file, which may hold part of it: the
// write must not be made, and TakeWriteFailure names that version and why it waits. Forgets the
// failure of any earlier write on this thread first.
bool SettleEarlierWritesInto(const std::string& path);

// Why the last write into a file on this thread failed, where the engine knows more than its
// result: a write into a file with more than one name, or a commit that kept the new version.
struct write_failure {
    enum class file_state {
        // The file holds its old bytes: the write was refused.
        unchanged,
        // The file went from its place while its new version was made.
        gone,
        // The file holds part of its new version (see kept_because::incomplete).
        incomplete,
        // The file changed since a write into it stopped (see kept_because::undecided).
        undecided,
    };
    // The file's path as the write was given it.
    std::string target;
    file_state state = file_state::unchanged;
    // The system's error, 0 when it gave none.
    int error = 0;
    // Where the new version is kept for the user, empty when none is.
    std::string kept_path;
};
// The failure noted since the last call on this thread, if any; taking it clears it.
std::optional<write_failure> TakeWriteFailure();

// Lets tests make the exchange or the rename fail. Each function returns 0 or -1 with errno set,
// like rename(2). Returns the previous pair; passing {} restores the system calls.
namespace file_replace_testing {
using rename_function = int (*)(const char* from, const char* to);
struct operations {
    rename_function exchange = nullptr;
    rename_function rename = nullptr;
};
operations set_operations(operations replacement);
}  // namespace file_replace_testing
