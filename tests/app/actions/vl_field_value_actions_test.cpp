/*
 * Checks the split, merge-duplicates and remove-duplicates actions by building a metadata record
 * from a list of named fields, applying the action, and reading the record back into the same list
 * form to compare. recordOf and fieldsOf convert between the list form and CVLMetaData. runCases
 * drives each table of cases with a fresh record and execution context, and checks both the
 * resulting fields and the tag-update count the action reports. The last test decodes a stored
 * removeDupes action that has no version key, applies it, and checks that its encoded form then
 * carries version 2.
 */
#include <gtest/gtest.h>

#include "actions/vl_action_codable.h"
#include "actions/vl_actions.h"
#include "bridge/cvl_metadata.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Adds each value in list order under its field name. A field listed with no values still gets one
// empty value, so it exists in the record.
CVLMetaData recordOf(const Fields& fields) {
    CVLMetaData meta;
    for (const auto& [name, values] : fields) {
        for (const std::string& value : values) meta.metaAdd(name, value);
        if (values.empty())
            meta.metaAdd(name, "");
    }
    return meta;
}

// Reads fields in the record's index order, and each field's values in index order. A name or
// value that cannot be read comes back as "?", so it shows up as a mismatch instead of stopping
// the test.
Fields fieldsOf(const CVLMetaData& meta) {
    Fields fields;
    for (std::uint64_t i = 0; i < meta.metaGetCount(); ++i) {
        std::vector<std::string> values;
        for (std::uint64_t j = 0; j < meta.metaEnumValueCount(i); ++j)
            values.push_back(meta.metaEnumValue(i, j).value_or("?"));
        fields.emplace_back(meta.metaEnumName(i).value_or("?"), values);
    }
    return fields;
}

// One table row: a trace label, the record before and after the action, and the tag-update count
// the action must report for that record.
struct Case {
    const char* name;
    Fields before;
    Fields after;
    quint64 tagUpdates;
};

// One configured action is reused for every case, so each case tests the settings as they stand at
// the call. Each case gets a new record and a new context, so update counts do not carry over
// between cases.
void runCases(VLAction& action, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVLMetaData meta = recordOf(c.before);
        VLActionExecutionContext context;
        action.apply(meta, context);
        EXPECT_EQ(fieldsOf(meta), c.after);
        EXPECT_EQ(context.tagUpdateCount, c.tagUpdates);
    }
}

TEST(VLActionSplitField, CutsValuesAtTheSeparator) {
    VLActionSplitField split;
    split.field = "GENRE";
    split.separator = ";";
    // The field matches without regard to case ("Genre" against GENRE). Pieces are trimmed, so "a;
    // b;c" gives a, b, c. A value with no separator keeps its blanks and counts no update.
    runCases(split,
             {
                 {"trimmed pieces", {{"Genre", {"a; b;c"}}}, {{"Genre", {"a", "b", "c"}}}, 1},
                 {"no separator", {{"GENRE", {" a "}}}, {{"GENRE", {" a "}}}, 0},
                 {"empty pieces kept", {{"GENRE", {";x"}}}, {{"GENRE", {"", "x"}}}, 1},
                 {"other fields untouched",
                  {{"ARTIST", {"a;b"}}, {"GENRE", {"p", "q;r"}}},
                  {{"ARTIST", {"a;b"}}, {"GENRE", {"p", "q", "r"}}},
                  1},
             });
    split.field = "_all";  // only "_ALL" in upper case means every field
    runCases(split, {{"lower-case _all", {{"GENRE", {"a;b"}}}, {{"GENRE", {"a;b"}}}, 0}});
    split.field = "_ALL";
    // An empty separator leaves values whole and counts no update, even with the field set to
    // every field.
    split.separator = "";
    runCases(split, {{"empty separator", {{"GENRE", {"a;b"}}}, {{"GENRE", {"a;b"}}}, 0}});
}

TEST(VLActionMergeDuplicateFields, JoinsAllValuesOfAField) {
    VLActionMergeDuplicateFields merge;
    merge.field = "ARTIST";
    merge.separator = "; ";
    // Values are joined in order with the separator. An empty first value is dropped, while an
    // empty last value still adds the separator, so "a","" gives "a; ". Only the named field
    // changes, and the whole record counts one update.
    runCases(merge,
             {
                 {"three values", {{"ARTIST", {"a", "b", "c"}}}, {{"ARTIST", {"a; b; c"}}}, 1},
                 {"single values unchanged",
                  {{"ARTIST", {"a"}}, {"TITLE", {"t"}}},
                  {{"ARTIST", {"a"}}, {"TITLE", {"t"}}},
                  0},
                 {"empty first value", {{"ARTIST", {"", "b"}}}, {{"ARTIST", {"b"}}}, 1},
                 {"empty last value", {{"ARTIST", {"a", ""}}}, {{"ARTIST", {"a; "}}}, 1},
                 {"field order kept",
                  {{"TITLE", {"t"}}, {"Artist", {"a", "b"}}, {"ALBUM", {"x", "y"}}},
                  {{"TITLE", {"t"}}, {"Artist", {"a; b"}}, {"ALBUM", {"x", "y"}}},
                  1},
                 // Two fields of one name become one: the merged record is shorter.
                 {"fields of one name",
                  {{"TITLE", {"t"}}, {"ARTIST", {"a"}}, {"ARTIST", {"b"}}},
                  {{"TITLE", {"t"}}, {"ARTIST", {"a; b"}}},
                  1},
             });
    merge.field = "_all";
    // Here lower-case "_all" does not select every field, so X keeps both values.
    runCases(merge, {{"lower-case _all", {{"X", {"a", "b"}}}, {{"X", {"a", "b"}}}, 0}});
}

TEST(VLActionRemoveDuplicateFields, KeepsTheFirstOrTheDistinctValues) {
    VLActionRemoveDuplicateFields dupes;
    dupes.field = "_all";  // any case means every field
    // Without onlySameContent, each field keeps only its first value: A drops y, and B, which has
    // one value, is unchanged.
    runCases(dupes,
             {
                 {"first kept", {{"A", {"x", "y"}}, {"B", {"z"}}}, {{"A", {"x"}}, {"B", {"z"}}}, 1},
             });
    // With onlySameContent, only repeats are dropped and the first copy stays in place. Comparison
    // keeps x and X apart, but it treats the composed and decomposed forms of the accented letter
    // as equal.
    dupes.onlySameContent.wrappedValue = true;
    runCases(dupes,
             {
                 {"distinct kept", {{"A", {"x", "y", "x", "X"}}}, {{"A", {"x", "y", "X"}}}, 1},
                 {"all distinct", {{"A", {"x", "y"}}}, {{"A", {"x", "y"}}}, 0},
                 {"canonical duplicates",
                  {{"A", {"Caf\u00e9", "Cafe\u0301"}}},
                  {{"A", {"Caf\u00e9"}}},
                  1},
             });
}

TEST(VLActionRemoveDuplicateFields, ApplyStoresVersionTwo) {
    VLActionCodable codable = VLActionCodable::decode(
        QJsonObject{{"type", "removeDupes"}, {"userDescription", ""}, {"field", "X"}});
    CVLMetaData meta;
    VLActionExecutionContext context;
    // The record is empty, so applying changes no field. The check is only on what the action
    // encodes afterwards.
    codable.action().apply(meta, context);
    EXPECT_EQ(codable.encode().value("version"), 2);
}

}  // namespace
