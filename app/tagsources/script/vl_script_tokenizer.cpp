// The script's surface: splitting into statements, the command table and its tests, and the
// nesting of if-blocks.
#include <mutex>

#include "base/vl_unicode.h"
#include "tagsources/script/vl_web_source_parser.h"

namespace VLWebSourceParser {

namespace {

using Code = VLWebSourceParserError::Code;

// A command word and its parameter signature, one letter per position: S a required string, s an
// optional string, N a required number, n an optional number. A blank position takes no parameter,
// and commandTable pads each signature with blanks to six.
struct CommandSignature {
    const char16_t* word;
    const char* signature;
};

// The command table, column by column; signatures without their trailing blanks.
constexpr CommandSignature kCommands[] = {
    {u"incoutput", "S"},
    {u"decoutput", ""},
    {u"sayoutput", "S"},
    {u"do", ""},
    {u"while", "sn"},
    {u"gotoline", "N"},
    {u"moveline", "Nn"},
    {u"findline", "Snn"},
    {u"findlinenocase", "Snn"},
    {u"gotochar", "N"},
    {u"movechar", "N"},
    {u"findinline", "Snn"},
    {u"skipchars", "S"},
    {u"joinlines", "N"},
    {u"joinuntil", "S"},
    {u"killtag", "Ss"},
    {u"replace", "SS"},
    {u"regexpreplace", "SS"},
    {u"unspace", "s"},
    {u"say", "S"},
    {u"sayuntil", "S"},
    {u"sayuntilml", "S"},
    {u"sayrest", ""},
    {u"saynextword", ""},
    {u"saynextnumber", ""},
    {u"saydate", "s"},
    {u"sayduration", "snn"},
    {u"saynchars", "N"},
    {u"sayall", "S"},
    {u"saynewline", ""},
    {u"sayas", "SS"},
    {u"sayregexp", "Sss"},
    {u"if", "S"},
    {u"ifnot", "S"},
    {u"ifoutput", "S"},
    {u"ifnotoutput", "S"},
    {u"ifvar", "SS"},
    {u"ifnotvar", "SS"},
    {u"ifgreater", "N"},
    {u"ifless", "N"},
    {u"else", ""},
    {u"endif", ""},
    {u"extern", "SS"},
    {u"savedata", "S"},
    {u"debug", "Ss"},
    {u"debugwriteinput", "s"},
    {u"onerror", "Ss"},
    {u"outputto", "Ss"},
    {u"set", "Ss"},
    {u"exit", ""},
    {u"json", "Ss"},
    {u"json_foreach", "s"},
    {u"json_foreach_reverse", "s"},
    {u"json_foreach_counter", "n"},
    {u"json_select", "S"},
    {u"json_select_array", "Sns"},
    {u"json_select_many", "SSssnn"},
    {u"json_select_many_count", "Ssn"},
    {u"json_select_object", "S"},
    {u"json_unselect_object", ""},
    {u"json_foreach_continue", ""},
    {u"json_foreach_end", ""},
    {u"trim", "S"},
};

// U+000A to U+000D, U+0085, U+2028, U+2029.
bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Gives 0 for an empty view and otherwise the first code point, so isLineBreak can test a
// multi-unit character such as "\r\n" by its first scalar.
char32_t firstScalar(QStringView character) {
    if (character.isEmpty())
        return 0;
    return character.toUcs4().value(0);
}

// "(" as "\x28": the form in which quoted separators are kept.
QString hexEscape(char16_t c) {
    return QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QChar(u'0'));
}

// Drops the bars at both ends but keeps those inside: "|say|\"a\"||" becomes "say|\"a\"".
void stripBars(QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == u'|') ++first;
    while (last > first && text[last - 1] == u'|') --last;
    text = text.mid(first, last - first);
}

// The pieces of a canonical statement: the command word and its parameters.
QStringList pieces(const QString& command) {
    // SkipEmptyParts means doubled bars never yield an empty parameter. Quoted bars are already
    // hex-escaped, so a string is never cut apart here.
    return command.split(u'|', Qt::SkipEmptyParts);
}

// Looks up the lower-cased first piece in commandTable and throws unknownCommand with that word
// when it is absent; the parameters are then checked position by position against the signature.
void testAgainstTable(const Token& token) {
    const QStringList parts = pieces(token.command);
    const QString word = parts.isEmpty() ? QString() : vlunicode::lowercased(parts.first());
    const auto it = commandTable().constFind(word);
    if (it == commandTable().constEnd())
        throw VLWebSourceParserError::withText(Code::unknownCommand, token.lineNumber, word);
    const QString& signature = *it;
    // Only the first four positions are tested.
    for (int position = 1; position <= 4; ++position) {
        // An absent position reads as an empty parameter, so only the signature decides whether it
        // is missing.
        const QString parameter = position < parts.size() ? parts[position] : QString();
        // The signature is padded to six characters, so indexes 0 to 3 are always in range.
        const QChar kind = signature[position - 1];
        if (parameter.isEmpty()) {
            if (kind == u'S' || kind == u'N')
                throw VLWebSourceParserError::atParameter(Code::missingParameter, token.lineNumber,
                                                          position);
            continue;
        }
        // The command takes nothing here. For example, "sayrest|x" has the signature "      ", so
        // position 1 fails.
        if (kind == u' ')
            throw VLWebSourceParserError::atParameter(Code::unexpectedParameter, token.lineNumber,
                                                      position);
        if ((kind == u'N' || kind == u'n') && !vlunicode::readInt64(parameter))
            throw VLWebSourceParserError::atParameter(Code::nonNumericParameter, token.lineNumber,
                                                      position);
        // The parameter is non-empty at this point, so reading its first unit is in range.
        if ((kind == u'S' || kind == u's') && parameter[0] != u'"')
            throw VLWebSourceParserError::atParameter(Code::nonStringParameter, token.lineNumber,
                                                      position);
    }
}

