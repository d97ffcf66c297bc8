/*
 * Checks how VLFileLoader replaces or extends the file list from folder and file URLs, and the
 * isWatched rule it relies on. Each load takes the recording host's lock as callers do, calls
 * loadFiles, and waits for the loader to free the lock and report its closing steps. The tests
 * then compare the visible file names, the host's recorded steps, selection, watchers and sort
 * reset, and the last-open URLs kept in preferences. Cases cover Open, Add, kept list order, a
 * filter in force and a cancelled load.
 */
#include "shell/vl_file_loader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/model/model_test_support.h"
#include "app/shell/recording_load_host.h"
#include "app/shell/shell_test_support.h"
#include "platform/vl_file_bookmark_service.h"

namespace {

QList<QUrl> urlsOf(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
    return urls;
}

// Fields go in VLLoadRequest's order: isAdd, urls, autoSelect, keepListOrder; the fifth is left
// default-constructed.
VLLoadRequest request(bool isAdd, const QList<QUrl>& urls, bool autoSelect = true,
                      bool keepListOrder = false) {
    return {isAdd, urls, autoSelect, keepListOrder, {}};
}

// A folder matches only on whole path components, so /Music/AB/ is not under /Music/A/, and a file
// matches only itself. The empty URL in the list matches nothing, and the passing dot-dot case
// shows the path is resolved before comparing.
TEST(FolderWatching, IsWatchedComparesWholeComponents) {
    const QList<QUrl> watched{QUrl::fromLocalFile("/Music/A/"), QUrl(),
                              QUrl::fromLocalFile("/Other/song.mp3")};
    const struct {
        const char* path;
        bool expected;
    } cases[] = {
        {"/Music/A/", true},           {"/Music/A", true},
        {"/Music/A/Sub/x.mp3", true},  {"/Music/AB/", false},
        {"/Music/AB/x.mp3", false},    {"/Music/", false},
        {"/Other/song.mp3", true},     {"/Other/song.mp3.bak", false},
        {"/Music/B/../A/x.mp3", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isWatched(QUrl::fromLocalFile(c.path), watched), c.expected) << c.path;
    EXPECT_FALSE(isWatched(QUrl::fromLocalFile("/Music/A"), {}));
}

class FileLoading : public vlmodeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    }

    // Runs one load to its completion, holding the lock as the callers do.
    void load(const VLLoadRequest& request,
              std::shared_ptr<VLProgress> progress = std::make_shared<VLProgress>()) {
        host_.steps.clear();
        // The lock must already be held when loading starts, since the loader is expected to free
        // it at the end.
        ASSERT_TRUE(host_.lock.tryAcquire());
        loader_.loadFiles(request, progress);
        ASSERT_TRUE(vlshelltest::waitFor([this] { return !host_.lock.isTaken(); }));
        // Its result is not asserted: the steps check in each test reports any load that stopped
        // short.
        vlshelltest::waitFor([this] { return host_.steps.size() >= 3; });
        EXPECT_TRUE(progress->isIndeterminate());
    }
    QStringList loadedNames() const { return visibleValues("_filename_ext"); }
    QUrl folderURL(const QString& relative) const {
        return QUrl::fromLocalFile(path(relative) + "/");
    }

    // Declared before loader_, so host_ and bookmarks_ exist before the loader that receives them
    // is built.
    vlshelltest::RecordingHost host_;
    VLFileBookmarkService bookmarks_{preferences()};
    VLFileLoader loader_{host_, service(), preferences(), bookmarks_};
};

TEST_F(FileLoading, OpenReplacesTheListWatchesFoldersAndSkipsMissingPaths) {
    copy("mp3-notag.mp3", "A/b.mp3");
    copy("flac-tagged.flac", "A/Sub/a.flac");
    place("A/notes.txt", "x");
    const QString single = copy("mp3-notag.mp3", "single.mp3");
    load(request(false, {folderURL("A"), QUrl::fromLocalFile(single),
                         QUrl::fromLocalFile(path("missing.mp3"))}));
    // Sorted by URL text: "A/Sub" comes before "A/b".
    EXPECT_EQ(loadedNames(), (QStringList{"a.flac", "b.mp3", "single.mp3"}));
    EXPECT_EQ(host_.steps, (QStringList{"clearUndo", "select", "sort", "end"}));
    // All three loaded files are selected; notes.txt and the missing path add nothing.
    EXPECT_EQ(host_.selected.size(), 3);
    EXPECT_FALSE(host_.resetSortOrder);
    EXPECT_EQ(host_.watchers.size(), 3);
    // Only the folder is kept as a last-open URL, not the single file.
    EXPECT_EQ(preferences().lastOpenURLs(), QList<QUrl>{folderURL("A")});

    // A new Open forgets the old files and watchers; auto-select off selects nothing.
    copy("mp3-notag.mp3", "B/c.mp3");
    // A folder URL without its final "/" is still stored as a folder.
    load(request(false, {QUrl::fromLocalFile(path("B"))}, false));
    EXPECT_EQ(loadedNames(), QStringList{"c.mp3"});
    EXPECT_EQ(host_.watchers, QList<QUrl>{folderURL("B")});
    EXPECT_EQ(preferences().lastOpenURLs(), QList<QUrl>{folderURL("B")});
    // With auto-select off, the select step is skipped.
    EXPECT_EQ(host_.steps, (QStringList{"clearUndo", "sort", "end"}));
}

