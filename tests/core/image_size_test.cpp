/*
 * Builds minimal PNG, JPEG, GIF, BMP, TIFF and three kinds of WebP headers byte by byte, and
 * checks that image_size::measure reads their width and height. It also checks that every shorter
 * prefix gives either nothing or the same answer, and that malformed input gives std::nullopt. The
 * byte-order writers feed each builder, and the local measure wrapper passes a vector's buffer and
 * length. Further tests check how meta_data::ImagePixelSize packs the pair into one 64-bit value,
 * read two fixture covers from disk, and check image_size::colour_depth on PNG and JPEG headers.
 */
#include "core/image_size.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/metadata_cover.h"
#include "support/temp_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using image_size::dimensions;

// Each int becomes one byte, so a table can mix character literals and hex values; values outside
// 0 to 255 wrap when converted.
Bytes bytes(std::initializer_list<int> values) {
    return Bytes(values.begin(), values.end());
}

void append(Bytes& out, std::initializer_list<int> values) {
    out.insert(out.end(), values.begin(), values.end());
}

void append_text(Bytes& out, const char* text) {
    for (; *text; ++text) out.push_back(static_cast<std::uint8_t>(*text));
}

// Low byte first: 300 (0x12C) appends 0x2C, then 0x01.
void le16(Bytes& out, unsigned v) {
    append(out, {int(v & 0xFF), int(v >> 8 & 0xFF)});
}
// Low half first, so 8 becomes 08 00 00 00.
void le32(Bytes& out, std::uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}
// High byte first: 480 (0x1E0) appends 0x01, then 0xE0.
void be16(Bytes& out, unsigned v) {
    append(out, {int(v >> 8 & 0xFF), int(v & 0xFF)});
}
void be32(Bytes& out, std::uint32_t v) {
    be16(out, v >> 16);
    be16(out, v & 0xFFFF);
}

// The signature, the big-endian chunk length 13, "IHDR", width, height, bit depth and colour type,
// then zeros for the three method bytes and the CRC. That is 33 bytes in all, with the bit depth
// at offset 24 and the colour type at offset 25.
Bytes png(std::uint32_t width, std::uint32_t height, int bit_depth = 8, int colour_type = 2) {
    Bytes out = bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13});
    append_text(out, "IHDR");
    be32(out, width);
    be32(out, height);
    append(out, {bit_depth, colour_type, 0, 0, 0, 0, 0, 0, 0});  // then methods and CRC
    return out;
}

