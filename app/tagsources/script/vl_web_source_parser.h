// The tag-source script language: a small line-oriented command language with which a
// user-defined tag source turns a downloaded page or JSON document into output fields.
//
// tokenize() cuts a script into statements in canonical form (the command word and its
// parameters joined by "|", quoted parameters keeping their quotes, with "(", ")", "|", ",",
// quotes, tabs and backslashes inside quotes written as "\xNN") and checks them against the
// command table; run() tokenizes a script and executes it over one input text.
#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "tagsources/script/vl_json_value.h"
#include "tagsources/script/vl_script_outputs.h"
#include "tagsources/script/vl_web_source_parser_error.h"

// What one run may spend. Each limit is checked before every dispatch pass, and the time limit
// also while a regular expression matches; passing one ends the run with runLimitExceeded.
struct VLScriptRunOptions {
    std::uint64_t maxPasses = 10'000'000;
    std::chrono::milliseconds maxDuration{30'000};
    // The largest one text (an output field, a parameter, the current line, a counter) may
    // grow, in bytes of its UTF-16 storage.
    qsizetype maxTextBytes = qsizetype(64) << 20;
};

namespace VLWebSourceParser {

struct Token {
    std::uint64_t lineNumber = 0;  // the caller's line offset plus the 1-based script line
    std::uint64_t nesting = 0;     // if-depth; 0 outside every if-block
    QString command;               // canonical form
};

// Command word to a six-character signature: "S" a required string, "s" an optional one, "N" a
// required whole number, "n" an optional one, " " no parameter at that position.
const QHash<QString, QString>& commandTable();

// The script split into statements in canonical form, each with nesting 0.
std::vector<Token> parseParameters(const QString& script, std::uint64_t lineOffset);
// Splitting, the table tests of every statement, then the nesting of if-blocks.
std::vector<Token> tokenize(const QString& script, std::uint64_t lineOffset);

// Runs the script over the input and returns its output fields: "CurrentUrl" first (the URL's
// fully encoded text) when the URL is not empty. Throws VLWebSourceParserError, the
// VLMigrationError of a parameter that cannot be unquoted, or the VLScriptFileError of a trace
// file that cannot be written.
VLScriptOutputs run(const QString& input, const QString& script, const VLJSONValue& settings,
                    const VLJSONValue& userSettings, std::uint64_t lineOffset, const QUrl& url,
                    const VLScriptRunOptions& options = {});

// A text with each "%name%" whose name is a field (looked up ignoring case) replaced by the
// field's value; other names stay as written. Each name is looked up once and inserted values
// are not scanned again.
QString substituteVariables(const QString& text, const VLScriptOutputs& outputs);

// Whether the setting `name` of the settings document has `value`, taking the user's stored
// value when it has the setting's type and the setting's default otherwise.
bool settingEquals(const QString& name, const QString& value, const VLJSONValue& settings,
                   const VLJSONValue& userSettings);

}  // namespace VLWebSourceParser
