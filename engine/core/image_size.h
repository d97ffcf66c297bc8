// Pixel sizes of encoded pictures, read from their headers only: PNG, JPEG (SOFn markers), GIF,
// BMP, TIFF (either byte order) and WebP (VP8, VP8L, VP8X). Every read is bounds-checked; bytes
// that are none of these, or are cut short before the size, give nothing.
// The colour depth is read for PNG and JPEG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace image_size {

struct dimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const dimensions&) const = default;
};

std::optional<dimensions> measure(const std::uint8_t* data, std::size_t length);

// Bits per pixel of a PNG (bit depth times samples; 24 for a palette) or JPEG (precision times
// components); 0 for any other bytes, or when the header is cut short.
std::uint32_t colour_depth(const std::uint8_t* data, std::size_t length);

}  // namespace image_size
