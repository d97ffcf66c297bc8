// A record's counts and dates fitted to each written kind, from each kind they were read from:
// a total goes where the written kind keeps it (after the number's "/" in ID3v2, APE and RIFF
// INFO, in TRACKTOTAL or DISCTOTAL in a Vorbis comment, beside the number in an MP4 file's
// "trkn" and "disk"), whether the record held it beside its number or in a field of its own; an
// ID3v2.3 date's day and month join its year everywhere but in ID3v2. A record read from the kind
// written stays as it is, and what is not a total stays as named.
#include "formats/fields_for_tag.h"

#include "core/metadata_helpers.h"
#include "formats/ape_family_test_util.h"

#include <gtest/gtest.h>

#include <array>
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

constexpr written_tag kWritten[] = {written_tag::id3v2, written_tag::ape,
                                    written_tag::vorbis_comment, written_tag::mp4};

struct FitCase {
    const char* name;
    const char* tag_read;
    Fields fields;
    // The fields after, written as ID3v2, APE, Vorbis comment and MP4 (nullptr: as before).
    std::array<const char*, 4> written;
};

void ExpectFitted(const std::vector<FitCase>& cases) {
    for (const FitCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " read from " + c.tag_read);
        for (std::size_t k = 0; k < std::size(kWritten); ++k) {
            SCOPED_TRACE("written kind " + std::to_string(k));
            meta_data::SMetaData_v2 record;
            for (const auto& [name, value] : c.fields) record.MetaAdd(name, value);
            record.InfoSet(meta_data::info::tag_read, c.tag_read);
            const std::string before = AllFields(record);
            FitFieldsForTag(record, kWritten[k]);
            EXPECT_EQ(AllFields(record), c.written[k] ? c.written[k] : before);
        }
    }
}

TEST(FieldsForTag, AnMp4ItemsTotalGoesWhereTheWrittenKindKeepsIt) {
    const char* same = nullptr;
    ExpectFitted({
        {"track and disc",
         kMp4FieldsOrigin,
         {{"track", "1"}, {"totaltracks", "4"}, {"DISCNUMBER", "1"}, {"totaldiscs", "2"}},
         {"TRACK=1/4 DISCNUMBER=1/2", "TRACK=1/4 DISCNUMBER=1/2",
          "TRACK=1 DISCNUMBER=1 TRACKTOTAL=4 DISCTOTAL=2", same}},
        {"the total ahead of the number",
         kMp4FieldsOrigin,
         {{"totaltracks", "12"}, {"TITLE", "Song"}, {"track", "0"}},
         {"TITLE=Song TRACK=0/12", "TITLE=Song TRACK=0/12", "TITLE=Song TRACK=0 TRACKTOTAL=12",
          same}},
        // Another tagger's freeform total beside the item's own: one that agrees goes, one that
        // says something else stays under its name.
        {"a freeform total beside the item's",
         kMp4FieldsOrigin,
         {{"track", "3"}, {"totaltracks", "12"}, {"totaltracks", "12"}, {"totaltracks", "99"}},
         {"TRACK=3/12 TOTALTRACKS=99", "TRACK=3/12 TOTALTRACKS=99",
          "TRACK=3 TOTALTRACKS=99 TRACKTOTAL=12", same}},
        // A number typed with its total is the one an MP4 file would have written.
        {"a number written with its total",
         kMp4FieldsOrigin,
         {{"track", "2/6"}, {"totaltracks", "4"}},
         {"TRACK=2/6", "TRACK=2/6", "TRACK=2/6", same}},
        {"no number", kMp4FieldsOrigin, {{"totaltracks", "4"}}, {same, same, same, same}},
        {"a total that is no number",
         kMp4FieldsOrigin,
         {{"track", "1"}, {"totaltracks", "four"}},
         {same, same, same, same}},
        {"a number that is no number",
         kMp4FieldsOrigin,
         {{"DISCNUMBER", "A"}, {"totaldiscs", "2"}},
         {same, same, same, same}},
    });
}

