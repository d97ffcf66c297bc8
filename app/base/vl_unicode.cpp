/*
 * Implements the Unicode services of the header on ICU, taking a plain code-unit path whenever
 * isSimple or an ASCII check shows ICU cannot change the answer. characterBoundaries, which uses
 * one break iterator per thread, feeds counting and shortening, and also VLCanonicalText. That
 * class keeps each text beside its NFD form, built one character at a time, so a hit found in NFD
 * maps back to character indexes and original offsets. replacingOccurrences searches through it.
 * nextScalar and previousScalar walk UTF-16 one scalar at a time for the set, trimming and
 * fallback code, keeping surrogate pairs whole.
 */
#include "base/vl_unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <algorithm>
#include <limits>

namespace vlunicode {

namespace {

// QChar and UChar are both 16-bit UTF-16 code units, so the view's buffer goes to ICU as it is,
// without a copy.
const UChar* uchars(QStringView text) {
    return reinterpret_cast<const UChar*>(text.utf16());
}

int32_t length32(QStringView text) {
    // Texts here are far below 2^31 code units; longer ones are cut, never overrun.
    return int32_t(std::min<qsizetype>(text.size(), std::numeric_limits<int32_t>::max()));
}

// The character break iterator of this thread, made once.
icu::BreakIterator* characterIterator() {
    // A BreakIterator keeps position state, so each thread builds its own on first use. If
    // creation fails, that thread keeps a null iterator and characterBoundaries falls back to code
    // points.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return iterator.get();
}

// Decodes the scalar at i and moves i past it; a lone surrogate is returned as it is.
char32_t nextScalar(QStringView text, qsizetype& i) {
    // Needs i < text.size(). For "😀" (D83D DE00) it returns 0x1F600 and moves i by 2; a high
    // surrogate that is last, or not followed by a low one, comes back alone and moves i by 1.
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text[i + 1].unicode())) {
        const char32_t c = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
        i += 2;
        return c;
    }
    ++i;
    return unit;
}

// Decodes the scalar that ends at i and moves i to its start.
char32_t previousScalar(QStringView text, qsizetype& i) {
    // Needs i > 0; this mirrors nextScalar, joining a low surrogate with the high one before it.
    const char16_t unit = text[i - 1].unicode();
    if (QChar::isLowSurrogate(unit) && i >= 2 && QChar::isHighSurrogate(text[i - 2].unicode())) {
        const char32_t c = QChar::surrogateToUcs4(text[i - 2].unicode(), unit);
        i -= 2;
        return c;
    }
    --i;
    return unit;
}

enum class CaseMapping { lower, upper, fold };

// ASCII text skips ICU. Lowercasing and default folding both map only A to Z there, so they share
// the else branch; uppercasing maps a to z. For example, "Abc" becomes "abc", or "ABC" in upper.
QString mapCase(QStringView text, CaseMapping mapping) {
    if (text.isEmpty())
        return {};
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        // Every index is written in the loop below, so the uninitialised buffer is never read.
        QString out(text.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            char16_t c = text[i].unicode();
            if (mapping == CaseMapping::upper) {
                if (c >= 'a' && c <= 'z')
                    c = char16_t(c - 32);
            } else if (c >= 'A' && c <= 'Z') {
                c = char16_t(c + 32);
            }
            out[i] = QChar(c);
        }
        return out;
    }
    // Full mappings can lengthen the text (ß becomes SS): ask for the size when it does not fit.
    QString out(text.size() + 8, Qt::Uninitialized);
    // On the first try ICU either fits the result into size + 8 units or reports overflow,
    // returning the length it needs in `written`. The buffer is then resized to that length and
    // the second try fits. Any other failure, or a second overflow, returns the text unchanged.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        auto* dest = reinterpret_cast<UChar*>(out.data());
        const int32_t capacity = int32_t(out.size());
        int32_t written = 0;
        switch (mapping) {
            case CaseMapping::lower:
                // The empty locale name selects ICU's root mapping rather than the default locale,
                // which keeps the result the same on every machine.
                written = u_strToLower(dest, capacity, uchars(text), length32(text), "", &status);
                break;
            case CaseMapping::upper:
                written = u_strToUpper(dest, capacity, uchars(text), length32(text), "", &status);
                break;
            case CaseMapping::fold:
                written = u_strFoldCase(dest, capacity, uchars(text), length32(text),
                                        U_FOLD_CASE_DEFAULT, &status);
                break;
        }
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(written);
            continue;
        }
        if (U_FAILURE(status))
            return text.toString();
        out.resize(written);
        return out;
    }
    return text.toString();
}

