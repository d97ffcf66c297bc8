// Texts the cover section shows and the names of files made from covers.
#pragma once

#include <QSize>
#include <QString>
#include <cstdint>

// "600x600, 52.3 kB, image/jpeg, Front Cover", then the description on a line of its own. The MIME
// part is left out when the MIME type is empty, the type part when the number names no picture
// type, the description line when the description is empty.
QString coverLabelText(const QSize& pixelSize, qint64 byteCount, const QString& mimeType,
                       std::uint64_t pictureType, const QString& description);

// The byte count as the label shows it (decimal units of the current locale).
QString coverByteCountText(qint64 byteCount);

// The base name of files made from covers, from the setting "CoverFileName": the stored text, or
// "folder" when nothing usable is stored (empty, containing "/", or "." or "..").
QString coverFileBaseName(const QString& storedName);
