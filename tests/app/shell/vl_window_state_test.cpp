/*
 * Tests window placement, divider state and what the app writes to its settings file.
 * frameKeepingOnScreen takes a visible area and a frame request in bottom-left coordinates, where
 * y grows upward, and returns the frame clamped to the area. toBottomLeft and toTopLeft convert
 * between Qt's top-left rectangles and those coordinates. encodeWindowState and
 * restoredDividerPosition round-trip the divider as a map stored through Preferences.
 * saveApplicationState and saveStateOnQuit write that map, the locale's language and folder
 * bookmarks.
 */
#include "shell/vl_window_state.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "platform/vl_file_bookmark_service.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"

namespace {

TEST(WindowFrame, KeptOnScreen) {
    const VLFrameRequest main = mainWindowFrameRequest;
    const struct {
        const char* name;
        VLFrame visible;
        VLFrame expected;
    } cases[] = {
        // Fits: top-left corner at (128, 868), default size.
        {"fits", {0, 25, 1440, 875}, {128, 68, 1200, 800}},
        {"narrow", {0, 0, 1024, 875}, {128, 43, 888, 800}},
        {"narrower than the minimum", {0, 0, 700, 875}, {128, 43, 650, 800}},
        {"low", {0, 0, 1440, 600}, {128, 8, 1200, 560}},
        {"lower than the minimum", {0, 0, 1440, 300}, {128, -132, 1200, 400}},
    };
    for (const auto& c : cases) {
        const std::optional<VLFrame> frame = frameKeepingOnScreen(c.visible, main);
        ASSERT_TRUE(frame) << c.name;
        EXPECT_EQ(*frame, c.expected) << c.name;
        // The frame's top edge always sits 32 below the area's top, even when the minimum height
        // pushes the bottom below the area, as in the last case (300 - 32 - 400 = -132).
        EXPECT_EQ(frame->y + frame->height, c.visible.y + c.visible.height - 32) << c.name;
    }
    // With no visible area there is nothing to fit, so no frame comes back.
    EXPECT_EQ(frameKeepingOnScreen(std::nullopt, main), std::nullopt);
}

TEST(WindowFrame, TheTitleBarIsCountedInsideTheAvailableArea) {
    const struct {
        VLFrame visible;
        double titleBar;
        VLFrame expected;
    } cases[] = {
        // 800 high: the client shrinks so that the frame's bottom stays 8 above the area's.
        {{0, 0, 1440, 800}, 30, {128, 8, 1200, 730}},
        // Room for all: the client keeps its size, the title bar above it.
        {{0, 0, 1440, 900}, 30, {128, 38, 1200, 800}},
        // An area that starts above a bottom panel.
        {{0, 40, 1440, 800}, 30, {128, 48, 1200, 730}},
    };
    for (const auto& c : cases) {
        const std::optional<VLFrame> frame =
            frameKeepingOnScreen(c.visible, mainWindowFrameRequest, c.titleBar);
        ASSERT_TRUE(frame);
        EXPECT_EQ(*frame, c.expected);
        EXPECT_GE(frame->y, c.visible.y);
        // The title bar counts as part of the window: for example, 8 + 730 + 30 = 768 = 800 - 32.
        EXPECT_LE(frame->y + frame->height + c.titleBar, c.visible.y + c.visible.height);
    }
}

TEST(WindowFrame, QtCoordinatesRoundTrip) {
    // A 1440 x 900 primary screen whose top 25 points are taken by a panel.
    const VLFrame visible = toBottomLeft(QRectF(0, 25, 1440, 875), 900);
    // Flipping y gives 900 - (25 + 875) = 0, so the panel drops out of the converted area.
    EXPECT_EQ(visible, (VLFrame{0, 0, 1440, 875}));
    const VLFrame frame = *frameKeepingOnScreen(visible, mainWindowFrameRequest);
    // The frame's top is 875 - 32 = 843, so y is 43; back in Qt coordinates that is 900 - (43 +
    // 800) = 57.
    EXPECT_EQ(toTopLeft(frame, 900), QRectF(128, 57, 1200, 800));
}

TEST(WindowState, EncodeAndRestore) {
    const QVariantMap shown = encodeWindowState({300.7, 899.2}, false);
    EXPECT_EQ(shown.value("Version").toInt(), 1);
    // Fractional widths are stored cut down to whole numbers: 300.7 becomes 300.
    EXPECT_EQ(shown.value("MainWindowWidths").toList(), (QVariantList{300, 899}));
    EXPECT_EQ(restoredDividerPosition(shown), 300);

    const QVariantMap collapsed = encodeWindowState({300.7, 899.2}, true);
    // Collapsing moves the whole sum (300 + 899) to the second pane, and the divider restores at
    // 0. A single width is left as it is.
    EXPECT_EQ(collapsed.value("MainWindowWidths").toList(), (QVariantList{0, 1199}));
    EXPECT_EQ(restoredDividerPosition(collapsed), 0);
    EXPECT_EQ(encodeWindowState({500}, true).value("MainWindowWidths").toList(), QVariantList{500});

    // Each map lacks exactly two integer widths, so each one falls back to no position.
    const QVariantMap damaged[] = {
        {},
        {{"MainWindowWidths", QVariantList{1, 2, 3}}},
        {{"MainWindowWidths", QVariantList{1}}},
        {{"MainWindowWidths", "300,900"}},
        {{"MainWindowWidths", QVariantList{"a", 2}}},
        {{"MainWindowWidths", QVariantList{1.5, 2}}},
    };
    for (const QVariantMap& state : damaged)
        EXPECT_EQ(restoredDividerPosition(state), std::nullopt);
    EXPECT_EQ(restoredDividerPosition(std::nullopt), std::nullopt);
}

class ApplicationState : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
    QString key(const char* name) const { return QString::fromLatin1(name); }