// The normalizer instances are ICU singletons and are not freed here. The quick isNormalized check
// returns a copy of the input without building a new string.
QString normalize(QStringView text, bool compose) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = compose ? icu::Normalizer2::getNFCInstance(status)
                                                 : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return text.toString();
    const icu::UnicodeString source = alias(text);
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status))
        return text.toString();
    // A failed isNormalized leaves `status` failed, and normalize would then do nothing, so the
    // status is reset first.
    status = U_ZERO_ERROR;
    const icu::UnicodeString result = normalizer->normalize(source, status);
    if (U_FAILURE(status))
        return text.toString();
    return toQString(result);
}

template <typename Unsigned>
std::optional<Unsigned> readUnsigned(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    // An empty text or a lone sign has no digits.
    if (i == text.size())
        return std::nullopt;
    Unsigned value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < '0' || c > '9')
            return std::nullopt;
        if (value > (std::numeric_limits<Unsigned>::max() - Unsigned(c - '0')) / 10) {
            return std::nullopt;
        }
        value = Unsigned(value * 10 + Unsigned(c - '0'));
    }
    // "-0" reads as 0, but "-5" is refused.
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

}  // namespace

// A read-only alias (isTerminated false): the UnicodeString points into the QString's buffer, so
// it must not outlive it.
icu::UnicodeString alias(QStringView text) {
    return icu::UnicodeString(false, uchars(text), length32(text));
}

// Copies the ICU buffer into a new QString.
QString toQString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

bool isSimple(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x300 || c.unicode() == u'\r')
            return false;
    }
    return true;
}

// Reserves size + 1, the most offsets any text can give. Simple text gives every offset: "ab"
// gives {0, 1, 2}.
std::vector<qsizetype> characterBoundaries(QStringView text) {
    std::vector<qsizetype> starts;
    starts.reserve(std::size_t(text.size()) + 1);
    if (isSimple(text)) {
        for (qsizetype i = 0; i <= text.size(); ++i) starts.push_back(i);
        return starts;
    }
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    // The UText wraps the code units without copying them and is closed on every path out.
    utext_openUChars(&ut, uchars(text), length32(text), &status);
    if (iterator != nullptr && U_SUCCESS(status))
        iterator->setText(&ut, status);
    // This fallback also runs when the UText could not be opened.
    if (iterator == nullptr || U_FAILURE(status)) {
        // Without ICU's iterator fall back to code points, never splitting a surrogate pair.
        for (qsizetype i = 0; i < text.size();) {
            starts.push_back(i);
            nextScalar(text, i);
        }
        starts.push_back(text.size());
        utext_close(&ut);
        return starts;
    }
    // ICU reports 0 first and then each later boundary, ending at the text's length.
    for (int32_t b = iterator->first(); b != icu::BreakIterator::DONE; b = iterator->next()) {
        starts.push_back(b);
    }
    // Leave the iterator on a harmless text: `ut` dies with this frame.
    static const UChar kEmpty[1] = {0};
    UText empty = UTEXT_INITIALIZER;
    status = U_ZERO_ERROR;
    utext_openUChars(&empty, kEmpty, 0, &status);
    iterator->setText(&empty, status);
    utext_close(&empty);
    utext_close(&ut);
    // These guards keep the rule of n + 1 offsets ending at the length; an empty text gives {0}.
    if (starts.empty())
        starts.push_back(0);
    if (starts.back() != text.size())
        starts.push_back(text.size());
    return starts;
}

qsizetype characterCount(QStringView text) {
    if (isSimple(text))
        return text.size();
    return qsizetype(characterBoundaries(text).size()) - 1;
}

// For "abcdefgh" with maxCharacters 5: count 8, kept 4, head 2, tail 2, giving "ab…gh", five
// characters. With an odd `kept` the head takes the extra one: 4 gives "ab…h". A maxCharacters of
// 0 or 1 gives "…" alone.
QString shortenedInMiddle(QStringView text, qsizetype maxCharacters) {
    const std::vector<qsizetype> starts = characterBoundaries(text);
    const qsizetype count = qsizetype(starts.size()) - 1;
    if (count <= maxCharacters)
        return text.toString();
    const qsizetype kept = std::max<qsizetype>(maxCharacters - 1, 0);
    const qsizetype head = (kept + 1) / 2;
    const qsizetype tail = kept / 2;
    return text.left(starts[std::size_t(head)]).toString() + u'\u2026' +
           text.mid(starts[std::size_t(count - tail)]).toString();
}

