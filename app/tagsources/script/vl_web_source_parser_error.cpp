/*
 * Implements the error's factories, each setting only the fields its cases print, and renders the
 * message from the code. The message is the prefix "ERROR(L<line>): ", or "ERROR(L<line>/<text>):
 * " for cases that name a command, followed by a fixed sentence. conditionIncomplete alone has no
 * line in its message.
 */
#include "tagsources/script/vl_web_source_parser_error.h"

VLWebSourceParserError VLWebSourceParserError::atLine(Code code, std::uint64_t line) {
    VLWebSourceParserError error(code);
    error.line_ = line;
    return error;
}

VLWebSourceParserError VLWebSourceParserError::withText(Code code, std::uint64_t line,
                                                        const QString& text) {
    VLWebSourceParserError error(code);
    error.line_ = line;
    error.text_ = text;
    return error;
}

VLWebSourceParserError VLWebSourceParserError::atParameter(Code code, std::uint64_t line,
                                                           int parameter) {
    VLWebSourceParserError error(code);
    error.line_ = line;
    error.parameter_ = parameter;
    return error;
}

// The description comes from the underlying error and is printed after the command prefix with a
// period added.
VLWebSourceParserError VLWebSourceParserError::invalidInput(std::uint64_t line,
                                                            const QString& command,
                                                            const QString& description) {
    VLWebSourceParserError error(Code::invalidInput);
    error.line_ = line;
    error.text_ = command;
    error.description_ = description;
    return error;
}

// No line or text is set: its message is the only one without an "ERROR(L" prefix.
VLWebSourceParserError VLWebSourceParserError::conditionIncomplete() {
    return VLWebSourceParserError(Code::conditionIncomplete);
}

QString VLWebSourceParserError::localizedDescription() const {
    const QString line = QString::number(line_);
    const QString prefixA = QStringLiteral("ERROR(L") + line + QStringLiteral("): ");
    const QString prefixB = QStringLiteral("ERROR(L") + line + u'/' + text_ + QStringLiteral("): ");
    // Parameter positions are 1-based; any factory other than atParameter leaves 0 here.
    const QString n = QString::number(parameter_);
    switch (code_) {
        case Code::conditionElseMissingIf:
            return prefixA + QStringLiteral("command 'else' without 'if'.");
        case Code::conditionEndifMissingIf:
            return prefixA + QStringLiteral("command 'endif' without 'if'.");
        case Code::counterNotAvailable:
            return prefixB +
                   QStringLiteral("only available in json_foreach and json_foreach_reverse.");
        case Code::endOfLineInQuote:
            return prefixA + QStringLiteral("end of line in quote.");
        case Code::invalidInput:
            return prefixB + description_ + u'.';
        case Code::invalidJSONArrayIndex:
            return prefixB + QStringLiteral("current JSON array has not enough items.");
        case Code::invalidJSONItem:
            return prefixB + QStringLiteral("current JSON item is nil.");
        case Code::lineDoesNotExist:
            return prefixB + QStringLiteral("line does not exist.");
        case Code::missingParameter:
            return prefixA + QStringLiteral("parameter ") + n + QStringLiteral(" missing.");
        case Code::nestingOfDoNotAllowed:
            return prefixB + QStringLiteral("nesting of do commands not allowed.");
        case Code::nonNumericParameter:
            return prefixA + QStringLiteral("parameter ") + n + QStringLiteral(" is not numeric.");
        case Code::nonStringParameter:
            return prefixA + QStringLiteral("parameter ") + n + QStringLiteral(" is not a string.");
        case Code::positionDoesNotExist:
            return prefixB + QStringLiteral("position does not exist.");
        case Code::textNotFound:
            return prefixB + QStringLiteral("text not found.");
        case Code::unexpectedParameter:
            return prefixA + QStringLiteral("parameter ") + n + QStringLiteral(" is unexpected.");
        // The unknown word goes into the sentence, not the prefix: "ERROR(L3): unknown command
        // 'foo'.".
        case Code::unknownCommand:
            return prefixA + QStringLiteral("unknown command '") + text_ + QStringLiteral("'.");
        case Code::runLimitExceeded:
            return prefixB + QStringLiteral("script run limit exceeded.");
        case Code::conditionIncomplete:
            return QStringLiteral("ERROR: incomplete 'if' commands found.");
    }
    // Reached only by a Code value outside the enumerators, which yields an empty message.
    return {};
}
