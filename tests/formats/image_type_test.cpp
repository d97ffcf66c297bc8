/*
 * Checks that ImageTypeSniff names an image format from its leading bytes and needs every byte of
 * a signature. Also checks that ImageTypeToMimeType maps the numeric kinds back to MIME types. The
 * sniff cases run from one table, and each failure reports the byte count of its case.
 */
#include "formats/image_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SniffCase {
    std::vector<unsigned char> bytes;
    int kind;
};

TEST(ImageTypeSniffTest, RecognisesLeadingBytes) {
    // PNG needs all eight signature bytes, and GIF accepts only the 87a and 89a forms. TIFF needs
    // "II" followed by 2A 00 or "MM" followed by 00 2A, so "MM" with 2A 00 is rejected.
    const std::vector<SniffCase> cases = {
        {{}, image_type::kUnknown},
        {{0xFF}, image_type::kUnknown},
        {{'B', 'M'}, image_type::kBmp},
        {{'B', 'X'}, image_type::kUnknown},
        {{0xFF, 0xD8, 0xFF}, image_type::kJpeg},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, image_type::kJpeg},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, image_type::kPng},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, image_type::kUnknown},  // 7 bytes only
        {{'G', 'I', 'F', '8', '7', 'a'}, image_type::kGif},
        {{'G', 'I', 'F', '8', '9', 'a', 1, 0}, image_type::kGif},
        {{'G', 'I', 'F', '8', '8', 'a'}, image_type::kUnknown},
        {{'B', 'M', 0x36, 0x10}, image_type::kBmp},
        {{0x49, 0x49, 0x2A, 0x00}, image_type::kTiff},
        {{0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 8}, image_type::kTiff},
        {{0x4D, 0x4D, 0x2A, 0x00}, image_type::kUnknown},
    };
    for (const auto& c : cases) {
        // An empty case passes a null pointer with size zero, which must give kUnknown.
        EXPECT_EQ(ImageTypeSniff(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size()),
                  c.kind)
            << "case of " << c.bytes.size() << " bytes";
    }
}

TEST(ImageTypeSniffTest, NamesMimeTypes) {
    EXPECT_STREQ(ImageTypeToMimeType(1), "image/jpeg");
    EXPECT_STREQ(ImageTypeToMimeType(2), "image/png");
    EXPECT_STREQ(ImageTypeToMimeType(3), "image/gif");
    EXPECT_STREQ(ImageTypeToMimeType(4), "image/bmp");
    EXPECT_STREQ(ImageTypeToMimeType(5), "image/tiff");
    // Kinds outside 1 to 5, negatives included, give an empty string; EXPECT_STREQ would fail on a
    // null pointer.
    EXPECT_STREQ(ImageTypeToMimeType(0), "");
    EXPECT_STREQ(ImageTypeToMimeType(6), "");
    EXPECT_STREQ(ImageTypeToMimeType(-1), "");
}

}  // namespace
