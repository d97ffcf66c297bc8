/*
 * Tests how tag-panel edits become the record lists that a save writes. editedMetaWriteLists
 * applies one edit to many rows. perFileWriteLists pairs each row with its own edit. Both return
 * the model's records alongside the records to write. The keep and blank placeholders stand for
 * "leave as it is" and "remove". Genres from edits are added to the custom genre list only when
 * both genre settings are on. The fixture loads real files through the model service, so rows map
 * to the snapshot's records. The last test shows that rows index the filtered list.
 */
#include "shell/vl_tag_save.h"

#include <gtest/gtest.h>

#include "app/model/model_test_support.h"
#include "settings/preferences_keys.h"
#include "settings/vl_tag_panel_placeholders.h"

namespace {

class TagSaveTest : public vlmodeltest::ModelTest {
protected:
    // Three files with their own titles and albums.
    void loadThree() {
        // Tags are written to the files and the model is then emptied and reloaded, so its records
        // hold what was written.
        paths_ = loadTitled({"t0", "t1", "t2"});
        for (int i = 0; i < 3; ++i) {
            CVLMetaData meta;
            vlbridge::metaSet(meta, "TITLE", QStringLiteral("t%1").arg(i));
            vlbridge::metaSet(meta, "ALBUM", QStringLiteral("album%1").arg(i));
            vlbridge::metaSet(meta, "COMMENT", QStringLiteral("c%1").arg(i));
            service().writeTags(paths_[i], 0, meta);
        }
        service().removeAll();
        service().loadFiles(paths_, nullptr, true);
    }
    // Formats one field of each record, in record order, for comparing whole lists.
    static QStringList values(const std::vector<CVLMetaData>& records, const QString& field) {
        QStringList list;
        for (const CVLMetaData& meta : records) list.append(vlbridge::metaFormat(meta, field));
        return list;
    }

