/*
 * Tests a bookmark service that keeps stored bookmarks keyed by canonical path in a Preferences
 * file, and grants file access through them. Each fixture works under its own temporary folder,
 * with a second temporary folder for the settings file, and builds paths from the canonical root.
 * Access to a file inside a bookmarked folder goes through the folder's bookmark. A path that does
 * not exist yet is granted only for the current run. Loading from preferences normalises keys,
 * drops malformed maps entirely and discards /Volumes. Granting access also keeps a list of recent
 * folders.
 */
#include "platform/vl_file_bookmark_service.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "settings/preferences.h"
#include "settings/preferences_keys.h"

namespace {

class BookmarkService : public ::testing::Test {
protected:
    BookmarkService() {
        // The service compares canonical paths: the temporary folder with its links resolved.
        root_ = VLFileBookmarkService::canonicalPath(folder_.path());
        // Preferences lives in a separate temporary folder, so the settings file never shows up
        // among the folders being bookmarked.
        preferences_ = std::make_unique<Preferences>(settings_.filePath("Velora.ini"));
        service_ = std::make_unique<VLFileBookmarkService>(*preferences_);
    }

    QString path(const QString& relative) const { return root_ + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }
    QString makeFolder(const QString& relative) const {
        QDir().mkpath(path(relative));
        return path(relative);
    }
    // ASSERT_TRUE inside a void helper only returns from the helper, so a failed createBookmark
    // still lets the calling test go on.
    void bookmark(const QString& relative) {
        const auto made = service_->createBookmark(url(relative));
        ASSERT_TRUE(made) << relative.toStdString();
        service_->addBookmark(*made);
    }
    QStringList keys() const { return service_->securityScopedBookmarks().keys(); }

