/*
 * Pins the built-in defaults: the file view columns, the tag panel rows, the default tag panel
 * field enum with its raw strings, and the standard tag field names. Columns are compared field by
 * field against a hand-written table, and tag panel rows against a literal list. Each factory call
 * must return its own copy, so a caller's edits never reach later calls. The name list is checked
 * for its size, key positions, case, uniqueness and sort order.
 */
#include "settings/vl_default_lists.h"

#include <gtest/gtest.h>

namespace {

// Members follow the order of the VLFileViewColumnConfig brace initializer built in
// EveryDefaultColumn, so the two must change together.
struct ExpectedColumn {
    const char* name;
    const char* value;
    const char* field;
    const char* sortBy;
    bool isNumeric;
    qint64 width;
    bool isActive;
};

// The default columns written out by hand; "\\\\" is the two-backslash separator of metasep.
const ExpectedColumn kExpectedColumns[] = {
    {"Filename", "%_filename_ext%", "%_filename_ext%", "%_filename%", false, 150, true},
    {"Path", "%_folderpath%", "", "", false, 150, true},
    {"Tag", "%_tag_read%[ (%_tag%)]", "", "", false, 80, true},
    {"Cover", "%_covers%[   %_cover_width% x %_cover_height%]", "", "", false, 80, false},
    {"Title", "$metasep(title,\\\\)", "%title%", "", false, 150, true},
    {"Track", "$metasep(track,\\\\)", "%track%", "", true, 80, true},
    {"Artist", "$metasep(artist,\\\\)", "%artist%", "", false, 150, true},
    {"Album Artist", "$metasep(albumartist,\\\\)", "%albumartist%", "", false, 150, true},
    {"Album", "$metasep(album,\\\\)", "%album%", "", false, 150, true},
    {"Disc Number", "$metasep(discnumber,\\\\)", "%discnumber%", "", true, 80, true},
    {"Year", "$metasep(year,\\\\)", "%year%", "", false, 150, true},
    {"Genre", "$metasep(genre,\\\\)", "%genre%", "", false, 150, true},
    {"Comment", "$metasep(comment,\\\\)", "%comment%", "", false, 150, true},
    {"Composer", "$metasep(composer,\\\\)", "%composer%", "", false, 150, true},
    {"BPM", "$metasep(bpm,\\\\)", "%bpm%", "", false, 150, false},
    {"Codec", "%_codec%[ (%_tool%)]", "", "", false, 150, true},
    {"Bitrate", "%_bitrate% kbit/s", "", "", true, 150, true},
    {"Samplerate", "%_samplerate% Hz", "", "", true, 150, true},
    {"Length", "%_length%", "", "%_length_seconds%", true, 150, true},
    {"VBR", "%_vbr%", "", "", false, 150, false},
    {"Mode", "%_mode%", "", "", false, 150, true},
    {"Size", "%_file_size%", "", "%_file_size_bytes%", true, 150, true},
    {"Modified", "%_file_mod_datetime%", "", "%_file_mod_datetime_raw%", true, 150, true},
};

}  // namespace

TEST(DefaultLists, EveryDefaultColumn) {
    const QList<VLFileViewColumnConfig> columns = defaultColumnList();
    // The loop indexes kExpectedColumns by the returned list's positions, so the size must equal
    // the table's 23 rows before any indexing.
    ASSERT_EQ(columns.size(), 23);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const ExpectedColumn& e = kExpectedColumns[i];
        // Labels each failure with the column name rather than a bare index.
        SCOPED_TRACE(e.name);
        EXPECT_EQ(columns[i], (VLFileViewColumnConfig{e.name, e.value, e.field, e.sortBy,
                                                      e.isNumeric, e.width, e.isActive}));
    }
    // In source, "\\\\" is two backslash characters, so the Title value holds exactly two.
    EXPECT_EQ(columns[4].value.count(u'\\'), 2);
    // "%_covers%" is 9 characters long, so the optional part starts right after it, and its three
    // spaces are part of the default.
    EXPECT_EQ(columns[3].value.indexOf("[   %_cover_width%"), 9);
}

