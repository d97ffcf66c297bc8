/*
 * Tests pure path helpers: `relativePath` across shared, diverging and differently spelled
 * folders; detection of a lone .DS_Store drop and of move errors that may be skipped; and the
 * fixed order of preference pane identifiers.
 */
#include "shell/vl_path_operations.h"

#include <gtest/gtest.h>

#include "preferences/vl_preference_pane_identifiers.h"

namespace {

// Each base component not shared with the path adds one "..", then the path's remaining components
// follow. Trailing and doubled slashes are ignored, and equal paths give an empty string. For
// example, x.mp3 against /Other/Deep climbs two levels and then descends into Music/A.
TEST(PathOperations, RelativePath) {
    const struct {
        const char* path;
        const char* base;
        const char* expected;
    } cases[] = {
        {"/Music/A/x.mp3", "/Music/A", "x.mp3"},
        {"/Music/A/x.mp3", "/Music/B", "../A/x.mp3"},
        {"/Music/A/x.mp3", "/Music/A/Sub", "../x.mp3"},
        {"/Music/A/x.mp3", "/Other/Deep", "../../Music/A/x.mp3"},
        {"/Music/A/Sub/y.mp3", "/Music/A", "Sub/y.mp3"},
        {"/Music/A", "/Music/A", ""},
        {"/Music/A/x.mp3", "/Music/A/", "x.mp3"},
        {"/Music//A/x.mp3", "/Music/A", "x.mp3"},
        // Case matters.
        {"/music/A/x.mp3", "/Music/A", "../../music/A/x.mp3"},
        // A decomposed and a composed "Café" are two folders, each kept in its own spelling.
        {"/Music/Cafe\xCC\x81/x.mp3", "/Music/Caf\xC3\xA9", "../Cafe\xCC\x81/x.mp3"},
        {"/Music/Caf\xC3\xA9/x.mp3", "/Music/Cafe\xCC\x81", "../Caf\xC3\xA9/x.mp3"},
        {"/Music/Caf\xC3\xA9/x.mp3", "/Music/Caf\xC3\xA9", "x.mp3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relativePath(QString::fromUtf8(c.path), QString::fromUtf8(c.base)),
                  QString::fromUtf8(c.expected))
            << c.path << " against " << c.base;
    }
}

// Only a list of exactly one URL whose file name is exactly .DS_Store counts, with case mattering.
// A move error is skipped for that name alone, not for names that merely start with it.
TEST(PathOperations, SingleDSStoreListingAndSkippableMoveErrors) {
    const QUrl store = QUrl::fromLocalFile("/M/A/.DS_Store");
    EXPECT_TRUE(isSingleDSStoreFile({store}));
    EXPECT_FALSE(isSingleDSStoreFile({}));
    EXPECT_FALSE(isSingleDSStoreFile({store, QUrl::fromLocalFile("/M/A/x.mp3")}));
    EXPECT_FALSE(isSingleDSStoreFile({QUrl::fromLocalFile("/M/A/.ds_store")}));

    EXPECT_TRUE(shouldProceedAfterMoveError(store));
    EXPECT_FALSE(shouldProceedAfterMoveError(QUrl::fromLocalFile("/M/A/x.mp3")));
    EXPECT_FALSE(shouldProceedAfterMoveError(QUrl::fromLocalFile("/M/A/.DS_Store.bak")));
}

TEST(PreferencePanes, IdentifiersInToolbarOrder) {
    EXPECT_EQ(preferencesPaneIdentifiers(),
              (QStringList{"General", "TagTypes", "FileList", "TagPanel", "Export"}));
    // Equal addresses on two calls show the function returns a reference to one shared list rather
    // than building a new one each time.
    EXPECT_EQ(&preferencesPaneIdentifiers(), &preferencesPaneIdentifiers());
}

}  // namespace
