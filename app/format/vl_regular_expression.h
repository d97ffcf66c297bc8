// Regular expressions in ICU's syntax, as users write them in format strings and conversions.
// Every match runs under a time and a backtracking-memory limit, so that a pathological pattern
// (nested quantifiers on a long value) cannot freeze the program: at the limit the operation
// gives up, the caller passes its input through unchanged, and one line is logged.
#pragma once

#include <unicode/regex.h>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

// A pattern that does not compile, with ICU's error name.
class VLRegexError : public std::runtime_error {
public:
    VLRegexError(const QString& pattern, UErrorCode status);
    const QString& pattern() const { return pattern_; }
    UErrorCode status() const { return status_; }

private:
    QString pattern_;
    UErrorCode status_;
};

namespace vlregex {

// Match-engine steps per match (ICU's unit, on the order of milliseconds each).
constexpr int32_t kTimeLimit = 500;
// Bytes of backtracking memory per match.
constexpr int32_t kStackLimit = 1 << 20;

// The compiled pattern (flags: UREGEX_*), from a small per-thread cache; nullptr and the
// status when it does not compile.
std::shared_ptr<const icu::RegexPattern> compile(const QString& pattern, uint32_t flags,
                                                 UErrorCode& status);

// A matcher over the input (which must outlive it) with the limits set.
std::unique_ptr<icu::RegexMatcher> limitedMatcher(const icu::RegexPattern& pattern,
                                                  const icu::UnicodeString& input,
                                                  UErrorCode& status);

// Whether a failed match hit one of the limits.
bool isLimitError(UErrorCode status);
// Logs that a pattern hit a limit on some input.
void logLimit(const QString& pattern, UErrorCode status);

// Every match in the input replaced by the template, in which "$n" inserts capture group n
// (0 the whole match; as many digits as name an existing group) and a backslash makes the
// next character literal. Nothing (std::nullopt) when a limit was hit. The result may stop
// early once it reaches maxLength code units. A match callback, when given, is installed on the
// matcher beside the limits (it may stop the match, which counts as a limit); `failure`, when
// given, receives the status of a match that failed.
std::optional<QString> replaceAll(const icu::RegexPattern& pattern, const QString& input,
                                  const QString& replacementTemplate, qsizetype maxLength,
                                  URegexMatchCallback* callback = nullptr,
                                  const void* callbackContext = nullptr,
                                  UErrorCode* failure = nullptr);

}  // namespace vlregex
