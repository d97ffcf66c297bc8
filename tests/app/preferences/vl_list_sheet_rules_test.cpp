// The list sheets' rules: removal and the selection after it, edited names, the add commands and
// what closing stores, over a temporary settings file.
#include "preferences/vl_list_sheet_rules.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "base/vl_bridge_qt.h"
#include "settings/preferences.h"

namespace {

// Each test gets a Preferences over Velora.ini in a fresh temporary folder. SetUp stops the test
// if that folder could not be created.
class ListSheetRulesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    QTemporaryDir folder_;
    // This is initialized after folder_, which is declared first, so the file path points into the
    // temporary folder.
    std::unique_ptr<Preferences> preferences_ =
        std::make_unique<Preferences>(folder_.filePath("Velora.ini"));
};

// A record with one field per pair, in order, also where a name repeats; "+" in front of a name
// adds the value to the first field of that name instead.
CVLMetaData record(const QList<std::pair<QString, QString>>& fields) {
    CVLMetaData meta;
    for (const auto& [name, value] : fields) {
        // A leading "+" goes through metaAdd with the name that follows the "+", which gives one
        // field several values. Any other name goes through MetaAddField, which adds a separate
        // field even when the name repeats.
        if (name.startsWith(u'+'))
            vlbridge::metaAdd(meta, name.mid(1), value);
        else
            meta.cpp()->MetaAddField(name.toUtf8().constData(), value.toUtf8().constData());
    }
    return meta;
}

}  // namespace

TEST(ListSheetRows, RemovalKeepsTheRestAndSelectsTheRememberedRowClamped) {
    const QStringList five{"r0", "r1", "r2", "r3", "r4"};
    // Rows 1 and 3 selected, 3 last: the remembered row is past the end afterwards.
    const QStringList left = withoutRows(five, {3, 1});
    // The order of the row indexes passed in does not matter: r1 and r3 both go, and the rest keep
    // their order.
    EXPECT_EQ(left, (QStringList{"r0", "r2", "r4"}));
    // The remembered row 3 is past the last index, 2, of the three rows left, so it is clamped to
    // 2.
    EXPECT_EQ(rowAfterRemoval(3, left.size()), 2);
    // The last row alone: the new last row.
    EXPECT_EQ(rowAfterRemoval(4, withoutRows(five, {4}).size()), 3);
    // A remembered row that is still in range stays as it is; row 1 now holds r2.
    EXPECT_EQ(rowAfterRemoval(1, withoutRows(five, {1}).size()), 1);
    // Every row (select all, then Delete): nothing left, nothing selected.
    EXPECT_TRUE(withoutRows(five, {0, 1, 2, 3, 4}).isEmpty());
    // An empty list, or no remembered row, gives no selection.
    EXPECT_EQ(rowAfterRemoval(4, 0), std::nullopt);
    EXPECT_EQ(rowAfterRemoval(std::nullopt, 3), std::nullopt);
    // Indexes past the end are ignored, and a repeated index removes its row only once.
    EXPECT_EQ(withoutRows(five, {9, 2, 2}), (QStringList{"r0", "r1", "r3", "r4"}));
}

TEST(ListSheetRows, EditedNamesAreTrimmedAndFieldNamesUpperCased) {
    const struct {
        const char* typed;
        bool upper;
        const char* stored;
    } cases[] = {{" date ", true, "DATE"},
                 {"\tnew field\n", true, "NEW FIELD"},
                 {" Rock \n", false, "Rock"},
                 {"straße", true, "STRASSE"},
                 {"   ", false, ""}};
    // Trimming removes spaces, tabs and newlines at both ends. Upper-casing uses full case
    // mapping, so "ß" becomes "SS" and the text grows by one character. Text that is all blanks
    // ends up empty.
    for (const auto& c : cases)
        EXPECT_EQ(editedName(QString::fromUtf8(c.typed), c.upper), QString::fromUtf8(c.stored))
            << c.typed;
}

TEST_F(ListSheetRulesTest, MappingsClosingDropsOnlyBlankRules) {
    EXPECT_EQ(newFieldMapping(), (VLFieldMappingConfig{VLFieldMappingType::vorbisComment, "", ""}));
    const VLFieldMappingConfig lower{VLFieldMappingType::vorbisComment, "date", "YEAR"};
    const VLFieldMappingConfig twin{VLFieldMappingType::mp4, "A", "B"};
    // Both dropped rules have a blank target: the new rule, and the one whose target is only
    // whitespace. The lower-case source is kept, and so are the two identical twins, because
    // duplicates are not removed.
    storeFieldMappingsSheet(*preferences_,
                            {newFieldMapping(), lower,
                             {VLFieldMappingType::apev2, "SOURCE", " \n "},
                             twin, twin});
    EXPECT_EQ(preferences_->fieldMappings(), (VLFieldMappingList{lower, twin, twin}));

    // A stored empty list stays empty; nothing stored gives the three defaults.
    storeFieldMappingsSheet(*preferences_, {newFieldMapping()});
    EXPECT_TRUE(preferences_->fieldMappings().isEmpty());
    preferences_->removeObject(vlprefkey::fieldMappings);
    EXPECT_EQ(preferences_->fieldMappings(), defaultFieldMappings());
}