    QTemporaryDir folder_;
    QTemporaryDir settings_;
    QString root_;
    std::unique_ptr<Preferences> preferences_;
    std::unique_ptr<VLFileBookmarkService> service_;
};

TEST_F(BookmarkService, AFolderBookmarkReplacesThoseBelowItButNotASiblingWithTheSamePrefix) {
    makeFolder("Music/Album");
    makeFolder("Music2");
    bookmark("Music/Album");
    bookmark("Music2");
    EXPECT_EQ(keys(), (QStringList{path("Music/Album"), path("Music2")}));

    bookmark("Music");
    // The new Music bookmark removes Music/Album beneath it, but Music2 stays: coverage is decided
    // by path components, not by a shared string prefix.
    EXPECT_EQ(keys(), (QStringList{path("Music"), path("Music2")}));
}

TEST_F(BookmarkService, AFileInsideABookmarkedFolderStartsAccessThroughTheFolder) {
    makeFolder("Music/Album");
    QFile(path("Music/Album/a.mp3")).open(QIODevice::WriteOnly);
    bookmark("Music");

    const auto access = service_->startAccess(url("Music/Album/a.mp3"));
    EXPECT_TRUE(access.started);
    // The access URL is the bookmarked folder, not the file asked for.
    EXPECT_EQ(access.url.toLocalFile(), path("Music"));
    EXPECT_EQ(keys(), QStringList{path("Music")});  // no bookmark of its own
}

TEST_F(BookmarkService, AMissingPathIsGrantedForTheRunAndCoversWhatIsBelowIt) {
    const QUrl missing = url("New/Folder");
    // Nothing exists at this path, so the grant is held for the session rather than stored as a
    // bookmark.
    const auto access = service_->startAccess(missing);
    EXPECT_TRUE(access.started);
    EXPECT_EQ(access.url, missing);
    EXPECT_TRUE(keys().isEmpty());  // nothing there to bookmark

    const auto found = service_->findSessionURL(url("New/Folder/Deeper/a.mp3"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->toLocalFile(), path("New/Folder"));
    // New/Folder2 shares only a string prefix with the granted New/Folder, so it gets no session
    // URL.
    EXPECT_FALSE(service_->findSessionURL(url("New/Folder2")));
}

TEST_F(BookmarkService, ExistingAncestorOfAMissingFolder) {
    makeFolder("Music");
    // The walk goes up until it reaches a folder that exists; a path that already exists comes
    // back unchanged.
    EXPECT_EQ(service_->existingAncestor(url("Music/A/B/C")).toLocalFile(), path("Music"));
    EXPECT_EQ(service_->existingAncestor(url("Music")).toLocalFile(), path("Music"));
    EXPECT_EQ(
        service_->requestAccess(url("Music/A/B"), VLFileBookmarkAccessIntent::rename).toLocalFile(),
        path("Music"));
    // With no existing folder anywhere on the path, the walk ends at the root.
    EXPECT_EQ(
        service_->existingAncestor(QUrl::fromLocalFile("/no-such-root-folder/x")).toLocalFile(),
        "/");
}

TEST_F(BookmarkService, VolumesNeverGetsAccessNorKeepsABookmark) {
    EXPECT_FALSE(service_->startAccess(QUrl::fromLocalFile("/Volumes")).started);
    // /Volumes is refused both with and without the trailing slash.
    EXPECT_FALSE(service_->startAccess(QUrl(QStringLiteral("file:///Volumes/"))).started);

    preferences_->setValue(vlprefkey::securityScopedBookmarks,
                           QVariantMap{{"/Volumes", QByteArray("/Volumes")}});
    VLFileBookmarkService loaded(*preferences_);
    // The loaded map still holds the /Volumes entry until a lookup runs; findBookmark then removes
    // it along with giving no result.
    EXPECT_EQ(loaded.securityScopedBookmarks().size(), 1);
    EXPECT_FALSE(loaded.findBookmark(QUrl::fromLocalFile("/Volumes/Disk/a.mp3")));
    EXPECT_TRUE(loaded.securityScopedBookmarks().isEmpty());
}

TEST_F(BookmarkService, AStaleBookmarkIsRenewedUnderThePathItNowLeadsTo) {
    makeFolder("Other");
    makeFolder("Real");
    bookmark("Real");
    // "Real" becomes a link to "Other": the stored path now leads elsewhere.
    ASSERT_TRUE(QDir(path("Real")).removeRecursively());
    // symlink returns 0 on success; the link makes the stored Real path lead to Other.
    ASSERT_EQ(::symlink(QFile::encodeName(path("Other")).constData(),
                        QFile::encodeName(path("Real")).constData()),
              0);

    const auto resolved = service_->resolveBookmark(service_->securityScopedBookmarks().first());
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->toLocalFile(), path("Other"));
    // Resolving stores the bookmark again under the path it now leads to, so later lookups under
    // Other find it.
    EXPECT_TRUE(keys().contains(path("Other")));

    const auto access = service_->startAccess(url("Other/a.mp3"));
    EXPECT_EQ(access.url.toLocalFile(), path("Other"));
}

TEST_F(BookmarkService, StoredFormRoundTripsAndBadValuesGiveNoBookmarks) {
    makeFolder("Music");
    bookmark("Music");
    service_->saveBookmarks();
    VLFileBookmarkService loaded(*preferences_);
    ASSERT_EQ(loaded.securityScopedBookmarks().keys(), QStringList{path("Music")});
    // Saving and loading keep whether the bookmark is a directory.
    EXPECT_TRUE(loaded.securityScopedBookmarks().first().isDirectory);

    // Keys are brought to precomposed form.
    const QString decomposed = path(QString::fromUtf8("Cafe\xCC\x81"));
    preferences_->setValue(vlprefkey::securityScopedBookmarks,
                           QVariantMap{{decomposed, QFile::encodeName(decomposed)}});
    EXPECT_EQ(VLFileBookmarkService(*preferences_).securityScopedBookmarks().keys(),
              QStringList{path(QString::fromUtf8("Caf\xC3\xA9"))});

    // A value that is not a map, or a map with even one entry that is not bytes, leaves no
    // bookmarks at all rather than dropping only the bad entry.
    for (const QVariant& bad : {QVariant(QStringLiteral("text")),
                                QVariant(QVariantMap{{"/a", QByteArray("/a")}, {"/b", 3}})}) {
        preferences_->setValue(vlprefkey::securityScopedBookmarks, bad);
        EXPECT_TRUE(VLFileBookmarkService(*preferences_).securityScopedBookmarks().isEmpty());
    }
}

TEST_F(BookmarkService, GrantAccessNotesOnlyFoldersAsRecentDocumentsNewestFirst) {
    makeFolder("Music");
    QFile(path("a.mp3")).open(QIODevice::WriteOnly);
    const auto granted = service_->grantAccess({url("a.mp3"), url("Music")});
    // Both URLs are granted, but only the folder is added to the recent list.
    EXPECT_EQ(granted.size(), 2);
    EXPECT_EQ(service_->recentDocumentURLs(), QList<QUrl>{url("Music")});

    for (int i = 0; i < 12; ++i)
        service_->grantAccess({QUrl::fromLocalFile(makeFolder(QStringLiteral("F%1").arg(i)))});
    service_->grantAccess({url("F3")});
    const QList<QUrl> recent = service_->recentDocumentURLs();
    ASSERT_EQ(recent.size(), VLFileBookmarkService::recentDocumentLimit);
    EXPECT_EQ(recent.front(), url("F3"));
    EXPECT_EQ(recent.at(1), url("F11"));
    EXPECT_EQ(recent.count(url("F3")), 1);
}

TEST(BookmarkError, NamesThePath) {
    const auto error = VLFileBookmarkError::accessDenied(QUrl::fromLocalFile("/music/a.mp3"));
    // what() gives the same text as errorDescription().
    EXPECT_EQ(error.errorDescription(), "Cannot access file \"/music/a.mp3\" via secure bookmark");
    EXPECT_STREQ(error.what(), "Cannot access file \"/music/a.mp3\" via secure bookmark");
}

}  // namespace
