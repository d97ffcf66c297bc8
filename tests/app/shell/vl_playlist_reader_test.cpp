/*
 * Tests playlist reading. `playlistURLs` turns list text into file URLs resolved against the
 * list's folder, and `expandPlaylists` replaces dropped list files by their entries. The fixture
 * gives `expandPlaylists` a temporary folder, preferences and bookmarks stored there, and a
 * presenter installed on `VLErrorService` that records every reported error.
 */
#include "shell/vl_playlist_reader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/vl_error_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "settings/preferences.h"

namespace {

// Builds expected local-file URLs from UTF-8 paths.
QList<QUrl> files(std::initializer_list<const char*> paths) {
    QList<QUrl> urls;
    for (const char* path : paths) urls.append(QUrl::fromLocalFile(QString::fromUtf8(path)));
    return urls;
}

// Lines end at every separator in the text, with CR LF counted as one break. Blank lines, lines
// starting with '#' and the line starting with a brace yield nothing. Every other line resolves
// against the list's folder /M/L.
TEST(PlaylistReader, EveryLineBreakAndSkippedLines) {
    const QUrl list = QUrl::fromLocalFile("/M/L/list.m3u");
    const QString text = QStringLiteral(
        "#EXTM3U\r\n#EXTINF:12, A - B\r\na.mp3\r\n\r\n{json}\nb.mp3\rc.mp3\x0B"
        "d.mp3\x0C"
        "e.mp3\u0085f.mp3\u2028g.mp3\u2029h.mp3\n");
    EXPECT_EQ(playlistURLs(text, list),
              files({"/M/L/a.mp3", "/M/L/b.mp3", "/M/L/c.mp3", "/M/L/d.mp3", "/M/L/e.mp3",
                     "/M/L/f.mp3", "/M/L/g.mp3", "/M/L/h.mp3"}));
}

// A line is always a literal filesystem path. Relative lines join the list's folder and are
// normalized, so "." and ".." collapse and a trailing slash drops. Leading spaces, '%', '#', '?'
// and '~' stay literal. A "file:" prefix is just a folder name whose doubled slashes collapse.
TEST(PlaylistReader, LinesArePathsNeverURLs) {
    const QUrl list = QUrl::fromLocalFile("/M/L/list.paths");
    const struct {
        const char* line;
        const char* path;
    } cases[] = {
        {"a.mp3", "/M/L/a.mp3"},     {"../b.mp3", "/M/b.mp3"},
        {"/c.mp3", "/c.mp3"},        {"./sub/../d.mp3", "/M/L/d.mp3"},
        {" /e.mp3", "/M/L/ /e.mp3"}, {"100%25 #1?.mp3", "/M/L/100%25 #1?.mp3"},
        {"~/x.mp3", "/M/L/~/x.mp3"}, {"file:///etc/x.mp3", "/M/L/file:/etc/x.mp3"},
        {"Sub/", "/M/L/Sub"},
    };
    for (const auto& c : cases) {
        const QList<QUrl> urls = playlistURLs(QString::fromUtf8(c.line), list);
        ASSERT_EQ(urls.size(), 1) << c.line;
        EXPECT_EQ(urls.first().toLocalFile(), QString::fromUtf8(c.path)) << c.line;
    }
}

class ExpandPlaylists : public ::testing::Test {
protected:
    // Keeps each error given to presentError so tests can count reports; the other alert calls
    // return default answers.
    class CountingPresenter : public VLAlertPresenter {
    public:
        void presentError(const VLError& error) override { shown.append(error); }
        VLAlertResponse runErrorAlert(const VLError&) override { return {}; }
        BatchAnswer runBatchErrorAlert(const VLError&, const QString&, bool, bool) override {
            return {};
        }
        QList<VLError> shown;
    };

    // The presenter is installed globally, so TearDown clears it to keep it from reaching later
    // tests.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        VLErrorService::setAlertPresenter(presenter_);
    }
    void TearDown() override { VLErrorService::setAlertPresenter(nullptr); }

