// The commands that move the cursor between lines and within the line, join lines and edit the
// working copy of the current line. Cursor and count arithmetic saturates at the 64-bit limits
// and then takes the command's own path for a position off the text.
#include <limits>

#include "base/vl_unicode.h"
#include "format/vl_regular_expression.h"
#include "tagsources/script/vl_html_text.h"
#include "tagsources/script/vl_script_run.h"

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// On overflow both operands share a sign, so b's sign tells which limit was passed: kMax + 1 gives
// kMax, and kMin + (-1) gives kMin.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? kMax : kMin;
    return sum;
}

// The minimum has no positive counterpart in 64 bits, so negating it saturates to kMax.
std::int64_t saturatingNegate(std::int64_t a) {
    return a == kMin ? kMax : -a;
}

// A parameter as a number; `otherwise` when it is empty or no number.
std::int64_t numberOr(const QString& text, std::int64_t otherwise) {
    return vlunicode::readInt64(text).value_or(otherwise);
}

// True only for a parameter that reads as exactly 1; "2", "yes" and an empty parameter all give
// false.
bool readsAsOne(const QString& text) {
    return vlunicode::readInt64(text) == std::int64_t(1);
}

// Tabs and Unicode space separators (category Zs) count; line feeds and other control characters
// do not.
bool isSpaceOrTab(char32_t c) {
    return c == u'\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

}  // namespace

// A positive n is a line number, and a negative n counts back from the end: with 10 lines, -1
// gives 10 and -10 gives 1. Zero, a non-number, -11 and any line past the end clear the working
// line and report lineDoesNotExist.
void VLScriptRun::gotoline() {
    const std::int64_t n = numberOr(p_[0], 0);
    const std::int64_t count = std::int64_t(lines_.size());
    std::int64_t target = 0;
    if (n >= 1)
        target = n;
    else if (n < 0)
        target = count + n + 1;
    if (target < 1 || target > count) {
        lineText_.assign(QString());
        fail(Code::lineDoesNotExist);
    }
    loadLine(target);
    position_ = 1;
}

void VLScriptRun::moveline() {
    currentLine_ = saturatingAdd(currentLine_, numberOr(p_[0], 0));
    if (currentLine_ >= 1 && currentLine_ <= std::int64_t(lines_.size()))
        lineText_.assign(lines_[std::size_t(currentLine_ - 1)]);
    else
        lineText_.assign(QString());
    // An existing empty line counts as missing too, unless the switch allows it.
    if (lineText_.text().isEmpty() && !readsAsOne(p_[1]))
        fail(Code::lineDoesNotExist);
    position_ = 1;
}

void VLScriptRun::findline() {
    findlineWith(false);
}

void VLScriptRun::findlinenocase() {
    findlineWith(true);
}

void VLScriptRun::findlineWith(bool ignoringCase) {
    const std::int64_t lineCount = std::int64_t(lines_.size());
    // The count says which match to stop at; a negative count searches upward for that many
    // matches.
    std::int64_t count = numberOr(p_[1], 1);
    std::int64_t direction = 1;
    if (count < 0) {
        direction = -1;
        count = saturatingNegate(count);
        // An upward search from the first line starts at the last line instead.
        if (currentLine_ == 1)
            loadLine(lineCount);
    }
    const QString needle = ignoringCase ? vlunicode::lowercased(p_[0]) : p_[0];
    // The current line is tested before moving, so it can be the first match; with a count of 2
    // the loop stops at the second matching line it meets.
    while (true) {
        const bool matches = ignoringCase
                                 ? vlScriptContains(vlunicode::lowercased(lineText_.text()), needle)
                                 : vlScriptContains(lineText_.text(), needle);
        if (matches && --count < 1)
            break;
        const std::int64_t next = saturatingAdd(currentLine_, direction);
        // The next == currentLine_ test catches saturation at the 64-bit limits, where adding the
        // direction no longer moves. Leaving the text sets currentLine_ just past the end it left
        // (0 or lineCount + 1).
        if (next < 1 || next > lineCount || next == currentLine_) {
            currentLine_ = next;
            lineText_.assign(QString());
            break;
        }
        loadLine(next);
    }
    // Only an empty working line is taken as not found, so stopping on an empty line is treated
    // the same as running off the text.
    if (lineText_.text().isEmpty() && !readsAsOne(p_[2]))
        fail(Code::textNotFound);
    position_ = 1;
}

