/*
 * Checks the image utilities on small images drawn in place: scaling and centre-cropping to fill a
 * target size, reading the pixel size, and encoding to JPEG, PNG and GIF and decoding back. It
 * also checks that a PNG whose header announces more pixels than the decoder allows is refused.
 * The functions that can fail return optionals, and the tests check that null images and zero
 * sizes give none. threeBands draws an image whose colours show which part of the source survives
 * a crop.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include "covers/vl_image_kind.h"
#include "covers/vl_image_utilities.h"

using namespace vlimage;

namespace {

// A 200 x 100 image: red on its left quarter, green in the middle half, blue on the right quarter.
QImage threeBands() {
    QImage image(200, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 50, 100, Qt::red);
    painter.fillRect(50, 0, 100, 100, Qt::green);
    painter.fillRect(150, 0, 50, 100, Qt::blue);
    return image;
}

// Bitwise CRC-32 as PNG chunks use it: an all-ones start, the reflected polynomial and a final
// inversion; the mask 0 - (crc & 1) is all ones only when the low bit is set, so the polynomial is
// xored in just then.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lossy encoders shift colours a little, so green is tested against thresholds rather than an
// exact value.
bool isGreenish(QRgb pixel) {
    return qGreen(pixel) > 200 && qRed(pixel) < 60 && qBlue(pixel) < 60;
}

}  // namespace

TEST(ImageUtilities, ScaledToFillCoversTheTarget) {
    struct Case {
        QSize source;
        QSizeF target;
        QSize result;
    };
    // The scale factor is the larger of the two side ratios, so both sides reach the target:
    // 200x100 into 50x50 takes max(0.25, 0.5) = 0.5 and gives 100x50.
    const Case cases[] = {
        {{200, 100}, {50, 50}, {100, 50}},
        {{100, 100}, {30, 20}, {30, 30}},
        {{100, 200}, {50, 50}, {50, 100}},
        {{100, 100}, {29, 10}, {29, 29}},  // 0.29 x 100 must not round down to 28
        {{500, 500}, {81, 81}, {81, 81}},
    };
    for (const Case& c : cases) {
        QImage source(c.source, QImage::Format_RGB32);
        source.fill(Qt::white);
        const auto scaled = scaledToFill(source, c.target);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->size(), c.result) << c.source.width() << "x" << c.source.height();
    }
    // A null source, and a zero passed to redrawn, both give no image.
    EXPECT_FALSE(scaledToFill(QImage(), {50, 50}));
    EXPECT_FALSE(redrawn(threeBands(), 0, 10));
}

TEST(ImageUtilities, CroppedToFillKeepsTheCentre) {
    // The offset is half the surplus: (100 - 50) / 2 = 25, while (51 - 50) / 2 rounds down to 0.
    EXPECT_EQ(centreCropRect({100, 50}, 50, 50), QRect(25, 0, 50, 50));
    EXPECT_EQ(centreCropRect({51, 50}, 50, 50), QRect(0, 0, 50, 50));

    // The 200x100 source first fills 50x50 as 100x50, with green from x = 25 to 75; the centre
    // crop keeps exactly those columns, so samples near both edges must still be green.
    const auto cropped = croppedToFill(threeBands(), 50, 50);
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->size(), QSize(50, 50));
    // The green middle half of the source is what is left.
    for (int x : {2, 25, 47}) EXPECT_TRUE(isGreenish(cropped->pixel(x, 25))) << x;
    EXPECT_FALSE(croppedToFill(QImage(), 50, 50));
    EXPECT_FALSE(croppedToFill(threeBands(), 50, 0));
}

TEST(ImageUtilities, PixelSizeAndDecoding) {
    EXPECT_EQ(pixelSize(threeBands()), QSize(200, 100));
    EXPECT_EQ(pixelSize(QImage()), QSize(0, 0));

    const auto png = pngData(threeBands());
    ASSERT_TRUE(png);
    const auto decoded = decodeImage(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), QSize(200, 100));
    // Empty bytes, plain text and a PNG cut to its first 40 bytes all count as undecodable.
    for (const QByteArray& bad : {QByteArray(), QByteArray("not an image"), png->left(40)})
        EXPECT_FALSE(isDecodableImage(bad));
}

TEST(ImageUtilities, DecodingRefusesImagesBeyondTheAllocationLimit) {
    // A PNG header announcing 60000 x 60000 pixels (14 GB decoded) with almost no data.
    QImage small(1, 1, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray png = *pngData(small);
    const char huge[] = {0, 0, char(0xea), 0x60, 0, 0, char(0xea), 0x60};
    // Offset 16 skips the 8-byte PNG signature, the chunk length and the IHDR type; the eight
    // bytes there are the big-endian width and height.
    png.replace(16, 8, QByteArray(huge, 8));
    const quint32 crc = crc32(png.mid(12, 17));  // the IHDR chunk's type and data
    const char crcBytes[] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    // The CRC follows the 13 data bytes at 16 + 13 = 29, written big-endian, so the header stays
    // valid and only the size limit can refuse the image.
    png.replace(29, 4, QByteArray(crcBytes, 4));
    QBuffer buffer(&png);
    QImageReader reader(&buffer);
    ASSERT_EQ(reader.size(), QSize(60000, 60000));  // the header itself is readable
    EXPECT_FALSE(decodeImage(png));
}

TEST(ImageUtilities, EncodersReadBack) {
    const QImage source = threeBands();
    struct Case {
        const char* name;
        std::optional<QByteArray> data;
        const char* extension;
    };
    // Each encoder's output must be recognised by imageFileExtension and decode to the source
    // size, with each band's colour roughly kept.
    const Case cases[] = {
        {"jpeg", jpegData(source, 0.9f), "jpg"},
        {"png", pngData(source), "png"},
        {"gif", gifData(source), "gif"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.data) << c.name;
        EXPECT_EQ(imageFileExtension(*c.data), c.extension);
        const auto decoded = decodeImage(*c.data);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(decoded->size(), source.size()) << c.name;
        EXPECT_TRUE(isGreenish(decoded->pixel(100, 50))) << c.name;
        EXPECT_GT(qRed(decoded->pixel(10, 50)), 200) << c.name;
        EXPECT_GT(qBlue(decoded->pixel(190, 50)), 200) << c.name;
    }
    // Quality is the factor times 100.
    EXPECT_LT(jpegData(source, 0.05f)->size(), jpegData(source, 1.0f)->size());
    // Every encoder returns nothing for a null image.
    for (const QImage& nothing : {QImage()}) {
        EXPECT_FALSE(jpegData(nothing, 0.5f));
        EXPECT_FALSE(pngData(nothing));
        EXPECT_FALSE(gifData(nothing));
    }
}

TEST(ImageUtilities, GifKeepsTransparencyAndManyColours) {
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 32, QColor(10, 200, 30));
    painter.end();
    const auto gif = gifData(image);
    ASSERT_TRUE(gif);
    const auto decoded = decodeImage(*gif);
    ASSERT_TRUE(decoded);
    // Pixels left transparent come back with zero alpha, and painted ones fully opaque and still
    // mostly green.
    EXPECT_EQ(qAlpha(decoded->pixel(50, 10)), 0);
    EXPECT_EQ(qAlpha(decoded->pixel(10, 10)), 255);
    EXPECT_GT(qGreen(decoded->pixel(10, 10)), 150);

    // A gradient has more colours than a GIF palette holds: still a readable GIF.
    QImage gradient(256, 64, QImage::Format_RGB32);
    // Red follows x and green follows y, so the 256 x 64 pixels hold 16384 distinct colours, far
    // beyond a 256-entry palette.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) gradient.setPixel(x, y, qRgb(x, y * 4, 255 - x));
    const auto many = gifData(gradient);
    ASSERT_TRUE(many);
    ASSERT_TRUE(decodeImage(*many));
    // Reducing the colours keeps the image's dimensions.
    EXPECT_EQ(decodeImage(*many)->size(), gradient.size());
}
