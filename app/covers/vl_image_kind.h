// Conversions between encoded image bytes, file extensions and MIME types, and the one check a
// file extension passes before it names a file made from a cover.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace vlimage {

// The extension that the leading bytes name: "png", "jpg", "gif", "bmp", "tiff", or "bin" when no
// known signature matches.
QString imageFileExtension(const QByteArray& data);

// "image/jpeg" for "jpg", "jpeg" and "jfif", "image/png", "image/gif", else "image/" followed by
// the lower-cased extension (also for an empty one).
QString mimeTypeForFileExtension(const QString& extension);

// The lower-cased text after the first "/" ("jpg" for "image/jpeg"), possibly empty; none when
// there is no "/".
std::optional<QString> fileExtensionForMimeType(const QString& mimeType);

// Whether the text may stand after the dot of a file name we create: one to sixteen characters
// of [a-z0-9+.-], the first a letter or digit, and no "..". The MIME type comes from the tag of
// an audio file, so it must not be able to add folders or hidden names to a path.
bool isSafeFileExtension(const QString& extension);

// The extension for a file made from a stored cover: the stored MIME type's, when it gives one
// that is safe, else the one the bytes' signature names.
QString coverFileExtension(const QString& mimeType, const QByteArray& data);

}  // namespace vlimage
