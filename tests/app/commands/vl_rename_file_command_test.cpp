/*
 * Tests renameFileCoordinated against a temporary folder and a QUndoStack. The context hands over
 * the stack and two callbacks: one logs each move made and the other logs each completion. Tests
 * then check the files on disk, the stack's entries and both logs after renames, undos and redos.
 * The cases cover made and removed folders, taken names, a failed undo, a missing stack and the
 * UndoableCommandRunner's lock.
 */
#include "commands/vl_rename_file_command.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUndoStack>
#include <vector>

#include "commands/vl_undoable_command.h"

namespace {

class RenameFileTest : public ::testing::Test {
protected:
    // Makes any missing parent folders, then writes the content. The QFile closes when it leaves
    // scope, so the content is on disk once place returns.
    QString place(const QString& relative, const QByteArray& content) {
        const QString path = folder_.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // Yields "<missing>" for an absent file, so a vanished file never compares equal to an empty
    // one.
    static QByteArray contentOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Aggregate order is the stack, the move callback, then the completion callback.
    VLRenameFileContext context() {
        return {&stack_,
                [this](const QString& from, const QString& to) {
                    moves_.push_back({from, to});
                },
                [this](const std::optional<VLError>& error) {
                    completions_.push_back(error ? error->localizedDescription : QString());
                }};
    }

    QTemporaryDir folder_;
    QUndoStack stack_;
    // One pair per move actually made; an undo logs the reverse pair.
    std::vector<std::pair<QString, QString>> moves_;
    std::vector<QString> completions_;  // one per call: empty on success, else the message
};

// Each of the rename, undo and redo completes once. The log shows the undo as the move from to
// back to from.
TEST_F(RenameFileTest, RenamesWithUndoAndRedoUnderOneName) {
    const QString from = place("a.mp3", "A");
    const QString to = folder_.filePath("b.mp3");
    renameFileCoordinated(from, to, context());
    EXPECT_EQ(contentOf(to), "A");
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_EQ(stack_.undoText(), "Rename File");
    EXPECT_EQ(completions_, std::vector<QString>{QString()});

    stack_.undo();
    EXPECT_EQ(contentOf(from), "A");
    EXPECT_FALSE(QFileInfo::exists(to));
    EXPECT_EQ(stack_.redoText(), "Rename File");
    stack_.redo();
    EXPECT_EQ(contentOf(to), "A");
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_EQ(moves_,
              (std::vector<std::pair<QString, QString>>{{from, to}, {to, from}, {from, to}}));
    EXPECT_EQ(completions_.size(), 3u);
    EXPECT_EQ(stack_.count(), 1);
}

// Undo takes back the New/Deeper folders made for the rename, leaving only Old.
TEST_F(RenameFileTest, AMissingSubfolderIsMadeFirstAndGoesWithTheUndo) {
    const QString from = place("Old/a.mp3", "A");
    const QString to = folder_.filePath("New/Deeper/a.mp3");
    const auto entries = [this] {
        return QDir(folder_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    };
    renameFileCoordinated(from, to, context());
    EXPECT_EQ(contentOf(to), "A");
    EXPECT_EQ(completions_, std::vector<QString>{QString()});
    stack_.undo();
    EXPECT_EQ(contentOf(from), "A");
    EXPECT_EQ(entries(), QStringList{"Old"});
    stack_.redo();
    EXPECT_EQ(contentOf(to), "A");

    // The old folder was removed meanwhile: the undo makes it again, and the redo takes it back.
    ASSERT_TRUE(QDir().rmdir(folder_.filePath("Old")));
    // Old was removed by hand, so the undo makes it again, and the redo removes it once more,
    // leaving only New.
    stack_.undo();
    EXPECT_EQ(contentOf(from), "A");
    EXPECT_EQ(entries(), QStringList{"Old"});
    stack_.redo();
    EXPECT_EQ(contentOf(to), "A");
    EXPECT_EQ(entries(), QStringList{"New"});
}

// A taken target fails with a message naming it, makes no move and pushes nothing onto the stack.
TEST_F(RenameFileTest, ATakenNameFailsOnceAndLeavesBothFiles) {
    const QString from = place("a.mp3", "A");
    const QString to = place("b.mp3", "B");
    renameFileCoordinated(from, to, context());
    EXPECT_EQ(contentOf(from), "A");
    EXPECT_EQ(contentOf(to), "B");
    ASSERT_EQ(completions_.size(), 1u);
    EXPECT_TRUE(completions_[0].contains("b.mp3")) << qPrintable(completions_[0]);
    EXPECT_TRUE(moves_.empty());
    EXPECT_EQ(stack_.count(), 0);

    // A file standing where the folder should be: no folder is made over it.
    renameFileCoordinated(from, folder_.filePath("b.mp3/c.mp3"), context());
    EXPECT_EQ(contentOf(from), "A");
    EXPECT_EQ(contentOf(to), "B");
    EXPECT_EQ(completions_.size(), 2u);
    EXPECT_FALSE(completions_[1].isEmpty());
    EXPECT_EQ(stack_.count(), 0);

    // A move that fails takes back the folders made for it.
    renameFileCoordinated(folder_.filePath("gone.mp3"), folder_.filePath("New/gone.mp3"),
                          context());
    EXPECT_EQ(completions_.size(), 3u);
    EXPECT_FALSE(QFileInfo::exists(folder_.filePath("New")));
}

// Undo fails because a.mp3 is taken again. Both files stay as they are, the error is reported, and
// the entry leaves the stack with nothing to redo.
TEST_F(RenameFileTest, AFailedUndoIsReportedAndLeavesTheHistory) {
    const QString from = place("a.mp3", "A");
    const QString to = folder_.filePath("b.mp3");
    renameFileCoordinated(from, to, context());
    // Meanwhile another file took the old name.
    place("a.mp3", "other");
    stack_.undo();
    EXPECT_EQ(contentOf(from), "other");
    EXPECT_EQ(contentOf(to), "A");
    ASSERT_EQ(completions_.size(), 2u);
    EXPECT_FALSE(completions_[1].isEmpty());
    EXPECT_EQ(stack_.count(), 0);
    EXPECT_FALSE(stack_.canRedo());
}

// With no stack the rename still runs and completes once, but there is nothing to undo.
TEST_F(RenameFileTest, WithoutAnUndoStackTheRenameStillHappens) {
    const QString from = place("a.mp3", "A");
    VLRenameFileContext plain = context();
    plain.undoStack = nullptr;
    renameFileCoordinated(from, folder_.filePath("b.mp3"), plain);
    EXPECT_EQ(contentOf(folder_.filePath("b.mp3")), "A");
    EXPECT_EQ(completions_.size(), 1u);
}

// The rename itself ignores the lock, but runner.undo returns false while the lock is held. After
// release it undoes and frees the lock again.
TEST_F(RenameFileTest, TheRunnerUndoesARenameWhileTheLockIsFree) {
    VLOperationLock lock;
    UndoableCommandRunner runner(&stack_, lock);
    const QString from = place("a.mp3", "A");
    const QString to = folder_.filePath("b.mp3");
    // The rename takes no lock: it runs while another operation holds it.
    ASSERT_TRUE(lock.tryAcquire());
    renameFileCoordinated(from, to, context());
    EXPECT_EQ(contentOf(to), "A");
    EXPECT_FALSE(runner.undo());
    lock.release();
    EXPECT_EQ(runner.undoText(), "Rename File");
    EXPECT_TRUE(runner.undo());
    EXPECT_EQ(contentOf(from), "A");
    EXPECT_FALSE(lock.isTaken());
}

}  // namespace
