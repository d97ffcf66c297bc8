/*
 * Implements the action classes' summary lines, the mapping of stored integers back into their
 * enumerations, and the apply methods of the text-transform actions. Summaries are built from
 * shared shapes, NAME "FIELD": REST and the arrow form of the two replace actions, with fixed
 * words translated in the "VLAction" context. Case conversion, code-page conversion and plain
 * replace each pass applyTextTransform a closure that rewrites one string, after copying their
 * settings into locals. The adjust-cover and remove-duplicates summaries upgrade the settings
 * first, so producing a summary can change their version field.
 */
#include "actions/vl_actions.h"

#include <QCoreApplication>

#include "actions/vl_replace_text.h"
#include "actions/vl_text_conversions.h"
#include "actions/vl_text_targets.h"

namespace {

// The texts passed in are marked with QT_TRANSLATE_NOOP where they appear, so that translation
// tools collect them; translation happens here.
QString localized(const char* text) {
    return QCoreApplication::translate("VLAction", text);
}

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// NAME "FIELD": REST, the shape most summaries share.
QString fieldSummary(const QString& name, const QString& field, const QString& rest) {
    return name + QLatin1Char(' ') + quoted(field) + QStringLiteral(": ") + rest;
}

// NAME "FIELD": "FROM" -> "TO", the shape of the two replace actions.
QString replaceSummary(const QString& name, const QString& field, const QString& from,
                       const QString& to) {
    // Example: replaceSummary("Replace", "TITLE", "a", "b") gives Replace "TITLE": "a" -> "b".
    return fieldSummary(name, field, quoted(from) + QStringLiteral(" -> ") + quoted(to));
}

// Accepts `raw` only between the two enumerators' values, inclusive, so the enum must have no gaps
// between `first` and `last`. Example: case conversion runs from mixed=1 to lower=3, so 0 or 4
// gives none and 2 gives upper.
template <typename E>
std::optional<E> inRange(qint64 raw, E first, E last) {
    if (raw < qint64(first) || raw > qint64(last))
        return std::nullopt;
    return E(raw);
}

}  // namespace

// The pointer argument is never read; its type only selects the overload that matches the enum
// being decoded.
std::optional<VLCoverType> fromRawSetting(qint64 raw, VLCoverType*) {
    return coverTypeFromRawValue(raw);
}

std::optional<VLActionAdjustCoverType> fromRawSetting(qint64 raw, VLActionAdjustCoverType*) {
    return inRange(raw, VLActionAdjustCoverType::original, VLActionAdjustCoverType::png);
}

std::optional<VLActionAdjustCoverScalingMode> fromRawSetting(qint64 raw,
                                                             VLActionAdjustCoverScalingMode*) {
    return inRange(raw, VLActionAdjustCoverScalingMode::scaleProportionally,
                   VLActionAdjustCoverScalingMode::cropToSquare);
}

std::optional<VLActionAdjustCoverSizeMode> fromRawSetting(qint64 raw,
                                                          VLActionAdjustCoverSizeMode*) {
    return inRange(raw, VLActionAdjustCoverSizeMode::max, VLActionAdjustCoverSizeMode::min);
}

std::optional<VLActionCaseConversionType> fromRawSetting(qint64 raw, VLActionCaseConversionType*) {
    return inRange(raw, VLActionCaseConversionType::mixed, VLActionCaseConversionType::lower);
}

// ---- Adjust cover ------------------------------------------------------------------------------

void VLActionAdjustCover::upgradeSettings() {
    // Only settings of version 1 or lower that have the old crop flag move to cropToSquare; a
    // version-2 setting keeps its scaling mode even if isCropToSquare is still true. The version
    // becomes 2 either way, so a second call changes nothing.
    if (version.wrappedValue <= 1 && isCropToSquare)
        scalingMode.wrappedValue = VLActionAdjustCoverScalingMode::cropToSquare;
    version.wrappedValue = 2;
}

