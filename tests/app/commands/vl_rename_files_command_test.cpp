#include "commands/vl_rename_files_command.h"

#include <QSet>
#include <map>

#include "app/commands/file_command_test_support.h"
#include "format/vl_formatter_service.h"

namespace {

using vlcommandtest::FileCommandTest;
using vlfileopstest::ReadOnlyFolder;
using Shown = vlcommandtest::ScriptedAlerts::Shown;

class RenameFilesCommandTest : public FileCommandTest {
protected:
    struct Tags {
        QString title;
        QString genre;
        QString artist;
    };
    // Copies of an untagged MP3 ("t0.mp3" ...) with these tags, loaded in this order.
    QStringList loadTagged(const std::vector<Tags>& tags) {
        QStringList paths;
        for (std::size_t i = 0; i < tags.size(); ++i) {
            const QString file = copy("mp3-notag.mp3", QStringLiteral("t%1.mp3").arg(i));
            CVLMetaData meta;
            vlbridge::metaSet(meta, "TITLE", tags[i].title);
            vlbridge::metaSet(meta, "GENRE", tags[i].genre);
            vlbridge::metaSet(meta, "ARTIST", tags[i].artist);
            service().writeTags(file, 0, meta);
            paths.append(file);
        }
        service().loadFiles(paths, nullptr, true);
        return paths;
    }
    std::shared_ptr<RenameFilesCommand> makeCommand(const QStringList& paths,
                                                    const QString& format) {
        return std::make_shared<RenameFilesCommand>(
            service(), recordsOf(paths), format, &stack_, sheet_, lock_, countCompletion(),
            VLConverterService(VLFormatterService::shared(), preferences()), *bookmarks_);
    }
    // Each row as "name=title", checked against the file it names: the file on disk holds the
    // row's title, and no two rows name one path.
    QStringList rowsCheckedOnDisk() {
        QStringList rows;
        QSet<QString> seen;
        for (const CVLMetaData& meta : service().snapshot()->metadatas) {
            const QString file = vlbridge::infoGetFilepath(meta);
            const QString title = vlbridge::metaGet(meta, "TITLE");
            EXPECT_FALSE(seen.contains(file)) << "two rows name " << file.toStdString();
            seen.insert(file);
            EXPECT_EQ(titleOnDisk(file), title) << file.toStdString();
            rows.append(vlpath::fileName(file) + u'=' + title);
        }
        return rows;
    }
    // The folder watching's reports of the renames, arriving after the command moved the rows.
    void reportLate(const std::vector<std::pair<QString, QString>>& moves) {
        for (const auto& [from, to] : moves) service().followReportedMove(path(from), path(to));
    }
    // The bytes of every file in the folder, by name.
    std::map<QString, QByteArray> folderBytes() {
        std::map<QString, QByteArray> bytes;
        for (const QString& name : namesIn(path(""))) bytes[name] = contentOf(path(name));
        return bytes;
    }
};

TEST(RenameFilesTarget, KeepsTheExtensionAndResolvesAgainstTheFilesFolder) {
    const struct {
        const char* name;
        const char* target;
    } cases[] = {
        {"Title", "/m/Title.mp3"},           {"Title.MP3", "/m/Title.MP3"},
        {"Title.flac", "/m/Title.flac.mp3"}, {"Artist/Album/Title", "/m/Artist/Album/Title.mp3"},
        {"../Up/Title", "/Up/Title.mp3"},    {"/abs/Title", "/abs/Title.mp3"},
        {"Mr. Smith", "/m/Mr. Smith.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RenameFilesCommand::targetPath("/m/song.mp3", c.name), c.target) << c.name;
}

TEST_F(RenameFilesCommandTest, RenamesIntoNewFoldersAndUndoRestores) {
    const QStringList files = loadTitled({"One", "Two"});
    runToEnd(makeCommand(files, "Sub/%title%"));
    EXPECT_EQ(namesIn(path("Sub")), (QStringList{"One.mp3", "Two.mp3"}));
    EXPECT_EQ(pathOfRow(0), path("Sub/One.mp3"));
    EXPECT_EQ(vlbridge::infoGetFilename(*service().meta(1)), "Two.mp3");
    vlmodeltest::expectInvariants(service());
    EXPECT_EQ(stack_.undoText(), "Rename File");

    undoToEnd();
    EXPECT_EQ(pathOfRow(0), files[0]);
    EXPECT_EQ(pathOfRow(1), files[1]);
    EXPECT_FALSE(existsAt(path("Sub")));  // the folder the command made goes with it
    EXPECT_TRUE(alerts_->shown.empty());
}

// Undo takes back the folders the renames made once they are empty again, deepest first, but
// never a folder that was there before or one that holds anything; redo makes them again.
TEST_F(RenameFilesCommandTest, UndoRemovesTheFoldersItMadeAndRedoMakesThemAgain) {
    const QStringList files =
        loadTagged({{"a", "Rock", "X"}, {"b", "Rock", "Y"}, {"c", "Jazz", "Z"}, {"d", "Pop", "W"}});
    folderPath("Pop");  // there before
    runToEnd(makeCommand(files, "%genre%/%artist%/%title%"));
    const QStringList renamed{path("Rock/X/a.mp3"), path("Rock/Y/b.mp3"), path("Jazz/Z/c.mp3"),
                              path("Pop/W/d.mp3")};
    for (int row = 0; row < 4; ++row) EXPECT_EQ(pathOfRow(row), renamed[row]);
    place("Jazz/notes.txt", "another program's file");

    undoToEnd();
    for (int row = 0; row < 4; ++row) EXPECT_EQ(pathOfRow(row), files[row]);
    EXPECT_EQ(namesIn(path("")),
              (QStringList{"Jazz", "Pop", "t0.mp3", "t1.mp3", "t2.mp3", "t3.mp3"}));
    EXPECT_EQ(namesIn(path("Jazz")), QStringList{"notes.txt"});
    EXPECT_TRUE(namesIn(path("Pop")).isEmpty());

    redoToEnd();
    for (int row = 0; row < 4; ++row) EXPECT_EQ(pathOfRow(row), renamed[row]);
    EXPECT_EQ(titleOnDisk(renamed[2]), "c");

    // The folder that held another file goes with a later undo once it is empty.
    QFile::remove(path("Jazz/notes.txt"));
    undoToEnd();
    EXPECT_EQ(namesIn(path("")), (QStringList{"Pop", "t0.mp3", "t1.mp3", "t2.mp3", "t3.mp3"}));
    EXPECT_TRUE(alerts_->shown.empty());
}

TEST_F(RenameFilesCommandTest, TheCurrentNameChangesNothingAndAFormatErrorSkipsSilently) {
    const QStringList files = loadTitled({"A"});
    runToEnd(makeCommand(files, "t0"));
    runToEnd(makeCommand(files, "%title"));     // unterminated field
    runToEnd(makeCommand(files, "%comment%"));  // empty name
    EXPECT_TRUE(alerts_->shown.empty());
    EXPECT_EQ(pathOfRow(0), files[0]);
}

TEST_F(RenameFilesCommandTest, EqualNamesAskThenRenameWithApplyToAll) {
    const QStringList files = loadTitled({"Same", "Same", "Same", "Same"});
    alerts_->script(VLAlertResponse::third, true);  // Rename, Apply to All
    runToEnd(makeCommand(files, "%title%"));
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(alerts_->shown[0].thirdTitle, "Rename");
    EXPECT_TRUE(alerts_->shown[0].skipEnabled);
    EXPECT_EQ(namesIn(path("")),
              (QStringList{"Same 2.mp3", "Same 3.mp3", "Same 4.mp3", "Same.mp3"}));

    // Undo while another file took a first name: Rename puts the file next to it.
    QFile::copy(vlmodeltest::fixture("mp3-notag.mp3"), files[2]);
    alerts_->script(VLAlertResponse::third);
    undoToEnd();
    EXPECT_EQ(pathOfRow(2), path("t2 2.mp3"));
    EXPECT_EQ(pathOfRow(3), files[3]);
}

TEST_F(RenameFilesCommandTest, TheLastFileCannotBeSkippedAndStopKeepsWhatIsDone) {
    const QStringList files = loadTitled({"X", "Y", "X"});
    alerts_->script(VLAlertResponse::first);  // Stop
    runToEnd(makeCommand(files, "%title%"));
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_FALSE(alerts_->shown[0].skipEnabled);
    EXPECT_EQ(pathOfRow(0), path("X.mp3"));
    EXPECT_EQ(pathOfRow(1), path("Y.mp3"));
    EXPECT_EQ(pathOfRow(2), files[2]);

    undoToEnd();
    EXPECT_EQ(namesIn(path("")), (QStringList{"t0.mp3", "t1.mp3", "t2.mp3"}));
}

TEST_F(RenameFilesCommandTest, TheSearchForAFreeNameEnds) {
    const QStringList files = loadTitled({"T", "T"});
    for (const char* taken : {"T 2.mp3", "T 3.mp3", "T 4.mp3"})
        QFile::copy(vlmodeltest::fixture("mp3-notag.mp3"), path(taken));
    const auto command = makeCommand(files, "%title%");
    command->setFreeNameSearchLimit(3);
    alerts_->script(VLAlertResponse::third);  // Rename
    alerts_->script(VLAlertResponse::first);  // OK to the exhausted search
    runToEnd(command);
    ASSERT_EQ(alerts_->shown.size(), 2u);
    EXPECT_EQ(alerts_->shown[1].kind, Shown::Kind::errorWithCancel);
    EXPECT_TRUE(alerts_->shown[1].message.contains("T 4.mp3"))
        << alerts_->shown[1].message.toStdString();
    EXPECT_EQ(pathOfRow(1), files[1]);
}

TEST_F(RenameFilesCommandTest, ANameTooLongAndAReadOnlyFolderGoToTheAlert) {
    const QStringList files = loadTitled({QString(300, u'x'), "Fine"}, "ro/t");
    alerts_->script(VLAlertResponse::second);  // Skip the long name
    runToEnd(makeCommand({files[0]}, "%title%"));
    // Its only file is the last one: Skip is offered disabled, the answer still skips. No
    // Rename (a numbered name is longer still), and the name is shown shortened.
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(alerts_->shown[0].thirdTitle, "");
    EXPECT_LT(alerts_->shown[0].message.size(), 150) << alerts_->shown[0].message.toStdString();
    EXPECT_TRUE(alerts_->shown[0].message.contains(QStringLiteral("xxx\u2026xxx")));
    EXPECT_EQ(pathOfRow(0), files[0]);

    const ReadOnlyFolder locked(QFile::encodeName(path("ro")).toStdString());
    if (!locked.ok())
        GTEST_SKIP() << "cannot make a folder read-only here";
    alerts_->script(VLAlertResponse::first);
    runToEnd(makeCommand({files[1]}, "%title%"));
    ASSERT_EQ(alerts_->shown.size(), 2u);
    EXPECT_TRUE(alerts_->shown[1].message.contains("permission"))
        << alerts_->shown[1].message.toStdString();
    EXPECT_TRUE(existsAt(files[1]));
}

TEST_F(RenameFilesCommandTest, AChainThatReusesFreedNamesKeepsEveryRowOnItsFile) {
    // Renumbering: t1 -> t0 once t0 -> n, t2 -> t1, t3 -> t2.
    const QStringList files = loadTitled({"n", "t0", "t1", "t2"});
    const auto before = folderBytes();
    runToEnd(makeCommand(files, "%title%"));
    const QStringList renamed{"n.mp3=n", "t0.mp3=t0", "t1.mp3=t1", "t2.mp3=t2"};
    EXPECT_EQ(rowsCheckedOnDisk(), renamed);
    reportLate(
        {{"t0.mp3", "n.mp3"}, {"t1.mp3", "t0.mp3"}, {"t2.mp3", "t1.mp3"}, {"t3.mp3", "t2.mp3"}});
    EXPECT_EQ(rowsCheckedOnDisk(), renamed);

    // Undo: last renamed first, so each old name is free when its file goes back.
    undoToEnd();
    EXPECT_EQ(folderBytes(), before);
    EXPECT_EQ(rowsCheckedOnDisk(),
              (QStringList{"t0.mp3=n", "t1.mp3=t0", "t2.mp3=t1", "t3.mp3=t2"}));
    reportLate(
        {{"t2.mp3", "t3.mp3"}, {"t1.mp3", "t2.mp3"}, {"t0.mp3", "t1.mp3"}, {"n.mp3", "t0.mp3"}});
    redoToEnd();
    EXPECT_EQ(rowsCheckedOnDisk(), renamed);
    undoToEnd();
    EXPECT_EQ(folderBytes(), before);
    EXPECT_TRUE(alerts_->shown.empty());
}

TEST_F(RenameFilesCommandTest, ASwapThroughTheCollisionAlertsRenameUndoesCleanly) {
    const QStringList files = loadTitled({"t1", "t0"});
    const auto before = folderBytes();
    alerts_->script(VLAlertResponse::third);  // t0 -> t1 is taken: Rename ("t1 2")
    runToEnd(makeCommand(files, "%title%"));
    ASSERT_EQ(alerts_->shown.size(), 1u);
    const QStringList swapped{"t1 2.mp3=t1", "t0.mp3=t0"};
    EXPECT_EQ(rowsCheckedOnDisk(), swapped);
    reportLate({{"t0.mp3", "t1 2.mp3"}, {"t1.mp3", "t0.mp3"}});
    EXPECT_EQ(rowsCheckedOnDisk(), swapped);

    undoToEnd();
    EXPECT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(folderBytes(), before);
    EXPECT_EQ(rowsCheckedOnDisk(), (QStringList{"t0.mp3=t1", "t1.mp3=t0"}));
    redoToEnd();
    EXPECT_EQ(rowsCheckedOnDisk(), swapped);
    EXPECT_EQ(alerts_->shown.size(), 1u);
}

TEST_F(RenameFilesCommandTest, AnUndoRefusedByATakenNameStaysOnTheUndoSide) {
    const QStringList files = loadTitled({"A", "B"});
    const auto before = folderBytes();
    runToEnd(makeCommand(files, "%title%"));
    QFile::copy(vlmodeltest::fixture("mp3-notag.mp3"), path("t0.mp3"));  // another file
    alerts_->script(VLAlertResponse::second);                            // Skip A
    undoToEnd();
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_TRUE(alerts_->shown[0].message.contains("already exists"));
    EXPECT_EQ(rowsCheckedOnDisk(), (QStringList{"A.mp3=A", "t1.mp3=B"}));
    EXPECT_TRUE(runner_.canUndo());
    EXPECT_EQ(runner_.undoText(), "Rename File");
    // Half undone, the step offers its own Redo too, for the file taken back.
    EXPECT_TRUE(runner_.canRedo());
    EXPECT_EQ(runner_.redoText(), "Rename File");

    QFile::remove(path("t0.mp3"));
    undoToEnd();  // only what is left: A goes back
    EXPECT_EQ(folderBytes(), before);
    EXPECT_EQ(rowsCheckedOnDisk(), (QStringList{"t0.mp3=A", "t1.mp3=B"}));
    EXPECT_FALSE(runner_.canUndo());
    redoToEnd();
    EXPECT_EQ(rowsCheckedOnDisk(), (QStringList{"A.mp3=A", "B.mp3=B"}));
    EXPECT_EQ(alerts_->shown.size(), 1u);
}

TEST_F(RenameFilesCommandTest, UndoFollowsAFileAnotherProgramRenamed) {
    // A's file renamed by another program, reported by the folder watching or not; B's file
    // gone. Undo takes A's back under its old name; B is asked about as a gone file is by every
    // command (no Rename, which could only fail in turn), and its Skip counts the step as undone
    // for it, with a note that names it.
    for (const bool reported : {true, false}) {
        SCOPED_TRACE(reported ? "reported" : "not reported");
        const QStringList files = loadTitled({"A", "B"}, reported ? "r" : "u");
        const QByteArray bytes = contentOf(files[0]);
        runToEnd(makeCommand(files, "%title%"));
        ASSERT_TRUE(QFile::rename(path("A.mp3"), path("A moved.mp3")));
        if (reported)
            service().followReportedMove(path("A.mp3"), path("A moved.mp3"));
        ASSERT_TRUE(QFile::remove(path("B.mp3")));
        alerts_->script(VLAlertResponse::second);  // Skip B
        undoToEnd();
        ASSERT_EQ(alerts_->shown.size(), 2u);
        EXPECT_TRUE(alerts_->shown[0].skipEnabled);
        EXPECT_NE(alerts_->shown[0].thirdTitle, "Rename");
        EXPECT_EQ(alerts_->shown[1].message,
                  "\"B.mp3\" is gone; its change could not be taken back.");
        EXPECT_EQ(contentOf(files[0]), bytes);
        EXPECT_FALSE(existsAt(path("A moved.mp3")));
        EXPECT_EQ(pathOfRow(0), files[0]);
        EXPECT_FALSE(runner_.canUndo());  // nothing left that a later Undo could take back
        alerts_->shown.clear();
        runner_.clear();  // a new history: B's path is asked about again
        service().removeAll();
        QFile::remove(files[0]);
    }
}

}  // namespace

namespace {

// What quitting would give up: the files an undo left holding the rename, named where they are
// now, and nothing after the rename itself, whose steps are all still "done".
TEST_F(RenameFilesCommandTest, FilesLeftToRestoreAreThoseARefusedUndoLeftRenamed) {
    const QStringList files = loadTitled({"A", "B"});
    runToEnd(makeCommand(files, "%title%"));
    EXPECT_EQ(runner_.filesLeftToRestore(), QStringList());

    QFile::copy(vlmodeltest::fixture("mp3-notag.mp3"), path("t0.mp3"));  // another file
    alerts_->script(VLAlertResponse::second);                            // Skip A
    undoToEnd();
    EXPECT_EQ(runner_.filesLeftToRestore(), QStringList{path("A.mp3")});

    QFile::remove(path("t0.mp3"));
    undoToEnd();
    EXPECT_EQ(runner_.filesLeftToRestore(), QStringList());
    redoToEnd();
    EXPECT_EQ(runner_.filesLeftToRestore(), QStringList());
}

}  // namespace
