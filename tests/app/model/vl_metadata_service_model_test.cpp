// The loaded-files model: row look-ups, removing, moving and clearing rows, path updates after
// renames, totals and the file-information fields.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cstdio>

#include "app/model/model_test_support.h"
#include "base/vl_unicode.h"
#include "model/vl_file_info.h"

using vlmodeltest::expectInvariants;
using vlmodeltest::ModelTest;

namespace {

QStringList filenames(const std::vector<CVLMetaData>& list) {
    QStringList names;
    for (const CVLMetaData& meta : list) names.append(vlbridge::infoGetFilename(meta));
    return names;
}

class ModelRows : public ModelTest {};

}  // namespace

TEST_F(ModelRows, LookUpsSkipRowsOutsideTheVisibleList) {
    const QStringList paths = {copy("wav-stereo-1s.wav", "a.wav"),
                               copy("aiff-stereo-1s.aiff", "b.aiff")};
    service().loadFiles(paths, nullptr, false);
    expectInvariants(service());

    EXPECT_FALSE(service().meta(-1));
    EXPECT_FALSE(service().meta(2));
    ASSERT_TRUE(service().meta(1));
    EXPECT_EQ(vlbridge::infoGetFilename(*service().meta(1)), "b.aiff");
    EXPECT_EQ(filenames(service().metas({-1, 0, 2, 7})), QStringList{"a.wav"});
    EXPECT_EQ(service().urls({-3, 1, 2}), QList<QUrl>{QUrl::fromLocalFile(paths[1])});
    EXPECT_EQ(service().indexes({paths[1], path("not-loaded.mp3")}), VLRowSet{1});
    EXPECT_FALSE(service().index(path("not-loaded.mp3")));

    const qint64 sizeA = QFileInfo(paths[0]).size();
    EXPECT_EQ(service().totals({0, 2, -1}), (VLTotals{sizeA, 1}));
}

TEST_F(ModelRows, TotalsCountAMissingSizeAsZero) {
    const QString wav = copy("wav-stereo-1s.wav", "a.wav");
    const QString aiff = copy("aiff-stereo-1s.aiff", "b.aiff");
    const QString gone = copy("wav-stereo-1s.wav", "gone.wav");
    ASSERT_TRUE(QFile::remove(gone));  // its row has no size field and no length
    service().loadFiles({wav, aiff, gone}, nullptr, true);
    const auto gonesMeta = service().meta(2);
    ASSERT_TRUE(gonesMeta);
    EXPECT_EQ(vlbridge::infoGet(*gonesMeta, "file_size_bytes"), "");
    EXPECT_EQ(service().totals({0, 1, 2}),
              (VLTotals{QFileInfo(wav).size() + QFileInfo(aiff).size(), 2}));
}

TEST_F(ModelRows, DecomposedNameKeepsItsRealPathAndIsFoundInEitherForm) {
    const QString nfdName = vlunicode::nfd(QString::fromUtf8("Caf\u00e9 \u00c9t\u00e9.mp3"));
    const QString nfcName = vlunicode::nfc(nfdName);
    ASSERT_NE(nfdName, nfcName);
    const QString real = copy("mp3-notag.mp3", nfdName);
    service().loadFiles({real}, nullptr, false);
    expectInvariants(service());

    EXPECT_EQ(service().index(real), 0);
    EXPECT_EQ(service().index(path(nfcName)), 0);
    EXPECT_EQ(service().indexes({path(nfcName)}), VLRowSet{0});

    // The record names the file as it is on disk, so a write reaches it.
    CVLMetaData meta = *service().meta(0);
    EXPECT_EQ(vlbridge::infoGetFilename(meta), nfdName);
    EXPECT_FALSE(QFileInfo::exists(path(nfcName)));
    vlbridge::metaSet(meta, "TITLE", "written");
    service().writeTags(vlbridge::infoGetFilepath(meta), 0, meta);
    service().readTags(vlbridge::infoGetFilepath(meta), 0, meta);
    EXPECT_EQ(vlbridge::metaGet(*service().meta(0), "TITLE"), "written");
}

