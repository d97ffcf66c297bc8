// The apply of adjust cover: re-encoding covers as JPEG or PNG, bringing them to a maximum or
// minimum size and making them square. A cover the settings would not change is left byte for
// byte as it is, and only its header is read to learn that.
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cmath>

#include "actions/vl_action_environment.h"
#include "actions/vl_actions.h"
#include "base/vl_bridge_qt.h"
#include "bridge/cvl_metadata.h"
#include "covers/vl_image_kind.h"
#include "covers/vl_image_utilities.h"
#include "model/vl_model_interfaces.h"

namespace {

// The encoded bytes of one cover behind a reader that has looked at the header only, so that a
// cover that stays as it is is never decoded.
class CoverImageReader {
public:
    explicit CoverImageReader(const QByteArray& bytes) : bytes_(bytes) {
        buffer_.setBuffer(&bytes_);
        buffer_.open(QIODevice::ReadOnly);
        reader_.setDevice(&buffer_);
        // The size rule works on the stored pixels, as the header gives them.
        reader_.setAutoTransform(false);
    }

    // The pixel size from the header; when the format gives none there, from the decoded image,
    // which is kept for decode(). Empty when the bytes are no readable image.
    QSize pixelSize() {
        if (!reader_.canRead())
            return {};
        const QSize size = reader_.size();
        if (size.isValid())
            return size;
        decoded_ = decodeOnce();
        return decoded_ ? vlimage::pixelSize(*decoded_) : QSize();
    }

    std::optional<QImage> decode() {
        if (!decoded_)
            decoded_ = decodeOnce();
        return decoded_;
    }

private:
    std::optional<QImage> decodeOnce() {
        QImage image;
        if (!reader_.read(&image) || image.isNull())
            return std::nullopt;
        return image;
    }

    QByteArray bytes_;
    QBuffer buffer_;
    QImageReader reader_;
    std::optional<QImage> decoded_;
};

// The kind of an image format that the output type "original" keeps: 1 JPEG, 2 PNG, 0 others.
qint64 formatKind(const QString& extension) {
    if (extension == u"jpg")
        return qint64(VLActionAdjustCoverType::jpeg);
    if (extension == u"png")
        return qint64(VLActionAdjustCoverType::png);
    return 0;
}

struct SizeRules {
    bool sizeRule = false;
    bool squaring = false;
};

SizeRules sizeRulesFor(const VLActionAdjustCover& action, double width, double height) {
    const double size = double(action.maxSize);
    SizeRules rules;
    if (action.isUseMaxSize) {
        if (action.sizeMode.wrappedValue == VLActionAdjustCoverSizeMode::max)
            rules.sizeRule = width > size || height > size;
        else
            rules.sizeRule = width < size || height < size || (width > size && height > size);
    }
    rules.squaring =
        action.scalingMode.wrappedValue != VLActionAdjustCoverScalingMode::scaleProportionally &&
        width != height;
    return rules;
}

// The model's cover adjustment of a save: a copy of the action's settings, taken when the tag
// panel chose them.
class ActionCoverAdjuster : public VLCoverAdjuster {
public:
    explicit ActionCoverAdjuster(const VLActionAdjustCover& action) : action_(action) {
        action_.upgradeSettings();
    }
    quint64 adjustCovers(CVLMetaData& meta, CVLMetaDataStore& store) const override {
        return action_.adjustCovers(meta, store);
    }

private:
    VLActionAdjustCover action_;
};

// A side as whole pixels. Sides beyond the largest allowed one are held just above it, so a huge
// stored size is refused by the limit check instead of overflowing the conversion.
int sideInPixels(double side) {
    return int(std::clamp(side, -1.0, double(VLActionAdjustCover::kMaxTargetSide) + 1.0));
}

}  // namespace

QSize VLActionAdjustCover::targetSize(double width, double height) const {
    const SizeRules rules = sizeRulesFor(*this, width, height);
    const double size = double(maxSize);
    const auto square = [](double side) { return QSize(sideInPixels(side), sideInPixels(side)); };
    const bool crop = scalingMode.wrappedValue == VLActionAdjustCoverScalingMode::cropToSquare;
    const bool isMax = sizeMode.wrappedValue == VLActionAdjustCoverSizeMode::max;
    if (!rules.sizeRule) {
        if (!rules.squaring)
            return QSize(sideInPixels(width), sideInPixels(height));
        return square(crop ? std::min(width, height) : std::max(width, height));
    }
    if (rules.squaring) {
        if (!isMax)
            return square(size);
        return square(std::min(crop ? std::min(width, height) : std::max(width, height), size));
    }
    const double ratio = width / height;
    if (isMax) {
        if (height >= width)
            return QSize(sideInPixels(std::floor(size * ratio)), sideInPixels(size));
        return QSize(sideInPixels(size), sideInPixels(std::floor(size / ratio)));
    }
    if (width < height)
        return QSize(sideInPixels(size), sideInPixels(std::floor(size / ratio)));
    return QSize(sideInPixels(std::floor(size * ratio)), sideInPixels(size));
}