// ASCII and the three line-break code points are decided without ICU. Everything else is tested
// against the Zs category, matching the pattern of whitespacesAndNewlines.
bool isWhitespaceOrNewline(char32_t c) {
    if (c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    if (c == 0x85 || c == 0x2028 || c == 0x2029)
        return true;
    return u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

// ---- VLCharacterSet ----

VLCharacterSet::VLCharacterSet() : set_(std::make_shared<icu::UnicodeSet>()) {}

VLCharacterSet::VLCharacterSet(std::shared_ptr<const icu::UnicodeSet> set) : set_(std::move(set)) {}

VLCharacterSet VLCharacterSet::whitespacesAndNewlines() {
    // Built once, with thread-safe static initialisation; every caller gets a copy sharing the
    // same frozen set.
    static const VLCharacterSet set = fromPattern("[\\p{Zs}\\u0009-\\u000D\\u0085\\u2028\\u2029]");
    return set;
}

VLCharacterSet VLCharacterSet::ofCharacters(QStringView text) {
    auto set = std::make_shared<icu::UnicodeSet>();
    // Surrogate pairs are added as one scalar; a lone surrogate is added as its own code point.
    for (qsizetype i = 0; i < text.size();) set->add(UChar32(nextScalar(text, i)));
    set->freeze();
    return VLCharacterSet(std::move(set));
}

VLCharacterSet VLCharacterSet::fromPattern(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    // kInvariant reads the pattern as invariant ASCII characters, with no charset conversion.
    auto set = std::make_shared<icu::UnicodeSet>(
        icu::UnicodeString(pattern, -1, icu::UnicodeString::kInvariant), status);
    if (U_FAILURE(status))
        set = std::make_shared<icu::UnicodeSet>();
    // Freezing makes the set immutable, so copies on different threads can share it and call
    // contains.
    set->freeze();
    return VLCharacterSet(std::move(set));
}

bool VLCharacterSet::contains(char32_t c) const {
    return set_->contains(UChar32(c));
}

bool VLCharacterSet::isEmpty() const {
    return set_->isEmpty();
}

VLCharacterSet VLCharacterSet::united(const VLCharacterSet& other) const {
    // A copy of a frozen set is frozen: thaw it to add to it.
    std::shared_ptr<icu::UnicodeSet> set(set_->cloneAsThawed());
    set->addAll(*other.set_);
    set->freeze();
    return VLCharacterSet(std::move(set));
}

// Works one scalar at a time. Characters not in the set are copied from their original code units,
// so a surrogate pair stays whole.
QString replacingCharacters(QStringView text, const VLCharacterSet& set, QStringView replacement) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype start = i;
        const char32_t c = nextScalar(text, i);
        if (set.contains(c)) {
            out += replacement;
        } else {
            out += text.mid(start, i - start);
        }
    }
    return out;
}

QString trimmingLeading(QStringView text, const VLCharacterSet& set) {
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype next = start;
        if (!set.contains(nextScalar(text, next)))
            break;
        start = next;
    }
    return text.mid(start).toString();
}

QString trimmingTrailing(QStringView text, const VLCharacterSet& set) {
    qsizetype end = text.size();
    while (end > 0) {
        qsizetype previous = end;
        if (!set.contains(previousScalar(text, previous)))
            break;
        end = previous;
    }
    return text.left(end).toString();
}

QString trimming(QStringView text, const VLCharacterSet& set) {
    // Trims the leading end first, then the trailing end of that result.
    return trimmingTrailing(trimmingLeading(text, set), set);
}

// Returns a view into `text` and makes no copy. The `end > start` bound keeps the two scans from
// crossing, so an all-space text gives an empty view.
QStringView trimmedWhitespace(QStringView text) {
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype next = start;
        if (!isWhitespaceOrNewline(nextScalar(text, next)))
            break;
        start = next;
    }
    qsizetype end = text.size();
    while (end > start) {
        qsizetype previous = end;
        if (!isWhitespaceOrNewline(previousScalar(text, previous)))
            break;
        end = previous;
    }
    return text.mid(start, end - start);
}

