// The record side of undoing a removal of tags over another program's later write.
#include "model/vl_record_changes.h"

#include "app/model/model_test_support.h"

using vlmodeltest::Fields;
using vlmodeltest::fieldsOf;
using vlmodeltest::recordWith;

TEST(ReplayChanges, WritesTheOtherProgramsFieldsOverTheOldRecordInPlace) {
    CVLMetaData old = recordWith({{"title", {"Old"}}, {"date", {"2017"}}, {"ARTIST", {"A", "B"}}});
    old.infoSet("tool", "Velora kit");
    old.infoSet("id3v2_comment_languages", "deu\tKommentar");
    CVLMetaData left = recordWith({});
    left.infoSet("tool", "Velora kit");
    // The other program set TITLE, removed nothing the removal had left but the encoder item,
    // and wrote a French comment.
    CVLMetaData now = recordWith({{"TITLE", {"Outside"}}, {"COMMENT", {"Salut"}}});
    now.infoSet("id3v2_comment_languages", "fra\tSalut");

    const vlrecordchanges::Reverted replayed = vlrecordchanges::replayChanges(old, left, now);
    EXPECT_TRUE(replayed.changesFile);
    EXPECT_EQ(fieldsOf(replayed.record), (Fields{{"title", {"Outside"}},
                                                 {"date", {"2017"}},
                                                 {"ARTIST", {"A", "B"}},
                                                 {"COMMENT", {"Salut"}}}));
    EXPECT_EQ(replayed.record.infoGet("tool").value_or(""), "");
    EXPECT_EQ(replayed.record.infoGet("id3v2_comment_languages"), "fra\tSalut\ndeu\tKommentar");
}

TEST(ReplayChanges, AFieldTheOtherProgramRemovedGoesAndTheRestStays) {
    const CVLMetaData old = recordWith({{"TITLE", {"Old"}}, {"REPLAYGAIN_TRACK_GAIN", {"-6 dB"}}});
    const CVLMetaData left = recordWith({{"REPLAYGAIN_TRACK_GAIN", {"-6 dB"}}});
    const CVLMetaData now = recordWith({});
    EXPECT_EQ(fieldsOf(vlrecordchanges::replayChanges(old, left, now).record),
              (Fields{{"TITLE", {"Old"}}}));
    EXPECT_FALSE(vlrecordchanges::replayChanges(old, left, left).changesFile);
}

TEST(RestoreRemoved, LeavesOutWhatTheRemovalKeptAndAnotherProgramRemovedSince) {
    CVLMetaDataStore store;
    const CVLMetaData removed = recordWith(
        {{"TITLE", {"Old"}}, {"ALBUM", {"Album"}}, {"REPLAYGAIN_TRACK_GAIN", {"-6 dB"}}});
    const CVLMetaData left = recordWith({{"REPLAYGAIN_TRACK_GAIN", {"-6 dB"}}});
    const CVLMetaData now = recordWith({{"TITLE", {"Outside"}}});
    const vlrecordchanges::Reverted restored =
        vlrecordchanges::restoreRemoved(removed, left, now, store);
    EXPECT_TRUE(restored.changesFile);
    EXPECT_EQ(fieldsOf(restored.record), (Fields{{"TITLE", {"Outside"}}, {"ALBUM", {"Album"}}}));
}
