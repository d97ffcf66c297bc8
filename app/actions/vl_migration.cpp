/*
 * Reads legacy action files into blocks, parses each block's key=value lines into parameters with
 * unquoted values, and builds the importer's error texts. readActionBlocks turns a file into
 * blocks, and parseAction runs each block through parseParameters and then makeAction, so the
 * first failure ends the whole import. Separator lines, the "=" of a line and escape characters
 * are matched only as whole user-perceived characters through CharacterReader and
 * vlunicode::characterBoundaries. Each syntax problem is thrown as
 * VLMigrationError::invalidSyntax.
 */
#include "actions/vl_migration.h"

#include <optional>
#include <vector>

#include "base/vl_line_splitter.h"
#include "base/vl_text_file_reader.h"
#include "base/vl_unicode.h"

// The inner text defaults to empty, and only errorAtImport fills it.
VLMigrationError::VLMigrationError(Code code, QString text, QString inner)
    : code_(code), text_(std::move(text)), inner_(std::move(inner)) {}

VLMigrationError VLMigrationError::errorAtImport(const QString& innerDescription,
                                                 const QString& name) {
    // The arguments swap places here: the file name becomes text_ and the inner description
    // becomes inner_.
    return VLMigrationError(Code::errorAtImport, name, innerDescription);
}

VLMigrationError VLMigrationError::unknownActionType(const QString& code) {
    return VLMigrationError(Code::unknownActionType, code);
}

VLMigrationError VLMigrationError::missingActionParameter(const QString& key) {
    return VLMigrationError(Code::missingActionParameter, key);
}

VLMigrationError VLMigrationError::invalidSyntax(const QString& message) {
    return VLMigrationError(Code::invalidSyntax, message);
}

// For example, errorAtImport with the name "a.txt" and an empty inner text reads "Error when
// importing 'a.txt':", then "Unknown Error.", then the closing sentence, with blank lines between
// them.
QString VLMigrationError::localizedDescription() const {
    switch (code_) {
        case Code::errorAtImport:
            return QStringLiteral("Error when importing '") + text_ + QStringLiteral("':\n\n") +
                   (inner_.isEmpty() ? QStringLiteral("Unknown Error.") : inner_) +
                   QStringLiteral("\n\nThe action group is ignored and not imported.");
        case Code::unknownActionType:
            return QStringLiteral("Unknown action type: ") + text_;
        case Code::missingActionParameter:
            return QStringLiteral("Action is missing parameter ") + text_;
        case Code::invalidSyntax:
            return QStringLiteral("Invalid syntax: ") + text_;
    }
    // Reached only when code_ holds a value outside the four enumerators, since every case
    // returns.
    return text_;
}

namespace VLMigration {

namespace {

// The value as user-perceived characters, so that an escape reads whole characters.
class CharacterReader {
public:
    // text_ is a reference, so the reader must not outlive the string it was built on. starts_ is
    // read as each character's start offset followed by the end offset, which is why count() is
    // its size minus one.
    explicit CharacterReader(const QString& text)
        : text_(text), starts_(vlunicode::characterBoundaries(text)) {}

