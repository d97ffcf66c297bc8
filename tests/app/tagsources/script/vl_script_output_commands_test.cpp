#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include "app/tagsources/script/script_test_support.h"

namespace {

using velora_test::runScript;
using velora_test::ScriptCase;

// Carries no state; it is shared by the Conditions and Say suites.
class ScriptOutputCommands : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptOutputCommands, Output) {
    const ScriptCase& c = GetParam();
    EXPECT_EQ(runScript(QString::fromUtf8(c.script), QString::fromUtf8(c.input)).output(),
              QString::fromUtf8(c.expected));
}

// if compares its text with the rest of the line from the cursor. The match is case-sensitive and
// holds up to canonical equivalence, and if "" is false while text remains but true at the end.
// ifgreater and ifless read the first run of digits, ignoring a sign and stopping at a point:
// "Track 12 of 20" gives 12 > 5, "-7" gives 7 > 6, and "3.75" gives 3 < 4. Text with no digits
// counts as less than 1. ifoutput needs the exact field name, although sayoutput "Title" still
// finds "title".
INSTANTIATE_TEST_SUITE_P(
    Conditions, ScriptOutputCommands,
    testing::Values(
        ScriptCase{"if_empty_with_text_left", "if \"\"\nsay \"end\"\nelse\nsay \"more\"\nendif",
                   "ab", "more"},
        ScriptCase{"if_empty_at_end", "gotochar 3\nif \"\"\nsay \"end\"\nelse\nsay \"more\"\nendif",
                   "ab", "end"},
        ScriptCase{"ifnot_empty", "ifnot \"\"\nsay \"left\"\nendif", "ab", "left"},
        ScriptCase{"if_longer_than_rest", "if \"abc\"\nsay \"T\"\nelse\nsay \"F\"\nendif", "ab",
                   "F"},
        ScriptCase{"ifnot_longer_than_rest", "ifnot \"abc\"\nsay \"T\"\nendif", "ab", "T"},
        ScriptCase{"if_case_counts", "if \"ABC\"\nsay \"T\"\nelse\nsay \"F\"\nendif", "abc", "F"},
        ScriptCase{"if_canonical", "if \"e\u0301\"\nsay \"T\"\nendif", "\u00e9x", "T"},
        ScriptCase{"ifgreater_first_number", "ifgreater 5\nsay \"T\"\nendif", "Track 12 of 20",
                   "T"},
        ScriptCase{"ifless_no_digits", "ifless 1\nsay \"T\"\nendif", "none", "T"},
        ScriptCase{"ifgreater_sign_ignored", "ifgreater 6\nsay \"T\"\nendif", "-7", "T"},
        ScriptCase{"ifgreater_too_large", "ifgreater -1\nsay \"T\"\nendif", "99999999999999999999",
                   "T"},
        ScriptCase{"ifless_point_ends_run", "ifless 4\nsay \"T\"\nendif", "3.75", "T"},
        ScriptCase{"false_runs_else_part", "if \"x\"\nsay \"1\"\nelse\nsay \"2\"\nendif\nsay \"3\"",
                   "y", "23"},
        ScriptCase{"false_without_else", "if \"x\"\nsay \"1\"\nendif\nsay \"3\"", "y", "3"},
        ScriptCase{"nested_in_skipped_part",
                   "if \"x\"\nif \"y\"\nsay \"a\"\nelse\nsay \"b\"\nendif\nsay \"c\"\nelse\nsay "
                   "\"d\"\nendif\nsay \"e\"",
                   "y", "de"},
        ScriptCase{"nested_true",
                   "if \"x\"\nifnot \"y\"\nsay \"a\"\nelse\nsay \"b\"\nendif\nsay \"c\"\nelse\nsay "
                   "\"d\"\nendif\nsay \"e\"",
                   "x", "ace"},
        // The same block decided afresh on every pass of a loop.
        ScriptCase{"decided_each_pass",
                   "do\nif \"x\"\nsay \"X\"\nelse\nsay \"o\"\nendif\nmovechar 1\nwhile \"\"", "xyx",
                   "XoX"},
        ScriptCase{"ifoutput_exact_name",
                   "set \"title\" \"t\"\nifoutput \"Title\"\nsay \"T\"\nelse\nsayoutput "
                   "\"Title\"\nendif",
                   "", "t"},
        ScriptCase{"ifnotoutput_empty_field",
                   "set \"a\" \"\"\nifnotoutput \"a\"\nsay \"empty\"\nendif", "", "empty"}),
    [](const auto& info) { return std::string(info.param.name); });

