// The total of an MP4 file's "trkn" or "disk", read as a field of its own beside the number, is
// written where other tag kinds keep it: after the number's "/" in ID3v2, APE and RIFF INFO, in
// TRACKTOTAL or DISCTOTAL in a Vorbis comment. What is not that total stays as named.
#include "formats/fields_for_tag.h"

#include "core/metadata_helpers.h"
#include "formats/ape_family_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ape_family_test;
using Fields = std::vector<std::pair<const char*, const char*>>;

// Every field of the record as "NAME=values", in record order.
std::string AllFields(const meta_data::IMetaData_v2& record) {
    std::string out;
    for (size_t i = 0; i < record.MetaGetCount(); ++i) {
        std::string name = record.MetaEnumName(i);
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out += (out.empty() ? "" : " ") + name + "=" + Values(record, record.MetaEnumName(i));
    }
    return out;
}

TEST(FieldsForTag, AnMp4ItemsTotalGoesWhereTheWrittenKindKeepsIt) {
    const struct {
        const char* name;
        Fields fields;
        const char* numbered;  // ID3v2, APE and RIFF INFO
        const char* vorbis;
    } cases[] = {
        {"track and disc",
         {{"track", "1"}, {"totaltracks", "4"}, {"DISCNUMBER", "1"}, {"totaldiscs", "2"}},
         "TRACK=1/4 DISCNUMBER=1/2",
         "TRACK=1 DISCNUMBER=1 TRACKTOTAL=4 DISCTOTAL=2"},
        {"the total ahead of the number",
         {{"totaltracks", "12"}, {"TITLE", "Song"}, {"track", "0"}},
         "TITLE=Song TRACK=0/12",
         "TITLE=Song TRACK=0 TRACKTOTAL=12"},
        // Another tagger's freeform total beside the item's own: one that agrees goes, one that
        // says something else stays under its name.
        {"a freeform total beside the item's",
         {{"track", "3"}, {"totaltracks", "12"}, {"totaltracks", "12"}, {"totaltracks", "99"}},
         "TRACK=3/12 TOTALTRACKS=99",
         "TRACK=3 TOTALTRACKS=99 TRACKTOTAL=12"},
        // A number typed with its total is the one an MP4 file would have written.
        {"a number written with its total",
         {{"track", "2/6"}, {"totaltracks", "4"}},
         "TRACK=2/6",
         "TRACK=2/6"},
        {"no number", {{"totaltracks", "4"}}, "TOTALTRACKS=4", "TOTALTRACKS=4"},
        {"a total that is no number",
         {{"track", "1"}, {"totaltracks", "four"}},
         "TRACK=1 TOTALTRACKS=four",
         "TRACK=1 TOTALTRACKS=four"},
        {"a number that is no number",
         {{"DISCNUMBER", "A"}, {"totaldiscs", "2"}},
         "DISCNUMBER=A TOTALDISCS=2",
         "DISCNUMBER=A TOTALDISCS=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const written_tag tag : {written_tag::id3v2, written_tag::ape,
                                      written_tag::vorbis_comment, written_tag::mp4}) {
            SCOPED_TRACE(static_cast<int>(tag));
            meta_data::SMetaData_v2 record;
            for (const auto& [name, value] : c.fields) record.MetaAdd(name, value);
            record.InfoSet(meta_data::info::tag_read, kMp4FieldsOrigin);
            const std::string before = AllFields(record);
            FitFieldsForTag(record, tag);
            EXPECT_EQ(AllFields(record), tag == written_tag::mp4              ? before
                                         : tag == written_tag::vorbis_comment ? c.vorbis
                                                                              : c.numbered);
        }
    }
}

// Fields of these names read from any other tag are named by the user, and stay as they are.
TEST(FieldsForTag, TotalFieldsReadElsewhereStayAsNamed) {
    for (const char* tag_read : {"ID3v2.3", "APEv2", "FLAC", ""}) {
        SCOPED_TRACE(tag_read);
        auto record = Record({{"TRACK", "1"}, {"totaltracks", "4"}});
        record->InfoSet(meta_data::info::tag_read, tag_read);
        FitFieldsForTag(*record, written_tag::id3v2);
        EXPECT_EQ(AllFields(*record), "TRACK=1 TOTALTRACKS=4");
    }
}

}  // namespace
