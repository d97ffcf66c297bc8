/*
 * Recognises a cover's kind by comparing its leading bytes with fixed signatures in a set order.
 * It also maps a kind number to a mime type by indexing a table whose slot 0 is never answered.
 */
#include "formats/image_type.h"

#include <array>
#include <cstring>

namespace {

// Indexed by the image_type kinds, so the order of entries must match the enum.
constexpr std::array<const char*, 6> kMimeTypes = {
    "",            // not recognised
    "image/jpeg",  // 1
    "image/png",   // 2
    "image/gif",   // 3
    "image/bmp",   // 4
    "image/tiff",  // 5
};

constexpr unsigned char kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr unsigned char kJpegStart[3] = {0xFF, 0xD8, 0xFF};
constexpr unsigned char kTiffLittle[4] = {0x49, 0x49, 0x2A, 0x00};
constexpr unsigned char kTiffBig[4] = {0x4D, 0x4D, 0x00, 0x2A};

bool StartsWith(const unsigned char* data, size_t length, const void* prefix, size_t n) {
    return length >= n && std::memcmp(data, prefix, n) == 0;
}

}  // namespace

int ImageTypeSniff(const void* bytes, size_t length) {
    const auto* data = static_cast<const unsigned char*>(bytes);
    if (length == 0 || data == nullptr)
        return image_type::kUnknown;
    if (StartsWith(data, length, kPngSignature, 8))
        return image_type::kPng;
    // With fewer than three bytes only BMP's two letters "BM" can match; a single byte is never
    // recognised.
    if (length < 3) {
        return (length == 2 && data[0] == 'B' && data[1] == 'M') ? image_type::kBmp
                                                                 : image_type::kUnknown;
    }
    if (StartsWith(data, length, kJpegStart, 3))
        return image_type::kJpeg;
    if (StartsWith(data, length, "GIF87a", 6) || StartsWith(data, length, "GIF89a", 6)) {
        return image_type::kGif;
    }
    // BMP is tested by its two letters only, and only after the longer signatures have failed.
    if (data[0] == 'B' && data[1] == 'M')
        return image_type::kBmp;
    if (StartsWith(data, length, kTiffLittle, 4) || StartsWith(data, length, kTiffBig, 4)) {
        return image_type::kTiff;
    }
    return image_type::kUnknown;
}

const char* ImageTypeToMimeType(int kind) {
    // Kind 0 and out-of-range values answer the empty text without reading the table.
    if (kind < 1 || kind >= static_cast<int>(kMimeTypes.size()))
        return "";
    return kMimeTypes[static_cast<size_t>(kind)];
}
