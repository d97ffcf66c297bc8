// The text functions. Lengths, counts and substrings count user-perceived characters; the
// positions of the search functions count UTF-16 code units (plus one); equality is
// case-sensitive with canonically equivalent text equal; case mapping is the locale-independent
// default.
#include <unicode/uregex.h>
#include <QCoreApplication>

#include "base/vl_unicode.h"
#include "format/vl_formatter_functions.h"
#include "format/vl_regular_expression.h"

namespace vlformatter {

namespace {

using vlunicode::readTrimmedInt64;
using vlunicode::VLCanonicalText;

// `caps` lowercases the rest of each word, `caps2` keeps it as given, and `caps3` has no default
// separators.
enum class CapsMode { caps, caps2, caps3 };

void capitalize(const VLFormatterCall& call, CapsMode mode) {
    // Without a second argument, `caps` and `caps2` split words at spaces. `caps3` then has no
    // separators, so only the text's first character is capitalised.
    const QString separators = call.args.size() >= 2
                                   ? call.args[1]
                                   : (mode == CapsMode::caps3 ? QString() : QStringLiteral(" "));
    // Both case forms of the separators are kept, so a separator matches in whichever case it
    // appears in the text.
    const VLCanonicalText lower(vlunicode::lowercased(separators));
    const VLCanonicalText upper(vlunicode::uppercased(separators));
    auto isSeparator = [&](QStringView c) {
        for (const VLCanonicalText* set : {&lower, &upper}) {
            for (qsizetype k = 0; k < set->characterCount(); ++k) {
                if (vlunicode::canonicallyEqual(c, set->character(k)))
                    return true;
            }
        }
        return false;
    };
    const VLCanonicalText text(call.args[0]);
    QString out;
    out.reserve(call.args[0].size());
    bool wordStart = true;
    for (qsizetype k = 0; k < text.characterCount(); ++k) {
        const QStringView c = text.character(k);
        const bool separator = isSeparator(c);
        // A character is capitalised when it starts the text or follows a separator. Example:
        // `caps` of "hELLO wORLD" gives "Hello World", while `caps2` gives "HELLO WORLD".
        if (!separator && wordStart) {
            out += vlunicode::uppercased(c);
        } else if (mode == CapsMode::caps2) {
            out += c;
        } else {
            out += vlunicode::lowercased(c);
        }
        // Separators themselves go through the lower-case or kept branches; after a run of them,
        // only the next non-separator is capitalised.
        wordStart = separator;
    }
    call.result.append(out);
}

// Characters [first, last) of the text, by character index.
QStringView characters(const QString& text, const std::vector<qsizetype>& starts, qsizetype first,
                       qsizetype last) {
    // `count` takes `starts` to hold one more offset than there are characters, so character k
    // spans `starts[k]` up to `starts[k+1]`.
    return QStringView(text).mid(starts[std::size_t(first)],
                                 starts[std::size_t(last)] - starts[std::size_t(first)]);
}

qsizetype count(const std::vector<qsizetype>& starts) {
    return qsizetype(starts.size()) - 1;
}

// The number argument: trimmed, signed 64-bit.
std::optional<std::int64_t> number(const QString& text) {
    return readTrimmedInt64(text);
}

enum class Search { firstCharacter, lastCharacter, firstText, lastText };

void search(const VLFormatterCall& call, Search kind) {
    // An empty text or empty search gives no output at all, not 0.
    if (call.args.size() != 2 || call.args[0].isEmpty() || call.args[1].isEmpty())
        return;
    const VLCanonicalText haystack(call.args[0]);
    QString wanted = call.args[1];
    if (kind == Search::firstCharacter || kind == Search::lastCharacter) {
        // The character searches look only for the first user-perceived character of the second
        // argument.
        const auto starts = vlunicode::characterBoundaries(wanted);
        wanted = characters(wanted, starts, 0, 1).toString();
    }
    const VLCanonicalText needle(wanted);
    const bool last = kind == Search::lastCharacter || kind == Search::lastText;
    const auto match = last ? haystack.findLast(needle) : haystack.find(needle);
    // The match's character index is turned into a code-unit offset plus one; no match gives 0.
    // Example: "b" in "ab" gives 2.
    const qsizetype position = match ? haystack.offset(match->first) + 1 : 0;
    call.result.append(QString::number(position));
}

enum class Trim { both, leading, trailing };

void trim(const VLFormatterCall& call, Trim where) {
    // A second argument lists the characters to strip; otherwise whitespace and newlines are
    // stripped.
    const vlunicode::VLCharacterSet set =
        call.args.size() >= 2 ? vlunicode::VLCharacterSet::ofCharacters(call.args[1])
                              : vlunicode::VLCharacterSet::whitespacesAndNewlines();
    switch (where) {
        case Trim::both:
            call.result.append(vlunicode::trimming(call.args[0], set));
            break;
        case Trim::leading:
            call.result.append(vlunicode::trimmingLeading(call.args[0], set));
            break;
        case Trim::trailing:
            call.result.append(vlunicode::trimmingTrailing(call.args[0], set));
            break;
    }
}

}  // namespace

void fnCaps(const VLFormatterCall& call) {
    capitalize(call, CapsMode::caps);
}
void fnCaps2(const VLFormatterCall& call) {
    capitalize(call, CapsMode::caps2);
}
void fnCaps3(const VLFormatterCall& call) {
    capitalize(call, CapsMode::caps3);
}

void fnChar(const VLFormatterCall& call) {
    if (call.args.size() != 1)
        return;
    const auto code = vlunicode::readUInt32(vlunicode::trimmedWhitespace(call.args[0]));
    // Example: "65" gives "A". Values above 0x10FFFF and surrogate code points are no Unicode
    // scalar and give nothing.
    if (!code || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF))
        return;
    const char32_t scalar = *code;
    call.result.append(QString::fromUcs4(&scalar, 1));
}

