/*
 * Evaluates a parsed filter tree against one file's metadata. OR, AND and NOT nodes combine their
 * children with short-circuit logic. Leaf nodes find a field by name through metaFind or format a
 * string with the shared formatter service, then test the text with a substring filter, a
 * case-insensitive comparison, an integer comparison or a regular expression.
 * VLSubstringFileFilter is built once at parse time with lowercased items, so each evaluation
 * lowercases only the file's text before calling isSatisfiedBy.
 */
#include "filelist/vl_file_filter_node.h"

#include <unicode/uchar.h>
#include <limits>
#include <optional>
#include <utility>

#include "base/vl_bridge_qt.h"
#include "base/vl_unicode.h"
#include "format/vl_formatter_service.h"
#include "format/vl_regular_expression.h"

namespace {

// metaFind returns this value when the record has no field of that name; every field lookup below
// compares against it.
constexpr std::uint64_t kNotFound = std::numeric_limits<std::uint64_t>::max();

// Each value is preceded by a NUL, so that an item cannot match across two values.
void appendValue(QString& text, const std::optional<std::string>& value) {
    text.append(QChar(u'\0'));
    text.append(vlbridge::fromEngine(value));
}

void appendValuesOfField(QString& text, const CVLMetaData& meta, std::uint64_t field) {
    // Every value of a multi-valued field is joined into one text, so the values "a" and "b" give
    // "\0a\0b".
    const std::uint64_t count = meta.metaEnumValueCount(field);
    for (std::uint64_t j = 0; j < count; ++j) appendValue(text, meta.metaEnumValue(field, j));
}

QString formatted(const QString& format, const CVLMetaData& meta) {
    return VLFormatterService::shared().format(format, meta);
}

// Whether the pattern finds a match anywhere in the text. A search stopped at the engine's time
// or memory limit counts as no match.
bool regexFinds(const icu::RegexPattern& pattern, const QString& text) {
    const icu::UnicodeString input = vlunicode::alias(text);
    UErrorCode status = U_ZERO_ERROR;
    const auto matcher = vlregex::limitedMatcher(pattern, input, status);
    if (!matcher)
        return false;
    // A limit hit during find leaves a failing status, so found is false and the limit is logged
    // rather than reported as a match.
    const bool found = matcher->find(status) && U_SUCCESS(status);
    if (vlregex::isLimitError(status))
        vlregex::logLimit(vlunicode::toQString(pattern.pattern()), status);
    return found;
}

bool regexFindsInField(const icu::RegexPattern& pattern, const CVLMetaData& meta,
                       std::uint64_t field) {
    const std::uint64_t count = meta.metaEnumValueCount(field);
    for (std::uint64_t j = 0; j < count; ++j) {
        if (regexFinds(pattern, vlbridge::fromEngine(meta.metaEnumValue(field, j))))
            return true;
    }
    return false;
}

bool isDecimalDigit(char32_t c) {
    // Any Unicode decimal digit is collected here; only readInt64 in firstInteger decides which
    // runs read as a number.
    return u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER;
}

}  // namespace

// ---- VLSubstringFileFilter ---------------------------------------------------------------------

VLSubstringFileFilter::VLSubstringFileFilter(const QString& text, bool quoted) {
    // An empty text leaves items_ empty, and isSatisfiedBy then fails for every file, so an empty
    // search matches nothing.
    if (text.isEmpty())
        return;
    const QString lower = vlunicode::lowercased(text);
    if (quoted) {
        // A quoted text stays one item, blanks included, so "hey jude" must appear in the text
        // exactly as written.
        items_.append(lower);
        return;
    }
    QString word;
    // The text is split into words at white space, scalar by scalar; a run of blanks yields no
    // empty item, so "Hey  Jude" gives the items "hey" and "jude".
    for (const char32_t c : lower.toStdU32String()) {
        if (vlunicode::isWhitespaceOrNewline(c)) {
            if (!word.isEmpty())
                items_.append(std::exchange(word, QString()));
        } else {
            word.append(QString::fromUcs4(&c, 1));
        }
    }
    if (!word.isEmpty())
        items_.append(word);
}

bool VLSubstringFileFilter::isSatisfiedBy(const QString& lowercasedText) const {
    if (items_.isEmpty())
        return false;
    for (const QString& item : items_) {
        // Each item is searched on its own, so the order of the words does not matter and two
        // items may match overlapping text.
        if (!lowercasedText.contains(item))
            return false;
    }
    return true;
}

// ---- firstInteger ------------------------------------------------------------------------------

std::int64_t firstInteger(const QString& text) {
    // The first run of decimal digits and "-"; any other character ends it.
    QString part;
    for (const char32_t c : text.toStdU32String()) {
        // The collecting stops at the first other character after the run starts, so "12/14"
        // collects "12" and reads 12, while "1-2" is collected whole and reads 0.
        if (isDecimalDigit(c) || c == U'-') {
            part.append(QString::fromUcs4(&c, 1));
        } else if (!part.isEmpty()) {
            break;
        }
    }
    // Only ASCII digits with an optional leading "-" read as a number; "1-2", "5-", "-", other
    // digits and values beyond the 64-bit range read 0, as does a text without any.
    return vlunicode::readInt64(part).value_or(0);
}

// ---- Nodes -------------------------------------------------------------------------------------

bool VLFileFilterNodeOr::evaluate(const CVLMetaData& meta) const {
    // The second child is evaluated only when the first does not already decide the result.
    return node1_->evaluate(meta) || node2_->evaluate(meta);
}

