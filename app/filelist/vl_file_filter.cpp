#include "filelist/vl_file_filter.h"

#include <unicode/uregex.h>
#include <QChar>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/vl_unicode.h"
#include "format/vl_regular_expression.h"

namespace {

[[noreturn]] void parseError() {
    throw VLFileFilterError();
}

// A text as its user-perceived characters, the unit of every position of the language.
class Characters {
public:
    explicit Characters(QString text)
        : text_(std::move(text)), starts_(vlunicode::characterBoundaries(text_)) {}

    qsizetype count() const { return qsizetype(starts_.size()) - 1; }
    QStringView at(qsizetype i) const {
        return QStringView(text_).mid(starts_[std::size_t(i)],
                                      starts_[std::size_t(i) + 1] - starts_[std::size_t(i)]);
    }
    bool is(qsizetype i, char16_t c) const {
        const QStringView character = at(i);
        return character.size() == 1 && character.front() == c;
    }
    // A character is white space when its first scalar is.
    bool isWhitespace(qsizetype i) const {
        const QStringView character = at(i);
        const char32_t first = character.size() > 1 && character[0].isHighSurrogate()
                                   ? QChar::surrogateToUcs4(character[0], character[1])
                                   : char32_t(character[0].unicode());
        return vlunicode::isWhitespaceOrNewline(first);
    }
    // Characters [first, last).
    QStringView view(qsizetype first, qsizetype last) const {
        return QStringView(text_).mid(starts_[std::size_t(first)],
                                      starts_[std::size_t(last)] - starts_[std::size_t(first)]);
    }
    QString mid(qsizetype first, qsizetype last) const { return view(first, last).toString(); }
    qsizetype skipBlanks(qsizetype position) const {
        qsizetype n = 0;
        while (position + n < count() && isWhitespace(position + n)) ++n;
        return n;
    }
    bool isBlank() const { return skipBlanks(0) == count(); }

private:
    QString text_;
    std::vector<qsizetype> starts_;
};

// The token scanner over one level of an expression.
class VLFileFilterParser {
public:
    explicit VLFileFilterParser(const Characters& base) : base_(base), len_(base.count()) {}

    qsizetype skipBlanks(qsizetype position) const { return base_.skipBlanks(position); }

    // The length of the token at the position: a quoted text, a group or a word; 0 when none can
    // be read there.
    qsizetype tokenLength(qsizetype position) const {
        if (position >= len_ || base_.is(position, u')'))
            return 0;
        if (base_.is(position, u'"'))
            return quotedLength(position);
        if (base_.is(position, u'('))
            return groupLength(position);
        return wordLength(position);
    }

private:
    // Up to and including the next double quote; there is no escape.
    qsizetype quotedLength(qsizetype position) const {
        for (qsizetype i = position + 1; i < len_; ++i) {
            if (base_.is(i, u'"'))
                return i - position + 1;
        }
        return 0;
    }

    // Up to the next white space, ")" or the end; quotes and "(" do not end a word.
    qsizetype wordLength(qsizetype position) const {
        qsizetype i = position;
        while (i < len_ && !base_.isWhitespace(i) && !base_.is(i, u')')) ++i;
        return i - position;
    }

    // "(", one or more tokens separated by optional white space, ")". Nested groups are followed
    // with a stack of their own rather than by recursion, so any depth of parentheses is safe.
    qsizetype groupLength(qsizetype position) const {
        std::vector<bool> holdsToken;  // one entry per group still open
        qsizetype i = position;
        while (i < len_) {
            if (base_.is(i, u'(')) {
                holdsToken.push_back(false);
                ++i;
            } else if (base_.is(i, u')')) {
                if (!holdsToken.back())
                    return 0;  // an empty group
                holdsToken.pop_back();
                ++i;
                if (holdsToken.empty())
                    return i - position;
                holdsToken.back() = true;
            } else {
                const qsizetype n = base_.is(i, u'"') ? quotedLength(i) : wordLength(i);
                if (n == 0)
                    return 0;
                holdsToken.back() = true;
                i += n;
            }
            i += skipBlanks(i);
        }
        return 0;  // not closed
    }

