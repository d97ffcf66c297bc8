/*
 * Tests of Preferences over a Velora.ini in a fresh temporary folder: registered defaults answer
 * until a value is stored, stored values survive synchronize and reopening, string arrays
 * round-trip as JSON lists, and malformed stored values fall back. Each round-trip check writes,
 * calls synchronize, then reads through a second Preferences on the same path.
 */
#include "model/preferences.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

namespace {

// Each test gets its own temporary folder, so no settings carry over between tests.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
    QString file() const { return folder_.filePath("Velora.ini"); }

    QTemporaryDir folder_;
};

}  // namespace

TEST_F(PreferencesTest, RegisteredDefaultsAnswerUntilAValueIsStored) {
    Preferences preferences(file());
    // Adding or removing a registered default changes this count and fails the test.
    EXPECT_EQ(Preferences::registeredDefaults().size(), 19);
    EXPECT_TRUE(preferences.boolForKey("FileListAutoSelect"));
    EXPECT_EQ(preferences.integerForKey("TagTypeMP3Remove"), -1);
    EXPECT_EQ(preferences.integerForKey("TagID3v2Type"), 1);
    EXPECT_EQ(preferences.stringForKey("PlaylistFileName"),
              "$if2(%albumartist%,%artist%) - %album%");
    // A key with no registered default reads as false.
    EXPECT_FALSE(preferences.boolForKey("GenreUseCustom"));  // not registered
    EXPECT_EQ(preferences.integerForKey("FileListRowSizeStyle"), 0);

    preferences.setValue("FileListAutoSelect", false);
    preferences.setValue("TagTypeMP3Read", 8);
    // Without synchronize the reopened object below could miss these two values.
    preferences.synchronize();
    // Registering writes nothing; stored values win, also after reopening the file.
    Preferences reopened(file());
    EXPECT_FALSE(reopened.boolForKey("FileListAutoSelect"));
    EXPECT_EQ(reopened.integerForKey("TagTypeMP3Read"), 8);
    EXPECT_EQ(reopened.stringForKey("CoverFileName"), "folder");
    reopened.removeObject("TagTypeMP3Read");
    // Removing the stored 8 brings back the registered default, 3.
    EXPECT_EQ(reopened.integerForKey("TagTypeMP3Read"), 3);
}

TEST_F(PreferencesTest, StringArraysAreJsonLists) {
    Preferences preferences(file());
    const QStringList fallback{"fallback"};
    EXPECT_EQ(preferences.stringArray("CopyFormatHistory", fallback), fallback);
    preferences.saveJSON(QJsonArray{"%title%", "%artist% - %title%"}, "CopyFormatHistory");
    preferences.synchronize();
    EXPECT_EQ(Preferences(file()).stringArray("CopyFormatHistory", fallback),
              (QStringList{"%title%", "%artist% - %title%"}));

    preferences.setValue("NotJson", "plain text");
    // Text that is not a JSON list yields the fallback.
    EXPECT_EQ(preferences.stringArray("NotJson", fallback), fallback);
    preferences.setValue("Mixed", R"(["a", 1])");
    // One non-string element rejects the whole list, not just that element.
    EXPECT_EQ(preferences.stringArray("Mixed", fallback), fallback);
}

TEST_F(PreferencesTest, FileNameReplacements) {
    Preferences preferences(file());
    EXPECT_TRUE(preferences.convertTagToFilenameReplacements().isEmpty());
    // These nine characters each map to an underscore; QMap compares by key, so order does not
    // matter.
    const QMap<QString, QString> nine{{"\\", "_"}, {":", "_"}, {"/", "_"}, {"*", "_"}, {"?", "_"},
                                      {"<", "_"},  {">", "_"}, {"|", "_"}, {"\"", "_"}};
    preferences.setConvertTagToFilenameReplacements(nine);
    preferences.synchronize();
    EXPECT_EQ(Preferences(file()).convertTagToFilenameReplacements(), nine);

    // A dictionary with a value that is no text counts as empty.
    preferences.setValue("ConvertTagToFilenameReplacements",
                         QVariantMap{{"/", "_"}, {":", QVariantList{1, 2}}});
    EXPECT_TRUE(preferences.convertTagToFilenameReplacements().isEmpty());
    // A stored value that is not a dictionary also reads as empty.
    preferences.setValue("ConvertTagToFilenameReplacements", "not a dictionary");
    EXPECT_TRUE(preferences.convertTagToFilenameReplacements().isEmpty());
}
