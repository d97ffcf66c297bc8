// Covers on the clipboard and in drags between our own views: a private MIME type whose data
// keeps everything the tag needs (payload bytes, picture type, MIME type, description), written
// beside the image itself so that other programs receive the picture.
//
// The data of the private type is a sequence of CBOR maps {"data", "type", "mime", "desc"}, one
// per cover. Decoding is strict: a map lacking one of the four keys, holding one of the wrong
// kind, a "type" that is no integer from 0 to 2^32 - 1, or a value over its size cap is skipped,
// and the covers after it are still read.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"

class QMimeData;

// "application/x-app.velora.Velora.Cover".
const QString& coverPasteboardType();

struct VLCoverPasteboardData {
    QByteArray data;     // the encoded image exactly as stored in the tag
    std::uint32_t type;  // the picture-type number as the cover gives it
    QString mime;        // as stored
    QString desc;        // as stored

    bool operator==(const VLCoverPasteboardData&) const = default;
};

// Caps of a decoded record (larger records are refused, not truncated).
inline constexpr qsizetype kCoverRecordMaxDataBytes = 128 * 1024 * 1024;
inline constexpr qsizetype kCoverRecordMaxMimeChars = 255;
inline constexpr qsizetype kCoverRecordMaxDescChars = 64 * 1024;

// The record of a cover and its payload, copied at the time of the call. A type number above
// 2^32 - 1 (which no tag format stores) is clamped to it.
VLCoverPasteboardData makeCoverPasteboardData(const CVLMetaDataCover& cover,
                                              const CVLMetaDataCoverData& payload);

QByteArray encodeCoverRecords(const std::vector<VLCoverPasteboardData>& records);
// Every well-formed record of the sequence, in order; reading stops at bytes that are no CBOR.
std::vector<VLCoverPasteboardData> decodeCoverRecords(const QByteArray& bytes);

// What a copy puts on the clipboard: the record and, when the payload decodes, the image.
QMimeData* makeCoverMimeData(const VLCoverPasteboardData& record,
                             const std::optional<QImage>& image);

// What a paste takes, in this order of preference: our cover records, a file URL, TIFF, PNG.
enum class VLCoverPasteKind { none, coverRecord, fileURL, tiff, png };
VLCoverPasteKind coverPasteKind(const QMimeData* mime);
// Whether a paste can add something: any kind but a file URL; a file URL only when it names a
// local file with the extension jpg, jpeg, jfif or png in any case.
bool canPasteCover(const QMimeData* mime);
// The first URL of the data, when it is a local file.
std::optional<QString> pastedLocalFile(const QMimeData* mime);