    const Characters& base_;
    qsizetype len_;
};

struct Value {
    QString text;
    bool quoted = false;
};

// The value of an operand: a quoted text (what follows its closing quote is ignored), or the rest
// of the operand without trailing blanks and tabs.
Value parseValue(const Characters& operand) {
    const qsizetype first = operand.skipBlanks(0);
    if (first == operand.count())
        parseError();
    if (operand.is(first, u'"')) {
        for (qsizetype i = first + 1; i < operand.count(); ++i) {
            if (operand.is(i, u'"'))
                return {operand.mid(first + 1, i), true};
        }
        parseError();
    }
    QString text = operand.mid(first, operand.count());
    while (!text.isEmpty() &&
           (text.back() == u'\t' || text.back().category() == QChar::Separator_Space)) {
        text.chop(1);
    }
    return {text, false};
}

Value parseValue(const QString& operand) {
    return parseValue(Characters(operand));
}

VLFileFilterNodePtr parseExpression(QString text, bool allowSimple, int depth);

VLFileFilterNodePtr parseNested(QString text, int depth) {
    return parseExpression(std::move(text), false, depth + 1);
}

VLFileFilterNodePtr simpleSearch(const Characters& text) {
    const Value value = parseValue(text);
    return std::make_unique<VLFileFilterNodeSimple>(
        VLSubstringFileFilter(value.text, value.quoted));
}

// ---- Keyword builders --------------------------------------------------------------------------

using Builder = VLFileFilterNodePtr (*)(QString left, QString right, int depth);

VLFileFilterNodePtr buildOr(QString left, QString right, int depth) {
    auto node1 = parseNested(std::move(left), depth);
    return std::make_unique<VLFileFilterNodeOr>(std::move(node1),
                                                parseNested(std::move(right), depth));
}

VLFileFilterNodePtr buildAnd(QString left, QString right, int depth) {
    auto node1 = parseNested(std::move(left), depth);
    return std::make_unique<VLFileFilterNodeAnd>(std::move(node1),
                                                 parseNested(std::move(right), depth));
}

VLFileFilterNodePtr buildNot(QString left, QString right, int depth) {
    if (!Characters(std::move(left)).isBlank())
        parseError();
    return std::make_unique<VLFileFilterNodeNot>(parseNested(std::move(right), depth));
}

VLFileFilterNodePtr buildHas(QString left, QString right, int) {
    const QString field = parseValue(left).text;
    const Value value = parseValue(right);
    VLSubstringFileFilter filter(value.text, value.quoted);
    if (field == u"*")
        return std::make_unique<VLFileFilterNodeSimple>(std::move(filter));
    if (containsFormatCharacter(field))
        return std::make_unique<VLFileFilterNodeHasFormat>(field, std::move(filter));
    return std::make_unique<VLFileFilterNodeHas>(field, std::move(filter));
}

VLFileFilterNodePtr buildIs(QString left, QString right, int) {
    const QString field = parseValue(left).text;
    QString param = parseValue(right).text;
    if (containsFormatCharacter(field))
        return std::make_unique<VLFileFilterNodeIsFormat>(field, std::move(param));
    return std::make_unique<VLFileFilterNodeIs>(field, std::move(param));
}

template <VLFileFilterNodeMath::MathOpType type>
VLFileFilterNodePtr buildMath(QString left, QString right, int) {
    QString field = parseValue(left).text;
    const std::int64_t rightValue = firstInteger(parseValue(right).text);
    const bool isFormat = containsFormatCharacter(field);
    return std::make_unique<VLFileFilterNodeMath>(std::move(field), rightValue, type, isFormat);
}

// MISSING, ABSENT and PRESENT stand after their field, which must be a plain field name.
QString postfixField(const QString& left, const QString& right) {
    if (!Characters(right).isBlank())
        parseError();
    const QString field = parseValue(left).text;
    if (containsFormatCharacter(field))
        parseError();
    return vlunicode::trimmedWhitespace(field).toString();
}

VLFileFilterNodePtr buildMissing(QString left, QString right, int) {
    return std::make_unique<VLFileFilterNodeMissing>(postfixField(left, right));
}

VLFileFilterNodePtr buildPresent(QString left, QString right, int) {
    return std::make_unique<VLFileFilterNodePresent>(postfixField(left, right));
}

// A pattern that does not compile gives a node that matches nothing, not a parse error.
VLFileFilterNodePtr buildMatches(QString left, QString right, int) {
    const QString field = parseValue(left).text;
    const QString pattern = parseValue(right).text;
    UErrorCode status = U_ZERO_ERROR;
    VLFilterRegex regex = vlregex::compile(pattern, UREGEX_CASE_INSENSITIVE, status);
    if (containsFormatCharacter(field))
        return std::make_unique<VLFileFilterNodeMatchFormat>(field, std::move(regex));
    return std::make_unique<VLFileFilterNodeMatch>(field, std::move(regex), field == u"*");
}

// The builders in the order of VLFileFilter::keywordTable.
constexpr std::array<Builder, VLFileFilter::keywordTable.size()> kBuilders = {
    &buildOr,
    &buildAnd,
    &buildNot,
    &buildHas,
    &buildIs,
    &buildMath<VLFileFilterNodeMath::MathOpType::equal>,
    &buildMath<VLFileFilterNodeMath::MathOpType::greater>,
    &buildMath<VLFileFilterNodeMath::MathOpType::less>,
    &buildMissing,
    &buildMissing,
    &buildPresent,
    &buildMatches,
};

constexpr std::int64_t kNoKeyword = std::numeric_limits<std::int64_t>::max();

bool containsKeyword(const Characters& text) {
    const qsizetype count = text.count();
    for (const std::u16string_view keyword : VLFileFilter::keywordTable) {
        const qsizetype length = qsizetype(keyword.size());
        for (qsizetype start = 0; start + length <= count; ++start) {
            qsizetype k = 0;
            while (k < length && text.is(start + k, keyword[std::size_t(k)])) ++k;
            if (k < length)
                continue;
            const bool wordBefore = start == 0 || text.isWhitespace(start - 1);
            const bool wordAfter = start + length == count || text.isWhitespace(start + length);
            if (wordBefore && wordAfter)
                return true;
        }
    }
    return false;
}

// A keyword token of one level and its position in the keyword table.
struct KeywordToken {
    VLFileFilter::TokenInfo info;
    std::int64_t keyword = 0;
};

// The keyword tokens of one level, in the order of the text.
std::vector<KeywordToken> keywordTokens(const Characters& text) {
    const VLFileFilterParser scanner(text);
    std::vector<KeywordToken> tokens;
    qsizetype position = scanner.skipBlanks(0);
    while (position < text.count()) {
        const qsizetype length = scanner.tokenLength(position);
        if (length == 0)
            parseError();
        const std::int64_t keyword =
            VLFileFilter::keywordIndex(text.view(position, position + length));
        if (keyword != kNoKeyword)
            tokens.push_back({{position, length}, keyword});
        position += length;
        position += scanner.skipBlanks(position);
    }
    return tokens;
}

// What one level of an expression comes to before anything nested in it is parsed: a finished
// node, the inside of a group, or a keyword's builder with its two operands. The level's scan is
// freed before the nested parse, so a deep expression holds one scan at a time.
struct Level {
    VLFileFilterNodePtr node;
    std::optional<QString> group;
    Builder builder = nullptr;
    QString left;
    QString right;

