/*
 * Tests rules that rename metadata fields of one tag kind on read and rename them back on write.
 * fill builds a record from NAME=value texts, the rules are applied, and fields flattens the
 * record into NAME=v1|v2 texts in field order, so results compare as string lists. Most tests pass
 * an explicit rule list. The last fixture uses the process-wide list and empties it before and
 * after each test, so rules cannot leak from one test into another.
 */
#include "core/field_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The result keeps enumeration order, so expectations also pin where renamed fields land; in these
// cases they land after the untouched fields.
std::vector<std::string> fields(const meta_data::IMetaData_v2& record) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        std::string text = std::string(record.MetaEnumName(i)) + "=";
        for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j) {
            if (j > 0)
                text += "|";
            text += record.MetaEnumValue(i, j);
        }
        out.push_back(text);
    }
    return out;
}

field_mapping_list rules(std::initializer_list<SFieldMapping> list) {
    field_mapping_list out;
    for (const auto& rule : list) out.push_back(std::make_shared<SFieldMapping>(rule));
    return out;
}

// A record with one field per "NAME=value" text (values split at "|").
void fill(meta_data::IMetaData_v2& record, const Strings& texts) {
    for (const auto& text : texts) {
        const auto equals = text.find('=');
        const std::string name = text.substr(0, equals);
        std::string values = text.substr(equals + 1);
        std::size_t i = record.MetaAddField(name.c_str(), "");
        record.MetaRemoveValues(i, meta_data::field_mask{false});
        std::size_t start = 0;
        // The first piece goes to value index 0, and each later '|'-separated piece is inserted at
        // the end. For 1|2: 1 is written first, the loop finds the bar, start becomes 2, and 2 is
        // inserted at index 1.
        record.MetaModifyValue(i, 0, values.substr(0, values.find('|')).c_str());
        while ((start = values.find('|', start)) != std::string::npos) {
            ++start;
            // When no bar follows, end is npos, so end - start runs past the text and substr takes
            // the rest.
            const auto end = values.find('|', start);
            record.MetaInsertValue(i, record.MetaEnumValueCount(i),
                                   values.substr(start, end - start).c_str());
        }
    }
}

Strings read_with(const field_mapping_list& list, const char* kind, const Strings& before) {
    meta_data::SMetaData_v2 record;
    fill(record, before);
    ApplyFieldMappingsOnRead(list, kind, record);
    return fields(record);
}

Strings write_with(const field_mapping_list& list, const char* kind, const Strings& before) {
    meta_data::SMetaData_v2 record;
    fill(record, before);
    ApplyFieldMappingsOnWrite(list, kind, record);
    return fields(record);
}

const SFieldMapping kDateToYear{"VorbisComment", "DATE", "YEAR"};

TEST(FieldMapping, ReadRenamesAndWriteRenamesBack) {
    const auto list = rules({kDateToYear});
    EXPECT_EQ(read_with(list, "VorbisComment", {"TITLE=t", "DATE=2001"}),
              (Strings{"TITLE=t", "YEAR=2001"}));
    EXPECT_EQ(write_with(list, "VorbisComment", {"YEAR=2001", "TITLE=t"}),
              (Strings{"TITLE=t", "DATE=2001"}));
}

TEST(FieldMapping, ReadDeduplicatesOnlyWhatThePassMoved) {
    const auto one = rules({kDateToYear});
    // The target's own earlier value is not compared.
    EXPECT_EQ(read_with(one, "VorbisComment", {"DATE=2001", "YEAR=2001"}),
              (Strings{"YEAR=2001|2001"}));
    // Values compare without ASCII case within the pass.
    EXPECT_EQ(read_with(one, "VorbisComment", {"DATE=Abc|abc"}), (Strings{"YEAR=Abc"}));
    // Two rules move values into YEAR in one pass, and the second 2001 equals the value already
    // moved, so only one survives.
    const auto two = rules({kDateToYear, {"VorbisComment", "ORGANIZATION", "YEAR"}});
    EXPECT_EQ(read_with(two, "VorbisComment", {"DATE=2001", "ORGANIZATION=2001"}),
              (Strings{"YEAR=2001"}));
    // Writing does not deduplicate.
    EXPECT_EQ(write_with(one, "VorbisComment", {"YEAR=Abc|abc"}), (Strings{"DATE=Abc|abc"}));
}

