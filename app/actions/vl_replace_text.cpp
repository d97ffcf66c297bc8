/*
 * Implements the replace action's literal text rule in two modes. The plain mode uses Qt's
 * replace, optionally ignoring case. The whole-word mode searches a lower-cased copy of the text
 * that keeps the same UTF-16 length, so every offset found in the copy is also valid in the
 * original. It keeps a match only when the match starts and ends on character boundaries and has a
 * boundary character or the end of the text on each side. isNoChange compares the two strings with
 * an ICU collator for the system locale, and falls back to exact equality when no collator can be
 * created.
 */
#include "actions/vl_replace_text.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <QLocale>
#include <algorithm>
#include <memory>

#include "base/vl_unicode.h"

namespace {

// Plain Unicode lower-casing, one code point for one, so that every position in the copy is the
// same position in the text. A code point whose lower case has another length stays as it is.
QString lowercasedInPlace(const QString& text) {
    QString copy = text;
    for (qsizetype i = 0; i < copy.size();) {
        // Decodes the code point that starts at i, which may take one or two UTF-16 units.
        const char32_t c = QStringView(copy).mid(i).toUcs4().value(0);
        const qsizetype width = QChar::requiresSurrogates(c) ? 2 : 1;
        const char32_t lower = char32_t(u_tolower(UChar32(c)));
        // A code point is replaced only when its lower case takes the same number of units. This
        // is what keeps offsets in the copy equal to offsets in the text.
        if ((QChar::requiresSurrogates(lower) ? 2 : 1) == width) {
            if (width == 1) {
                copy[i] = QChar(char16_t(lower));
            } else {
                copy[i] = QChar(QChar::highSurrogate(lower));
                copy[i + 1] = QChar(QChar::lowSurrogate(lower));
            }
        }
        // Steps over both units of a surrogate pair, so a low surrogate is never read as the start
        // of a code point.
        i += width;
    }
    return copy;
}

// CR LF is one character of its own, made of two boundaries, so it bounds a word as well.
bool isBoundaryCharacter(QStringView character) {
    // A character of more than one unit, such as a full stop followed by a combining mark, fails
    // the size check and so is not a boundary.
    static const QString boundaries = QStringLiteral(" .,;:!?\t\r\n");
    return (character.size() == 1 && boundaries.contains(character.front())) ||
           character == QLatin1String("\r\n");
}

}  // namespace

namespace vlreplace {

bool isNoChange(const QString& original, const QString& replacement) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(
        icu::Locale(QLocale::system().name().toLatin1().constData()), status));
    if (U_FAILURE(status) || !collator)
        return original == replacement;
    // UCOL_EQUAL means the strings are treated as no change whenever they differ only in ways the
    // locale's collation ignores.
    return collator->compare(vlunicode::alias(original), vlunicode::alias(replacement), status) ==
           UCOL_EQUAL;
}

QString replaceWholeWords(const QString& text, const QString& search, const QString& replacement,
                          bool isCaseSensitive) {
    // An empty search would match everywhere. A search equal to the replacement gives back the
    // same text. A text with fewer characters than the search cannot contain it.
    if (search.isEmpty() || search == replacement ||
        vlunicode::characterCount(text) < vlunicode::characterCount(search))
        return text;
    const QString textCopy = isCaseSensitive ? text : lowercasedInPlace(text);
    const QString searchCopy = isCaseSensitive ? search : lowercasedInPlace(search);
    // Offsets at which characters start, then the text's length.
    const std::vector<qsizetype> starts = vlunicode::characterBoundaries(text);
    // Maps a UTF-16 offset to the index of the character that starts there. For starts {0,1,3,4},
    // offset 3 gives 2. Offset 2 lies inside a character, so lower_bound finds 3, which is not
    // equal, and the result is none.
    const auto characterAt = [&](qsizetype offset) -> std::optional<std::size_t> {
        const auto found = std::lower_bound(starts.begin(), starts.end(), offset);
        if (found == starts.end() || *found != offset)
            return std::nullopt;
        return std::size_t(found - starts.begin());
    };

    QString result;
    qsizetype copyPosition = 0;
    qsizetype searchPosition = 0;
    while (searchPosition < text.size()) {
        const qsizetype start = textCopy.indexOf(searchCopy, searchPosition);
        if (start < 0)
            break;
        const qsizetype end = start + searchCopy.size();
        const std::optional<std::size_t> first = characterAt(start);
        const std::optional<std::size_t> last = characterAt(end);
        // A match that begins or ends inside a character, for example before a combining mark, is
        // never treated as a whole word.
        bool wholeWord = first && last;
        if (wholeWord && *first > 0) {
            const qsizetype before = starts[*first - 1];
            wholeWord = isBoundaryCharacter(QStringView(text).mid(before, start - before));
        }
        // Because starts ends with the text's length, an index of starts.size() - 1 means the
        // match ends the text. Any other index has a following character that spans from end to
        // starts[*last + 1].
        if (wholeWord && *last + 1 < starts.size()) {
            const qsizetype after = starts[*last + 1];
            wholeWord = isBoundaryCharacter(QStringView(text).mid(end, after - end));
        }
        if (wholeWord) {
            // Copies the original, not the lower-cased copy, so unmatched text keeps its case.
            result += QStringView(text).mid(copyPosition, start - copyPosition);
            result += replacement;
            copyPosition = end;
        }
        // The search resumes after every match, even a rejected one, so overlapping matches are
        // never tried. For example, "aa" in "aaa" is found only at offset 0.
        searchPosition = end;
    }
    result += QStringView(text).mid(copyPosition);
    return result;
}

std::optional<QString> replaceText(const QString& text, const QString& original,
                                   const QString& replacement, Options options) {
    if (original.isEmpty())
        return std::nullopt;
    QString result;
    if (options.isMatchWord) {
        result = replaceWholeWords(text, original, replacement, options.isCaseSensitive);
    } else {
        result = text;
        result.replace(original, replacement,
                       options.isCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    }
    // Returns none whenever no occurrence changed the text.
    if (result == text)
        return std::nullopt;
    return result;
}

}  // namespace vlreplace
