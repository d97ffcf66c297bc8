// A step whose undo was stopped part-way holds its change in some files and not in others: Edit
// offers its own Undo (for the files that hold the change) and its own Redo (for those that do
// not), never the Redo of a later step, so every file only ever holds a state it had before.
// The undo and redo of a move or a copy pass a file that is gone as every command's do: Skip is
// offered even for the last file, and Stop leaves the step where it was.
#include <QDir>
#include <QDirIterator>
#include <map>

#include "app/commands/file_command_test_support.h"
#include "commands/vl_copy_files_command.h"
#include "commands/vl_move_files_command.h"
#include "commands/vl_remove_tags_command.h"
#include "commands/vl_rename_files_command.h"
#include "commands/vl_write_tags_command.h"
#include "format/vl_formatter_service.h"
#include "support/lock_holder.h"

namespace {

using vlcommandtest::FileCommandTest;
using Kind = vlcommandtest::ScriptedAlerts::Shown::Kind;

// Every file under a folder, by its path below it, with its bytes.
using FolderState = std::map<QString, QByteArray>;

class SplitStepTest : public FileCommandTest {
protected:
    FolderState stateOf(const QString& folder) const {
        FolderState state;
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            state[QDir(folder).relativeFilePath(file)] = contentOf(file);
        }
        return state;
    }
    void startOver() {
        runner_.clear();
        service().removeAll();
        alerts_->shown.clear();
    }
    // One save of the field over every row of the list, its step named `name`.
    void save(const char* field, const QString& value, const QString& name) {
        std::vector<CVLMetaData> metas;
        for (std::int64_t row = 0; row < service().count(); ++row)
            metas.push_back(*service().meta(row));
        std::vector<CVLMetaData> writes;
        for (const CVLMetaData& meta : metas) {
            CVLMetaData write;
            write.copy(meta);
            vlbridge::metaSet(write, field, value);
            writes.push_back(write);
        }
        auto command =
            std::make_shared<WriteTagsCommand>(service(), metas, writes, &stack_, sheet_, lock_,
                                               countCompletion(), std::nullopt, bookmarks_.get());
        command->setUndoActionName(name);
        runToEnd(command);
    }
    void move(const QStringList& files, const QString& folder) {
        runToEnd(std::make_shared<MoveFilesCommand>(service(), recordsOf(files), folder, &stack_,
                                                    sheet_, lock_, recordRows(), *bookmarks_));
    }
    void copy(const QStringList& files, const QString& folder) {
        runToEnd(std::make_shared<CopyFilesCommand>(service(), recordsOf(files), folder, &stack_,
                                                    sheet_, lock_, recordRows(), *bookmarks_));
    }
    void removeTags(const QStringList& files) {
        runToEnd(std::make_shared<RemoveTagsCommand>(service(), recordsOf(files), &stack_, sheet_,
                                                     lock_, countCompletion(), bookmarks_.get()));
    }
    void renameByTitle(const QStringList& files) {
        runToEnd(std::make_shared<RenameFilesCommand>(
            service(), recordsOf(files), "%title%", &stack_, sheet_, lock_, countCompletion(),
            VLConverterService(VLFormatterService::shared(), preferences()), *bookmarks_));
    }
    // Takes the file out of the list and puts it in a trash folder, as Move to Trash does.
    void trash(const QString& file) {
        if (const std::optional<std::int64_t> row = service().index(file))
            service().removeMetas({*row});
        QDir().mkpath(path("Trash"));
        ASSERT_TRUE(QFile::rename(file, path("Trash/") + QString::number(qHash(file)) + ".gone"));
    }
    static void putFile(const QString& file, const QByteArray& bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    }
};

