// Records and a one-call evaluator for the format-string tests.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "format/vl_formatter.h"

namespace formattertest {

// One tag name with its values. Each value is added as its own entry, in the order given.
struct Field {
    std::string name;
    std::vector<std::string> values;
};

// Tag values are added first, then each info pair is set by name.
inline CVLMetaData makeRecord(
    std::initializer_list<Field> fields,
    std::initializer_list<std::pair<std::string, std::string>> info = {}) {
    CVLMetaData meta;
    for (const Field& field : fields) {
        for (const std::string& value : field.values) meta.metaAdd(field.name, value);
    }
    for (const auto& [name, value] : info) meta.infoSet(name, value);
    return meta;
}

// After a run, either text and found are filled or the error members are, never both. found stays
// 0 when an error is thrown.
struct Outcome {
    QString text;
    std::uint64_t found = 0;
    std::optional<VLFormatterError::Code> error;
    QString errorFormat;
    qsizetype errorPosition = 0;
};

// Runs one format against one record. A VLFormatterError is caught and turned into the outcome's
// error members, so a test can compare code, format and position without a try block. Other
// exceptions pass through.
inline Outcome evaluate(const QString& format, const CVLMetaData& meta,
                        const VLDynamicInfo& dynamicInfo = {},
                        std::optional<VLReplacementList> userReplace = std::nullopt,
                        std::optional<vlunicode::VLCharacterSet> invalid = std::nullopt,
                        const QString& replacement = {}) {
    const VLMetaDataRecord record(meta);
    VLFormatter formatter(format, record, dynamicInfo, std::move(userReplace), std::move(invalid),
                          replacement);
    Outcome outcome;
    try {
        formatter.evaluate();
        outcome.text = formatter.result();
        outcome.found = formatter.found();
    } catch (const VLFormatterError& error) {
        outcome.error = error.code();
        outcome.errorFormat = error.format();
        outcome.errorPosition = error.position();
    }
    return outcome;
}

}  // namespace formattertest

// Lets gtest print QString values, in quotes, in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
