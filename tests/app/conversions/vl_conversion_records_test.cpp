/*
 * Tests the three builders of conversion records: filename to tag, tag to tag, and text lines to
 * tag. Each builder turns a list of targets into two paired lists, the records as read (metas) and
 * the records to write (metasWrite), plus diagnostics for rows whose record is missing. The
 * helpers number targets from 10, so the missing record at index 1 is reported as item 11. The
 * final fixture passes each builder's output to WriteTagsCommand on real files, checks the titles
 * on disk, then undoes and checks that the original titles are back.
 */
#include "conversions/vl_conversion_records.h"

#include "app/commands/command_test_support.h"
#include "commands/vl_write_tags_command.h"
#include "conversions/vl_text_conversion.h"
#include "format/vl_converter_service.h"

namespace {

using vlcommandtest::CommandTest;
using vlcommandtest::DefaultLogCapture;
using vlcommandtest::RecordingSheet;

// A record of a file at the path (folder and name), with a title.
CVLMetaData fileRecord(const QString& folder, const QString& name, const QString& title = {}) {
    // An empty title sets no TITLE field at all, so such records have no title rather than an
    // empty one.
    CVLMetaData meta;
    meta.infoSetFolderpath(folder.toStdString());
    meta.infoSetFilename(name.toStdString());
    if (!title.isEmpty())
        vlbridge::metaSet(meta, "TITLE", title);
    return meta;
}

std::vector<VLConversionTarget> targetsOf(const std::vector<std::optional<CVLMetaData>>& metas) {
    std::vector<VLConversionTarget> targets;
    for (std::size_t i = 0; i < metas.size(); ++i)
        targets.push_back({std::int64_t(i) + 10, metas[i]});
    return targets;
}

QStringList titles(const std::vector<CVLMetaData>& metas, const char* field = "TITLE") {
    QStringList values;
    // A field that a record lacks reads as an empty string, which is why Intro.mp3's TRACK is
    // expected as "".
    for (const CVLMetaData& meta : metas) values.append(vlbridge::metaGet(meta, field));
    return values;
}

TEST(ConversionRecords, FilenameToTagWritesNonMatchingNamesUnchanged) {
    const auto targets = targetsOf({fileRecord("/M/Abba/", "01 Song.mp3", "old"), std::nullopt,
                                    fileRecord("/M/Abba/", "Intro.mp3", "kept")});
    VLErrorService errors;
    // Intro.mp3 does not fit "%track% %title%" but is still written, with its old title kept; the
    // missing row is left out of both lists and yields one diagnostic.
    const VLConversionRecords records = filenameToTagRecords(targets, "%track% %title%", errors);
    ASSERT_EQ(records.metasWrite.size(), 2u);
    EXPECT_EQ(titles(records.metasWrite), QStringList({"Song", "kept"}));
    EXPECT_EQ(titles(records.metasWrite, "TRACK"), QStringList({"01", ""}));
    // metas keep the records as read, unaffected by the conversion, while metasWrite carries the
    // new values.
    EXPECT_EQ(titles(records.metas), QStringList({"old", "kept"}));
    EXPECT_EQ(records.diagnostics,
              QStringList{"Cannot access metadata item at 11, not writing tag to file."});
}

TEST(ConversionRecords, FilenameToTagLogsAThrowingRowAndLeavesItOut) {
    const auto targets =
        targetsOf({fileRecord("/M/", "01 One.mp3"), fileRecord("/M/", "02 Two.mp3"),
                   fileRecord("/M/", "03 Three.mp3")});
    // This parser throws for the second file only and otherwise delegates to the shared converter
    // service, to show how one failing row is handled.
    const VLFilenameParser parse = [](const QString& path, const QString& format,
                                      CVLMetaData& meta) {
        if (path.endsWith(u"02 Two.mp3"))
            throw std::runtime_error("pattern refused for 02 Two.mp3");
        VLConverterService::shared().setTagsFromFilename(path, format, meta, true);
    };
    // Captures log output so the test can check that the thrown error is logged as critical and is
    // not turned into a diagnostic.
    DefaultLogCapture log;
    VLErrorService errors;
    const VLConversionRecords records =
        filenameToTagRecords(targets, "%track% %title%", errors, parse);
    EXPECT_EQ(titles(records.metasWrite), QStringList({"One", "Three"}));
    // The failed row is dropped from metas too, so the two lists stay paired one to one.
    EXPECT_EQ(records.metas.size(), 2u);
    EXPECT_TRUE(records.diagnostics.isEmpty());
    const auto lines = log.taken();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, QtCriticalMsg);
    EXPECT_TRUE(lines[0].second.contains("pattern refused for 02 Two.mp3"));
}

TEST(ConversionRecords, TagToTagCountsLeftOutRowsAndKeepsFieldsOnAnEmptyResult) {
    auto targets = targetsOf({fileRecord("/M/", "a.mp3", "A"), std::nullopt,
                              fileRecord("/M/", "b.mp3", ""), fileRecord("/M/", "c.mp3", "C")});
    // targets[2] is b.mp3, whose title is empty; giving it TRACK 9 shows whether an empty result
    // overwrites the field.
    vlbridge::metaSet(*targets[2].meta, "TRACK", "9");
    const VLConversionRecords counted =
        tagToTagRecords(targets, "%_counter%/%_total_files%", "TRACK");
    EXPECT_EQ(titles(counted.metasWrite, "TRACK"), QStringList({"1/4", "3/4", "4/4"}));
    EXPECT_EQ(counted.diagnostics.size(), 1);

    // "%title%" is empty for b.mp3: its TRACK stays.
    const VLConversionRecords fromTitle = tagToTagRecords(targets, "%title%", "TRACK");
    EXPECT_EQ(titles(fromTitle.metasWrite, "TRACK"), QStringList({"A", "9", "C"}));
}