// Appends the next count lines to the current one with no separator, then removes them.
// currentLine_ must be on the text, and count must not exceed the lines after it. checkSize runs
// after each append, so the limit is enforced as the line grows.
void VLScriptRun::joinFollowing(std::int64_t count) {
    const std::size_t current = std::size_t(currentLine_ - 1);
    QString joined = lines_[current];
    for (std::int64_t k = 1; k <= count; ++k) {
        joined += lines_[current + std::size_t(k)];
        checkSize(joined.size());
    }
    lines_.erase(lines_.begin() + std::ptrdiff_t(current) + 1,
                 lines_.begin() + std::ptrdiff_t(current) + 1 + std::ptrdiff_t(count));
    lines_[current] = joined;
    lineText_.assign(std::move(joined));
}

void VLScriptRun::joinlines() {
    const std::int64_t lineCount = std::int64_t(lines_.size());
    // Off the text there is no line to join onto.
    if (currentLine_ < 1 || currentLine_ > lineCount)
        fail(Code::lineDoesNotExist);
    const std::int64_t remaining = lineCount - currentLine_;
    std::int64_t count = std::min(numberOr(p_[0], 0), remaining);
    if (count <= 0)
        count = remaining;
    joinFollowing(count);
}

void VLScriptRun::joinuntil() {
    const std::int64_t lineCount = std::int64_t(lines_.size());
    if (currentLine_ < 1 || currentLine_ > lineCount)
        fail(Code::lineDoesNotExist);
    std::int64_t count = 0;
    // When the current line already holds the text, count stays 0 and nothing is joined.
    if (!vlScriptContains(lineText_.text(), p_[0])) {
        std::int64_t k = currentLine_ + 1;
        while (k <= lineCount && !vlScriptContains(lines_[std::size_t(k - 1)], p_[0])) ++k;
        if (k > lineCount)
            fail(Code::lineDoesNotExist);
        count = k - currentLine_;
    }
    joinFollowing(count);
}

void VLScriptRun::gotochar() {
    const std::int64_t n = numberOr(p_[0], 0);
    if (n == 0)
        fail(Code::positionDoesNotExist);
    const std::int64_t length = lineText_.length();
    // A negative n counts back from the end: on a 5-character line, -1 gives 5 and -5 gives 1.
    position_ = n >= 1 ? n : length + n + 1;
    // Positions run from 1 to length + 1, the last meaning after the final character. For length
    // 5, 6 is accepted while 7 fails, and so does -6, which gives 0.
    if (position_ < 1 || position_ - 1 > length)
        fail(Code::positionDoesNotExist);
}

void VLScriptRun::movechar() {
    // Uses the same range check as gotochar, after a saturating move.
    position_ = saturatingAdd(position_, numberOr(p_[0], 0));
    if (position_ < 1 || position_ - 1 > std::int64_t(lineText_.length()))
        fail(Code::positionDoesNotExist);
}

void VLScriptRun::findinline() {
    // An empty count searches once; one that is no number searches once as well (as 0).
    std::int64_t count = p_[1].isEmpty() ? 1 : numberOr(p_[1], 0);
    const std::int64_t length = lineText_.length();
    const bool backward = count < 0;
    // A backward search from position 1 begins at the end of the line.
    if (backward) {
        count = saturatingNegate(count);
        if (position_ == 1)
            position_ = length;
    }
    bool failed = false;
    // The body always runs once, so a count of 0 still searches once. Each match moves position_,
    // so the next search starts from there.
    do {
        if (position_ < 1) {
            position_ = 1;
            failed = true;
            break;
        }
        // A position past length + 1 fails and is left unchanged.
        if (position_ - 1 > length) {
            failed = true;
            break;
        }
        const auto match = backward ? lineText_.findLast(p_[0], qsizetype(position_ - 1))
                                    : lineText_.find(p_[0], qsizetype(position_ - 1));
        if (!match) {
            // The first failed search ends the command.
            position_ = std::max<std::int64_t>(length, 1);
            failed = true;
            break;
        }
        position_ = backward ? match->first + 1 : match->last + 1;
    } while (--count > 0);
    // Here any third parameter that reads as a number, 0 included, keeps a miss from failing.
    if (failed && !vlunicode::readInt64(p_[2]))
        fail(Code::textNotFound);
}

