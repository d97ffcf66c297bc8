// The files the import actions read beside the audio file: finding the file a setting names
// (taken literally first, then as a format string evaluated as a file name), and reading a
// regular file's bytes without ever waiting on a FIFO or a device.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class CVLMetaData;
struct VLActionExecutionContext;

namespace vlsidefile {

// The path as a file location relative to the folder (an absolute path stands as written), with
// "." and ".." resolved; none for a path holding NUL, which names no file.
std::optional<QString> resolvedPath(const QString& path, const QString& folder);

// The existing file the setting names for the record's audio file: the setting as a path first,
// then the file name it evaluates to. Without one, logs why in the "Default" log: the formatter's
// error, or `kindText` (such as "Image file ") followed by the candidate's URL and
// " does not exist.".
std::optional<QString> resolve(const QString& setting, const CVLMetaData& meta,
                               const VLActionExecutionContext& context, const QString& kindText);

// The bytes of the regular file (links followed). Throws std::filesystem::filesystem_error for a
// file that cannot be opened or read, for anything but a regular file (EISDIR for a folder,
// ENOTSUP otherwise) and for a file longer than maxBytes (EFBIG).
QByteArray readRegularFile(const QString& path, qsizetype maxBytes);

}  // namespace vlsidefile
