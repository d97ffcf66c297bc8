/*
 * Tests the tag-panel field rules: adding a row from a form, finding another row that already uses
 * a field, completing a typed field name, and turning width and type menu tags into values and
 * back. Rows are built with only a name and a field, so every other member keeps its default.
 */
#include "preferences/vl_tag_panel_field_rules.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include "app/preferences/preference_debug_capture.h"

namespace vltp = vltagpanelprefs;

namespace {

VLTagPanelFieldConfig row(const QString& name, const QString& field) {
    VLTagPanelFieldConfig config;
    config.name = name;
    config.field = field;
    return config;
}

TEST(TagPanelFieldRules, AddingAppendsAnActiveRow) {
    QList<VLTagPanelFieldConfig> rows{row("Artist", "ARTIST"), row("Title", "TITLE")};
    const vltp::VLFieldForm form{"Mood", "MOOD", 3, 2};
    // When the second argument is true, the form is ignored and a default active combo row of
    // width 1 is appended. The new row's index, 2, is returned.
    EXPECT_EQ(vltp::addField(rows, true, form), 2);
    EXPECT_EQ(rows[2],
              (VLTagPanelFieldConfig{"New Field", "", 1.0, true, VLTagPanelFieldType::combo}));

    // Otherwise the form is used: width tag 3 becomes one third and type tag 2 becomes check.
    EXPECT_EQ(vltp::addField(rows, false, form), 3);
    EXPECT_EQ(rows[3],
              (VLTagPanelFieldConfig{"Mood", "MOOD", 1.0 / 3.0, true, VLTagPanelFieldType::check}));

    // A default-constructed form gives the same defaults as the first call.
    EXPECT_EQ(vltp::addField(rows, false, vltp::VLFieldForm{}), 4);
    EXPECT_EQ(rows[4],
              (VLTagPanelFieldConfig{"New Field", "", 1.0, true, VLTagPanelFieldType::combo}));
}

TEST(TagPanelFieldRules, DuplicatesIgnoreCaseButNotBlanks) {
    const QList<VLTagPanelFieldConfig> rows{row("Artist", "ARTIST"), row("Title", "TITLE")};
    // Field matching ignores case but not trailing spaces. Row 1, the row being edited, never
    // matches its own field.
    EXPECT_EQ(vltp::rowUsingField(rows, 1, "artist"), 0);
    EXPECT_EQ(vltp::rowUsingField(rows, 1, "artist "), std::nullopt);
    EXPECT_EQ(vltp::rowUsingField(rows, 1, "TITLE"), std::nullopt);  // its own field
    EXPECT_EQ(vltp::rowUsingField(rows, 1, "artistx"), std::nullopt);
    EXPECT_EQ(vltp::fieldInUseMessage("artist", "Artist"),
              "artist is already used for field \"Artist\".");
}

TEST(TagPanelFieldRules, CompletionSkipsFieldsInUse) {
    const QStringList candidates{"ALBUM", "ALBUMARTIST", "ALBUMARTISTSORT", "ALBUMSORT"};
    QList<VLTagPanelFieldConfig> rows{row("Title", "TITLE")};
    // The first candidate that starts with the typed text, ignoring case, and is used by no row
    // wins. Once a row uses "AlbumArtist" in another case, the next candidate is taken.
    EXPECT_EQ(vltp::completion("albuma", candidates, rows), "ALBUMARTIST");
    rows.append(row("Album Artist", "AlbumArtist"));
    EXPECT_EQ(vltp::completion("albuma", candidates, rows), "ALBUMARTISTSORT");
    EXPECT_EQ(vltp::completion("genre", candidates, rows), std::nullopt);
}

TEST(TagPanelFieldRules, WidthAndTypeTags) {
    // Each width tag survives a round trip through the stored JSON, including the inexact one
    // third, and maps back to the same tag.
    for (int tag = 1; tag <= 4; ++tag) {
        // The width goes through the stored JSON and still finds its item (one third included).
        VLTagPanelFieldConfig config = row("A", "A");
        config.width = vltp::fieldWidthForTag(tag);
        const auto decoded = tagPanelFieldsFromJson(tagPanelFieldsToJson({config}));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(vltp::widthTagForWidth(decoded->first().width), tag);
    }
    {
        DebugLineCapture capture;
        // The unknown width tag 9 gives 0, a width with no tag gives nullopt, and type tag 0 falls
        // back to combo. Each of the three logs a line.
        EXPECT_EQ(vltp::fieldWidthForTag(9), 0.0);
        EXPECT_EQ(vltp::widthTagForWidth(0.3), std::nullopt);
        EXPECT_EQ(vltp::fieldTypeForTag(0), VLTagPanelFieldType::combo);
        EXPECT_EQ(DebugLineCapture::lines(),
                  (QStringList{"No field size for menu item tag: 9", "No such size: 0.3",
                               "No field type for menu item tag: 0"}));
    }

    const std::pair<int, VLTagPanelFieldType> types[] = {{1, VLTagPanelFieldType::combo},
                                                         {2, VLTagPanelFieldType::check},
                                                         {3, VLTagPanelFieldType::multi},
                                                         {0, VLTagPanelFieldType::combo}};
    for (const auto& [tag, type] : types) EXPECT_EQ(vltp::fieldTypeForTag(tag), type) << tag;
    // No type maps to tag 1, the same tag as combo.
    EXPECT_EQ(vltp::typeTagForType(std::nullopt), 1);
    EXPECT_EQ(vltp::typeTagForType(VLTagPanelFieldType::multi), 3);
}

}  // namespace
