/*
 * Checks tag-panel row settings. It covers the row type's string form, the JSON round trip with an
 * optional type key, and strict decoding. It also checks that list decoding fails on any bad
 * entry, and the placeholder texts.
 */
#include "settings/vl_tag_panel_field_config.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "settings/vl_tag_panel_placeholders.h"

namespace {

std::optional<VLTagPanelFieldConfig> decode(const char* text) {
    return VLTagPanelFieldConfig::fromJson(QJsonDocument::fromJson(text).object());
}

}  // namespace

TEST(TagPanelFieldConfig, Types) {
    for (auto type :
         {VLTagPanelFieldType::combo, VLTagPanelFieldType::check, VLTagPanelFieldType::multi}) {
        // Each type survives conversion to its string form and back.
        EXPECT_EQ(tagPanelFieldTypeFromRawValue(tagPanelFieldTypeRawValue(type)), type);
    }
    EXPECT_EQ(tagPanelFieldTypeRawValue(VLTagPanelFieldType::multi), "multi");
    // Type names are matched case-sensitively, so "Combo" is refused.
    EXPECT_EQ(tagPanelFieldTypeFromRawValue("Combo"), std::nullopt);
    EXPECT_EQ(VLTagPanelFieldConfig{}.type, VLTagPanelFieldType::combo);  // made in code
}

TEST(TagPanelFieldConfig, JsonForm) {
    const VLTagPanelFieldConfig multi{"Lyrics", "UNSYNCEDLYRICS", 1.0 / 3.0, false,
                                      VLTagPanelFieldType::multi};
    EXPECT_EQ(multi.toJson().size(), 5);
    EXPECT_EQ(VLTagPanelFieldConfig::fromJson(multi.toJson()), multi);
    // The width keeps full double precision in the JSON text, and the keys come out in
    // alphabetical order.
    EXPECT_EQ(
        QJsonDocument(multi.toJson()).toJson(QJsonDocument::Compact),
        R"({"active":false,"field":"UNSYNCEDLYRICS","name":"Lyrics","type":"multi","width":0.3333333333333333})");

    const VLTagPanelFieldConfig untyped{"Mood", "MOOD", 0.5, true, std::nullopt};
    // A row without a type leaves the key out altogether, and decoding that object gives back no
    // type.
    EXPECT_FALSE(untyped.toJson().contains("type"));
    EXPECT_EQ(VLTagPanelFieldConfig::fromJson(untyped.toJson()), untyped);

    // An explicit null type reads as no type, and an integer width of 1 is accepted as 1.0.
    EXPECT_EQ(decode(R"({"name":"N","field":"F","width":1,"active":true,"type":null})"),
              (VLTagPanelFieldConfig{"N", "F", 1.0, true, std::nullopt}));
    EXPECT_EQ(decode(R"({"name":"N","field":"F","width":0.25,"active":true,"type":"check","x":0})"),
              (VLTagPanelFieldConfig{"N", "F", 0.25, true, VLTagPanelFieldType::check}));
    // The refused texts have an unknown or numeric type, one of the other four keys missing, a
    // string width, or a numeric active flag.
    const char* refused[] = {
        R"({"name":"N","field":"F","width":1,"active":true,"type":"slider"})",
        R"({"name":"N","field":"F","width":1,"active":true,"type":1})",
        R"({"field":"F","width":1,"active":true})",
        R"({"name":"N","width":1,"active":true})",
        R"({"name":"N","field":"F","active":true})",
        R"({"name":"N","field":"F","width":1})",
        R"({"name":"N","field":"F","width":"1","active":true})",
        R"({"name":"N","field":"F","width":1,"active":1})",
    };
    for (const char* text : refused) EXPECT_EQ(decode(text), std::nullopt) << text;
}

TEST(TagPanelFieldConfig, OneBadRowFailsTheList) {
    const QList<VLTagPanelFieldConfig> rows{{"A", "A", 1.0, true, VLTagPanelFieldType::combo},
                                            {"", "_SEPARATOR", 1.0, true, std::nullopt}};
    EXPECT_EQ(tagPanelFieldsFromJson(tagPanelFieldsToJson(rows)), rows);
    QJsonArray damaged = tagPanelFieldsToJson(rows);
    // Appending a non-object entry to an otherwise good list makes the whole list fail.
    damaged.append(QJsonValue("row"));
    EXPECT_EQ(tagPanelFieldsFromJson(damaged), std::nullopt);
}

TEST(TagPanelPlaceholders, Texts) {
    EXPECT_EQ(keepPlaceholder(), "< keep >");
    EXPECT_EQ(blankPlaceholder(), "< blank >");
    // tagPanelKeepText returns the very object that keepPlaceholder returns, at the same address.
    EXPECT_EQ(&tagPanelKeepText(), &keepPlaceholder());
}
