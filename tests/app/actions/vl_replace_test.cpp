/*
 * Checks the literal and regular-expression replace actions. Each case builds a CVLMetaData with
 * one TITLE value, or a file name and folder, and sets the action's public fields. It then calls
 * apply with a fresh VLActionExecutionContext and reads back the text and the update counters. A
 * counter is expected to rise only when the text really differs, so a replacement that yields the
 * same text must report zero updates.
 */
#include <gtest/gtest.h>

#include "actions/vl_actions.h"
#include "bridge/cvl_metadata.h"

namespace {

// One row: the pattern, its replacement, the whole-word and case flags, the stored value and the
// value expected after apply.
struct Case {
    const char* original;
    const char* replace;
    bool matchWord;
    bool caseSensitive;
    const char* value;
    const char* expected;
};

TEST(VLActionReplace, ReplacesLiteralTextAndWholeWords) {
    // Whole-word matching needs a boundary on both sides: "Songfeat." has a letter before "feat."
    // and stays, and "-" does not count as a boundary, while "\r\n" does. An empty pattern and one
    // longer than the value change nothing. A match already equal to its replacement ("XX", "a" to
    // "a") leaves no update.
    const Case cases[] = {
        {"feat.", "ft.", true, false, "Song feat. X", "Song ft. X"},
        {"feat.", "ft.", true, false, "Songfeat. X", "Songfeat. X"},
        {"a", "the", true, false, "a cat, a dog", "the cat, the dog"},
        {"x", "X", false, false, "x and X", "X and X"},
        {"x", "X", false, false, "XX", "XX"},
        {"The", "A", true, false, "the end", "A end"},
        {"a", "b", true, false, "a-b", "a-b"},
        {"a", "b", true, false, "a\r\nb", "b\r\nb"},
        {"a", "a", false, false, "a", "a"},
        {"", "z", false, false, "abc", "abc"},
        {"", "z", true, false, "abc", "abc"},
        {"ab", "x", false, true, "AB ab", "AB x"},
        {"ab", "x", true, true, "AB ab", "AB x"},
        {"\u00C9t\u00E9", "Summer", true, false, "un \u00E9t\u00E9 chaud", "un Summer chaud"},
        // "e" inside the decomposed "é" is not a whole character.
        {"e", "x", true, false, "e\u0301 e", "e\u0301 x"},
        {"long", "x", true, false, "lo", "lo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.original) + " in " + c.value);
        // A fresh action, record and context per row keep values and counters from leaking between
        // cases.
        VLActionReplace action;
        action.field = "TITLE";
        action.original = c.original;
        action.replace = c.replace;
        action.isMatchWord = c.matchWord;
        action.isCaseSensitive = c.caseSensitive;
        CVLMetaData meta;
        meta.metaAdd("TITLE", c.value);
        VLActionExecutionContext context;
        action.apply(meta, context);
        // metaEnumValue(0, 0) is the first value of the first field, here the only TITLE value.
        EXPECT_EQ(meta.metaEnumValue(0, 0), c.expected);
        // Example: "x" to "X" on "XX" leaves the text unchanged, so 0 updates are expected; on "x
        // and X" it changes, so 1.
        EXPECT_EQ(context.tagUpdateCount, std::string(c.value) == c.expected ? 0u : 1u);
    }
}

// _ALL reaches the file name and every tag value, but neither the folder path "/m/old/" nor the
// field name "OLD".
TEST(VLActionReplace, AllReachesTheFileNameAndValuesButNotFieldNames) {
    VLActionReplace action;
    action.field = "_ALL";
    action.original = "old";
    action.replace = "new";
    CVLMetaData meta;
    meta.infoSetFolderpath("/m/old/");
    meta.infoSetFilename("old song.mp3");
    meta.metaAdd("OLD", "old one");
    meta.metaAdd("OLD", "the old");
    VLActionExecutionContext context;
    action.apply(meta, context);
    EXPECT_EQ(meta.infoGetFilename(), "new song.mp3");
    EXPECT_EQ(meta.infoGetFolderpath(), "/m/old/");
    EXPECT_EQ(meta.metaEnumName(0), "OLD");
    EXPECT_EQ(meta.metaEnumValue(0, 1), "the new");
    EXPECT_EQ(context.nameUpdateCount, 1u);
    // Tag updates are counted per changed value: both values of OLD contained "old", giving 2.
    EXPECT_EQ(context.tagUpdateCount, 2u);
    EXPECT_EQ(context.folderUpdateCount, 0u);
}

}  // namespace

namespace {

struct RegexpCase {
    const char* regexp;
    const char* replacement;
    bool caseSensitive;
    const char* value;
    const char* expected;
};

TEST(VLActionRegexpReplace, SubstitutesThenEvaluatesDollarCalls) {
    // The replacement is substituted first and the result is then evaluated for $-calls. That is
    // why "$upper($1)" upper-cases the captured word, and why "$upper(abc)" already in the value
    // is evaluated even when nothing matches. An invalid pattern "(" and an unfinished call
    // "$upper(" both leave the value as it was.
    const RegexpCase cases[] = {
        {"^(\\d+)\\. ", "$1 - ", true, "01. Intro", "01 - Intro"},
        {"zzz", "y", true, "it's 100% [live]", "it's 100% [live]"},
        {"^(\\w+)", "$upper($1)", true, "song title", "SONG title"},
        {"zzz", "y", true, "$upper(abc)", "ABC"},
        {"abc", "x", false, "ABC", "x"},
        {"abc", "x", true, "ABC", "ABC"},
        {"(", "x", true, "(a)", "(a)"},
        {"a", "$upper(", true, "a", "a"},
    };
    for (const RegexpCase& c : cases) {
        SCOPED_TRACE(std::string(c.regexp) + " on " + c.value);
        VLActionRegexpReplace action;
        action.field = "TITLE";
        action.regexp = c.regexp;
        action.replacement = c.replacement;
        action.isCaseSensitive = c.caseSensitive;
        CVLMetaData meta;
        meta.metaAdd("TITLE", c.value);
        VLActionExecutionContext context;
        action.apply(meta, context);
        EXPECT_EQ(meta.metaEnumValue(0, 0), c.expected);
        EXPECT_EQ(context.tagUpdateCount, std::string(c.value) == c.expected ? 0u : 1u);
    }
}

TEST(VLActionRegexpReplace, FileNamesAndFieldNames) {
    const std::pair<const char*, const char*> names[] = {
        {"track", "track.mp3"}, {"track.flac", "track.flac"}, {".mp3", "song.mp3"}};
    // "^.*$" makes the replacement the whole new name. "track" gains the old ".mp3", "track.flac"
    // keeps its own extension, and ".mp3" alone has no base name, so the name stays "song.mp3".
    for (const auto& [replacement, expected] : names) {
        VLActionRegexpReplace action;
        action.field = "_filename";
        action.regexp = "^.*$";
        action.replacement = replacement;
        CVLMetaData meta;
        meta.infoSetFolderpath("/m/");
        meta.infoSetFilename("song.mp3");
        VLActionExecutionContext context;
        action.apply(meta, context);
        EXPECT_EQ(meta.infoGetFilename(), expected);
    }

    // Renaming "ALBUM ARTIST" to "ARTIST" is allowed even though a field "ARTIST" already exists.
    // The field at index 1 then reads ARTIST, and one tag update is counted.
    VLActionRegexpReplace rename;
    rename.field = "_FIELDNAME";
    rename.regexp = "^ALBUM ARTIST$";
    rename.replacement = "ARTIST";
    CVLMetaData meta;
    meta.metaAdd("ARTIST", "a");
    meta.metaAdd("ALBUM ARTIST", "b");
    VLActionExecutionContext context;
    rename.apply(meta, context);
    EXPECT_EQ(meta.metaEnumName(1), "ARTIST");
    EXPECT_EQ(context.tagUpdateCount, 1u);
}

}  // namespace