TEST_F(ModelRows, FilteredRemovalRemovesTheRowsRecordsFromBothLists) {
    loadTitled({"keep a", "drop b", "keep c", "drop d", "keep e"});
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    service().filter(QStringLiteral("TITLE~ "));  // all five
    ASSERT_EQ(service().count(), 5);
    service().moveMetas({{4, 0}});  // filtered order e a b c d; the full list keeps a b c d e
    service().removeMetas({2, 4});  // b and d
    expectInvariants(service());
    EXPECT_EQ(visibleValues("TITLE"), (QStringList{"keep e", "keep a", "keep c"}));
    EXPECT_EQ(filenames(service().snapshot()->metadatas),
              (QStringList{"t0.mp3", "t2.mp3", "t4.mp3"}));
}

TEST_F(ModelRows, FilteredRemovalTakesTheNamedRecordWhenTwoRowsShareAPath) {
    // After a Move with Replace two rows can name the same file.
    const QString file = copy("mp3-notag.mp3", "same.mp3");
    service().loadFiles({file, file}, nullptr, true);
    const auto first = service().snapshot()->metadatas[0];
    const auto second = service().snapshot()->metadatas[1];
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    service().filter(QStringLiteral("_filename_ext~same"));
    ASSERT_EQ(service().count(), 2);

    service().removeMetas({0});
    const auto snapshot = service().snapshot();
    ASSERT_EQ(snapshot->metadatas.size(), 1u);
    EXPECT_TRUE(isSameRecord(snapshot->metadatas[0], second));
    ASSERT_EQ(snapshot->metadatasFiltered.size(), 1u);
    EXPECT_TRUE(isSameRecord(snapshot->metadatasFiltered[0], second));
    EXPECT_FALSE(isSameRecord(snapshot->metadatas[0], first));
    expectInvariants(service());
}

TEST_F(ModelRows, MovingRowsCountsTheDestinationAfterTheRemoval) {
    loadTitled({"A", "B", "C", "D"});
    service().moveMetas({{0, 2}});
    EXPECT_EQ(visibleValues("TITLE"), (QStringList{"B", "C", "A", "D"}));
    service().moveMetas({{0, 3}, {9, 0}, {1, 4}, {-1, 0}});  // to the end; the rest skipped
    EXPECT_EQ(visibleValues("TITLE"), (QStringList{"C", "A", "D", "B"}));
    expectInvariants(service());
    EXPECT_EQ(service().index(path("t1.mp3")), 3);
}

TEST_F(ModelRows, RemoveAllKeepsTheCoversOfCopiedTagsAndTheFilter) {
    const QString withCovers = copy("flac-pictures.flac", "pictures.flac");
    const QString other = copy("mp3-notag.mp3", "other.mp3");
    // The second file gets a cover of its own.
    CVLMetaData coverMeta;
    CVLMetaDataCoverData otherPayload;
    {
        QFile png(vlmodeltest::fixture("cover.png"));
        ASSERT_TRUE(png.open(QIODevice::ReadOnly));
        const QByteArray bytes = png.readAll() + "trailing bytes of a cover of its own";
        otherPayload.SetData(bytes.constData(), std::size_t(bytes.size()));
    }
    coverMeta.metaAddCover(CVLMetaDataCover(), otherPayload, service().metaDataStore());
    service().writeTags(other, 0, coverMeta);
    service().loadFiles({withCovers, other}, nullptr, true);

    const CVLMetaData pictures = *service().meta(0);
    ASSERT_GT(pictures.metaGetCoverCount(), 0u);
    const std::string keptMD5 = *pictures.metaGetCover(0).MD5();
    const CVLMetaData second = *service().meta(1);
    ASSERT_EQ(second.metaGetCoverCount(), 1u);
    const std::string droppedMD5 = *second.metaGetCover(0).MD5();
    ASSERT_NE(keptMD5, droppedMD5);
    ASSERT_TRUE(service().metaDataStore().CoverData(droppedMD5));

    // Tags copied from the first file hold its first cover.
    class OneCopiedCover : public VLPastedCoversSource {
    public:
        explicit OneCopiedCover(std::string md5) : md5_(std::move(md5)) {}
        std::vector<CVLMetaDataCoverData> coverDataOfPastedMetas(
            const CVLMetaDataStore& store) const override {
            std::vector<CVLMetaDataCoverData> payloads;
            if (auto data = store.CoverData(md5_))
                payloads.push_back(*data);
            return payloads;
        }

    private:
        std::string md5_;
    };
    service().setPastedCoversSource(std::make_shared<OneCopiedCover>(keptMD5));
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    service().filter(QStringLiteral("_filename_ext~p"));

    service().removeAll();
    expectInvariants(*service().snapshot());  // filtered, with empty lists
    EXPECT_EQ(service().count(), 0);
    EXPECT_TRUE(service().isFiltered());
    EXPECT_EQ(service().filterString(), "_filename_ext~p");
    const auto kept = service().metaDataStore().CoverData(keptMD5);
    ASSERT_TRUE(kept);
    EXPECT_GT(kept->Size(), 0u);
    EXPECT_FALSE(service().metaDataStore().CoverData(droppedMD5));
}