TEST(DefaultLists, TagPanelRows) {
    const QList<VLTagPanelFieldConfig> rows = defaultTagPanelFieldList();
    const QList<VLTagPanelFieldConfig> expected{
        {"Title", "TITLE", 1.0, true, VLTagPanelFieldType::combo},
        {"Artist", "ARTIST", 1.0, true, VLTagPanelFieldType::combo},
        {"Album", "ALBUM", 1.0, true, VLTagPanelFieldType::combo},
        {"Year", "YEAR", 0.25, true, VLTagPanelFieldType::combo},
        {"Track", "TRACK", 0.25, true, VLTagPanelFieldType::combo},
        {"Genre", "GENRE", 0.5, true, VLTagPanelFieldType::combo},
        {"Comment", "COMMENT", 1.0, true, VLTagPanelFieldType::combo},
        {"Album Artist", "ALBUMARTIST", 1.0, true, VLTagPanelFieldType::combo},
        {"Composer", "COMPOSER", 1.0, true, VLTagPanelFieldType::combo},
        {"Disc Number", "DISCNUMBER", 0.3333333333333333, true, VLTagPanelFieldType::combo},
        {"Compilation", "COMPILATION", 0.5, true, VLTagPanelFieldType::check},
    };
    EXPECT_EQ(rows, expected);
    // Year, Track and Genre fill one line; Disc Number and Compilation share one.
    EXPECT_EQ(rows[3].width + rows[4].width + rows[5].width, 1.0);
    // 1/3 + 0.5 is about 0.833, and EXPECT_LE keeps the check independent of rounding in the last
    // bit.
    EXPECT_LE(rows[9].width + rows[10].width, 1.0);
}

TEST(DefaultLists, EveryCallGivesNewLists) {
    QList<VLFileViewColumnConfig> columns = defaultColumnList();
    // These edits to the returned copies must not show up in the next call's result.
    columns[0].width = 1;
    columns[0].isActive = false;
    QList<VLTagPanelFieldConfig> rows = defaultTagPanelFieldList();
    rows[0].name = "Changed";
    EXPECT_EQ(defaultColumnList()[0].width, 150);
    EXPECT_TRUE(defaultColumnList()[0].isActive);
    EXPECT_EQ(defaultTagPanelFieldList()[0].name, "Title");
}

TEST(DefaultLists, DefaultTagPanelFieldCases) {
    // Stops here if the count differs from the eleven default rows, before the loop checks each
    // case.
    ASSERT_EQ(allDefaultTagPanelFields.size(), 11u);
    for (VLDefaultTagPanelField field : allDefaultTagPanelFields) {
        const QString raw = defaultTagPanelFieldRawValue(field);
        EXPECT_EQ(defaultTagPanelFieldFromRawValue(raw), field);
        // Raw values are all lowercase, which is why "Title" and "TITLE" fail below while the
        // lowercased form maps to title.
        EXPECT_EQ(raw, raw.toLower());
    }
    EXPECT_EQ(defaultTagPanelFieldFromRawValue("Title"), std::nullopt);
    EXPECT_EQ(defaultTagPanelFieldFromRawValue("TITLE"), std::nullopt);
    EXPECT_EQ(defaultTagPanelFieldFromRawValue(QString("TITLE").toLower()),
              VLDefaultTagPanelField::title);
    // A near match with an extra letter is still rejected, so lookup needs an exact string.
    EXPECT_EQ(defaultTagPanelFieldFromRawValue("artists"), std::nullopt);
    EXPECT_EQ(defaultTagPanelFieldDisplayName(VLDefaultTagPanelField::albumartist), "Album Artist");
    EXPECT_EQ(defaultTagPanelFieldDisplayName(VLDefaultTagPanelField::discnumber), "Disc Number");
}

TEST(DefaultLists, StandardFieldNames) {
    const QStringList& names = predefinedAllTagFieldNames();
    // The index checks pin PUBLISHER, the three RATING names and RELEASETIME to the consecutive
    // positions 74 to 78.
    ASSERT_EQ(names.size(), 104);
    EXPECT_EQ(names.first(), "ACOUSTID_ID");
    EXPECT_EQ(names[1], "ACOUSTID_FINGERPRINT");
    EXPECT_EQ(names.last(), "YEAR");
    EXPECT_EQ(names.indexOf("PUBLISHER"), 74);
    EXPECT_EQ(names.indexOf("RATING MM"), 75);
    EXPECT_EQ(names.indexOf("RATING WINAMP"), 76);
    EXPECT_EQ(names.indexOf("RATING WMP"), 77);
    EXPECT_EQ(names.indexOf("RELEASETIME"), 78);
    // The three RATING names contain a space, so no other name in the list may contain one.
    EXPECT_EQ(names.filter(" ").size(), 3);
    // A set as large as the list proves there are no duplicate names.
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()).size(), 104);
    for (const QString& name : names) EXPECT_EQ(name, name.toUpper());
    // Ascending apart from the ACOUSTID pair, which keeps its own order.
    EXPECT_TRUE(std::is_sorted(names.cbegin() + 1, names.cend()));
}