// A total held in a field of its own, whatever kind it was read from and in any letter case,
// is the total of its number: ID3v2, APE and RIFF INFO get it after the number's "/" and no
// field of its own beside, an MP4 file's item beside the number; a Vorbis comment already keeps
// it there.
TEST(FieldsForTag, ATotalOfItsOwnIsTheTotalOfItsNumberInEveryKind) {
    const char* same = nullptr;
    ExpectFitted({
        {"Vorbis comment totals",
         "FLAC",
         {{"TRACK", "3"}, {"TRACKTOTAL", "12"}, {"DISCNUMBER", "1"}, {"DISCTOTAL", "2"}},
         {"TRACK=3/12 DISCNUMBER=1/2", "TRACK=3/12 DISCNUMBER=1/2", same,
          "TRACK=3 DISCNUMBER=1 TOTALTRACKS=12 TOTALDISCS=2"}},
        {"the other names, in lower case",
         "Vorbis Comment",
         {{"tracknumber", "3"}, {"totaltracks", "12"}, {"disc", "1"}, {"totaldiscs", "2"}},
         {"TRACKNUMBER=3/12 DISC=1/2", "TRACKNUMBER=3/12 DISC=1/2", same,
          "TRACKNUMBER=3 DISC=1 TOTALTRACKS=12 TOTALDISCS=2"}},
        {"TXXX totals",
         "ID3v2.3",
         {{"TRACK", "3"}, {"TRACKTOTAL", "12"}, {"DISCNUMBER", "1"}, {"DISCTOTAL", "2"}},
         {same, "TRACK=3/12 DISCNUMBER=1/2", same,
          "TRACK=3 DISCNUMBER=1 TOTALTRACKS=12 TOTALDISCS=2"}},
        {"APE totals",
         "APEv2",
         {{"TRACK", "3"}, {"TRACKTOTAL", "12"}},
         {"TRACK=3/12", same, same, "TRACK=3 TOTALTRACKS=12"}},
        // The total after the number's "/" is the total; a field of its own that agrees goes
        // where the kind keeps the total beside the number, one that says something else stays.
        {"a total after the number and one that agrees",
         "ID3v2.4",
         {{"TRACK", "3/12"}, {"TRACKTOTAL", "012"}},
         {same, "TRACK=3/12", same, "TRACK=3/12"}},
        {"a total after the number and one that disagrees",
         "FLAC",
         {{"TRACK", "2/6"}, {"TRACKTOTAL", "5"}},
         {"TRACK=2/6 TRACKTOTAL=5", "TRACK=2/6 TRACKTOTAL=5", same, "TRACK=2/6 TRACKTOTAL=5"}},
        // Of two fields of its own the first is the total; the other, saying something else,
        // stays (under the name the MP4 item's total does not take).
        {"two totals of their own",
         "FLAC",
         {{"TRACK", "2"}, {"TOTALTRACKS", "5"}, {"TRACKTOTAL", "7"}},
         {"TRACK=2/5 TRACKTOTAL=7", "TRACK=2/5 TRACKTOTAL=7", same,
          "TRACK=2 TRACKTOTAL=7 TOTALTRACKS=5"}},
        {"two totals of their own, the first under the MP4 item's name",
         "FLAC",
         {{"TRACK", "2"}, {"TRACKTOTAL", "5"}, {"TOTALTRACKS", "7"}},
         {"TRACK=2/5 TOTALTRACKS=7", "TRACK=2/5 TOTALTRACKS=7", same,
          "TRACK=2 TRACKTOTAL=7 TOTALTRACKS=5"}},
        {"a total that is no number",
         "FLAC",
         {{"TRACK", "2"}, {"TRACKTOTAL", "five"}},
         {same, same, same, same}},
        {"a total without its number",
         "ID3v2.3",
         {{"TRACKTOTAL", "5"}, {"DISCNUMBER", "1"}},
         {same, same, same, same}},
        {"a number that is no number",
         "APEv2",
         {{"TRACK", "A1"}, {"TRACKTOTAL", "5"}},
         {same, same, same, same}},
        // Fields of a file whose tag is not known are named by the user.
        {"no tag read", "", {{"TRACK", "1"}, {"TOTALTRACKS", "4"}}, {same, same, same, same}},
    });
}

// An ID3v2.3 date (the year, and TDAT's "DDMM" in DATE) is one date in every kind but ID3v2,
// whose writer spreads it over its own frames; the day and month go where they would be taken for
// a second date.
TEST(FieldsForTag, AnId3v23DateIsOneDateInEveryOtherKind) {
    const char* same = nullptr;
    const char* whole = "YEAR=2024-03-05";
    ExpectFitted({
        {"a whole date",
         "ID3v2.3",
         {{"YEAR", "2024"}, {"DATE", "0503"}},
         {same, whole, whole, whole}},
        {"no day of a month",
         "ID3v2.3",
         {{"YEAR", "2024"}, {"DATE", "3202"}},
         {same, "YEAR=2024", "YEAR=2024", "YEAR=2024"}},
        // A DATE read from another kind is that kind's own date.
        {"a Vorbis comment date",
         "FLAC",
         {{"YEAR", "2024"}, {"DATE", "0503"}},
         {same, same, same, same}},
    });
}

}  // namespace