// Three files, a first step over them all and a save of a comment after it; the save undone,
// then the first step's undo stopped at the first file (a taken name) or the last (a lock),
// after the others were taken back. The step's own Redo, or its own Undo once the cause is
// gone, makes it whole; the save's Redo waits until then, and each file holds a state it had.
TEST_F(SplitStepTest, AStepStoppedPartWayOffersOnlyItsOwnUndoAndRedo) {
    enum class First { save, rename, move };
    struct Case {
        const char* name;
        First first;
    };
    const Case cases[] = {{"save", First::save}, {"rename", First::rename}, {"move", First::move}};
    for (const Case& c : cases) {
        for (const bool finishByRedo : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (finishByRedo ? ", finished by Redo" : ", by Undo"));
            startOver();
            const QString round =
                QStringLiteral("%1-%2/").arg(c.name).arg(finishByRedo ? "redo" : "undo");
            const QString folder = path(round);
            const QStringList files = loadTitled({"One", "Two", "Three"}, round + "t");
            const FolderState original = stateOf(folder);
            QString firstName = "Write Album";
            if (c.first == First::save) {
                save("ALBUM", "A", firstName);
            } else if (c.first == First::rename) {
                renameByTitle(files);
                firstName = runner_.undoText();
            } else {
                move(files, folderPath(round + "to"));
                firstName = runner_.undoText();
            }
            const FolderState afterFirst = stateOf(folder);
            save("COMMENT", "C", "Write Comment");
            const FolderState afterSecond = stateOf(folder);
            ASSERT_NE(afterFirst, original);
            ASSERT_NE(afterSecond, afterFirst);
            undoToEnd();
            ASSERT_EQ(stateOf(folder), afterFirst);

            // The save's first step is refused for the last file (locked); the rename's and the
            // move's walk back last first and are refused for the first file (its name taken).
            std::unique_ptr<velora_test::lock_holder> busy;
            if (c.first == First::save) {
                busy = std::make_unique<velora_test::lock_holder>(files[2].toStdString());
                ASSERT_TRUE(busy->holds());
            } else {
                putFile(files[0], "another program");
            }
            alerts_->script(VLAlertResponse::first);  // Stop
            undoToEnd();
            ASSERT_EQ(alerts_->shown.size(), 1u);
            busy.reset();
            if (c.first != First::save) {
                ASSERT_TRUE(QFile::remove(files[0]));
            }
            const FolderState split = stateOf(folder);
            ASSERT_NE(split, afterFirst);
            ASSERT_NE(split, original);

            EXPECT_TRUE(runner_.canUndo());
            EXPECT_EQ(runner_.undoText(), firstName);
            EXPECT_TRUE(runner_.canRedo());
            EXPECT_EQ(runner_.redoText(), firstName);
            if (finishByRedo) {
                redoToEnd();
                EXPECT_EQ(stateOf(folder), afterFirst);
                EXPECT_EQ(runner_.redoText(), "Write Comment");
                redoToEnd();
                EXPECT_EQ(stateOf(folder), afterSecond);
                undoToEnd();
                undoToEnd();
            } else {
                undoToEnd();
                EXPECT_FALSE(runner_.canUndo());
                EXPECT_EQ(runner_.redoText(), firstName);
                redoToEnd();
                EXPECT_EQ(stateOf(folder), afterFirst);
                redoToEnd();
                EXPECT_EQ(stateOf(folder), afterSecond);
                undoToEnd();
                undoToEnd();
            }
            EXPECT_EQ(stateOf(folder), original);
            EXPECT_FALSE(runner_.canUndo());
            EXPECT_EQ(alerts_->shown.size(), 1u);
        }
    }
}

