// The sixteen action classes: their settings (with the defaults a new action gets), their stored
// keys and their summary lines.
#pragma once

#include <QSize>

#include "actions/vl_action.h"
#include "settings/vl_cover_type.h"

class CVLMetaDataCover;
class CVLMetaDataCoverData;
class CVLMetaDataStore;
class QImage;
class VLCoverAdjuster;

std::optional<VLCoverType> fromRawSetting(qint64 raw, VLCoverType*);

// ---- Adjust cover ------------------------------------------------------------------------------

enum class VLActionAdjustCoverType : qint64 { original = 0, jpeg = 1, png = 2 };
enum class VLActionAdjustCoverScalingMode : qint64 {
    scaleProportionally = 0,
    scaleToSquare = 1,
    cropToSquare = 2,
};
enum class VLActionAdjustCoverSizeMode : qint64 { max = 0, min = 1 };

std::optional<VLActionAdjustCoverType> fromRawSetting(qint64 raw, VLActionAdjustCoverType*);
std::optional<VLActionAdjustCoverScalingMode> fromRawSetting(qint64 raw,
                                                             VLActionAdjustCoverScalingMode*);
std::optional<VLActionAdjustCoverSizeMode> fromRawSetting(qint64 raw, VLActionAdjustCoverSizeMode*);

struct VLActionAdjustCoverDefaultScalingMode {
    static constexpr auto defaultValue = VLActionAdjustCoverScalingMode::scaleProportionally;
};
struct VLActionAdjustCoverDefaultSizeMode {
    static constexpr auto defaultValue = VLActionAdjustCoverSizeMode::max;
};

class VLActionAdjustCover : public VLActionBase<VLActionAdjustCover, VLActionType::adjustCover> {
public:
    VLActionAdjustCoverType coverType = VLActionAdjustCoverType::original;
    qint64 compression = 80;
    bool isUseMaxSize = true;
    qint64 maxSize = 500;
    // The squaring of settings of version 1; read only by the upgrade.
    bool isCropToSquare = false;
    DecodableDefault::Wrapper<qint64, DecodableDefault::Sources::One> version;
    DecodableDefault::Wrapper<VLActionAdjustCoverScalingMode, VLActionAdjustCoverDefaultScalingMode>
        scalingMode;
    DecodableDefault::Wrapper<VLActionAdjustCoverSizeMode, VLActionAdjustCoverDefaultSizeMode>
        sizeMode;

    // Sides above this many pixels are never made: a cover is left as it is instead.
    static constexpr int kMaxTargetSide = 16384;

    // Brings version-1 settings to version 2: their square cropping moves into the scaling mode.
    void upgradeSettings();
    QString summary() override;
    // Upgrades the settings, then adjusts every cover of the record in the context's payload
    // store, one count per replaced cover.
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;
    // Replaces each cover that the settings change by its adjusted image, pooled in the store;
    // answers how many covers it replaced. Reads the settings as they are.
    quint64 adjustCovers(CVLMetaData& meta, CVLMetaDataStore& store) const;
    // The cover's new bytes, or none when it stays as it is: nothing to change, not an image, an
    // encoder failure, or a size that cannot be made (a zero side, a size rule without a positive
    // size, a side above kMaxTargetSide). Only a cover that changes is decoded.
    std::optional<QByteArray> adjustedImageData(const CVLMetaDataCover& cover,
                                                const CVLMetaDataCoverData& data) const;
    // The size an image of width x height pixels is brought to.
    QSize targetSize(double width, double height) const;
    // The image to encode for that target size: squared, redrawn or as it is.
    std::optional<QImage> resizedImage(const QImage& image, double width, double height,
                                       int targetWidth, int targetHeight) const;
    // The adjustment of the model's save, over an upgraded copy of these settings.
    std::shared_ptr<const VLCoverAdjuster> coverAdjuster() const;

    template <typename Self, typename Visitor>
    static void visitSettings(Self& self, Visitor& visit) {
        visit("userDescription", self.userDescription);
        visit("field", self.field);
        visit("coverType", self.coverType);
        visit("compression", self.compression);
        visit("isUseMaxSize", self.isUseMaxSize);
        visit("maxSize", self.maxSize);
        visit("isCropToSquare", self.isCropToSquare);
        visit("version", self.version);
        visit("scalingMode", self.scalingMode);
        visit("sizeMode", self.sizeMode);
    }
};

// ---- Case conversion and code-page conversion --------------------------------------------------

