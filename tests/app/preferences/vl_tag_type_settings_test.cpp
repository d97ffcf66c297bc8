// The tag-types pane's settings: the mask bits behind the nine boxes, the version items and the
// mappings switch, over a temporary settings file.
#include "preferences/vl_tag_type_settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "settings/preferences.h"

namespace {

// Each test gets a Preferences over a fresh temporary settings file. SetUp fails early if the
// folder is not usable.
class TagTypeSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    // These helpers read and write a whole mask key as an integer, so the tests see every bit, not
    // only a box's own bit.
    qint64 mask(const char* key) const {
        return preferences_->integerForKey(QString::fromLatin1(key));
    }
    void setMask(const char* key, qint64 value) {
        preferences_->setValue(QString::fromLatin1(key), value);
    }

    QTemporaryDir folder_;
    std::unique_ptr<Preferences> preferences_ =
        std::make_unique<Preferences>(folder_.filePath("Velora.ini"));
};

}  // namespace

TEST_F(TagTypeSettingsTest, DefaultsShowAsTheBoxesExpect) {
    const struct {
        const char* box;
        bool on;
    } cases[] = {{"mp3ReadID3v1", true},   {"mp3ReadID3v2", true},   {"mp3ReadAPE", false},
                 {"mp3WriteID3v1", true},  {"mp3WriteID3v2", true},  {"mp3WriteAPEv2", false},
                 {"mp3RemoveID3v1", true}, {"mp3RemoveID3v2", true}, {"mp3RemoveAPE", true}};
    for (const auto& c : cases) {
        // Boxes are looked up by object name; an unknown name gives null.
        const VLTagTypeBox* box = tagTypeBoxNamed(QString::fromLatin1(c.box));
        ASSERT_NE(box, nullptr) << c.box;
        EXPECT_EQ(tagTypeBoxIsOn(*preferences_, *box), c.on) << c.box;
    }
    EXPECT_EQ(tagTypeBoxNamed("mp3ReadID3v3"), nullptr);
    EXPECT_TRUE(id3v2VersionChoiceEnabled(*preferences_));
    // The default ID3v2 type, 1, sits at item index 1.
    EXPECT_EQ(id3v2VersionItemIndex(preferences_->tagID3v2Type()), 1);
    EXPECT_TRUE(manageMappingsEnabled(*preferences_));
}

TEST_F(TagTypeSettingsTest, RemovingID3v1UnderTheDefaultClearsOnlyItsBit) {
    const VLTagTypeBox& box = *tagTypeBoxNamed("mp3RemoveID3v1");
    // The default remove mask is -1, with every bit set. Unchecking the ID3v1 box clears bit value
    // 1, which leaves -2. Checking it again restores -1.
    storeTagTypeBox(*preferences_, box, false);
    EXPECT_EQ(mask(vlprefkey::tagTypeMP3Remove), -2);
    storeTagTypeBox(*preferences_, box, true);
    EXPECT_EQ(mask(vlprefkey::tagTypeMP3Remove), -1);
}

TEST_F(TagTypeSettingsTest, EachBoxReachesItsKeyAndBitOnly) {
    for (const VLTagTypeBox& box : tagTypeBoxes()) {
        // All three masks are zeroed first. After one box is checked, only its own key holds its
        // bit, and the other two keys stay 0.
        for (const char* key : {vlprefkey::tagTypeMP3Read, vlprefkey::tagTypeMP3Write,
                                vlprefkey::tagTypeMP3Remove})
            setMask(key, 0);
        storeTagTypeBox(*preferences_, box, true);
        for (const char* key : {vlprefkey::tagTypeMP3Read, vlprefkey::tagTypeMP3Write,
                                vlprefkey::tagTypeMP3Remove}) {
            EXPECT_EQ(mask(key), qstrcmp(key, box.key) == 0 ? box.bit : 0)
                << box.objectName << " " << key;
        }
    }
}

TEST_F(TagTypeSettingsTest, OtherBitsSurviveAnyClicks) {
    // Each mask starts at 16|32|2, which is 50. The rounds set every box on, then off, then on
    // again. Bits the boxes do not own, 16 and 32, survive. The box bits 1, 2 and 8 end set, which
    // gives 59.
    for (const char* key :
         {vlprefkey::tagTypeMP3Read, vlprefkey::tagTypeMP3Write, vlprefkey::tagTypeMP3Remove})
        setMask(key, 16 | 32 | 2);
    for (int round = 0; round < 3; ++round) {
        for (const VLTagTypeBox& box : tagTypeBoxes())
            storeTagTypeBox(*preferences_, box, round % 2 == 0);
    }
    for (const char* key :
         {vlprefkey::tagTypeMP3Read, vlprefkey::tagTypeMP3Write, vlprefkey::tagTypeMP3Remove})
        EXPECT_EQ(mask(key), 16 | 32 | 1 | 2 | 8) << key;
}

TEST_F(TagTypeSettingsTest, VersionChoiceFollowsTheWriteMaskAndItemsHoldTheirValues) {
    // Unchecking the write-ID3v2 box turns the version choice off.
    storeTagTypeBox(*preferences_, *tagTypeBoxNamed("mp3WriteID3v2"), false);
    EXPECT_FALSE(id3v2VersionChoiceEnabled(*preferences_));
    QList<qint64> values;
    for (const VLID3v2VersionItem& item : id3v2VersionItems()) values.append(item.value);
    // The items list versions in the order 3, 1, 0. Looking up an unlisted value such as 7 gives
    // -1.
    EXPECT_EQ(values, (QList<qint64>{3, 1, 0}));
    EXPECT_EQ(id3v2VersionItemIndex(3), 0);
    EXPECT_EQ(id3v2VersionItemIndex(0), 2);
    EXPECT_EQ(id3v2VersionItemIndex(7), -1);
    // manageMappingsEnabled follows the stored field-mappings switch.
    preferences_->setValue(vlprefkey::fieldMappingsEnabled, false);
    EXPECT_FALSE(manageMappingsEnabled(*preferences_));
}
