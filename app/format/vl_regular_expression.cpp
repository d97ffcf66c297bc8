/*
 * Compiles ICU patterns through a small per-thread cache, builds matchers bounded by time and
 * stack limits, and replaces every match using a "$n" template. replaceAll gets a bounded matcher
 * from limitedMatcher and walks the matches with find. For each match it copies the text since the
 * previous match and calls expandTemplate, and it stops early once the output reaches maxLength. A
 * failed match discards the partial output and returns std::nullopt, logging first when
 * isLimitError says a limit was hit. The cache is thread_local, so no locking is needed and each
 * thread compiles its own copies.
 */
#include "format/vl_regular_expression.h"

#include <unicode/utypes.h>
#include <QHash>
#include <optional>

#include "base/vl_unicode.h"
#include "format/vl_format_log.h"

// The message puts ICU's error name before the pattern; the pattern and status are also kept apart
// for callers that show them on their own.
VLRegexError::VLRegexError(const QString& pattern, UErrorCode status)
    : std::runtime_error(std::string("Invalid regular expression (") + u_errorName(status) +
                         "): " + pattern.toStdString()),
      pattern_(pattern),
      status_(status) {}

namespace vlregex {

namespace {

// When the cache is full it is cleared as a whole rather than losing one entry at a time.
constexpr qsizetype kCacheSize = 64;
// Longer patterns, in UTF-16 code units, are compiled on every call and never held by the cache.
constexpr qsizetype kMaxCachedLength = 1024;

// The same pattern text compiles differently under other UREGEX_* flags, so both belong to the
// key.
struct CacheKey {
    QString pattern;
    uint32_t flags;
    bool operator==(const CacheKey& other) const {
        return flags == other.flags && pattern == other.pattern;
    }
};

// Equal keys hash equally because operator== compares both members that feed the hash.
size_t qHash(const CacheKey& key, size_t seed = 0) {
    return ::qHash(key.pattern, seed) ^ key.flags;
}

// Appends the template's expansion for the current match.
void expandTemplate(const icu::RegexMatcher& matcher, const QString& replacement, QString& out,
                    qsizetype maxLength) {
    // Caps the digits read after "$" at the highest group number the pattern has.
    const int32_t groups = matcher.groupCount();
    // The check runs only between template characters, so one inserted group can carry the output
    // past maxLength.
    for (qsizetype i = 0; i < replacement.size() && out.size() < maxLength; ++i) {
        const QChar c = replacement[i];
        // A trailing lone backslash is dropped.
        if (c == u'\\') {
            if (i + 1 < replacement.size())
                out += replacement[++i];
            continue;
        }
        const bool digitFollows =
            i + 1 < replacement.size() && replacement[i + 1] >= u'0' && replacement[i + 1] <= u'9';
        // A "$" without a digit after it is copied as it stands.
        if (c != u'$' || !digitFollows) {
            out += c;
            continue;
        }
        // "$" and the longest run of digits that still names an existing group.
        int32_t group = replacement[++i].unicode() - u'0';
        // With 3 groups, "$12" reads group 1, and the "2" is copied literally on the next pass;
        // with 12 groups, "$123" reads group 12 and leaves the "3".
        while (i + 1 < replacement.size() && replacement[i + 1] >= u'0' &&
               replacement[i + 1] <= u'9') {
            const int32_t longer = group * 10 + (replacement[i + 1].unicode() - u'0');
            if (longer > groups)
                break;
            group = longer;
            ++i;
        }
        // Only the first digit can exceed the group count here, e.g. "$5" with 2 groups, and then
        // "$5" yields nothing.
        if (group > groups)
            continue;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = matcher.start(group, status);
        const int32_t end = matcher.end(group, status);
        // A start of -1 means the group matched nothing, so nothing is inserted.
        if (U_FAILURE(status) || start < 0)
            continue;  // the group took no part in the match
        const icu::UnicodeString& input = matcher.input();
        // ICU offsets count UTF-16 code units, the same unit as QChar, so the input buffer is read
        // as QChars without conversion.
        out += QStringView(reinterpret_cast<const QChar*>(input.getBuffer()) + start, end - start);
    }
}

}  // namespace

std::shared_ptr<const icu::RegexPattern> compile(const QString& pattern, uint32_t flags,
                                                 UErrorCode& status) {
    // Entries are shared_ptr so a caller keeps its pattern after a clear.
    thread_local QHash<CacheKey, std::shared_ptr<const icu::RegexPattern>> cache;
    const CacheKey key{pattern, flags};
    // A hit returns without touching `status`.
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    UParseError parseError{};
    std::shared_ptr<const icu::RegexPattern> compiled(
        icu::RegexPattern::compile(vlunicode::alias(pattern), flags, parseError, status));
    // A failed compile is not cached, so the same bad pattern is compiled again on each call.
    if (U_FAILURE(status))
        return nullptr;
    if (pattern.size() > kMaxCachedLength)
        return compiled;
    if (cache.size() >= kCacheSize)
        cache.clear();
    cache.insert(key, compiled);
    return compiled;
}

std::unique_ptr<icu::RegexMatcher> limitedMatcher(const icu::RegexPattern& pattern,
                                                  const icu::UnicodeString& input,
                                                  UErrorCode& status) {
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status))
        return nullptr;
    // Both setters run before the check; an ICU call made with a failing status does nothing, so
    // the first error is the one returned.
    matcher->setTimeLimit(kTimeLimit, status);
    matcher->setStackLimit(kStackLimit, status);
    if (U_FAILURE(status))
        return nullptr;
    return matcher;
}