void VLScriptRun::skipchars() {
    // The first parameter goes unescaped inside a bracket expression, so it uses character-class
    // syntax: "a-c" builds "([a-c])+", which matches a, b or c in either case.
    const auto pattern = compilePattern(QStringLiteral("([") + p_[0] + QStringLiteral("])+"),
                                        UREGEX_CASE_INSENSITIVE);
    const QString subject = rest().toString();
    const icu::UnicodeString text = vlunicode::alias(subject);
    auto matcher = matcherFor(*pattern, text);
    const std::int64_t length = lineText_.length();
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        // Each match advances the position by its length in characters rather than UTF-16 units,
        // so a surrogate pair counts once.
        position_ = saturatingAdd(
            position_, vlunicode::characterCount(QStringView(subject).mid(start, end - start)));
        // Running past the line end stops at the last character.
        if (position_ - 1 > length) {
            position_ = length;
            return;
        }
    }
    // find ends the loop on an error as well as when no match is left, so the status is checked
    // once afterwards.
    if (U_FAILURE(status))
        failMatch(status);
}

void VLScriptRun::replace() {
    // The limit is in UTF-16 units: with maxTextBytes at 1000 it is 501.
    const qsizetype limit = options_.maxTextBytes / qsizetype(sizeof(QChar)) + 1;
    setLineText(vlunicode::replacingOccurrences(lineText_.text(), p_[0], p_[1], limit));
    position_ = 1;
}

void VLScriptRun::regexpreplace() {
    const auto pattern = compilePattern(p_[0], 0);
    const qsizetype limit = options_.maxTextBytes / qsizetype(sizeof(QChar)) + 1;
    UErrorCode failure = U_ZERO_ERROR;
    auto replaced = vlregex::replaceAll(*pattern, lineText_.text(), p_[1], limit,
                                        &VLScriptRun::matchCallback, this, &failure);
    // Without a result, the status stored by the matcher is what gets reported.
    if (!replaced)
        failMatch(failure);
    setLineText(std::move(*replaced));
    position_ = 1;
}

void VLScriptRun::killtag() {
    position_ = 1;
    if (p_[0] == u"*") {
        setLineText(vlHtmlToText(lineText_.text()));
        return;
    }
    // Never fails: a pattern that does not compile or stops at a limit leaves the line.
    const QString replacement = p_[1].isEmpty() ? QStringLiteral(" ") : p_[1];
    UErrorCode status = U_ZERO_ERROR;
    // The name is followed by \b, so "b" matches "<b>", "</b>" and "<b class=x>" but not "<br>".
    // "[^<]*" keeps a match from running into the next tag.
    const auto pattern = vlregex::compile(
        QStringLiteral("(?i)</?") + p_[0] + QStringLiteral("\\b[^<]*>"), 0, status);
    if (!pattern)
        return;
    const qsizetype limit = options_.maxTextBytes / qsizetype(sizeof(QChar)) + 1;
    // Each tag is replaced by the second parameter, or by one space when that is empty, so words
    // on either side stay apart.
    auto replaced = vlregex::replaceAll(*pattern, lineText_.text(), replacement, limit,
                                        &VLScriptRun::matchCallback, this);
    // Hitting the matching budget fails the command, although a pattern that does not compile
    // leaves the line unchanged without failing.
    if (budgetHit_)
        failLimit();
    if (replaced)
        setLineText(std::move(*replaced));
}

void VLScriptRun::unspace() {
    const QString& text = lineText_.text();
    // Trims by code point, so characters beyond U+FFFF are classified whole rather than as
    // surrogate halves.
    const QList<uint> scalars = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = scalars.size();
    while (first < last && isSpaceOrTab(scalars[first])) ++first;
    while (last > first && isSpaceOrTab(scalars[last - 1])) --last;
    // The working line is reassigned only when something was trimmed.
    if (first != 0 || last != scalars.size())
        lineText_.assign(QString::fromUcs4(
            reinterpret_cast<const char32_t*>(scalars.constData()) + first, last - first));
    position_ = 1;
}
