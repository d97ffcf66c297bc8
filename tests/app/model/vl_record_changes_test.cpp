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

// The mean of an MP4 freeform item travels with its field: a field that comes back from the old
// record brings its mean behind those of the items the file holds now, which keep theirs; the
// means another program gave its items come first.
TEST(RecordChanges, FreeformMeansTravelWithTheirFields) {
    CVLMetaDataStore store;
    const auto means = [](const CVLMetaData& record) {
        return record.infoGet("mp4_freeform_means").value_or("");
    };
    CVLMetaData was = recordWith({{"X", {"old"}}, {"Y", {"y"}}, {"TITLE", {"Old"}}});
    was.infoSet("mp4_freeform_means", "X\tcom.old\nY\tcom.y");

    // A removal, and another program's Y (and a new Z) since.
    CVLMetaData now = recordWith({{"Y", {"outside"}}, {"Z", {"z"}}});
    now.infoSet("mp4_freeform_means", "Y\tcom.outside\nZ\tcom.z");
    const vlrecordchanges::Reverted restored =
        vlrecordchanges::restoreRemoved(was, recordWith({}), now, store);
    EXPECT_EQ(fieldsOf(restored.record),
              (Fields{{"Y", {"outside"}}, {"Z", {"z"}}, {"X", {"old"}}, {"TITLE", {"Old"}}}));
    EXPECT_EQ(means(restored.record), "Y\tcom.outside\nZ\tcom.z\nX\tcom.old");
    const vlrecordchanges::Reverted replayed =
        vlrecordchanges::replayChanges(was, recordWith({}), now);
    EXPECT_EQ(means(replayed.record), "Y\tcom.outside\nZ\tcom.z\nX\tcom.old\nY\tcom.y");

    // A save that removed X, and another program's title since.
    const CVLMetaData saved = recordWith({{"Y", {"y"}}, {"TITLE", {"Old"}}});
    CVLMetaData later = recordWith({{"Y", {"y"}}, {"TITLE", {"Outside"}}});
    later.infoSet("mp4_freeform_means", "Y\tcom.y");
    const vlrecordchanges::Reverted reverted =
        vlrecordchanges::revertWrite(was, saved, later, store);
    EXPECT_EQ(fieldsOf(reverted.record),
              (Fields{{"Y", {"y"}}, {"TITLE", {"Outside"}}, {"X", {"old"}}}));
    EXPECT_EQ(means(reverted.record), "Y\tcom.y\nX\tcom.old");
}