    static Level finished(VLFileFilterNodePtr node) {
        Level level;
        level.node = std::move(node);
        return level;
    }
    static Level ofGroup(QString inside) {
        Level level;
        level.group = std::move(inside);
        return level;
    }
    static Level ofKeyword(Builder builder, QString left, QString right) {
        Level level;
        level.builder = builder;
        level.left = std::move(left);
        level.right = std::move(right);
        return level;
    }
};

// A level without keyword tokens: one group and nothing after it, or a simple search where
// that is allowed.
Level scanWithoutKeywords(const Characters& text, bool allowSimple) {
    const VLFileFilterParser scanner(text);
    const qsizetype first = scanner.skipBlanks(0);
    if (first < text.count() && text.is(first, u'(')) {
        const qsizetype length = scanner.tokenLength(first);
        const qsizetype end = first + length;
        if (length == 0 || end + scanner.skipBlanks(end) != text.count())
            parseError();
        return Level::ofGroup(text.mid(first + 1, end - 1));
    }
    if (!allowSimple)
        parseError();
    return Level::finished(simpleSearch(text));
}

Level scanLevel(QString expression, bool allowSimple) {
    const Characters text(std::move(expression));
    if (allowSimple && !containsKeyword(text))
        return Level::finished(simpleSearch(text));
    const std::vector<KeywordToken> tokens = keywordTokens(text);
    if (tokens.empty())
        return scanWithoutKeywords(text, allowSimple);
    // The loosest-binding keyword present splits the level at its first occurrence.
    const KeywordToken* split = &tokens.front();
    for (const KeywordToken& token : tokens) {
        if (token.keyword < split->keyword)
            split = &token;
    }
    const qsizetype start = qsizetype(split->info.offset);
    const qsizetype end = start + qsizetype(split->info.length);
    return Level::ofKeyword(kBuilders[std::size_t(split->keyword)], text.mid(0, start),
                            text.mid(end, text.count()));
}

VLFileFilterNodePtr parseExpression(QString expression, bool allowSimple, int depth) {
    if (depth > VLFileFilter::kMaxDepth)
        parseError();
    Level level = scanLevel(std::move(expression), allowSimple);
    if (level.node)
        return std::move(level.node);
    if (level.group)
        return parseNested(std::move(*level.group), depth);
    return level.builder(std::move(level.left), std::move(level.right), depth);
}

}  // namespace

VLFileFilter::VLFileFilter(const QString& expression)
    : root_(parseExpression(expression, true, 0)) {}

std::int64_t VLFileFilter::keywordIndex(QStringView token) {
    for (std::size_t k = 0; k < keywordTable.size(); ++k) {
        if (token == QStringView(keywordTable[k].data(), qsizetype(keywordTable[k].size())))
            return std::int64_t(k);
    }
    return kNoKeyword;
}

bool containsFilterKeyword(const QString& text) {
    return containsKeyword(Characters(text));
}

bool containsFormatCharacter(const QString& text) {
    return text.contains(u'%') || text.contains(u'$');
}

std::unique_ptr<const VLRecordFilter> VLFileFilterRecordParser::parse(
    const QString& expression) const {
    try {
        return std::make_unique<const VLFileFilter>(expression);
    } catch (const VLFileFilterError&) {
        return nullptr;
    }
}
