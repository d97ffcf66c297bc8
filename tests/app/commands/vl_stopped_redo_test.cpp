// A redo the user stops before it changed a file stays where it was: Redo offers the same step
// again and the later steps stay behind it. A redo never writes a file that an undo put back in
// place of the file its step wrote (the user's own file that a copy had replaced), and its undo
// leaves that file alone too.
#include "actionrun/vl_action_commands.h"
#include "actions/vl_actions.h"
#include "app/commands/file_command_test_support.h"
#include "commands/vl_copy_files_command.h"
#include "commands/vl_move_files_command.h"
#include "commands/vl_remove_tags_command.h"
#include "commands/vl_rename_files_command.h"
#include "commands/vl_write_tags_command.h"
#include "format/vl_formatter_service.h"
#include "shell/vl_tag_save.h"
#include "support/lock_holder.h"
#include "support/mutagen_script.h"

namespace {

using vlcommandtest::FileCommandTest;
using Kind = vlcommandtest::ScriptedAlerts::Shown::Kind;

class StoppedRedoTest : public FileCommandTest {
protected:
    // The bytes of each file, in order.
    static std::vector<QByteArray> contentsOf(const QStringList& files) {
        std::vector<QByteArray> contents;
        for (const QString& file : files) contents.push_back(contentOf(file));
        return contents;
    }
    // Copies (or moves) the listed files into the folder.
    void transfer(const QStringList& sources, const QString& folder, bool move = false) {
        if (move)
            runToEnd(std::make_shared<MoveFilesCommand>(service(), recordsOf(sources), folder,
                                                        &stack_, sheet_, lock_, recordRows(),
                                                        *bookmarks_));
        else
            runToEnd(std::make_shared<CopyFilesCommand>(service(), recordsOf(sources), folder,
                                                        &stack_, sheet_, lock_, recordRows(),
                                                        *bookmarks_));
    }
    std::function<VLRowSet()> everyRow() const {
        return [this] {
            VLRowSet rows;
            for (std::int64_t row = 0; row < service_->count(); ++row) rows.insert(row);
            return rows;
        };
    }
    // The tag panel's save of one comment over every row of the list.
    void saveComment(const QString& comment) {
        CVLMetaData edit;
        vlbridge::metaSet(edit, "COMMENT", comment);
        VLTagWriteLists lists =
            editedMetaWriteLists(*service().snapshot(), everyRow()(), edit, false);
        runToEnd(std::make_shared<WriteTagsCommand>(
            service(), std::move(lists.metas), std::move(lists.metasWrite), &stack_, sheet_, lock_,
            countCompletion(), std::nullopt, bookmarks_.get()));
    }
    // A new history over no loaded files, with no alert shown yet: the next case of a table.
    void startOver() {
        runner_.clear();
        service().removeAll();
        alerts_->shown.clear();
    }
    void expectOnlyRedo(const QString& name) {
        EXPECT_TRUE(runner_.canRedo());
        EXPECT_EQ(runner_.redoText(), name);
        EXPECT_FALSE(runner_.canUndo()) << qPrintable(runner_.undoText());
    }
};

// A copy that replaced the user's file, a save of the source and the copy, both undone: the copy's
// redo asks again, and Stop (or Escape) leaves it on the redo side with nothing changed; a later
// redo with Replace makes both steps again.
TEST_F(StoppedRedoTest, ACopysRedoStoppedAtItsQuestionStaysAndNeverLetsTheSaveWriteTheUsersFile) {
    for (const VLAlertResponse stop : {VLAlertResponse::first, VLAlertResponse::other}) {
        SCOPED_TRACE(stop == VLAlertResponse::first ? "Stop" : "Escape");
        startOver();
        const QString round = stop == VLAlertResponse::first ? "stop/" : "escape/";
        const QString source = loadTitled({"Mine"}, round + "x/a")[0];
        const QString users = loadTitled({"Theirs"}, round + "y/a")[0];
        const std::vector<QByteArray> original = contentsOf({source, users});
        alerts_->script(VLAlertResponse::third);  // Replace
        transfer({source}, path(round + "y"));
        saveComment("C");
        const std::vector<QByteArray> saved = contentsOf({source, users});
        undoToEnd();
        undoToEnd();
        ASSERT_EQ(contentsOf({source, users}), original);

        alerts_->script(stop);
        redoToEnd();
        ASSERT_EQ(alerts_->shown.size(), 2u);
        EXPECT_EQ(alerts_->shown[1].kind, Kind::batch);
        EXPECT_EQ(contentsOf({source, users}), original);
        expectOnlyRedo("Copy File");

        alerts_->script(VLAlertResponse::third);
        redoToEnd();
        EXPECT_EQ(runner_.redoText(), "Write Tag");
        redoToEnd();
        EXPECT_EQ(contentsOf({source, users}), saved);
        EXPECT_EQ(alerts_->shown.size(), 3u);
    }
}

// The copy's redo skips the file whose name the user's file holds and copies the other: the
// redo of the step after it (a save, a Remove Tag, an action) changes the sources, passes the
// user's file with a note naming it, and that step's undo leaves the user's file alone too.
TEST_F(StoppedRedoTest, ALaterStepsRedoLeavesAloneTheUsersFileThatTheCopysRedoSkipped) {
    const std::vector<std::pair<const char*, std::function<void()>>> laterSteps{
        {"save", [this] { saveComment("C"); }},
        {"Remove Tag",
         [this] {
             runToEnd(std::make_shared<RemoveTagsCommand>(service(), service().metas(everyRow()()),
                                                          &stack_, sheet_, lock_, countCompletion(),
                                                          bookmarks_.get()));
         }},
        {"action",
         [this] {
             auto formatField = std::make_shared<VLActionFormatTagField>();
             formatField->field = "COMMENT";
             formatField->format = "%title% again";
             runToEnd(std::make_shared<QuickActionCommand>(service(), service().metas(everyRow()()),
                                                           formatField, &stack_, sheet_, lock_,
                                                           countCompletion(), bookmarks_.get()));
         }},
    };
    for (const auto& [name, laterStep] : laterSteps) {
        SCOPED_TRACE(name);
        startOver();
        const QString round = QString::fromLatin1(name).remove(u' ') + u'/';
        const QStringList sources = loadTitled({"Mine", "Also mine"}, round + "x/a");
        const QString users = loadTitled({"Theirs"}, round + "y/a")[0];
        const QString copyOfSecond = path(round + "y/a1.mp3");
        const std::vector<QByteArray> original = contentsOf({sources[0], sources[1], users});
        alerts_->script(VLAlertResponse::third);  // Replace at a0.mp3
        transfer(sources, path(round + "y"));
        const QByteArray copied = contentOf(copyOfSecond);
        laterStep();
        const std::vector<QByteArray> changed = contentsOf(sources);
        ASSERT_NE(changed, (std::vector<QByteArray>{original[0], original[1]}));
        undoToEnd();
        undoToEnd();
        ASSERT_EQ(contentsOf({sources[0], sources[1], users}), original);
        ASSERT_FALSE(existsAt(copyOfSecond));
        alerts_->shown.clear();

        alerts_->script(VLAlertResponse::second);  // Skip at a0.mp3
        redoToEnd();
        EXPECT_TRUE(contentOf(copyOfSecond) == copied);
        ASSERT_TRUE(runner_.canRedo());
        redoToEnd();
        ASSERT_EQ(alerts_->shown.size(), 2u);
        EXPECT_EQ(alerts_->shown[1].kind, Kind::error);
        EXPECT_EQ(alerts_->shown[1].message,
                  "\"a0.mp3\" in folder \"y\" is not the file the save wrote; it was left alone.");
        EXPECT_TRUE(contentOf(users) == original[2]);
        EXPECT_EQ(contentsOf(sources), changed);

        undoToEnd();
        EXPECT_EQ(contentsOf({sources[0], sources[1], users}), original);
        EXPECT_EQ(alerts_->shown.size(), 2u);
        // The copy's redo counted as done for the file it copied: its undo takes back that copy.
        undoToEnd();
        EXPECT_FALSE(existsAt(copyOfSecond));
        EXPECT_TRUE(contentOf(users) == original[2]);
        EXPECT_FALSE(runner_.canUndo());
    }
}

// A move's or a rename's redo that finds its file's new name taken by another program's file,
// stopped there, changed nothing and is offered again; once the name is free it is made.
TEST_F(StoppedRedoTest, AMoveOrRenameRedoStoppedAtATakenNameStaysUntilTheNameIsFree) {
    for (const bool move : {true, false}) {
        SCOPED_TRACE(move ? "move" : "rename");
        startOver();
        const QString round = move ? "m/" : "r/";
        const QString file = loadTitled({"One"}, round + "t")[0];
        const QString target =
            move ? folderPath(round + "to") + "/t0.mp3" : path(round + "One.mp3");
        if (move)
            transfer({file}, path(round + "to"), true);
        else
            runToEnd(std::make_shared<RenameFilesCommand>(
                service(), recordsOf({file}), "%title%", &stack_, sheet_, lock_, countCompletion(),
                VLConverterService(VLFormatterService::shared(), preferences()), *bookmarks_));
        const QString name = runner_.undoText();
        ASSERT_TRUE(existsAt(target));
        const QByteArray bytes = contentOf(target);
        undoToEnd();
        ASSERT_TRUE(contentOf(file) == bytes);
        QFile blocker(target);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly) && blocker.write("another program") > 0);
        blocker.close();