    // Writes the bytes to a file in the temporary folder and returns its URL for use as a dropped
    // item.
    QUrl place(const QString& name, const QByteArray& bytes) {
        QFile file(folder_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    }
    VLExpandedURLs expand(const QList<QUrl>& urls) {
        return expandPlaylists(urls, bookmarks_, errors_);
    }
    QUrl inFolder(const QString& name) const { return QUrl::fromLocalFile(folder_.filePath(name)); }

    QTemporaryDir folder_;
    // Declaration order sets construction order: the settings file lies inside folder_, and
    // bookmarks_ uses preferences_, so each member follows what it needs.
    Preferences preferences_{folder_.filePath("Velora.ini")};
    VLFileBookmarkService bookmarks_{preferences_};
    VLErrorService errors_;
    std::shared_ptr<CountingPresenter> presenter_ = std::make_shared<CountingPresenter>();
};

// Without lists the input passes through unchanged. A list mixed with other items is dropped
// without being read or reported, and keepListOrder stays false. The uppercase .M3U is still
// treated as a list, while "noext" is kept as an ordinary file.
TEST_F(ExpandPlaylists, WithoutListsOrMixedWithOthers) {
    const QList<QUrl> plain = files({"/M/A", "/M/b.mp3"});
    const VLExpandedURLs unchanged = expand(plain);
    EXPECT_FALSE(unchanged.keepListOrder);
    EXPECT_EQ(unchanged.urls, plain);

    const QUrl list = place("list.M3U", "z.mp3\n");
    const VLExpandedURLs mixed = expand({list, QUrl::fromLocalFile("/M/A"), inFolder("noext")});
    EXPECT_FALSE(mixed.keepListOrder);
    EXPECT_EQ(mixed.urls, (QList<QUrl>{QUrl::fromLocalFile("/M/A"), inFolder("noext")}));
    EXPECT_TRUE(presenter_->shown.isEmpty());
}

// When every item is a list, entries expand in input order with repeats kept, and keepListOrder is
// set. Both .m3u8 and .paths count as lists.
TEST_F(ExpandPlaylists, ListsInOrderWithRepeats) {
    const QUrl first = place("one.m3u8", "#EXTM3U\nb.mp3\na.mp3\n");
    const QUrl second = place("two.paths", "a.mp3\n/abs/c.flac");
    const VLExpandedURLs expanded = expand({first, second});
    EXPECT_TRUE(expanded.keepListOrder);
    EXPECT_EQ(expanded.urls, (QList<QUrl>{inFolder("b.mp3"), inFolder("a.mp3"), inFolder("a.mp3"),
                                          QUrl::fromLocalFile("/abs/c.flac")}));
    EXPECT_TRUE(presenter_->shown.isEmpty());
}

// The undecodable and the missing list are each reported once, in input order, with the file name
// in the description. The readable list still contributes its entry.
TEST_F(ExpandPlaylists, UnreadableListsAreReportedOnceEachAndTheOthersLoad) {
    const QUrl good = place("good.m3u", "a.mp3\n");
    const QUrl undecodable = place("bad.m3u", QByteArray("a\0b\xFF\xFE\x00", 6));
    const QUrl missing = inFolder("missing.m3u");
    const VLExpandedURLs expanded = expand({undecodable, good, missing});
    EXPECT_TRUE(expanded.keepListOrder);
    EXPECT_EQ(expanded.urls, QList<QUrl>{inFolder("a.mp3")});
    ASSERT_EQ(presenter_->shown.size(), 2);
    EXPECT_TRUE(presenter_->shown[0].fullDescription.contains("bad.m3u"));
    EXPECT_TRUE(presenter_->shown[1].fullDescription.contains("missing.m3u"));

    // Lists without path lines give an empty result that still keeps list order.
    const VLExpandedURLs empty = expand({place("empty.m3u", "#EXTM3U\n\n")});
    EXPECT_TRUE(empty.keepListOrder);
    EXPECT_TRUE(empty.urls.isEmpty());
}

}  // namespace