    qsizetype count() const { return qsizetype(starts_.size()) - 1; }
    // No bounds check: i must lie in [0, count()).
    QStringView at(qsizetype i) const {
        return QStringView(text_).mid(starts_[std::size_t(i)],
                                      starts_[std::size_t(i) + 1] - starts_[std::size_t(i)]);
    }
    // Characters [first, first + n), or as many as there are.
    QString span(qsizetype first, qsizetype n) const {
        // Clamped so that an error message can quote a cut-off escape; for example, span(2, 4) on
        // a 4-character value gives characters 2 and 3.
        const qsizetype last = std::min(first + n, count());
        if (first >= last)
            return {};
        return text_.mid(starts_[std::size_t(first)],
                         starts_[std::size_t(last)] - starts_[std::size_t(first)]);
    }

private:
    const QString& text_;
    std::vector<qsizetype> starts_;
};

// A character longer than one code unit, such as a digit carrying a combining mark, is never a
// digit.
int hexDigit(QStringView c) {
    if (c.size() != 1)
        return -1;
    const char16_t u = c[0].unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// `n` characters from `first` read as an unsigned hexadecimal number: digits, optionally after
// a "+", or after a "-" when every digit is zero.
std::optional<char32_t> readHex(const CharacterReader& reader, qsizetype first, qsizetype n) {
    // The sign counts against n. With n = 4, "+FFF" reads 0xFFF, "-000" reads 0, and "-001" fails.
    if (first + n > reader.count())
        return std::nullopt;
    qsizetype i = first;
    bool negative = false;
    if (reader.at(i) == u"+" || reader.at(i) == u"-") {
        negative = reader.at(i) == u"-";
        ++i;
    }
    // A sign with no digit after it fails.
    if (i == first + n)
        return std::nullopt;
    char32_t value = 0;
    for (; i < first + n; ++i) {
        const int digit = hexDigit(reader.at(i));
        if (digit < 0)
            return std::nullopt;
        // The callers pass n as 2 or 4, so the value stays at most 0xFF or 0xFFFF.
        value = value * 16 + char32_t(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

// The message quotes up to four characters from first, fewer when the value ends sooner.
[[noreturn]] void failFourDigits(const CharacterReader& reader, qsizetype first) {
    throw VLMigrationError::invalidSyntax(
        QStringLiteral("Cannot convert four-digit unicode hex char ") + reader.span(first, 4));
}

// A four-digit code point, which must not be a surrogate.
QChar readFourDigits(const CharacterReader& reader, qsizetype first) {
    // A lone UTF-16 surrogate is not a character on its own, so 0xD800 to 0xDFFF is refused.
    const auto value = readHex(reader, first, 4);
    if (!value || (*value >= 0xD800 && *value <= 0xDFFF))
        failFourDigits(reader, first);
    return QChar(char16_t(*value));
}

// Whether the line's first two characters are "[" and "#" (whole characters: a "#" carrying a
// combining mark is another character).
bool isSeparatorLine(const QString& line) {
    // The code-unit test comes first and is cheap; the boundaries then reject, for example, "["
    // followed by "#" plus a combining mark, where starts[2] would be 3.
    if (!line.startsWith(u"[#"))
        return false;
    const std::vector<qsizetype> starts = vlunicode::characterBoundaries(line);
    return starts.size() >= 3 && starts[1] == 1 && starts[2] == 2;
}

// The offset of the first character that is exactly "=", or -1.
qsizetype findEqualsSign(const QString& line) {
    // Only when vlunicode::isSimple holds is the plain code-unit search used.
    if (vlunicode::isSimple(line))
        return line.indexOf(u'=');
    const std::vector<qsizetype> starts = vlunicode::characterBoundaries(line);
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
        // An "=" carrying a combining mark spans two code units and is skipped.
        if (starts[k + 1] - starts[k] == 1 && line[starts[k]] == u'=')
            return starts[k];
    }
    return -1;
}

// The key=value lines of one block; a later line replaces an earlier value of its key.
Parameters parseParameters(const QString& block) {
    Parameters parameters;
    for (const QString& line : splitLines(block, VLEmptyLines::drop)) {
        const qsizetype equals = findEqualsSign(line);
        if (equals < 0)
            throw VLMigrationError::invalidSyntax(
                QStringLiteral("Invalid key-value pair in line ") + line);
        // The key is the untrimmed text before the first lone "=" and may be empty. The value is
        // everything after it, so "a=b=c" gives key "a" and value "b=c". A repeated key overwrites
        // the earlier one.
        parameters.insert(line.left(equals), unquote(line.mid(equals + 1)));
    }
    return parameters;
}

}  // namespace

QString unquote(const QString& value) {
    // Without a backslash nothing can be escaped, so the value is returned unchanged.
    if (!value.contains(u'\\'))
        return value;
    const CharacterReader reader(value);
    QString out;
    // Every escape decodes to a single code unit, so the output never grows past the input's size.
    out.reserve(value.size());
    const qsizetype count = reader.count();
    // Whether the value holds `n` more characters from `first`; an escape never reads past it.
    const auto available = [count](qsizetype first, qsizetype n) { return first + n <= count; };
    const auto cutOff = [] {
        return VLMigrationError::invalidSyntax(
            QStringLiteral("Unexpected end of value when unquoting"));
    };
    for (qsizetype i = 0; i < count;) {
        const QStringView c = reader.at(i);
        // A backslash carrying a combining mark is a different character and is copied literally.
        if (c != u"\\") {
            out += c;
            ++i;
            continue;
        }
        // A backslash at the very end has no escape letter.
        if (!available(i + 1, 1))
            throw cutOff();
        const QStringView e = reader.at(i + 1);
        if (e == u"\\") {
            out += u'\\';
            i += 2;
        } else if (e == u"0") {
            out += QChar(u'\0');
            i += 2;
        } else if (e == u"r") {
            out += u'\r';
            i += 2;
        } else if (e == u"n") {
            out += u'\n';
            i += 2;
        } else if (e == u"t") {
            out += u'\t';
            i += 2;
        } else if (e == u"u") {
            if (!available(i + 2, 4))
                throw cutOff();
            out += readFourDigits(reader, i + 2);
            i += 6;
        } else if (e == u"x" && available(i + 2, 1) && reader.at(i + 2) == u"{") {
            // "\x{XXXX}": the character after the digits is skipped unread.
            if (!available(i + 3, 5))
                throw cutOff();
            // For example, "\x{00e9}" gives "é". The 8-character step covers the backslash, "x",
            // "{", four digits and one more character.
            out += readFourDigits(reader, i + 3);
            i += 8;
        } else if (e == u"x") {
            if (!available(i + 2, 2))
                throw cutOff();
            // For example, "\x41" gives "A". "\x-0" also passes as a negative zero and gives NUL.
            const auto code = readHex(reader, i + 2, 2);
            if (!code)
                throw VLMigrationError::invalidSyntax(
                    QStringLiteral("Cannot convert two-digit hex char ") + reader.span(i + 2, 2));
            out += QChar(char16_t(*code));
            i += 4;
        } else {
            // Any other escape letter, for example "\q", ends the import.
            throw VLMigrationError::invalidSyntax(
                QStringLiteral("Unexpected character when unquoting"));
        }
    }
    return out;
}

QStringList readActionBlocks(const QString& path) {
    // Empty lines are dropped here, so they neither end a block nor appear in one.
    const QStringList lines = splitLines(readTextFile(path), VLEmptyLines::drop);
    QStringList blocks;
    QString block;
    for (const QString& line : lines) {
        // A separator line's own text after "[#" is discarded. A leading or repeated separator
        // adds no empty block: the lines "[#1]", "T=1", "F=x", "[#2]", "T=6" give the blocks
        // "T=1\nF=x\n" and "T=6\n".
        if (!isSeparatorLine(line)) {
            block += line;
            block += u'\n';
        } else if (!block.isEmpty()) {
            blocks.append(block);
            block.clear();
        }
    }
    if (!block.isEmpty())
        blocks.append(block);
    return blocks;
}

std::vector<std::shared_ptr<VLAction>> parseAction(const QStringList& blocks) {
    std::vector<std::shared_ptr<VLAction>> actions;
    actions.reserve(std::size_t(blocks.size()));
    // An exception from parseParameters or makeAction leaves the loop, so no partial list is
    // returned.
    for (const QString& block : blocks) actions.push_back(makeAction(parseParameters(block)));
    return actions;
}

}  // namespace VLMigration
