/*
 * Checks track and disc numbering. numberText and numberWidth turn a number into its padded text.
 * numberedMetas numbers groups of records into two lists: the records as given, and the copies to
 * write. metasGroupedByFolder builds those groups from the chosen rows of the loaded model. The
 * plain tests feed groups of empty records and read the fields back from the copies. The fixture
 * tests copy audio files, load them through the service, and read the written FLAC files back from
 * disk, so the path from rows through numbering to the written tags is exercised.
 */
#include "tagtools/vl_track_numbering.h"

#include <gtest/gtest.h>

#include "app/model/model_test_support.h"

namespace {

// Each case runs numberWidth on the largest number and then numberText. For {3, 12, true, 12}, the
// width of 12 with zeros is 2, so 3 becomes "03" and the total adds "/12". A total of 0 adds
// nothing, a negative number gives an empty text, and a number wider than the width (12345 at
// width 2) is not cut.
TEST(TrackNumbering, NumberTextsAndWidths) {
    const struct {
        std::int64_t number;
        std::int64_t largest;
        bool zeros;
        std::int64_t total;
        const char* expected;
    } cases[] = {
        {3, 12, true, 12, "03/12"},    {3, 12, false, 12, "3/12"}, {7, 9, true, 0, "07"},
        {7, 150, true, 0, "007"},      {1, 1000, true, 0, "0001"}, {1000, 1000, true, 0, "1000"},
        {12345, 99, true, 0, "12345"}, {-1, 12, true, 12, ""},     {0, 12, false, 0, "0"},
        {5, 5, false, 0, "5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberText(c.number, numberWidth(c.largest, c.zeros), c.total), c.expected)
            << c.number << " of " << c.largest;
    }
    // With leading zeros the width is the digit count of the largest number, but at least 2, as
    // the case 7 of 9 giving "07" shows. Without zeros the width is 1 whatever the largest number.
    EXPECT_EQ(numberWidth(99, true), 2);
    EXPECT_EQ(numberWidth(100, true), 3);
    EXPECT_EQ(numberWidth(999, true), 3);
    EXPECT_EQ(numberWidth(1000, true), 4);
    EXPECT_EQ(numberWidth(100000, false), 1);
}

// One group per size, each holding that many default-built records, like the files of one folder.
std::vector<std::vector<CVLMetaData>> groupsOfSizes(std::initializer_list<int> sizes) {
    std::vector<std::vector<CVLMetaData>> groups;
    for (const int size : sizes) groups.emplace_back(std::size_t(size));
    return groups;
}

// Reads the field from each record in metasWrite, in the order numberedMetas put them.
QStringList fieldOf(const VLNumberingWriteLists& lists, const char* field) {
    QStringList values;
    for (const CVLMetaData& meta : lists.metasWrite) values.append(vlbridge::metaGet(meta, field));
    return values;
}

// Builds the expected texts for from to to inclusive with numberText itself. The tests using it
// therefore check which numbers, widths and totals are chosen, not how they are formatted.
QStringList numbers(int from, int to, int width, int total = 0) {
    QStringList texts;
    for (int n = from; n <= to; ++n) texts.append(numberText(n, width, total));
    return texts;
}

TEST(TrackNumbering, TwelveFilesInOneFolder) {
    AutoNumberingSettings settings;
    // Twelve files at a total of 12 with zeros give width 2, so the first file gets "01/12".
    settings.numberTracks = settings.writeTrackTotal = settings.trackLeadingZeros = true;
    settings.numberDiscs = true;
    settings.trackTotal = 12;
    settings.discTotal = 1;
    const VLNumberingWriteLists lists = numberedMetas(groupsOfSizes({12}), settings);
    EXPECT_EQ(fieldOf(lists, "TRACK"), numbers(1, 12, 2, 12));
    EXPECT_EQ(fieldOf(lists, "TRACK").first(), "01/12");
    // A disc total is set but writeDiscTotal is off, so every file gets the bare disc number "1".
    EXPECT_EQ(fieldOf(lists, "DISCNUMBER"), QStringList(12, "1"));
}

TEST(TrackNumbering, FolderGroupsRestartOrContinue) {
    AutoNumberingSettings settings;
    settings.numberTracks = settings.writeTrackTotal = settings.trackLeadingZeros = true;
    settings.trackResetFolders = true;
    settings.numberDiscs = settings.writeDiscTotal = true;
    settings.trackTotal = 18;
    settings.discTotal = 2;
    const auto groups = groupsOfSizes({10, 8});
    VLNumberingWriteLists lists = numberedMetas(groups, settings);
    // With trackResetFolders each folder restarts at 1 and takes its own file count as the total
    // (10, then 8), while the width stays 2. Each folder is a disc of its own, so the first ten
    // files get "1/2" and the last eight "2/2".
    EXPECT_EQ(fieldOf(lists, "TRACK"), numbers(1, 10, 2, 10) + numbers(1, 8, 2, 8));
    EXPECT_EQ(fieldOf(lists, "DISCNUMBER"), QStringList(10, "1/2") + QStringList(8, "2/2"));

    settings.trackResetFolders = false;
    lists = numberedMetas(groups, settings);
    // Without the reset the 18 files count on across both folders against the total of 18.
    EXPECT_EQ(fieldOf(lists, "TRACK"), numbers(1, 18, 2, 18));

    // Without the total the number of files still sets the width.
    settings.writeTrackTotal = false;
    settings.numberDiscs = false;
    // The comma expression sets trackTotal before the settings are passed. 150 files give width 3,
    // so the first file is "001". With discs off, every file's DISCNUMBER reads as empty.
    lists = numberedMetas(groupsOfSizes({150}), (settings.trackTotal = 150, settings));
    EXPECT_EQ(fieldOf(lists, "TRACK"), numbers(1, 150, 3));
    EXPECT_EQ(fieldOf(lists, "DISCNUMBER"), QStringList(150, ""));
    // 1000 files give width 4, from "0001" up to "1000".
    lists = numberedMetas(groupsOfSizes({1000}), (settings.trackTotal = 1000, settings));
    EXPECT_EQ(fieldOf(lists, "TRACK").front(), "0001");
    EXPECT_EQ(fieldOf(lists, "TRACK").back(), "1000");
}

TEST(TrackNumbering, NegativeNumbersGiveEmptyTextsAndNothingChosenStillWritesEveryFile) {
    AutoNumberingSettings settings;
    settings.numberTracks = true;
    // Starting at -2, the four files get -2, -1, 0 and 1. The negatives become empty texts, and
    // without zeros or a total the others are "0" and "1".
    settings.trackBeginAt = -2;
    settings.trackTotal = 4;
    VLNumberingWriteLists lists = numberedMetas(groupsOfSizes({4}), settings);
    EXPECT_EQ(fieldOf(lists, "TRACK"), QStringList({"", "", "0", "1"}));

    std::vector<std::vector<CVLMetaData>> groups(1);
    vlbridge::metaSet(groups[0].emplace_back(), "TITLE", "kept");
    // With default settings nothing is numbered, yet the input record still gets a copy in
    // metasWrite. The copy keeps its other fields and has no TRACK.
    lists = numberedMetas(groups, AutoNumberingSettings());
    ASSERT_EQ(lists.metasWrite.size(), 1u);
    EXPECT_EQ(vlbridge::metaGet(lists.metasWrite[0], "TITLE"), "kept");
    EXPECT_FALSE(vlbridge::metaExists(lists.metasWrite[0], "TRACK"));
    // metas holds the input record itself, while the copy in metasWrite is a distinct record.
    EXPECT_TRUE(isSameRecord(lists.metas[0], groups[0][0]));
    EXPECT_FALSE(isSameRecord(lists.metasWrite[0], groups[0][0]));
}

// The copy of any other file gets its total fields here, in place; a Vorbis-comment file's are
// set when it is written, from the fields it holds then.
TEST(TrackNumbering, TotalFieldsOfFilesWithoutVorbisCommentsAreSetInTheirCopy) {
    // Both files get the same TOTALTRACKS "9" and title. Only their extensions differ.
    std::vector<std::vector<CVLMetaData>> groups(1);
    for (const char* path : {"/music/a.wv", "/music/b.flac"}) {
        CVLMetaData& meta = groups[0].emplace_back();
        vlbridge::metaSet(meta, "TOTALTRACKS", "9");
        vlbridge::metaSet(meta, "TITLE", "kept");
        vlbridge::infoSet(meta, "path", path);
    }
    AutoNumberingSettings settings;
    settings.numberTracks = settings.writeTrackTotal = true;
    settings.trackTotal = 2;
    const VLNumberingWriteLists lists = numberedMetas(groups, settings);
    // The WavPack copy gets the new total "2", while the FLAC copy still holds "9".
    EXPECT_EQ(fieldOf(lists, "TOTALTRACKS"), QStringList({"2", "9"}));
    EXPECT_EQ(fieldOf(lists, "TRACK"), QStringList({"1/2", "2/2"}));
    // The total is changed in place, so TOTALTRACKS keeps its first position and no TRACKTOTAL is
    // added beside it.
    EXPECT_EQ(lists.metasWrite[0].metaEnumName(0), "TOTALTRACKS");
    EXPECT_FALSE(vlbridge::metaExists(lists.metasWrite[0], "TRACKTOTAL"));
}

// Gives the tests the model fixture's service, copy() and preferences().
class NumberingGroupsTest : public vlmodeltest::ModelTest {};

TEST_F(NumberingGroupsTest, GroupsAreRunsOfOneFolderInRowOrder) {
    const QStringList paths = {copy("mp3-notag.mp3", "A/1.mp3"), copy("mp3-notag.mp3", "A/2.mp3"),
                               copy("mp3-notag.mp3", "B/1.mp3"), copy("mp3-notag.mp3", "A/3.mp3")};
    service().loadFiles(paths, nullptr, true);
    // The rows are taken in ascending order, whatever order they are listed in. Row 9, past the
    // four loaded files, adds nothing. A/1 and A/2 form the first group, B/1 the second, and A/3 a
    // third, because a run of one folder ends where another folder's row comes between.
    const auto groups = metasGroupedByFolder(*service().snapshot(), {3, 0, 1, 2, 9});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].size(), 2u);
    EXPECT_EQ(vlbridge::infoGetFilepath(groups[1][0]), paths[2]);
    EXPECT_EQ(vlbridge::infoGetFilepath(groups[2][0]), paths[3]);
    // An empty row list gives no groups.
    EXPECT_TRUE(metasGroupedByFolder(*service().snapshot(), {}).empty());
}