std::optional<std::int64_t> readInt64(QStringView text) {
    bool negative = false;
    QStringView digits = text;
    if (!digits.isEmpty() && (digits[0] == u'+' || digits[0] == u'-')) {
        negative = digits[0] == u'-';
        digits = digits.mid(1);
    }
    // One sign is stripped here, so a second one is refused; otherwise readUnsigned would accept
    // "+-5" or "--5".
    if (digits.isEmpty() || digits[0] == u'+' || digits[0] == u'-')
        return std::nullopt;
    const auto magnitude = readUnsigned<std::uint64_t>(digits);
    if (!magnitude)
        return std::nullopt;
    constexpr std::uint64_t kLimit = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (*magnitude > kLimit + 1)
            return std::nullopt;
        // −9223372036854775808 has magnitude kLimit + 1, and negating that as an int64 would
        // overflow, so the minimum is returned directly.
        if (*magnitude == kLimit + 1)
            return std::numeric_limits<std::int64_t>::min();
        return -std::int64_t(*magnitude);
    }
    if (*magnitude > kLimit)
        return std::nullopt;
    return std::int64_t(*magnitude);
}

std::optional<std::uint64_t> readUInt64(QStringView text) {
    return readUnsigned<std::uint64_t>(text);
}

std::optional<std::uint32_t> readUInt32(QStringView text) {
    return readUnsigned<std::uint32_t>(text);
}

std::optional<std::int64_t> readTrimmedInt64(QStringView text) {
    return readInt64(trimmedWhitespace(text));
}

QString lowercased(QStringView text) {
    return mapCase(text, CaseMapping::lower);
}

QString uppercased(QStringView text) {
    return mapCase(text, CaseMapping::upper);
}

QString nfc(QStringView text) {
    return normalize(text, true);
}

QString nfd(QStringView text) {
    return normalize(text, false);
}

// Equal code units are decided at once. Two simple texts that differ cannot be equivalent, which
// spares ICU. Option 0 asks for case-sensitive canonical comparison, and any ICU failure counts as
// unequal.
bool canonicallyEqual(QStringView a, QStringView b) {
    if (a == b)
        return true;
    if (isSimple(a) && isSimple(b))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t order = unorm_compare(uchars(a), length32(a), uchars(b), length32(b), 0, &status);
    return U_SUCCESS(status) && order == 0;
}

// U_COMPARE_CODE_POINT_ORDER orders supplementary characters after all of the BMP instead of by
// surrogate code units. If ICU fails, the order falls back to a case-sensitive code-unit
// comparison. The result is clamped to −1, 0 or 1.
int caseInsensitiveCompare(QStringView a, QStringView b) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t order =
        unorm_compare(uchars(a), length32(a), uchars(b), length32(b),
                      U_COMPARE_IGNORE_CASE | U_COMPARE_CODE_POINT_ORDER, &status);
    if (U_FAILURE(status))
        return QStringView(a).compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// ---- VLCanonicalText ----

VLCanonicalText::VLCanonicalText(const QString& text) : text_(text) {
    starts_ = characterBoundaries(text_);
    // ASCII text without CR is already in NFD and has one character per code unit, so both forms
    // and both offset tables are the same.
    const bool ascii = std::all_of(text_.begin(), text_.end(),
                                   [](QChar c) { return c.unicode() < 0x80 && c != u'\r'; });
    if (ascii) {
        nfd_ = text_;
        nfdStarts_ = starts_;
        return;
    }
    // The NFD form character by character, so every character boundary has its NFD offset.
    nfdStarts_.reserve(starts_.size());
    // For precomposed "é" (one unit), nfd_ is "e" + U+0301, so nfdStarts_ is {0, 2}.
    for (std::size_t k = 0; k + 1 < starts_.size(); ++k) {
        nfdStarts_.push_back(nfd_.size());
        nfd_ += nfd(QStringView(text_).mid(starts_[k], starts_[k + 1] - starts_[k]));
    }
    nfdStarts_.push_back(nfd_.size());
}

QStringView VLCanonicalText::character(qsizetype i) const {
    return QStringView(text_).mid(offset(i), offset(i + 1) - offset(i));
}

