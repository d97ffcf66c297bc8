// The interpreter: the start of a run, the dispatch loop with parameter evaluation and
// substitution, the skip marks of the if-blocks, the debug trace and the run's budget.
#include "tagsources/script/vl_script_run.h"

#include <QHash>

#include "actions/vl_migration.h"
#include "base/vl_unicode.h"
#include "format/vl_regular_expression.h"
#include "tagsources/script/vl_script_trace.h"

namespace {

// The input cut at every line feed, each piece without its trailing carriage returns.
std::vector<QString> splitLines(const QString& input) {
    // Always returns at least one line, an empty one for empty input, which the constructor relies
    // on when it reads lines_.front(). "a\r\nb\n" gives "a", "b" and "".
    std::vector<QString> lines;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = input.indexOf(u'\n', start);
        qsizetype last = end < 0 ? input.size() : end;
        qsizetype cut = last;
        while (cut > start && input[cut - 1] == u'\r') --cut;
        lines.push_back(input.mid(start, cut - start));
        if (end < 0)
            break;
        start = end + 1;
    }
    return lines;
}

// Every double quote at either end removed.
QString stripQuotes(const QString& piece) {
    // "\"\"x\"" gives x.
    qsizetype first = 0;
    qsizetype last = piece.size();
    while (first < last && piece[first] == u'"') ++first;
    while (last > first && piece[last - 1] == u'"') --last;
    return piece.mid(first, last - first);
}

QString traceLabel(const QString& label) {
    // Pads the label to 15 characters so the values line up in the trace.
    return label.leftJustified(15, u' ') + QStringLiteral(": ");
}

}  // namespace

// prepared_ and skip_ get one slot per token. names_ is filled at once because
// markConditionalBlock looks at the names of tokens that have not run yet. CurrentUrl is set
// before any command runs, so a script can read it as %CurrentUrl%.
VLScriptRun::VLScriptRun(const QString& input, std::vector<VLWebSourceParser::Token> tokens,
                         const VLJSONValue& settings, const VLJSONValue& userSettings,
                         const QUrl& url, const VLScriptRunOptions& options)
    : input_(input),
      settings_(settings),
      userSettings_(userSettings),
      options_(options),
      tokens_(std::move(tokens)),
      prepared_(tokens_.size()),
      skip_(tokens_.size(), 0),
      lines_(splitLines(input)) {
    names_.reserve(tokens_.size());
    for (const auto& token : tokens_) names_.push_back(nameOf(token));
    lineText_.assign(lines_.front());
    if (!url.isEmpty())
        outputs_.set(QStringLiteral("CurrentUrl"), url.toString(QUrl::FullyEncoded));
}

// The command name is the text before the first bar, lowercased, so dispatch ignores case:
// "SayUntil|x" gives "sayuntil".
QString VLScriptRun::nameOf(const VLWebSourceParser::Token& token) {
    const qsizetype bar = token.command.indexOf(u'|');
    return vlunicode::lowercased(bar < 0 ? QStringView(token.command)
                                         : QStringView(token.command).first(bar));
}

// Runs one token per pass. A jumping command sets pc_ to the token before its target, because the
// increment follows. finished_ stops the loop at once, as does running past the last token.
// outputs_ is moved out, so the run is left without its fields.
VLScriptOutputs VLScriptRun::execute() {
    deadline_ = std::chrono::steady_clock::now() + options_.maxDuration;
    while (!finished_ && pc_ >= 0 && pc_ < std::int64_t(tokens_.size())) {
        pass();
        if (finished_)
            break;
        ++pc_;
    }
    return std::move(outputs_);
}

// Splits and unquotes a token's parameters only on its first run, so loops reuse the cached form.
// Empty pieces are dropped, which makes x the first parameter of "say||x". Pieces beyond the sixth
// parameter are ignored.
const VLScriptRun::PreparedToken& VLScriptRun::prepared(std::int64_t index) {
    PreparedToken& entry = prepared_[std::size_t(index)];
    if (entry.ready)
        return entry;
    const QStringList pieces = tokens_[std::size_t(index)].command.split(u'|', Qt::SkipEmptyParts);
    entry.name = names_[std::size_t(index)];
    for (qsizetype k = 1; k < pieces.size() && k <= 6; ++k) {
        // A piece that cannot be unquoted ends the run with the routine's own error.
        entry.unquoted[std::size_t(k - 1)] = VLMigration::unquote(stripQuotes(pieces[k]));
        entry.hasPercent[std::size_t(k - 1)] = entry.unquoted[std::size_t(k - 1)].contains(u'%');
    }
    entry.ready = true;
    return entry;
}