void fnCutLeft(const VLFormatterCall& call) {
    if (call.args.size() != 2)
        return;
    const auto n = number(call.args[1]);
    // An unreadable or negative count leaves the text whole, while a count beyond its length gives
    // nothing. Cutting 2 from "abcde" leaves "cde".
    if (!n || *n < 0) {
        call.result.append(call.args[0]);
        return;
    }
    const auto starts = vlunicode::characterBoundaries(call.args[0]);
    if (*n > count(starts))
        return;
    call.result.append(characters(call.args[0], starts, qsizetype(*n), count(starts)));
}

void fnCutRight(const VLFormatterCall& call) {
    if (call.args.size() != 2)
        return;
    const auto n = number(call.args[1]);
    // Same rules from the end: cutting 2 from "abcde" leaves "abc".
    if (!n || *n < 0) {
        call.result.append(call.args[0]);
        return;
    }
    const auto starts = vlunicode::characterBoundaries(call.args[0]);
    if (*n > count(starts))
        return;
    call.result.append(characters(call.args[0], starts, 0, count(starts) - qsizetype(*n)));
}

void fnLeft(const VLFormatterCall& call) {
    if (call.args.size() != 2)
        return;
    const auto n = number(call.args[1]);
    // Unlike the cut functions, an unreadable or negative count gives nothing; a count past the
    // end takes the whole text.
    if (!n || *n < 0)
        return;
    const auto starts = vlunicode::characterBoundaries(call.args[0]);
    const qsizetype take = qsizetype(std::min<std::int64_t>(*n, count(starts)));
    call.result.append(characters(call.args[0], starts, 0, take));
}

void fnRight(const VLFormatterCall& call) {
    if (call.args.size() != 2)
        return;
    const auto n = number(call.args[1]);
    if (!n || *n < 0)
        return;
    const auto starts = vlunicode::characterBoundaries(call.args[0]);
    const qsizetype take = qsizetype(std::min<std::int64_t>(*n, count(starts)));
    // Example: 2 of "abcde" starts at character 3 and gives "de".
    call.result.append(characters(call.args[0], starts, count(starts) - take, count(starts)));
}

void fnMid(const VLFormatterCall& call) {
    if (call.args.size() < 2 || call.args[0].isEmpty())
        return;
    const auto starts = vlunicode::characterBoundaries(call.args[0]);
    const std::int64_t length = count(starts);
    // The start is one-based and reads as 1 when unreadable. A start past the end gives nothing,
    // and one below 1 is raised to 1.
    std::int64_t start = number(call.args[1]).value_or(1);
    if (start > length)
        return;
    start = std::max<std::int64_t>(start, 1);
    std::int64_t n = call.args.size() >= 3 ? number(call.args[2]).value_or(1) : 1;
    // `n` is clipped to what remains and raised to at least 1. Start 4 with n 10 on "abcde" gives
    // "de"; n 0 still gives one character.
    n = std::min(n, length - start + 1);
    n = std::max<std::int64_t>(n, 1);
    call.result.append(
        characters(call.args[0], starts, qsizetype(start - 1), qsizetype(start - 1 + n)));
}