TEST(FieldMapping, KindsMatchWithoutCaseAndOnlyTheirOwn) {
    const auto lower = rules({{"vorbiscomment", "DATE", "YEAR"}});
    EXPECT_EQ(read_with(lower, "VorbisComment", {"DATE=1"}), (Strings{"YEAR=1"}));
    const auto mp4 = rules({{"MP4", "DATE", "YEAR"}});
    EXPECT_EQ(read_with(mp4, "VorbisComment", {"DATE=1"}), (Strings{"DATE=1"}));
    EXPECT_EQ(read_with({}, "VorbisComment", {"DATE=1", "B=2"}), (Strings{"DATE=1", "B=2"}));
}

TEST(FieldMapping, RulesChainInListOrder) {
    const auto list = rules({{"ID3v2", "A", "B"}, {"ID3v2", "B", "C"}});
    // Reading applies rules in list order, so A becomes B and then C. Writing also walks its list
    // in order with source and target swapped, so the reversed list turns C back into B and then
    // into A.
    EXPECT_EQ(read_with(list, "ID3v2", {"A=1|2", "X=x"}), (Strings{"X=x", "C=1|2"}));
    const auto back = rules({{"ID3v2", "B", "C"}, {"ID3v2", "A", "B"}});
    EXPECT_EQ(write_with(back, "ID3v2", {"C=1|2"}), (Strings{"A=1|2"}));
}

TEST(FieldMapping, SourceNamesAreMatchedWithoutCase) {
    const auto list = rules({kDateToYear});
    EXPECT_EQ(read_with(list, "VorbisComment", {"date=5"}), (Strings{"YEAR=5"}));
}

// A rule whose source and target are the same field must not lose the field.
TEST(FieldMapping, SelfRuleKeepsTheField) {
    // Source and target differ only in case, so they name one field.
    const auto list = rules({{"ID3v2", "TITLE", "title"}});
    EXPECT_EQ(read_with(list, "ID3v2", {"TITLE=A|a", "X=x"}), (Strings{"TITLE=A|a", "X=x"}));
    EXPECT_EQ(write_with(list, "ID3v2", {"TITLE=A|a", "X=x"}), (Strings{"TITLE=A|a", "X=x"}));
}

// Rules that lead back to their own source must not append to a field about to be removed.
TEST(FieldMapping, CycleKeepsTheValues) {
    const auto list = rules({{"ID3v2", "A", "B"}, {"ID3v2", "B", "A"}});
    EXPECT_EQ(read_with(list, "ID3v2", {"A=1"}), (Strings{"A=1"}));
    EXPECT_EQ(write_with(list, "ID3v2", {"B=1"}), (Strings{"B=1"}));
}

class FieldMappingListTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveFieldMappings(); }
    void TearDown() override { RemoveFieldMappings(); }
};

TEST_F(FieldMappingListTest, TheProcessWideListKeepsRulesAsGiven) {
    // Duplicates and a rule for an unknown kind with empty names are all stored as given.
    AddFieldMapping("VorbisComment", "DATE", "YEAR");
    AddFieldMapping("VorbisComment", "DATE", "YEAR");
    AddFieldMapping("Unknown", "", "");
    ASSERT_EQ(FieldMappings().size(), 3u);
    EXPECT_EQ(FieldMappings()[0]->source, "DATE");

    // Both equal rules apply: reading ends the same, writing appends the values twice.
    meta_data::SMetaData_v2 record;
    fill(record, {"DATE=2001"});
    // This overload applies the process-wide list instead of an explicit one.
    ApplyFieldMappingsOnRead("VorbisComment", record);
    EXPECT_EQ(fields(record), (Strings{"YEAR=2001"}));
    ApplyFieldMappingsOnWrite("VorbisComment", record);
    EXPECT_EQ(fields(record), (Strings{"DATE=2001|2001"}));

    RemoveFieldMappings();
    EXPECT_TRUE(FieldMappings().empty());
}

}  // namespace