TEST_F(FileLoading, AddSkipsLoadedFilesButSelectsThem) {
    const QString a = copy("mp3-notag.mp3", "A/a.mp3");
    load(request(false, {folderURL("A")}));
    const QString b = copy("mp3-notag.mp3", "A/b.mp3");
    const QString sub = copy("mp3-notag.mp3", "A/Sub/s.mp3");
    copy("mp3-notag.mp3", "AB/x.mp3");
    auto progress = std::make_shared<VLProgress>();
    load(request(true,
                 {folderURL("A"), folderURL("A/Sub"), folderURL("AB"), QUrl::fromLocalFile(b)}),
         progress);
    // The new files follow the loaded one, in URL order.
    EXPECT_EQ(loadedNames(), (QStringList{"a.mp3", "s.mp3", "b.mp3", "x.mp3"}));
    // Selection order is not checked, so both lists are sorted before comparing.
    QList<QUrl> selected = host_.selected;
    std::sort(selected.begin(), selected.end());
    // The already loaded a.mp3 is selected along with the three new files, though it is not read
    // again.
    QList<QUrl> expected = urlsOf({a, b, sub, path("AB/x.mp3")});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(selected, expected);
    // Inside a watched folder nothing new is watched; the sibling "AB" is.
    EXPECT_EQ(host_.watchers, (QList<QUrl>{folderURL("A"), folderURL("AB")}));
    EXPECT_EQ(preferences().lastOpenURLs(), (QList<QUrl>{folderURL("A"), folderURL("AB")}));

    // Adding what is all loaded reads nothing.
    load(request(true, {folderURL("A")}));
    // Still four files, and the three under A are selected again.
    EXPECT_EQ(loadedNames().size(), 4);
    EXPECT_EQ(host_.selected.size(), 3);
}

TEST_F(FileLoading, ListOrderIsKeptAndTheSortOrderCleared) {
    const QString z = copy("mp3-notag.mp3", "z.mp3");
    const QString a = copy("mp3-notag.mp3", "a.mp3");
    const QString m = copy("mp3-notag.mp3", "m.mp3");
    load(request(false, urlsOf({z, a, m}), true, true));
    EXPECT_EQ(loadedNames(), (QStringList{"z.mp3", "a.mp3", "m.mp3"}));
    // Keeping list order resets the sort order; files named one by one leave no last-open URL.
    EXPECT_TRUE(host_.resetSortOrder);
    EXPECT_TRUE(preferences().lastOpenURLs().isEmpty());

    load(request(false, urlsOf({z, a, m})));
    // Without kept order, the same files come back sorted.
    EXPECT_EQ(loadedNames(), (QStringList{"a.mp3", "m.mp3", "z.mp3"}));
    EXPECT_FALSE(host_.resetSortOrder);
}

TEST_F(FileLoading, TheFilterInForceIsAppliedAgain) {
    // The filter is set before the load, and the replacement rows are filtered by it again.
    const QStringList titled = loadTitled({"keep me", "drop"});
    service().filter(QStringLiteral("TITLE~keep"));
    load(request(false, urlsOf(titled)));
    EXPECT_TRUE(service().isFiltered());
    EXPECT_EQ(service().filterString(), "TITLE~keep");
    EXPECT_EQ(visibleValues("TITLE"), QStringList{"keep me"});
}

TEST_F(FileLoading, ACancelledLoadStillCompletesAndFreesTheLock) {
    copy("mp3-notag.mp3", "A/a.mp3");
    load(request(false, {folderURL("A")}));
    copy("mp3-notag.mp3", "B/b.mp3");
    auto progress = std::make_shared<VLProgress>();
    // Cancelled before the load even starts.
    progress->cancel();
    load(request(false, {folderURL("B")}), progress);
    EXPECT_FALSE(host_.lock.isTaken());
    EXPECT_EQ(host_.steps, (QStringList{"clearUndo", "select", "sort", "end"}));
    // Replacing: the old files are gone even though nothing new was read, and the watchers
    // were replaced before the completion ran.
    EXPECT_TRUE(loadedNames().isEmpty());
    EXPECT_EQ(host_.watchersAtCompletion, QList<QUrl>{folderURL("B")});
    EXPECT_EQ(preferences().lastOpenURLs(), QList<QUrl>{folderURL("B")});
}

}  // namespace