QString VLActionAdjustCover::summary() {
    // Upgrades first so that an old crop-to-square action reads "crop square"; this changes the
    // action's own settings.
    upgradeSettings();
    // These arrays are indexed by the enums' raw values (coverType 0 is Original, 1 is JPEG, 2 is
    // PNG), so their order must follow the enums' order.
    static const char* const coverTypeTexts[] = {QT_TRANSLATE_NOOP("VLAction", "Original"), "JPEG",
                                                 "PNG"};
    static const char* const scalingTexts[] = {QT_TRANSLATE_NOOP("VLAction", "proportionally"),
                                               QT_TRANSLATE_NOOP("VLAction", "scale square"),
                                               QT_TRANSLATE_NOOP("VLAction", "crop square")};
    static const char* const sizeTexts[] = {QT_TRANSLATE_NOOP("VLAction", "max"),
                                            QT_TRANSLATE_NOOP("VLAction", "min")};
    QString text = localized(coverTypeTexts[qint64(coverType)]);
    // Example: maxSize 500 with size mode max and proportional scaling gives the name followed by
    // "Original, 500px max, proportionally".
    if (isUseMaxSize) {
        text += QStringLiteral(", ") + QString::number(maxSize) + QStringLiteral("px ") +
                localized(sizeTexts[qint64(sizeMode.wrappedValue)]);
    }
    text += QStringLiteral(", ") + localized(scalingTexts[qint64(scalingMode.wrappedValue)]);
    return localizedName() + QLatin1Char(' ') + quoted(text);
}

// ---- Case conversion and code-page conversion --------------------------------------------------

QString caseConversionTypeDisplayName(VLActionCaseConversionType type) {
    switch (type) {
        case VLActionCaseConversionType::mixed:
            return localized(QT_TRANSLATE_NOOP("VLAction", "Mixed Case"));
        case VLActionCaseConversionType::upper:
            return localized(QT_TRANSLATE_NOOP("VLAction", "UPPER"));
        case VLActionCaseConversionType::lower:
            return localized(QT_TRANSLATE_NOOP("VLAction", "lower"));
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

QString VLActionCaseConversion::summary() {
    return fieldSummary(localizedName(), field, caseConversionTypeDisplayName(caseConversionType));
}

void VLActionCaseConversion::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    // The type and the locale are read once, before any field is transformed, rather than once per
    // string.
    const VLActionCaseConversionType type = caseConversionType;
    const icu::Locale locale = vltextconversion::systemLocale();
    applyTextTransform(field, meta, context,
                       [type, &locale](const QString& text) {
                           return vltextconversion::convertCase(text, type, locale);
                       },
                       {});
}

// The array order is the order offered to the user; it is not sorted by encoding value.
const std::array<VLCodePage, 5>& codePages() {
    static constexpr std::array<VLCodePage, 5> pages = {{
        {"Windows 1250 (Central Europe)", 15},
        {"Windows 1251 (Cyrillic)", 11},
        {"Windows 1252 (Western)", 12},
        {"Windows 1253 (Greek)", 13},
        {"Windows 1254 (Turkish)", 14},
    }};
    return pages;
}

QString VLActionConvertCodepage::summary() {
    // Falls back to the raw number when the encoding matches no offered page; a new action, with
    // encoding 0, shows "0".
    QString page = QString::number(encoding);
    for (const VLCodePage& candidate : codePages()) {
        if (candidate.encoding == encoding) {
            page = QLatin1String(candidate.name);
            break;
        }
    }
    // The label carries its own colon, so the page name stands after two blanks.
    return localized(QT_TRANSLATE_NOOP("VLAction", "Convert Codepage:")) + QLatin1Char(' ') +
           quoted(field) + QStringLiteral(":  ") + page;
}

void VLActionConvertCodepage::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    // Copied into a local so that the closure captures a value rather than `this`.
    const quint64 page = encoding;
    applyTextTransform(
        field, meta, context,
        [page](const QString& text) { return vltextconversion::convertCodePage(text, page); }, {});
}

// ---- Covers ------------------------------------------------------------------------------------

