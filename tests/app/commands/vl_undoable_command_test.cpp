#include "commands/vl_undoable_command.h"

#include "app/commands/command_test_support.h"
#include "commands/vl_write_tags_command.h"

namespace {

using vlcommandtest::CommandTest;
using vlcommandtest::RecordingSheet;

class UndoableCommandTest : public CommandTest {
protected:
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

    UndoableCommandRunner withoutStack(nullptr, lock_);
    withoutStack.run(std::make_shared<WriteTagsCommand>(
        service(), std::vector<CVLMetaData>{}, std::vector<CVLMetaData>{}, nullptr,
        std::make_shared<RecordingSheet>(), lock_, countCompletion(), std::nullopt,
        &bookmarkService_));
    waitForCompletion(2);
    withoutStack.clear();
    EXPECT_EQ(withoutStack.undoableCommands().size(), 1u);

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
    EXPECT_THROW(WriteTagsCommand(service, std::vector<CVLMetaData>(2), {}, nullptr,
                                  std::make_shared<RecordingSheet>(), lock, nullptr, std::nullopt,
                                  &bookmarks),
                 std::invalid_argument);
}

}  // namespace