        alerts_->script(VLAlertResponse::first);  // Stop
        redoToEnd();
        ASSERT_EQ(alerts_->shown.size(), 1u);
        EXPECT_TRUE(contentOf(file) == bytes);
        EXPECT_EQ(contentOf(target), "another program");
        expectOnlyRedo(name);

        ASSERT_TRUE(QFile::remove(target));
        redoToEnd();
        EXPECT_TRUE(contentOf(target) == bytes);
        EXPECT_FALSE(existsAt(file));
        EXPECT_TRUE(runner_.canUndo());
        EXPECT_EQ(alerts_->shown.size(), 1u);
    }
}

// A move's records follow their files: after a move with Replace and a save are undone, their
// redos write the moved file where it went again, and the user's file is kept aside again, whole.
TEST_F(StoppedRedoTest, AMoveWithReplaceRedoesWithTheSaveOnTheMovedFile) {
    const QString source = loadTitled({"Mine"}, "x/a")[0];
    const QString users = loadTitled({"Theirs"}, "y/a")[0];
    const QByteArray usersOriginal = contentOf(users);
    alerts_->script(VLAlertResponse::third);  // Replace
    transfer({source}, path("y"), true);
    saveComment("C");
    const QByteArray saved = contentOf(users);
    undoToEnd();
    undoToEnd();
    ASSERT_TRUE(contentOf(users) == usersOriginal);
    redoToEnd();
    redoToEnd();
    EXPECT_TRUE(contentOf(users) == saved);
    EXPECT_FALSE(existsAt(source));
    undoToEnd();
    undoToEnd();
    EXPECT_TRUE(contentOf(users) == usersOriginal);
    EXPECT_EQ(alerts_->shown.size(), 1u);
}