    QStringList paths_;
};

TEST_F(TagSaveTest, KeepAndBlankMarkersOverThreeFiles) {
    loadThree();
    CVLMetaData edit;
    vlbridge::metaSet(edit, "TITLE", "Same");
    // The keep placeholder leaves each file's own album, and the blank one removes the comment.
    vlbridge::metaSet(edit, "ALBUM", keepPlaceholder());
    vlbridge::metaSet(edit, "COMMENT", blankPlaceholder());
    // Row 7 lies beyond the list: skipped.
    const VLTagWriteLists lists =
        editedMetaWriteLists(*service().snapshot(), {0, 1, 2, 7}, edit, false);
    // metas and metasWrite have one entry per existing row, so the two lists stay the same length.
    ASSERT_EQ(lists.metas.size(), 3u);
    ASSERT_EQ(lists.metasWrite.size(), 3u);
    EXPECT_EQ(values(lists.metasWrite, "TITLE"), QStringList({"Same", "Same", "Same"}));
    EXPECT_EQ(values(lists.metasWrite, "ALBUM"), QStringList({"album0", "album1", "album2"}));
    for (const CVLMetaData& meta : lists.metasWrite)
        EXPECT_FALSE(vlbridge::metaExists(meta, "COMMENT"));
    // The model's own records, untouched.
    EXPECT_TRUE(isSameRecord(lists.metas[1], *service().meta(1)));
    EXPECT_EQ(vlbridge::metaGet(lists.metas[1], "TITLE"), "t1");
}

TEST_F(TagSaveTest, MergeCoversDecidesWhoseCoversAreWritten) {
    const QString withCovers = copy("flac-pictures.flac", "pictures.flac");
    service().loadFiles({withCovers}, nullptr, true);
    // The file's own picture count must be above zero for the comparison below to mean anything.
    const std::uint64_t own = service().meta(0)->metaGetCoverCount();
    ASSERT_GT(own, 0u);
    CVLMetaData edit;  // no covers
    vlbridge::metaSet(edit, "TITLE", "x");
    // With false, the edit's missing covers leave the file's own covers in place; with true, the
    // edit's covers (none here) replace them.
    EXPECT_EQ(editedMetaWriteLists(*service().snapshot(), {0}, edit, false)
                  .metasWrite[0]
                  .metaGetCoverCount(),
              own);
    EXPECT_EQ(editedMetaWriteLists(*service().snapshot(), {0}, edit, true)
                  .metasWrite[0]
                  .metaGetCoverCount(),
              0u);
}

TEST_F(TagSaveTest, PerFileEditsPairToTheShorterListAndOfferGenresOfUsedPairsOnly) {
    loadThree();
    std::vector<CVLMetaData> edits(4);
    for (int i = 0; i < 4; ++i) {
        vlbridge::metaSet(edits[i], "TITLE", QStringLiteral("n%1").arg(i));
        vlbridge::metaSet(edits[i], "GENRE", QStringLiteral("g%1").arg(i));
    }
    // Five rows, four edits: rows 0, 1 and 2 pair with edits 0 to 2, row 9 (beyond the list)
    // with edit 3 and is skipped with its genre; row 10 has no edit.
    const VLPerFileWriteLists lists =
        perFileWriteLists(*service().snapshot(), {0, 1, 2, 9, 10}, edits, false);
    EXPECT_EQ(values(lists.metasWrite, "TITLE"), QStringList({"n0", "n1", "n2"}));
    // Row 9's edit exists, but the row does not, so its genre g3 is not offered.
    EXPECT_EQ(lists.genres, QStringList({"g0", "g1", "g2"}));

    // Five rows and three records: the first three rows only.
    std::vector<CVLMetaData> three(edits.begin(), edits.begin() + 2);
    const VLPerFileWriteLists two =
        perFileWriteLists(*service().snapshot(), {0, 1, 2}, three, false);
    // Two edits over three rows: only rows 0 and 1 are written, and metas holds their unedited
    // titles.
    EXPECT_EQ(values(two.metasWrite, "TITLE"), QStringList({"n0", "n1"}));
    EXPECT_EQ(values(two.metas, "TITLE"), QStringList({"t0", "t1"}));
}

TEST_F(TagSaveTest, GenresAreCollectedTrimmedWithoutMarkersOrRepeatsOnlyWithBothSettings) {
    CVLMetaData edit;
    vlbridge::metaAdd(edit, "GENRE", "  Trip Hop \n");
    vlbridge::metaAdd(edit, "GENRE", keepPlaceholder());
    vlbridge::metaAdd(edit, "GENRE", blankPlaceholder());
    vlbridge::metaAdd(edit, "GENRE", "Trip Hop");
    vlbridge::metaAdd(edit, "GENRE", "  ");
    // genreValues returns every value as it was added, including the placeholders and the
    // blank-only value, which makes five here.
    const QStringList genres = genreValues(edit);
    ASSERT_EQ(genres.size(), 5);

    const struct {
        bool useCustom;
        bool collect;
        QStringList expected;
    } cases[] = {
        {false, false, {}},
        {true, false, {}},
        {false, true, {}},
        {true, true, {"Trip Hop"}},
    };
    // The custom list is cleared before each case so that no result carries over to the next.
    for (const auto& c : cases) {
        preferences().setCustomGenres({});
        preferences().setValue(vlprefkey::genreUseCustom, c.useCustom);
        preferences().setValue(vlprefkey::genreCollectCustomGenres, c.collect);
        // With both settings on, the two Trip Hop values trim to one entry, and the placeholders
        // and the blank-only value are dropped.
        collectCustomGenres(preferences(), genres);
        EXPECT_EQ(preferences().customGenres(), c.expected) << c.useCustom << c.collect;
    }
    // A record without genres gives an empty list.
    EXPECT_TRUE(genreValues(CVLMetaData()).isEmpty());
}

TEST_F(TagSaveTest, RecordsOfRowsFollowTheFilteredList) {
    loadThree();
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    service().filter(QStringLiteral("TITLE~t2"));
    // Rows index the filtered list: only t2 passes the filter, so row 0 is t2 and row 1 lies
    // beyond the list and is skipped.
    const std::vector<CVLMetaData> records = service().metas({0, 1});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(vlbridge::metaGet(records[0], "TITLE"), "t2");
}

}  // namespace
