/*
 * Checks the tag panel's layout helpers without widgets: tagPanelRows turns saved field configs
 * into rows with identifiers, tagPanelLines packs those rows into lines by their width shares,
 * tagPanelCellWidths splits a line's width between its cells, and tagPanelCompletion picks the
 * text a combo completes to. Each test feeds fixed input and compares the whole result, so a
 * change in order or count also fails.
 */
#include "tagpanel/vl_tag_panel_layout.h"

#include <gtest/gtest.h>

#include "settings/preferences.h"
#include "tagpanel/vl_tag_panel_completion.h"

namespace {

// Field and label share the name, and every row made here is a combo.
VLTagPanelFieldConfig row(const char* field, double width, bool active = true) {
    return {field, field, width, active, VLTagPanelFieldType::combo};
}

// The lines as lists of field names; a separator line is empty.
QList<QStringList> lineFields(const QList<VLTagPanelFieldConfig>& configs) {
    // Cells refer to rows by index among the active rows, so each field is read from rows, not
    // from configs.
    const QList<VLTagPanelRow> rows = tagPanelRows(configs);
    QList<QStringList> lines;
    for (const VLTagPanelLine& line : tagPanelLines(rows)) {
        QStringList fields;
        for (const VLTagPanelCell& cell : line.cells) fields.append(rows[cell.row].config.field);
        lines.append(fields);
    }
    return lines;
}

}  // namespace

TEST(TagPanelLayout, DefaultRowsStandOnTheirLines) {
    EXPECT_EQ(lineFields(Preferences::defaultTagPanelFields()),
              (QList<QStringList>{{"TITLE"},
                                  {"ARTIST"},
                                  {"ALBUM"},
                                  {"YEAR", "TRACK", "GENRE"},
                                  {"COMMENT"},
                                  {"ALBUMARTIST"},
                                  {"COMPOSER"},
                                  {"DISCNUMBER", "COMPILATION"}}));
}