// A JPEG with an APP0 segment, fill bytes and a restart marker before the frame header.
Bytes jpeg(unsigned sof, unsigned width, unsigned height, int precision = 8, int components = 3) {
    // SOI, then an APP0 segment whose length 6 counts its own two length bytes plus the four
    // letters.
    Bytes out = bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'});
    // Two fill bytes, then a restart marker that has no length field and must be stepped over.
    append(out, {0xFF, 0xFF, 0xFF, 0xD0});
    // The SOF length 17 is 2 for the length, 1 for precision, 4 for the sizes, 1 for the count and
    // three 3-byte component entries. JPEG stores the height before the width.
    append(out, {0xFF, int(sof), 0x00, 0x11, precision});
    be16(out, height);
    be16(out, width);
    // Three component entries are always written, whatever the count says. The whole builder
    // yields 33 bytes, with the component count at offset 23.
    append(out, {components, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    return out;
}

// Six signature bytes, then little-endian width and height at offsets 6 to 9, then three zero
// header bytes, 13 bytes in all.
Bytes gif(unsigned width, unsigned height) {
    Bytes out;
    append_text(out, "GIF89a");
    le16(out, width);
    le16(out, height);
    append(out, {0, 0, 0});
    return out;
}

// File size and reserved words are zero, the data offset is 54 and the info header size is 40.
// Width, height, one plane and 24 bits per pixel follow, 30 bytes in all.
Bytes bmp(std::int32_t width, std::int32_t height) {
    Bytes out = bytes({'B', 'M'});
    le32(out, 0);
    le32(out, 0);
    le32(out, 54);
    le32(out, 40);
    le32(out, static_cast<std::uint32_t>(width));
    // The cast keeps the two's-complement bits, so -22 is written as 0xFFFFFFEA; a negative height
    // marks a top-down bitmap.
    le32(out, static_cast<std::uint32_t>(height));
    le16(out, 1);
    le16(out, 24);
    return out;
}

// A TIFF whose first directory holds ImageWidth as SHORT and ImageLength as LONG.
Bytes tiff(bool little, std::uint32_t width, std::uint32_t height) {
    // Header, first directory offset 8, a count of three 12-byte entries (tag, type, count, value)
    // and a zero next-directory offset give 50 bytes.
    Bytes out;
    // The flag picks the byte order on each call, so one entry list serves both "II" and "MM"
    // files.
    auto u16 = [&](unsigned v) { little ? le16(out, v) : be16(out, v); };
    auto u32 = [&](std::uint32_t v) { little ? le32(out, v) : be32(out, v); };
    append_text(out, little ? "II" : "MM");
    u16(42);
    u32(8);
    u16(3);
    u16(254), u16(4), u32(1), u32(0);  // NewSubfileType
    // A SHORT value fills the first two bytes of the four-byte value field, so it is padded with a
    // zero SHORT; the width is cut to 16 bits here.
    u16(256), u16(3), u32(1), u16(width), u16(0);
    // Only the LONG entry can carry a height such as 70000, which exceeds 65535.
    u16(257), u16(4), u32(1), u32(height);
    u32(0);
    return out;
}

// RIFF header with a fixed size field of 100, larger than the 20 bytes produced, followed by the
// chunk tag and a chunk size of 20.
Bytes webp_header(const char* chunk) {
    Bytes out;
    append_text(out, "RIFF");
    le32(out, 100);
    append_text(out, "WEBP");
    append_text(out, chunk);
    le32(out, 20);
    return out;
}

std::optional<dimensions> measure(const Bytes& data) {
    return image_size::measure(data.data(), data.size());
}

TEST(ImageSize, ReadsEachFormat) {
    Bytes vp8 = webp_header("VP8 ");
    append(vp8, {0x50, 0x03, 0x00, 0x9D, 0x01, 0x2A});
    le16(vp8, 0x4000 | 300);  // the top two bits are the scale, not the size
    le16(vp8, 200);
    Bytes vp8l = webp_header("VP8L");
    // Signature byte, then one 32-bit field holding width-1 in the low 14 bits and height-1 in the
    // next 14, so 299 and 199 read as 300 by 200.
    vp8l.push_back(0x2F);
    le32(vp8l, (299u) | (199u << 14));
    // The flags byte and three reserved bytes come first, then 24-bit little-endian canvas sizes
    // stored minus one, so the noted 299 and 199 mean 300 by 200.
    Bytes vp8x = webp_header("VP8X");
    append(vp8x, {0x10, 0, 0, 0, 0x2B, 0x01, 0x00, 0xC7, 0x00, 0x00});  // 299, 199

    struct Case {
        const char* name;
        Bytes data;
        dimensions expected;
    };
    const Case cases[] = {
        {"png", png(640, 480), {640, 480}},
        {"jpeg baseline", jpeg(0xC0, 16, 12), {16, 12}},
        {"jpeg progressive", jpeg(0xC2, 1000, 700), {1000, 700}},
        {"gif", gif(37, 23), {37, 23}},
        {"bmp", bmp(36, 22), {36, 22}},
        {"bmp top-down", bmp(36, -22), {36, 22}},
        {"tiff little-endian", tiff(true, 320, 240), {320, 240}},
        {"tiff big-endian", tiff(false, 320, 70000), {320, 70000}},
        {"webp lossy", vp8, {300, 200}},
        {"webp lossless", vp8l, {300, 200}},
        {"webp extended", vp8x, {300, 200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(measure(c.data), c.expected) << c.name;
        // Every shorter prefix (in a buffer of its own size, so that the sanitizer sees any read
        // past the end) gives nothing or the same size, and the first nine bytes never suffice.
        for (std::size_t length = 0; length < c.data.size(); ++length) {
            const auto prefix = measure(Bytes(c.data.begin(), c.data.begin() + length));
            // No case can succeed in ten bytes or fewer here: GIF, the shortest, needs six
            // signature bytes plus two 2-byte sizes, ending at byte 10.
            if (length <= 9) {
                EXPECT_EQ(prefix, std::nullopt) << c.name << " cut to " << length;
            } else if (prefix) {
                EXPECT_EQ(*prefix, c.expected) << c.name << " cut to " << length;
            }
        }
    }
}

TEST(ImageSize, RejectsWhatIsNotAReadablePicture) {
    Bytes dht_only = bytes({0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x04, 0, 0});  // DHT is no frame
    // A scan start before any frame header gives no size.
    Bytes scan_first = bytes({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0, 0, 0, 0, 0, 0});
    // A segment length of 1 is less than the two bytes the length field itself occupies.
    Bytes bad_length = bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xC0});
    // The declared length 0xFFF0 runs past the 11-byte buffer, so the SOF bytes lie inside that
    // segment and not after it.
    Bytes huge_segment = bytes({0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xF0, 0xFF, 0xC0, 0, 0x11, 8});
    Bytes tiff_far_directory = tiff(true, 1, 1);
    // Byte 4 is the low byte of the little-endian directory offset, so the offset becomes 240, far
    // past the 50-byte file.
    tiff_far_directory[4] = 0xF0;
    // Zero or negative sizes and an unknown WebP chunk tag are also rejected.
    for (const Bytes& data :
         {Bytes{}, bytes({'a', 'b', 'c'}), png(0, 10), gif(5, 0), bmp(-1, 5), dht_only, scan_first,
          bad_length, huge_segment, tiff_far_directory, webp_header("VP8Z")}) {
        EXPECT_EQ(measure(data), std::nullopt);
    }
    EXPECT_EQ(image_size::measure(nullptr, 10), std::nullopt);
}

TEST(ImageSize, PixelSizePacksWidthLowAndHeightHigh) {
    const Bytes image = png(640, 480);
    // The height sits in the high 32 bits and the width in the low 32: 480 * 2^32 + 640.
    EXPECT_EQ(meta_data::ImagePixelSize(image.data(), image.size()), 480ull * (1ull << 32) + 640);
    // Unreadable input gives all 64 bits set.
    EXPECT_EQ(meta_data::ImagePixelSize("not an image", 12), ~0ull);
}

TEST(ImageSize, ReadsTheFixtureCovers) {
    for (auto [name, expected] :
         {std::pair{"cover.png", dimensions{8, 8}}, std::pair{"cover.jpg", dimensions{16, 12}}}) {
        const std::string data =
            velora_test::read_whole_file(std::string(VELORA_FIXTURES_DIR) + "/" + name);
        EXPECT_EQ(
            image_size::measure(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
            expected)
            << name;
    }
}

// Bits per pixel as FLAC picture blocks record them: PNG bit depth times samples (a palette
// counts its 24-bit entries), JPEG precision times components; nothing for other formats or a
// header cut short.
TEST(ImageSize, ColourDepthOfPngAndJpeg) {
    struct Case {
        const char* name;
        Bytes data;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"png grey", png(4, 4, 8, 0), 8},
        {"png grey 1-bit", png(4, 4, 1, 0), 1},
        {"png rgb", png(4, 4, 8, 2), 24},
        {"png rgb 16-bit", png(4, 4, 16, 2), 48},
        {"png palette", png(4, 4, 4, 3), 24},
        {"png grey and alpha", png(4, 4, 8, 4), 16},
        {"png rgba", png(4, 4, 8, 6), 32},
        {"png unknown colour type", png(4, 4, 8, 5), 0},
        {"jpeg colour", jpeg(0xC0, 16, 12), 24},
        {"jpeg grey", jpeg(0xC2, 16, 12, 8, 1), 8},
        {"jpeg cmyk", jpeg(0xC0, 16, 12, 8, 4), 32},
        {"jpeg 12-bit", jpeg(0xC1, 16, 12, 12, 3), 36},
        {"gif", gif(4, 4), 0},
        {"bmp", bmp(4, 4), 0},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image_size::colour_depth(c.data.data(), c.data.size()), c.expected) << c.name;
    }
    // Cut before the bytes that give the depth (each prefix in a buffer of its own size).
    const Bytes whole_png = png(4, 4, 8, 6);
    // 25 bytes end just after the bit depth, so the colour type is missing.
    const Bytes cut_png(whole_png.begin(), whole_png.begin() + 25);  // before the colour type
    EXPECT_EQ(image_size::colour_depth(cut_png.data(), cut_png.size()), 0u);
    const Bytes whole_jpeg = jpeg(0xC0, 16, 12);
    const Bytes cut_jpeg(whole_jpeg.begin(), whole_jpeg.end() - 10);  // before the components
    EXPECT_EQ(image_size::colour_depth(cut_jpeg.data(), cut_jpeg.size()), 0u);
    EXPECT_EQ(image_size::colour_depth(nullptr, 10), 0u);

    // Both fixture files are expected to report 24 bits per pixel.
    for (const char* name : {"cover.png", "cover.jpg"}) {
        const std::string data =
            velora_test::read_whole_file(std::string(VELORA_FIXTURES_DIR) + "/" + name);
        EXPECT_EQ(image_size::colour_depth(reinterpret_cast<const std::uint8_t*>(data.data()),
                                           data.size()),
                  24u)
            << name;
    }
}

}  // namespace