TEST(ConversionRecords, TextLinesMatchByPositionWhenNoLineNamesAFile) {
    const auto targets =
        targetsOf({fileRecord("/M/", "a.mp3"), std::nullopt, fileRecord("/M/", "b.mp3"),
                   fileRecord("/M/", "c.mp3"), fileRecord("/M/", "d.mp3")});
    // Line 2 is blank and still takes position 2 (the missing row's); line 3 goes to b.mp3.
    const auto lines = metasFromLines("one\n\nthree\nfour", "%title%");
    // Lines map to target positions, missing row included: "one" goes to a.mp3, the blank line to
    // the missing row, "three" to b.mp3 and "four" to c.mp3; d.mp3 gets no line.
    const VLConversionRecords records = textToTagRecords(targets, lines);
    EXPECT_EQ(titles(records.metasWrite), QStringList({"one", "three", "four"}));
    // The one diagnostic is for the missing row; d.mp3, which has no line, is left out without
    // one.
    EXPECT_EQ(records.diagnostics.size(), 1);
}

TEST(ConversionRecords, TextLinesMatchByPathOrOnceALineNamesABareFileByName) {
    const auto targets = targetsOf({fileRecord("/M/A/", "One.mp3"), fileRecord("/M/B/", "two.mp3"),
                                    fileRecord("/M/C/", "three.mp3")});
    // Path matching ignores case ("/m/a/one.MP3" finds One.mp3); of two lines for two.mp3 the
    // later one wins, and "/X/three.mp3" names a folder that no target has.
    const auto byPath = metasFromLines(
        "/m/a/one.MP3|first\n/M/B/two.mp3|early\n/M/B/two.mp3|late\n/X/three.mp3|none",
        "%_path%|%title%");
    const VLConversionRecords pathRecords = textToTagRecords(targets, byPath);
    EXPECT_EQ(titles(pathRecords.metasWrite), QStringList({"first", "late"}));
    // metas stay paired with metasWrite, so entry 1 is two.mp3, the record that gets "late".
    EXPECT_EQ(QString::fromStdString(*pathRecords.metas[1].infoGetFilename()), "two.mp3");

    // One bare name switches every file to matching by name: lines with folders match nothing.
    const auto byName = metasFromLines("/M/A/One.mp3|first\nthree.mp3|third\n", "%_path%|%title%");
    const VLConversionRecords nameRecords = textToTagRecords(targets, byName);
    // "/M/A/One.mp3" is ignored in name mode, and "three.mp3" finds the third target.
    EXPECT_EQ(titles(nameRecords.metasWrite), QStringList({"third"}));
    EXPECT_EQ(QString::fromStdString(*nameRecords.metas[0].infoGetFilename()), "three.mp3");
}

// One run of each conversion through the write command on copies of a fixture, then Undo.
class ConversionWriteTest : public CommandTest {
protected:
    // The command receives metas as the originals and metasWrite as the new values; after running
    // it, the test undoes and checks that both fixture titles are back.
    void writeAndUndo(const VLConversionRecords& records, const QStringList& written) {
        auto command =
            std::make_shared<WriteTagsCommand>(service(), records.metas, records.metasWrite,
                                               &stack_, std::make_shared<RecordingSheet>(), lock_,
                                               countCompletion(), std::nullopt, &bookmarkService_);
        runToEnd(command);
        EXPECT_EQ(onDisk(), written);
        undoToEnd();
        EXPECT_EQ(onDisk(), QStringList({"old0", "old1"}));
    }
    QStringList onDisk() {
        QStringList values;
        for (const QString& path : paths_) values.append(titleOnDisk(path));
        return values;
    }
    std::vector<VLConversionTarget> targets() {
        std::vector<VLConversionTarget> list;
        for (const CVLMetaData& meta : recordsOf(paths_)) list.push_back({0, meta});
        return list;
    }
    void SetUp() override {
        CommandTest::SetUp();
        // The expectations below depend on the names being "song-" followed by the index: song-0
        // and song-1.
        paths_ = loadTitled({"old0", "old1"}, "song-");
    }
    QStringList paths_;
};

TEST_F(ConversionWriteTest, FilenameToTag) {
    VLErrorService errors;
    // The pattern takes what follows "song-" in the filename as the title, giving 0 and 1.
    writeAndUndo(filenameToTagRecords(targets(), "song-%title%", errors), {"0", "1"});
}

TEST_F(ConversionWriteTest, TagToTag) {
    // The counter starts at 1 for the first file.
    writeAndUndo(tagToTagRecords(targets(), "%title%-%_counter%", "TITLE"), {"old0-1", "old1-2"});
}

TEST_F(ConversionWriteTest, TextToTag) {
    // The lines are out of order and differ in case, but they match by name, so song-0 gets A and
    // song-1 gets B.
    const auto lines = metasFromLines("song-1.MP3|B\nsong-0.mp3|A", "%_path%|%title%");
    writeAndUndo(textToTagRecords(targets(), lines), {"A", "B"});
}

}  // namespace