    QTemporaryDir folder_;
    // Declared after folder_ so that the temporary folder exists before the settings file path is
    // taken from it.
    Preferences preferences_{folder_.filePath("Velora.ini")};
};

TEST_F(ApplicationState, StoredStateSurvivesTheSettingsFileAndDamageFallsBack) {
    saveApplicationState(preferences_, encodeWindowState({250, 950}, false));
    // The state must be flushed to disk before a second Preferences reads the same file.
    preferences_.synchronize();
    Preferences reread(folder_.filePath("Velora.ini"));
    EXPECT_EQ(restoredDividerPosition(reread.windowState()), 250);

    reread.setValue(key(vlprefkey::windowState), "garbage");
    EXPECT_EQ(restoredDividerPosition(reread.windowState()), std::nullopt);
}

TEST_F(ApplicationState, LanguageFollowsTheLocale) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    saveApplicationState(preferences_, std::nullopt);
    EXPECT_EQ(preferences_.stringForKey(key(vlprefkey::language)), "de");
    // A language that comes from the locale is not counted as a change of language, and a missing
    // window state leaves none stored.
    EXPECT_FALSE(preferences_.isLanguageChanged());
    EXPECT_FALSE(preferences_.windowState());

    QLocale::setDefault(QLocale::c());
    saveApplicationState(preferences_, std::nullopt);
    // Under the C locale the language key is removed rather than written.
    EXPECT_FALSE(preferences_.object(key(vlprefkey::language)).isValid());
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(saved);
}

TEST_F(ApplicationState, QuitStoresFolderBookmarksOnlyAfterRemovingWatchers) {
    QDir(folder_.path()).mkpath("Music/A");
    const QString file = folder_.filePath("single.mp3");
    // Creates an empty file, so that a file bookmark can be made for it.
    QFile(file).open(QIODevice::WriteOnly);
    VLFileBookmarkService bookmarks(preferences_);
    bookmarks.addBookmark(
        *bookmarks.createBookmark(QUrl::fromLocalFile(folder_.filePath("Music/A"))));
    bookmarks.addBookmark(*bookmarks.createBookmark(QUrl::fromLocalFile(file)));
    ASSERT_EQ(bookmarks.securityScopedBookmarks().size(), 2);

    bool watchersRemoved = false;
    saveStateOnQuit(preferences_, bookmarks, encodeWindowState({1, 2}, false), [&] {
        // While watchers are being removed, the bookmarks must not be stored yet.
        EXPECT_FALSE(preferences_.object(key(vlprefkey::securityScopedBookmarks)).isValid());
        watchersRemoved = true;
    });
    EXPECT_TRUE(watchersRemoved);
    const QVariantMap stored = preferences_.object(key(vlprefkey::securityScopedBookmarks)).toMap();
    ASSERT_EQ(stored.size(), 1);
    // Only the folder's bookmark is kept; the single file's bookmark is dropped.
    EXPECT_TRUE(stored.firstKey().endsWith("/Music/A"));
    EXPECT_EQ(restoredDividerPosition(preferences_.windowState()), 1);

    // The next run loads the folder's bookmark again.
    VLFileBookmarkService next(preferences_);
    EXPECT_EQ(next.securityScopedBookmarks().size(), 1);
}

}  // namespace
