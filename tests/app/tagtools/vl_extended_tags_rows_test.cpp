// The rows of the extended-tags window: their order, the rules of adding, editing and removing
// values, and the records they make for the write, applied the way the model applies them.
#include <gtest/gtest.h>

#include "app/model/model_test_support.h"
#include "base/vl_bridge_qt.h"
#include "model/vl_metadata_service.h"
#include "settings/vl_tag_panel_placeholders.h"
#include "tagtools/vl_extended_tags_rows.h"

// Found by argument lookup: the row type lives in the global namespace.
static void PrintTo(const FieldValuePair& row, std::ostream* os) {
    *os << '(' << row.name.toStdString() << ", " << row.value.toStdString() << ')';
}

namespace {

using Rows = QList<FieldValuePair>;

CVLMetaData record(const std::vector<std::pair<QString, QString>>& values) {
    CVLMetaData meta;
    for (const auto& [name, value] : values) vlbridge::metaAdd(meta, name, value);
    return meta;
}

// The record's fields as (name, values joined by "|"), in record order.
std::vector<std::pair<QString, QString>> fieldsOf(const CVLMetaData& meta) {
    std::vector<std::pair<QString, QString>> fields;
    for (std::uint64_t i = 0; i < meta.metaGetCount(); ++i) {
        QStringList values;
        for (std::uint64_t j = 0; j < meta.metaEnumValueCount(i); ++j)
            values.append(vlbridge::fromEngine(meta.metaEnumValue(i, j)));
        fields.emplace_back(vlbridge::fromEngine(meta.metaEnumName(i)), values.join(u'|'));
    }
    return fields;
}

// The file's fields after the model applied the edit record to it.
std::vector<std::pair<QString, QString>> applied(const CVLMetaData& edit, const CVLMetaData& file) {
    CVLMetaData target;
    VLMetadataService::applyChanges(edit, file, target, false);
    target.metaSort();
    return fieldsOf(target);
}

using Fields = std::vector<std::pair<QString, QString>>;

}  // namespace

TEST(ExtendedTagsRows, LoadUpperCasesNamesAndSortsByComposedCodePointsStably) {
    VLExtendedTagsRows rows;
    // "Ä" decomposed sorts as U+00C4 (after TITLE, not before B); U+1F600 comes after U+FF21 by
    // code point, though before it in UTF-16 units.
    rows.load(record({{"title", "2"},
                      {"B", "b"},
                      {"A\u0308rger", "ä"},
                      {"\U0001F600", "smile"},
                      {"\uFF21", "wide"},
                      {"Title", "3"},
                      {"album", "x"}}));
    rows.load(record({{"TITLE", "1"}}));  // loading again appends after the same name
    EXPECT_EQ(rows.fields(), (Rows{{"ALBUM", "x"},
                                   {"B", "b"},
                                   {"TITLE", "2"},
                                   {"TITLE", "3"},
                                   {"TITLE", "1"},
                                   {"A\u0308RGER", "ä"},
                                   {"\uFF21", "wide"},
                                   {"\U0001F600", "smile"}}));
}

TEST(ExtendedTagsRows, AddReplacesAKeepRowElseFollowsTheNamesRows) {
    VLExtendedTagsRows rows;
    rows.load(record({{"ARTIST", "A"}, {"GENRE", keepPlaceholder()}, {"ZZ", "z"}}));
    EXPECT_EQ(rows.add("GENRE", "Jazz"), 1);
    EXPECT_EQ(rows.add("ARTIST", "B"), 1);
    EXPECT_EQ(rows.add("ARTIST", "A"), 0);  // the first equal row
    EXPECT_EQ(
        rows.fields(),
        (Rows{{"ARTIST", "A"}, {"ARTIST", "B"}, {"ARTIST", "A"}, {"GENRE", "Jazz"}, {"ZZ", "z"}}));
}

TEST(ExtendedTagsRows, RenamingTheOnlyRowRemovesTheOldFieldButNotOneOfTwo) {
    VLExtendedTagsRows rows;
    rows.load(record({{"ALBUM", "One"}, {"TITLE", "T1"}, {"TITLE", "T2"}}));
    EXPECT_EQ(rows.edit({"ALBUM", "One"}, "ALBUMSORT", "One"), 0);
    EXPECT_EQ(rows.edit({"TITLE", "T1"}, "SUBTITLE", "T1"), 1);
    EXPECT_EQ(rows.removedFields(), std::set<QString>{"ALBUM"});
    const CVLMetaData edit = rows.makeMeta(true);
    const CVLMetaData file = record({{"ALBUM", "One"}, {"TITLE", "T1"}, {"TITLE", "T2"}});
    EXPECT_EQ(applied(edit, file),
              (Fields{{"ALBUMSORT", "One"}, {"SUBTITLE", "T1"}, {"TITLE", "T2"}}));

    // Editing a value in place keeps the name and moves the row after the name's other rows.
    rows.edit({"ALBUMSORT", "One"}, "ALBUMSORT", "Two");
    EXPECT_EQ(rows.fields().first(), (FieldValuePair{"ALBUMSORT", "Two"}));
    EXPECT_EQ(rows.removedFields(), std::set<QString>{"ALBUM"});
}

