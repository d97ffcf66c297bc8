/*
 * Tests the JSON commands of the script interpreter and the VLJSONValue parser beneath them. json
 * "on" parses the whole input, or with "current" only the current line, into a current item.
 * json_select makes a value's text the rest that sayrest prints, and json_select_object moves into
 * a member; json_unselect_object returns from it, and the way back survives a fresh json "on".
 * json_foreach loops run their body once per array element with that element as the current item.
 * Standalone tests check the parser's nesting limit, which top-level values it accepts and how it
 * prints numbers.
 */
#include <gtest/gtest.h>

#include "app/tagsources/script/script_test_support.h"

namespace {

using velora_test::runScript;
using velora_test::ScriptCase;

// Carries no state; both value suites below share its body.
class ScriptJsonCommands : public testing::TestWithParam<ScriptCase> {};

// Each case runs a script on one of the documents below, or on inline text, and compares output().
TEST_P(ScriptJsonCommands, Output) {
    const ScriptCase& c = GetParam();
    EXPECT_EQ(runScript(QString::fromUtf8(c.script), QString::fromUtf8(c.input)).output(),
              QString::fromUtf8(c.expected));
}

constexpr const char* kDoc =
    R"({"t": true, "f": false, "i": 42, "d": 42.0, "big": 9223372036854775808, "neg": -5,
        "frac": 2.5, "s": "str", "arr": [1, true, "x"], "nul": null, "obj": {"k": "v"},
        "mixed": [7, {}, null], "e\u0301": "nfd"})";

// "items" has an extra key on B. "gaps" has one element without "n" and one whose "n" is true,
// which exercises json_select_many's rules for skipping, empty entries and counting.
constexpr const char* kMany =
    R"({"items": [{"n": "A"}, {"n": "B", "m": 1}, {"n": "C"}],
        "gaps": [{"n": "A"}, {"x": 1}, {"n": true}]})";

// Two levels of arrays for nested json_foreach loops, plus a root "title" read afterwards to check
// that the root item comes back.
constexpr const char* kNested =
    R"({"discs": [{"no": 1, "tracks": [{"t": "a"}, {"t": "b"}]},
                  {"no": 2, "tracks": [{"t": "c"}]}], "title": "T"})";

