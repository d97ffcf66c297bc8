// The results step's list work: padding the files, reordering by drag (with drag items naming
// rows that do not exist) and by keyboard, the tag table's rows, length texts, the saved state,
// and the records written from the pairing.
#include "tagsources/vl_web_sources_results.h"

#include <gtest/gtest.h>

#include "base/vl_bridge_qt.h"

namespace {

// The identity order 0 to 5, so each expected order shows where every starting row ended up.
std::vector<int> six() {
    return {0, 1, 2, 3, 4, 5};
}

// dropRows moves the dragged rows, in their given order, to sit before the drop row. It returns
// the new index of the last moved row: dragging {0, 1} to row 4 gives {2, 3, 0, 1, 4, 5} with row
// 1 now at index 3. A drop past the end goes to the end, repeated rows move once, and when nothing
// moves the result is 0.
TEST(WebSourcesResults, DropRowsMovesAsTheFileTableDoes) {
    struct Case {
        const char* name;
        QList<qsizetype> dragged;
        qsizetype drop;
        std::vector<int> order;
        qsizetype selected;
    };
    const Case cases[] = {
        {"two rows down", {0, 1}, 4, {2, 3, 0, 1, 4, 5}, 3},
        {"one row up", {5}, 1, {0, 5, 1, 2, 3, 4}, 1},
        {"after the last", {0}, 6, {1, 2, 3, 4, 5, 0}, 5},
        {"nothing", {}, 2, {0, 1, 2, 3, 4, 5}, 0},
        // Items from elsewhere: rows outside the list and repeats are skipped, not crashed on.
        {"row 99 and -1", {99, -1}, 2, {0, 1, 2, 3, 4, 5}, 0},
        {"repeat", {5, 5}, 1, {0, 5, 1, 2, 3, 4}, 1},
        {"drop row beyond", {0}, 40, {1, 2, 3, 4, 5, 0}, 5},
    };
    for (const Case& c : cases) {
        std::vector<int> list = six();
        // Each case starts from a fresh list, because dropRows reorders the list in place.
        EXPECT_EQ(dropRows(list, c.dragged, c.drop), c.selected) << c.name;
        EXPECT_EQ(list, c.order) << c.name;
    }
}

// moveSelectionByKey shifts the selected block one row down (true) or up (false) and returns the
// new selection. Moving {2, 3} down lifts row 4 above the block, and moving up restores the order.
TEST(WebSourcesResults, KeyboardMovesTheSelectedBlock) {
    std::vector<int> list = six();
    EXPECT_EQ(moveSelectionByKey(list, {2, 3}, true), (QList<qsizetype>{3, 4}));
    EXPECT_EQ(list, (std::vector<int>{0, 1, 4, 2, 3, 5}));
    EXPECT_EQ(moveSelectionByKey(list, {3, 4}, false), (QList<qsizetype>{2, 3}));
    EXPECT_EQ(list, six());
    // At the edge nothing moves but the key is consumed; without selection it is not.
    EXPECT_EQ(moveSelectionByKey(list, {5}, true), (QList<qsizetype>{5}));
    EXPECT_EQ(moveSelectionByKey(list, {0}, false), (QList<qsizetype>{0}));
    EXPECT_EQ(list, six());
    EXPECT_FALSE(moveSelectionByKey(list, {}, false));
}

// Field names starting with '_' are left out of the tag table and the rest are sorted, so "2ND"
// comes before letters. Plain seconds become m:ss, then h:mm:ss, then a leading day field: 90061 s
// = 1 d 1 h 1 min 1 s gives "1:01:01:01". Text that already has a colon is kept. A file length of
// 0 gives "", while the track text "0" gives "0:00".
TEST(WebSourcesResults, TagRowsAndLengths) {
    const VLTagSourceRecord track{{"TITLE", "t"}, {"_length", "3"}, {"ARTIST", "a"},
                                  {"_coverurl", "x"}, {"2ND", "n"}};
    EXPECT_EQ(tagTableFieldNames(track), (QStringList{"2ND", "ARTIST", "TITLE"}));
    EXPECT_EQ(trackLengthText("245"), "4:05");
    EXPECT_EQ(trackLengthText("59"), "0:59");
    EXPECT_EQ(trackLengthText("0"), "0:00");
    EXPECT_EQ(trackLengthText("7"), "0:07");
    EXPECT_EQ(trackLengthText("3:25"), "3:25");
    EXPECT_EQ(trackLengthText(""), "");
    EXPECT_EQ(trackLengthText("3600"), "1:00:00");
    EXPECT_EQ(trackLengthText("90061"), "1:01:01:01");
    EXPECT_EQ(fileLengthText(0), "");
    EXPECT_EQ(fileLengthText(59), "0:59");
}

// toMap sorts the excluded fields and writes the pane widths only when exactly two are given.
// apply ignores each entry of the wrong type on its own and keeps the earlier value for it, but a
// width list that is not two long clears paneWidths.
TEST(WebSourcesResults, StateRoundTripAndWrongTypes) {
    VLResultsStepState state;
    state.excludedFields = {"GENRE", "ARTIST"};
    state.excludeCover = true;
    const QVariantMap map = state.toMap({300, 500});
    EXPECT_EQ(map.value("ExcludedFields").toStringList(), (QStringList{"ARTIST", "GENRE"}));
    EXPECT_EQ(map.value("TracksFilesTableWidths").toList(), (QVariantList{300, 500}));

    VLResultsStepState restored;
    restored.apply(map);
    EXPECT_EQ(restored.excludedFields, state.excludedFields);
    EXPECT_TRUE(restored.excludeCover);
    EXPECT_EQ(restored.paneWidths, std::pair(300, 500));

    // Wrong types are ignored one by one; three widths give equal panes.
    restored.apply({{"ExcludedFields", 5},
                    {"ExcludeCover", "maybe"},
                    {"TracksFilesTableWidths", QVariantList{1, 2, 3}}});
    EXPECT_EQ(restored.excludedFields, state.excludedFields);
    EXPECT_TRUE(restored.excludeCover);
    EXPECT_FALSE(restored.paneWidths);
    EXPECT_FALSE(state.toMap({1, 2, 3}).contains("TracksFilesTableWidths"));

    // The window state always carries Version 1, whatever version is passed in, and keeps the
    // other entries. Only a map, even an empty one, is accepted as stored state.
    const QVariantMap window = tagSourcesWindowState({{"Version", 7}, {"ExcludeCover", true}});
    EXPECT_EQ(window.value("Version").toInt(), 1);
    EXPECT_TRUE(window.value("ExcludeCover").toBool());
    EXPECT_FALSE(storedTagSourcesWindowState(QVariantList{1}));
    EXPECT_FALSE(storedTagSourcesWindowState(QStringLiteral("text")));
    EXPECT_FALSE(storedTagSourcesWindowState(QVariant()));
    EXPECT_TRUE(storedTagSourcesWindowState(QVariantMap{}));
}

// Gives each file the folder "/music/", which joins with the name into the file path checked
// below.
CVLMetaData file(const QString& name) {
    CVLMetaData meta;
    vlbridge::infoSetFolderpath(meta, QStringLiteral("/music/"));
    vlbridge::infoSetFilename(meta, name);
    return meta;
}

// Records pair files and tracks by position and skip placeholder files. Excluded fields and names
// starting with '_' are not written, other names are written upper-cased, and the cover is put
// into the store under its MD5 and attached unless covers are excluded.
TEST(WebSourcesResults, PairingBuildsOneRecordPerWrittenFile) {
    // Ten files, eight tracks: files 8 and 9 get nothing.
    std::vector<CVLMetaData> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(file(QStringLiteral("f%1.mp3").arg(i)));
    QList<VLTagSourceRecord> eight;
    for (int i = 0; i < 8; ++i)
        eight.append({{"TITLE", QStringLiteral("t%1").arg(i)},
                      {"GENRE", "Rock"},
                      {"Style", "Punk"},
                      {"_length", "10"}});
    CVLMetaDataStore store;
    // The length is passed explicitly because the data holds bytes the text form would not carry
    // on its own. The bytes need not form a real picture, since only storage is checked.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 not really a picture", 26);
    const VLResultCover cover{jpeg, QStringLiteral("image/jpeg")};
    auto results = makeResultMetas(paddedFiles(ten, 8), eight, {"GENRE"}, false, cover, store);
    ASSERT_EQ(results.size(), 8u);
    EXPECT_EQ(vlbridge::infoGetFilepath(results[7]), "/music/f7.mp3");
    EXPECT_EQ(vlbridge::metaFormat(results[7], "TITLE"), "t7");
    EXPECT_FALSE(vlbridge::metaExists(results[0], "GENRE"));
    EXPECT_EQ(vlbridge::metaFormat(results[0], "STYLE"), "Punk");  // written upper case
    EXPECT_FALSE(vlbridge::metaExists(results[0], "_LENGTH"));
    ASSERT_EQ(results[0].metaGetCoverCount(), 1u);
    const CVLMetaDataCover written = results[0].metaGetCover(0);
    ASSERT_TRUE(written.MD5());
    EXPECT_TRUE(store.CoverData(*written.MD5()));

    // "STYLE" excluded and the cover off.
    results = makeResultMetas(ten, eight, {"STYLE"}, true, cover, store);
    EXPECT_FALSE(vlbridge::metaExists(results[0], "STYLE"));
    EXPECT_EQ(results[0].metaGetCoverCount(), 0u);

    // Six tracks, four files, placeholders dragged to rows 1 and 3: tracks 0, 2, 4, 5 written.
    std::vector<CVLMetaData> four(ten.begin(), ten.begin() + 4);
    QList<VLTagSourceRecord> sixTracks;
    for (int i = 0; i < 6; ++i) sixTracks.append({{"TITLE", QStringLiteral("t%1").arg(i)}});
    // Padding four files to six adds two placeholders with empty names at rows 4 and 5. Dragging
    // them to rows 1 and 3 gives f0, P, f1, P, f2, f3, so tracks 1 and 3 land on placeholders and
    // are dropped.
    std::vector<CVLMetaData> padded = paddedFiles(four, 6);
    ASSERT_EQ(padded.size(), 6u);
    EXPECT_EQ(vlbridge::infoGetFilename(padded[4]), "");
    dropRows(padded, {4}, 1);
    dropRows(padded, {5}, 3);
    results = makeResultMetas(padded, sixTracks, {}, false, std::nullopt, store);
    ASSERT_EQ(results.size(), 4u);
    QStringList titles;
    for (const CVLMetaData& r : results) titles.append(vlbridge::metaFormat(r, "TITLE"));
    EXPECT_EQ(titles, (QStringList{"t0", "t2", "t4", "t5"}));
}

// The text reads "width x height, size, type". With no type there is no trailing separator; the
// size part is not checked.
TEST(WebSourcesResults, CoverInfoText) {
    const QString text = coverInfoText(1200, 1200, 183452, QStringLiteral("image/jpeg"));
    EXPECT_TRUE(text.startsWith("1200x1200, ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(", image/jpeg")) << text.toStdString();
    EXPECT_FALSE(coverInfoText(1, 1, 10, QString()).endsWith(", "));
}

}  // namespace
