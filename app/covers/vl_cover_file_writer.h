// Writing a cover's bytes to a file the user chose.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Writes the bytes beside the target and renames the new file over it, so that a failed write
// (full disk, missing folder, refused permission) leaves a file that was there before as it was
// and no partial file. Answers the reason of a failure, or none on success.
std::optional<QString> writeCoverFile(const QString& path, const QByteArray& data);