// nfdStarts_ is ascending, so a binary search finds it. Only an exact hit is a boundary, and its
// index is the character index; any other offset falls inside some character's NFD.
bool VLCanonicalText::isBoundary(qsizetype nfdOffset, qsizetype& character) const {
    const auto it = std::lower_bound(nfdStarts_.begin(), nfdStarts_.end(), nfdOffset);
    if (it == nfdStarts_.end() || *it != nfdOffset)
        return false;
    character = qsizetype(it - nfdStarts_.begin());
    return true;
}

// `from` may equal the count, which searches from the end. A hit rejected by isBoundary moves the
// search on by one code unit, so overlapping candidates are still tried. Searching "e" in "é": NFD
// hit at 0, end 1 is not in {0, 2}, so it is rejected.
std::optional<VLCanonicalText::Match> VLCanonicalText::find(const VLCanonicalText& needle,
                                                            qsizetype from) const {
    if (needle.nfd_.isEmpty() || from > characterCount())
        return std::nullopt;
    qsizetype at = nfdStarts_[std::size_t(from)];
    while (true) {
        const qsizetype hit = nfd_.indexOf(needle.nfd_, at);
        if (hit < 0)
            return std::nullopt;
        qsizetype first = 0;
        qsizetype last = 0;
        if (isBoundary(hit, first) && isBoundary(hit + needle.nfd_.size(), last)) {
            return Match{first, last};
        }
        at = hit + 1;
    }
}

std::optional<VLCanonicalText::Match> VLCanonicalText::findLast(
    const VLCanonicalText& needle) const {
    if (needle.nfd_.isEmpty() || needle.nfd_.size() > nfd_.size())
        return std::nullopt;
    // The last start at which the whole needle still fits.
    qsizetype at = nfd_.size() - needle.nfd_.size();
    while (at >= 0) {
        const qsizetype hit = nfd_.lastIndexOf(needle.nfd_, at);
        if (hit < 0)
            return std::nullopt;
        qsizetype first = 0;
        qsizetype last = 0;
        if (isBoundary(hit, first) && isBoundary(hit + needle.nfd_.size(), last)) {
            return Match{first, last};
        }
        // After a rejected hit at 0, `at` becomes −1 and the loop ends with no match.
        at = hit - 1;
    }
    return std::nullopt;
}

namespace {

// The text cut to at most `length` code units, never inside a surrogate pair.
QString cutAt(QString text, qsizetype length) {
    if (text.size() <= length)
        return text;
    // With "ab😀" and length 3, text[2] is a high surrogate, so the result is "ab".
    if (length > 0 && text[length - 1].isHighSurrogate())
        --length;
    text.truncate(length);
    return text;
}

}  // namespace

QString replacingOccurrences(const QString& text, const QString& from, const QString& to,
                             qsizetype maxLength) {
    // An empty `from` or empty text returns the text as it is.
    if (from.isEmpty() || text.isEmpty())
        return text;
    QString out;
    // When both texts are simple, canonical equivalence is plain equality, so a code-unit search
    // is enough. `copied` marks the end of the last replaced occurrence.
    if (isSimple(text) && isSimple(from)) {
        qsizetype copied = 0;
        for (qsizetype hit = text.indexOf(from); hit >= 0; hit = text.indexOf(from, copied)) {
            out += QStringView(text).mid(copied, hit - copied);
            out += to;
            copied = hit + from.size();
            // The length is checked after each replacement. For ("aXbXc", "X", "--", 5): "a--" has
            // size 3, then "a--b--" has size 6, which is cut to "a--b-".
            if (out.size() >= maxLength)
                return cutAt(std::move(out), maxLength);
        }
        out += QStringView(text).mid(copied);
        return out;
    }
    const VLCanonicalText haystack(text);
    const VLCanonicalText needle(from);
    qsizetype character = 0;
    // Works in character indexes of the haystack and copies the original code units between
    // matches. A non-empty `from` has a non-empty NFD, so each match ends after it starts and the
    // loop moves forward.
    while (auto match = haystack.find(needle, character)) {
        out += QStringView(text).mid(haystack.offset(character),
                                     haystack.offset(match->first) - haystack.offset(character));
        out += to;
        character = match->last;
        if (out.size() >= maxLength)
            return cutAt(std::move(out), maxLength);
    }
    out += QStringView(text).mid(haystack.offset(character));
    return out;
}

}  // namespace vlunicode
