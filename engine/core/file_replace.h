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
// records the write until it is done. True when the target path now holds the new content. On
// failure the target is untouched, and the temporary file is removed at once (with its folder;
// the write was refused), unless the target is gone from its place or a write into it failed
// part-way: then the new version is the only whole one left, and it stays on disk for the user,
// its folder marked as kept (see TakeKeptTemporaryFile).
bool CommitTemporaryFile(stream_io::filetemp& temporary, const std::string& target_path);

// The new version of a file that a failed commit kept on disk because the file was gone, or
// because a write into it failed part-way: the target path as the commit was given it, where the
// new version lies, and whether the target is still there, incomplete.
struct kept_temporary_file {
    std::string target;
    std::string path;
    bool target_incomplete = false;
};
// The file the last commit on this thread kept for the user, if it kept one since the last call;
// taking it clears it.
std::optional<kept_temporary_file> TakeKeptTemporaryFile();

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