TEST(ExtendedTagsRows, EditedKeepRowIsWrittenToEveryTarget) {
    VLExtendedTagsRows rows;
    rows.load(record({{"ALBUM", keepPlaceholder()}, {"TITLE", "T"}}));
    rows.edit({"ALBUM", keepPlaceholder()}, "ALBUM", "Same");
    for (const QString& album : {QStringLiteral("X"), QStringLiteral("Y")}) {
        EXPECT_EQ(applied(rows.makeMeta(true), record({{"ALBUM", album}, {"TITLE", "T"}})),
                  (Fields{{"ALBUM", "Same"}, {"TITLE", "T"}}));
    }
    // A value renamed onto a field whose values differ takes the marker's place: next to the
    // marker it would be dropped, since the marker keeps each file's own values.
    rows.load(record({{"GENRE", keepPlaceholder()}}));
    rows.edit({"TITLE", "T"}, "GENRE", "Jazz");
    EXPECT_EQ(rows.fields(), (Rows{{"ALBUM", "Same"}, {"GENRE", "Jazz"}}));
    EXPECT_EQ(applied(rows.makeMeta(true), record({{"GENRE", "Rock"}, {"TITLE", "T"}})),
              (Fields{{"ALBUM", "Same"}, {"GENRE", "Jazz"}}));
}

TEST(ExtendedTagsRows, UntouchedKeepRowsLeaveEachFilesValues) {
    VLExtendedTagsRows rows;
    rows.load(record({{"ALBUM", keepPlaceholder()}, {"ARTIST", "Same"}}));
    EXPECT_EQ(applied(rows.makeMeta(true), record({{"ALBUM", "X"}, {"ALBUM", "X2"}})),
              (Fields{{"ALBUM", "X|X2"}, {"ARTIST", "Same"}}));
    EXPECT_EQ(applied(rows.makeMeta(true), record({{"ARTIST", "Other"}})),
              (Fields{{"ARTIST", "Same"}}));
}

TEST(ExtendedTagsRows, RemovingEveryRowOfAFieldRemovesItUntilAddedBack) {
    VLExtendedTagsRows rows;
    rows.load(record({{"ALBUM", "A"}, {"COMMENT", "c1"}, {"COMMENT", "c2"}, {"GENRE", "g"}}));
    rows.remove({1});
    EXPECT_TRUE(rows.removedFields().empty());  // one COMMENT is left
    rows.remove({0, 1, 2, 7});                  // an index beyond the rows is passed over
    EXPECT_TRUE(rows.fields().isEmpty());
    EXPECT_EQ(rows.removedFields(), (std::set<QString>{"ALBUM", "COMMENT", "GENRE"}));
    EXPECT_EQ(fieldsOf(rows.makeMeta(false)), Fields{});
    EXPECT_EQ(fieldsOf(rows.makeMeta(true)),
              (Fields{{"ALBUM", ""}, {"COMMENT", ""}, {"GENRE", ""}}));

    rows.add("COMMENT", "back");
    EXPECT_EQ(rows.removedFields(), (std::set<QString>{"ALBUM", "GENRE"}));
    EXPECT_EQ(applied(rows.makeMeta(true),
                      record({{"ALBUM", "A"}, {"COMMENT", "c1"}, {"GENRE", "g"}, {"X", "x"}})),
              (Fields{{"COMMENT", "back"}, {"X", "x"}}));
}

// Only values typed in the window are trimmed: a value read from the file goes back as it is.
TEST(ExtendedTagsRows, EditRecordTrimsTypedValuesAndKeepsReadOnesAsTheyAre) {
    VLExtendedTagsRows rows;
    rows.load(record({{"COMMENT", "  two\nlines \n"},
                      {"COMMENT iTunNORM", " 0000021A 00000208"},
                      {"TITLE", "\u00A0kept inside\u00A0x "}}));
    rows.add("LYRICS", " \n\t ");
    rows.add("GENRE", "  Jazz \n");
    EXPECT_EQ(fieldsOf(rows.makeMeta(true)), (Fields{{"COMMENT", "  two\nlines \n"},
                                                     {"COMMENT iTunNORM", " 0000021A 00000208"},
                                                     {"GENRE", "Jazz"},
                                                     {"TITLE", "\u00A0kept inside\u00A0x "}}));
    // A blank-only typed value neither writes nor removes its field.
    EXPECT_EQ(applied(rows.makeMeta(true), record({{"LYRICS", "old"}, {"TITLE", "t"}})),
              (Fields{{"COMMENT", "  two\nlines \n"},
                      {"COMMENT iTunNORM", " 0000021A 00000208"},
                      {"GENRE", "Jazz"},
                      {"LYRICS", "old"},
                      {"TITLE", "\u00A0kept inside\u00A0x "}}));
}