// saynchars -2 from position 5 of "abcdef" says "cd" and moves the cursor back to "c". Asking for
// more characters than exist says nothing. sayduration reads seconds by default: 3725 gives
// "62:05", and with both switches "1:02:05.000". "ms" turns 61001 into "01:01", while "m" turns
// -90 into "1:30:00" with the sign dropped. sayregexp joins all matches with its separator; a stop
// text limits the search to before it and, if missing, says nothing. A plain sayregexp with no
// match still creates the field.
INSTANTIATE_TEST_SUITE_P(
    Say, ScriptOutputCommands,
    testing::Values(
        ScriptCase{"saynchars_too_many", "saynchars 10", "abcd", "<none>"},
        ScriptCase{"saynchars_zero", "saynchars 0\nsayrest", "abcd", "abcd"},
        ScriptCase{"saynchars_moves", "saynchars 2\nsay \"|\"\nsayrest", "abcd", "ab|cd"},
        ScriptCase{"saynchars_back", "gotochar 5\nsaynchars -2\nsay \"|\"\nsaynchars 1", "abcdef",
                   "cd|c"},
        ScriptCase{"saynchars_back_clamped", "gotochar 2\nsaynchars -9\nsay \"|\"\nsayrest", "abc",
                   "a|abc"},
        ScriptCase{"saynchars_graphemes", "saynchars 1\nsay \"|\"\nsayrest", "e\u0301x",
                   "e\u0301|x"},
        ScriptCase{"sayuntil", "sayuntil \",\"\nsay \"|\"\nsayuntil \",\"\nsay \"|\"\nsayrest",
                   "a,b", "a||,b"},
        ScriptCase{"sayuntil_missing", "sayuntil \";\"\nif \"\"\nsay \"|end\"\nendif", "a,b",
                   "a,b|end"},
        ScriptCase{"sayuntilml", "sayuntilml \"</div>\"\nsay \"|\"\nsayrest", "<div>a\nb\nc</div>x",
                   "<div>a\nb\nc|</div>x"},
        ScriptCase{"sayuntilml_never", "sayuntilml \"</div>\"\nsay \"|\"\nsayrest", "a\nb",
                   "a\nb|b"},
        ScriptCase{"sayrest_trimmed", "sayrest", "  abc  ", "abc"},
        ScriptCase{"sayrest_untrimmed", "trim \"OFF\"\nsayrest", "  abc  ", "  abc  "},
        ScriptCase{"say_never_trimmed", "say \"  x  \"", "", "  x  "},
        ScriptCase{"saynewline", "say \"a\"\nsaynewline", "", "a\n"},
        ScriptCase{"saynextword", "saynextword\nsay \"|\"\nsaynextword", "  hello_1, w\u00f6rld",
                   "hello_1|w\u00f6rld"},
        ScriptCase{"saynextnumber", "saynextnumber\nsay \"|\"\nsayrest", "Length: 3:45", "3|:45"},
        ScriptCase{"saynextnumber_comma", "saynextnumber", "Hello, world", ","},
        ScriptCase{"saynextnumber_none", "saynextnumber\nsayrest", "abc", "abc"},
        ScriptCase{"sayduration", "sayduration", "3725", "62:05"},
        ScriptCase{"sayduration_switches", "sayduration \"s\" 1 1", "3725", "1:02:05.000"},
        ScriptCase{"sayduration_ms", "sayduration \"ms\"", "61001", "01:01"},
        ScriptCase{"sayduration_minutes_sign", "sayduration \"m\" 1", "-90", "1:30:00"},
        ScriptCase{"sayduration_unreadable", "sayduration\nsay \"|\"\nsayrest", "12.5x", "|x"},
        ScriptCase{"sayduration_overflow", "sayduration \"m\"", "9223372036854775807", ""},
        ScriptCase{"sayregexp", "sayregexp \"\\d+\" \"; \"", "1 a 22 b 333", "1; 22; 333"},
        ScriptCase{"sayregexp_stop", "sayregexp \"\\d+\" \"; \" \"b\"", "1 a 22 b 333", "1; 22"},
        ScriptCase{"sayregexp_stop_missing", "sayregexp \"\\d+\" \"; \" \"zz\"", "1 a 22",
                   "<none>"},
        ScriptCase{"sayregexp_invalid_unnoticed_without_stop", "sayregexp \"(\" \"\" \"zz\"", "1",
                   "<none>"},
        ScriptCase{"sayregexp_no_match_makes_field", "sayregexp \"\\d+\"", "abc", ""},
        ScriptCase{
            "sayregexp_invalid", "sayregexp \"(\"", "1",
            "ERROR(L1/sayregexp): Invalid regular expression (U_REGEX_MISMATCHED_PAREN): (."},
        ScriptCase{"outputto", "outputto \"Artist\"\nsay \"x\"\nsayoutput \"ARTIST\"", "",
                   "<none>"},
        ScriptCase{"outputto_replaces",
                   "set \"Output\" \"old\"\noutputto \"Output\" \"Various\"\nsay \"!\"", "",
                   "Various!"},
        ScriptCase{"sayoutput_missing", "sayoutput \"nothing\"", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// outputto sends later says to the named field, and consecutive says append ("xy"). Its second
// argument replaces the field's text at once, so "x" becomes "V" and Output is never created.
TEST(ScriptOutputCommands, OutputtoChoosesTheField) {
    const auto run = runScript("outputto \"Artist\"\nsay \"x\"\noutputto \"Artist\" \"V\"", "");
    EXPECT_EQ(run.field("Artist"), "V");
    EXPECT_EQ(run.field("Output"), "<none>");
    EXPECT_EQ(runScript("outputto \"Artist\"\nsay \"x\"\nsay \"y\"", "").field("Artist"), "xy");
}

// "(a+)+$" on forty a's followed by a "b" backtracks exponentially. The regular expression
// engine's own limit ends the match, and the run fails with ICU's status name in the message.
TEST(ScriptOutputCommands, CatastrophicPatternStopsAtItsLimit) {
    const QString input = QString(40, u'a') + u'b';
    const auto run = runScript("sayregexp \"(a+)+$\"", input);
    ASSERT_TRUE(run.failed);
    EXPECT_TRUE(run.error.startsWith(
        "ERROR(L1/sayregexp): Regular expression stopped at its limit (U_REGEX_"))
        << run.error.toStdString();
}

class ScriptDates : public testing::Test {
protected:
    // createDefault returns a copy that the caller owns, which saved_ keeps, and adoptDefault
    // takes ownership of the new UTC zone.
    void SetUp() override {
        saved_.reset(icu::TimeZone::createDefault());
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    }
    // setDefault copies *saved_, so saved_ still frees its own copy when the fixture is destroyed.
    void TearDown() override { icu::TimeZone::setDefault(*saved_); }

private:
    std::unique_ptr<icu::TimeZone> saved_;
};

// saydate reads the first number in the line, so the words around "1700000000" are skipped. "ms"
// divides by 1000, which is why the two first checks expect the same day. -86400 seconds is
// exactly one day before the epoch, so the extra half second moves the result into the day before
// that.
TEST_F(ScriptDates, SayDate) {
    EXPECT_EQ(runScript("saydate", "at 1700000000 s").output(), "2023-11-14");
    EXPECT_EQ(runScript("saydate \"ms\"", "1700000000000").output(), "2023-11-14");
    EXPECT_EQ(runScript("saydate", "-86400.5").output(), "1969-12-30");
    // Unreadable numbers and times beyond the calendar say nothing; the cursor still moves.
    EXPECT_EQ(runScript("saydate\nsay \"|\"\nsayrest", "1,5x").output(), "|x");
    // Two signs in a row leave no readable number.
    EXPECT_EQ(runScript("saydate", "+-5").output(), "<none>");
    EXPECT_EQ(runScript("saydate", "99999999999999999999999").output(), "<none>");
}

// settingEquals finds the setting by "key" in the "settings" array and uses the user's value only
// when it has the setting's type, else the default. A string user value "7" for the number setting
// "n" falls back to 3.9, and 3.9 equals "3", so the number compares by its integer part. The
// boolean false equals both "false" and "no". A heading without a default, an unknown key and an
// empty name never match.
TEST(ScriptSettings, SettingEquals) {
    const VLJSONValue settings = VLJSONValue::parse(QStringLiteral(R"({"settings": [
        {"key": "country", "type": "string", "default": "us"},
        {"key": "flag", "type": "bool", "default": true},
        {"key": "n", "type": "number", "default": 3.9},
        {"key": "head", "type": "heading"}]})"));
    const VLJSONValue user =
        VLJSONValue::parse(QStringLiteral(R"({"country": "de", "flag": false, "n": "7"})"));
    const struct {
        const char* name;
        const char* value;
        bool expected;
    } cases[] = {
        {"country", "de", true}, {"country", "us", false}, {"flag", "false", true},
        {"flag", "no", true},    {"flag", "true", false},  {"n", "3", true},
        {"n", "7", false},       {"n", "x", false},        {"head", "", false},
        {"missing", "x", false}, {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VLWebSourceParser::settingEquals(c.name, c.value, settings, user), c.expected)
            << c.name << "=" << c.value;
    // Without a stored value of the setting's type, the default counts.
    EXPECT_TRUE(VLWebSourceParser::settingEquals("country", "us", settings, VLJSONValue()));
    EXPECT_TRUE(VLWebSourceParser::settingEquals("flag", "true", settings, VLJSONValue()));
    // The settings and user values go to runScript as its sixth and seventh arguments. ifvar sees
    // the user's "de", and ifnotvar succeeds because the user turned "flag" off.
    const auto run = runScript(
        "ifvar \"country\" \"de\"\nsay \"de\"\nendif\nifnotvar \"flag\" "
        "\"true\"\nsay \"+off\"\nendif",
        "", 0, {}, {}, settings, user);
    EXPECT_EQ(run.output(), "de+off");
}

}  // namespace
