/*
 * Tests the startup-folder menu builder over real folders and files made in a temporary directory.
 * startupFolderMenu keeps only the recent URLs that are existing folders, merges in a fixed folder
 * and picks the menu choice. fixedFolderURL, placeChosenFolder and the filename-replacement
 * helpers are checked on their own. The fixture helpers create a folder, create an empty file, or
 * only name a path, so existence checks are exercised.
 */
#include "preferences/vl_startup_folder_menu.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "settings/preferences.h"
#include "settings/preferences_keys.h"

namespace {

using vlstartupmenu::VLStartupMenuChoice;

class StartupFolderMenu : public ::testing::Test {
protected:
    QUrl folder(const QString& name) {
        // mkpath creates the folder if it is not there yet; the URL it returns has no trailing
        // slash.
        QDir(root_.path()).mkpath(name);
        return QUrl::fromLocalFile(root_.filePath(name));
    }
    QUrl file(const QString& name) {
        QFile created(root_.filePath(name));
        // Opening for writing creates the empty file on disk.
        EXPECT_TRUE(created.open(QIODevice::WriteOnly));
        return QUrl::fromLocalFile(created.fileName());
    }
    QUrl missing(const QString& name) { return QUrl::fromLocalFile(root_.filePath(name)); }

    QTemporaryDir root_;
};

TEST_F(StartupFolderMenu, AFixedFolderMissingFromTheRecentsIsSortedIn) {
    // The recent folders carry a trailing "/": they sort by their names all the same.
    const QUrl rock = QUrl::fromLocalFile(folder("Rock").toLocalFile() + u'/');
    const QUrl jazz = folder("Jazz");
    const QUrl blues = folder("Blues");
    EXPECT_EQ(vlstartupmenu::folderName(rock), "Rock");
    const auto menu =
        vlstartupmenu::startupFolderMenu({rock, jazz}, VLStartupFolderType::fixed, blues);
    EXPECT_EQ(menu.folders, (QList<QUrl>{blues, jazz, rock}));
    EXPECT_EQ(menu.choice, VLStartupMenuChoice::folder);
    EXPECT_EQ(menu.selectedFolder, 0);

    // Present among them (named with a trailing slash): the recent order stays.
    const QUrl jazzWithSlash = QUrl::fromLocalFile(jazz.toLocalFile() + u'/');
    // A fixed folder already listed, compared without its trailing slash, keeps the recent order
    // and selects its index, 1.
    const auto kept =
        vlstartupmenu::startupFolderMenu({rock, jazz}, VLStartupFolderType::fixed, jazzWithSlash);
    EXPECT_EQ(kept.folders, (QList<QUrl>{rock, jazz}));
    EXPECT_EQ(kept.selectedFolder, 1);
}

TEST_F(StartupFolderMenu, FilesAndDeletedFoldersGetNoItem) {
    const QUrl rock = folder("Rock");
    // A file and a path that does not exist are both dropped. With the previous type, the choice
    // is previous.
    const auto menu = vlstartupmenu::startupFolderMenu({file("song.mp3"), missing("Gone"), rock},
                                                       VLStartupFolderType::previous, std::nullopt);
    EXPECT_EQ(menu.folders, QList<QUrl>{rock});
    EXPECT_EQ(menu.choice, VLStartupMenuChoice::previous);

    // A fixed folder deleted since shows "None".
    const auto gone =
        vlstartupmenu::startupFolderMenu({rock}, VLStartupFolderType::fixed, missing("Gone"));
    EXPECT_EQ(gone.folders, QList<QUrl>{rock});
    EXPECT_EQ(gone.choice, VLStartupMenuChoice::none);
}

TEST_F(StartupFolderMenu, AnUnparsableFixedURLSelectsNoneAndKeepsTheType) {
    QTemporaryDir settings;
    Preferences preferences(settings.filePath("V.ini"));
    preferences.setValue(vlprefkey::startupFolderType, "fixed");
    for (const QVariant& stored :
         {QVariant("http://[::1"), QVariant(""), QVariant(7), QVariant()}) {
        const auto url = vlstartupmenu::fixedFolderURL(stored);
        EXPECT_FALSE(url.has_value()) << stored.toString().toStdString();
        const auto menu = vlstartupmenu::startupFolderMenu({}, startupFolderType(preferences), url);
        EXPECT_EQ(menu.choice, VLStartupMenuChoice::none);
    }
    EXPECT_EQ(startupFolderType(preferences), VLStartupFolderType::fixed);
    EXPECT_EQ(vlstartupmenu::fixedFolderURL(QVariant("file:///music/rock")),
              QUrl("file:///music/rock"));
}

TEST_F(StartupFolderMenu, AChosenFolderSelectsItsItemOrComesAfterTheLast) {
    const QList<QUrl> folders{QUrl("file:///a"), QUrl("file:///b")};
    const auto listed = vlstartupmenu::placeChosenFolder(folders, QUrl("file:///b/"));
    EXPECT_EQ(listed.index, 1);
    EXPECT_FALSE(listed.isNew);
    const auto added = vlstartupmenu::placeChosenFolder(folders, QUrl("file:///c"));
    EXPECT_EQ(added.index, 2);
    EXPECT_TRUE(added.isNew);
    const auto first = vlstartupmenu::placeChosenFolder({}, QUrl("file:///c"));
    EXPECT_EQ(first.index, 0);
    EXPECT_TRUE(first.isNew);
}

TEST_F(StartupFolderMenu, ReplacementsAreTheNineCharacters) {
    const auto replacements = vlstartupmenu::defaultFilenameCharacterReplacements();
    // A QMap's keys come back sorted, so this checks all nine characters in order; each one is
    // replaced by an underscore.
    EXPECT_EQ(replacements.keys(), (QStringList{"\"", "*", "/", ":", "<", ">", "?", "\\", "|"}));
    for (const QString& replacement : replacements) EXPECT_EQ(replacement, "_");

    QTemporaryDir settings;
    Preferences preferences(settings.filePath("V.ini"));
    // Nothing stored, and a stored value that is not a dictionary, both count as not replacing.
    EXPECT_FALSE(vlstartupmenu::isReplacingInvalidCharacters(preferences));
    preferences.setValue(vlprefkey::convertTagToFilenameReplacements, "not a dictionary");
    EXPECT_FALSE(vlstartupmenu::isReplacingInvalidCharacters(preferences));
    preferences.setConvertTagToFilenameReplacements(replacements);
    EXPECT_TRUE(vlstartupmenu::isReplacingInvalidCharacters(preferences));
}

}  // namespace