TEST_F(ModelRows, RenamedFolderMovesItsFilesButNotThoseOfALikeNamedFolder) {
    const QString inX = copy("mp3-notag.mp3", "A/x/a.mp3");
    const QString inSub = copy("wav-stereo-1s.wav", "A/x/sub/b.wav");
    const QString inXy = copy("mp3-notag.mp3", "A/xy/c.mp3");
    service().loadFiles({inXy, inX, inSub}, nullptr, true);  // rows: c, a, b
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    service().filter(QStringLiteral("_filename_ext~."));
    service().moveMetas({{0, 2}});  // filtered rows: a, b, c

    ASSERT_TRUE(QDir().rename(path("A/x"), path("A/y")));
    const VLRowSet changed = service().updateFolderPath(path("A/x"), path("A/y/"));
    expectInvariants(service());
    EXPECT_EQ(changed, (VLRowSet{0, 1}));
    EXPECT_EQ(service().index(path("A/y/a.mp3")), 0);
    EXPECT_EQ(service().index(path("A/y/sub/b.wav")), 1);
    EXPECT_EQ(service().index(path("A/xy/c.mp3")), 2);
    EXPECT_FALSE(service().index(inX));
    const CVLMetaData moved = *service().meta(1);
    EXPECT_EQ(vlbridge::infoGetFolderpath(moved), path("A/y/sub/"));
    EXPECT_EQ(vlbridge::infoGet(moved, "file_size_bytes"),
              QString::number(QFileInfo(path("A/y/sub/b.wav")).size()));
    EXPECT_EQ(service().updateFolderPath(path("A/none"), path("A/other")), VLRowSet{});
}

TEST_F(ModelRows, RenamedFileTakesItsNewRealNameAndKeepsItsRow) {
    const QStringList paths = loadTitled({"one", "two", "three"});
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    service().filter(QStringLiteral("TITLE~t"));  // two, three
    const auto before = service().snapshot();

    // A file filtered out answers its row in the full list.
    const QString nfdName = vlunicode::nfd(QString::fromUtf8("\u00e9t\u00e9.mp3"));
    ASSERT_TRUE(QFile::rename(paths[0], path(nfdName)));
    EXPECT_EQ(service().updatePath(paths[0], path(nfdName)), 0);
    const CVLMetaData renamed = service().snapshot()->metadatas[0];
    EXPECT_EQ(vlbridge::infoGetFilename(renamed), nfdName);  // not its precomposed key
    EXPECT_EQ(vlbridge::infoGet(renamed, "file_size_bytes"),
              QString::number(QFileInfo(path(nfdName)).size()));
    // The old snapshot's record is untouched.
    EXPECT_EQ(vlbridge::infoGetFilepath(before->metadatas[0]), paths[0]);

    ASSERT_TRUE(QFile::rename(paths[2], path("3.mp3")));
    EXPECT_EQ(service().updatePath(paths[2], path("3.mp3")), 1);  // the filtered row
    EXPECT_EQ(service().index(path("3.mp3")), 1);
    expectInvariants(service());

    const std::uint64_t generation = service().generation();
    EXPECT_FALSE(service().updatePath(path("not-loaded.mp3"), path("x.mp3")));
    EXPECT_EQ(service().generation(), generation);
}

