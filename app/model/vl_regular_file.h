// The check before every engine call on a file: the engine opens files blocking, so a FIFO or a
// device named like an audio file would stop it for good. Only regular files pass; everything
// else fails with the platform's error without being waited for.
#pragma once

#include <sys/stat.h>

#include <QString>
#include <functional>
#include <system_error>

namespace vlfile {

enum class Access { read, readWrite };

// Whether the file at the path (links followed) is a regular file that can be opened with the
// access: no error, or the platform's error (EISDIR for a folder, ENOTSUP for any other entry
// that is no regular file, else what open reports, such as ENOENT or EACCES). Never blocks.
std::error_code probe(const QString& filePath, Access access);
// The same; when the file passes, `use` is called with the descriptor the check opened and its
// status before the descriptor is closed, so that a read right before an engine call needs no
// open of its own. What `use` throws is passed on, the descriptor closed.
std::error_code probe(const QString& filePath, Access access,
                      const std::function<void(int descriptor, const struct stat& status)>& use);

// Throws std::filesystem::filesystem_error with the error and the path.
[[noreturn]] void throwFileError(const std::error_code& error, const QString& filePath);

// probe, throwing its error with throwFileError.
void require(const QString& filePath, Access access,
             const std::function<void(int descriptor, const struct stat& status)>& use = nullptr);

// Why a write to the file that has just failed was refused, as far as the system tells now: the
// file not writable (EACCES, EPERM for an immutable file, EROFS), another program holding the
// writers' lock (EWOULDBLOCK), less room on its file system than a new copy of the file needs
// (ENOSPC), or its folder not writable (where a new copy is made). No error when none holds.
std::error_code writeRefusal(const QString& filePath);

}  // namespace vlfile
