#include "core/image_size.h"

#include <array>
#include <cstring>

namespace image_size {

namespace {

// Bounds-checked reads over the image bytes; every read outside the data fails.
class byte_view {
public:
    byte_view(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

    std::size_t size() const { return length_; }
    bool has(std::size_t offset, std::size_t count) const {
        return offset <= length_ && count <= length_ - offset;
    }
    bool matches(std::size_t offset, const void* bytes, std::size_t count) const {
        return has(offset, count) && std::memcmp(data_ + offset, bytes, count) == 0;
    }
    std::uint8_t u8(std::size_t offset) const { return data_[offset]; }
    std::uint32_t be16(std::size_t o) const { return (u8(o) << 8) | u8(o + 1); }
    std::uint32_t le16(std::size_t o) const { return u8(o) | (u8(o + 1) << 8); }
    std::uint32_t le24(std::size_t o) const { return le16(o) | (std::uint32_t{u8(o + 2)} << 16); }
    std::uint32_t be32(std::size_t o) const { return (be16(o) << 16) | be16(o + 2); }
    std::uint32_t le32(std::size_t o) const { return le16(o) | (le16(o + 2) << 16); }

private:
    const std::uint8_t* data_;
    std::size_t length_;
};

using result = std::optional<dimensions>;

result sized(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0)
        return std::nullopt;
    return dimensions{width, height};
}

bool is_png(const byte_view& in) {
    constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return in.matches(0, kSignature, 8) && in.matches(12, "IHDR", 4);
}

// PNG: the signature, then the IHDR chunk with width and height (big-endian).
result read_png(const byte_view& in) {
    if (!is_png(in) || !in.has(16, 8))
        return std::nullopt;
    return sized(in.be32(16), in.be32(20));
}

// PNG: the IHDR bit depth times the samples of the colour type. Palette entries are 8-bit RGB
// whatever the index width, so a palette image counts 24 bits (as FLAC's metaflac counts them).
std::uint32_t png_depth(const byte_view& in) {
    if (!is_png(in) || !in.has(24, 2))
        return 0;
    const std::uint32_t bits = in.u8(24);
    switch (in.u8(25)) {
        case 0:  // greyscale
            return bits;
        case 2:  // RGB
            return bits * 3;
        case 3:  // palette
            return 24;
        case 4:  // greyscale and alpha
            return bits * 2;
        case 6:  // RGB and alpha
            return bits * 4;
        default:
            return 0;
    }
}

// GIF: the logical screen size after the six-byte signature (little-endian).
result read_gif(const byte_view& in) {
    if ((!in.matches(0, "GIF87a", 6) && !in.matches(0, "GIF89a", 6)) || !in.has(6, 4)) {
        return std::nullopt;
    }
    return sized(in.le16(6), in.le16(8));
}

// BMP: the size fields of the DIB header; a 12-byte core header has 16-bit fields, the larger
// headers signed 32-bit fields with a negative height for top-down rows.
result read_bmp(const byte_view& in) {
    if (!in.matches(0, "BM", 2) || !in.has(14, 4))
        return std::nullopt;
    const std::uint32_t header_size = in.le32(14);
    if (header_size == 12) {
        if (!in.has(18, 4))
            return std::nullopt;
        return sized(in.le16(18), in.le16(20));
    }
    if (header_size < 16 || !in.has(18, 8))
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(in.le32(18));
    const auto height = static_cast<std::int32_t>(in.le32(22));
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return std::nullopt;
    return sized(static_cast<std::uint32_t>(width),
                 static_cast<std::uint32_t>(height < 0 ? -height : height));
}

// JPEG markers whose segment starts with the frame size.
bool is_start_of_frame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone, without a length.
bool is_standalone(std::uint8_t marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

// JPEG: walk the marker segments up to the first start-of-frame and answer the offset of its
// segment (length, precision, height, width, component count), whose first seven bytes are
// there. Scan data before a frame header ends the walk.
std::optional<std::size_t> find_jpeg_frame(const byte_view& in) {
    if (!in.has(0, 3) || in.u8(0) != 0xFF || in.u8(1) != 0xD8)
        return std::nullopt;
    std::size_t pos = 2;
    while (in.has(pos, 2)) {
        if (in.u8(pos) != 0xFF)
            return std::nullopt;
        std::uint8_t marker = in.u8(pos + 1);
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        pos += 2;
        if (is_standalone(marker))
            continue;
        if (marker == 0xD9 || marker == 0xDA || !in.has(pos, 2))
            return std::nullopt;
        const std::size_t length = in.be16(pos);
        if (length < 2)
            return std::nullopt;
        if (is_start_of_frame(marker)) {
            if (length < 7 || !in.has(pos, 7))
                return std::nullopt;
            return pos;
        }
        pos += length;
    }
    return std::nullopt;
}

result read_jpeg(const byte_view& in) {
    const auto frame = find_jpeg_frame(in);
    if (!frame)
        return std::nullopt;
    return sized(in.be16(*frame + 5), in.be16(*frame + 3));
}

// TIFF: the ImageWidth (256) and ImageLength (257) entries of the first image directory, as
// SHORT or LONG values, in the file's byte order.
result read_tiff(const byte_view& in) {
    bool little;
    if (in.matches(0, "II*\0", 4)) {
        little = true;
    } else if (in.matches(0, "MM\0*", 4)) {
        little = false;
    } else {
        return std::nullopt;
    }
    auto u16 = [&](std::size_t o) { return little ? in.le16(o) : in.be16(o); };
    auto u32 = [&](std::size_t o) { return little ? in.le32(o) : in.be32(o); };
    if (!in.has(4, 4))
        return std::nullopt;
    const std::size_t directory = u32(4);
    if (!in.has(directory, 2))
        return std::nullopt;
    const std::size_t entries = u16(directory);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    for (std::size_t k = 0; k < entries; ++k) {
        const std::size_t entry = directory + 2 + k * 12;
        if (!in.has(entry, 12))
            return std::nullopt;
        const std::uint32_t tag = u16(entry);
        const std::uint32_t type = u16(entry + 2);
        if (tag != 256 && tag != 257)
            continue;
        std::uint32_t value;
        if (type == 3) {
            value = u16(entry + 8);
        } else if (type == 4) {
            value = u32(entry + 8);
        } else {
            return std::nullopt;
        }
        (tag == 256 ? width : height) = value;
    }
    return sized(width, height);
}

// WebP: a RIFF "WEBP" file whose first chunk is a lossy (VP8), lossless (VP8L) or extended
// (VP8X) header.
result read_webp(const byte_view& in) {
    if (!in.matches(0, "RIFF", 4) || !in.matches(8, "WEBP", 4) || !in.has(12, 8)) {
        return std::nullopt;
    }
    constexpr std::size_t payload = 20;
    if (in.matches(12, "VP8 ", 4)) {
        // Frame tag (3 bytes), start code 9D 01 2A, then 14-bit width and height.
        constexpr std::uint8_t kStartCode[] = {0x9D, 0x01, 0x2A};
        if (!in.matches(payload + 3, kStartCode, 3) || !in.has(payload + 6, 4)) {
            return std::nullopt;
        }
        return sized(in.le16(payload + 6) & 0x3FFF, in.le16(payload + 8) & 0x3FFF);
    }
    if (in.matches(12, "VP8L", 4)) {
        // Signature 0x2F, then width - 1 and height - 1 in 14 bits each.
        if (!in.has(payload, 5) || in.u8(payload) != 0x2F)
            return std::nullopt;
        const std::uint32_t bits = in.le32(payload + 1);
        return sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (in.matches(12, "VP8X", 4)) {
        // Flags and reserved bytes, then canvas width - 1 and height - 1 in 24 bits each.
        if (!in.has(payload, 10))
            return std::nullopt;
        return sized(in.le24(payload + 4) + 1, in.le24(payload + 7) + 1);
    }
    return std::nullopt;
}

// JPEG: the frame header's sample precision times its component count.
std::uint32_t jpeg_depth(const byte_view& in) {
    const auto frame = find_jpeg_frame(in);
    if (!frame || !in.has(*frame, 8))
        return 0;
    return std::uint32_t{in.u8(*frame + 2)} * in.u8(*frame + 7);
}

}  // namespace

std::optional<dimensions> measure(const std::uint8_t* data, std::size_t length) {
    if (data == nullptr)
        return std::nullopt;
    const byte_view in(data, length);
    constexpr std::array readers = {read_png, read_jpeg, read_gif, read_bmp, read_tiff, read_webp};
    for (auto reader : readers) {
        if (auto size = reader(in))
            return size;
    }
    return std::nullopt;
}

std::uint32_t colour_depth(const std::uint8_t* data, std::size_t length) {
    if (data == nullptr)
        return 0;
    const byte_view in(data, length);
    if (const std::uint32_t depth = png_depth(in))
        return depth;
    return jpeg_depth(in);
}

}  // namespace image_size