// A save's redo whose first (or only) file is locked, stopped at its alert, wrote nothing and is
// offered again; once the lock ends it writes every file.
TEST_F(StoppedRedoTest, ASavesRedoStoppedAtALockedFileStaysUntilTheLockEnds) {
    for (const int count : {1, 2}) {
        SCOPED_TRACE(count);
        startOver();
        const QStringList files = loadTitled(QStringList({"One", "Two"}).mid(0, count),
                                             QStringLiteral("l%1/t").arg(count));
        const std::vector<QByteArray> original = contentsOf(files);
        saveComment("C");
        const std::vector<QByteArray> saved = contentsOf(files);
        undoToEnd();
        auto busy = std::make_unique<velora_test::lock_holder>(files[0].toStdString());
        ASSERT_TRUE(busy->holds());
        alerts_->script(VLAlertResponse::first);  // Stop
        redoToEnd();
        ASSERT_EQ(alerts_->shown.size(), 1u);
        EXPECT_EQ(contentsOf(files), original);
        expectOnlyRedo("Write Tag");
        busy.reset();
        redoToEnd();
        EXPECT_EQ(contentsOf(files), saved);
        EXPECT_TRUE(runner_.canUndo());
        EXPECT_FALSE(runner_.canRedo());
        EXPECT_EQ(alerts_->shown.size(), 1u);
    }
}

// Another program adds a frame to the copy after the save's undo: the redo still writes the
// copy, item by item, and keeps that frame.
TEST_F(StoppedRedoTest, ASavesRedoKeepsWhatAnotherProgramAddedToTheCopy) {
    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed";
    const QString source = loadTitled({"Mine"}, "x/a")[0];
    const QString copy = loadTitled({"Theirs"}, "y/a")[0];
    const auto framesOfCopy = [&] {
        return velora_test::run_mutagen_script(R"(
import sys
from mutagen.id3 import ID3
tags = ID3(sys.argv[1])
print(tags["TPE2"].text[0] if "TPE2" in tags else "-", [c.text[0] for c in tags.getall("COMM")])
)",
                                               {copy.toStdString()});
    };
    alerts_->script(VLAlertResponse::third);  // Replace
    transfer({source}, path("y"));
    saveComment("C");
    const std::string saved = framesOfCopy();
    ASSERT_EQ(saved.substr(0, 2), "- ");
    undoToEnd();
    velora_test::run_mutagen_script(R"(
import sys
from mutagen.id3 import ID3, TPE2
tags = ID3(sys.argv[1])
tags.add(TPE2(encoding=3, text=["Band"]))
tags.save()
)",
                                    {copy.toStdString()});
    redoToEnd();
    EXPECT_EQ(framesOfCopy(), "Band" + saved.substr(1));
    EXPECT_EQ(alerts_->shown.size(), 1u);
}

}  // namespace
