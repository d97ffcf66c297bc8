#include <gtest/gtest.h>

#include "app/tagsources/script/script_test_support.h"

namespace {

using velora_test::runScript;

TEST(ScriptBudget, EndlessLoopStopsAtThePassLimit) {
    VLScriptRunOptions options;
    options.maxPasses = 1000;
    // Pass 1 is do, then say and while alternate: pass 1001 is a while.
    EXPECT_EQ(runScript("do\nsay \"x\"\nwhile \"\"", "a", 0, {}, options).output(),
              "ERROR(L3/while): script run limit exceeded.");
}

TEST(ScriptBudget, DoublingFieldStopsAtTheSizeLimit) {
    VLScriptRunOptions options;
    options.maxTextBytes = 1 << 20;
    EXPECT_EQ(
        runScript("set \"a\" \"x\"\ndo\nset \"a\" \"%a%%a%\"\nwhile \"\"", "a", 0, {}, options)
            .output(),
        "ERROR(L3/set): script run limit exceeded.");
    // Appending grows one field as well.
    EXPECT_EQ(runScript("do\nsayoutput \"Output\"\nsay \"x\"\nsayoutput \"Output\"\nwhile \"\"",
                        "a", 0, {}, options)
                  .output(),
              "ERROR(L4/sayoutput): script run limit exceeded.");
}

TEST(ScriptBudget, CounterWidthIsHeldToTheSizeLimit) {
    EXPECT_EQ(runScript("json \"on\"\njson_foreach \"\"\njson_foreach_counter "
                        "9223372036854775807\njson_foreach_end",
                        "[1]")
                  .output(),
              "ERROR(L3/json_foreach_counter): script run limit exceeded.");
    EXPECT_EQ(runScript("json \"on\"\njson_foreach \"\"\njson_foreach_counter -3\njson_foreach_end",
                        "[1]")
                  .output(),
              "1  ");
}

TEST(ScriptBudget, TimeLimitStopsAMatchInProgress) {
    VLScriptRunOptions options;
    // Far below the regular expression's own step limit (hundreds of engine steps, each of
    // them thousands of iterations), so that the run's clock is what stops the match.
    options.maxDuration = std::chrono::milliseconds(1);
    // Quadratic work inside one search: every start runs to the end of the line.
    const QString input(200000, u'a');
    EXPECT_EQ(runScript("sayregexp \"a*c\"", input, 0, {}, options).output(),
              "ERROR(L1/sayregexp): script run limit exceeded.");
}

TEST(ScriptBudget, TimeLimitStopsTheLoop) {
    VLScriptRunOptions options;
    options.maxDuration = std::chrono::milliseconds(0);
    EXPECT_EQ(runScript("say \"a\"", "", 0, {}, options).output(),
              "ERROR(L1/say): script run limit exceeded.");
}

}  // namespace
