// The format-string language: one evaluation of one format string against one tag record.
//
// A format string is plain text with four constructs: fields between percent signs ("%artist%",
// "%_codec%" for information and dynamic fields), function calls ("$name(arg,...)"), quoted
// literals ('...') and optional sections ([...], kept only when a field inside gave a value).
// The scanner walks user-perceived characters.
//
// The text is scanned once into a program (the calls, fields, literals and sections it holds,
// with every syntax error found in scanning order), kept in a per-thread cache, and the program
// is run against the record. Nothing in a program depends on the record, so a format string shown
// in every cell of a column is scanned once. Scanning is bounded (nesting depth, work, output
// length) so that no format string can exhaust the stack or memory; a format beyond the bounds is
// an invalid-syntax error.
#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/vl_unicode.h"
#include "format/vl_formatter_error.h"
#include "format/vl_formatter_functions.h"
#include "format/vl_formatter_output.h"
#include "format/vl_formatter_record.h"

// Dynamic fields: lower-case name to text ("counter", "counter_total", "total_files").
using VLDynamicInfo = QHash<QString, QString>;
// Replacements applied, in order, to every value a field inserts.
using VLReplacementList = std::vector<std::pair<QString, QString>>;

struct VLFormatProgram;

class VLFormatter {
public:
    // Optional sections and function arguments nest at most this deep.
    static constexpr int kMaxNesting = 64;
    // The most pieces (fields, calls, literals, sections, counted each time they run) a format
    // string may make one evaluation run.
    static constexpr std::uint64_t kMaxWork = 200'000;

    VLFormatter(QString fmt, const VLFormatterRecord& meta, VLDynamicInfo dynamicInfo = {},
                std::optional<VLReplacementList> userReplace = std::nullopt,
                std::optional<vlunicode::VLCharacterSet> invalidCharacters = std::nullopt,
                QString replacement = {});

    // A formatter for a piece of text, sharing this one's record and settings.
    VLFormatter makeChild(QString text) const;

    // Scans `fmt` and appends the output to `result`; throws VLFormatterError, after which the
    // output must not be used.
    void evaluate();

    const QString& fmt() const { return fmt_; }
    const QString& result() const { return output_.text(); }
    std::uint64_t found() const { return found_; }

    // Asks the output to note its literal ranges (see VLFormatterOutput); set before evaluate.
    void setTracksLiteralText(bool tracks) { output_ = VLFormatterOutput(tracks); }
    const VLFormatterOutput& output() const { return output_; }

    // The position (in characters) of the first delimiter at or after `start` that stands outside
    // quotes, parentheses and brackets; the character count of the text when there is none.
    static qsizetype findClosingDelimiter(QStringView text, qsizetype start,
                                          QStringView delimiters);

    // Lower-case function name to its entry; built once per process.
    static const QHash<QString, const VLFormatterFunctionEntry*>& buildFunctionTable();

    // The scanned form of a format string, from this thread's cache; throws its syntax error.
    static std::shared_ptr<const VLFormatProgram> compile(const QString& fmt);

private:
    QString fmt_;
    const VLFormatterRecord& meta_;
    VLDynamicInfo dynamicInfo_;
    std::optional<VLReplacementList> userReplace_;
    std::optional<vlunicode::VLCharacterSet> invalidCharacters_;
    QString replacement_;
    VLFormatterOutput output_;
    std::uint64_t found_ = 0;
};