// json_select_array counts from 1: index 2 in [1, true, "x"] gives "true", and 4 fails on three
// items. Index 0 or -1 joins all elements, with an object and a null giving empty text ("7XX").
// json_select_many joins each element's "n" with the first separator and uses the second before
// the last one, giving "AXBYC". A maximum of 2 gives "AYB". In "gaps" the missing "n" is skipped
// ("A,1"), and the count is 3 elements, or 2 with key "n".
INSTANTIATE_TEST_SUITE_P(
    Select, ScriptJsonCommands,
    testing::Values(
        ScriptCase{"no_json_selects_empty",
                   "json \"On\"\njson_select \"a\"\nsayrest\njson_foreach \"a\"\nsayrest\nsay "
                   "\"|\"\njson_foreach_end",
                   "not json", "0|"},
        ScriptCase{"true_is_one",
                   "json \"ON\"\njson_select \"t\"\nsayrest\njson_select "
                   "\"f\"\nsayrest",
                   kDoc, "10"},
        ScriptCase{
            "numbers",
            "json \"on\"\njson_select \"i\"\nsayrest\nsay \",\"\njson_select \"d\"\nsayrest\nsay "
            "\",\"\njson_select \"big\"\nsayrest\nsay \",\"\njson_select \"neg\"\nsayrest\nsay "
            "\",\"\njson_select \"frac\"\nsayrest",
            kDoc, "42,42,9223372036854775808,-5,2.5"},
        ScriptCase{
            "string_array_null",
            "json \"on\"\njson_select \"s\"\nsayrest\nsay \"|\"\njson_select \"arr\"\nsayrest\n"
            "say \"|\"\njson_select \"nul\"\nsayrest\nsay \"|\"\njson_select \"nope\"\nsayrest",
            kDoc, "str|||"},
        ScriptCase{"select_object_moves_without_saving",
                   "json \"on\"\njson_select \"obj\"\nsayrest\njson_select \"k\"\nsayrest\n"
                   "json_unselect_object\njson_select \"k\"\nsayrest",
                   kDoc, "vv"},
        ScriptCase{"canonical_key", "json \"on\"\njson_select \"\u00e9\"\nsayrest", kDoc, "nfd"},
        ScriptCase{"digit_key_on_array", "json \"on\"\njson_select \"0\"\nsayrest", "[1, 2]", ""},
        ScriptCase{"select_object",
                   "json \"on\"\njson_select_object \"s\"\nsay \"[\"\nsayrest\nsay \"]\"\n"
                   "json_select_object \"obj\"\nsayrest\njson_select \"k\"\nsayrest\n"
                   "json_unselect_object\njson_select \"s\"\nsayrest",
                   kDoc, "[]objvstr"},
        ScriptCase{"unselect_empty_keeps_line",
                   "json \"on\"\njson_select \"s\"\njson_unselect_object\nsayrest", kDoc, "str"},
        ScriptCase{"select_stack_survives_json",
                   "json \"on\"\njson_select_object \"obj\"\njson \"on\" \"current\"\n"
                   "json_unselect_object\njson_select \"s\"\nsayrest",
                   kDoc, "str"},
        ScriptCase{"json_current_line",
                   "gotoline 2\njson \"on\" \"Current\"\njson_select \"a\"\nsayrest",
                   "{\"a\": \"whole\"}\n{\"a\": \"line\"}", "line"},
        ScriptCase{"json_off_fails", "json \"on\"\njson \"off\"\njson_select \"a\"", "{}",
                   "ERROR(L3/json_select): current JSON item is nil."},
        ScriptCase{"no_json_fails", "json_foreach \"a\"", "{}",
                   "ERROR(L1/json_foreach): current JSON item is nil."},
        ScriptCase{"array_index", "json \"on\"\njson_select_array \"arr\" 2\nsayrest", kDoc,
                   "true"},
        ScriptCase{"array_index_too_large", "json \"on\"\njson_select_array \"arr\" 4", kDoc,
                   "ERROR(L2/json_select_array): current JSON array has not enough items."},
        ScriptCase{"array_join", "json \"on\"\njson_select_array \"mixed\" 0 \"X\"\nsayrest", kDoc,
                   "7XX"},
        ScriptCase{"array_join_negative",
                   "json \"on\"\njson_select_array \"arr\" -1 \",\"\nsayrest", kDoc, "1,true,x"},
        ScriptCase{
            "array_object_element",
            "json \"on\"\njson_select_array \"items\" 2\nsayrest\njson_select \"n\"\nsayrest\n"
            "json_unselect_object\njson_select_array \"items\" 1\njson_select \"n\"\nsayrest",
            kMany, "itemsBA"},
        ScriptCase{"many", "json \"on\"\njson_select_many \"items\" \"n\" \"X\" \"Y\"\nsayrest",
                   kMany, "AXBYC"},
        ScriptCase{"many_max",
                   "json \"on\"\njson_select_many \"items\" \"n\" \"X\" \"Y\" 2\nsayrest", kMany,
                   "AYB"},
        ScriptCase{"many_no_last", "json \"on\"\njson_select_many \"items\" \"n\" \"X\"\nsayrest",
                   kMany, "AXBXC"},
        ScriptCase{"many_skips_missing",
                   "json \"on\"\njson_select_many \"gaps\" \"n\" \",\"\nsayrest", kMany, "A,1"},
        ScriptCase{"many_keeps_empty",
                   "json \"on\"\njson_select_many \"gaps\" \"n\" \",\" \"\" \"\" 1\nsayrest", kMany,
                   "A,,1"},
        ScriptCase{
            "many_count",
            "json \"on\"\njson_select_many_count \"gaps\" \"\"\nsayrest\njson_select_many_count "
            "\"gaps\" \"n\"\nsayrest\njson_select_many_count \"gaps\" \"n\" 1\nsayrest\nsay "
            "\"[\"\njson_select_many_count \"nope\" \"n\"\nsayrest\nsay \"]\"",
            kMany, "323[]"},
        ScriptCase{"count_of_no_document",
                   "json \"on\"\njson_select_many_count \"a\" \"\"\nsay \"[\"\nsayrest\nsay \"]\"",
                   "", "[]"}),
    [](const auto& info) { return std::string(info.param.name); });