// The path of every row, in order, and the title its record holds.
QStringList rowPathsAndTitles(const VLMetadataService& service) {
    QStringList rows;
    for (const CVLMetaData& meta : service.snapshot()->metadatas)
        rows.append(vlbridge::infoGetFilepath(meta) + u'=' + vlbridge::metaGet(meta, "TITLE"));
    return rows;
}

TEST_F(ModelRows, TheWatchersLateReportOfOwnRenamesMovesNoRow) {
    // A chain: t1 -> t0 after t0 -> n, each renamed by this program, reported late.
    const QStringList paths = loadTitled({"A", "B"});
    ASSERT_TRUE(QFile::rename(paths[0], path("n.mp3")));
    service().updatePath(paths[0], path("n.mp3"));
    std::vector<CVLMetaData> records{*service().meta(1)};
    ASSERT_TRUE(QFile::rename(paths[1], paths[0]));
    service().updatePathOfRecord(records[0], paths[0]);
    const QStringList expected{path("n.mp3") + "=A", paths[0] + "=B"};
    ASSERT_EQ(rowPathsAndTitles(service()), expected);

    EXPECT_FALSE(service().followReportedMove(paths[0], path("n.mp3")));
    EXPECT_FALSE(service().followReportedMove(paths[1], paths[0]));
    EXPECT_EQ(rowPathsAndTitles(service()), expected);

    // Another program's move is followed; the same report again is no longer an own move.
    ASSERT_TRUE(QFile::rename(paths[0], path("m.mp3")));
    EXPECT_EQ(service().followReportedMove(paths[0], path("m.mp3")), 1);
    EXPECT_EQ(rowPathsAndTitles(service()),
              (QStringList{path("n.mp3") + "=A", path("m.mp3") + "=B"}));
}

TEST_F(ModelRows, AMoveOntoAListedFileTakesThatFilesRowAway) {
    const QStringList paths = loadTitled({"A", "B", "C"});
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    service().filter(QStringLiteral("_filename_ext~."));  // every row, through the filter
    // Another program's "mv -f t2 t0": the row of t0 stood for a file that is gone.
    ASSERT_EQ(
        ::rename(QFile::encodeName(paths[2]).constData(), QFile::encodeName(paths[0]).constData()),
        0);
    EXPECT_EQ(service().followReportedMove(paths[2], paths[0]), 1);
    EXPECT_EQ(rowPathsAndTitles(service()), (QStringList{paths[1] + "=B", paths[0] + "=C"}));
    EXPECT_EQ(service().count(), 2);
    expectInvariants(service());
}

TEST_F(ModelRows, ARenameByAnOlderHandleMovesTheModelsNewerRecord) {
    const QStringList paths = loadTitled({"A"});
    CVLMetaData handle = *service().meta(0);
    CVLMetaData reread = handle;
    service().readTags(paths[0], 0, reread);  // the model's record is a fresh one now
    ASSERT_FALSE(isSameRecord(*service().meta(0), handle));
    ASSERT_TRUE(QFile::rename(paths[0], path("r.mp3")));
    EXPECT_EQ(service().updatePathOfRecord(handle, path("r.mp3")), 0);
    EXPECT_EQ(rowPathsAndTitles(service()), QStringList{path("r.mp3") + "=A"});
    EXPECT_TRUE(isSameRecord(*service().meta(0), handle));
}

