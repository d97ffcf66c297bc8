// Adjust cover: target sizes, formats, the covers it leaves byte for byte, the upgrade of
// version-1 settings and the model's use of it.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "actions/vl_action_codable.h"
#include "actions/vl_actions.h"
#include "app/actions/cover_action_test_support.h"
#include "covers/vl_image_kind.h"
#include "model/vl_model_interfaces.h"

namespace {

using cover_test::addCover;
using cover_test::decoded;
using cover_test::FakeEnvironment;
using cover_test::imageBytes;
using cover_test::mimeOf;
using cover_test::payloadBytes;
using Scaling = VLActionAdjustCoverScalingMode;
using SizeMode = VLActionAdjustCoverSizeMode;

// Only the size rule, size and scaling are set. The other settings keep the defaults of a new
// action, and the default size of 500 matches the default maxSize.
VLActionAdjustCover adjusting(bool useSize, SizeMode sizeMode, Scaling scaling, qint64 size = 500) {
    VLActionAdjustCover action;
    action.isUseMaxSize = useSize;
    action.maxSize = size;
    action.sizeMode.wrappedValue = sizeMode;
    action.scalingMode.wrappedValue = scaling;
    return action;
}

// One cover in a record of its own, adjusted once.
struct Adjusted {
    FakeEnvironment environment;
    CVLMetaData meta;
    VLActionExecutionContext context;
    QByteArray before;

    // The fixture adds a single cover of type 6 with the description "Disc" and applies the action
    // once. before keeps the input bytes so tests can compare against them.
    Adjusted(VLActionAdjustCover& action, const QByteArray& bytes, const std::string& mime)
        : before(bytes) {
        addCover(meta, environment.store, 6, mime, bytes, "Disc");
        context.environment = &environment;
        action.apply(meta, context);
    }
    // The result is read from the store rather than from the action, so it reflects what apply
    // wrote back.
    QByteArray after() const { return payloadBytes(meta, 0, environment.store); }
    QSize size() const { return decoded(after()).size(); }
    // The kind is detected from the resulting bytes, independent of the MIME type stored with the
    // cover.
    QString kind() const { return vlimage::imageFileExtension(after()); }
};

// Worked cases for targetSize. With max and 500, 1000x800 scales by 500/1000 to 500x400. With min,
// the shorter side becomes 500, so 1000x800 gives 625x500, and 500x300 gives 500*500/300 = 833.3,
// cut to 833. Cropping alone takes the shorter side (800x800), while scaling to a square alone
// takes the longer side (1000x1000).
TEST(VLActionAdjustCover, TargetSizes) {
    struct Case {
        const char* name;
        bool useSize;
        SizeMode sizeMode;
        Scaling scaling;
        QSize image;
        QSize target;
    } cases[] = {
        {"max reduces", true, SizeMode::max, Scaling::scaleProportionally, {1000, 800}, {500, 400}},
        {"max, portrait",
         true,
         SizeMode::max,
         Scaling::scaleProportionally,
         {800, 1000},
         {400, 500}},
        {"max leaves small",
         true,
         SizeMode::max,
         Scaling::scaleProportionally,
         {300, 200},
         {300, 200}},
        {"min", true, SizeMode::min, Scaling::scaleProportionally, {1000, 800}, {625, 500}},
        {"min enlarges", true, SizeMode::min, Scaling::scaleProportionally, {300, 200}, {750, 500}},
        {"min rounds down",
         true,
         SizeMode::min,
         Scaling::scaleProportionally,
         {500, 300},
         {833, 500}},
        {"min, portrait",
         true,
         SizeMode::min,
         Scaling::scaleProportionally,
         {300, 500},
         {500, 833}},
        {"min leaves a fitting side",
         true,
         SizeMode::min,
         Scaling::scaleProportionally,
         {600, 500},
         {600, 500}},
        {"crop alone", false, SizeMode::max, Scaling::cropToSquare, {1000, 800}, {800, 800}},
        {"crop, max", true, SizeMode::max, Scaling::cropToSquare, {1000, 800}, {500, 500}},
        {"scale alone", false, SizeMode::max, Scaling::scaleToSquare, {1000, 800}, {1000, 1000}},
        {"scale, max", true, SizeMode::max, Scaling::scaleToSquare, {1000, 800}, {500, 500}},
        {"scale, max, small", true, SizeMode::max, Scaling::scaleToSquare, {300, 200}, {300, 300}},
        {"scale, min", true, SizeMode::min, Scaling::scaleToSquare, {1000, 800}, {500, 500}},
        {"crop, min", true, SizeMode::min, Scaling::cropToSquare, {300, 200}, {500, 500}},
        {"scale, min, no size rule",
         true,
         SizeMode::min,
         Scaling::scaleToSquare,
         {800, 500},
         {800, 800}},
        {"crop, min, no size rule",
         true,
         SizeMode::min,
         Scaling::cropToSquare,
         {800, 500},
         {500, 500}},
    };
    // Only the computed size is checked here. No image is decoded or written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VLActionAdjustCover action = adjusting(c.useSize, c.sizeMode, c.scaling);
        EXPECT_EQ(action.targetSize(c.image.width(), c.image.height()), c.target);
    }
}