// Variables are substituted on every pass because fields change between passes. endif is handled
// before the skip test, so a marked endif still clears its marks. A marked command runs nothing
// and writes no trace. After an if-command, its condition marks which tokens of its block to skip.
void VLScriptRun::pass() {
    const VLWebSourceParser::Token& token = tokens_[std::size_t(pc_)];
    line_ = token.lineNumber;
    name_ = names_[std::size_t(pc_)];
    checkBudget();
    const PreparedToken& entry = prepared(pc_);
    for (std::size_t k = 0; k < 6; ++k) {
        p_[k] = entry.hasPercent[k]
                    ? VLWebSourceParser::substituteVariables(entry.unquoted[k], outputs_)
                    : entry.unquoted[k];
        checkSize(p_[k].size());
    }
    if (name_ == u"endif") {
        clearMarksAtEndif();
        return;
    }
    if (skip_[std::size_t(pc_)])
        return;
    traceBefore();
    const auto command = dispatchTable().constFind(name_);
    if (command == dispatchTable().constEnd())
        throw VLWebSourceParserError::withText(Code::unknownCommand, line_, name_);
    (this->*(*command))();
    // A command that ended the run gets no trace and no condition handling.
    if (finished_)
        return;
    traceAfter();
    if (name_.startsWith(u"if")) {
        markConditionalBlock(evaluateCondition());
        conditionText_.clear();
    }
}

// Walks back to the script's start and clears the marks of every token with the endif's nesting
// value, so a block a loop returns to is tested afresh.
void VLScriptRun::clearMarksAtEndif() {
    const std::uint64_t nesting = tokens_[std::size_t(pc_)].nesting;
    for (std::int64_t k = pc_; k >= 0; --k) {
        if (tokens_[std::size_t(k)].nesting == nesting)
            skip_[std::size_t(k)] = 0;
    }
}

// Marks from the token after the if up to the first endif of the same level, or to the script's
// end without one. With a true condition, tokens before the else run and those after it are
// marked; a false condition does the opposite, since condition == pastElse then holds only before
// the else.
void VLScriptRun::markConditionalBlock(bool condition) {
    const std::uint64_t nesting = tokens_[std::size_t(pc_)].nesting;
    bool pastElse = false;
    for (std::size_t k = std::size_t(pc_) + 1; k < tokens_.size(); ++k) {
        const bool sameLevel = tokens_[k].nesting == nesting;
        if (sameLevel && names_[k] == u"endif") {
            skip_[k] = 1;
            return;
        }
        if (sameLevel && names_[k] == u"else") {
            // Every else of this level is passed over, whichever way the condition went.
            skip_[k] = 1;
            pastElse = true;
            continue;
        }
        // A true condition skips what follows its else; a false one what precedes it.
        if (condition == pastElse)
            skip_[k] = 1;
    }
}

// The pass count bounds every run. The clock is read only on passes 1, 257, 513 and so on, to keep
// the check cheap.
void VLScriptRun::checkBudget() {
    ++passes_;
    if (passes_ > options_.maxPasses)
        failLimit();
    if ((passes_ & 0xFF) == 1 && std::chrono::steady_clock::now() > deadline_)
        failLimit();
}

void VLScriptRun::fail(Code code) const {
    throw VLWebSourceParserError::withText(code, line_, name_);
}

void VLScriptRun::failLimit() const {
    throw VLWebSourceParserError::withText(Code::runLimitExceeded, line_, name_);
}

// The limit is in bytes while QString sizes are in 2-byte UTF-16 units, so 1000 bytes allow 500
// units.
void VLScriptRun::checkSize(qsizetype units) const {
    if (units > options_.maxTextBytes / qsizetype(sizeof(QChar)))
        failLimit();
}

// Output goes to the field named by outputName_, which is created empty on first use. The combined
// size is checked before anything is appended.
void VLScriptRun::appendOutput(const QString& text) {
    QString& value = outputs_.valueFor(outputName_);
    checkSize(value.size() + text.size());
    value += text;
}

