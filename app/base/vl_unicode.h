// Unicode text services of the format-string language, on ICU: user-perceived characters
// (extended grapheme clusters), the locale-independent default case mapping, comparison and
// search that treat canonically equivalent text as equal, character sets of Unicode scalars and
// trimming, and the reading of decimal integers.
//
// Texts are QStrings (UTF-16, like ICU's own strings). Everything here is thread-safe.
#pragma once

#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace vlunicode {

// A read-only ICU view of the text's code units (no copy); valid while the text is.
icu::UnicodeString alias(QStringView text);
QString toQString(const icu::UnicodeString& text);

// True when every code unit is below U+0300 and the text holds no CR. Then every code unit is
// one user-perceived character, and two such texts are canonically equivalent only when equal.
bool isSimple(QStringView text);

// The UTF-16 offsets at which the user-perceived characters of the text start, followed by the
// text's length; a text of n characters gives n + 1 offsets.
std::vector<qsizetype> characterBoundaries(QStringView text);
qsizetype characterCount(QStringView text);
// The text when it has at most `maxCharacters` user-perceived characters; else its first and last
// characters around "…", `maxCharacters` in all ("Begin…End"). For texts shown where a long run
// without spaces would not wrap.
QString shortenedInMiddle(QStringView text, qsizetype maxCharacters);

// The white space and line breaks of the platform's character sets: the space separators (Zs),
// U+0009 to U+000D, U+0085, U+2028 and U+2029.
bool isWhitespaceOrNewline(char32_t c);

// A set of Unicode scalar values. Copies share one frozen set.
class VLCharacterSet {
public:
    VLCharacterSet();  // empty
    static VLCharacterSet whitespacesAndNewlines();
    // The scalars that occur in the text.
    static VLCharacterSet ofCharacters(QStringView text);
    // A set written in ICU's set syntax, such as "[:Cc:]"; an invalid pattern gives the empty set.
    static VLCharacterSet fromPattern(const char* pattern);

    bool contains(char32_t c) const;
    bool isEmpty() const;
    VLCharacterSet united(const VLCharacterSet& other) const;

private:
    explicit VLCharacterSet(std::shared_ptr<const icu::UnicodeSet> set);
    std::shared_ptr<const icu::UnicodeSet> set_;
};

// Every scalar of the text that belongs to the set becomes the replacement (removed when the
// replacement is empty).
QString replacingCharacters(QStringView text, const VLCharacterSet& set, QStringView replacement);

// The text without members of the set at its start, at its end, or at both ends; one scalar at a
// time, until none is left there.
QString trimmingLeading(QStringView text, const VLCharacterSet& set);
QString trimmingTrailing(QStringView text, const VLCharacterSet& set);
QString trimming(QStringView text, const VLCharacterSet& set);
// Trimmed of white space and line breaks at both ends.
QStringView trimmedWhitespace(QStringView text);

// An optional "+" or "-" and one or more of the digits 0 to 9, nothing else, within range. The
// unsigned readers accept a "-" only in front of digits that are all zero.
std::optional<std::int64_t> readInt64(QStringView text);
std::optional<std::uint64_t> readUInt64(QStringView text);
std::optional<std::uint32_t> readUInt32(QStringView text);
// The same after trimming white space and line breaks at both ends.
std::optional<std::int64_t> readTrimmedInt64(QStringView text);

// The Unicode default case mapping (full mapping, no locale tailoring).
QString lowercased(QStringView text);
QString uppercased(QStringView text);

// Precomposed (NFC) and decomposed (NFD) forms.
QString nfc(QStringView text);
QString nfd(QStringView text);

// Equality under canonical equivalence, case-sensitive.
bool canonicallyEqual(QStringView a, QStringView b);
// Ordering without regard to case, canonically equivalent texts equal, by code points of the
// case-folded canonical forms; not localised. Negative, zero or positive.
int caseInsensitiveCompare(QStringView a, QStringView b);

// A text prepared for searching under canonical equivalence. A match must begin and end at
// character boundaries of the searched text, so "e" is not found inside "é" in either form.
class VLCanonicalText {
public:
    explicit VLCanonicalText(const QString& text);

    // A match as character indexes [first, last) of the searched text.
    struct Match {
        qsizetype first;
        qsizetype last;
    };
    // The first match that starts at character `from` or later.
    std::optional<Match> find(const VLCanonicalText& needle, qsizetype from = 0) const;
    // The last match.
    std::optional<Match> findLast(const VLCanonicalText& needle) const;

    const QString& text() const { return text_; }
    qsizetype characterCount() const { return qsizetype(starts_.size()) - 1; }
    // The UTF-16 offset of character i (i may be the count: the text's length).
    qsizetype offset(qsizetype i) const { return starts_[std::size_t(i)]; }
    QStringView character(qsizetype i) const;

private:
    bool isBoundary(qsizetype nfdOffset, qsizetype& character) const;

    QString text_;
    std::vector<qsizetype> starts_;  // offsets in text_ of each character, then the length
    QString nfd_;                    // the text in NFD
    std::vector<qsizetype> nfdStarts_;
};

// Every non-overlapping occurrence of `from`, searched from the start under canonical
// equivalence, replaced by `to`. An empty `from` changes nothing. The result is cut at
// maxLength code units, so that a replacement cannot grow it without bound.
QString replacingOccurrences(const QString& text, const QString& from, const QString& to,
                             qsizetype maxLength = std::numeric_limits<qsizetype>::max());

}  // namespace vlunicode