bool VLFileFilterNodeAnd::evaluate(const CVLMetaData& meta) const {
    return node1_->evaluate(meta) && node2_->evaluate(meta);
}

bool VLFileFilterNodeNot::evaluate(const CVLMetaData& meta) const {
    return !node_->evaluate(meta);
}

VLFileFilterNodeHas::VLFileFilterNodeHas(const QString& field, VLSubstringFileFilter filter)
    : field_(vlbridge::toEngine(field)), filter_(std::move(filter)) {}

bool VLFileFilterNodeHas::evaluate(const CVLMetaData& meta) const {
    const std::uint64_t field = meta.metaFind(field_);
    // The empty-filter test comes before the field's values are gathered, which saves building the
    // text for a search that cannot match.
    if (field == kNotFound || filter_.items().isEmpty())
        return false;
    QString text;
    appendValuesOfField(text, meta, field);
    // The joined text is lowercased to match the items, which were lowercased when the filter was
    // built.
    return filter_.isSatisfiedBy(vlunicode::lowercased(text));
}

bool VLFileFilterNodeHasFormat::evaluate(const CVLMetaData& meta) const {
    if (filter_.items().isEmpty())
        return false;
    return filter_.isSatisfiedBy(vlunicode::lowercased(formatted(field_, meta)));
}

VLFileFilterNodeIs::VLFileFilterNodeIs(const QString& field, QString param)
    : field_(vlbridge::toEngine(field)), param_(std::move(param)) {}

bool VLFileFilterNodeIs::evaluate(const CVLMetaData& meta) const {
    const std::uint64_t field = meta.metaFind(field_);
    if (field == kNotFound)
        return false;
    const std::uint64_t count = meta.metaEnumValueCount(field);
    for (std::uint64_t j = 0; j < count; ++j) {
        const QString value = vlbridge::fromEngine(meta.metaEnumValue(field, j));
        // A single value equal to the whole parameter, ignoring case, is enough; a value that only
        // contains the parameter does not match.
        if (vlunicode::caseInsensitiveCompare(value, param_) == 0)
            return true;
    }
    return false;
}

bool VLFileFilterNodeIsFormat::evaluate(const CVLMetaData& meta) const {
    return vlunicode::caseInsensitiveCompare(formatted(field_, meta), param_) == 0;
}

VLFileFilterNodeMath::VLFileFilterNodeMath(QString left, std::int64_t rightValue, MathOpType type,
                                           bool isFormat)
    : left_(std::move(left)),
      leftField_(vlbridge::toEngine(left_)),
      rightValue_(rightValue),
      type_(type),
      isFormat_(isFormat) {}

bool VLFileFilterNodeMath::evaluate(const CVLMetaData& meta) const {
    // An absent field or value reads as the empty text, so as 0.
    const QString text =
        isFormat_ ? formatted(left_, meta) : vlbridge::fromEngine(meta.metaGet(leftField_, 0));
    const std::int64_t n = firstInteger(text);
    switch (type_) {
        case MathOpType::equal:
            return n == rightValue_;
        case MathOpType::greater:
            return n > rightValue_;
        case MathOpType::less:
            return n < rightValue_;
    }
    // Reached only when type_ holds a value outside the three enumerators.
    return false;
}

VLFileFilterNodeMissing::VLFileFilterNodeMissing(const QString& field)
    : field_(vlbridge::toEngine(field)) {}

bool VLFileFilterNodeMissing::evaluate(const CVLMetaData& meta) const {
    return meta.metaFind(field_) == kNotFound;
}

VLFileFilterNodePresent::VLFileFilterNodePresent(const QString& field)
    : field_(vlbridge::toEngine(field)) {}

bool VLFileFilterNodePresent::evaluate(const CVLMetaData& meta) const {
    return meta.metaFind(field_) != kNotFound;
}

VLFileFilterNodeMatch::VLFileFilterNodeMatch(const QString& field, VLFilterRegex regex,
                                             bool isWildcard)
    : field_(vlbridge::toEngine(field)), regex_(std::move(regex)), isWildcard_(isWildcard) {}

bool VLFileFilterNodeMatch::evaluate(const CVLMetaData& meta) const {
    // An empty regex_ comes from a pattern that did not compile, so this node matches no file.
    if (!regex_)
        return false;
    if (!isWildcard_) {
        const std::uint64_t field = meta.metaFind(field_);
        return field != kNotFound && regexFindsInField(*regex_, meta, field);
    }
    // The wildcard field tries every tag field by index and then the file name, stopping at the
    // first match.
    const std::uint64_t fields = meta.metaGetCount();
    for (std::uint64_t i = 0; i < fields; ++i) {
        if (regexFindsInField(*regex_, meta, i))
            return true;
    }
    return regexFinds(*regex_, vlbridge::fromEngine(meta.infoGetFilename()));
}

bool VLFileFilterNodeMatchFormat::evaluate(const CVLMetaData& meta) const {
    return regex_ && regexFinds(*regex_, formatted(field_, meta));
}

bool VLFileFilterNodeSimple::evaluate(const CVLMetaData& meta) const {
    if (filter_.items().isEmpty())
        return false;
    // Tag values only: information fields and the folder path are not searched.
    QString text;
    const std::uint64_t fields = meta.metaGetCount();
    // The NUL before each value keeps a word from matching across the end of one value and the
    // start of the next, or across the last value and the file name.
    for (std::uint64_t i = 0; i < fields; ++i) appendValuesOfField(text, meta, i);
    appendValue(text, meta.infoGetFilename());
    return filter_.isSatisfiedBy(vlunicode::lowercased(text));
}