QString VLScriptRun::trimmedIfOn(QStringView text) const {
    if (!trimOutput_)
        return text.toString();
    // Horizontal white space only: line breaks stay.
    const auto horizontal = [](char32_t c) {
        return c == u'\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
    };
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last) {
        const char32_t c = QChar::isHighSurrogate(text[first].unicode()) && first + 1 < last
                               ? QChar::surrogateToUcs4(text[first], text[first + 1])
                               : text[first].unicode();
        if (!horizontal(c))
            break;
        first += c > 0xFFFF ? 2 : 1;
    }
    while (last > first) {
        const char32_t c = QChar::isLowSurrogate(text[last - 1].unicode()) && last - 2 >= first
                               ? QChar::surrogateToUcs4(text[last - 2], text[last - 1])
                               : text[last - 1].unicode();
        if (!horizontal(c))
            break;
        last -= c > 0xFFFF ? 2 : 1;
    }
    return text.mid(first, last - first).toString();
}

// Empty when the cursor is before 1 or more than one past the end. At exactly one past the end, it
// is an empty view at the end of the text.
QStringView VLScriptRun::rest() const {
    if (position_ < 1 || position_ - 1 > lineText_.length())
        return {};
    return lineText_.from(qsizetype(position_ - 1));
}

// Works like rest: a cursor off the line maps to the end of the text.
qsizetype VLScriptRun::restStartOffset() const {
    if (position_ < 1 || position_ - 1 > lineText_.length())
        return lineText_.text().size();
    return lineText_.offset(qsizetype(position_ - 1));
}

// number is 1-based, and the cursor is not moved here.
void VLScriptRun::loadLine(std::int64_t number) {
    currentLine_ = number;
    lineText_.assign(lines_[std::size_t(number - 1)]);
}

void VLScriptRun::setLineText(QString text) {
    checkSize(text.size());
    lineText_.assign(std::move(text));
}

std::shared_ptr<const icu::RegexPattern> VLScriptRun::compilePattern(const QString& pattern,
                                                                     uint32_t flags) const {
    UErrorCode status = U_ZERO_ERROR;
    auto compiled = vlregex::compile(pattern, flags, status);
    if (!compiled)
        throw VLWebSourceParserError::invalidInput(
            line_, name_, QString::fromStdString(VLRegexError(pattern, status).what()));
    return compiled;
}

// ICU calls this while a match runs; returning false stops the match with an error. budgetHit_
// lets failMatch report that stop as the run's limit instead of a regex error.
UBool VLScriptRun::matchCallback(const void* context, int32_t) {
    const auto* run = static_cast<const VLScriptRun*>(context);
    if (std::chrono::steady_clock::now() > run->deadline_) {
        run->budgetHit_ = true;
        return false;
    }
    return true;
}

std::unique_ptr<icu::RegexMatcher> VLScriptRun::matcherFor(const icu::RegexPattern& pattern,
                                                           const icu::UnicodeString& input) const {
    UErrorCode status = U_ZERO_ERROR;
    auto matcher = vlregex::limitedMatcher(pattern, input, status);
    if (matcher)
        matcher->setMatchCallback(&VLScriptRun::matchCallback, this, status);
    if (!matcher || U_FAILURE(status))
        failMatch(status);
    return matcher;
}

// Three cases, checked in order: the deadline was hit, vlregex reports a limit error, or some
// other ICU error occurred, which is reported by its name.
void VLScriptRun::failMatch(UErrorCode status) const {
    if (budgetHit_)
        failLimit();
    const QString errorName = QString::fromLatin1(u_errorName(status));
    if (vlregex::isLimitError(status))
        throw VLWebSourceParserError::invalidInput(
            line_, name_,
            QStringLiteral("Regular expression stopped at its limit (") + errorName + u')');
    throw VLWebSourceParserError::invalidInput(line_, name_, errorName);
}

void VLScriptRun::traceBefore() {
    if (!debugEnabled_ || !debugFile_)
        return;
    QString text = QStringLiteral("\n") + traceLabel(QStringLiteral("Script-Line")) +
                   QString::number(line_) + u'\n' + traceLabel(QStringLiteral("Command")) + name_ +
                   u'\n';
    // Only the first three parameters are traced.
    for (int k = 0; k < 3; ++k) {
        if (!p_[std::size_t(k)].isEmpty())
            text += traceLabel(QStringLiteral("Parameter %1").arg(k + 1)) + u'>' +
                    p_[std::size_t(k)] + QStringLiteral("<\n");
    }
    writeTrace(text);
}

