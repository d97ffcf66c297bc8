/*
 * Checks the line and character cursor commands of the script interpreter by running each script
 * on a given input and comparing the text the run outputs with an expected string. Each ScriptCase
 * carries a name, a script, an input and the expected output, and one parameterized test body runs
 * every case, so adding a case only takes a new entry in a value list. The Lines suite covers
 * gotoline, moveline, findline and the join commands. The Characters suite covers character moves,
 * in-line searches, skipping, replacing, tag removal and space stripping. A failing command is
 * expected to end the run with an error naming its one-based script line and the command.
 */
#include <gtest/gtest.h>

#include "app/tagsources/script/script_test_support.h"

namespace {

using velora_test::runScript;
using velora_test::ScriptCase;

// Holds no state of its own: it exists so that both suites below can share one parameterized body
// under different instance prefixes.
class ScriptCursorCommands : public testing::TestWithParam<ScriptCase> {};

// Each case uses runScript with only a script and an input, leaving its other arguments at their
// defaults.
TEST_P(ScriptCursorCommands, Output) {
    const ScriptCase& c = GetParam();
    // Script, input and expected text are decoded as UTF-8, so cases can hold combining marks such
    // as "e" followed by U+0301.
    EXPECT_EQ(runScript(QString::fromUtf8(c.script), QString::fromUtf8(c.input)).output(),
              QString::fromUtf8(c.expected));
}

// gotoline counts from 1, and negative numbers count back from the last line, so -1 on "a\nb\nc"
// gives "c" while 0, 4 and -4 all fail. moveline fails when it lands on an empty line or past the
// text unless its second argument is 1. Counts near the 64-bit limits must not wrap: after two
// moves beyond the end, a huge negative move still fails at L3. joinlines 0 joins every following
// line, so "2345" remains and a later gotoline 3 fails. The joined text comes from the unedited
// lines, so a replaced "1" reappears.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptCursorCommands,
    testing::Values(
        ScriptCase{"gotoline_last", "gotoline -1\nsayrest", "a\nb\nc", "c"},
        ScriptCase{"gotoline_zero", "gotoline 0", "a", "ERROR(L1/gotoline): line does not exist."},
        ScriptCase{"gotoline_beyond", "gotoline 4", "a\nb\nc",
                   "ERROR(L1/gotoline): line does not exist."},
        ScriptCase{"gotoline_before_first", "gotoline -4", "a\nb\nc",
                   "ERROR(L1/gotoline): line does not exist."},
        ScriptCase{"gotoline_huge_negative", "gotoline -9223372036854775808", "a",
                   "ERROR(L1/gotoline): line does not exist."},
        ScriptCase{"moveline_onto_empty", "moveline 1", "a\n\nb",
                   "ERROR(L1/moveline): line does not exist."},
        ScriptCase{"moveline_onto_empty_allowed", "moveline 1 1\nmoveline 1\nsayrest", "a\n\nb",
                   "b"},
        ScriptCase{"moveline_past_end_allowed", "moveline 5 1\nsay \"[\"\nsayrest\nsay \"]\"",
                   "a\nb", "[]"},
        ScriptCase{"moveline_saturates",
                   "moveline 9223372036854775807 1\nmoveline 9 1\nmoveline "
                   "-9223372036854775807",
                   "a", "ERROR(L3/moveline): line does not exist."},
        ScriptCase{"findline_backward_from_first", "findline \"x\" -1\nsayrest", "x1\nx2\nx3",
                   "x3"},
        ScriptCase{"findline_counts_current", "findline \"x\" 2\nsayrest", "x1\ny\nx2\nx3", "x2"},
        ScriptCase{"findline_not_found_allowed", "findline \"zz\" 1 1\nmoveline -1\nsayrest",
                   "x1\nx2\nx3", "x3"},
        ScriptCase{"findline_not_found", "\nfindline \"zz\" 1 0", "x1",
                   "ERROR(L2/findline): text not found."},
        ScriptCase{"findline_edited_line_counts", "replace \"a\" \"q\"\nfindline \"q\"\nsayrest",
                   "a\nq2", "q"},
        ScriptCase{"findlinenocase", "findlinenocase \"HELLO\"\nsayrest", "x\nSay hello",
                   "Say hello"},
        ScriptCase{"findline_huge_count", "findline \"x\" 9223372036854775807 1\nsay \"done\"",
                   "x\nx", "done"},
        ScriptCase{"joinlines_all_following", "gotoline 2\njoinlines 0\nsayrest", "1\n2\n3\n4\n5",
                   "2345"},
        ScriptCase{"joinlines_then_fewer_lines", "gotoline 2\njoinlines 0\ngotoline 3",
                   "1\n2\n3\n4\n5", "ERROR(L3/gotoline): line does not exist."},
        ScriptCase{"joinlines_some", "joinlines 2\nsayrest\ngotoline 2\nsayrest", "1\n2\n3\n4",
                   "1234"},
        ScriptCase{"joinlines_drops_edits", "replace \"1\" \"x\"\njoinlines 1\nsayrest", "1\n2",
                   "12"},
        ScriptCase{"joinlines_off_text", "findline \"zz\" 1 1\njoinlines 1", "a",
                   "ERROR(L2/joinlines): line does not exist."},
        ScriptCase{"joinuntil", "joinuntil \"end\"\nsayrest", "a\nb\nc end\nd", "abc end"},
        ScriptCase{"joinuntil_current_line", "joinuntil \"a\"\nsayrest", "a\nb", "a"},
        ScriptCase{"joinuntil_missing", "joinuntil \"zz\"", "a\nb",
                   "ERROR(L1/joinuntil): line does not exist."}),
    [](const auto& info) { return std::string(info.param.name); });