// On real FLAC files, written as the command writes them: numbering with totals gives an existing
// separate total field the new total, adds none where there was none, and numbering without
// totals leaves them alone.
TEST_F(NumberingGroupsTest, TotalsReachTheTotalFieldsFilesAlreadyHave) {
    const QStringList paths = {copy("flac-tagged.flac", "A/1.flac"),
                               copy("flac-tagged.flac", "A/2.flac"),
                               copy("flac-tagged.flac", "A/3.flac")};
    // File 0 gets TRACKTOTAL and DISCTOTAL, file 1 gets TOTALTRACKS, and file 2 gets neither. Each
    // file's title is its index, so the later checks can see that other fields survive.
    for (int i = 0; i < 3; ++i) {
        CVLMetaData meta;
        vlbridge::metaSet(meta, "TITLE", QString::number(i));
        if (i == 0) {
            vlbridge::metaSet(meta, "TRACKTOTAL", "9");
            vlbridge::metaSet(meta, "DISCTOTAL", "4");
        }
        if (i == 1)
            vlbridge::metaSet(meta, "TOTALTRACKS", "9");
        service().writeTags(paths[i], 0, meta);
    }
    // Reloads the files so the snapshot holds what is on disk, then numbers all three rows as one
    // folder. It then writes each copy against its original with the changes scope.
    const auto numberAll = [&](bool totals) {
        service().removeAll();
        service().loadFiles(paths, nullptr, true);
        AutoNumberingSettings settings;
        settings.numberTracks = settings.numberDiscs = true;
        settings.writeTrackTotal = settings.writeDiscTotal = totals;
        settings.trackLeadingZeros = true;
        settings.trackBeginAt = settings.discBeginAt = 1;
        settings.trackTotal = 3;
        settings.discTotal = 2;
        const VLNumberingWriteLists lists =
            numberedMetas(metasGroupedByFolder(*service().snapshot(), {0, 1, 2}), settings);
        for (std::size_t i = 0; i < lists.metas.size(); ++i) {
            // The model record handed to each write is a fresh copy of that file's original.
            CVLMetaData model = lists.metas[i];
            VLTagUndoState state;
            service().writeTagChanges(paths[int(i)], 0, lists.metasWrite[i], lists.metas[i],
                                      model, VLTagWriteScope::changes, state);
        }
    };
    // Reads the file's tags straight from disk into a new record. An absent field gives nullopt,
    // so absence and an empty value are told apart.
    const auto onDisk = [&](int i, const char* field) -> std::optional<QString> {
        CVLMetaData meta;
        vlbridge::readTag(paths[i], 0, preferences().tagTypeMP3Read(), meta,
                          service().metaDataStore());
        if (!vlbridge::metaExists(meta, field))
            return std::nullopt;
        return vlbridge::metaGet(meta, field);
    };

    // Without totals, the existing total fields keep their old values.
    numberAll(false);
    EXPECT_EQ(onDisk(0, "TRACKTOTAL"), "9");
    EXPECT_EQ(onDisk(0, "DISCTOTAL"), "4");
    EXPECT_EQ(onDisk(1, "TOTALTRACKS"), "9");

    numberAll(true);
    EXPECT_EQ(onDisk(0, "TRACK"), "01/03");
    // The total is padded like the number: width 2 from the leading zeros turns 3 into "03". Disc
    // numbers get no zeros, so they read "1/2" and "2".
    EXPECT_EQ(onDisk(0, "TRACKTOTAL"), "03");
    EXPECT_EQ(onDisk(0, "DISCNUMBER"), "1/2");
    EXPECT_EQ(onDisk(0, "DISCTOTAL"), "2");
    EXPECT_EQ(onDisk(1, "TOTALTRACKS"), "03");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(onDisk(i, "TITLE"), QString::number(i));
        // After the write, a total field is present only where the file had one before. File 2,
        // which had none, still has none.
        for (const char* absent : {"TOTALDISCS", "TOTALTRACKS", "TRACKTOTAL", "DISCTOTAL"}) {
            const bool had = (i == 0 && (QByteArray(absent) == "TRACKTOTAL" ||
                                         QByteArray(absent) == "DISCTOTAL")) ||
                             (i == 1 && QByteArray(absent) == "TOTALTRACKS");
            EXPECT_EQ(onDisk(i, absent).has_value(), had) << i << " " << absent;
        }
    }
}

}  // namespace
