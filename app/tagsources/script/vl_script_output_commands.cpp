// The conditions, the say-commands, outputto, set and debug.
#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/vl_unicode.h"
#include "format/vl_formatter_service.h"
#include "platform/vl_app_paths.h"
#include "tagsources/script/vl_script_run.h"
#include "tagsources/script/vl_script_trace.h"

namespace {

// A match may carry leading white space, several signs and commas. readDecimal later rejects
// commas and repeated signs, so saydate says nothing for them, while saynextnumber says the match
// as found.
constexpr char16_t kNumberPattern[] = u"([\\s]*[\\+-]*[\\d\\.,]+)";

// An optional sign, then digits with at most one decimal point among them and at least one
// digit; nothing else.
std::optional<double> readDecimal(QStringView text) {
    // Every character is checked before strtod, so strtod reads the whole text: "-12.5" gives
    // -12.5, while "1.2.3" and "." are rejected.
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    int digits = 0;
    int points = 0;
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text[k] >= u'0' && text[k] <= u'9')
            ++digits;
        else if (text[k] == u'.')
            ++points;
        else
            return std::nullopt;
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    return std::strtod(text.toLatin1().constData(), nullptr);
}

// The first maximal run of decimal digits in the text, as an integer in decimal; "0" when there
// is none or the run is no signed 64-bit integer.
QString firstNumberRun(QStringView text) {
    // u_isdigit accepts digits of any script, so the run is found by that test, but any digit
    // above ASCII '9' turns the result into "0". "ab 42x7" gives "42".
    const QList<uint> scalars = text.toUcs4();
    qsizetype first = 0;
    while (first < scalars.size() && !u_isdigit(UChar32(scalars[first]))) ++first;
    qsizetype last = first;
    QString run;
    while (last < scalars.size() && u_isdigit(UChar32(scalars[last]))) {
        const char32_t c = scalars[last++];
        if (c > u'9')
            return QStringLiteral("0");
        run += QChar(char16_t(c));
    }
    const auto value = vlunicode::readInt64(run);
    return QString::number(value.value_or(0));
}

}  // namespace

// With an empty parameter, the condition's subject is the rest of the line. Otherwise it is as
// many characters at the cursor as the parameter has, so if|abc compares exactly the next three.
// When too few remain, conditionText_ stays as pass left it after the last if-command, which is
// empty.
void VLScriptRun::ifText() {
    if (p_[0].isEmpty()) {
        conditionText_ = rest().toString();
        return;
    }
    const qsizetype wanted = vlunicode::characterCount(p_[0]);
    const std::int64_t available = std::int64_t(lineText_.length()) - (position_ - 1);
    if (position_ >= 1 && available >= wanted)
        conditionText_ = lineText_.mid(qsizetype(position_ - 1), wanted).toString();
}

// ifgreater and ifless take as subject the first digit run after the cursor.
void VLScriptRun::ifNumber() {
    conditionText_ = firstNumberRun(rest());
}

// The output and setting conditions need no subject, because evaluateCondition reads their
// parameters directly.
void VLScriptRun::ifNothing() {}

void VLScriptRun::nothing() {}

// Called by pass after each command whose name starts with if. Only names from the dispatch table
// get here, because pass throws for unknown ones first, so the last branch serves exactly ifvar
// and ifnotvar.
bool VLScriptRun::evaluateCondition() const {
    if (name_ == u"if")
        return vlunicode::canonicallyEqual(conditionText_, p_[0]);
    if (name_ == u"ifnot")
        return !vlunicode::canonicallyEqual(conditionText_, p_[0]);
    if (name_ == u"ifoutput" || name_ == u"ifnotoutput") {
        // This lookup matches names under canonical equivalence with case counting, unlike
        // sayoutput and the %name% substitution, which ignore case.
        const QString* value = outputs_.find(p_[0]);
        const bool filled = value != nullptr && !value->isEmpty();
        return name_ == u"ifoutput" ? filled : !filled;
    }
    if (name_ == u"ifgreater" || name_ == u"ifless") {
        // A subject or value that is not an integer counts as 0.
        const std::int64_t subject = vlunicode::readInt64(conditionText_).value_or(0);
        const std::int64_t value = vlunicode::readInt64(p_[0]).value_or(0);
        return name_ == u"ifgreater" ? subject > value : subject < value;
    }
    const bool equal = VLWebSourceParser::settingEquals(p_[0], p_[1], settings_, userSettings_);
    return name_ == u"ifvar" ? equal : !equal;
}

