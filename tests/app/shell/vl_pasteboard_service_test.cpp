/*
 * Tests the pasteboard path from selected rows to written tags. `pastePairs` decides which row
 * receives which copy, and `VLPasteboardService::copy` takes tag-only snapshots of model records.
 * `pasteWriteLists` pairs the target records with fresh records that carry the copied tags.
 * Installing the pasteboard as the service's pasted-covers source keeps cover payloads in the
 * store after the model is emptied.
 */
#include "shell/vl_pasteboard_service.h"

#include <gtest/gtest.h>

#include "app/model/model_test_support.h"

namespace {

using Pairs = std::vector<VLPastePair>;

// With one copy, every row in range pairs with copy 0. With several copies, the lowest rows in
// ascending order take copies 0, 1, 2 and so on; for example {4,0,2,6,8} with 3 copies gives rows
// 0, 2 and 4. A row at or beyond visible (10) yields no pair, but its copy index is still
// consumed.
TEST(PastePairs, OneCopyGoesEverywhereAndSeveralGoToTheLowestRows) {
    const struct {
        const char* name;
        VLRowSet rows;
        std::int64_t visible;
        std::size_t copies;
        Pairs expected;
    } cases[] = {
        {"one copy, five rows", {1, 2, 3, 4, 5}, 10, 1, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        {"three copies, five rows", {4, 0, 2, 6, 8}, 10, 3, {{0, 0}, {2, 1}, {4, 2}}},
        {"three copies, two rows", {3, 5}, 10, 3, {{3, 0}, {5, 1}}},
        // A row beyond the list uses up its copy.
        {"row beyond the list", {1, 12, 13}, 10, 3, {{1, 0}}},
        {"one copy, rows beyond", {1, 12}, 10, 1, {{1, 0}}},
        {"no copies", {1, 2}, 10, 0, {}},
        {"no rows", {}, 10, 2, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pastePairs(c.rows, c.visible, c.copies), c.expected) << c.name;
}

class PasteboardServiceTest : public vlmodeltest::ModelTest {};

TEST_F(PasteboardServiceTest, CopiesAreDeepAndPasteListsPairFreshRecords) {
    // Three files load as rows 0 to 2, so row 5 in the copied set is out of range and only two
    // records are copied.
    const QStringList paths = loadTitled({"a", "b", "c"});
    VLPasteboardService pasteboard;
    pasteboard.copy(service(), {0, 2, 5});
    ASSERT_EQ(pasteboard.count(), 2u);

    // A later write of the source changes the model's record, not the copy.
    CVLMetaData changed;
    vlbridge::metaSet(changed, "TITLE", "changed");
    // Writing, clearing and reloading replaces the model's record for row 0, so the copies read
    // afterwards show whether copy took a snapshot.
    service().writeTags(paths[0], 0, changed);
    service().removeAll();
    service().loadFiles(paths, nullptr, true);
    const std::vector<CVLMetaData> copies = pasteboard.internalPasteboard();
    EXPECT_EQ(vlbridge::metaGet(copies[0], "TITLE"), "a");
    EXPECT_EQ(vlbridge::metaGet(copies[1], "TITLE"), "c");
    // Copies carry tags only, no file information.
    EXPECT_TRUE(vlbridge::infoGetFilepath(copies[0]).isEmpty());

    // Two copies over rows 0 to 2 pair only rows 0 and 1. metas holds the model records being
    // targeted, and metasWrite holds the new records carrying the copied tags in the same order.
    VLPasteWriteLists lists = pasteWriteLists(*service().snapshot(), {0, 1, 2}, copies);
    ASSERT_EQ(lists.metas.size(), 2u);
    EXPECT_EQ(vlbridge::infoGetFilepath(lists.metas[1]), paths[1]);
    EXPECT_EQ(vlbridge::metaGet(lists.metasWrite[0], "TITLE"), "a");
    EXPECT_EQ(vlbridge::metaGet(lists.metasWrite[1], "TITLE"), "c");
    // The pasteboard's own records are never handed out.
    EXPECT_FALSE(isSameRecord(lists.metasWrite[0], copies[0]));
    // A change to the handed-out record must leave the pasteboard's copy unchanged.
    vlbridge::metaSet(lists.metasWrite[0], "TITLE", "x");
    EXPECT_EQ(vlbridge::metaGet(pasteboard.internalPasteboard()[0], "TITLE"), "a");

    // A new copy replaces the old ones.
    pasteboard.copy(service(), {1});
    EXPECT_EQ(pasteboard.count(), 1u);
}

// Cover payloads live in the metadata store under their MD5 key, separate from the records that
// reference them.
TEST_F(PasteboardServiceTest, EmptyingTheModelKeepsTheCopiedCoversPayloads) {
    const QString file = copy("flac-pictures.flac", "pictures.flac");
    service().loadFiles({file}, nullptr, true);
    const CVLMetaData loaded = *service().meta(0);
    ASSERT_GT(loaded.metaGetCoverCount(), 0u);
    // This MD5 is the key used to look the payload up in the store after each removeAll.
    const std::string md5 = *loaded.metaGetCover(0).MD5();

    // Without the pasteboard installed the payload goes with the list.
    service().removeAll();
    EXPECT_FALSE(service().metaDataStore().CoverData(md5).has_value());

    service().loadFiles({file}, nullptr, true);
    const auto pasteboard = std::make_shared<VLPasteboardService>();
    pasteboard->copy(service(), {0});
    // Once registered, the pasteboard is asked which payloads its copies still reference, here one
    // per cover of the copied record, and those survive removeAll.
    service().setPastedCoversSource(pasteboard);
    ASSERT_EQ(pasteboard->coverDataOfPastedMetas(service().metaDataStore()).size(),
              loaded.metaGetCoverCount());
    service().removeAll();
    const std::optional<CVLMetaDataCoverData> kept = service().metaDataStore().CoverData(md5);
    ASSERT_TRUE(kept.has_value());
    EXPECT_GT(kept->Data().size(), 0u);
    // A copy whose payload is gone is simply left out.
    EXPECT_TRUE(pasteboard->coverDataOfPastedMetas(CVLMetaDataStore()).empty());
}

}  // namespace
