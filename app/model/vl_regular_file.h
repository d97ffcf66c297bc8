// The check before every engine call on a file: the engine opens files blocking, so a FIFO or a
// device named like an audio file would stop it for good. Only regular files pass; everything
// else fails with the platform's error without being waited for.
#pragma once

#include <QString>
#include <system_error>

namespace vlfile {

enum class Access { read, readWrite };

// Whether the file at the path (links followed) is a regular file that can be opened with the
// access: no error, or the platform's error (EISDIR for a folder, ENOTSUP for any other entry
// that is no regular file, else what open reports, such as ENOENT or EACCES). Never blocks.
std::error_code probe(const QString& filePath, Access access);

// Throws std::filesystem::filesystem_error with the error and the path.
[[noreturn]] void throwFileError(const std::error_code& error, const QString& filePath);

}  // namespace vlfile
