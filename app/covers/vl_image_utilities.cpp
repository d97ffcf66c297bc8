/*
 * Decodes, measures, resizes and encodes images, reporting every failure as an absent optional.
 * croppedToFill chains scaledToFill, which picks one scale factor and hands the rounded size to
 * redrawn, with centreCropRect. PNG and JPEG go through encoded, which writes with QImageWriter
 * into an in-memory buffer. gifData drives giflib directly: gifWrite appends each block to a
 * QByteArray, and GifCloser releases the giflib handle on every early return.
 */
#include "covers/vl_image_utilities.h"

#include <gif_lib.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace vlimage {

namespace {

// Floating-point products such as 0.29 x 100 land a hair below the whole number they stand for;
// rounding those down would leave the image one pixel short of the size it must cover.
int floorWithTolerance(double value) {
    // A value below a whole number by more than the tolerance, such as 28.5, still rounds down to
    // 28.
    return int(std::floor(value + 1e-9));
}

// A negative quality leaves the writer's default, which is how pngData calls it; the bytes are
// returned only when the write succeeds.
std::optional<QByteArray> encoded(const QImage& image, const char* format, int quality = -1) {
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

// The output callback given to EGifOpen: UserData is the QByteArray passed there. Returning the
// full length tells giflib every byte was taken.
int gifWrite(GifFileType* gif, const GifByteType* bytes, int length) {
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
    return length;
}

// Closes the file on every path; EGifCloseFile also frees it.
struct GifCloser {
    GifFileType* gif;
    ~GifCloser() {
        if (gif != nullptr)
            EGifCloseFile(gif, nullptr);
    }
    // Reports whether the final close succeeded and clears the handle, so the destructor does not
    // close it a second time.
    bool close() {
        int error = 0;
        const bool ok = EGifCloseFile(gif, &error) == GIF_OK;
        gif = nullptr;
        return ok;
    }
};

}  // namespace

std::optional<QImage> decodeImage(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    return image;
}

bool isDecodableImage(const QByteArray& data) {
    return decodeImage(data).has_value();
}

QSize pixelSize(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return QSize(0, 0);
    return image.size();
}

std::optional<QImage> scaledToFill(const QImage& image, const QSizeF& target) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    const double widthRatio = target.width() / image.width();
    const double heightRatio = target.height() / image.height();
    // For example, a 200x100 image and a 100x100 target give ratios 0.5 and 1.0. The larger, 1.0,
    // keeps 200x100, which covers both sides.
    const double scale = heightRatio >= widthRatio ? heightRatio : widthRatio;
    return redrawn(image, floorWithTolerance(scale * image.width()),
                   floorWithTolerance(scale * image.height()));
}

std::optional<QImage> redrawn(const QImage& image, int width, int height) {
    if (image.isNull() || width <= 0 || height <= 0)
        return std::nullopt;
    // Proportions are already settled by the caller, so the aspect ratio is ignored here.
    QImage result = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (result.isNull())
        return std::nullopt;
    return result;
}

QRect centreCropRect(const QSize& scaled, int width, int height) {
    // A 200x100 scaled image cropped to 100x100 starts at (50, 0); an odd surplus such as 101 -
    // 100 gives floor(0.5) = 0.
    return QRect(int(std::floor((scaled.width() - width) * 0.5)),
                 int(std::floor((scaled.height() - height) * 0.5)), width, height);
}

std::optional<QImage> croppedToFill(const QImage& image, int width, int height) {
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const std::optional<QImage> scaled = scaledToFill(image, QSizeF(width, height));
    if (!scaled)
        return std::nullopt;
    QImage result = scaled->copy(centreCropRect(scaled->size(), width, height));
    if (result.isNull())
        return std::nullopt;
    return result;
}

std::optional<QByteArray> jpegData(const QImage& image, float compressionFactor) {
    // 0.85 becomes 85, 1.5 is clamped to 100, and a negative factor to 0.
    const int quality = std::clamp(int(std::lround(compressionFactor * 100.0f)), 0, 100);
    return encoded(image, "jpeg", quality);
}

std::optional<QByteArray> pngData(const QImage& image) {
    return encoded(image, "png");
}

std::optional<QByteArray> gifData(const QImage& image) {
    // GIF stores width and height in 16-bit fields.
    if (image.isNull() || image.width() > 65535 || image.height() > 65535)
        return std::nullopt;
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8);
    if (indexed.isNull())
        return std::nullopt;

    // A GIF colour map has a power-of-two number of entries, two at least.
    QList<QRgb> table = indexed.colorTable();
    int mapSize = 2;
    int bitsPerPixel = 1;
    // For example, 5 palette entries give mapSize 8 and 3 bits per pixel; an empty table keeps 2
    // and 1.
    while (mapSize < table.size()) {
        mapSize *= 2;
        ++bitsPerPixel;
    }
    if (mapSize > 256)
        return std::nullopt;
    // Entries past the palette's own size stay black.
    std::vector<GifColorType> colours(std::size_t(mapSize), GifColorType{0, 0, 0});
    int transparentIndex = NO_TRANSPARENT_COLOR;
    for (qsizetype i = 0; i < table.size(); ++i) {
        colours[std::size_t(i)] =
            GifColorType{GifByteType(qRed(table[i])), GifByteType(qGreen(table[i])),
                         GifByteType(qBlue(table[i]))};
        // Only the first fully transparent entry is used.
        if (transparentIndex == NO_TRANSPARENT_COLOR && qAlpha(table[i]) == 0)
            transparentIndex = int(i);
    }

    QByteArray bytes;
    int error = 0;
    GifCloser file{EGifOpen(&bytes, gifWrite, &error)};
    if (file.gif == nullptr)
        return std::nullopt;
    ColorMapObject* map = GifMakeMapObject(mapSize, colours.data());
    if (map == nullptr)
        return std::nullopt;
    EGifSetGifVersion(file.gif, transparentIndex != NO_TRANSPARENT_COLOR);
    const bool described = EGifPutScreenDesc(file.gif, indexed.width(), indexed.height(),
                                             bitsPerPixel, 0, map) == GIF_OK;
    // Freed here on both paths, before the result of the screen description is checked.
    GifFreeMapObject(map);
    if (!described)
        return std::nullopt;
    if (transparentIndex != NO_TRANSPARENT_COLOR) {
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, transparentIndex};
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(file.gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_OK)
            return std::nullopt;
    }
    // A single frame at the origin covering the whole screen, not interlaced, with no local colour
    // map.
    if (EGifPutImageDesc(file.gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) !=
        GIF_OK)
        return std::nullopt;
    for (int y = 0; y < indexed.height(); ++y) {
        // giflib takes a non-const line; it does not change it.
        auto* line = const_cast<GifPixelType*>(indexed.constScanLine(y));
        // With Indexed8, each scan line holds one byte per pixel, so the width is the line's pixel
        // count.
        if (EGifPutLine(file.gif, line, indexed.width()) != GIF_OK)
            return std::nullopt;
    }
    // A failed close discards the bytes gathered so far.
    if (!file.close())
        return std::nullopt;
    return bytes;
}

}  // namespace vlimage
