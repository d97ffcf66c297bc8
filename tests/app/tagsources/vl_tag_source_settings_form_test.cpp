// What the settings form of a user-defined source shows and records: the user's language, the
// translations, the values shown for stored, default and wrongly typed values, and edits.
#include "tagsources/vl_tag_source_settings_form.h"

#include <gtest/gtest.h>

namespace {

VLJSONValue json(const char* text) {
    return VLJSONValue::parse(QString::fromUtf8(text));
}

const char* definitionText = R"({
  "key": "src", "title": "Own Title",
  "settings": [
    {"key": "name", "type": "string", "title": "Name", "description": "Who", "default": "dflt"},
    {"key": "kind", "type": "string", "title": "Kind", "choices": ["A", "B", 3]},
    {"key": "count", "type": "number", "title": "Count", "default": "25"},
    {"key": "plain", "type": "number", "title": "Plain", "default": 25},
    {"key": "frac", "type": "number", "default": "2.7"},
    {"key": "on", "type": "bool", "title": "On", "default": "true"},
    {"key": "yes", "type": "bool", "title": "Yes", "default": true},
    {"type": "separator", "title": "More"},
    {"type": "heading", "title": "Head"},
    {"key": "odd", "type": "String", "title": "Odd", "description": "only this"}
  ],
  "localizations": {
    "fr": [
      {"key": "src", "title": "Titre"},
      {"key": "name", "title": "", "description": "Qui"},
      {"key": "count", "title": "Nombre"},
      {"key": "on", "title": "Actif"}
    ],
    "en": [{"key": "src", "title": "English"}]
  }
})";

TEST(TagSourceSettingsForm, LanguageAndWindowTitle) {
    EXPECT_EQ(tagSourceSettingsLanguage({"fr-CA", "de"}), "fr");
    EXPECT_EQ(tagSourceSettingsLanguage({}), "en");
    EXPECT_EQ(tagSourceSettingsLanguage({"C"}), "en");
    const VLJSONValue definition = json(definitionText);
    EXPECT_EQ(tagSourceSettingsWindowTitle(definition, "fr"), "Titre");
    EXPECT_EQ(tagSourceSettingsWindowTitle(definition, "en"), "English");
    EXPECT_EQ(tagSourceSettingsWindowTitle(definition, "de"), "Own Title");
    EXPECT_EQ(tagSourceSettingsWindowTitle(json("{}"), "de"), "Tag Sources Settings");
}

TEST(TagSourceSettingsForm, ShownValuesForDefaultsStoredAndWrongTypes) {
    using Type = VLTagSourceSettingsItem::Type;
    const auto items = tagSourceSettingsItems(json(definitionText), json("{}"), "fr");
    ASSERT_EQ(items.size(), 10);
    // Translation with an empty title keeps the own title but changes the description.
    EXPECT_EQ(items[0].title, "Name");
    EXPECT_EQ(items[0].description, "Qui");
    EXPECT_EQ(items[0].text, "dflt");
    EXPECT_EQ(items[1].choices, (QStringList{"A", "B"}));
    EXPECT_EQ(items[1].text, "");
    EXPECT_EQ(items[2].title, "Count");  // a number item keeps its own title
    EXPECT_EQ(items[2].text, "25");      // a text default is shown
    EXPECT_EQ(items[3].text, "");        // a number default is not
    EXPECT_EQ(items[4].text, "2");
    EXPECT_EQ(items[5].title, "Actif");
    EXPECT_FALSE(items[5].checked);  // the text "true" is no boolean
    EXPECT_TRUE(items[6].checked);
    EXPECT_EQ(items[7].type, Type::separator);
    EXPECT_EQ(items[7].title, "More");
    EXPECT_EQ(items[8].type, Type::heading);
    EXPECT_EQ(items[9].type, Type::other);  // types are compared exactly
    EXPECT_EQ(items[9].description, "only this");

    const auto stored = tagSourceSettingsItems(
        json(definitionText),
        json(R"({"name": 5, "kind": "B", "count": 12.9, "plain": true, "on": true, "yes": "no"})"),
        "en");
    EXPECT_EQ(stored[0].text, "dflt");  // a number for a string item is ignored
    EXPECT_EQ(stored[1].text, "B");
    EXPECT_EQ(stored[2].text, "12");
    EXPECT_EQ(stored[3].text, "1");
    EXPECT_TRUE(stored[5].checked);
    EXPECT_TRUE(stored[6].checked);  // wrong type: the default
}

TEST(TagSourceSettingsForm, EditsAreRecordedIntoAnObjectOnly) {
    VLJSONValue values = json(R"({"keep": "x"})");
    values = recordTagSourceSetting(values, "count", tagSourceSettingNumber("12"));
    values = recordTagSourceSetting(values, "on", VLJSONValue::fromBoolean(true));
    EXPECT_EQ(values, json(R"({"keep": "x", "count": 12, "on": true})"));
    values = recordTagSourceSetting(values, "count", tagSourceSettingNumber(""));
    EXPECT_EQ(values.member("count"), VLJSONValue::fromInteger(0));
    // Null (a definition without key) records nothing.
    EXPECT_TRUE(recordTagSourceSetting(VLJSONValue(), "a", VLJSONValue::fromText("b")).isNull());
}

}  // namespace
