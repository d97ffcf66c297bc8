// Values read from ID3v2 in forms of its own, fitted for the tags of files without ID3v2: the
// day and month of an ID3v2.3 date fold into one date "YYYY-MM-DD" or go, lyrics lose their
// language and description. Only records read from ID3v2 change; in an MP3 file the APE tag
// beside an ID3v2 tag keeps the values as they are.
#include "formats/id3v2/id3v2_other_tags.h"

#include "core/metadata_helpers.h"
#include "formats/ape_family_test_util.h"
#include "formats/id3v2/id3v2_record.h"
#include "formats/mp3_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ape_family_test;

TEST(Id3v2OtherTags, DatesFoldIntoOneDateOnlyWhenWhole) {
    const struct {
        const char* tag_read;
        std::vector<std::pair<const char*, const char*>> fields;
        const char* time;  // the time of the TIME frame the record carries, if any
        const char* year;  // the YEAR values after, joined by "|"
    } cases[] = {
        {"ID3v2.3", {{"YEAR", "2024"}, {"DATE", "0503"}}, nullptr, "2024-03-05"},
        // The time of the date comes along; a TIME that is no time of day does not.
        {"ID3v2.3", {{"YEAR", "2024"}, {"DATE", "0503"}}, "1234", "2024-03-05T12:34"},
        {"ID3v2.3", {{"YEAR", "2024"}, {"DATE", "0503"}}, "2460", "2024-03-05"},
        // No day of a month, no year of four digits, no single year: the year stays.
        {"ID3v2.3", {{"YEAR", "2024"}, {"DATE", "3202"}}, "1234", "2024"},
        {"ID3v2.3", {{"YEAR", "2024"}, {"DATE", "0513"}}, nullptr, "2024"},
        {"ID3v2.3", {{"YEAR", "2024"}, {"DATE", "5th"}}, nullptr, "2024"},
        {"ID3v2.3", {{"YEAR", "24"}, {"DATE", "0503"}}, nullptr, "24"},
        {"ID3v2.3", {{"YEAR", "2024"}, {"YEAR", "2025"}, {"DATE", "0503"}}, nullptr, "2024|2025"},
        {"ID3v2.3", {{"DATE", "0503"}}, "1234", "<none>"},
        {"ID3v2.4 ERROR: x", {{"YEAR", "2024"}, {"date", "0503"}}, nullptr, "2024-03-05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.back().second);
        auto record = std::make_unique<meta_data::SMetaData_v2>();
        for (const auto& [name, value] : c.fields) record->MetaAdd(name, value);
        record->InfoSet(meta_data::info::tag_read, c.tag_read);
        if (c.time != nullptr)
            record->InfoSet(kInfoID3v2Time, c.time);
        FitID3v2FieldsForOtherTag(*record);
        EXPECT_EQ(Values(*record, "YEAR"), c.year);
        EXPECT_FALSE(record->MetaExists("DATE"));
    }
    // Fields read from another tag are that tag's own.
    for (const char* tag_read : {"VorbisComment", "APEv2", "MP4", ""}) {
        auto record = Record({{"YEAR", "2024"}, {"DATE", "0503"}, {"UNSYNCEDLYRICS", "eng|d|t"}});
        record->InfoSet(meta_data::info::tag_read, tag_read);
        FitID3v2FieldsForOtherTag(*record);
        EXPECT_EQ(Values(*record, "DATE"), "0503");
        EXPECT_EQ(Values(*record, "UNSYNCEDLYRICS"), "eng|d|t");
    }
}

TEST(Id3v2OtherTags, LyricsKeepTheTextThatUsltWouldHold) {
    auto record = Record({{"UNSYNCEDLYRICS", "eng||La la\nla"},
                          {"UNSYNCEDLYRICS", "deu|Refrain|a|b"},
                          {"UNSYNCEDLYRICS", "a|b"},
                          {"UNSYNCEDLYRICS", "de|x|y"},
                          {"UNSYNCEDLYRICS", "plain"}});
    record->InfoSet(meta_data::info::tag_read, "ID3v2.3");
    FitID3v2FieldsForOtherTag(*record);
    EXPECT_EQ(Values(*record, "UNSYNCEDLYRICS"), "La la\nla|a|b|a|b|de|x|y|plain");
}

// In an MP3 file the APE tag written beside an ID3v2 tag mirrors the record, so that a read of
// it gives the ID3v2 tag its values back; an APE tag alone gets the values in its own forms.
TEST(Id3v2OtherTags, AnMp3ApeTagIsFittedOnlyWithoutId3v2) {
    velora_test::temp_folder dir;
    SMp3File2 handler;
    velora_io::abort_callback_impl abort;
    meta_data::SMetaDataInMemoryStore store;
    auto record = Record(
        {{"TITLE", "Song"}, {"YEAR", "2024"}, {"DATE", "0503"}, {"UNSYNCEDLYRICS", "eng||text"}});
    record->InfoSet(meta_data::info::tag_read, "ID3v2.3");
    for (const bool with_id3v2 : {true, false}) {
        SCOPED_TRACE(with_id3v2);
        const std::string path = dir.copy_fixture("mp3-notag.mp3");
        const int64_t mask = SMp3File2::kApe | (with_id3v2 ? SMp3File2::kId3v2 : 0);
        ASSERT_EQ(handler.WriteTag(path.c_str(), 0, *record, mask, store, abort), 1);
        meta_data::SMetaData_v2 ape;
        ASSERT_EQ(handler.ReadTag(path.c_str(), 0, ape, SMp3File2::kApe, store, abort), 1);
        EXPECT_EQ(Values(ape, "YEAR"), with_id3v2 ? "2024" : "2024-03-05");
        EXPECT_EQ(Values(ape, "DATE"), with_id3v2 ? "0503" : "<none>");
        EXPECT_EQ(Values(ape, "UNSYNCEDLYRICS"), with_id3v2 ? "eng||text" : "text");
    }
}

}  // namespace