std::optional<QImage> VLActionAdjustCover::resizedImage(const QImage& image, double width,
                                                        double height, int targetWidth,
                                                        int targetHeight) const {
    const SizeRules rules = sizeRulesFor(*this, width, height);
    if (rules.squaring) {
        if (scalingMode.wrappedValue == VLActionAdjustCoverScalingMode::scaleToSquare)
            return vlimage::redrawn(image, targetWidth, targetHeight);
        return vlimage::croppedToFill(image, targetWidth, targetHeight);
    }
    if (rules.sizeRule)
        return vlimage::redrawn(image, targetWidth, targetHeight);
    return image;
}

std::optional<QByteArray> VLActionAdjustCover::adjustedImageData(
    const CVLMetaDataCover& cover, const CVLMetaDataCoverData& data) const {
    const std::vector<std::uint8_t> payload = data.Data();
    // Read in place: most covers are only measured, never decoded.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(payload.data()),
                                                     qsizetype(payload.size()));
    CoverImageReader reader(bytes);
    const QSize pixels = reader.pixelSize();
    // No image, or one without pixels: nothing to divide by.
    if (pixels.width() <= 0 || pixels.height() <= 0)
        return std::nullopt;
    // A size rule aiming at no size at all would make every cover empty.
    if (isUseMaxSize && maxSize <= 0)
        return std::nullopt;

    const QString extension =
        vlimage::fileExtensionForMimeType(vlbridge::fromEngine(cover.Mimetype()))
            .value_or(vlimage::imageFileExtension(bytes));
    const qint64 kind = formatKind(extension);
    const double width = pixels.width();
    const double height = pixels.height();
    const SizeRules rules = sizeRulesFor(*this, width, height);
    if (!rules.sizeRule && !rules.squaring &&
        (coverType == VLActionAdjustCoverType::original || qint64(coverType) == kind))
        return std::nullopt;

    const QSize target = targetSize(width, height);
    if (target.width() < 1 || target.height() < 1 || target.width() > kMaxTargetSide ||
        target.height() > kMaxTargetSide)
        return std::nullopt;
    const std::optional<QImage> image = reader.decode();
    if (!image)
        return std::nullopt;
    const std::optional<QImage> resized =
        resizedImage(*image, width, height, target.width(), target.height());
    if (!resized)
        return std::nullopt;

    const float factor = float(std::clamp<qint64>(compression, 0, 100)) / 100.0f;
    switch (coverType) {
        case VLActionAdjustCoverType::jpeg:
            return vlimage::jpegData(*resized, factor);
        case VLActionAdjustCoverType::png:
            return vlimage::pngData(*resized);
        case VLActionAdjustCoverType::original:
            break;
    }
    if (kind == qint64(VLActionAdjustCoverType::png))
        return vlimage::pngData(*resized);
    if (kind == 0 && extension == u"gif")
        return vlimage::gifData(*resized);
    return vlimage::jpegData(*resized, factor);
}

quint64 VLActionAdjustCover::adjustCovers(CVLMetaData& meta, CVLMetaDataStore& store) const {
    quint64 replaced = 0;
    const std::uint64_t count = meta.metaGetCoverCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const CVLMetaDataCover cover = meta.metaGetCover(i);
        const std::optional<std::string> md5 = cover.MD5();
        const std::optional<CVLMetaDataCoverData> payload =
            md5 ? store.CoverData(*md5) : std::nullopt;
        if (!payload)
            continue;
        const std::optional<QByteArray> adjusted = adjustedImageData(cover, *payload);
        if (!adjusted)
            continue;
        CVLMetaDataCoverData data;
        data.SetData(adjusted->constData(), std::size_t(adjusted->size()));
        CVLMetaDataCover replacement;
        replacement.SetType(cover.Type());
        replacement.SetDescription(cover.Description().value_or(std::string()));
        replacement.SetMimetype(vlbridge::toEngine(
            vlimage::mimeTypeForFileExtension(vlimage::imageFileExtension(*adjusted))));
        meta.metaReplaceCover(i, replacement, data, store);
        ++replaced;
    }
    return replaced;
}

void VLActionAdjustCover::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    upgradeSettings();
    context.tagUpdateCount += adjustCovers(meta, actionEnvironment(context).payloadStore());
}

std::shared_ptr<const VLCoverAdjuster> VLActionAdjustCover::coverAdjuster() const {
    return std::make_shared<ActionCoverAdjuster>(*this);
}
