// Runs a tag-source script for a test and describes the result as one text, so that tables of
// cases can compare it: the failed run's error, or the field "Output" ("<none>" when the run
// made no such field).
#pragma once

#include <QString>
#include <QUrl>
#include <cstdint>
#include <ostream>

#include "base/vl_localized_error.h"
#include "tagsources/script/vl_web_source_parser.h"

namespace velora_test {

struct ScriptRun {
    bool failed = false;
    QString error;
    VLScriptOutputs outputs;

    // The named field, or "<none>".
    QString field(const QString& name) const {
        const QString* value = outputs.find(name);
        return value ? *value : QStringLiteral("<none>");
    }
    QString output() const { return failed ? error : field(QStringLiteral("Output")); }
};

inline ScriptRun runScript(const QString& script, const QString& input,
                           std::uint64_t lineOffset = 0, const QUrl& url = {},
                           const VLScriptRunOptions& options = {}, const VLJSONValue& settings = {},
                           const VLJSONValue& user = {}) {
    ScriptRun result;
    try {
        result.outputs =
            VLWebSourceParser::run(input, script, settings, user, lineOffset, url, options);
    } catch (const VLLocalizedError& error) {
        result.failed = true;
        result.error = error.localizedDescription();
    }
    return result;
}

// A row of a table of scripts: what the run's "Output" field (or its error) must be.
struct ScriptCase {
    const char* name;
    const char* script;
    const char* input;
    const char* expected;
};

inline std::ostream& operator<<(std::ostream& out, const ScriptCase& c) {
    return out << c.name;
}

}  // namespace velora_test

inline std::ostream& operator<<(std::ostream& out, const QString& text) {
    return out << '"' << text.toStdString() << '"';
}
