/*
 * Maps each error code to one fixed English message, which serves both `what()` and, through the
 * Qt translation tables, `localizedDescription()`. The `invalidSyntax` factory is the only way
 * here to set the scanned text and position; the plain constructor leaves them empty and 0.
 */
#include "format/vl_formatter_error.h"

#include <QCoreApplication>

namespace {

// `QT_TRANSLATE_NOOP` marks the messages for the translation tools under the VLFormatterError
// context, while the function still returns the plain English text.
const char* englishDescription(VLFormatterError::Code code) {
    switch (code) {
        case VLFormatterError::Code::invalidSyntax:
            return QT_TRANSLATE_NOOP("VLFormatterError", "Invalid syntax");
        case VLFormatterError::Code::invalidIfSyntax:
            return QT_TRANSLATE_NOOP("VLFormatterError", "Invalid IF syntax");
        case VLFormatterError::Code::invalidIf2Syntax:
            return QT_TRANSLATE_NOOP("VLFormatterError", "Invalid IF2 syntax");
        case VLFormatterError::Code::invalidIfLongerSyntax:
            return QT_TRANSLATE_NOOP("VLFormatterError", "Invalid IFLONGER syntax");
        case VLFormatterError::Code::invalidIfGreaterSyntax:
            return QT_TRANSLATE_NOOP("VLFormatterError", "Invalid IFGREATER syntax");
    }
    // Reached only for a value outside the five enumerators; the empty text keeps `what()` from
    // returning null.
    return "";
}

}  // namespace

VLFormatterError::VLFormatterError(Code code) : code_(code) {}

VLFormatterError VLFormatterError::invalidSyntax(const QString& format, qsizetype position) {
    VLFormatterError error(Code::invalidSyntax);
    error.format_ = format;
    error.position_ = position;
    return error;
}

QString VLFormatterError::localizedDescription() const {
    // Uses the same context as the `QT_TRANSLATE_NOOP` marks, so a missing translation falls back
    // to the English text.
    return QCoreApplication::translate("VLFormatterError", englishDescription(code_));
}

const char* VLFormatterError::what() const noexcept {
    // A string literal, so the pointer stays valid for the whole program and needs no storage in
    // the object.
    return englishDescription(code_);
}
