// The errors of the format-string language: a syntax error of the scanner, with the text it was
// scanning and a position in it (counted in user-perceived characters), and the argument-count
// errors of the four conditional functions.
#pragma once

#include <QString>
#include <exception>
#include <string>

class VLFormatterError : public std::exception {
public:
    enum class Code {
        invalidSyntax,
        invalidIfSyntax,
        invalidIf2Syntax,
        invalidIfLongerSyntax,
        invalidIfGreaterSyntax
    };

    explicit VLFormatterError(Code code);
    static VLFormatterError invalidSyntax(const QString& format, qsizetype position);

    Code code() const { return code_; }
    // The text being scanned and the position, for invalidSyntax; empty and 0 otherwise. They
    // are not part of the description.
    const QString& format() const { return format_; }
    qsizetype position() const { return position_; }

    // "Invalid syntax", "Invalid IF syntax" ..., looked up in the localisation tables.
    QString localizedDescription() const;
    const char* what() const noexcept override;

private:
    Code code_;
    QString format_;
    qsizetype position_ = 0;
};
