/*
 * Checks the script tokenizer through two helpers: commands flattens each token into
 * "line:nesting:command" text, and tokenizeError turns a thrown parser error into its localized
 * text, or "<no error>" when tokenizing succeeds. The cases cover canonical forms (quotes,
 * escapes, separators, comments, line endings), the offset added to line numbers, the errors and
 * the order in which they are found, and the shape of the command table of signatures.
 */
#include <gtest/gtest.h>

#include "app/tagsources/script/script_test_support.h"

namespace {

using velora_test::runScript;

// The offset goes straight to the tokenizer. The command field already holds the parameters joined
// by "|", so a whole statement reads like "1:0:say|\"x\"".
QStringList commands(const QString& script, std::uint64_t offset = 0) {
    QStringList out;
    for (const auto& token : VLWebSourceParser::tokenize(script, offset))
        out << QStringLiteral("%1:%2:%3")
                   .arg(token.lineNumber)
                   .arg(token.nesting)
                   .arg(token.command);
    return out;
}

// Only VLWebSourceParserError is caught, so any other exception propagates and fails the test.
// Returning "<no error>" rather than an empty string keeps a successful tokenize apart from an
// error with empty text.
QString tokenizeError(const QString& script, std::uint64_t offset = 0) {
    try {
        VLWebSourceParser::tokenize(script, offset);
    } catch (const VLWebSourceParserError& error) {
        return error.localizedDescription();
    }
    return QStringLiteral("<no error>");
}

struct CanonicalCase {
    const char* script;
    QStringList expected;
};

TEST(ScriptTokenizer, CanonicalForms) {
    const CanonicalCase cases[] = {
        {"say \"a, b\"", {"1:0:say|\"a\\x2c b\""}},
        {"say(\"a, b\")", {"1:0:say|\"a\\x2c b\""}},
        {"SAY \"x\"", {"1:0:SAY|\"x\""}},
        {"say \"a|b(c)\"", {"1:0:say|\"a\\x7cb\\x28c\\x29\""}},
        {"say \"q\\\"t\\tb\\\\n\\q\"", {"1:0:say|\"q\\x22t\\x09b\\x5cn\\\\q\""}},
        {"say \"#/;\" # comment", {"1:0:say|\"#/;\""}},
        {"say \"x\" / comment\n/ only a comment\n\n", {"1:0:say|\"x\""}},
        {"findline,  \"a\" , 2 1", {"1:0:findline|\"a\"|2|1"}},
        {"say \"a\"; say \"b\"\r\nsay \"c\"", {"1:0:say|\"a\"", "1:0:say|\"b\"", "2:0:say|\"c\""}},
        // A quote left open on the last line is kept as it is.
        {"say \"open", {"1:0:say|\"open"}},
        {"say \"é\" ", {"1:0:say|\"é\""}},
        {"", {}},
        {"# nothing\n\n   \n", {}},
        {"if \"a\"\nif \"b\"\nsay \"c\"\nendif\nelse\nendif\nsay \"d\"",
         {"1:1:if|\"a\"", "2:2:if|\"b\"", "3:2:say|\"c\"", "4:2:endif", "5:1:else", "6:1:endif",
          "7:0:say|\"d\""}},
    };
    // Streaming the script into the failure message names the failing case, since one loop checks
    // them all.
    for (const auto& c : cases)
        EXPECT_EQ(commands(QString::fromUtf8(c.script)), c.expected) << c.script;
}

TEST(ScriptTokenizer, LineOffsetCountsIntoEveryLineNumber) {
    // With offset 10 the first line reads 11 and the third 13: the offset is added to each 1-based
    // line number, and blank lines still count.
    EXPECT_EQ(commands("say \"a\"\n\nsay \"b\"", 10),
              QStringList({"11:0:say|\"a\"", "13:0:say|\"b\""}));
    EXPECT_EQ(tokenizeError("say \"a\"\n\ngotoline", 10), "ERROR(L13): parameter 1 missing.");
}

TEST(ScriptTokenizer, StatementAtTheEndIsKeptWhateverTheTextEndsWith) {
    // A lone carriage return neither ends a statement nor is it a line break here: the last
    // statement is still made a token.
    EXPECT_EQ(commands("say \"a\"\r"), QStringList({"1:0:say|\"a\""}));
    // The output of the run also shows that the trailing carriage return does not reach the text
    // that say prints.
    EXPECT_EQ(runScript("say \"a\"\r", "").output(), "a");
    EXPECT_EQ(commands("say \"a\"\nsay \"b\""), QStringList({"1:0:say|\"a\"", "2:0:say|\"b\""}));
}

TEST(ScriptTokenizer, Errors) {
    // Each case expects the first error found. 99999999999999999999 exceeds any 64-bit integer and
    // counts as not numeric, a quoted number is not numeric either, and the unclosed if is found
    // only after the last line, so its message carries no line number.
    const std::pair<const char*, const char*> cases[] = {
        {"say \"a\nb\"", "ERROR(L1): end of line in quote."},
        {"say \"a\"\nsay \"b\r\nc\"", "ERROR(L2): end of line in quote."},
        // A tab is dropped, gluing the word to its parameter.
        {"say\t\"a\"", "ERROR(L1): unknown command 'say\"a\"'."},
        {"Bogus 1", "ERROR(L1): unknown command 'bogus'."},
        {"gotoline", "ERROR(L1): parameter 1 missing."},
        {"sayas \"a\"", "ERROR(L1): parameter 2 missing."},
        {"sayrest \"x\"", "ERROR(L1): parameter 1 is unexpected."},
        {"moveline x", "ERROR(L1): parameter 1 is not numeric."},
        {"moveline \"1\"", "ERROR(L1): parameter 1 is not numeric."},
        {"moveline 99999999999999999999", "ERROR(L1): parameter 1 is not numeric."},
        {"findline \"a\" 1 x", "ERROR(L1): parameter 3 is not numeric."},
        {"say x", "ERROR(L1): parameter 1 is not a string."},
        {"else", "ERROR(L1): command 'else' without 'if'."},
        {"if \"a\"\nelse\nelse\nendif", "ERROR(L3): command 'else' without 'if'."},
        {"endif", "ERROR(L1): command 'endif' without 'if'."},
        {"say \"a\"\nif \"a\"", "ERROR: incomplete 'if' commands found."},
        // Splitting comes before the table tests, the table tests before the nesting.
        {"bogus\nsay \"a\n\"", "ERROR(L2): end of line in quote."},
        {"endif\nbogus", "ERROR(L2): unknown command 'bogus'."},
    };
    for (const auto& [script, expected] : cases)
        EXPECT_EQ(tokenizeError(script), expected) << script;
}

TEST(ScriptTokenizer, FifthAndSixthParametersAreNotTested) {
    // The signature of json_select_many is "SSssnn". x and y sit in the two n places yet pass, so
    // only the first four places are tested.
    EXPECT_EQ(tokenizeError("json_select_many \"a\" \"b\" \"c\" \"d\" x y"), "<no error>");
}

TEST(ScriptTokenizer, CommandTableHasEverySignatureAtSixCharacters) {
    const auto& table = VLWebSourceParser::commandTable();
    // There are 63 commands, each signature padded with spaces to six characters. sayrest takes no
    // parameter and is all spaces, which matches its "parameter 1 is unexpected" error.
    EXPECT_EQ(table.size(), 63);
    for (auto it = table.begin(); it != table.end(); ++it) EXPECT_EQ(it->size(), 6) << it.key();
    EXPECT_EQ(table.value("json_select_many"), "SSssnn");
    EXPECT_EQ(table.value("sayrest"), "      ");
}

}  // namespace