void VLScriptRun::say() {
    appendOutput(p_[0]);
}

void VLScriptRun::saynewline() {
    appendOutput(QStringLiteral("\n"));
}

// A positive count says the next n characters and moves the cursor past them, but only when that
// many remain; otherwise nothing is said and the cursor stays. For "hello" with the cursor at 2
// and n = 3, "ell" is said and the cursor moves to 5.
void VLScriptRun::saynchars() {
    const std::int64_t n = vlunicode::readInt64(p_[0]).value_or(0);
    const std::int64_t length = lineText_.length();
    if (n == 0 || position_ < 1)
        return;
    if (n > 0) {
        if (position_ - 1 > length || length - (position_ - 1) < n)
            return;
        const QStringView text = lineText_.mid(qsizetype(position_ - 1), qsizetype(n));
        position_ += n;
        appendOutput(trimmedIfOn(text));
        return;
    }
    // A negative count says the characters before the cursor, down to the line's start, and
    // moves the cursor back onto the first of them.
    const std::int64_t cursor = std::min(position_, length + 1);
    // INT64_MIN has no positive negation, so it stands for the whole distance to the line's start.
    // For "hello" with the cursor at 4 and n = -2, start is 2, "el" is said and the cursor moves
    // to 2.
    const std::int64_t back = n == std::numeric_limits<std::int64_t>::min() ? cursor : -n;
    const std::int64_t start = std::max<std::int64_t>(1, cursor - std::min(back, cursor));
    const QStringView text = lineText_.mid(qsizetype(start - 1), qsizetype(cursor - start));
    position_ = start;
    appendOutput(trimmedIfOn(text));
}

// Says from the cursor up to, but not including, the first match of the parameter, and leaves the
// cursor on the match. Without a match, or with an empty parameter, it says the rest and puts the
// cursor one past the end. For "key=val" from 1 with "=", it says "key" and the cursor moves to 4.
void VLScriptRun::sayuntil() {
    const std::int64_t length = lineText_.length();
    if (position_ < 1 || position_ - 1 > length) {
        appendOutput(QString());
        return;
    }
    const qsizetype from = qsizetype(position_ - 1);
    const auto match = lineText_.find(p_[0], from);
    const qsizetype taken = match ? match->first - from : qsizetype(length) - from;
    const QStringView text = lineText_.mid(from, taken);
    position_ += taken;
    appendOutput(trimmedIfOn(text));
}

void VLScriptRun::sayrest() {
    // Runs sayuntil with this marker, so the rest of the line is said up to the marker's first
    // occurrence, which is all of it when the marker is absent.
    p_[0] = QStringLiteral("~$#~");
    sayuntil();
}

// Works like sayuntil across lines. Each line without a match is added whole, followed by a line
// feed, and the next input line is loaded. The loop stops at a match, leaving the cursor on it, or
// after the last input line, leaving the cursor at 1.
void VLScriptRun::sayuntilml() {
    QString buffer;
    const std::int64_t lineCount = std::int64_t(lines_.size());
    qsizetype from = position_ >= 1
                         ? qsizetype(std::min<std::int64_t>(position_ - 1, lineText_.length() + 1))
                         : 0;
    while (true) {
        const auto match = lineText_.find(p_[0], from);
        if (match) {
            buffer += lineText_.mid(from, match->first - from);
            position_ = match->first + 1;
            break;
        }
        buffer += lineText_.from(from);
        checkSize(buffer.size());
        if (currentLine_ >= lineCount || currentLine_ < 0) {
            position_ = 1;
            break;
        }
        buffer += u'\n';
        loadLine(currentLine_ + 1);
        from = 0;
    }
    appendOutput(trimmedIfOn(buffer));
}

