// The conversion of one block of a legacy action file into one action of the current model: the
// legacy type code under "T" picks the class, the keys "F", "1", "2" and "3" feed its settings.
#include <QStringList>
#include <array>
#include <initializer_list>
#include <optional>

#include "actions/vl_action_service.h"
#include "actions/vl_actions.h"
#include "actions/vl_migration.h"
#include "base/vl_unicode.h"

namespace VLMigration {

namespace {

// ---- Number forms ------------------------------------------------------------------------------

// False only for a decimal integer equal to zero ("0", "00", "+0", "-0").
bool flag(const QString& value) {
    const std::optional<std::int64_t> number = vlunicode::readInt64(value);
    // Only a value read as the integer zero is false. For example, "0" and "-0" are false, while
    // "1" and "-3" are true.
    return !(number && *number == 0);
}

// The value cut at every "|" without empty pieces; "0" alone when none is left.
QStringList pieceList(const QString& value) {
    // For example, "1|0" gives ["1", "0"] and "|" gives ["0"]. A single piece such as "1" is both
    // first() and last().
    QStringList pieces = value.split(u'|', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        pieces.append(QStringLiteral("0"));
    return pieces;
}

// A cover type written as an unsigned decimal integer from 0 to 20.
std::optional<VLCoverType> unsignedCoverType(const QString& value) {
    const std::optional<std::uint64_t> number = vlunicode::readUInt64(value);
    if (!number || *number > 20)
        return std::nullopt;
    // coverTypeFromRawValue can still refuse a number within 0 to 20.
    return coverTypeFromRawValue(std::int64_t(*number));
}

[[noreturn]] void fail(const char* message) {
    throw VLMigrationError::invalidSyntax(QString::fromLatin1(message));
}

// ---- Parameters --------------------------------------------------------------------------------

// The keys a code requires, checked in this order before any value is looked at.
void requireKeys(const Parameters& parameters, std::initializer_list<const char*> keys) {
    // Only the first missing key, in list order, is reported.
    for (const char* key : keys) {
        if (!parameters.contains(QLatin1String(key)))
            throw VLMigrationError::missingActionParameter(QLatin1String(key));
    }
}

QString value(const Parameters& parameters, const char* key) {
    // Returns an empty string for an absent key. The converters read only keys that requireKeys
    // has checked, or pass their own default.
    return parameters.value(QLatin1String(key));
}

// A new action of the class with the factory's defaults.
template <typename Action>
std::shared_ptr<Action> make() {
    // The cast relies on the factory returning the class named by Action::staticType.
    return std::static_pointer_cast<Action>(VLActionService::makeAction(Action::staticType));
}

// ---- One function per legacy code --------------------------------------------------------------

std::shared_ptr<VLAction> caseConversion(const Parameters& p) {
    requireKeys(p, {"F", "1"});
    auto action = make<VLActionCaseConversion>();
    action->field = value(p, "F");
    const QString type = value(p, "1");
    // Both "1" and "8" map to mixed case. Any other text, for example "3", ends the import.
    if (type == u"1" || type == u"8")
        action->caseConversionType = VLActionCaseConversionType::mixed;
    else if (type == u"2")
        action->caseConversionType = VLActionCaseConversionType::upper;
    else if (type == u"4")
        action->caseConversionType = VLActionCaseConversionType::lower;
    else
        fail("Invalid case conversion type");
    return action;
}

std::shared_ptr<VLAction> replace(const Parameters& p) {
    requireKeys(p, {"F", "1", "2"});
    auto action = make<VLActionReplace>();
    action->field = value(p, "F");
    action->original = value(p, "1");
    action->replace = value(p, "2");
    // An absent "3" counts as "0". The first piece sets match-word and the last sets case
    // sensitivity, so "1|0" gives true and false, and "1" alone sets both.
    const QStringList pieces = pieceList(p.value(QStringLiteral("3"), QStringLiteral("0")));
    action->isMatchWord = flag(pieces.first());
    action->isCaseSensitive = flag(pieces.last());
    return action;
}

std::shared_ptr<VLAction> regexpReplace(const Parameters& p) {
    requireKeys(p, {"F", "1", "2"});
    auto action = make<VLActionRegexpReplace>();
    action->field = value(p, "F");
    action->regexp = value(p, "1");
    action->replacement = value(p, "2");
    // Here "3" is one flag and is not cut at "|".
    action->isCaseSensitive = flag(p.value(QStringLiteral("3"), QStringLiteral("0")));
    return action;
}

// Format tag field, import tag fields and import text file.
template <typename Action>
std::shared_ptr<VLAction> withFormat(const Parameters& p) {
    // Action must have field and format members.
    requireKeys(p, {"F", "1"});
    auto action = make<Action>();
    action->field = value(p, "F");
    action->format = value(p, "1");
    return action;
}

// Merge duplicate fields and split field.
template <typename Action>
std::shared_ptr<VLAction> withSeparator(const Parameters& p) {
    // Action must have field and separator members.
    requireKeys(p, {"F", "1"});
    auto action = make<Action>();
    action->field = value(p, "F");
    action->separator = value(p, "1");
    return action;
}

// Only "T" is read for this code.
std::shared_ptr<VLAction> removeDuplicates(const Parameters&) {
    return make<VLActionRemoveDuplicateFields>();
}

std::shared_ptr<VLAction> removeFields(const Parameters& p) {
    requireKeys(p, {"F"});
    auto action = make<VLActionRemoveFields>();
    // For example, "%ARTIST%;%picture%" gives the field "%ARTIST%" and removes covers.
    const VLLegacyFieldList fields = convertFieldList(value(p, "F"));
    action->field = fields.field;
    action->isRemoveCovers = fields.hasCovers;
    return action;
}

std::shared_ptr<VLAction> removeExcept(const Parameters& p) {
    requireKeys(p, {"F"});
    auto action = make<VLActionRemoveExcept>();
    const VLLegacyFieldList fields = convertFieldList(value(p, "F"));
    action->field = fields.field;
    // For this code the covers flag means the covers are kept, not removed.
    action->isKeepCovers = fields.hasCovers;
    return action;
}

std::shared_ptr<VLAction> convertCodepage(const Parameters& p) {
    requireKeys(p, {"F", "1"});
    auto action = make<VLActionConvertCodepage>();
    action->field = value(p, "F");
    const QString locale = value(p, "1");
    // An unreadable locale becomes 0, which the table never holds, so it fails like an unknown
    // LCID. For example, "1049" gives 11.
    const auto found = localeCodePages().find(vlunicode::readInt64(locale).value_or(0));
    if (found == localeCodePages().end())
        throw VLMigrationError::invalidSyntax(
            QStringLiteral("Unknown target encoding ") + locale +
            QStringLiteral(" at migrating action Convert Codepage"));
    action->encoding = found->second;
    return action;
}

std::shared_ptr<VLAction> importCover(const Parameters& p) {
    requireKeys(p, {"1", "2", "3"});
    auto action = make<VLActionImportCover>();
    // For the cover codes the field comes from "1", and "F" is not required.
    action->field = value(p, "1");
    const std::optional<VLCoverType> type = unsignedCoverType(value(p, "3"));
    if (!type)
        fail("Unknown cover type at migrating action Import Cover");
    action->coverType = *type;
    action->isRemoveCovers = flag(value(p, "2"));
    return action;
}

std::shared_ptr<VLAction> exportCover(const Parameters& p) {
    requireKeys(p, {"1", "2", "3"});
    auto action = make<VLActionExportCover>();
    action->field = value(p, "1");
    action->isDuplicates = flag(value(p, "2"));
    // For example, "1|3" restricts to cover type 3, and "0" acts on all types with frontCover left
    // as the default. A single "1" reads both the flag and the type from that one piece.
    const QStringList pieces = pieceList(value(p, "3"));
    action->isOnlyType = flag(pieces.first());
    action->coverType = VLCoverType::frontCover;
    if (action->isOnlyType) {
        const std::optional<VLCoverType> type = unsignedCoverType(pieces.last());
        if (!type)
            fail("Unknown cover type at migrating action Export Cover");
        action->coverType = *type;
    }
    return action;
}

std::shared_ptr<VLAction> adjustCover(const Parameters& p) {
    requireKeys(p, {"1", "2", "3"});
    auto action = make<VLActionAdjustCover>();
    const std::optional<std::int64_t> type = vlunicode::readInt64(value(p, "1"));
    const std::optional<VLActionAdjustCoverType> coverType =
        type ? fromRawSetting(*type, static_cast<VLActionAdjustCoverType*>(nullptr)) : std::nullopt;
    if (!coverType)
        fail("Unknown cover type at migrating action Adjust Cover");
    action->coverType = *coverType;
    // Copied as written; the adjustment itself keeps them in range.
    action->maxSize = vlunicode::readInt64(value(p, "2")).value_or(0);
    action->compression = vlunicode::readInt64(value(p, "3")).value_or(0);
    // These settings are fixed for every imported block, whatever the file says.
    action->isUseMaxSize = true;
    action->sizeMode.wrappedValue = VLActionAdjustCoverSizeMode::max;
    action->version.wrappedValue = 2;
    action->field.clear();
    action->isCropToSquare = false;
    action->scalingMode.wrappedValue = VLActionAdjustCoverScalingMode::scaleProportionally;
    return action;
}

// The legacy -1 means "no change" for the type to set and "all covers" for the type to act on.
std::shared_ptr<VLAction> coverProperties(const Parameters& p) {
    // "F" holds the cover type to act on as a number, not a field name.
    requireKeys(p, {"F", "1", "2"});
    const std::optional<std::int64_t> target = vlunicode::readInt64(value(p, "1"));
    if (!target)
        fail("Unknown target cover type at migrating action Set Cover Properties");
    const std::optional<std::int64_t> forType = vlunicode::readInt64(value(p, "F"));
    if (!forType)
        fail("Unknown for cover type at migrating action Set Cover Properties");

    // The factory's new action sets nothing, for all covers, with the keep marker as description.
    auto action = make<VLActionCoverProperties>();
    // For example, "1" = "3" sets cover type 3, while "-1" keeps the factory's default of no
    // change.
    if (*target != -1) {
        const std::optional<VLCoverType> type = coverTypeFromRawValue(*target);
        if (!type)
            fail("Unknown target cover type at migrating action Set Cover Properties");
        action->isSetCoverType = true;
        action->coverType = *type;
    }
    if (*forType != -1) {
        const std::optional<VLCoverType> type = coverTypeFromRawValue(*forType);
        if (!type)
            fail("Unknown for target cover type at migrating action Set Cover Properties");
        action->isSetForAll = false;
        action->forCoverType = *type;
    }
    const QString description = value(p, "2");
    // Compared as text: only exactly "-1" keeps the description, so "-01" becomes a description.
    if (description != u"-1") {
        action->isSetCoverDescription = true;
        action->field = description;
    }
    return action;
}

struct LegacyCode {
    const char16_t* code;
    std::shared_ptr<VLAction> (*convert)(const Parameters&);
};

// The codes "3" and "15" are absent, and makeAction reports them as unknown action types.
constexpr std::array<LegacyCode, 16> kLegacyCodes = {{
    {u"1", &caseConversion},
    {u"2", &replace},
    {u"4", &regexpReplace},
    {u"5", &withFormat<VLActionFormatTagField>},
    {u"6", &removeDuplicates},
    {u"7", &withFormat<VLActionImportTagFields>},
    {u"8", &withSeparator<VLActionMergeDuplicateFields>},
    {u"9", &removeFields},
    {u"10", &removeExcept},
    {u"11", &convertCodepage},
    {u"12", &importCover},
    {u"13", &exportCover},
    {u"14", &withFormat<VLActionImportTextFile>},
    {u"16", &withSeparator<VLActionSplitField>},
    {u"17", &adjustCover},
    {u"18", &coverProperties},
}};

// ---- Field lists -------------------------------------------------------------------------------

bool isTrimmedCharacter(QStringView character) {
    return character == u"%" || character == u" ";
}

// The piece without "%" and blanks at either end; whole characters, so a "%" carrying a combining
// mark stays.
QString trimPercentAndBlanks(const QString& piece) {
    const std::vector<qsizetype> starts = vlunicode::characterBoundaries(piece);
    std::size_t first = 0;
    // characterBoundaries also yields the end offset, so starts.size() - 1 is the character count.
    std::size_t last = starts.size() - 1;  // one past the last character
    const auto character = [&](std::size_t k) {
        return QStringView(piece).mid(starts[k], starts[k + 1] - starts[k]);
    };
    while (first < last && isTrimmedCharacter(character(first))) ++first;
    while (last > first && isTrimmedCharacter(character(last - 1))) --last;
    // For example, " %ARTIST% " gives "ARTIST".
    return piece.mid(starts[first], starts[last] - starts[first]);
}

bool namesCovers(const QString& name) {
    // The match is case-insensitive, so "Picture" and "COVER" also count.
    return name.compare(u"picture", Qt::CaseInsensitive) == 0 ||
           name.compare(u"cover", Qt::CaseInsensitive) == 0;
}

}  // namespace

VLLegacyFieldList convertFieldList(const QString& value) {
    VLLegacyFieldList result;
    QStringList placeholders;
    // For example, "%ARTIST%; %TITLE%;%Cover%" gives "%ARTIST% %TITLE%" and sets hasCovers. A
    // piece made only of "%" and blanks becomes the placeholder "%%".
    for (const QString& piece : value.split(u';', Qt::SkipEmptyParts)) {
        const QString name = trimPercentAndBlanks(piece);
        if (namesCovers(name))
            result.hasCovers = true;
        else
            placeholders.append(u'%' + name + u'%');
    }
    result.field = placeholders.join(u' ');
    return result;
}

std::shared_ptr<VLAction> makeAction(const Parameters& parameters) {
    // A block without "T" gives an empty code, which matches no entry and is reported as an
    // unknown type with empty text.
    const QString code = parameters.value(QStringLiteral("T"));
    for (const LegacyCode& legacy : kLegacyCodes) {
        if (code == QStringView(legacy.code)) {
            std::shared_ptr<VLAction> action = legacy.convert(parameters);
            // Every converted action loses the factory's description, so the import never carries
            // one.
            action->userDescription.clear();
            return action;
        }
    }
    throw VLMigrationError::unknownActionType(code);
}

const std::map<qint64, quint64>& localeCodePages() {
    // Built once on first use, since C++ makes the local static's initialisation run only once.
    static const std::map<qint64, quint64> table = [] {
        struct CodePageLocales {
            quint64 encoding;
            std::initializer_list<qint64> locales;
        };
        const CodePageLocales groups[] = {
            // Windows-1250, Central European.
            {15,
             {1029, 1038, 1045, 1048, 1050, 1051, 1052, 1060, 1090, 2072, 4122, 5146, 6170, 9242,
              11290}},
            // Windows-1251, Cyrillic.
            {11,
             {1026, 1049, 1058, 1059, 1064, 1071, 1088, 1092, 1104, 1133, 1157, 2073, 2092, 2115,
              7194, 8218, 10266, 12314}},
            // Windows-1253, Greek.
            {13, {1032}},
            // Windows-1254, Turkish.
            {14, {1055, 1068, 1091}},
            // Windows-1252, Western.
            {12,
             {1027,  1030,  1031,  1033,  1034,  1035,  1036,  1039,  1040,  1043,  1044,  1046,
              1047,  1053,  1057,  1069,  1070,  1074,  1076,  1077,  1078,  1080,  1083,  1086,
              1089,  1106,  1110,  1122,  1124,  1126,  1127,  1128,  1129,  1130,  1131,  1132,
              1134,  1135,  1136,  1137,  1140,  1141,  1142,  1145,  1146,  1148,  1150,  1154,
              1155,  1156,  1158,  1159,  1160,  1169,  2051,  2055,  2057,  2058,  2060,  2064,
              2067,  2068,  2070,  2077,  2094,  2098,  2107,  2108,  2110,  2141,  2143,  2151,
              2155,  3079,  3081,  3082,  3084,  3131,  3179,  4103,  4105,  4106,  4108,  4155,
              5127,  5129,  5130,  5132,  5179,  6153,  6154,  6156,  6203,  7177,  7178,  7180,
              7227,  8201,  8202,  8204,  8251,  9225,  9226,  9228,  9275,  10249, 10250, 10252,
              11273, 11274, 11276, 12297, 12298, 12300, 13321, 13322, 13324, 14345, 14346, 14348,
              15369, 15370, 15372, 16393, 16394, 17417, 17418, 18441, 18442, 19466, 20490, 21514,
              22538, 23562}},
        };
        std::map<qint64, quint64> locales;
        for (const CodePageLocales& group : groups) {
            // emplace keeps the first group's entry if a locale appeared in two groups.
            for (const qint64 locale : group.locales) locales.emplace(locale, group.encoding);
        }
        return locales;
    }();
    return table;
}

}  // namespace VLMigration
