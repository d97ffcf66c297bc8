// Tells a cover picture's kind from its first bytes, and names the kind's mime type.
#pragma once

#include <cstddef>
#include <cstdint>

namespace image_type {

// The kinds ImageTypeSniff answers.
enum : int {
    kUnknown = 0,
    kJpeg = 1,
    kPng = 2,
    kGif = 3,
    kBmp = 4,
    kTiff = 5,
};

}  // namespace image_type

// The kind of picture the bytes start with (image_type::k...); 0 when not recognised.
// Only the leading bytes are looked at. `bytes` may be null when `length` is 0.
int ImageTypeSniff(const void* bytes, size_t length);

// "image/jpeg", "image/png", "image/gif", "image/bmp" or "image/tiff" for kinds 1 to 5;
// the empty text for any other value.
const char* ImageTypeToMimeType(int kind);