enum class VLActionCaseConversionType : qint64 { mixed = 1, upper = 2, lower = 3 };
std::optional<VLActionCaseConversionType> fromRawSetting(qint64 raw, VLActionCaseConversionType*);
// "Mixed Case", "UPPER", "lower", localised.
QString caseConversionTypeDisplayName(VLActionCaseConversionType type);

class VLActionCaseConversion : public VLActionBase<VLActionCaseConversion, VLActionType::caseconv> {
public:
    VLActionCaseConversionType caseConversionType = VLActionCaseConversionType::mixed;

    QString summary() override;
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;

    template <typename Self, typename Visitor>
    static void visitSettings(Self& self, Visitor& visit) {
        visit("userDescription", self.userDescription);
        visit("field", self.field);
        visit("caseConversionType", self.caseConversionType);
    }
};

// A code page the conversion offers: its name and its encoding number.
struct VLCodePage {
    const char* name;
    quint64 encoding;
};
// Windows 1250 to 1254, in the order they are offered.
const std::array<VLCodePage, 5>& codePages();

class VLActionConvertCodepage
    : public VLActionBase<VLActionConvertCodepage, VLActionType::convertCodepage> {
public:
    // 0 until a code page is chosen.
    quint64 encoding = 0;

    QString summary() override;
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;

    template <typename Self, typename Visitor>
    static void visitSettings(Self& self, Visitor& visit) {
        visit("userDescription", self.userDescription);
        visit("field", self.field);
        visit("encoding", self.encoding);
    }
};

// ---- Covers ------------------------------------------------------------------------------------

// `field` is the cover description to set; a new action starts with the tag panel's keep marker.
class VLActionCoverProperties
    : public VLActionBase<VLActionCoverProperties, VLActionType::coverProperties> {
public:
    bool isSetCoverType = false;
    VLCoverType coverType = VLCoverType::frontCover;
    bool isSetCoverDescription = false;
    bool isSetForAll = true;
    VLCoverType forCoverType = VLCoverType::frontCover;

    QString summary() override;
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;

    template <typename Self, typename Visitor>
    static void visitSettings(Self& self, Visitor& visit) {
        visit("userDescription", self.userDescription);
        visit("isSetCoverType", self.isSetCoverType);
        visit("coverType", self.coverType);
        visit("isSetCoverDescription", self.isSetCoverDescription);
        visit("field", self.field);
        visit("isSetForAll", self.isSetForAll);
        visit("forCoverType", self.forCoverType);
    }
};

class VLActionExportCover : public VLActionBase<VLActionExportCover, VLActionType::exportCover> {
public:
    bool isOnlyType = false;
    VLCoverType coverType = VLCoverType::frontCover;
    bool isDuplicates = false;

    QString summary() override;
    // Writes the covers to files beside the audio file, each through a new file renamed over the
    // target; never over the audio file itself, a folder or a symbolic link. Counts nothing.
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;

    template <typename Self, typename Visitor>
    static void visitSettings(Self& self, Visitor& visit) {
        visit("userDescription", self.userDescription);
        visit("field", self.field);
        visit("isOnlyType", self.isOnlyType);
        visit("coverType", self.coverType);
        visit("isDuplicates", self.isDuplicates);
    }
};

class VLActionImportCover : public VLActionBase<VLActionImportCover, VLActionType::importCover> {
public:
    VLCoverType coverType = VLCoverType::frontCover;
    bool isRemoveCovers = false;

    // The largest image file read; a larger one is refused.
    static constexpr qsizetype kMaxImageBytes = 32 * 1024 * 1024;

    QString summary() override;
    // Reads only regular files that decode as images, through the context's folder access.
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;

    template <typename Self, typename Visitor>
    static void visitSettings(Self& self, Visitor& visit) {
        visit("userDescription", self.userDescription);
        visit("field", self.field);
        visit("coverType", self.coverType);
        visit("isRemoveCovers", self.isRemoveCovers);
    }
};

// ---- Actions with a format string --------------------------------------------------------------

// Format tag field, import tag fields and import text file share their settings.
template <typename Derived, VLActionType kType>
class VLActionWithFormat : public VLActionBase<Derived, kType> {
public:
    QString format;

    template <typename Self, typename Visitor>
    static void visitSettings(Self& self, Visitor& visit) {
        visit("userDescription", self.userDescription);
        visit("field", self.field);
        visit("format", self.format);
    }
};

