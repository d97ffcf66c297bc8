// The state of one script run and its commands. Internal to the interpreter: the commands are
// members, spread over one source file per group (cursor and line, conditions and output, JSON
// and loops), and the dispatch loop lives in vl_script_run.cpp.
#pragma once

#include <unicode/regex.h>
#include <QString>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "tagsources/script/vl_json_value.h"
#include "tagsources/script/vl_script_line.h"
#include "tagsources/script/vl_script_outputs.h"
#include "tagsources/script/vl_web_source_parser.h"

class VLScriptRun {
public:
    VLScriptRun(const QString& input, std::vector<VLWebSourceParser::Token> tokens,
                const VLJSONValue& settings, const VLJSONValue& userSettings, const QUrl& url,
                const VLScriptRunOptions& options);

    VLScriptOutputs execute();

    using Command = void (VLScriptRun::*)();

private:
    using Code = VLWebSourceParserError::Code;

    // Dispatch.
    void pass();
    void markConditionalBlock(bool condition);
    void clearMarksAtEndif();
    void checkBudget();
    [[noreturn]] void fail(Code code) const;
    [[noreturn]] void failLimit() const;
    // Fails the run when a text of that many UTF-16 units would pass the size limit.
    void checkSize(qsizetype units) const;
    void appendOutput(const QString& text);
    QString trimmedIfOn(QStringView text) const;

    // The rest of the current line from the cursor; empty when the cursor is off the line.
    QStringView rest() const;
    qsizetype restStartOffset() const;
    void loadLine(std::int64_t number);
    void setLineText(QString text);

    // Regular expressions, with the run's budget watched while they match.
    std::shared_ptr<const icu::RegexPattern> compilePattern(const QString& pattern,
                                                            uint32_t flags) const;
    std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern,
                                                  const icu::UnicodeString& input) const;
    // A match that failed: the budget, a regular-expression limit, or ICU's own error.
    [[noreturn]] void failMatch(UErrorCode status) const;
    static UBool matchCallback(const void* context, int32_t steps);

    // Trace.
    void traceBefore();
    void traceAfter();
    void writeTrace(const QString& text);

    // Cursor and line.
    void gotoline();
    void moveline();
    void findline();
    void findlinenocase();
    void findlineWith(bool ignoringCase);
    void joinlines();
    void joinuntil();
    void joinFollowing(std::int64_t count);
    void gotochar();
    void movechar();
    void findinline();
    void skipchars();
    void replace();
    void regexpreplace();
    void killtag();
    void unspace();

    // Conditions, output and variables.
    void ifText();
    void ifNumber();
    void ifNothing();
    bool evaluateCondition() const;
    void say();
    void saynewline();
    void saynchars();
    void sayuntil();
    void sayrest();
    void sayuntilml();
    void saynextword();
    void saynextnumber();
    void saydate();
    void sayduration();
    void sayregexp();
    void sayoutput();
    void outputto();
    void set();
    void debug();
    void nothing();
    // The first match of a fixed pattern from the cursor on; the cursor moves behind it.
    std::optional<QString> takeNextMatch(const char16_t* pattern);

    // JSON and loops.
    void json();
    void jsonSelect();
    void jsonSelectObject();
    void jsonUnselectObject();
    void jsonSelectArray();
    void jsonSelectMany();
    void jsonSelectManyCount();
    void jsonForeach();
    void jsonForeachReverse();
    void startForeach(bool reverse);
    void jsonForeachEnd();
    void jsonForeachCounter();
    void trim();
    void doCommand();
    void whileCommand();
    const VLJSONValue& currentItem() const;
    void setJsonLine(QString text);

    static const QHash<QString, Command>& dispatchTable();

    // What a token's pieces give before substitution: worked out once, when first reached.
    struct PreparedToken {
        bool ready = false;
        QString name;
        std::array<QString, 6> unquoted;
        std::array<bool, 6> hasPercent{};
    };
    const PreparedToken& prepared(std::int64_t index);
    static QString nameOf(const VLWebSourceParser::Token& token);

    // Inputs.
    const QString& input_;
    const VLJSONValue& settings_;
    const VLJSONValue& userSettings_;
    const VLScriptRunOptions options_;

    // Run state.
    std::vector<VLWebSourceParser::Token> tokens_;
    std::vector<PreparedToken> prepared_;
    std::vector<QString> names_;  // each token's lower-cased command word
    std::vector<char> skip_;
    std::int64_t pc_ = 0;
    std::vector<QString> lines_;
    std::int64_t currentLine_ = 1;
    VLScriptLine lineText_;
    std::int64_t position_ = 1;
    VLScriptOutputs outputs_;
    QString outputName_ = QStringLiteral("Output");
    QString conditionText_;
    bool trimOutput_ = true;
    bool debugEnabled_ = false;
    std::optional<QString> debugFile_;

    std::optional<VLJSONValue> jsonRoot_;
    std::optional<VLJSONValue> jsonCurrent_;
    std::vector<VLJSONValue> selectStack_;
    std::optional<VLJSONValue> foreachArray_;
    std::vector<QString> foreachKeys_;
    std::vector<std::int64_t> foreachStarts_;
    std::vector<std::int64_t> foreachIndexes_;
    std::vector<int> foreachReverse_;
    std::vector<VLJSONValue> foreachParents_;
    std::vector<std::int64_t> foreachCounters_;
    std::int64_t doIndex_ = 0;
    std::int64_t whileCount_ = 0;

    // The command under execution.
    QString name_;
    std::array<QString, 6> p_;
    std::uint64_t line_ = 0;
    bool finished_ = false;

    // Budget.
    std::uint64_t passes_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    mutable bool budgetHit_ = false;
};