namespace {

// Writes `field` = `value` through the model as a save does, from the record `row`.
void saveThrough(VLMetadataService& service, CVLMetaData row, const QString& field,
                 const QString& value) {
    CVLMetaData edited;
    edited.copy(row);
    vlbridge::metaSet(edited, field, value);
    const CVLMetaData base = row;
    VLTagUndoState state;
    service.writeTagChanges(vlbridge::infoGetFilepath(row), 0, edited, base, row,
                            VLTagWriteScope::changes, state);
}

// Another program sets a field, writing the file in place.
void writeOutside(const QString& file, const QString& field, const QString& value) {
    CVLMetaDataStore store;
    CVLMetaData meta;
    ASSERT_EQ(vlbridge::readTag(file, 0, -1, meta, store), kAudioFileDone);
    vlbridge::metaSet(meta, field, value);
    ASSERT_EQ(vlbridge::writeTag(file, 0, 3, meta, store), kAudioFileDone);
}

QString fieldOnDisk(const QString& file, const QString& field) {
    CVLMetaDataStore store;
    CVLMetaData meta;
    vlbridge::readTag(file, 0, -1, meta, store);
    return vlbridge::metaGet(meta, field);
}

}  // namespace

TEST_F(ModelRows, AHandleKeptAcrossOtherReadsReachesTheRowOfItsFile) {
    // A command keeps its handle while later commands read the file back into fresher records;
    // its own read back, and its rename after it, land on the file's row all the same.
    const QStringList paths = loadTitled({"A"});
    CVLMetaData handle = *service().meta(0);
    saveThrough(service(), *service().meta(0), "TITLE", "Later command");
    writeOutside(paths[0], "TITLE", "Read back by the command");
    service().readTags(paths[0], 0, handle);
    EXPECT_EQ(rowPathsAndTitles(service()), QStringList{paths[0] + "=Read back by the command"});

    saveThrough(service(), *service().meta(0), "GENRE", "Later still");
    ASSERT_TRUE(QFile::rename(paths[0], path("r.mp3")));
    EXPECT_EQ(service().updatePathOfRecord(handle, path("r.mp3")), 0);
    const CVLMetaData row = *service().meta(0);
    EXPECT_EQ(vlbridge::infoGetFilepath(row), path("r.mp3"));
    EXPECT_EQ(vlbridge::metaGet(row, "TITLE"), "Read back by the command");
    EXPECT_EQ(vlbridge::metaGet(row, "GENRE"), "Later still");
    expectInvariants(service());
}

TEST_F(ModelRows, AWriteThroughARecordFromBeforeALoadShowsOnTheRowOfItsFile) {
    // The list may still show the records of before a load (its sort shows the new ones a
    // moment later) when a cell's text is written through one of them: no listed record took
    // that record's place, and the file's row shows what the write left all the same, written
    // alone or as one of a step's gathered read-backs.
    for (const bool gathered : {false, true}) {
        SCOPED_TRACE(gathered ? "gathered" : "alone");
        service().removeAll();
        const QStringList paths = loadTitled({"A", "B"}, gathered ? "g" : "t");
        const CVLMetaData shownBefore = *service().meta(0);
        service().removeAll();
        service().loadFiles(paths, nullptr, true);
        ASSERT_FALSE(service().listedRecordOf(shownBefore));
        if (gathered)
            service().beginGatheredReadBacks();
        saveThrough(service(), shownBefore, "TITLE", "A typed");
        if (gathered)
            service().endGatheredReadBacks();
        EXPECT_EQ(fieldOnDisk(paths[0], "TITLE"), "A typed");
        EXPECT_EQ(rowPathsAndTitles(service()),
                  (QStringList{paths[0] + "=A typed", paths[1] + "=B"}));
        expectInvariants(service());
    }
}

