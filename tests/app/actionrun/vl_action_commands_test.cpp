/*
 * Tests ActionGroupsCommand and QuickActionCommand on real files through the FileCommandTest
 * harness. Each test loads titled audio files, builds an action tree from format actions, runs the
 * command to the end, and checks the files on disk, the model's records, the progress sheet, the
 * scripted alerts and the undo stack. Undo and redo go through runner_ and are checked against the
 * same disk state. After a run, expectRecordsMatchDisk checks the shared rules: every record names
 * an existing file with the title it holds, the lock is free, and each sheet that began has ended.
 */
#include "actionrun/vl_action_commands.h"

#include <sys/stat.h>

#include <QFile>

#include "actions/vl_action_service.h"
#include "actions/vl_actions.h"
#include "app/commands/file_command_test_support.h"
#include "support/lock_holder.h"

namespace {

using vlcommandtest::FileCommandTest;

// Builds a format action for one field. In these tests "_DIRECTORY" moves a file's folder and
// "_FILENAME" renames the file. Any other field, such as TITLE or ALBUM, sets that tag from the
// format.
std::shared_ptr<VLAction> formatAction(const QString& field, const QString& format) {
    auto action = std::make_shared<VLActionFormatTagField>();
    action->field = field;
    action->format = format;
    return action;
}

// Makes an action-type node titled as the undo step will be named. Each action is stored through
// its codable() form, not as the shared pointer passed in.
std::shared_ptr<VLActionGroupsNode> group(const QString& title, const VLActionList& actions) {
    auto node = std::make_shared<VLActionGroupsNode>();
    node->type = VLActionGroupsNodeType::action;
    node->title = title;
    for (const auto& action : actions) node->actions.push_back(action->codable());
    return node;
}

// Makes category and separator nodes. The children are moved into the node, so a category holds
// its subtree directly.
std::shared_ptr<VLActionGroupsNode> node(VLActionGroupsNodeType type, const QString& title,
                                         VLActionGroupsNodeList children = {}) {
    auto made = std::make_shared<VLActionGroupsNode>();
    made->type = type;
    made->title = title;
    made->children = std::move(children);
    return made;
}

// An action that fails half-way through a file.
class BrokenAction : public VLAction {
public:
    // Reports the format type only so the command can handle it like any other action; the encode,
    // decode and summary members do nothing.
    VLActionType type() const override { return VLActionType::format; }
    std::shared_ptr<VLAction> copy() const override { return std::make_shared<BrokenAction>(); }
    void encode(QJsonObject&) const override {}
    void decode(const QJsonObject&) override {}
    QString summary() override { return {}; }
    // Changes TITLE and bumps tagUpdateCount before it throws. The failing test can then show that
    // both changes are dropped: the title stays "A" and the only execution context kept reads 0.
    void apply(CVLMetaData& meta, VLActionExecutionContext& context) override {
        vlbridge::metaSet(meta, "TITLE", "half");
        ++context.tagUpdateCount;
        throw std::runtime_error("the action broke");
    }
};

// Compares only the modification time, down to nanoseconds, so an unchanged file can be told apart
// from one rewritten with the same bytes.
struct FileTimes {
    timespec modified{};
    bool operator==(const FileTimes& other) const {
        return modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// Reads st_mtim from POSIX stat, which holds the modification time with nanoseconds.
FileTimes timesOf(const QString& path) {
    struct stat info {};
    ::stat(qPrintable(path), &info);
    return {info.st_mtim};
}

// Fixture for action commands. makeCommand wires each command to the shared service, undo stack,
// progress sheet, lock, completion counter and bookmarks from FileCommandTest.
class ActionCommandsTest : public FileCommandTest {
protected:
    std::shared_ptr<ActionGroupsCommand> makeCommand(std::shared_ptr<VLActionGroupsNode> node,
                                                     std::vector<CVLMetaData> metas) {
        return std::make_shared<ActionGroupsCommand>(service(), std::move(metas), std::move(node),
                                                     &stack_, sheet_, lock_, countCompletion(),
                                                     bookmarks_.get());
    }
    // Turns paths into the model's records with recordsOf, so the command sees the rows the model
    // holds for those paths.
    std::shared_ptr<ActionGroupsCommand> makeCommand(std::shared_ptr<VLActionGroupsNode> node,
                                                     const QStringList& files) {
        return makeCommand(std::move(node), recordsOf(files));
    }
    // Every loaded record's path, in list order.
    QStringList loadedPaths() {
        QStringList paths;
        for (const CVLMetaData& meta : service().snapshot()->metadatas)
            paths.append(vlbridge::infoGetFilepath(meta));
        return paths;
    }
    // Reads titles from the model's snapshot, not from the files; expectRecordsMatchDisk compares
    // the two.
    QStringList loadedTitles() {
        QStringList titles;
        for (const CVLMetaData& meta : service().snapshot()->metadatas)
            titles.append(vlbridge::metaGet(meta, "TITLE"));
        return titles;
    }
    // After every run: each record names a file that is there, with the tags it holds.
    void expectRecordsMatchDisk() {
        for (const CVLMetaData& meta : service().snapshot()->metadatas) {
            const QString file = vlbridge::infoGetFilepath(meta);
            EXPECT_TRUE(existsAt(file)) << qPrintable(file);
            EXPECT_EQ(titleOnDisk(file), vlbridge::metaGet(meta, "TITLE")) << qPrintable(file);
        }
        // Beyond the disk match, the model's own invariants must also hold after every run, undo
        // and redo.
        vlmodeltest::expectInvariants(service());
        EXPECT_FALSE(lock_.isTaken());
        // begun holds one title per sheet that opened and ended counts the closes, so equal
        // numbers mean no sheet was left open.
        EXPECT_EQ(sheet_->ended, int(sheet_->begun.size()));
    }
};

// The outside write goes past the model, so the model's record still says "Old" and has no cover.
// The command must read the file as it is now before it adds ALBUM, which keeps the outside title
// and cover.
TEST_F(ActionCommandsTest, AWriteKeepsAnotherProgramsChangesAndItsUndoPutsThemBack) {
    const QStringList files = loadTitled({"Old"});
    // Another program sets the title and adds a picture, past the model.
    CVLMetaData outside;
    vlbridge::readTag(files[0], 0, -1, outside, service().metaDataStore());
    vlbridge::metaSet(outside, "TITLE", "Changed outside");
    QFile picture(vlmodeltest::fixture("cover.jpg"));
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    const QByteArray bytes = picture.readAll();
    CVLMetaDataCoverData data;
    data.SetData(bytes.constData(), std::size_t(bytes.size()));
    outside.metaAddCover(CVLMetaDataCover(), data, service().metaDataStore());
    ASSERT_EQ(vlbridge::writeTag(files[0], 0, 3, outside, service().metaDataStore()),
              kAudioFileDone);
    // Taken after the outside change: undo must restore these exact bytes, not the older state the
    // model knew.
    const QByteArray changed = contentOf(files[0]);

    runToEnd(makeCommand(group("Album", {formatAction("ALBUM", "Live Album")}), files));
    CVLMetaData written;
    vlbridge::readTag(files[0], 0, -1, written, service().metaDataStore());
    EXPECT_EQ(vlbridge::metaGet(written, "ALBUM"), "Live Album");
    EXPECT_EQ(vlbridge::metaGet(written, "TITLE"), "Changed outside");
    EXPECT_EQ(written.metaGetCoverCount(), 1u);
    expectRecordsMatchDisk();

    undoToEnd();
    EXPECT_EQ(contentOf(files[0]), changed);
    expectRecordsMatchDisk();
}

// The TITLE action runs first, so "%title%" in the file name already sees "A live". "_DIRECTORY"
// "New" swaps the folder Album for M/New, and the folder moves once for both files; each file is
// then renamed.
TEST_F(ActionCommandsTest, WritesMovesTheFolderOnceThenRenamesAndUndoRestoresAll) {
    const QStringList files = loadTitled({"A", "B"}, "M/Album/t");
    const auto live =
        group("Live", {formatAction("TITLE", "%title% live"), formatAction("_DIRECTORY", "New"),
                       formatAction("_FILENAME", "%title%")});
    const QByteArray original = contentOf(files[0]);
    auto command = makeCommand(live, files);
    runToEnd(command);

    const QString album = path("M/New");
    EXPECT_FALSE(existsAt(path("M/Album")));
    EXPECT_EQ(namesIn(album), (QStringList{"A live.mp3", "B live.mp3"}));
    EXPECT_EQ(loadedPaths(), (QStringList{album + "/A live.mp3", album + "/B live.mp3"}));
    EXPECT_EQ(loadedTitles(), (QStringList{"A live", "B live"}));
    EXPECT_EQ(sheet_->begun, std::vector<QString>{"Applying actions ..."});
    // One sheet increment per file, counting 1 then 2.
    EXPECT_EQ(sheet_->counts, (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(alerts_->shown.empty());
    expectRecordsMatchDisk();
    // The undo step takes the group's title.
    EXPECT_EQ(runner_.undoText(), "Live");

    undoToEnd();
    EXPECT_FALSE(existsAt(album));
    EXPECT_EQ(loadedPaths(), files);
    EXPECT_EQ(loadedTitles(), (QStringList{"A", "B"}));
    EXPECT_EQ(contentOf(files[0]), original);
    // After undo the command holds no current copies; the redo below fills them again, one per
    // file.
    EXPECT_TRUE(command->currents().empty());
    expectRecordsMatchDisk();

    // Redo takes back what the undo did: the same tags, folder and names as the first run;
    // undo takes that back too.
    redoToEnd();
    EXPECT_EQ(loadedTitles(), (QStringList{"A live", "B live"}));
    EXPECT_EQ(loadedPaths(), (QStringList{album + "/A live.mp3", album + "/B live.mp3"}));
    EXPECT_FALSE(existsAt(path("M/Album")));
    EXPECT_EQ(command->currents().size(), 2u);
    expectRecordsMatchDisk();
    undoToEnd();
    EXPECT_EQ(loadedPaths(), files);
    EXPECT_EQ(loadedTitles(), (QStringList{"A", "B"}));
    expectRecordsMatchDisk();
}

// The folders a file-name or folder format made go again with the undo once they are empty,
// the chain above the files' new folder too; redo makes them again.
TEST_F(ActionCommandsTest, UndoRemovesTheFoldersTheActionsMadeAndRedoMakesThemAgain) {
    // "_FILENAME" with slashes makes New/Sub inside Album and names files by title. "_DIRECTORY"
    // "Deep/New" puts the files' folder at D/Deep/New and keeps the names t0 and t1.
    const struct {
        const char* field;
        const char* format;
        const char* root;
        const char* newFolder;
        QStringList names;  // in the new folder
    } cases[] = {
        {"_FILENAME", "New/Sub/%title%", "F", "F/Album/New/Sub", {"A.mp3", "B.mp3"}},
        {"_DIRECTORY", "Deep/New", "D", "D/Deep/New", {"t0.mp3", "t1.mp3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const QString root = path(c.root);
        const QStringList files = loadTitled({"A", "B"}, QString(c.root) + "/Album/t");
        runToEnd(makeCommand(group("Sort", {formatAction(c.field, c.format)}), files));
        EXPECT_EQ(namesIn(path(c.newFolder)), c.names);

        undoToEnd();
        // Only Album is left under the root, so undo removed the new folder and each empty folder
        // above it that the run made.
        EXPECT_EQ(namesIn(root), QStringList{"Album"});
        EXPECT_EQ(namesIn(root + "/Album"), (QStringList{"t0.mp3", "t1.mp3"}));

        redoToEnd();
        EXPECT_EQ(namesIn(path(c.newFolder)), c.names);
        undoToEnd();
        EXPECT_EQ(namesIn(root), QStringList{"Album"});
        expectRecordsMatchDisk();
    }
}

// Titles A and B ask for different folders, M/A and M/B. The first file's target is used for both,
// so both files land in M/A and M/B is never made.
TEST_F(ActionCommandsTest, WithDifferentTargetsTheFirstWinsAndTheFilesStayTogether) {
    const QStringList files = loadTitled({"A", "B"}, "M/Album/t");
    runToEnd(makeCommand(group("By title", {formatAction("_DIRECTORY", "%title%")}), files));
    EXPECT_EQ(loadedPaths(), (QStringList{path("M/A/t0.mp3"), path("M/A/t1.mp3")}));
    EXPECT_FALSE(existsAt(path("M/B")));
    expectRecordsMatchDisk();
    undoToEnd();
    EXPECT_EQ(loadedPaths(), files);
    expectRecordsMatchDisk();
}

// cover.jpg in both folders blocks part of the folder move. The mp3 still reaches New while Album
// keeps its cover, and the one alert is answered with the first choice.
TEST_F(ActionCommandsTest, AFolderStepThatMovedTheFileButFailedLaterStillRenamesItThere) {
    const QStringList files = loadTitled({"A"}, "M/Album/t");
    place("M/Album/cover.jpg", "ours");
    place("M/New/cover.jpg", "theirs");
    // Each script call queues the answer for the next alert shown, in order.
    alerts_->script(VLAlertResponse::first);  // the name taken in New
    runToEnd(makeCommand(group("Move", {formatAction("_DIRECTORY", "New"),
                                        formatAction("_FILENAME", "%title% moved")}),
                         files));
    EXPECT_EQ(alerts_->shown.size(), 1u);  // the rename starts where the file is now
    EXPECT_EQ(loadedPaths(), QStringList{path("M/New/A moved.mp3")});
    EXPECT_EQ(namesIn(path("M/Album")), QStringList{"cover.jpg"});
    EXPECT_EQ(contentOf(path("M/New/cover.jpg")), "theirs");
    expectRecordsMatchDisk();
    // The way back meets the same name in Album: the file goes back, both covers stay whole.
    alerts_->script(VLAlertResponse::first);
    undoToEnd();
    EXPECT_EQ(loadedPaths(), files);
    EXPECT_EQ(contentOf(path("M/Album/cover.jpg")), "ours");
    EXPECT_EQ(contentOf(path("M/New/cover.jpg")), "theirs");
    expectRecordsMatchDisk();
}

// Answering the second choice at A's alert stops the run before B. A keeps its title, and only A's
// execution context exists, with the thrown action's count not kept.
TEST_F(ActionCommandsTest, AnActionThatFailsLeavesTheFileAsItIsAndReportsIt) {
    const QStringList files = loadTitled({"A", "B"});
    alerts_->script(VLAlertResponse::second);  // Cancel at A
    auto command = std::make_shared<QuickActionCommand>(
        service(), recordsOf(files), std::make_shared<BrokenAction>(), &stack_, sheet_, lock_,
        countCompletion(), bookmarks_.get());
    runToEnd(command);
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(alerts_->shown[0].message, "the action broke");
    EXPECT_EQ(loadedTitles(), (QStringList{"A", "B"}));
    ASSERT_EQ(command->executionContexts().size(), 1u);
    EXPECT_EQ(command->executionContexts()[0].tagUpdateCount, 0u);
    undoToEnd();
    EXPECT_EQ(loadedTitles(), (QStringList{"A", "B"}));
}

// "%title%" gives back the same title, so nothing is written: the bytes, mtime and tagUpdateCount
// stay as they were. A current copy is still recorded for the file.
TEST_F(ActionCommandsTest, AFileTheActionsLeaveAloneKeepsItsBytesAndTimes) {
    const QStringList files = loadTitled({"A"});
    const QByteArray before = contentOf(files[0]);
    const FileTimes times = timesOf(files[0]);
    auto command = makeCommand(group("Same", {formatAction("TITLE", "%title%")}), files);
    runToEnd(command);
    EXPECT_EQ(contentOf(files[0]), before);
    EXPECT_EQ(timesOf(files[0]), times);
    ASSERT_EQ(command->executionContexts().size(), 1u);
    EXPECT_EQ(command->executionContexts()[0].tagUpdateCount, 0u);
    EXPECT_EQ(command->currents().size(), 1u);
    undoToEnd();
    EXPECT_EQ(timesOf(files[0]), times);
}

// The held lock makes A's tag write fail with an errorWithCancel alert. OK goes on: A is still
// renamed from the computed title "A2", but its tag stays "A", while B gets both changes.
TEST_F(ActionCommandsTest, AFailedWriteAnsweredOKStillRenamesAndGoesOn) {
    const QStringList files = loadTitled({"A", "B"});
    velora_test::lock_holder holder(files[0].toStdString());
    ASSERT_TRUE(holder.holds());
    alerts_->script(VLAlertResponse::first);  // OK
    runToEnd(makeCommand(
        group("Rename", {formatAction("TITLE", "%title%2"), formatAction("_FILENAME", "%title%")}),
        files));
    holder.release();
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(alerts_->shown[0].kind, vlcommandtest::ScriptedAlerts::Shown::Kind::errorWithCancel);
    EXPECT_EQ(loadedPaths(), (QStringList{path("A2.mp3"), path("B2.mp3")}));
    EXPECT_EQ(loadedTitles(), (QStringList{"A", "B2"}));  // A's write failed
    expectRecordsMatchDisk();
}

// B's write fails and Cancel leaves C untouched. A is fully done, and the command keeps copies for
// the two files it reached, A and B.
TEST_F(ActionCommandsTest, CancelInTheAlertLeavesLaterFilesAndUndoRestoresUpToThatFile) {
    const QStringList files = loadTitled({"A", "B", "C"});
    auto command = makeCommand(
        group("Rename", {formatAction("TITLE", "%title%2"), formatAction("_FILENAME", "%title%")}),
        files);
    {
        // The holder is scoped to the run, so B's file is free again before the checks and the
        // undo.
        velora_test::lock_holder holder(files[1].toStdString());  // B's write fails
        ASSERT_TRUE(holder.holds());
        alerts_->script(VLAlertResponse::second);  // Cancel
        runToEnd(command);
    }
    EXPECT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(loadedPaths(), (QStringList{path("A2.mp3"), files[1], files[2]}));
    EXPECT_EQ(loadedTitles(), (QStringList{"A2", "B", "C"}));
    EXPECT_EQ(command->currents().size(), 2u);
    expectRecordsMatchDisk();

    undoToEnd();
    // The last sheet count is the undo's: it walks only the two files the run reached.
    EXPECT_EQ(sheet_->counts.back(), 2);  // the undo counts the two files reached
    EXPECT_EQ(loadedPaths(), files);
    EXPECT_EQ(loadedTitles(), (QStringList{"A", "B", "C"}));
    expectRecordsMatchDisk();
}

// Both undo alerts are batch alerts with a Retry button and an in-use note. The first answer
// retries after its callback drops B's lock; the second stops at A.
TEST_F(ActionCommandsTest, ARefusedUndoOfTheTagsCanBeRetriedOrLeftToALaterUndo) {
    const QStringList files = loadTitled({"A", "B", "C"});
    auto command = makeCommand(
        group("Rename", {formatAction("TITLE", "%title%2"), formatAction("_FILENAME", "%title%")}),
        files);
    runToEnd(command);
    const QStringList renamed = {path("A2.mp3"), path("B2.mp3"), path("C2.mp3")};
    ASSERT_EQ(loadedPaths(), renamed);

    // Undo goes last file first. B's restore is refused until its lock goes during the alert:
    // Retry restores it. A's is refused and stopped: A stays as the command left it, name and
    // all.
    auto lockA = std::make_unique<velora_test::lock_holder>(renamed[0].toStdString());
    auto lockB = std::make_unique<velora_test::lock_holder>(renamed[1].toStdString());
    // The third choice is Retry. The callback runs while the alert is up, so the retry finds B's
    // file unlocked.
    alerts_->script({VLAlertResponse::third, false, [&] { lockB.reset(); }});
    alerts_->script(VLAlertResponse::first);  // Stop
    undoToEnd();
    ASSERT_EQ(alerts_->shown.size(), 2u);
    for (const auto& alert : alerts_->shown) {
        EXPECT_EQ(alert.kind, vlcommandtest::ScriptedAlerts::Shown::Kind::batch);
        EXPECT_EQ(alert.thirdTitle, "Retry");
        EXPECT_TRUE(alert.message.contains("(the file is in use by another program)"))
            << qPrintable(alert.message);
    }
    EXPECT_TRUE(alerts_->shown[0].message.contains("\"B2.mp3\""));
    EXPECT_TRUE(alerts_->shown[1].message.contains("\"A2.mp3\""));
    // B and C are back; A keeps its new name and title. The step stays on the undo side under the
    // same name.
    EXPECT_EQ(loadedPaths(), (QStringList{renamed[0], files[1], files[2]}));
    EXPECT_EQ(loadedTitles(), (QStringList{"A2", "B", "C"}));
    expectRecordsMatchDisk();
    EXPECT_TRUE(runner_.canUndo());
    EXPECT_EQ(runner_.undoText(), "Rename");

    // Undo again once A is free: A alone comes back.
    lockA.reset();
    // B's bytes are captured so the second undo can be shown to leave B alone and restore A only.
    const QByteArray b = contentOf(files[1]);
    undoToEnd();
    EXPECT_EQ(alerts_->shown.size(), 2u);
    EXPECT_EQ(loadedPaths(), files);
    EXPECT_EQ(loadedTitles(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(contentOf(files[1]), b);
    EXPECT_TRUE(command->currents().empty());
    EXPECT_FALSE(runner_.canUndo());
    expectRecordsMatchDisk();
}

// Another program moved B's file onto A's path: the write for A's stale row is refused, and its
// rename step leaves alone the file that now holds that path.
TEST_F(ActionCommandsTest, ARefusedWriteForAReplacedFileMovesNothing) {
    const QStringList files = loadTitled({"A", "B"});
    const QByteArray bFile = contentOf(files[1]);
    // The outside rename moves B's bytes onto A's path. Only A's stale record is then given to the
    // command.
    ASSERT_EQ(std::rename(qPrintable(files[1]), qPrintable(files[0])), 0);
    alerts_->script(VLAlertResponse::first);  // OK
    runToEnd(makeCommand(
        group("Rename", {formatAction("TITLE", "%title%2"), formatAction("_FILENAME", "%title%")}),
        QStringList{files[0]}));
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_TRUE(alerts_->shown[0].message.contains("was renamed or replaced by another program"))
        << qPrintable(alerts_->shown[0].message);
    // Neither the write nor the rename touched the file now at A's path.
    EXPECT_EQ(contentOf(files[0]), bFile);
    EXPECT_FALSE(QFile::exists(path("A2.mp3")));
}

// A's file is deleted before the run. The tag write and the rename each raise one alert, both
// answered OK; A's record keeps its old path while B is written and renamed.
TEST_F(ActionCommandsTest, AWriteToAFileThatIsGoneIsReportedAndTheRestRuns) {
    const QStringList files = loadTitled({"A", "B"});
    QFile::remove(files[0]);
    alerts_->script(VLAlertResponse::first);  // the write
    alerts_->script(VLAlertResponse::first);  // the rename
    runToEnd(makeCommand(
        group("Rename", {formatAction("TITLE", "%title%2"), formatAction("_FILENAME", "%title%")}),
        files));
    EXPECT_EQ(alerts_->shown.size(), 2u);
    EXPECT_EQ(loadedPaths(), (QStringList{files[0], path("B2.mp3")}));
    EXPECT_EQ(titleOnDisk(path("B2.mp3")), "B2");
    EXPECT_FALSE(lock_.isTaken());
}

TEST_F(ActionCommandsTest, TheSheetsCancelStopsBeforeTheNextFile) {
    const QStringList files = loadTitled({"A", "B", "C"});
    // The sheet's increment callback cancels after the first file's count. The command checks the
    // cancel before starting B, so only A becomes "Ax".
    sheet_->onIncrement = [this](std::int64_t count) {
        if (count == 1)
            sheet_->cancel();
    };
    auto command = makeCommand(group("Up", {formatAction("TITLE", "$upper(%title%)x")}), files);
    runToEnd(command);
    EXPECT_EQ(command->currents().size(), 1u);
    EXPECT_EQ(loadedTitles(), (QStringList{"Ax", "B", "C"}));
    expectRecordsMatchDisk();
}

TEST_F(ActionCommandsTest, WithoutFilesTheSheetOpensAndClosesAndTheUndoRestoresNothing) {
    // With no records the run still opens and closes the sheet once and pushes an undo step, which
    // undo then moves to the redo side.
    runToEnd(makeCommand(group("Empty", {formatAction("TITLE", "x")}), std::vector<CVLMetaData>{}));
    EXPECT_EQ(sheet_->begun.size(), 1u);
    EXPECT_EQ(sheet_->ended, 1);
    EXPECT_EQ(runner_.undoText(), "Empty");
    undoToEnd();
    EXPECT_EQ(runner_.redoText(), "Empty");
}

TEST_F(ActionCommandsTest, ABusyLockRegistersNothing) {
    const QStringList files = loadTitled({"A"});
    // Holding the lock before the run makes the command give up. No stack entry, no completion
    // call and no sheet follow.
    ASSERT_TRUE(lock_.tryAcquire());
    runner_.run(makeCommand(group("Busy", {formatAction("TITLE", "x")}), files));
    // Lets any pending events run, so a start posted to the event loop would show up in the checks
    // below.
    QCoreApplication::processEvents();
    EXPECT_EQ(stack_.count(), 0);
    EXPECT_EQ(completions_, 0);
    EXPECT_TRUE(sheet_->begun.empty());
    lock_.release();
    EXPECT_EQ(titleOnDisk(files[0]), "A");
}

TEST_F(ActionCommandsTest, ACategoryRunsItsGroupsDepthFirstOnOneWorkingCopy) {
    // The category holds a group, a separator, an inner category and another group.
    const auto tidy = node(VLActionGroupsNodeType::category, "Tidy",
                           {group("one", {formatAction("TITLE", "%title%1")}),
                            node(VLActionGroupsNodeType::separator, "-"),
                            node(VLActionGroupsNodeType::category, "Inner",
                                 {group("two", {formatAction("TITLE", "%title%2")})}),
                            group("three", {formatAction("TITLE", "%title%3")})});
    // actions() flattens the tree depth first and skips the separator, giving three actions in the
    // order one, two, three.
    EXPECT_EQ(ActionGroupsCommand::actions(*tidy).size(), 3u);
    const QStringList files = loadTitled({"A", "B"});
    auto command = makeCommand(tidy, files);
    runToEnd(command);
    // Run in that order on one working copy, A becomes A1, then A12, then A123.
    EXPECT_EQ(loadedTitles(), (QStringList{"A123", "B123"}));
    // One write per file: the counters of one file add up over every action.
    EXPECT_EQ(command->executionContexts()[0].tagUpdateCount, 3u);
    EXPECT_EQ(runner_.undoText(), "Tidy");
    undoToEnd();
    EXPECT_EQ(loadedTitles(), (QStringList{"A", "B"}));
}

// A record without a file path sits between A and B. The command still keeps three copies and
// three contexts, one per record.
TEST_F(ActionCommandsTest, UndoPairsEachSavedCopyWithItsOwnFilePastARecordWithoutPath) {
    const QStringList files = loadTitled({"A", "B"});
    std::vector<CVLMetaData> metas = recordsOf(files);
    CVLMetaData pathless;
    vlbridge::metaSet(pathless, "TITLE", "none");
    metas.insert(metas.begin() + 1, pathless);
    auto command = makeCommand(group("X", {formatAction("TITLE", "%title%x")}), metas);
    runToEnd(command);
    EXPECT_EQ(command->currents().size(), 3u);
    EXPECT_EQ(command->executionContexts().size(), 3u);
    // The pathless record is not in the model, so only A and B show. The undo must still match A's
    // and B's saved copies to their own files, past the gap.
    EXPECT_EQ(loadedTitles(), (QStringList{"Ax", "Bx"}));
    undoToEnd();
    EXPECT_EQ(titleOnDisk(files[0]), "A");
    EXPECT_EQ(titleOnDisk(files[1]), "B");
}

// A quick action runs one action like a one-action group. Its undo step is named by the action's
// localizedName.
TEST_F(ActionCommandsTest, AQuickActionIsNamedByItsTypeAndRunsLikeAGroup) {
    const QStringList files = loadTitled({"A"});
    auto action = formatAction("TITLE", "%title%!");
    auto command =
        std::make_shared<QuickActionCommand>(service(), recordsOf(files), action, &stack_, sheet_,
                                             lock_, countCompletion(), bookmarks_.get());
    runToEnd(command);
    EXPECT_EQ(loadedTitles(), QStringList{"A!"});
    EXPECT_EQ(runner_.undoText(), action->localizedName());
    // Undo and redo wait while another operation holds the lock, and the step is not used up.
    ASSERT_TRUE(lock_.tryAcquire());
    // undo() returns false while the lock is held, and the step stays on the stack for the next
    // try.
    EXPECT_FALSE(runner_.undo());
    lock_.release();
    undoToEnd();
    EXPECT_EQ(loadedTitles(), QStringList{"A"});
}

}  // namespace