TEST(TagPanelLayout, LineBreaking) {
    struct Case {
        const char* what;
        QList<VLTagPanelFieldConfig> configs;
        QList<QStringList> lines;
    };
    // Worked cases: 0.5 + 0.6 exceeds one line and breaks, while 0.5 + 0.5 fills it exactly; 0.1 +
    // 0.2 + 0.7 need not sum to exactly 1.0 in doubles and must still fit; a separator takes an
    // empty line of its own whatever its width.
    const Case cases[] = {
        {"0.6 after 0.5 breaks", {row("A", 0.5), row("B", 0.6)}, {{"A"}, {"B"}}},
        {"0.5 after 0.5 stays", {row("A", 0.5), row("B", 0.5), row("C", 0.5)}, {{"A", "B"}, {"C"}}},
        {"rounding of the sum", {row("A", 0.1), row("B", 0.2), row("C", 0.7)}, {{"A", "B", "C"}}},
        {"wider than the panel", {row("A", 1.5), row("B", 0.1)}, {{"A"}, {"B"}}},
        {"separator ends a line",
         {row("A", 0.25), row("_SEPARATOR", 1.0), row("B", 0.25)},
         {{"A"}, {}, {"B"}}},
        {"separators first",
         {row("_SEPARATOR", 1.0), row("_SEPARATOR", 0.1), row("A", 1)},
         {{}, {}, {"A"}}},
        {"inactive rows take no place",
         {row("A", 0.5), row("B", 0.6, false), row("C", 0.5)},
         {{"A", "C"}}},
        {"no active rows", {row("A", 1.0, false)}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(lineFields(c.configs), c.lines) << c.what;
}

TEST(TagPanelLayout, CellAllowances) {
    const QList<VLTagPanelRow> rows =
        tagPanelRows({row("A", 0.25), row("B", 0.25), row("C", 0.5), row("D", 1.0)});
    const QList<VLTagPanelLine> lines = tagPanelLines(rows);
    ASSERT_EQ(lines.size(), 2);
    // Every cell except the last on its line carries -8, and the last carries -1, also when it is
    // alone on its line.
    EXPECT_EQ(lines[0].cells, (QList<VLTagPanelCell>{{0, 0.25, -8}, {1, 0.25, -8}, {2, 0.5, -1}}));
    EXPECT_EQ(lines[1].cells, (QList<VLTagPanelCell>{{3, 1.0, -1}}));
}

TEST(TagPanelLayout, CellWidthsFollowTheSharesAndRespectMinimums) {
    struct Case {
        const char* what;
        QList<double> shares;
        QList<int> minimums;
        int width;
        QList<int> widths;
    };
    // Year, Track and Genre on a line 290 points wide, 8 points apart: 274 points to share.
    const Case cases[] = {
        {"shares alone", {0.25, 0.25, 0.5}, {0, 0, 0}, 290, {69, 68, 137}},
        {"minimums met by the shares", {0.25, 0.25, 0.5}, {60, 60, 60}, 290, {69, 68, 137}},
        {"narrow cells take from the wide one",
         {0.25, 0.25, 0.5},
         {80, 80, 80},
         290,
         {80, 80, 114}},
        {"a cell the others' minimums push below its own is held too",
         {0.25, 0.25, 0.25},
         {80, 80, 60},
         290,
         {80, 80, 60}},
        {"no room for every minimum: each cut alike",
         {0.25, 0.25, 0.5},
         {100, 100, 100},
         290,
         {91, 91, 92}},
        {"the empty end gives in proportion too", {1.0 / 3.0, 0.5}, {100, 0}, 299, {100, 143}},
        {"an empty end", {1.0 / 3.0, 0.5}, {0, 0}, 308, {100, 150}},
        {"one cell", {1.0}, {500}, 300, {300}},
        {"no width", {0.5, 0.5}, {10, 10}, 4, {0, 0}},
    };
    // Worked numbers: 290 minus two 8-point gaps leaves 274, so the two 68.5 shares round to 69
    // and 68 and Genre takes 137; minimums of 80 leave Genre 274 - 160 = 114; minimums totalling
    // 300 cannot fit in 274, so each cell gets about a third (91, 91, 92); with two cells, 308 - 8
    // leaves 300 and shares of 1/3 and 0.5 give 100 and 150, leaving 50 unused; with 299 the first
    // cell's 100-point minimum takes its missing 3 points from both the second cell and the unused
    // end, leaving 143; a width below the gaps gives zeros.
    for (const Case& c : cases)
        EXPECT_EQ(tagPanelCellWidths(c.shares, c.minimums, c.width, 8), c.widths) << c.what;
}

TEST(TagPanelLayout, IdentifiersCountActiveRows) {
    const QList<VLTagPanelRow> rows = tagPanelRows(
        {row("A", 1), row("B", 1, false), row("genre", 1), row("C", 1), row("GENRE", 1)});
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].identifier, "field-0");
    EXPECT_EQ(rows[1].identifier, "field-1");
    EXPECT_EQ(rows[1].config.field, "genre");
    EXPECT_EQ(rows[3].identifier, "field-3");
    EXPECT_EQ(tagPanelGenreRowIdentifier(rows), "field-3");  // the last GENRE row
    EXPECT_EQ(tagPanelGenreRowIdentifier(tagPanelRows({row("A", 1)})), "");

    // A row whose config has no type is treated as a combo.
    VLTagPanelRow untyped{"field-0", row("A", 1)};
    untyped.config.type.reset();
    EXPECT_EQ(untyped.type(), VLTagPanelFieldType::combo);
}

TEST(TagPanelCompletion, GenreKeepsTheListedCapitalsOthersTheTyped) {
    const QStringList items{"< keep >", "< blank >", "Hip-Hop", "Hard Rock", "Rock"};
    struct Case {
        QString typed;
        bool genre;
        std::optional<QString> completion;
    };
    // For a genre the listed spelling is taken whole ("ha" gives "Hard Rock"); for other fields
    // the typed characters keep their case ("HI" gives "HIp-Hop"); no match or empty text gives no
    // completion, and the markers complete like any other item.
    const Case cases[] = {
        {"ha", true, "Hard Rock"}, {"ha", false, "hard Rock"}, {"HI", false, "HIp-Hop"},
        {"h", true, "Hip-Hop"},    {"rock", true, "Rock"},     {"x", true, std::nullopt},
        {"", false, std::nullopt}, {"< k", false, "< keep >"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tagPanelCompletion(items, c.typed, c.genre), c.completion)
            << c.typed.toStdString() << " genre " << c.genre;
    }
}