void VLScriptRun::traceAfter() {
    if (!debugEnabled_ || !debugFile_)
        return;
    const QString* current = outputs_.find(outputName_);
    QString text = QStringLiteral("\n") + traceLabel(QStringLiteral("Output")) + u'>' +
                   (current ? *current : QString()) + QStringLiteral("<\n");
    for (const auto& field : outputs_.fields())
        text += traceLabel(field.name) + u'>' + field.value + QStringLiteral("<\n");
    text += QStringLiteral("Line and position:\n") + lineText_.text() + u'\n';
    // The caret under the cursor; a cursor far off the line is shown just behind its end.
    const std::int64_t spaces =
        std::clamp<std::int64_t>(position_ - 1, 0, std::int64_t(lineText_.length()) + 1);
    text += QString(qsizetype(spaces), u' ') + QStringLiteral("^\n") + QString(60, u'-') + u'\n';
    writeTrace(text);
}

void VLScriptRun::writeTrace(const QString& text) {
    vlscripttrace::append(*debugFile_, text.toUtf8());
}

// Keys are the lowercased names made by nameOf. Several names share a handler: if and ifnot,
// ifgreater and ifless, the four output and var conditions, and json_foreach_end and
// json_foreach_continue. evaluateCondition tells the conditions apart by name_.
const QHash<QString, VLScriptRun::Command>& VLScriptRun::dispatchTable() {
    static const QHash<QString, Command> table{
        {QStringLiteral("gotoline"), &VLScriptRun::gotoline},
        {QStringLiteral("moveline"), &VLScriptRun::moveline},
        {QStringLiteral("findline"), &VLScriptRun::findline},
        {QStringLiteral("findlinenocase"), &VLScriptRun::findlinenocase},
        {QStringLiteral("joinlines"), &VLScriptRun::joinlines},
        {QStringLiteral("joinuntil"), &VLScriptRun::joinuntil},
        {QStringLiteral("gotochar"), &VLScriptRun::gotochar},
        {QStringLiteral("movechar"), &VLScriptRun::movechar},
        {QStringLiteral("findinline"), &VLScriptRun::findinline},
        {QStringLiteral("skipchars"), &VLScriptRun::skipchars},
        {QStringLiteral("replace"), &VLScriptRun::replace},
        {QStringLiteral("regexpreplace"), &VLScriptRun::regexpreplace},
        {QStringLiteral("killtag"), &VLScriptRun::killtag},
        {QStringLiteral("unspace"), &VLScriptRun::unspace},
        {QStringLiteral("if"), &VLScriptRun::ifText},
        {QStringLiteral("ifnot"), &VLScriptRun::ifText},
        {QStringLiteral("ifgreater"), &VLScriptRun::ifNumber},
        {QStringLiteral("ifless"), &VLScriptRun::ifNumber},
        {QStringLiteral("ifoutput"), &VLScriptRun::ifNothing},
        {QStringLiteral("ifnotoutput"), &VLScriptRun::ifNothing},
        {QStringLiteral("ifvar"), &VLScriptRun::ifNothing},
        {QStringLiteral("ifnotvar"), &VLScriptRun::ifNothing},
        {QStringLiteral("else"), &VLScriptRun::nothing},
        {QStringLiteral("say"), &VLScriptRun::say},
        {QStringLiteral("saynewline"), &VLScriptRun::saynewline},
        {QStringLiteral("saynchars"), &VLScriptRun::saynchars},
        {QStringLiteral("sayuntil"), &VLScriptRun::sayuntil},
        {QStringLiteral("sayuntilml"), &VLScriptRun::sayuntilml},
        {QStringLiteral("sayrest"), &VLScriptRun::sayrest},
        {QStringLiteral("saynextword"), &VLScriptRun::saynextword},
        {QStringLiteral("saynextnumber"), &VLScriptRun::saynextnumber},
        {QStringLiteral("saydate"), &VLScriptRun::saydate},
        {QStringLiteral("sayduration"), &VLScriptRun::sayduration},
        {QStringLiteral("sayregexp"), &VLScriptRun::sayregexp},
        {QStringLiteral("sayoutput"), &VLScriptRun::sayoutput},
        {QStringLiteral("outputto"), &VLScriptRun::outputto},
        {QStringLiteral("set"), &VLScriptRun::set},
        {QStringLiteral("debug"), &VLScriptRun::debug},
        {QStringLiteral("json"), &VLScriptRun::json},
        {QStringLiteral("json_select"), &VLScriptRun::jsonSelect},
        {QStringLiteral("json_select_object"), &VLScriptRun::jsonSelectObject},
        {QStringLiteral("json_unselect_object"), &VLScriptRun::jsonUnselectObject},
        {QStringLiteral("json_select_array"), &VLScriptRun::jsonSelectArray},
        {QStringLiteral("json_select_many"), &VLScriptRun::jsonSelectMany},
        {QStringLiteral("json_select_many_count"), &VLScriptRun::jsonSelectManyCount},
        {QStringLiteral("json_foreach"), &VLScriptRun::jsonForeach},
        {QStringLiteral("json_foreach_reverse"), &VLScriptRun::jsonForeachReverse},
        {QStringLiteral("json_foreach_end"), &VLScriptRun::jsonForeachEnd},
        {QStringLiteral("json_foreach_continue"), &VLScriptRun::jsonForeachEnd},
        {QStringLiteral("json_foreach_counter"), &VLScriptRun::jsonForeachCounter},
        {QStringLiteral("trim"), &VLScriptRun::trim},
        {QStringLiteral("do"), &VLScriptRun::doCommand},
        {QStringLiteral("while"), &VLScriptRun::whileCommand},
    };
    return table;
}

