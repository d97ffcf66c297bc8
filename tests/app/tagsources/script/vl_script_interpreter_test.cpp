/*
 * Tests how the script interpreter splits its input into lines, substitutes %name% variables,
 * handles words it does not execute, and reports errors. The tests also check which output fields
 * a run leaves behind. Parameterized cases compare output() with an expected string, while the
 * ScriptRun tests inspect run.outputs directly or call VLWebSourceParser::substituteVariables on
 * their own. An address passed to runScript becomes a first field named CurrentUrl, and later
 * fields follow in the order they are first set.
 */
#include <gtest/gtest.h>

#include "app/tagsources/script/script_test_support.h"

namespace {

using velora_test::runScript;
using velora_test::ScriptCase;

// Carries no state; it only binds the shared body below to the Cases values.
class ScriptInterpreter : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptInterpreter, Output) {
    const ScriptCase& c = GetParam();
    EXPECT_EQ(runScript(QString::fromUtf8(c.script), QString::fromUtf8(c.input)).output(),
              QString::fromUtf8(c.expected));
}

// Error prefixes give the one-based script line and count blank lines: command_error_names_command
// has two empty lines before gotoline, so it reports L3. An unknown word gives a prefix with no
// command part.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptInterpreter,
    testing::Values(
        // Input lines: cut at line feeds, trailing carriage returns dropped, a final line feed
        // giving an empty last line.
        ScriptCase{"crlf", "trim \"off\"\ngotoline 2\nsayrest", "a\r\nb\r\r\nc", "b"},
        ScriptCase{"inner_cr_stays", "trim \"off\"\nsayrest", "a\rb\r", "a\rb"},
        ScriptCase{"final_line_feed", "gotoline -1\nsay \"[\"\nsayrest\nsay \"]\"", "a\n", "[]"},
        ScriptCase{"empty_input", "sayrest", "", ""},
        // Substitution: names looked up ignoring case, replaced exactly as written; unknown
        // names stay; values go in unchanged and are not scanned again.
        ScriptCase{"substitution", "set \"Artist\" \"AC/DC\"\nsay \"%artist%-%ARTIST%-%nope%\"", "",
                   "AC/DC-AC/DC-%nope%"},
        ScriptCase{"value_with_quotes", "set \"q\" \"a\\\"b\\\\c\"\nsay \"<%q%>\"", "",
                   "<a\"b\\c>"},
        ScriptCase{"not_rescanned", "set \"a\" \"%b%\"\nset \"b\" \"B\"\nsay \"%a%%b%\"", "",
                   "%b%B"},
        ScriptCase{"percent_runs", "set \"x\" \"1\"\nsay \"%%x%%\"", "", "%%x%%"},
        ScriptCase{"set_then_use", "set \"n\" \"3\"\nsay \"%n%\"", "", "3"},
        // Words accepted but not executed fail only when reached unmarked.
        ScriptCase{"marked_sayall", "if \"zzz\"\nsayall \"x\"\nendif\nsay \"ok\"", "abc", "ok"},
        ScriptCase{"unmarked_sayall", "say \"a\"\nsayall \"x\"", "",
                   "ERROR(L2): unknown command 'sayall'."},
        ScriptCase{"unmarked_exit", "exit", "", "ERROR(L1): unknown command 'exit'."},
        // An unquoting error ends the run with the routine's own message.
        ScriptCase{"unquote_error", "say \"a\"\\q", "",
                   "Invalid syntax: Unexpected character when unquoting"},
        ScriptCase{"command_error_names_command", "\n\ngotoline 7", "a",
                   "ERROR(L3/gotoline): line does not exist."}),
    [](const auto& info) { return std::string(info.param.name); });

// The address is stored in encoded form: the space becomes %20 and "ü" its UTF-8 bytes %C3%BC. It
// serves both as the first field and as a variable for substitution. Three fields result:
// CurrentUrl, the field written by say, and Z.
TEST(ScriptRun, CurrentUrlIsTheFirstFieldAndAVariable) {
    const QUrl url(QString::fromUtf8("https://example.org/a b?q=ü"));
    const auto run = runScript("say \"%CurrentUrl%\"\nset \"Z\" \"1\"", "", 0, url);
    ASSERT_FALSE(run.failed) << run.error;
    ASSERT_EQ(run.outputs.fields().size(), 3u);
    EXPECT_EQ(run.outputs.fields()[0].name, "CurrentUrl");
    EXPECT_EQ(run.outputs.fields()[0].value, "https://example.org/a%20b?q=%C3%BC");
    EXPECT_EQ(run.output(), "https://example.org/a%20b?q=%C3%BC");
    // Without an address no CurrentUrl variable exists, so the name stays as written.
    EXPECT_EQ(runScript("say \"%CurrentUrl%\"", "").output(), "%CurrentUrl%");
}

// A script of only a comment still yields the CurrentUrl field when an address is given. With
// neither an address nor commands, the outputs stay empty.
TEST(ScriptRun, EmptyScriptReturnsOnlyTheAddress) {
    const auto run = runScript("# nothing", "x", 0, QUrl("https://example.org/"));
    ASSERT_EQ(run.outputs.fields().size(), 1u);
    EXPECT_EQ(run.outputs.fields()[0].name, "CurrentUrl");
    EXPECT_TRUE(runScript("", "x").outputs.isEmpty());
}

// Field names are matched after canonical normalization, so "é" and "e" plus U+0301 are one field
// that keeps its first spelling and takes the last value. "b" keeps its first place although it is
// set again later.
TEST(ScriptRun, FieldsKeepTheirOrderAndCanonicalNamesAreOneField) {
    const auto run =
        runScript(QString::fromUtf8(
                      "set \"b\" \"1\"\nset \"é\" \"2\"\nset \"b\" \"3\"\nset \"e\u0301\" \"4\""),
                  "");
    ASSERT_EQ(run.outputs.fields().size(), 2u);
    EXPECT_EQ(run.outputs.fields()[0].name, "b");
    EXPECT_EQ(run.outputs.fields()[0].value, "3");
    EXPECT_EQ(run.outputs.fields()[1].name, QString::fromUtf8("é"));
    EXPECT_EQ(run.outputs.fields()[1].value, "4");
}

// Each %...% name is looked up ignoring case, so three spellings of "Name" all give "v".
TEST(ScriptRun, SubstituteVariablesLooksUpEachNameOnce) {
    VLScriptOutputs outputs;
    outputs.set("Name", "v");
    EXPECT_EQ(VLWebSourceParser::substituteVariables("%name%/%NAME%/%name%", outputs), "v/v/v");
    // "." of the pattern matches no line break, so a name cannot span one.
    EXPECT_EQ(VLWebSourceParser::substituteVariables("%na\nme%", outputs), "%na\nme%");
    // A lone percent sign with no closing partner on the same line is left as it is.
    EXPECT_EQ(VLWebSourceParser::substituteVariables("100% sure", outputs), "100% sure");
}

}  // namespace