// Positions count user-perceived characters, so "e" with a combining accent is one step for
// movechar, and findinline matches canonically equivalent text. movechar may stop just past the
// last character (3 on "abc") but not beyond. In skipchars_class the runs "ab", "c" and "ab" after
// the cursor add 2+1+2, so only "b" remains. Invalid patterns report the ICU status and the
// pattern as built: skipchars "[" shows as "([[])+". killtag "*" decodes known entities, keeps
// "&bogus;", drops script and style contents, and breaks lines after the paragraph and at <br>.
INSTANTIATE_TEST_SUITE_P(
    Characters, ScriptCursorCommands,
    testing::Values(
        ScriptCase{"gotochar_last", "gotochar -1\nsayrest", "abc", "c"},
        ScriptCase{"gotochar_zero", "gotochar 0", "abc",
                   "ERROR(L1/gotochar): position does not exist."},
        ScriptCase{"movechar_to_end", "movechar 3\nsay \"ok\"", "abc", "ok"},
        ScriptCase{"movechar_past_end", "movechar 4", "abc",
                   "ERROR(L1/movechar): position does not exist."},
        ScriptCase{"movechar_saturates", "movechar 9223372036854775807\nmovechar 1", "abc",
                   "ERROR(L1/movechar): position does not exist."},
        ScriptCase{"movechar_graphemes", "movechar 1\nsayrest", "e\u0301x", "x"},
        ScriptCase{"findinline_forward", "findinline \"b\"\nsayrest", "abcb", "cb"},
        ScriptCase{"findinline_count", "findinline \"b\" 2\nsayrest", "abcbd", "d"},
        ScriptCase{"findinline_backward", "findinline \"b\" -1\nsayrest", "abcbd", "bd"},
        ScriptCase{"findinline_canonical", "findinline \"\u00e9\"\nsayrest", "ae\u0301z", "z"},
        ScriptCase{"findinline_not_inside_character", "findinline \"e\" 1 0\nsayrest", "\u00e9z",
                   "z"},
        ScriptCase{"findinline_any_number_continues", "findinline \"zz\" 1 0\nsay \"ok\"", "abc",
                   "ok"},
        ScriptCase{"findinline_not_found", "findinline \"zz\"", "abc",
                   "ERROR(L1/findinline): text not found."},
        // Stops at the first failed search: "b" is not found again from a reset cursor.
        ScriptCase{"findinline_stops_at_failure", "findinline \"b\" 3 1\nsayrest", "ab", "b"},
        ScriptCase{"findinline_huge_count", "findinline \"a\" 9223372036854775807 1\nsay \"done\"",
                   "aaa", "done"},
        ScriptCase{"findinline_most_negative", "findinline \"a\" -9223372036854775808 1\nsayrest",
                   "aaa", "a"},
        ScriptCase{"skipchars_every_run", "trim \"off\"\nskipchars \" \"\nsayrest", "  ab  c",
                   "  c"},
        // Every run after the cursor adds its length, wherever it lies.
        ScriptCase{"skipchars_class", "skipchars \"a-c\"\nsayrest", "abxcab", "b"},
        ScriptCase{
            "skipchars_invalid", "skipchars \"[\"", "a",
            "ERROR(L1/skipchars): Invalid regular expression (U_REGEX_MISSING_CLOSE_BRACKET): "
            "([[])+."},
        ScriptCase{"replace", "movechar 2\nreplace \"a\" \"xy\"\nsayrest", "banana", "bxynxynxy"},
        ScriptCase{"replace_empty", "movechar 2\nreplace \"\" \"x\"\nsayrest", "abc", "abc"},
        ScriptCase{"regexpreplace", "regexpreplace \"(\\w+) (\\w+)\" \"$2 $1\"\nsayrest",
                   "hello world", "world hello"},
        ScriptCase{"regexpreplace_case_sensitive", "regexpreplace \"A\" \"x\"\nsayrest", "aA",
                   "ax"},
        ScriptCase{
            "regexpreplace_invalid", "regexpreplace \"(\" \"x\"", "a",
            "ERROR(L1/regexpreplace): Invalid regular expression (U_REGEX_MISMATCHED_PAREN): "
            "(."},
        ScriptCase{"killtag", "trim \"off\"\nkilltag \"b\"\nsayrest", "<B class=\"x\">bold</b><br>",
                   " bold <br>"},
        ScriptCase{"killtag_replacement", "killtag \"i\" \"_\"\nsayrest", "<i>x</I><img>",
                   "_x_<img>"},
        ScriptCase{"killtag_invalid_pattern_leaves_line", "killtag \"(\"\nsayrest", "<(>", "<(>"},
        ScriptCase{
            "killtag_html", "killtag \"*\"\nsayrest",
            "<p>A &amp; B</p><script>x<y</script><style>p{}</style>&#233;&eacute;&#x41;<br>z "
            "&nbsp;&bogus; &lt;t&gt;",
            "A & B\n\u00e9\u00e9A\nz \u00a0&bogus; <t>"},
        ScriptCase{"unspace", "unspace\nsay \"[\"\nsayrest\nsay \"]\"", "\u00a0\t x y \u00a0",
                   "[x y]"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