// json_foreach_counter prints the one-based pass number zero-padded to its width: 2 gives "01",
// "02", "03". A reverse loop still counts up while it walks C, B, A. An empty or missing array
// runs the body once, with "0" as the line. do/while repeats while the rest starts with the text,
// up to the limit: "while \"a\" 3" runs the body 1+3 times. In while_mismatch_leaves, "aab" passes
// twice before "b" ends the loop. A while text longer than the rest ends the whole run.
INSTANTIATE_TEST_SUITE_P(
    Loops, ScriptJsonCommands,
    testing::Values(
        ScriptCase{"foreach_counter",
                   "json \"on\"\njson_foreach \"items\"\njson_foreach_counter 2\njson_select "
                   "\"n\"\nsayrest\njson_foreach_end",
                   kMany, "01A02B03C"},
        ScriptCase{"foreach_reverse",
                   "json \"on\"\njson_foreach_reverse \"items\"\njson_foreach_counter\njson_select "
                   "\"n\"\nsayrest\njson_foreach_end",
                   kMany, "1C2B3A"},
        ScriptCase{
            "foreach_empty_runs_once",
            "json \"on\"\njson_foreach \"nope\"\nsayrest\nsay \"|\"\njson_foreach_end\njson_select "
            "\"title\"\nsayrest",
            kNested, "0|T"},
        ScriptCase{
            "foreach_nested",
            "json \"on\"\njson_foreach \"discs\"\njson_foreach \"tracks\"\njson_select "
            "\"t\"\nsayrest\njson_foreach_end\njson_select \"no\"\nsayrest\njson_foreach_end\n"
            "json_select \"title\"\nsayrest",
            kNested, "ab1c2T"},
        ScriptCase{"foreach_nested_over_current_item",
                   "json \"on\"\njson_foreach \"\"\njson_foreach \"\"\nsayrest\njson_foreach_end\n"
                   "json_foreach_end",
                   "[[1, 2], [3]]", "21"},
        ScriptCase{
            "foreach_end_restores_root",
            "json \"on\"\njson_select_object \"obj\"\njson_foreach \"arr\"\njson_foreach_end\n"
            "json_select \"s\"\nsayrest",
            R"({"s": "root", "obj": {"arr": [1, 2], "s": "inner"}})", "root"},
        ScriptCase{"foreach_continue_last_pass",
                   "json \"on\"\njson_foreach \"items\"\njson_select \"n\"\nsayrest\n"
                   "json_foreach_continue\nsay \"!\"\njson_foreach_end",
                   kMany,
                   "ERROR(L7/json_foreach_end): only available in json_foreach and "
                   "json_foreach_reverse."},
        ScriptCase{"foreach_end_without_loop", "json \"on\"\njson_foreach_end", "{}",
                   "ERROR(L2/json_foreach_end): only available in json_foreach and "
                   "json_foreach_reverse."},
        ScriptCase{"counter_without_loop", "json \"on\"\njson \"off\"\njson_foreach_counter", "{}",
                   "ERROR(L3/json_foreach_counter): only available in json_foreach and "
                   "json_foreach_reverse."},
        ScriptCase{"counter_width_zero",
                   "json \"on\"\njson_foreach \"\"\njson_foreach_counter 0\njson_foreach_end",
                   "[1]", "1"},
        ScriptCase{"do_while_limit", "say \"\"\ndo\nsay \"x\"\nwhile \"a\" 3", "abc", "xxxx"},
        ScriptCase{"second_limited_loop_ends",
                   "say \"\"\ndo\nsay \"x\"\nwhile \"a\" 3\ndo\nsay \"y\"\nwhile \"a\" 2", "abc",
                   "xxxxy"},
        ScriptCase{"while_mismatch_leaves",
                   "do\nsay \"x\"\nmovechar 1\nwhile \"a\"\nsay \"|\"\nsayrest", "aab", "xx|b"},
        ScriptCase{"while_longer_than_rest_ends_run",
                   "do\nsay \"x\"\nwhile \"abcd\"\nsay \"never\"", "abc", "x"},
        ScriptCase{"while_without_do", "say \"a\"\nsay \"b\"\nmovechar 1\nwhile \"\"", "xy", "abb"},
        ScriptCase{"do_nested", "say \"\"\ndo\ndo", "",
                   "ERROR(L3/do): nesting of do commands not allowed."},
        ScriptCase{"do_first_counts_as_none", "do\ndo\nsay \"ok\"", "", "ok"},
        ScriptCase{"trim_bad_mode", "trim \"maybe\"", "", "ERROR(L1): parameter 1 is unexpected."}),
    [](const auto& info) { return std::string(info.param.name); });