// Finds the first match in the rest of the line and puts the cursor just behind it. ICU gives
// UTF-16 offsets within the rest, so restStartOffset turns them into a line offset and indexAt
// into a character index. A rest starting at offset 4 with a match ending at 3 in simple text puts
// the cursor at 8. Without a match the cursor stays.
std::optional<QString> VLScriptRun::takeNextMatch(const char16_t* patternText) {
    const auto pattern = compilePattern(QString::fromUtf16(patternText), UREGEX_CASE_INSENSITIVE);
    const QStringView subject = rest();
    const icu::UnicodeString text = vlunicode::alias(subject);
    auto matcher = matcherFor(*pattern, text);
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher->find(status)) {
        if (U_FAILURE(status))
            failMatch(status);
        return std::nullopt;
    }
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    const qsizetype restStart = restStartOffset();
    position_ = lineText_.indexAt(restStart + end) + 1;
    return subject.mid(start, end - start).toString();
}

void VLScriptRun::saynextword() {
    if (const auto word = takeNextMatch(u"\\w+"))
        appendOutput(trimmedIfOn(*word));
}

void VLScriptRun::saynextnumber() {
    if (const auto number = takeNextMatch(kNumberPattern))
        appendOutput(trimmedIfOn(*number));
}

void VLScriptRun::saydate() {
    const auto number = takeNextMatch(kNumberPattern);
    if (!number)
        return;
    // The number is read as seconds, or as milliseconds when the parameter is ms, and printed as
    // yyyy-MM-dd by SimpleDateFormat in ICU's default time zone.
    auto seconds = readDecimal(vlunicode::trimmedWhitespace(*number));
    if (!seconds)
        return;
    if (p_[0] == u"ms")
        *seconds /= 1000.0;
    const double milliseconds = *seconds * 1000.0;
    // Beyond what the calendar holds nothing is said.
    constexpr double kCalendarLimit = 8.64e15;
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > kCalendarLimit)
        return;
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"yyyy-MM-dd"), status);
    icu::UnicodeString text;
    if (U_SUCCESS(status))
        format.format(UDate(milliseconds), text, status);
    if (U_FAILURE(status))
        return;
    appendOutput(vlunicode::toQString(text));
}

void VLScriptRun::sayduration() {
    const auto number = takeNextMatch(kNumberPattern);
    if (!number)
        return;
    // Only an integer is accepted, so a decimal match says nothing. The unit defaults to s, and
    // hours and milliseconds are on only when their parameter reads as exactly 1.
    const auto value = vlunicode::readInt64(vlunicode::trimmedWhitespace(*number));
    if (!value)
        return;
    const QString unit = p_[0].isEmpty() ? QStringLiteral("s") : p_[0];
    const bool hours = vlunicode::readTrimmedInt64(p_[1]) == std::int64_t(1);
    const bool milliseconds = vlunicode::readTrimmedInt64(p_[2]) == std::int64_t(1);
    appendOutput(VLFormatterService::formatDuration(*value, unit, hours, milliseconds));
}

