/*
 * Tests RemoveTagsCommand through the CommandTest fixture. Each test loads tagged files, builds
 * the command over their records with a RecordingSheet, runs it to the end, then undoes and redoes
 * through the runner. It then checks the titles on disk and in the model, the sheet's messages and
 * progress counts, and the alerts that scripted responses answered. Responses are scripted before
 * the run, in the order the alerts will appear, while lock_holder and small_disk force write
 * failures.
 */
#include "commands/vl_remove_tags_command.h"

#include <QFile>
#include <QFileInfo>

#include "app/commands/command_test_support.h"
#include "support/lock_holder.h"
#include "support/small_disk.h"

namespace {

using vlcommandtest::CommandTest;
using vlcommandtest::RecordingSheet;
using Kind = vlcommandtest::ScriptedAlerts::Shown::Kind;

using vlcommandtest::bytesOf;

class RemoveTagsCommandTest : public CommandTest {
protected:
    // Stores the paths in paths_, which titlesOnDisk reads, and gives each command a fresh sheet
    // so sheet_ records only this command's messages.
    std::shared_ptr<RemoveTagsCommand> makeCommand(const QStringList& paths) {
        paths_ = paths;
        sheet_ = std::make_shared<RecordingSheet>();
        return std::make_shared<RemoveTagsCommand>(service(), recordsOf(paths), &stack_, sheet_,
                                                   lock_, countCompletion(), &bookmarkService_);
    }
    // Sheet of the latest command built; tests read its begun messages and its counts.
    std::shared_ptr<RecordingSheet> sheet_;
};

// Undo writes back the titles read when the command was created, so a second undo after a redo
// still restores "a" and "b".
TEST_F(RemoveTagsCommandTest, UndoRedoUndoWriteTheTagsOfCreationTime) {
    auto command = makeCommand(loadTitled({"a", "b"}));
    runToEnd(command);
    EXPECT_EQ(titlesOnDisk(), QStringList({"", ""}));
    EXPECT_EQ(modelTitles(), QStringList({"", ""}));
    EXPECT_EQ(sheet_->begun, std::vector<QString>{"Removing tag data ..."});
    EXPECT_EQ(runner_.undoText(), "Remove Tag");
    undoToEnd();
    EXPECT_EQ(titlesOnDisk(), QStringList({"a", "b"}));
    EXPECT_EQ(modelTitles(), QStringList({"a", "b"}));
    // The undo's sheet is begun with its own message, on a sheet that no longer shows.
    EXPECT_EQ(sheet_->begun.back(), "Writing tag data ...");
    redoToEnd();
    EXPECT_EQ(titlesOnDisk(), QStringList({"", ""}));
    undoToEnd();
    EXPECT_EQ(titlesOnDisk(), QStringList({"a", "b"}));
    EXPECT_EQ(modelTitles(), QStringList({"a", "b"}));
    // The redo and the second undo reuse the single entry instead of pushing new ones.
    EXPECT_EQ(stack_.count(), 1);
    EXPECT_TRUE(alerts_->shown.empty());
}

TEST_F(RemoveTagsCommandTest, CancelMidRunFinishesTheFileInHandAndUndoWritesEveryFile) {
    auto command = makeCommand(loadTitled({"a", "b", "c", "d", "e"}));
    std::vector<QByteArray> before;
    for (const QString& path : paths_) before.push_back(bytesOf(path));
    // The lock on file 1 makes its write fail; it is dropped after the run so the undo can write
    // that file.
    auto busy = std::make_unique<velora_test::lock_holder>(paths_[1].toStdString());
    // While file 1's error is up, the user presses the sheet's Cancel, then OK.
    alerts_->script({VLAlertResponse::first, false, [&] { sheet_->cancel(); }});
    runToEnd(command);
    busy.reset();
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(alerts_->shown[0].kind, Kind::errorWithCancel);
    EXPECT_EQ(titlesOnDisk(), QStringList({"", "b", "c", "d", "e"}));
    // Compared byte for byte: the cancelled run leaves the untouched files exactly as they were,
    // not just their titles.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(bytesOf(paths_[i]), before[std::size_t(i)]) << i;
    // Progress reached the second file only, the one whose error was up when Cancel was pressed.
    EXPECT_EQ(sheet_->counts, (std::vector<std::int64_t>{1, 2}));

    // Undo restores all five titles, although only file 0 was stripped.
    undoToEnd();
    EXPECT_EQ(titlesOnDisk(), QStringList({"a", "b", "c", "d", "e"}));
    EXPECT_EQ(modelTitles(), QStringList({"a", "b", "c", "d", "e"}));
}

// Files 0 and 2 are locked. OK on file 0's alert moves on to file 1, which is stripped. Cancel on
// file 2's alert stops the run, so file 3 keeps "d" although it is not locked.
TEST_F(RemoveTagsCommandTest, OkGoesOnAndCancelEndsTheRun) {
    auto command = makeCommand(loadTitled({"a", "b", "c", "d"}));
    velora_test::lock_holder first(paths_[0].toStdString());
    velora_test::lock_holder third(paths_[2].toStdString());
    alerts_->script(VLAlertResponse::first);   // OK: go on
    alerts_->script(VLAlertResponse::second);  // Cancel: file 3 is not touched
    runToEnd(command);
    EXPECT_EQ(alerts_->shown.size(), 2u);
    EXPECT_EQ(titlesOnDisk(), QStringList({"a", "", "c", "d"}));
    // A file whose removal failed keeps its record.
    EXPECT_EQ(modelTitles(), QStringList({"a", "", "c", "d"}));
}

TEST_F(RemoveTagsCommandTest, AFileWithoutAccessIsReportedAndOkGoesOn) {
    const QStringList paths = loadTitled({"a", "b"});
    // The one place this platform refuses access to.
    CVLMetaData refused;
    vlbridge::infoSetFolderpath(refused, "/");
    vlbridge::infoSetFilename(refused, "Volumes");
    ASSERT_EQ(vlbridge::infoGetFilepath(refused), "/Volumes");
    std::vector<CVLMetaData> records = recordsOf(paths);
    records.insert(records.begin() + 1, refused);
    // The command is built directly rather than through makeCommand, so the sheet is made here and
    // paths_ is set only after the run.
    sheet_ = std::make_shared<RecordingSheet>();
    auto command = std::make_shared<RemoveTagsCommand>(service(), records, &stack_, sheet_, lock_,
                                                       countCompletion(), &bookmarkService_);
    // OK on the inaccessible record's alert goes on, so b is still stripped after it.
    alerts_->script(VLAlertResponse::first);
    runToEnd(command);
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(alerts_->shown[0].message, "Cannot access file \"/Volumes\" via secure bookmark");
    paths_ = paths;
    EXPECT_EQ(titlesOnDisk(), QStringList({"", ""}));
}

TEST_F(RemoveTagsCommandTest, UndoOnAFullDiskLeavesEachFileWholeAndStaysUndoable) {
    // A 2 MiB disk that the test can fill and free. The test is skipped when it cannot be mounted.
    velora_test::small_disk disk(2 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    QStringList paths;
    for (const char* name : {"a.mp3", "b.mp3"}) {
        const QString path = QString::fromStdString(disk.file(name));
        ASSERT_TRUE(QFile::copy(vlmodeltest::fixture("mp3-id3v24.mp3"), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        paths.append(path);
    }
    service().loadFiles(paths, nullptr, true);
    auto command = makeCommand(paths);
    const QString title = titleOnDisk(paths[0]);
    ASSERT_FALSE(title.isEmpty());
    const QByteArray original = bytesOf(paths[0]);
    runToEnd(command);
    EXPECT_EQ(titlesOnDisk(), QStringList({"", ""}));
    // Another program tags b since: its undo goes item by item.
    CVLMetaData outside;
    vlbridge::metaSet(outside, "TITLE", "Outside");
    // Writes a TITLE into b through the same bridge, so b no longer matches what the command left.
    ASSERT_EQ(vlbridge::writeTag(paths[1], 0, -1, outside, service().metaDataStore()),
              kAudioFileDone);

    // No room to put the tags back, either way: each file stays exactly as it was, no
    // temporary file is left, the alert says why, and the step stays undoable.
    const QByteArray stripped = bytesOf(paths[0]);
    const QByteArray changed = bytesOf(paths[1]);
    disk.fill();
    alerts_->script(VLAlertResponse::second);  // Skip a
    alerts_->script(VLAlertResponse::first);   // Stop at b, the last
    undoToEnd();
    ASSERT_EQ(alerts_->shown.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Each failed write raises a batch alert offering Retry, and its message names the file
        // with the system's reason.
        EXPECT_EQ(alerts_->shown[i].kind, Kind::batch);
        EXPECT_EQ(alerts_->shown[i].thirdTitle, "Retry");
        EXPECT_TRUE(alerts_->shown[i].message.contains(
            QStringLiteral("\"%1\" (No space left on device)").arg(QFileInfo(paths[i]).fileName())))
            << qPrintable(alerts_->shown[i].message);
    }
    // Skip is offered for a but not for b, the last file.
    EXPECT_TRUE(alerts_->shown[0].skipEnabled);
    EXPECT_FALSE(alerts_->shown[1].skipEnabled);
    EXPECT_EQ(bytesOf(paths[0]), stripped);
    EXPECT_EQ(bytesOf(paths[1]), changed);
    EXPECT_EQ(disk.entries().size(), 2u);
    EXPECT_TRUE(runner_.canUndo());
    // The failed undo leaves the step on the undo side: nothing moves to redo, and the undo text
    // stays "Remove Tag".
    EXPECT_FALSE(runner_.canRedo());
    EXPECT_EQ(runner_.undoText(), "Remove Tag");

    // With room again, Undo brings them back: a exactly, b item by item beside the outside title.
    disk.make_room();
    undoToEnd();
    // a comes back byte for byte, because nothing else wrote to it after the removal.
    EXPECT_EQ(bytesOf(paths[0]), original);
    EXPECT_EQ(titlesOnDisk(), QStringList({title, "Outside"}));
    EXPECT_EQ(modelTitles(), titlesOnDisk());
    EXPECT_FALSE(runner_.canUndo());
    EXPECT_EQ(disk.entries().size(), 2u);
}

}  // namespace