// Each case must produce one tag update and the expected size and format. The cover's MIME type is
// updated to match the format, while its type and description are kept. With the default output,
// PNG and GIF keep their format, whereas BMP and TIFF are written as JPEG.
TEST(VLActionAdjustCover, ResizesAndEncodesTheCovers) {
    const QByteArray jpeg1000 = imageBytes(1000, 800, "jpeg");
    struct Case {
        const char* name;
        VLActionAdjustCover action;
        QByteArray bytes;
        std::string mime;
        QSize size;
        QString kind;
    } cases[] = {
        {"defaults reduce", VLActionAdjustCover(), jpeg1000, "image/jpeg", {500, 400}, "jpg"},
        {"min enlarges",
         adjusting(true, SizeMode::min, Scaling::scaleProportionally),
         imageBytes(300, 200, "jpeg"),
         "image/jpeg",
         {750, 500},
         "jpg"},
        {"crop, max",
         adjusting(true, SizeMode::max, Scaling::cropToSquare),
         jpeg1000,
         "image/jpeg",
         {500, 500},
         "jpg"},
        {"scale alone",
         adjusting(false, SizeMode::max, Scaling::scaleToSquare),
         jpeg1000,
         "image/jpeg",
         {1000, 1000},
         "jpg"},
        {"PNG stays PNG",
         VLActionAdjustCover(),
         imageBytes(1000, 800, "png"),
         "image/png",
         {500, 400},
         "png"},
        {"GIF stays GIF",
         VLActionAdjustCover(),
         imageBytes(1000, 800, "gif"),
         "image/gif",
         {500, 400},
         "gif"},
        {"BMP becomes JPEG",
         VLActionAdjustCover(),
         imageBytes(1000, 800, "bmp"),
         "image/bmp",
         {500, 400},
         "jpg"},
        {"TIFF becomes JPEG",
         VLActionAdjustCover(),
         imageBytes(1000, 800, "tiff"),
         "image/tiff",
         {500, 400},
         "jpg"},
        {"MIME without slash: the bytes decide",
         VLActionAdjustCover(),
         imageBytes(1000, 800, "png"),
         "png",
         {500, 400},
         "png"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Adjusted adjusted(c.action, c.bytes, c.mime);
        // One replaced cover counts as exactly one tag update.
        EXPECT_EQ(adjusted.context.tagUpdateCount, 1u);
        EXPECT_EQ(adjusted.size(), c.size);
        EXPECT_EQ(adjusted.kind(), c.kind);
        EXPECT_EQ(mimeOf(adjusted.meta, 0),
                  vlimage::mimeTypeForFileExtension(c.kind).toStdString());
        EXPECT_EQ(adjusted.meta.metaGetCover(0).Type(), 6u);
        EXPECT_EQ(adjusted.meta.metaGetCover(0).Description(), "Disc");
    }
}

// Cropping 1000x800 to 800x800 takes the middle, dropping 100 columns from each side. Scaling to a
// square stretches instead, so the left edge stays red.
TEST(VLActionAdjustCover, CropKeepsTheMiddle) {
    VLActionAdjustCover crop = adjusting(false, SizeMode::max, Scaling::cropToSquare);
    const Adjusted adjusted(crop, imageBytes(1000, 800, "png"), "image/png");
    const QImage image = decoded(adjusted.after());
    ASSERT_EQ(image.size(), QSize(800, 800));
    // The red and blue bands of 100 pixels at the sides are cut off.
    EXPECT_EQ(QColor(image.pixel(0, 400)), QColor(Qt::green));
    EXPECT_EQ(QColor(image.pixel(799, 400)), QColor(Qt::green));
    VLActionAdjustCover scale = adjusting(false, SizeMode::max, Scaling::scaleToSquare);
    const QImage stretched =
        decoded(Adjusted(scale, imageBytes(1000, 800, "png"), "image/png").after());
    EXPECT_EQ(QColor(stretched.pixel(0, 400)), QColor(Qt::red));
}

// In every case below, the cover's bytes, MIME type and update count must stay as they were.
// Nothing is rewritten when there is no size to meet, the format needs no change, or the image
// cannot be decoded or sized. A small BMP stays BMP although a large one becomes JPEG, so a format
// change happens here only along with a resize.
TEST(VLActionAdjustCover, LeavesCoversItNeedNotChangeByteForByte) {
    VLActionAdjustCover defaults;
    VLActionAdjustCover jpegOut;
    jpegOut.coverType = VLActionAdjustCoverType::jpeg;
    VLActionAdjustCover squareMax = adjusting(true, SizeMode::max, Scaling::cropToSquare);
    VLActionAdjustCover zeroSize = adjusting(true, SizeMode::max, Scaling::scaleProportionally, 0);
    VLActionAdjustCover negativeMin = adjusting(true, SizeMode::min, Scaling::scaleToSquare, -5);
    VLActionAdjustCover tooLarge = adjusting(false, SizeMode::max, Scaling::scaleToSquare);
    VLActionAdjustCover minHuge = adjusting(true, SizeMode::min, Scaling::scaleProportionally, 500);
    // A stored size far beyond any pixel count must not overflow on its way to whole pixels.
    const qint64 beyondInt = 5'000'000'000;
    VLActionAdjustCover minBeyondInt =
        adjusting(true, SizeMode::min, Scaling::scaleProportionally, beyondInt);
    VLActionAdjustCover squareBeyondInt =
        adjusting(true, SizeMode::min, Scaling::scaleToSquare, beyondInt);
    // A PNG whose header declares no width.
    QByteArray zeroWidth = imageBytes(40, 30, "png");
    // Offset 16 is where a PNG's IHDR width begins: after the 8-byte signature, the 4-byte chunk
    // length and the 4-byte chunk type.
    zeroWidth.replace(16, 4, QByteArray(4, '\0'));
    struct Case {
        const char* name;
        VLActionAdjustCover& action;
        QByteArray bytes;
        std::string mime;
    } cases[] = {
        {"small JPEG, defaults", defaults, imageBytes(300, 200, "jpeg"), "image/jpeg"},
        {"JPEG is not recompressed for jpeg output", jpegOut, imageBytes(300, 200, "jpeg"),
         "image/jpeg"},
        {"square PNG, crop", squareMax, imageBytes(400, 400, "png"), "image/png"},
        {"small GIF", defaults, imageBytes(300, 200, "gif"), "image/gif"},
        {"small BMP", defaults, imageBytes(300, 200, "bmp"), "image/bmp"},
        {"not an image", defaults, "plain text", "image/jpeg"},
        {"size rule without a size", zeroSize, imageBytes(1000, 800, "jpeg"), "image/jpeg"},
        {"negative minimum", negativeMin, imageBytes(1000, 800, "jpeg"), "image/jpeg"},
        {"square side above the limit", tooLarge, imageBytes(1, 20000, "png"), "image/png"},
        {"enlarged side above the limit", minHuge, imageBytes(1, 40, "png"), "image/png"},
        {"minimum beyond any int", minBeyondInt, imageBytes(300, 200, "png"), "image/png"},
        {"square beyond any int", squareBeyondInt, imageBytes(300, 200, "png"), "image/png"},
        {"header with a zero side", squareMax, zeroWidth, "image/png"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Adjusted adjusted(c.action, c.bytes, c.mime);
        EXPECT_EQ(adjusted.after(), c.bytes);
        EXPECT_EQ(adjusted.context.tagUpdateCount, 0u);
        EXPECT_EQ(mimeOf(adjusted.meta, 0), c.mime);
    }
}

// A format change alone keeps the pixel size. PNG to JPEG stays 300x200, with the MIME type
// updated and the description kept.
TEST(VLActionAdjustCover, ConvertsFormatsAtTheSameSize) {
    VLActionAdjustCover toJpeg;
    toJpeg.coverType = VLActionAdjustCoverType::jpeg;
    const Adjusted fromPng(toJpeg, imageBytes(300, 200, "png"), "image/png");
    EXPECT_EQ(fromPng.kind(), "jpg");
    EXPECT_EQ(fromPng.size(), QSize(300, 200));
    EXPECT_EQ(mimeOf(fromPng.meta, 0), "image/jpeg");
    EXPECT_EQ(fromPng.meta.metaGetCover(0).Description(), "Disc");

    VLActionAdjustCover toPng;
    toPng.coverType = VLActionAdjustCoverType::png;
    const Adjusted fromGif(toPng, imageBytes(30, 20, "gif"), "image/gif");
    EXPECT_EQ(fromGif.kind(), "png");
}

// Compression is clamped to 0 to 100 and divided by 100: 250 gives 1.0, -10 gives 0.0 and 40 gives
// 0.4. The output must match jpegData at that factor byte for byte.
TEST(VLActionAdjustCover, ClampsTheCompression) {
    const QByteArray png = imageBytes(300, 200, "png");
    const QImage image = decoded(png);
    const std::pair<qint64, float> cases[] = {{250, 1.0f}, {-10, 0.0f}, {40, 0.4f}};
    for (const auto& [compression, factor] : cases) {
        SCOPED_TRACE(compression);
        VLActionAdjustCover action;
        action.coverType = VLActionAdjustCoverType::jpeg;
        action.compression = compression;
        const Adjusted adjusted(action, png, "image/png");
        EXPECT_EQ(adjusted.after(), vlimage::jpegData(image, factor).value());
    }
}

// Of three covers, only the two 1000x800 ones are replaced, so the count is 2. Equal input gives
// equal output, hence the matching MD5 values. The second large cover keeps its type 4.
TEST(VLActionAdjustCover, CountsEveryReplacedCover) {
    FakeEnvironment environment;
    CVLMetaData meta;
    const QByteArray big = imageBytes(1000, 800, "jpeg");
    addCover(meta, environment.store, 3, "image/jpeg", big);
    addCover(meta, environment.store, 3, "image/jpeg", imageBytes(20, 20, "jpeg"));
    addCover(meta, environment.store, 4, "image/jpeg", big);
    VLActionAdjustCover action;
    VLActionExecutionContext context{.environment = &environment};
    action.apply(meta, context);
    EXPECT_EQ(context.tagUpdateCount, 2u);
    EXPECT_EQ(meta.metaGetCover(0).MD5(), meta.metaGetCover(2).MD5());
    EXPECT_EQ(decoded(payloadBytes(meta, 2, environment.store)).size(), QSize(500, 400));
    EXPECT_EQ(meta.metaGetCover(2).Type(), 4u);
}

// Stored version-1 settings carry neither version nor scalingMode. With isCropToSquare set, apply
// crops 1000x800 to 800x800 and writes version 2 and scalingMode 2.
TEST(VLActionAdjustCover, UpgradesVersionOneCroppingWhenApplied) {
    const QJsonObject stored{{"type", "adjustcover"}, {"userDescription", ""},
                             {"field", ""},           {"coverType", 0},
                             {"compression", 80},     {"isUseMaxSize", false},
                             {"maxSize", 500},        {"isCropToSquare", true}};
    VLActionCodable codable = VLActionCodable::decode(stored);
    auto& action = static_cast<VLActionAdjustCover&>(codable.action());
    const Adjusted adjusted(action, imageBytes(1000, 800, "jpeg"), "image/jpeg");
    EXPECT_EQ(adjusted.size(), QSize(800, 800));
    const QJsonObject encoded = codable.encode();
    EXPECT_EQ(encoded["version"], 2);
    EXPECT_EQ(encoded["scalingMode"], 2);
    EXPECT_TRUE(action.summary().contains("crop square"));
}

// The adjuster captures the settings at the time of the call. The later maxSize of 100 has no
// effect, so the result is 500x500, and applying through the settings leaves the action's version
// at 1.
TEST(VLActionAdjustCover, ServesTheModelsCoverSettings) {
    VLActionAdjustCover action;
    action.isCropToSquare = true;
    VLCoverSettings settings;
    settings.adjustAction = action.coverAdjuster();
    // Later changes of the action do not reach the settings handed over.
    action.maxSize = 100;

    CVLMetaDataStore store;
    CVLMetaData meta;
    addCover(meta, store, 3, "image/jpeg", imageBytes(1000, 800, "jpeg"));
    settings.applyTo(meta, store);
    EXPECT_EQ(decoded(payloadBytes(meta, 0, store)).size(), QSize(500, 500));
    EXPECT_EQ(action.version.wrappedValue, 1);
}

}  // namespace