// U_REGEX_STOPPED_BY_CALLER comes from a match callback that ended the match, which counts as a
// limit here.
bool isLimitError(UErrorCode status) {
    return status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW ||
           status == U_REGEX_STOPPED_BY_CALLER;
}

void logLimit(const QString& pattern, UErrorCode status) {
    qCWarning(vlFormatterLog,
              "Regular expression stopped at its limit (%s), input left unchanged: %s",
              u_errorName(status), qUtf8Printable(pattern));
}

std::optional<QString> replaceAll(const icu::RegexPattern& pattern, const QString& input,
                                  const QString& replacementTemplate, qsizetype maxLength,
                                  URegexMatchCallback* callback, const void* callbackContext,
                                  UErrorCode* failure) {
    // The matcher reads this text, so it must outlive the matcher; both are locals here.
    const icu::UnicodeString text = vlunicode::alias(input);
    UErrorCode status = U_ZERO_ERROR;
    auto matcher = limitedMatcher(pattern, text, status);
    if (matcher && callback != nullptr)
        matcher->setMatchCallback(callback, callbackContext, status);
    if (!matcher || U_FAILURE(status)) {
        if (failure != nullptr)
            *failure = status;
        return std::nullopt;
    }
    QString out;
    // The offset where the not-yet-copied input begins: the end of the previous match, 0 at first.
    int32_t copied = 0;
    while (matcher->find(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            break;
        // For input "a1b22", pattern "\d+" and template "<$0>": "a" then "<1>", copied=2; "b" then
        // "<22>", copied=5; the empty tail gives "a<1>b<22>".
        out += QStringView(input).mid(copied, start - copied);
        expandTemplate(*matcher, replacementTemplate, out, maxLength);
        copied = end;
        // What lies beyond the caller's limit would be dropped anyway.
        if (out.size() >= maxLength)
            return out;
    }
    // Output built before the failure is dropped, so callers pass their input through unchanged.
    if (U_FAILURE(status)) {
        if (isLimitError(status))
            logLimit(vlunicode::toQString(pattern.pattern()), status);
        if (failure != nullptr)
            *failure = status;
        return std::nullopt;
    }
    // The text after the last match, or the whole input when nothing matched.
    out += QStringView(input).mid(copied);
    return out;
}

}  // namespace vlregex
