// Where format strings meet file names and free text, in both directions: tags to a file name or
// a text, a text or a file name parsed into tags by a format string, and format strings split
// into tokens and joined again for the token fields.
//
// A value type without mutable state; every user works on a copy of `shared()`. Regular
// expressions run under the limits of vl_regular_expression.h.
#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "base/vl_unicode.h"
#include "bridge/cvl_metadata.h"
#include "format/token.h"
#include "format/vl_formatter_service.h"
#include "format/vl_regular_expression.h"

class Preferences;

// A file name the converter will not give: a component longer than the file system allows.
class VLConverterError : public std::runtime_error {
public:
    enum class Code { nameTooLong, pathTooLong };
    VLConverterError(Code code, QString name);

    Code code() const { return code_; }
    // The component or path concerned.
    const QString& name() const { return name_; }
    QString localizedDescription() const;

private:
    Code code_;
    QString name_;
};

class VLConverterService {
public:
    // Bytes of one file-name component, and of a whole path, that Linux file systems accept.
    static constexpr qsizetype kMaxNameBytes = 255;
    static constexpr qsizetype kMaxPathBytes = 4095;

    // The shared value: the shared formatter service and settings, invalid path characters {":"}.
    static const VLConverterService& shared();
    VLConverterService(const VLFormatterService& formatter, const Preferences& preferences);

    const vlunicode::VLCharacterSet& invalidCharactersPath() const { return invalidPath_; }
    // Line breaks, non-characters, code points unassigned in the Unicode version of the ICU in
    // use, and the control and format characters (Cc, Cf) less the zero-width non-joiner and
    // joiner.
    static const vlunicode::VLCharacterSet& textInvalidCharacters();
    // invalidCharactersPath together with the text-invalid set.
    vlunicode::VLCharacterSet invalidFilenameCharacters() const;

    // Format strings and token lists.
    static std::vector<Token> tokens(const QString& format);
    static QString formatString(const std::vector<Token>& tokens);
    static qsizetype characterCount(const std::vector<Token>& tokens);
    static std::vector<Token> insertTokens(const std::vector<Token>& newTokens,
                                           const std::vector<Token>& list, qsizetype position);

    // Parses the text by the format string into the record. A text that does not match writes
    // nothing. Throws VLRegexError when the format makes no valid pattern.
    void setTags(const QString& text, const QString& format, CVLMetaData& meta, bool append) const;
    // Parses a file's name and the names of the folders above it (the path of a file, not a
    // URL) into the record. Throws like setTags.
    void setTagsFromFilename(const QString& filePath, const QString& format, CVLMetaData& meta,
                             bool append) const;

    // The record's new file name or path by the format string, for the file at `index` (from 0)
    // of `total`. The empty text names no file. Throws VLFormatterError for a format-string
    // error and VLConverterError for a name the file system cannot hold.
    QString filename(const CVLMetaData& meta, const QString& format, std::int64_t index,
                     std::int64_t total) const;
    // The record formatted as text, without file-name handling. Throws VLFormatterError.
    QString formattedString(const CVLMetaData& meta, const QString& format, std::int64_t index,
                            std::int64_t total) const;

    // The text with every character that has a meaning in a regular expression escaped.
    static QString escapedForRegularExpression(const QString& text);

private:
    const VLFormatterService* formatter_;
    const Preferences* preferences_;
    vlunicode::VLCharacterSet invalidPath_;
};