// The record tells field names apart without ASCII case only: a name shown upper-cased that
// holds other letters is written back under the field's own name, never as a new field.
TEST(ExtendedTagsRows, AFieldShownUpperCasedIsStillTheSameField) {
    VLExtendedTagsRows rows;
    const CVLMetaData file = record({{"Stimmung \u00FC", "ruhig"},
                                     {"WWW home \u00FC", "http://x"},
                                     {"COMMENT Gr\u00F6\u00DFe", "gro\u00DF"},
                                     {"COMMENT Gr\u00F6\u00DFe", "klein"},
                                     {"BPM", "120"}});
    rows.load(file);
    ASSERT_EQ(rows.fields().at(1), (FieldValuePair{"COMMENT GR\u00D6SSE", "gro\u00DF"}));
    // Untouched, every field goes back as it is.
    EXPECT_EQ(applied(rows.makeMeta(true), file), applied(CVLMetaData(), file));

    rows.edit(rows.fields().at(3), "STIMMUNG \u00DC", "heiter");  // same name, new value
    rows.add("COMMENT GR\u00D6SSE", "mittel");                    // typed: the shown name
    rows.remove({rows.indexOf({"WWW HOME \u00DC", "http://x"})});
    EXPECT_EQ(rows.removedFields(), std::set<QString>{"WWW home \u00FC"});
    EXPECT_EQ(applied(rows.makeMeta(true), file),
              (Fields{{"BPM", "120"},
                      {"COMMENT Gr\u00F6\u00DFe", "gro\u00DF|klein|mittel"},
                      {"Stimmung \u00FC", "heiter"}}));

    // Removed and added back under the shown name, the value goes to the same field.
    rows.add("WWW HOME \u00DC", "http://y");
    EXPECT_TRUE(rows.removedFields().empty());
    EXPECT_EQ(vlbridge::metaGet(rows.makeMeta(true), "WWW home \u00FC"), "http://y");
}

class ExtendedTagsFiles : public vlmodeltest::ModelTest {};

// The edits are kept by file: a sort, and a file leaving the list, move or drop them with their
// files, never onto other files.
TEST_F(ExtendedTagsFiles, RecordsForWriteFollowTheFilesToTheirRowsNow) {
    loadTitled({"a", "b", "c"});
    std::vector<VLFileKey> files;
    for (const CVLMetaData& meta : service().snapshot()->visible())
        files.push_back(*fileKeyOf(meta));
    VLCachedUpdates updates;
    updates[files[0]] = {record({{"TITLE", "for a"}}), {"ALBUM"}};
    updates[files[2]] = {record({{"TITLE", "for c"}}), {}};

    service().sort(QStringLiteral("%title%"), false);  // c, b, a
    ASSERT_EQ(visibleValues("TITLE"), QStringList({"c", "b", "a"}));
    const auto [rows, records] = recordsForWrite(updates, *service().snapshot());
    EXPECT_EQ(rows, (VLRowSet{0, 2}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(fieldsOf(records[0]), (std::vector<std::pair<QString, QString>>{{"TITLE", "for c"}}));
    EXPECT_EQ(fieldsOf(records[1]),
              (std::vector<std::pair<QString, QString>>{{"TITLE", "for a"}, {"ALBUM", ""}}));
    // The cached record itself stays without the removals, as it is shown again.
    EXPECT_EQ(fieldsOf(updates[files[0]].meta),
              (std::vector<std::pair<QString, QString>>{{"TITLE", "for a"}}));
    EXPECT_EQ(rowsOfFiles(*service().snapshot(), {files[0], files[1]}), (VLRowSet{1, 2}));

    // File c leaves the list: its edit is not written, and no other file gets it.
    service().removeMetas({0});
    const auto [rowsLeft, recordsLeft] = recordsForWrite(updates, *service().snapshot());
    EXPECT_EQ(rowsLeft, VLRowSet{1});
    ASSERT_EQ(recordsLeft.size(), 1u);
    EXPECT_EQ(vlbridge::metaGet(recordsLeft[0], "TITLE"), "for a");
    EXPECT_EQ(rowsOfFiles(*service().snapshot(), {files[2]}), VLRowSet{});
    EXPECT_FALSE(fileKeyOf(CVLMetaData()).has_value());
}
