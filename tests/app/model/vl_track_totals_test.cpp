// The totals a write puts into the record it writes: which edits set one, and that the records
// handed in stay as they are.
#include "model/vl_track_totals.h"

#include "app/model/model_test_support.h"

namespace {

using vlmodeltest::Fields;
using vlmodeltest::fieldsOf;
using vlmodeltest::recordWith;

TEST(TrackTotals, TheEditDecidesTheTotalAndEveryTotalValueGetsItInPlace) {
    const Fields base{{"tracktotal", {"3", "3"}}, {"TITLE", {"t"}}, {"TRACK", {"1/3"}}};
    const struct {
        const char* name;
        Fields edited;
        Fields expected;  // empty: the record to write comes back as it was
    } cases[] = {
        {"typed number with total",
         {{"tracktotal", {"3", "3"}}, {"TITLE", {"t"}}, {"TRACK", {"5/9"}}},
         {{"tracktotal", {"9", "9"}}, {"TITLE", {"t"}}, {"TRACK", {"5/9"}}}},
        {"typed total",
         {{"tracktotal", {" 12 "}}, {"TITLE", {"t"}}, {"TRACK", {"1/3"}}},
         {{"tracktotal", {"12"}}, {"TITLE", {"t"}}, {"TRACK", {"1/12"}}}},
        {"a total that is no number",
         {{"tracktotal", {"3", "3"}}, {"TITLE", {"t"}}, {"TRACK", {"5/x"}}},
         {}},
        {"another field", {{"tracktotal", {"3", "3"}}, {"TITLE", {"u"}}, {"TRACK", {"1/3"}}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CVLMetaData edited = recordWith(c.edited);
        const CVLMetaData written = vltotals::withAgreeingTotals(edited, edited, recordWith(base));
        EXPECT_EQ(fieldsOf(written), c.expected.empty() ? c.edited : c.expected);
        EXPECT_EQ(fieldsOf(edited), c.edited);
    }
}

// The record written is the file as it is now with the edit's changes: its own total fields get
// the total, though the edit's record holds others, and a number another program changed does
// not count as set by the edit.
TEST(TrackTotals, TheFieldsAreThoseOfTheRecordWritten) {
    const CVLMetaData base = recordWith({{"TRACK", {"1"}}, {"TRACKTOTAL", {"3"}}});
    const CVLMetaData edited = recordWith({{"TRACK", {"1/4"}}, {"TRACKTOTAL", {"3"}}});
    const CVLMetaData fileNow = recordWith({{"TOTALTRACKS", {"3"}}, {"TRACK", {"1/4"}}});
    EXPECT_EQ(fieldsOf(vltotals::withAgreeingTotals(fileNow, edited, base)),
              (Fields{{"TOTALTRACKS", {"4"}}, {"TRACK", {"1/4"}}}));

    const CVLMetaData albumOnly =
        recordWith({{"TRACK", {"1"}}, {"TRACKTOTAL", {"3"}}, {"ALBUM", {"a"}}});
    const CVLMetaData changedOutside =
        recordWith({{"TRACK", {"2/6"}}, {"TRACKTOTAL", {"3"}}, {"ALBUM", {"a"}}});
    EXPECT_EQ(fieldsOf(vltotals::withAgreeingTotals(changedOutside, albumOnly, base)),
              fieldsOf(changedOutside));
}

}  // namespace
