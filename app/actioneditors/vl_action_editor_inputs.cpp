/*
 * Reads and writes, through Preferences, the last inputs of the action settings dialogs under
 * their "Action…" keys, and builds their field lists and input histories as plain string lists.
 * Free functions turn a raw stored value into a typed option, each with its own fallback.
 * CoverPropertiesInputs and AdjustCoverInputs each pair a restore that reads their keys with a
 * store that writes them. AdjustCoverInputs also copies to and from a VLActionAdjustCover, so the
 * preview text can run the action's own image adjustment on a cover.
 */
#include "actioneditors/vl_action_editor_inputs.h"

#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>

#include "base/vl_string_lists.h"
#include "bridge/cvl_metadata.h"
#include "covers/vl_cover_label.h"
#include "covers/vl_image_utilities.h"
#include "settings/preferences.h"

namespace vlactioninput {

namespace {

// The keys are ASCII constants, converted to QString with Latin-1 at each Preferences call.
QString keyOf(const char* key) {
    return QString::fromLatin1(key);
}

// Keys of the Cover Properties dialog. The presence of the for-type key is what turns "all covers"
// off (see store and restore).
constexpr const char* kCoverPropertiesType = "ActionCoverPropertiesType";
constexpr const char* kCoverPropertiesDescription = "ActionCoverPropertiesDescription";
constexpr const char* kCoverPropertiesForType = "ActionCoverPropertiesForType";

// Keys of the adjust-cover dialog. store writes all six together; restore reads the others only
// when the type key holds an integer.
constexpr const char* kAdjustCoverType = "ActionAdjustCoverType";
constexpr const char* kAdjustCoverCompression = "ActionAdjustCoverCompression";
constexpr const char* kAdjustCoverSize = "ActionAdjustCoverSize";
constexpr const char* kAdjustCoverMaxSize = "ActionAdjustCoverMaxSize";
constexpr const char* kAdjustCoverSizeMode = "ActionAdjustCoverSizeMode";
constexpr const char* kAdjustCoverScalingMode = "ActionAdjustCoverScalingMode";

// A picture type that the dialogs themselves store: 0 to 20 only.
std::optional<VLCoverType> storedPictureType(const Preferences& preferences, const char* key) {
    // Unlike coverTypeFromStored, an out-of-range number gives nothing here instead of Front
    // Cover, because coverTypeFromRawValue's empty answer is passed on as it is.
    const std::optional<qint64> stored = storedNumber(preferences, key);
    return stored ? coverTypeFromRawValue(*stored) : std::nullopt;
}

}  // namespace

QStringList specialFieldEntries(FieldListKind kind) {
    // Each kind has a fixed order of entries. The return after the switch is reached only by a
    // value outside the enumerators.
    switch (kind) {
        case FieldListKind::anyField:
            return {QStringLiteral("_ALL"), QStringLiteral("_DIRECTORY"),
                    QStringLiteral("_FILENAME"), QStringLiteral("_TAG")};
        case FieldListKind::nameTarget:
            return {QStringLiteral("_DIRECTORY"), QStringLiteral("_FILENAME")};
        case FieldListKind::allFields:
            return {QStringLiteral("_ALL")};
        case FieldListKind::tagFieldsOnly:
            return {};
    }
    return {};
}

QStringList fieldList(FieldListKind kind, const QStringList& tagFieldNames) {
    // The special entries always come first, so for a given kind they keep the same positions
    // whatever the tag names are.
    return specialFieldEntries(kind) + tagFieldNames;
}

QStringList loadHistory(const Preferences& preferences, const char* key) {
    return preferences.stringArray(keyOf(key), {});
}

QStringList renewedHistory(const QString& entry, const QStringList& loaded) {
    // For example, entry "b" with loaded ["a", "b", "c"] gives ["b", "a", "c"]: the new entry goes
    // first, and its older copy is dropped as a later repeat.
    return uniqued(QStringList{entry} + loaded);
}

void storeRenewedHistory(Preferences& preferences, const char* key, const QString& entry,
                         const QStringList& loaded) {
    // Every confirm rewrites the whole list as one JSON array.
    preferences.saveJSON(QJsonArray::fromStringList(renewedHistory(entry, loaded)), keyOf(key));
}

std::optional<QString> storedText(const Preferences& preferences, const char* key) {
    const QVariant value = preferences.object(keyOf(key));
    // An invalid variant means the key is absent. canConvert turns away values that have no string
    // form.
    if (!value.isValid() || !value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

bool storedFlag(const Preferences& preferences, const char* key) {
    return preferences.boolForKey(keyOf(key));
}

std::optional<qint64> storedNumber(const Preferences& preferences, const char* key) {
    return preferences.storedInteger(keyOf(key));
}

VLActionCaseConversionType caseConversionTypeFromStored(std::optional<qint64> stored) {
    // The raw values of the enum are compared. An empty optional never equals a number, so an
    // absent key falls through to mixed.
    if (stored == qint64(VLActionCaseConversionType::upper))
        return VLActionCaseConversionType::upper;
    if (stored == qint64(VLActionCaseConversionType::lower))
        return VLActionCaseConversionType::lower;
    return VLActionCaseConversionType::mixed;
}

std::optional<quint64> encodingFromStored(std::optional<qint64> stored) {
    // Zero and negative numbers read as absent: stored 0 gives nothing, stored 5 gives 5.
    if (!stored || *stored < 1)
        return std::nullopt;
    return quint64(*stored);
}

std::optional<VLCoverType> coverTypeFromStored(std::optional<qint64> stored) {
    if (!stored)
        return std::nullopt;
    // Example: 3 gives the type whose raw value is 3, while 25 or -1 give Front Cover, because
    // coverTypeFromRawValue answers nothing outside its range.
    return coverTypeFromRawValue(*stored).value_or(VLCoverType::frontCover);
}

void CoverPropertiesInputs::restore(const Preferences& preferences) {
    // restore only turns parts on, never resets one, so a part whose key is absent keeps its
    // default or its earlier value.
    if (const std::optional<QString> description =
            storedText(preferences, kCoverPropertiesDescription)) {
        coverDescription = *description;
        isSetCoverDescription = true;
    }
    if (const std::optional<VLCoverType> type = storedPictureType(preferences, kCoverPropertiesType)) {
        coverType = *type;
        isSetCoverType = true;
    }
    if (const std::optional<VLCoverType> type =
            storedPictureType(preferences, kCoverPropertiesForType)) {
        forCoverType = *type;
        isSetForAll = false;
    }
}

void CoverPropertiesInputs::store(Preferences& preferences) const {
    // store mirrors restore: each part is either written or has its key removed, so the next
    // restore finds it absent and leaves it at its default. The for-type is inverted: "all covers"
    // removes the key.
    if (isSetCoverType)
        preferences.setValue(keyOf(kCoverPropertiesType), rawValue(coverType));
    else
        preferences.removeObject(keyOf(kCoverPropertiesType));
    if (isSetCoverDescription)
        preferences.setValue(keyOf(kCoverPropertiesDescription), coverDescription);
    else
        preferences.removeObject(keyOf(kCoverPropertiesDescription));
    if (isSetForAll)
        preferences.removeObject(keyOf(kCoverPropertiesForType));
    else
        preferences.setValue(keyOf(kCoverPropertiesForType), rawValue(forCoverType));
}

AdjustCoverInputs AdjustCoverInputs::of(const VLActionAdjustCover& action) {
    // Copies the action's current settings; the action's version is not read.
    AdjustCoverInputs inputs;
    inputs.coverType = action.coverType;
    inputs.compression = action.compression;
    inputs.isUseSize = action.isUseMaxSize;
    inputs.size = action.maxSize;
    inputs.sizeMode = action.sizeMode.wrappedValue;
    inputs.scalingMode = action.scalingMode.wrappedValue;
    return inputs;
}

void AdjustCoverInputs::restore(const Preferences& preferences) {
    const std::optional<qint64> type = storedNumber(preferences, kAdjustCoverType);
    // Without a stored type integer the dialog keeps the struct defaults or the values taken from
    // the action.
    if (!type)
        return;
    coverType = *type == 2   ? VLActionAdjustCoverType::png
                : *type == 1 ? VLActionAdjustCoverType::jpeg
                             : VLActionAdjustCoverType::original;
    // Once the type key exists, an absent compression or size becomes 0, not the defaults 80 and
    // 500.
    compression = storedNumber(preferences, kAdjustCoverCompression).value_or(0);
    isUseSize = storedFlag(preferences, kAdjustCoverSize);
    size = storedNumber(preferences, kAdjustCoverMaxSize).value_or(0);
    // A mode key changes its field only when it holds an integer.
    if (const std::optional<qint64> mode = storedNumber(preferences, kAdjustCoverSizeMode))
        sizeMode = *mode == 1 ? VLActionAdjustCoverSizeMode::min : VLActionAdjustCoverSizeMode::max;
    if (const std::optional<qint64> mode = storedNumber(preferences, kAdjustCoverScalingMode)) {
        scalingMode = *mode == 2   ? VLActionAdjustCoverScalingMode::cropToSquare
                      : *mode == 1 ? VLActionAdjustCoverScalingMode::scaleToSquare
                                   : VLActionAdjustCoverScalingMode::scaleProportionally;
    }
}

void AdjustCoverInputs::store(Preferences& preferences) const {
    // All six keys are written every time, as raw enum values cast to qint64 and as plain numbers,
    // so after any store the type key is present and restore reads all of them.
    preferences.setValue(keyOf(kAdjustCoverType), qint64(coverType));
    preferences.setValue(keyOf(kAdjustCoverCompression), compression);
    preferences.setValue(keyOf(kAdjustCoverSize), isUseSize);
    preferences.setValue(keyOf(kAdjustCoverMaxSize), size);
    preferences.setValue(keyOf(kAdjustCoverSizeMode), qint64(sizeMode));
    preferences.setValue(keyOf(kAdjustCoverScalingMode), qint64(scalingMode));
}

void AdjustCoverInputs::writeTo(VLActionAdjustCover& action) const {
    action.coverType = coverType;
    action.compression = compression;
    action.isUseMaxSize = isUseSize;
    action.maxSize = size;
    action.sizeMode.wrappedValue = sizeMode;
    action.scalingMode.wrappedValue = scalingMode;
    // The version is set to 2 each time the dialog's settings are written into an action.
    action.version.wrappedValue = 2;
}

QString adjustedCoverPreviewText(const AdjustCoverInputs& inputs, const CVLMetaDataCover& cover,
                                 const CVLMetaDataCoverData& data) {
    // A fresh action carries the settings, so the preview uses the same adjustment that running
    // the action would.
    VLActionAdjustCover action;
    inputs.writeTo(action);
    QByteArray bytes;
    // When adjustedImageData gives nothing, the cover's original bytes are copied from the
    // std::vector payload into a QByteArray.
    if (const std::optional<QByteArray> adjusted = action.adjustedImageData(cover, data)) {
        bytes = *adjusted;
    } else {
        const std::vector<std::uint8_t> payload = data.Data();
        bytes = QByteArray(reinterpret_cast<const char*>(payload.data()), qsizetype(payload.size()));
    }
    // Empty bytes or bytes that do not decode give an empty string, so the preview label is blank.
    if (bytes.isEmpty())
        return {};
    const std::optional<QImage> image = vlimage::decodeImage(bytes);
    if (!image)
        return {};
    const QSize pixels = vlimage::pixelSize(*image);
    // Example: a 500x400 image of 53555 bytes gives "500x400, " followed by
    // coverByteCountText(53555).
    return QStringLiteral("%1x%2, %3")
        .arg(pixels.width())
        .arg(pixels.height())
        .arg(coverByteCountText(bytes.size()));
}

QString qualityText(int compression) {
    // The thresholds are strict: 91 gives Best, 90 High, 60 Medium, 40 Low. The translations use
    // the action class's name as their context.
    if (compression > 90)
        return QCoreApplication::translate("VLActionAdjustCover", "Best Quality");
    if (compression > 60)
        return QCoreApplication::translate("VLActionAdjustCover", "High Quality");
    if (compression > 40)
        return QCoreApplication::translate("VLActionAdjustCover", "Medium Quality");
    return QCoreApplication::translate("VLActionAdjustCover", "Low Quality");
}

}  // namespace vlactioninput