// Joins every match in the subject with the separator, a space by default. With a third parameter,
// the subject ends at that text's next occurrence from the cursor, and nothing is said when it is
// absent; without one, the subject is the rest of the line. The cursor does not move.
void VLScriptRun::sayregexp() {
    const QString separator = p_[1].isEmpty() ? QStringLiteral(" ") : p_[1];
    QStringView subject = rest();
    if (!p_[2].isEmpty()) {
        const std::int64_t length = lineText_.length();
        const qsizetype from = position_ >= 1 && position_ - 1 <= length ? qsizetype(position_ - 1)
                                                                         : qsizetype(length);
        const auto stop = lineText_.find(p_[2], from);
        if (!stop)
            return;
        subject = lineText_.mid(from, stop->first - from);
    }
    const auto pattern = compilePattern(p_[0], UREGEX_CASE_INSENSITIVE);
    const icu::UnicodeString text = vlunicode::alias(subject);
    auto matcher = matcherFor(*pattern, text);
    QString joined;
    bool first = true;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (!first)
            joined += separator;
        joined += trimmedIfOn(subject.mid(start, end - start));
        checkSize(joined.size());
        first = false;
    }
    // find also returns false on an error, so the status tells an error apart from the end of the
    // matches.
    if (U_FAILURE(status))
        failMatch(status);
    appendOutput(joined);
}

void VLScriptRun::sayoutput() {
    // The first field whose name matches with case ignored, in the order the fields were made.
    const auto* field = outputs_.lookupIgnoringCase(p_[0]);
    appendOutput(field ? field->value : QString());
}

// Makes the named field the target of appendOutput. A second parameter sets the field's value
// first; without one, an existing value is kept and later output appends to it.
void VLScriptRun::outputto() {
    if (!p_[1].isEmpty())
        outputs_.set(p_[0], p_[1]);
    outputName_ = p_[0];
}

void VLScriptRun::set() {
    outputs_.set(p_[0], p_[1]);
}

void VLScriptRun::debug() {
    // The switch takes effect even when no folder is available. debugFile_ then keeps its value,
    // and nothing is traced while it is empty.
    debugEnabled_ = p_[0].compare(u"on", Qt::CaseInsensitive) == 0;
    const auto folder = tagSourcesFolderPath();
    if (!folder)
        return;
    debugFile_ = *folder + vlscripttrace::fileName(p_[1]);
}

namespace VLWebSourceParser {

// Uses the first entry of the settings list whose key equals the name canonically. The user's
// stored value is compared, or the entry's default when the stored value is of the wrong kind for
// the entry's type. Numbers compare as 64-bit integers, and the value must read as one. For a bool
// setting, true matches only "true" and false matches anything else. An unknown type never
// matches.
bool settingEquals(const QString& name, const QString& value, const VLJSONValue& settings,
                   const VLJSONValue& userSettings) {
    if (name.isEmpty())
        return false;
    const VLJSONValue entries = settings.member(QStringLiteral("settings"));
    VLJSONValue entry;
    bool found = false;
    for (qsizetype k = 0; k < entries.count() && !found; ++k) {
        const VLJSONValue key = entries.element(k).member(QStringLiteral("key"));
        if (key.isString() && vlunicode::canonicallyEqual(key.plainText(), name)) {
            entry = entries.element(k);
            found = true;
        }
    }
    if (!found)
        return false;
    const QString type = entry.member(QStringLiteral("type")).plainText();
    const VLJSONValue stored = userSettings.member(name);
    const VLJSONValue fallback = entry.member(QStringLiteral("default"));
    if (type == u"string") {
        const VLJSONValue& effective = stored.isString() ? stored : fallback;
        return effective.isString() && vlunicode::canonicallyEqual(effective.plainText(), value);
    }
    if (type == u"number") {
        const auto numeric = [](const VLJSONValue& v) { return v.isNumber() || v.isBoolean(); };
        const VLJSONValue& effective = numeric(stored) ? stored : fallback;
        if (!numeric(effective))
            return false;
        const auto wanted = vlunicode::readInt64(value);
        const auto have = effective.integerValue();
        return wanted && have && *wanted == *have;
    }
    if (type == u"bool") {
        const VLJSONValue& effective = stored.isBoolean() ? stored : fallback;
        if (!effective.isBoolean())
            return false;
        return effective.boolean() ? value == u"true" : value != u"true";
    }
    return false;
}

}  // namespace VLWebSourceParser
