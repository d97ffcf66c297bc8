/*
 * Checks how stored field-mapping settings become the tag engine's rewrite rules. Raw integer
 * codes map to a type and its tag-kind name, and each mapping round-trips through a JSON object
 * with source, target and type keys. handFieldMappingsToEngine replaces the engine's process-wide
 * list rather than adding to it. Because that list is global, the fixture empties it after each
 * test so rules from one test never reach the next.
 */
#include "settings/vl_field_mapping_config.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>
#include <string>
#include <tuple>
#include <vector>

#include "core/field_mapping.h"
#include "settings/preferences.h"

namespace {

// Leaves the engine's process-wide list empty after each test.
class FieldMappingConfigTest : public ::testing::Test {
protected:
    // Runs after each test, even one whose expectations failed, so the engine's list is empty
    // before the next test starts.
    void TearDown() override { RemoveFieldMappings(); }
};

using Rule = std::tuple<std::string, std::string, std::string>;

// Snapshots the engine's global rules as (tag kind, source, target) triples in the engine's order,
// so that a whole list can be compared in one EXPECT_EQ.
std::vector<Rule> engineList() {
    std::vector<Rule> rules;
    for (const auto& rule : FieldMappings())
        rules.emplace_back(rule->tag_kind, rule->source, rule->target);
    return rules;
}

}  // namespace

TEST_F(FieldMappingConfigTest, TypesAndTheirTagKindNames) {
    // Raw codes 0 to 3 name the four types in declaration order. Codes 4 and -1 fall outside that
    // range and give no type, so no kind name is asked for them.
    const struct {
        qint64 raw;
        std::optional<VLFieldMappingType> type;
        const char* kind;
    } cases[] = {
        {0, VLFieldMappingType::apev2, "APEv2"},
        {1, VLFieldMappingType::id3v2, "ID3v2"},
        {2, VLFieldMappingType::mp4, "MP4"},
        {3, VLFieldMappingType::vorbisComment, "VorbisComment"},
        {4, std::nullopt, ""},
        {-1, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Streaming the raw code labels a failing case with the number that caused it.
        EXPECT_EQ(fieldMappingTypeFromRawValue(c.raw), c.type) << c.raw;
        if (c.type) {
            EXPECT_EQ(fieldMappingTagKindName(*c.type), c.kind);
        }
    }
}

TEST_F(FieldMappingConfigTest, JsonForm) {
    const VLFieldMappingConfig mapping{VLFieldMappingType::mp4, "----:com.apple.iTunes:MOOD",
                                       "MOOD"};
    // The compact text has its keys in alphabetical order, and the MP4 type is written as its raw
    // value 2.
    EXPECT_EQ(QJsonDocument(mapping.toJson()).toJson(QJsonDocument::Compact),
              R"({"source":"----:com.apple.iTunes:MOOD","target":"MOOD","type":2})");
    EXPECT_EQ(VLFieldMappingConfig::fromJson(mapping.toJson()), mapping);

    // Each refused text either lacks one key or gives a key the wrong JSON kind: a string or
    // fractional type, a numeric source, or a null target.
    const char* refused[] = {
        R"({"source":"A","target":"B"})",
        R"({"type":1,"target":"B"})",
        R"({"type":1,"source":"A"})",
        R"({"type":"1","source":"A","target":"B"})",
        R"({"type":1.5,"source":"A","target":"B"})",
        R"({"type":1,"source":2,"target":"B"})",
        R"({"type":1,"source":"A","target":null})",
    };
    for (const char* text : refused) {
        EXPECT_EQ(VLFieldMappingConfig::fromJson(QJsonDocument::fromJson(text).object()),
                  std::nullopt)
            << text;
    }
    // Other keys are ignored; a whole number written as a decimal still names the type.
    EXPECT_EQ(
        VLFieldMappingConfig::fromJson(
            QJsonDocument::fromJson(R"({"type":3.0,"source":"A","target":"B","x":1})").object()),
        (VLFieldMappingConfig{VLFieldMappingType::vorbisComment, "A", "B"}));
    // A JSON value that is not an object is refused outright.
    EXPECT_EQ(VLFieldMappingConfig::fromJson(QJsonValue("text")), std::nullopt);
}

TEST_F(FieldMappingConfigTest, DefaultMappings) {
    // Three Vorbis comment renames in this order; the preferences test below expects exactly three
    // rules from a fresh settings file.
    EXPECT_EQ(defaultFieldMappings(),
              (VLFieldMappingList{{VLFieldMappingType::vorbisComment, "DATE", "YEAR"},
                                  {VLFieldMappingType::vorbisComment, "ORGANIZATION", "PUBLISHER"},
                                  {VLFieldMappingType::vorbisComment, "TRACKNUMBER", "TRACK"}}));
}

TEST_F(FieldMappingConfigTest, HandingToTheEngineReplacesItsList) {
    AddFieldMapping("ID3v2", "STALE", "RULE");
    // The stale ID3v2 rule added just before must be gone afterwards. The list is set in the given
    // order, and each type becomes its tag-kind name.
    handFieldMappingsToEngine({{VLFieldMappingType::apev2, "Jahr", "YEAR"},
                               {VLFieldMappingType::mp4, QString::fromUtf8("\u00a9grp"), "GROUP"},
                               {VLFieldMappingType::vorbisComment, "DATE", "YEAR"}});
    EXPECT_EQ(engineList(), (std::vector<Rule>{{"APEv2", "Jahr", "YEAR"},
                                               {"MP4", "\u00a9grp", "GROUP"},
                                               {"VorbisComment", "DATE", "YEAR"}}));
    // An empty list clears the engine completely.
    handFieldMappingsToEngine({});
    EXPECT_TRUE(FieldMappings().empty());
}

TEST_F(FieldMappingConfigTest, PreferencesHandTheListInForce) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A settings file in a fresh temporary folder holds no stored mappings, so fieldMappings()
    // gives the three defaults.
    Preferences preferences(folder.filePath("Velora.ini"));
    handFieldMappingsToEngine(preferences.fieldMappings());
    EXPECT_EQ(engineList().size(), 3u);

    preferences.setValue("FieldMappings", "[]");  // an empty stored list leaves none
    handFieldMappingsToEngine(preferences.fieldMappings());
    EXPECT_TRUE(FieldMappings().empty());

    // Stored mappings take the place of the defaults rather than being added to them.
    preferences.setFieldMappings({{VLFieldMappingType::id3v2, "TXXX:MOOD", "MOOD"}});
    handFieldMappingsToEngine(preferences.fieldMappings());
    EXPECT_EQ(engineList(), (std::vector<Rule>{{"ID3v2", "TXXX:MOOD", "MOOD"}}));

    preferences.setValue("FieldMappingsEnabled", false);  // off: the engine gets none at all
    handFieldMappingsToEngine(preferences.fieldMappings());
    EXPECT_TRUE(FieldMappings().empty());
}
