// The text rule of the replace action: literal replacement, optionally of whole words only and
// optionally without regard to case.
#pragma once

#include <QString>
#include <optional>

namespace vlreplace {

struct Options {
    bool isMatchWord = false;
    bool isCaseSensitive = false;
};

// The text with `original` replaced by `replacement`; none when nothing changes. The caller checks
// isNoChange once, not for every text.
std::optional<QString> replaceText(const QString& text, const QString& original,
                                   const QString& replacement, Options options);

// Whether `original` and `replacement` compare equal in the system's locale (then the action
// changes nothing anywhere).
bool isNoChange(const QString& original, const QString& replacement);

// Replaces only occurrences that stand as whole words: bounded by the ends of the text or by one
// of blank, full stop, comma, semicolon, colon, exclamation mark, question mark, TAB, CR or LF.
QString replaceWholeWords(const QString& text, const QString& search, const QString& replacement,
                          bool isCaseSensitive);

}  // namespace vlreplace