// A document nested 600 deep parses as null, while 500 deep still parses, so the parser's depth
// limit lies from 500 to 599.
TEST(ScriptJson, DeepDocumentsReadAsNull) {
    const QString deep = QString(600, u'[') + QString(600, u']');
    EXPECT_TRUE(VLJSONValue::parse(deep).isNull());
    const QString fine = QString(500, u'[') + QString(500, u']');
    EXPECT_TRUE(VLJSONValue::parse(fine).isArray());
    // Brackets inside strings do not count.
    EXPECT_TRUE(VLJSONValue::parse(QStringLiteral("{\"a\": \"") + QString(600, u'[') +
                                   QStringLiteral("\"}"))
                    .isObject());
}

// Only an object or an array parses at the top level. Scalars, empty text, an unclosed object and
// a trailing comma all give null.
TEST(ScriptJson, OnlyObjectsAndArraysAtTheTop) {
    for (const char* text : {"", "42", "\"s\"", "true", "null", "{", "[1,]"})
        EXPECT_TRUE(VLJSONValue::parse(QString::fromUtf8(text)).isNull()) << text;
}

// numberText prints integral doubles without a fraction or exponent: 42.0 as "42", 1e20 in full
// and -0.0 as "0". It keeps integers beyond the signed 64-bit range exact.
TEST(ScriptJson, NumberTexts) {
    const VLJSONValue doc = VLJSONValue::parse(
        QStringLiteral("[42.0, -0.0, 1e20, 18446744073709551615, 0.1, -9223372036854775808, 3]"));
    const char* expected[] = {
        "42", "0", "100000000000000000000", "18446744073709551615", "0.1", "-9223372036854775808",
        "3"};
    for (qsizetype k = 0; k < doc.count(); ++k)
        EXPECT_EQ(doc.element(k).numberText(), expected[k]) << k;
    // 1e20 exceeds a signed 64-bit integer, so it has no integerValue, but 42.0 is integral and
    // gives 42.
    EXPECT_EQ(doc.element(2).integerValue(), std::nullopt);
    EXPECT_EQ(doc.element(0).integerValue(), 42);
}

// A too-deep value makes the whole input unreadable. As with non-JSON text, the loop then runs
// once and sayrest prints "0", with no error.
TEST(ScriptJson, DeepNestingInAScript) {
    const QString deep =
        QStringLiteral("{\"a\": ") + QString(600, u'[') + QString(600, u']') + QStringLiteral("}");
    EXPECT_EQ(
        runScript("json \"on\"\njson_foreach \"a\"\nsayrest\njson_foreach_end", deep).output(),
        "0");
}

}  // namespace
