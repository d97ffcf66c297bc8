#include "actions/vl_migration.h"

#include <optional>
#include <vector>

#include "format/vl_unicode.h"

VLMigrationError::VLMigrationError(Code code, QString text, QString inner)
    : code_(code), text_(std::move(text)), inner_(std::move(inner)) {}

VLMigrationError VLMigrationError::errorAtImport(const QString& innerDescription,
                                                 const QString& name) {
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
    return text_;
}

namespace VLMigration {

namespace {

// The value as user-perceived characters, so that an escape reads whole characters.
class CharacterReader {
public:
    explicit CharacterReader(const QString& text)
        : text_(text), starts_(vlunicode::characterBoundaries(text)) {}

    qsizetype count() const { return qsizetype(starts_.size()) - 1; }
    QStringView at(qsizetype i) const {
        return QStringView(text_).mid(starts_[std::size_t(i)],
                                      starts_[std::size_t(i) + 1] - starts_[std::size_t(i)]);
    }
    // Characters [first, first + n), or as many as there are.
    QString span(qsizetype first, qsizetype n) const {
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
    if (first + n > reader.count())
        return std::nullopt;
    qsizetype i = first;
    bool negative = false;
    if (reader.at(i) == u"+" || reader.at(i) == u"-") {
        negative = reader.at(i) == u"-";
        ++i;
    }
    if (i == first + n)
        return std::nullopt;
    char32_t value = 0;
    for (; i < first + n; ++i) {
        const int digit = hexDigit(reader.at(i));
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + char32_t(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

[[noreturn]] void failFourDigits(const CharacterReader& reader, qsizetype first) {
    throw VLMigrationError::invalidSyntax(
        QStringLiteral("Cannot convert four-digit unicode hex char ") + reader.span(first, 4));
}

// A four-digit code point, which must not be a surrogate.
QChar readFourDigits(const CharacterReader& reader, qsizetype first) {
    const auto value = readHex(reader, first, 4);
    if (!value || (*value >= 0xD800 && *value <= 0xDFFF))
        failFourDigits(reader, first);
    return QChar(char16_t(*value));
}

}  // namespace

QString unquote(const QString& value) {
    if (!value.contains(u'\\'))
        return value;
    const CharacterReader reader(value);
    QString out;
    out.reserve(value.size());
    const qsizetype count = reader.count();
    for (qsizetype i = 0; i < count;) {
        const QStringView c = reader.at(i);
        if (c != u"\\") {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= count)
            throw VLMigrationError::invalidSyntax(
                QStringLiteral("Unexpected end of text when unquoting"));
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
            out += readFourDigits(reader, i + 2);
            i += 6;
        } else if (e == u"x" && i + 2 < count && reader.at(i + 2) == u"{") {
            // "\x{XXXX}": the character after the digits is skipped unread.
            out += readFourDigits(reader, i + 3);
            if (i + 7 >= count)
                failFourDigits(reader, i + 3);
            i += 8;
        } else if (e == u"x") {
            const auto code = readHex(reader, i + 2, 2);
            if (!code)
                throw VLMigrationError::invalidSyntax(
                    QStringLiteral("Cannot convert two-digit hex char ") + reader.span(i + 2, 2));
            out += QChar(char16_t(*code));
            i += 4;
        } else {
            throw VLMigrationError::invalidSyntax(
                QStringLiteral("Unexpected character when unquoting"));
        }
    }
    return out;
}

}  // namespace VLMigration
