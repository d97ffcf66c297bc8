/*
 * Tests splitting text into lines, building one record per line from a format pattern, and
 * resolving a typed file path, which may be a format string, against an audio file's record.
 * Splitting counts CR LF as one break, treats other Unicode line and paragraph separators as
 * breaks too, and lets a final break end the last line. ResolveFilePathTest builds a temporary M/A
 * folder and a record for M/A/01.mp3 with album X. Because one test changes the current folder,
 * the fixture restores it afterward.
 */
#include "conversions/vl_text_conversion.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "base/vl_bridge_qt.h"
#include "base/vl_line_splitter.h"

namespace {

TEST(LineSplitter, CutsAtEveryLineBreakAndCountsCrLfOnce) {
    // Besides CR, LF and CR LF, the vertical tab, form feed, next line, line separator and
    // paragraph separator each end a line.
    const QString text = QStringLiteral("a\r\nb\rc\nd\u000Be\u000Cf\u0085g\u2028h\u2029i");
    EXPECT_EQ(splitLines(text, VLEmptyLines::keep),
              QStringList({"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
}

// A break at the very end ends the last line, as text editors save it; it starts no empty line.
// Empty lines between breaks count.
TEST(LineSplitter, AFinalBreakEndsTheLastLineAndStartsNone) {
    // Each case gives the lines kept, the lines with empties dropped, and the joinedLines result,
    // which joins the kept lines with single spaces: "a\n\nb\n" gives "a  b", the empty line
    // adding the second space.
    const struct {
        const char* text;
        QStringList kept;
        QStringList dropped;
        const char* joined;
    } cases[] = {
        {"", {}, {}, ""},
        {"a", {"a"}, {"a"}, "a"},
        {"a\r\nb\r\n", {"a", "b"}, {"a", "b"}, "a b"},
        {"a\nb\n", {"a", "b"}, {"a", "b"}, "a b"},
        {"a\rb\r", {"a", "b"}, {"a", "b"}, "a b"},
        {"a\u2029", {"a"}, {"a"}, "a"},
        {"a\n\nb\n", {"a", "", "b"}, {"a", "b"}, "a  b"},
        {"a\n\n", {"a", ""}, {"a"}, "a "},
        {"\n", {""}, {}, ""},
        {"\na", {"", "a"}, {"a"}, " a"},
        {"\r\n\r\n", {"", ""}, {}, " "},
        {"\n\r", {"", ""}, {}, " "},  // LF CR is two breaks
        {" x ", {" x "}, {" x "}, " x "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitLines(c.text, VLEmptyLines::keep), c.kept) << c.text;
        EXPECT_EQ(splitLines(c.text, VLEmptyLines::drop), c.dropped) << c.text;
        EXPECT_EQ(joinedLines(c.text), c.joined) << c.text;
    }
}

TEST(MetasFromLines, OneRecordPerLineEmptyLinesIncluded) {
    const std::vector<CVLMetaData> metas = metasFromLines("A - 1\n\nB - 2\n", "%artist% - %title%");
    ASSERT_EQ(metas.size(), 3u);
    EXPECT_EQ(vlbridge::metaGet(metas[0], "ARTIST"), "A");
    EXPECT_EQ(vlbridge::metaGet(metas[2], "TITLE"), "2");
    // The blank middle line still yields a record, with no fields, so record positions match line
    // positions.
    EXPECT_EQ(metas[1].metaGetCount(), 0u);
    // Empty text yields no records at all, not one empty record.
    EXPECT_TRUE(metasFromLines("", "%title%").empty());
    // Records are distinct objects, and a field captured twice keeps both parts.
    const std::vector<CVLMetaData> twice = metasFromLines("x y", "%artist% %artist%");
    EXPECT_EQ(vlbridge::metaGet(twice[0], "ARTIST"), "x y");
}

class ResolveFilePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir().mkpath(root_.filePath("M/A")));
        audio_ = root_.filePath("M/A/01.mp3");
        meta_.infoSetFolderpath(root_.filePath("M/A/").toStdString());
        meta_.infoSetFilename("01.mp3");
        vlbridge::metaSet(meta_, "ALBUM", "X");
        // Saved so that TearDown can restore the current folder, which the first test changes.
        previous_ = QDir::currentPath();
    }
    void TearDown() override { QDir::setCurrent(previous_); }

    QString place(const QString& relative) {
        QFile file(root_.filePath(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Creates an empty file under the temporary root and returns its absolute path.
        return QFileInfo(file).absoluteFilePath();
    }

    QTemporaryDir root_;
    QString audio_;
    QString previous_;
    CVLMetaData meta_;
};

TEST_F(ResolveFilePathTest, AbsolutePathsAsTypedRelativeOnesBesideTheAudioFile) {
    const QString beside = place("M/A/lyrics.txt");
    const QString elsewhere = place("lyrics.txt");
    EXPECT_EQ(resolveFilePath(elsewhere, meta_), elsewhere);
    // A relative name resolves against the record's folder, not against the process's current
    // folder.
    EXPECT_EQ(resolveFilePath("lyrics.txt", meta_), beside);

    // The current folder holding a file of that name changes nothing.
    QDir::setCurrent(root_.path());
    QFile::remove(beside);
    // The file beside the audio was just removed, yet its path is still returned: a relative
    // result is not checked for existence.
    EXPECT_EQ(resolveFilePath("lyrics.txt", meta_), root_.filePath("M/A/lyrics.txt"));
    EXPECT_EQ(resolveFilePath("../lyrics.txt", meta_), root_.filePath("M/lyrics.txt"));
}

TEST_F(ResolveFilePathTest, HomeRelativePathsAsTyped) {
    const QString home = QDir::homePath();
    // Created under home so that a "~/" path can refer to it; the test is skipped if home cannot
    // be written.
    QTemporaryDir inHome(home + QStringLiteral("/velora-resolve-XXXXXX"));
    if (!inHome.isValid())
        GTEST_SKIP() << "home folder not writable";
    QFile file(inHome.filePath("t.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QString typed =
        QStringLiteral("~/") + QDir(home).relativeFilePath(inHome.filePath("t.txt"));
    EXPECT_EQ(resolveFilePath(typed, meta_), inHome.filePath("t.txt"));
}

TEST_F(ResolveFilePathTest, FormatStringsAreEvaluatedForTheFile) {
    // %album% evaluates to X from the record; the file does not exist yet, and the path is still
    // returned.
    EXPECT_EQ(resolveFilePath("%album%.txt", meta_), root_.filePath("M/A/X.txt"));  // unchecked
    const QString found = place("M/A/X.txt");
    EXPECT_EQ(resolveFilePath("%album%.txt", meta_), found);
    const QString absolute = place("X-2.txt");
    EXPECT_EQ(resolveFilePath(root_.filePath("%album%-%_counter%.txt"), meta_), absolute);

    CVLMetaData pathless;
    // A record without a folder gives a relative path nothing to resolve against, so the result is
    // nullopt.
    EXPECT_EQ(resolveFilePath("lyrics.txt", pathless), std::nullopt);
    // An absolute path that exists needs no record.
    EXPECT_EQ(resolveFilePath(absolute, pathless), absolute);
}

}  // namespace