TEST(CustomListNames, AddStandardAppendsTheStandardNamesOnce) {
    for (const VLCustomList list : {VLCustomList::fields, VLCustomList::genres}) {
        QStringList names;
        // On an empty list the first new name lands at index 0, which is returned. A second add
        // finds nothing new and returns nullopt.
        EXPECT_EQ(appendNewNames(names, standardCustomNames(list)), 0);
        EXPECT_EQ(appendNewNames(names, standardCustomNames(list)), std::nullopt);
        if (list == VLCustomList::fields) {
            EXPECT_EQ(names, Preferences::predefinedAllTagFields());
        } else {
            ASSERT_EQ(names.size(), 147);
            EXPECT_EQ(names.first(), "A Cappella");
            // The genre list must be sorted by UTF-32 code points, not by locale collation.
            EXPECT_TRUE(std::is_sorted(names.cbegin(), names.cend(),
                                       [](const QString& a, const QString& b) {
                                           return a.toStdU32String() < b.toStdU32String();
                                       }));
        }
    }
}

TEST(CustomListNames, AddCurrentGathersSortedNewNames) {
    // In the first file the field "genre" counts as the GENRE field regardless of case and gives
    // the trimmed "Rock". Its second field, "Pop", is never read. The blank "  " value of the
    // second file is dropped.
    const std::vector<CVLMetaData> files{
        record({{"TITLE", "a"}, {"ARTIST", "b"}, {"genre", " Rock "}, {"GENRE", "Pop"}}),
        record({{"TITLE", "c"}, {"ALBUM", "d"}, {"GENRE", "rock"}, {"+GENRE", "  "},
                {"+GENRE", "Jazz"}}),
        record({})};
    QStringList fields{"ZED", "ARTIST"};
    // Four new names are appended in sorted order after the two already there, so the return is 2,
    // the index of the first one added. ARTIST is already present and is skipped. "genre" stays
    // apart from "GENRE" and sorts after every upper-case name by code point.
    EXPECT_EQ(appendNewNames(fields, currentCustomNames(VLCustomList::fields, files)), 2);
    EXPECT_EQ(fields, (QStringList{"ZED", "ARTIST", "ALBUM", "GENRE", "TITLE", "genre"}));

    // Only the first GENRE field of a file, every value; case keeps "Rock" and "rock" apart.
    EXPECT_EQ(currentCustomNames(VLCustomList::genres, files), (QStringList{"Jazz", "Rock", "rock"}));
    EXPECT_TRUE(currentCustomNames(VLCustomList::genres, {}).isEmpty());
}

TEST_F(ListSheetRulesTest, ClosingStoresTheListAndTheCollectSwitch) {
    // With nothing stored, the collect switch reads on for fields and off for genres.
    EXPECT_TRUE(storedCollectSwitch(*preferences_, VLCustomList::fields));
    EXPECT_FALSE(storedCollectSwitch(*preferences_, VLCustomList::genres));

    // The fields sheet trims and upper-cases each name, drops the whitespace-only name and stores
    // the rest sorted, so "artist" becomes ARTIST, ahead of NEW FIELD.
    storeCustomListSheet(*preferences_, VLCustomList::fields,
                         {newCustomName(VLCustomList::fields), " ", "artist"}, false);
    EXPECT_EQ(storedCustomList(*preferences_, VLCustomList::fields),
              (QStringList{"ARTIST", "NEW FIELD"}));
    EXPECT_FALSE(storedCollectSwitch(*preferences_, VLCustomList::fields));

    // Genre names are not upper-cased, and the empty entry is kept, sorting first. "rock" and
    // "Rock" are both stored.
    storeCustomListSheet(*preferences_, VLCustomList::genres,
                         {newCustomName(VLCustomList::genres), "", "rock", "Rock"}, true);
    EXPECT_EQ(storedCustomList(*preferences_, VLCustomList::genres),
              (QStringList{"", "New Genre", "Rock", "rock"}));
    EXPECT_TRUE(storedCollectSwitch(*preferences_, VLCustomList::genres));
}

TEST(ManageButtons, FollowTheirUseCustomBoxes) {
    // Each manage button is enabled exactly when its use-custom box is checked.
    EXPECT_TRUE(manageCustomGenresEnabled(true));
    EXPECT_FALSE(manageCustomGenresEnabled(false));
    EXPECT_TRUE(manageCustomFieldsEnabled(true));
    EXPECT_FALSE(manageCustomFieldsEnabled(false));
}