TEST_F(ModelRows, TheReportOfAnOwnRenameArrivingFirstLeavesTheRowOnItsFile) {
    // A command writes a file, renames it, and later takes both back through its own handle;
    // each time the folder watching reports the rename before the command tells the model.
    const QStringList paths = loadTitled({"A"});
    CVLMetaData handle = *service().meta(0);
    const auto rename = [&](const QString& from, const QString& to) {
        ASSERT_TRUE(QFile::rename(from, to));
        service().followReportedMove(from, to);
        service().updatePathOfRecord(handle, to);
    };
    CVLMetaData edited;
    edited.copy(handle);
    vlbridge::metaSet(edited, "TITLE", "A (act)");
    const CVLMetaData base = handle;
    VLTagUndoState written;
    service().writeTagChanges(paths[0], 0, edited, base, handle, VLTagWriteScope::changes, written);
    rename(paths[0], path("A (act).mp3"));
    EXPECT_EQ(rowPathsAndTitles(service()), QStringList{path("A (act).mp3") + "=A (act)"});

    service().restoreTags(path("A (act).mp3"), 0, written, handle);
    rename(path("A (act).mp3"), paths[0]);
    EXPECT_EQ(rowPathsAndTitles(service()), QStringList{paths[0] + "=A"});
    saveThrough(service(), *service().meta(0), "GENRE", "Typed");
    EXPECT_EQ(fieldOnDisk(paths[0], "TITLE"), "A");

    // No report of these moves is still awaited: another program's same rename is followed.
    ASSERT_TRUE(QFile::rename(paths[0], path("A (act).mp3")));
    EXPECT_EQ(service().followReportedMove(paths[0], path("A (act).mp3")), 0);
    EXPECT_EQ(rowPathsAndTitles(service()), QStringList{path("A (act).mp3") + "=A"});
    expectInvariants(service());
}

TEST_F(ModelRows, ARowThatFollowedItsFileSavesOnlyWhatIsTyped) {
    // Another program saves the file and then renames it (as a tagger renaming by tags does);
    // the row follows the rename with what it read before. A save from that row writes the
    // typed field into the file as it is now, never the row's older title back.
    const QStringList paths = loadTitled({"A"});
    writeOutside(paths[0], "TITLE", "Outside");
    ASSERT_TRUE(QFile::rename(paths[0], path("Outside.mp3")));
    ASSERT_EQ(service().followReportedMove(paths[0], path("Outside.mp3")), 0);
    saveThrough(service(), *service().meta(0), "GENRE", "Typed");
    EXPECT_EQ(fieldOnDisk(path("Outside.mp3"), "TITLE"), "Outside");
    EXPECT_EQ(fieldOnDisk(path("Outside.mp3"), "GENRE"), "Typed");
    EXPECT_EQ(rowPathsAndTitles(service()), QStringList{path("Outside.mp3") + "=Outside"});

    // The same after this program's own rename, and after a folder rename.
    writeOutside(path("Outside.mp3"), "TITLE", "Outside again");
    QDir().mkpath(path("F"));
    ASSERT_TRUE(QFile::rename(path("Outside.mp3"), path("F/own.mp3")));
    CVLMetaData row = *service().meta(0);
    service().updatePathOfRecord(row, path("F/own.mp3"));
    writeOutside(path("F/own.mp3"), "TITLE", "Outside once more");
    ASSERT_TRUE(QFile::rename(path("F"), path("G")));
    service().updateFolderPath(path("F"), path("G"));
    saveThrough(service(), *service().meta(0), "GENRE", "Typed again");
    EXPECT_EQ(fieldOnDisk(path("G/own.mp3"), "TITLE"), "Outside once more");
    EXPECT_EQ(fieldOnDisk(path("G/own.mp3"), "GENRE"), "Typed again");
}