// Gives each token the depth of the innermost open if-block. Any word starting with "if" opens a
// level and takes the new depth, and endif takes the depth it closes. For example, if, say, else,
// endif, say get 1, 1, 1, 1, 0.
void assignNesting(std::vector<Token>& tokens) {
    std::uint64_t depth = 0;
    // One flag for the whole script, not one per open if-block.
    bool elseAllowed = false;
    for (Token& token : tokens) {
        const QStringList parts = pieces(token.command);
        const QString word = parts.isEmpty() ? QString() : vlunicode::lowercased(parts.first());
        if (word.startsWith(u"if")) {
            ++depth;
            elseAllowed = true;
            token.nesting = depth;
        } else if (word == u"else") {
            if (depth < 1 || !elseAllowed)
                throw VLWebSourceParserError::atLine(Code::conditionElseMissingIf,
                                                     token.lineNumber);
            // A second else before the next if or endif fails.
            elseAllowed = false;
            token.nesting = depth;
        } else if (word == u"endif") {
            if (depth < 1)
                throw VLWebSourceParserError::atLine(Code::conditionEndifMissingIf,
                                                     token.lineNumber);
            token.nesting = depth;
            --depth;
            // After an endif, else is accepted again whenever some block is still open, whether or
            // not that block already had one.
            elseAllowed = depth != 0;
        } else {
            token.nesting = depth;
        }
    }
    // Any if left without its endif fails the whole script.
    if (depth > 0)
        throw VLWebSourceParserError::conditionIncomplete();
}

}  // namespace

// Built once on first use as a function-local static. It maps each command word to its signature
// padded to six, so "Snn" becomes "Snn   ".
const QHash<QString, QString>& commandTable() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> built;
        for (const CommandSignature& entry : kCommands) {
            QString signature = QString::fromLatin1(entry.signature);
            built.insert(QString::fromUtf16(entry.word), signature.leftJustified(6, u' '));
        }
        return built;
    }();
    return table;
}

// Rewrites the script into canonical statements. Outside quotes, runs of commas, parentheses and
// spaces collapse to one bar, and statements end at ';' or a newline. For example, say("a, b")
// becomes say|"a\x2c b".
std::vector<Token> parseParameters(const QString& script, std::uint64_t lineOffset) {
    const std::vector<qsizetype> starts = vlunicode::characterBoundaries(script);
    // The last boundary is the end of the text, so there is one character fewer than boundaries.
    const qsizetype count = qsizetype(starts.size()) - 1;
    const auto character = [&](qsizetype i) {
        return QStringView(script).mid(starts[std::size_t(i)],
                                       starts[std::size_t(i) + 1] - starts[std::size_t(i)]);
    };
    std::vector<Token> tokens;
    QString buffer;
    bool inQuote = false;
    // Lines count from 1, and lineOffset shifts them so errors point into a larger text.
    std::uint64_t line = 1;
    const auto endStatement = [&] {
        if (buffer.isEmpty())
            return;
        stripBars(buffer);
        // Nesting is left at 0 here and filled in later by assignNesting.
        tokens.push_back(Token{line + lineOffset, 0, buffer});
        buffer.clear();
    };
    for (qsizetype i = 0; i < count; ++i) {
        const QStringView c = character(i);
        const bool isNewline = c == u"\n" || c == u"\r\n";
        if (inQuote) {
            if (c == u"\\") {
                const QStringView next = i + 1 < count ? character(i + 1) : QStringView();
                if (next == u"\"") {
                    buffer += QStringLiteral("\\x22");
                    ++i;
                } else if (next == u"t") {
                    buffer += QStringLiteral("\\x09");
                    ++i;
                } else if (next == u"\\") {
                    buffer += QStringLiteral("\\x5c");
                    ++i;
                } else {
                    buffer += QStringLiteral("\\\\");
                }
            } else if (isNewline) {
                // A quoted string cannot span lines.
                throw VLWebSourceParserError::atLine(Code::endOfLineInQuote, line + lineOffset);
            } else if (c == u"(" || c == u")" || c == u"|" || c == u",") {
                buffer += hexEscape(c[0].unicode());
            } else {
                if (c == u"\"")
                    inQuote = false;
                buffer += c;
            }
            continue;
        }
        // Leading separators add nothing because the buffer is still empty, and a run of
        // separators adds only one bar.
        if (c == u"," || c == u"(" || c == u")" || c == u" ") {
            if (!buffer.isEmpty() && !buffer.endsWith(u'|'))
                buffer += u'|';
        } else if (c == u"\r" || c == u"\t") {
            // dropped
        } else if (c == u"/" || c == u"#") {
            while (i + 1 < count && !isLineBreak(firstScalar(character(i + 1)))) ++i;
        } else if (c == u";" || isNewline) {
            endStatement();
            // ';' also ends a statement but is no line break, so the line count stays the same.
            if (isLineBreak(firstScalar(c)))
                ++line;
        } else {
            if (c == u"\"")
                inQuote = true;
            buffer += c;
        }
    }
    // Whatever the text ends with, a statement left in the buffer is kept.
    endStatement();
    return tokens;
}

// Parses first, then checks every token against the command table, which throws at the first bad
// one, and only then assigns nesting. An unknown command is therefore reported before any
// if/else/endif mismatch.
std::vector<Token> tokenize(const QString& script, std::uint64_t lineOffset) {
    std::vector<Token> tokens = parseParameters(script, lineOffset);
    for (const Token& token : tokens) testAgainstTable(token);
    assignNesting(tokens);
    return tokens;
}

}  // namespace VLWebSourceParser
