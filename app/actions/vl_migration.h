// The reading of action files written by the legacy edition. For now: the unquoting of their
// parameter values, which the tag-source script interpreter shares, and the importer's error.
#pragma once

#include <QString>

#include "model/vl_localized_error.h"

class VLMigrationError : public VLLocalizedError {
public:
    enum class Code { errorAtImport, unknownActionType, missingActionParameter, invalidSyntax };

    // The import of the file `name` failed with the inner error's description.
    static VLMigrationError errorAtImport(const QString& innerDescription, const QString& name);
    static VLMigrationError unknownActionType(const QString& code);
    static VLMigrationError missingActionParameter(const QString& key);
    static VLMigrationError invalidSyntax(const QString& message);

    Code code() const { return code_; }
    // The case's text: the message, the code, the key, or the file name.
    const QString& text() const { return text_; }
    // Not looked up in the localisation tables.
    QString localizedDescription() const override;

private:
    VLMigrationError(Code code, QString text, QString inner = {});

    Code code_;
    QString text_;
    QString inner_;
};

namespace VLMigration {

// The value with its backslash escapes decoded: "\\", "\0", "\r", "\n", "\t", "\uXXXX",
// "\x{XXXX}" and "\xXX". Throws VLMigrationError (invalidSyntax) for any other escape, for hex
// digits that cannot be read, for a surrogate code point and for an escape cut off by the end.
QString unquote(const QString& value);

}  // namespace VLMigration