TEST_F(ModelRows, AFileListedTwiceShowsWhatItHoldsInBothRows) {
    // A link and its target, loaded as two rows. A short field is written in place, a long one
    // makes the file a new one that takes the old one's place.
    const QString target = copy("mp3-id3v24.mp3", "target.mp3");
    const QString link = path("link.mp3");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
    copy("mp3-id3v24.mp3", "other.mp3");
    service().loadFiles({target, link, path("other.mp3")}, nullptr, true);
    const auto values = [&](const QString& field) {
        QStringList shown;
        for (const CVLMetaData& row : service().snapshot()->metadatas)
            shown.append(vlbridge::metaGet(row, field));
        return shown;
    };
    const QString otherComment = values("COMMENT")[2];
    const QString otherTitle = values("TITLE")[2];
    for (const auto& [row, value] :
         {std::pair{1, QString("Through the link")}, std::pair{0, QString(20000, u'x')}}) {
        saveThrough(service(), *service().meta(row), "COMMENT", value);
        EXPECT_EQ(values("COMMENT"), (QStringList{value, value, otherComment}));
        EXPECT_EQ(values("TITLE")[2], otherTitle);
    }
    EXPECT_EQ(vlbridge::infoGetFilepath(*service().meta(1)), link);
    expectInvariants(service());
}

TEST(FileInfoFields, SetFromTheAttributesThatExist) {
    VLFileInfoFormatter formatter(QLocale(QLocale::English, QLocale::UnitedStates));
    VLFileAttributes attributes;
    attributes.modification = VLFileTime{1700000000, 0};
    attributes.size = 0;
    CVLMetaData meta;
    meta.infoSet("file_create_date", "earlier");
    formatter.apply(attributes, meta);
    // No creation date reported: its three fields stay as they were.
    EXPECT_EQ(vlbridge::infoGet(meta, "file_create_date"), "earlier");
    EXPECT_EQ(vlbridge::infoGet(meta, "file_create_datetime"), "");
    EXPECT_EQ(vlbridge::infoGet(meta, "file_create_datetime_raw"), "");
    EXPECT_EQ(vlbridge::infoGet(meta, "file_mod_datetime_raw"), "1700000000.0");
    EXPECT_EQ(vlbridge::infoGet(meta, "file_mod_date"),
              formatter.shortDate(*attributes.modification));
    EXPECT_FALSE(vlbridge::infoGet(meta, "file_mod_datetime").isEmpty());
    EXPECT_EQ(vlbridge::infoGet(meta, "file_size_bytes"), "0");
    EXPECT_EQ(vlbridge::infoGet(meta, "file_size"), "0 bytes");
}

TEST(FileInfoFields, RawSecondsAndByteCounts) {
    EXPECT_EQ(VLFileInfoFormatter::rawSeconds({1700000000, 0}), "1700000000.0");
    EXPECT_EQ(VLFileInfoFormatter::rawSeconds({1700000000, 500000000}), "1700000000.5");
    EXPECT_EQ(VLFileInfoFormatter::rawSeconds({-2, 0}), "-2.0");
    const VLFileInfoFormatter formatter(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::pair<std::uint64_t, const char*> cases[] = {
        {1, "1 byte"},       {999, "999 bytes"}, {1000, "1 KB"},          {12499, "12 KB"},
        {1500000, "1.5 MB"}, {1000000, "1 MB"},  {1230000000, "1.23 GB"}, {2000000000000, "2 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatter.byteCount(bytes), text) << bytes;
}

TEST_F(ModelRows, FileInfoOfARealFile) {
    const QString file = copy("wav-stereo-1s.wav", "a.wav");
    ASSERT_TRUE(setModificationTime(vlbridge::toEnginePath(file), {1000000000, 250000000}));
    CVLMetaData meta;
    VLMetadataService::setFileInfo(file, meta);
    EXPECT_EQ(vlbridge::infoGet(meta, "file_mod_datetime_raw"), "1000000000.25");
    EXPECT_EQ(vlbridge::infoGet(meta, "file_size_bytes"), QString::number(QFileInfo(file).size()));
    const auto attributes = readFileAttributes(vlbridge::toEnginePath(file));
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->creation.has_value(),
              !vlbridge::infoGet(meta, "file_create_datetime_raw").isEmpty());

    CVLMetaData untouched;
    VLMetadataService::setFileInfo(path("missing.wav"), untouched);
    EXPECT_EQ(untouched.infoGetCount(), 0u);
}