// Three files, a first step over them all, and its undo refused for one file (a lock, or for a
// rename a name taken) and stopped there or skipped, so the step is split; the cause goes. A new
// save over all three ends the split step's Redo: after the save's Undo, Edit's Redo is the
// save's and gives back exactly what that Undo took, never the first step's change over the
// files the save was made on. The first step's Undo stays for its file, and its Redo after that
// makes its change again for that file alone: every file only ever holds a state it had.
TEST_F(SplitStepTest, ANewStepOverASplitOneEndsItsRedo) {
    enum class First { save, removeTags, rename };
    struct Case {
        const char* name;
        First first;
        bool skip;  // Skip the refused file (the first) rather than Stop at it (the last)
    };
    const Case cases[] = {{"save, stopped", First::save, false},
                          {"save, skipped", First::save, true},
                          {"remove tag, stopped", First::removeTags, false},
                          {"remove tag, skipped", First::removeTags, true},
                          {"rename, stopped", First::rename, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        const QString round = QString::fromLatin1(c.name).remove(u',').replace(u' ', u'-') + u'/';
        const QString folder = path(round);
        const QStringList files = loadTitled({"One", "Two", "Three"}, round + "t");
        const FolderState original = stateOf(folder);
        if (c.first == First::save)
            save("ALBUM", "First album", "Write Album");
        else if (c.first == First::removeTags)
            removeTags(files);
        else
            renameByTitle(files);
        const QString firstName = runner_.undoText();
        ASSERT_NE(stateOf(folder), original);

        // The tag steps' undo walks first file first, the rename's last first.
        const QString refused = c.skip || c.first == First::rename ? files[0] : files[2];
        std::unique_ptr<velora_test::lock_holder> busy;
        if (c.first == First::rename) {
            putFile(refused, "another program");
        } else {
            busy = std::make_unique<velora_test::lock_holder>(refused.toStdString());
            ASSERT_TRUE(busy->holds());
        }
        alerts_->script(c.skip ? VLAlertResponse::second : VLAlertResponse::first);
        undoToEnd();
        ASSERT_EQ(alerts_->shown.size(), 1u);
        busy.reset();
        if (c.first == First::rename) {
            ASSERT_TRUE(QFile::remove(refused));
        }
        const FolderState split = stateOf(folder);
        ASSERT_NE(split, original);
        ASSERT_EQ(runner_.redoText(), firstName);

        save("COMMENT", "New comment", "Write Comment");
        const FolderState afterNew = stateOf(folder);
        ASSERT_NE(afterNew, split);
        EXPECT_FALSE(runner_.canRedo());
        undoToEnd();
        EXPECT_EQ(stateOf(folder), split);
        EXPECT_EQ(runner_.undoText(), firstName);
        EXPECT_EQ(runner_.redoText(), "Write Comment");
        redoToEnd();
        EXPECT_EQ(stateOf(folder), afterNew);

        // Down to the start and up again: the first step's Undo and Redo touch its file alone.
        undoToEnd();
        EXPECT_EQ(stateOf(folder), split);
        undoToEnd();
        EXPECT_EQ(stateOf(folder), original);
        EXPECT_FALSE(runner_.canUndo());
        EXPECT_EQ(runner_.redoText(), firstName);
        redoToEnd();
        EXPECT_EQ(stateOf(folder), split);
        EXPECT_EQ(runner_.redoText(), "Write Comment");
        redoToEnd();
        EXPECT_EQ(stateOf(folder), afterNew);
        EXPECT_EQ(alerts_->shown.size(), 1u);
    }
}

// A redo stopped after it changed some files leaves its step split too: its own Redo finishes
// it before the next step's Redo is offered.
TEST_F(SplitStepTest, ARedoStoppedPartWayFinishesBeforeTheNextStepsRedo) {
    const QStringList files = loadTitled({"One", "Two", "Three"}, "r/t");
    const QString folder = path("r");
    save("ALBUM", "A", "Write Album");
    const FolderState afterFirst = stateOf(folder);
    save("COMMENT", "C", "Write Comment");
    const FolderState afterSecond = stateOf(folder);
    undoToEnd();
    undoToEnd();
    auto busy = std::make_unique<velora_test::lock_holder>(files[2].toStdString());
    ASSERT_TRUE(busy->holds());
    alerts_->script(VLAlertResponse::first);  // Stop at the last file
    redoToEnd();
    ASSERT_EQ(alerts_->shown.size(), 1u);
    busy.reset();
    EXPECT_EQ(runner_.undoText(), "Write Album");
    EXPECT_EQ(runner_.redoText(), "Write Album");
    redoToEnd();
    EXPECT_EQ(stateOf(folder), afterFirst);
    redoToEnd();
    EXPECT_EQ(stateOf(folder), afterSecond);
}

// x.mp3 and y.mp3 and an empty folder: x moved or copied into it, or renamed, then gone to the
// Trash before the undo or the redo that would move, copy or rename it again. Skip is offered
// though x is the only file; Stop leaves the step where it was; Skip counts it as done, with a
// note naming the gone file.
TEST_F(SplitStepTest, AMovesCopysOrRenamesUndoAndRedoPassAGoneFileAsEveryCommandDoes) {
    enum class Step { move, copy, rename };
    struct Case {
        const char* name;
        Step kind;
        bool atUndo;
    };
    const Case cases[] = {{"move, undo", Step::move, true},
                          {"move, redo", Step::move, false},
                          {"copy, redo", Step::copy, false},
                          {"rename, undo", Step::rename, true},
                          {"rename, redo", Step::rename, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        const QString round = QString::fromLatin1(c.name).remove(u',').replace(u' ', u'-') + u'/';
        const QStringList files = loadTitled({"X", "Y"}, round + "x");
        const QString sub = folderPath(round + "sub");
        const QString x = files[0];
        // Where the step put x: in sub under its name, or beside it under its title.
        QString made = sub + "/" + QFileInfo(x).fileName();
        if (c.kind == Step::rename) {
            renameByTitle({x});
            made = QFileInfo(x).dir().filePath("X." + QFileInfo(x).suffix());
        } else {
            c.kind == Step::move ? move({x}, sub) : copy({x}, sub);
        }
        const QString stepName = runner_.undoText();
        QString name = QFileInfo(made).fileName();
        if (c.atUndo) {
            trash(made);
        } else {
            undoToEnd();
            ASSERT_TRUE(existsAt(x));
            trash(x);
            name = QFileInfo(x).fileName();
        }
        const auto runAgain = [&] { c.atUndo ? undoToEnd() : redoToEnd(); };

        alerts_->script(VLAlertResponse::first);  // Stop
        runAgain();
        ASSERT_EQ(alerts_->shown.size(), 1u);
        EXPECT_EQ(alerts_->shown[0].kind, Kind::batch);
        EXPECT_TRUE(alerts_->shown[0].skipEnabled);
        EXPECT_TRUE(alerts_->shown[0].message.contains(name))
            << qPrintable(alerts_->shown[0].message);
        EXPECT_EQ(c.atUndo ? runner_.undoText() : runner_.redoText(), stepName);
        EXPECT_EQ(c.atUndo ? runner_.canRedo() : runner_.canUndo(), false);

        alerts_->script(VLAlertResponse::second);  // Skip
        runAgain();
        ASSERT_EQ(alerts_->shown.size(), 3u);
        EXPECT_TRUE(alerts_->shown[1].skipEnabled);
        EXPECT_EQ(alerts_->shown[2].kind, Kind::error);
        EXPECT_EQ(
            alerts_->shown[2].message,
            QString::fromLatin1(c.atUndo ? "\"%1\" is gone; its change could not be taken back."
                                         : "\"%1\" is gone; its change could not be made again.")
                .arg(name));
        EXPECT_EQ(c.atUndo ? runner_.canUndo() : runner_.canRedo(), false);
        EXPECT_EQ(c.atUndo ? runner_.redoText() : runner_.undoText(), stepName);
        EXPECT_FALSE(existsAt(made));
        EXPECT_FALSE(existsAt(x));
        EXPECT_TRUE(existsAt(files[1]));
    }
}

}  // namespace
