// The error of the tag-source script language: every stage (tokenizer, interpreter, commands)
// reports one of these cases. Each case but conditionIncomplete names the script line; the
// message begins "ERROR(L<line>".
#pragma once

#include <QString>
#include <cstdint>

#include "base/vl_localized_error.h"

class VLWebSourceParserError : public VLLocalizedError {
public:
    enum class Code {
        conditionElseMissingIf,
        conditionEndifMissingIf,
        counterNotAvailable,
        endOfLineInQuote,
        invalidInput,
        invalidJSONArrayIndex,
        invalidJSONItem,
        lineDoesNotExist,
        missingParameter,
        nestingOfDoNotAllowed,
        nonNumericParameter,
        nonStringParameter,
        positionDoesNotExist,
        textNotFound,
        unexpectedParameter,
        unknownCommand,
        // A run that passed its budget (dispatch passes, time, or the size of one text).
        runLimitExceeded,
        conditionIncomplete,
    };

    // Cases with the line alone (the else/endif/quote errors).
    static VLWebSourceParserError atLine(Code code, std::uint64_t line);
    // Cases naming the command (and unknownCommand, naming the word).
    static VLWebSourceParserError withText(Code code, std::uint64_t line, const QString& text);
    // The parameter cases, with the 1-based position.
    static VLWebSourceParserError atParameter(Code code, std::uint64_t line, int parameter);
    // invalidInput: the underlying error's description.
    static VLWebSourceParserError invalidInput(std::uint64_t line, const QString& command,
                                               const QString& description);
    static VLWebSourceParserError conditionIncomplete();

    Code code() const { return code_; }
    std::uint64_t line() const { return line_; }
    const QString& text() const { return text_; }
    int parameter() const { return parameter_; }

    QString localizedDescription() const override;

private:
    explicit VLWebSourceParserError(Code code) : code_(code) {}

    Code code_;
    std::uint64_t line_ = 0;
    QString text_;
    int parameter_ = 0;
    QString description_;
};