namespace VLWebSourceParser {

// Runs in two passes: first the placeholders are collected, and those naming no field are dropped;
// then they are replaced. With a field a of value 1, "%a% and %b%" becomes "1 and %b%". Names are
// looked up with case ignored.
QString substituteVariables(const QString& text, const VLScriptOutputs& outputs) {
    // The names of the non-overlapping matches of "%(.+?)%": at least one character, no line
    // break (the pattern's "." matches none), each name with its value when it is a field.
    struct Name {
        QString placeholder;  // "%name%" as written
        const QString* value;
    };
    std::vector<Name> names;
    const auto isBreak = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
    };
    for (qsizetype i = text.indexOf(u'%'); i >= 0 && i < text.size();) {
        qsizetype j = i + 1;
        bool found = false;
        for (; j < text.size() && !isBreak(text[j]); ++j) {
            // A closing % needs at least one character between, as in "(.+?)". So "%%x%" gives the
            // placeholder "%%x%" with the name "%x".
            if (j >= i + 2 && text[j] == u'%') {
                found = true;
                break;
            }
        }
        if (!found) {
            i = text.indexOf(u'%', i + 1);
            continue;
        }
        const QString placeholder = text.mid(i, j - i + 1);
        const bool known = std::any_of(names.begin(), names.end(), [&](const Name& name) {
            return name.placeholder == placeholder;
        });
        if (!known) {
            const auto* field = outputs.lookupIgnoringCase(text.mid(i + 1, j - i - 1));
            names.push_back(Name{placeholder, field ? &field->value : nullptr});
        }
        // The search resumes after the closing %, so matches never overlap: in "%a%b%" only "%a%"
        // is taken.
        i = text.indexOf(u'%', j + 1);
    }
    std::erase_if(names, [](const Name& name) { return name.value == nullptr; });
    if (names.empty())
        return text;
    // One pass over the text as written: inserted values are not scanned again.
    QString out;
    for (qsizetype i = 0; i < text.size();) {
        const Name* hit = nullptr;
        if (text[i] == u'%') {
            for (const Name& name : names) {
                if (QStringView(text).mid(i).startsWith(name.placeholder)) {
                    hit = &name;
                    break;
                }
            }
        }
        if (hit) {
            out += *hit->value;
            i += hit->placeholder.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Tokenizes the script, passing lineOffset to tokenize, and runs it once on the input.
VLScriptOutputs run(const QString& input, const QString& script, const VLJSONValue& settings,
                    const VLJSONValue& userSettings, std::uint64_t lineOffset, const QUrl& url,
                    const VLScriptRunOptions& options) {
    std::vector<Token> tokens = tokenize(script, lineOffset);
    VLScriptRun state(input, std::move(tokens), settings, userSettings, url, options);
    return state.execute();
}

}  // namespace VLWebSourceParser
