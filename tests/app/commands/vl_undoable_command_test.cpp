/*
 * Tests how UndoableCommandRunner runs WriteTagsCommand instances and keeps their undo steps,
 * using the CommandTest fixture's runner_, stack_, lock_ and completion count. Commands with no
 * files show that a run takes the lock, completes only on a later turn and pushes one step. They
 * also show that Undo and Redo are refused while the lock is held, and that clear releases
 * commands and steps only for a runner that has a stack. The last test follows filesLeftToRestore
 * through undos that skip a locked file.
 */
#include "commands/vl_undoable_command.h"

#include "app/commands/command_test_support.h"
#include "commands/vl_write_tags_command.h"
#include "support/lock_holder.h"

namespace {

using vlcommandtest::CommandTest;
using vlcommandtest::RecordingSheet;

class UndoableCommandTest : public CommandTest {
protected:
    // Both record lists are empty, so no file is touched; the command shares stack_ and lock_ with
    // runner_, so its step lands on the stack runner_ drives.
    std::shared_ptr<WriteTagsCommand> emptyCommand() {
        return std::make_shared<WriteTagsCommand>(
            service(), std::vector<CVLMetaData>{}, std::vector<CVLMetaData>{}, &stack_,
            std::make_shared<RecordingSheet>(), lock_, countCompletion(), std::nullopt,
            &bookmarkService_);
    }
};

TEST_F(UndoableCommandTest, ACommandWithoutFilesCompletesOnTheNextTurnWithAStep) {
    auto command = emptyCommand();
    runner_.run(command);
    // The lock is already held right after run returns, before the completion handler has been
    // called.
    EXPECT_TRUE(lock_.isTaken());
    EXPECT_EQ(completions_, 0);  // never synchronously
    waitForCompletion(0);
    EXPECT_EQ(stack_.count(), 1);
    EXPECT_TRUE(runner_.canUndo());
    EXPECT_FALSE(runner_.canRedo());
    undoToEnd();
    EXPECT_TRUE(runner_.canRedo());
    EXPECT_EQ(runner_.redoText(), "Write Tag");
}

TEST_F(UndoableCommandTest, RedoTakesTheLockBeforeTheStackMoves) {
    runToEnd(emptyCommand());
    undoToEnd();
    // Holding the lock here stands for another operation in progress, so redo must be refused and
    // the stack index must stay at 0.
    ASSERT_TRUE(lock_.tryAcquire());
    EXPECT_FALSE(runner_.canRedo());
    EXPECT_FALSE(runner_.redo());
    EXPECT_EQ(stack_.index(), 0);
    lock_.release();
    redoToEnd();
    EXPECT_EQ(stack_.index(), 1);
}

TEST_F(UndoableCommandTest, ClearForgetsCommandsAndStepsOnlyWithAnUndoStack) {
    runToEnd(emptyCommand());
    runToEnd(emptyCommand());
    ASSERT_EQ(runner_.undoableCommands().size(), 2u);

    // Both this runner and its command have a null stack, so clear keeps the one command it ran.
    UndoableCommandRunner withoutStack(nullptr, lock_);
    withoutStack.run(std::make_shared<WriteTagsCommand>(
        service(), std::vector<CVLMetaData>{}, std::vector<CVLMetaData>{}, nullptr,
        std::make_shared<RecordingSheet>(), lock_, countCompletion(), std::nullopt,
        &bookmarkService_));
    // The two earlier runs already completed, so this waits for the count to pass 2, when the
    // stackless run finishes.
    waitForCompletion(2);
    withoutStack.clear();
    EXPECT_EQ(withoutStack.undoableCommands().size(), 1u);

    // A weak_ptr keeps nothing alive, so it expires only if clear dropped every strong reference.
    std::weak_ptr<UndoableCommand> first = runner_.undoableCommands().front();
    runner_.clear();
    EXPECT_TRUE(runner_.undoableCommands().empty());
    EXPECT_FALSE(runner_.canUndo());
    EXPECT_EQ(stack_.count(), 0);
    EXPECT_TRUE(first.expired()) << "the list and the stack held the only references";
}

TEST(UndoableCommandFrameTest, WriteRecordsMustMatchTheFiles) {
    QTemporaryDir settings;
    Preferences preferences(settings.filePath("Velora.ini"));
    VLMetadataService service(preferences);
    VLFileBookmarkService bookmarks(preferences);
    VLOperationLock lock;
    // Two read records against an empty write list must make the constructor throw.
    EXPECT_THROW(WriteTagsCommand(service, std::vector<CVLMetaData>(2), {}, nullptr,
                                  std::make_shared<RecordingSheet>(), lock, nullptr, std::nullopt,
                                  &bookmarks),
                 std::invalid_argument);
}

}  // namespace

namespace {

// A locked file skipped at Undo stays named, also under a later command, until an undo restores
// it; a later command's own files never join the list.
TEST_F(UndoableCommandTest, FilesLeftToRestoreNameTheFilesAnUndoSkippedUntilTheyAreBack) {
    alerts_ = std::make_shared<vlcommandtest::ScriptedAlerts>();
    VLErrorService::setAlertPresenter(alerts_);
    const QStringList files = loadTitled({"a", "b", "c"});
    // Each write record copies its source record and changes only TITLE, so an undo restores the
    // earlier title.
    const auto write = [&](const QStringList& paths, const QString& title) {
        std::vector<CVLMetaData> metas = recordsOf(paths);
        std::vector<CVLMetaData> writes;
        for (const CVLMetaData& meta : metas) {
            writes.emplace_back().copy(meta);
            vlbridge::metaSet(writes.back(), "TITLE", title);
        }
        return std::make_shared<WriteTagsCommand>(
            service(), metas, writes, &stack_, std::make_shared<RecordingSheet>(), lock_,
            countCompletion(), std::nullopt, &bookmarkService_);
    };
    runToEnd(write(files, "new"));
    EXPECT_EQ(runner_.filesLeftToRestore(), QStringList());

    // The held lock makes the undo's write to "b" fail, and the scripted second answer skips it.
    auto busy = std::make_unique<velora_test::lock_holder>(files[1].toStdString());
    ASSERT_TRUE(busy->holds());
    alerts_->script(VLAlertResponse::second);  // Skip
    undoToEnd();
    EXPECT_EQ(titleOnDisk(files[1]), "new");
    EXPECT_EQ(runner_.filesLeftToRestore(), QStringList{files[1]});

    // The later command writes only "c", so its undo succeeds fully and leaves "b" listed.
    runToEnd(write({files[2]}, "later"));
    undoToEnd();
    EXPECT_EQ(runner_.filesLeftToRestore(), QStringList{files[1]}) << "the later undo was whole";

    // With the lock gone, the next undo reaches the first command again and restores "b".
    busy.reset();
    undoToEnd();
    EXPECT_EQ(titleOnDisk(files[1]), "b");
    EXPECT_EQ(runner_.filesLeftToRestore(), QStringList());
    VLErrorService::setAlertPresenter(nullptr);
    // An empty queue shows every scripted answer was used.
    EXPECT_TRUE(alerts_->answers.empty());
}

}  // namespace