QString VLActionCoverProperties::summary() {
    QString text = localized(QT_TRANSLATE_NOOP("VLAction", "Set Cover Properties:"));
    // Each part is optional: with neither setting on, the line is just the label and the target,
    // as in Set Cover Properties: (set for all covers).
    if (isSetCoverType)
        text += QLatin1Char(' ') + coverTypeDisplayName(coverType);
    if (isSetCoverDescription)
        text += QLatin1Char(' ') + quoted(field);
    const QString target = isSetForAll ? localized(QT_TRANSLATE_NOOP("VLAction", "all covers"))
                                       : coverTypeDisplayName(forCoverType);
    return text + QStringLiteral(" (") + localized(QT_TRANSLATE_NOOP("VLAction", "set for ")) +
           target + QLatin1Char(')');
}

QString VLActionExportCover::summary() {
    QString text = localizedName() + QLatin1Char(' ') + quoted(field);
    if (isOnlyType)
        text += QStringLiteral(" (") + coverTypeDisplayName(coverType) + QLatin1Char(')');
    return text;
}

QString VLActionImportCover::summary() {
    return localizedName() + QLatin1Char(' ') + quoted(field) + QStringLiteral(" (") +
           coverTypeDisplayName(coverType) + QLatin1Char(')');
}

// ---- Actions with a format string --------------------------------------------------------------

QString VLActionFormatTagField::summary() {
    return fieldSummary(localizedName(), field, format);
}

QString VLActionImportTagFields::summary() {
    return fieldSummary(localizedName(), field, format);
}

// Example: format "cover.txt" with field COMMENT gives the name followed by "cover.txt": COMMENT.
QString VLActionImportTextFile::summary() {
    // The path comes first, the target field last.
    return fieldSummary(localizedName(), format, field);
}

// ---- Field lists -------------------------------------------------------------------------------

QString VLActionRemoveFields::summary() {
    QString text = localizedName() + QLatin1Char(' ') + quoted(field);
    if (isRemoveCovers)
        text += QLatin1Char(' ') + localized(QT_TRANSLATE_NOOP("VLAction", " and remove covers"));
    return text;
}

QString VLActionRemoveExcept::summary() {
    QString text = localizedName() + QLatin1Char(' ') + quoted(field);
    if (isKeepCovers)
        text += QLatin1Char(' ') + localized(QT_TRANSLATE_NOOP("VLAction", "and keep covers"));
    return text;
}

// ---- Replace -----------------------------------------------------------------------------------

QString VLActionReplace::summary() {
    QString text = replaceSummary(localizedName(), field, original, replace);
    // Options appear only when at least one is set; with both set the line ends in (Matches Word,
    // Case Sensitive).
    if (isMatchWord || isCaseSensitive) {
        QStringList options;
        if (isMatchWord)
            options << localized(QT_TRANSLATE_NOOP("VLAction", "Matches Word"));
        if (isCaseSensitive)
            options << localized(QT_TRANSLATE_NOOP("VLAction", "Case Sensitive"));
        text += QStringLiteral(" (") + options.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return text;
}

void VLActionReplace::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    // An empty search text, or a pair that isNoChange reports, leaves every field untouched, and
    // applyTextTransform is not called at all.
    if (original.isEmpty() || vlreplace::isNoChange(original, replace))
        return;
    const QString from = original;
    const QString to = replace;
    const vlreplace::Options options{isMatchWord, isCaseSensitive};
    applyTextTransform(
        field, meta, context,
        [&](const QString& text) { return vlreplace::replaceText(text, from, to, options); },
        {.fieldNamesAreTarget = false});
}

QString VLActionRegexpReplace::summary() {
    return replaceSummary(localizedName(), field, regexp, replacement);
}

// ---- Split, merge and remove duplicate fields --------------------------------------------------

QString VLActionSplitField::summary() {
    return fieldSummary(localizedName(), field, separator);
}

QString VLActionMergeDuplicateFields::summary() {
    return fieldSummary(localizedName(), field, separator);
}

QString VLActionRemoveDuplicateFields::summary() {
    // Sets version 2 on every action that is summarised; the text of the line does not depend on
    // the version.
    upgradeSettings();
    return localizedName() + QLatin1Char(' ') + quoted(field);
}