class VLActionFormatTagField
    : public VLActionWithFormat<VLActionFormatTagField, VLActionType::format> {
public:
    QString summary() override;
    // A format that is not valid leaves a tag field as it is; a file or folder name that names
    // nothing, or a folder above the file's own, changes nothing.
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;
};

class VLActionImportTagFields
    : public VLActionWithFormat<VLActionImportTagFields, VLActionType::importFields> {
public:
    QString summary() override;
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;
};

class VLActionImportTextFile
    : public VLActionWithFormat<VLActionImportTextFile, VLActionType::importTextFile> {
public:
    // The longest text file read; a longer one is refused.
    static constexpr qsizetype kMaxTextBytes = 1024 * 1024;

    QString summary() override;
    // Reads only regular files, through the context's folder access.
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;
};

// ---- Field lists -------------------------------------------------------------------------------

class VLActionRemoveFields : public VLActionBase<VLActionRemoveFields, VLActionType::removeFields> {
public:
    bool isRemoveCovers = false;

    QString summary() override;
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;

    template <typename Self, typename Visitor>
    static void visitSettings(Self& self, Visitor& visit) {
        visit("userDescription", self.userDescription);
        visit("field", self.field);
        visit("isRemoveCovers", self.isRemoveCovers);
    }
};

class VLActionRemoveExcept
    : public VLActionBase<VLActionRemoveExcept, VLActionType::removeFieldsExcept> {
public:
    bool isKeepCovers = true;

    QString summary() override;
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;

    template <typename Self, typename Visitor>
    static void visitSettings(Self& self, Visitor& visit) {
        visit("userDescription", self.userDescription);
        visit("field", self.field);
        visit("isKeepCovers", self.isKeepCovers);
    }
};

// ---- Replace -----------------------------------------------------------------------------------

class VLActionReplace : public VLActionBase<VLActionReplace, VLActionType::replace> {
public:
    QString original;
    QString replace;
    bool isMatchWord = false;
    bool isCaseSensitive = false;

    QString summary() override;
    // "_FIELDNAME" is not special here: it names a tag field.
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;

    template <typename Self, typename Visitor>
    static void visitSettings(Self& self, Visitor& visit) {
        visit("userDescription", self.userDescription);
        visit("field", self.field);
        visit("original", self.original);
        visit("replace", self.replace);
        visit("isMatchWord", self.isMatchWord);
        visit("isCaseSensitive", self.isCaseSensitive);
    }
};

class VLActionRegexpReplace : public VLActionBase<VLActionRegexpReplace, VLActionType::regexp> {
public:
    QString regexp;
    QString replacement;
    bool isCaseSensitive = false;

    QString summary() override;
    // Sees the whole file name, extension included.
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;

    template <typename Self, typename Visitor>
    static void visitSettings(Self& self, Visitor& visit) {
        visit("userDescription", self.userDescription);
        visit("field", self.field);
        visit("regexp", self.regexp);
        visit("replacement", self.replacement);
        visit("isCaseSensitive", self.isCaseSensitive);
    }
};

// ---- Split, merge and remove duplicate fields --------------------------------------------------

template <typename Derived, VLActionType kType>
class VLActionWithSeparator : public VLActionBase<Derived, kType> {
public:
    QString separator;

    template <typename Self, typename Visitor>
    static void visitSettings(Self& self, Visitor& visit) {
        visit("userDescription", self.userDescription);
        visit("field", self.field);
        visit("separator", self.separator);
    }
};

class VLActionSplitField : public VLActionWithSeparator<VLActionSplitField, VLActionType::split> {
public:
    QString summary() override;
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;
};

class VLActionMergeDuplicateFields
    : public VLActionWithSeparator<VLActionMergeDuplicateFields, VLActionType::mergeDupes> {
public:
    QString summary() override;
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;
};

class VLActionRemoveDuplicateFields
    : public VLActionBase<VLActionRemoveDuplicateFields, VLActionType::removeDupes> {
public:
    DecodableDefault::Wrapper<qint64, DecodableDefault::Sources::One> version;
    DecodableDefault::Wrapper<bool, DecodableDefault::Sources::False> onlySameContent;

    // Version 2 changes nothing else; it is set whenever the action is applied or summarised.
    void upgradeSettings() { version.wrappedValue = 2; }
    QString summary() override;
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override;

    template <typename Self, typename Visitor>
    static void visitSettings(Self& self, Visitor& visit) {
        visit("userDescription", self.userDescription);
        visit("field", self.field);
        visit("version", self.version);
        visit("onlySameContent", self.onlySameContent);
    }
};
