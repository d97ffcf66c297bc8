// Stateless operations on images: decoding cover bytes, measuring, scaling to fill a size,
// cropping to a size from the centre, and encoding as JPEG, PNG or GIF. They never change the
// image they are given; every failure is an absent result, nothing is logged or thrown.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <optional>

namespace vlimage {

// Decodes encoded image bytes through QImageReader, so that its allocation limit refuses images
// whose pixels would not fit in memory. Absent when the bytes are no image of a readable kind or
// the image has no pixels.
std::optional<QImage> decodeImage(const QByteArray& data);
// Whether decodeImage would give an image.
bool isDecodableImage(const QByteArray& data);

// The image's size in whole pixels; 0 x 0 for an image without pixels.
QSize pixelSize(const QImage& image);

// A copy of the image's proportions that covers the target size: the larger of the two ratios
// scales both sides, rounded down.
std::optional<QImage> scaledToFill(const QImage& image, const QSizeF& target);

// A copy of exactly that size showing the whole image, stretched where the proportions differ.
std::optional<QImage> redrawn(const QImage& image, int width, int height);

// The part of an image of size `scaled` (already scaled to fill) that croppedToFill keeps: the
// centre, the offsets rounded down.
QRect centreCropRect(const QSize& scaled, int width, int height);
// Exactly that size: the image scaled to fill it, its centre cut out.
std::optional<QImage> croppedToFill(const QImage& image, int width, int height);

// JPEG with quality = compressionFactor x 100 (the factor runs from 0 to 1).
std::optional<QByteArray> jpegData(const QImage& image, float compressionFactor);
std::optional<QByteArray> pngData(const QImage& image);
// GIF through giflib over Qt's 8-bit palette of the image; a fully transparent palette entry
// becomes the GIF's transparent colour.
std::optional<QByteArray> gifData(const QImage& image);

}  // namespace vlimage