void fnLen(const VLFormatterCall& call) {
    // One is counted between each pair of arguments: `$len(ab,cde)` gives 2 + 3 + 1 = 6.
    qsizetype total = qsizetype(call.args.size()) - 1;
    for (const QString& argument : call.args) total += vlunicode::characterCount(argument);
    call.result.append(QString::number(total));
}

void fnLower(const VLFormatterCall& call) {
    if (call.args.size() != 1)
        return;
    call.result.append(vlunicode::lowercased(call.args[0]));
}

void fnUpper(const VLFormatterCall& call) {
    if (call.args.size() != 1)
        return;
    call.result.append(vlunicode::uppercased(call.args[0]));
}

void fnOrd(const VLFormatterCall& call) {
    if (call.args.size() != 1 || call.args[0].isEmpty())
        return;
    const QString& text = call.args[0];
    // Only the first code point is read, with a surrogate pair joined; a lone high surrogate reads
    // as its own unit value.
    char32_t code = text[0].unicode();
    if (text[0].isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate()) {
        code = QChar::surrogateToUcs4(text[0], text[1]);
    }
    call.result.append(QString::number(quint32(code)));
}

void fnRegexp(const VLFormatterCall& call) {
    if (call.args.size() < 3)
        return;
    // A fourth argument of 1 makes matching case-insensitive; with five or more arguments it is
    // ignored.
    const bool caseInsensitive = call.args.size() == 4 && number(call.args[3]) == 1;
    UErrorCode status = U_ZERO_ERROR;
    const auto pattern =
        vlregex::compile(call.args[1], caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, status);
    if (!pattern) {
        // An invalid pattern outputs a message naming the pattern instead of the text.
        call.result.append(
            QCoreApplication::translate("VLFormatter", "Invalid regular expression: ") +
            call.args[1]);
        return;
    }
    const auto replaced =
        vlregex::replaceAll(*pattern, call.args[0], call.args[2], call.result.room());
    call.result.append(replaced ? *replaced : call.args[0]);
}

void fnRepeat(const VLFormatterCall& call) {
    if (call.args.size() != 2)
        return;
    const auto n = number(call.args[1]);
    if (!n || *n <= 0)
        return;
    // At most 1000 copies, and the loop stops as soon as the output is full.
    const std::int64_t times = std::min<std::int64_t>(*n, 1000);
    for (std::int64_t i = 0; i < times && !call.result.isFull(); ++i) {
        call.result.append(call.args[0]);
    }
}

void fnReplace(const VLFormatterCall& call) {
    if (call.args.size() < 3)
        return;
    QString text = call.args[0];
    // Search and replacement pairs apply in order to the text so far, and an unpaired last
    // argument is ignored. Example: `$replace(abc,a,b,b,c)` gives "ccc".
    for (std::size_t i = 1; i + 1 < call.args.size(); i += 2) {
        // Replacements can multiply the text; beyond the output limit it would be cut anyway.
        text = vlunicode::replacingOccurrences(text, call.args[i], call.args[i + 1],
                                               VLFormatterOutput::kMaxLength);
    }
    call.result.append(text);
}

void fnReverse(const VLFormatterCall& call) {
    // Reverses whole user-perceived characters, so surrogate pairs and combining marks stay with
    // their character.
    const auto starts = vlunicode::characterBoundaries(call.args[0]);
    QString out;
    out.reserve(call.args[0].size());
    for (qsizetype k = count(starts); k > 0; --k) {
        out += characters(call.args[0], starts, k - 1, k);
    }
    call.result.append(out);
}

void fnStrChr(const VLFormatterCall& call) {
    search(call, Search::firstCharacter);
}
void fnStrRChr(const VLFormatterCall& call) {
    search(call, Search::lastCharacter);
}
void fnStrStr(const VLFormatterCall& call) {
    search(call, Search::firstText);
}
void fnStrRStr(const VLFormatterCall& call) {
    search(call, Search::lastText);
}

void fnStrCmp(const VLFormatterCall& call) {
    if (call.args.size() < 2)
        return;
    bool equal = true;
    // Every neighbouring pair must be canonically equal, which makes all arguments equal. The
    // function sets `found` and appends no text.
    for (std::size_t i = 0; i + 1 < call.args.size(); ++i) {
        equal = equal && vlunicode::canonicallyEqual(call.args[i], call.args[i + 1]);
    }
    call.found = equal ? 1 : 0;
}

void fnTrim(const VLFormatterCall& call) {
    trim(call, Trim::both);
}
void fnTrimLeft(const VLFormatterCall& call) {
    trim(call, Trim::leading);
}
void fnTrimRight(const VLFormatterCall& call) {
    trim(call, Trim::trailing);
}

}  // namespace vlformatter
