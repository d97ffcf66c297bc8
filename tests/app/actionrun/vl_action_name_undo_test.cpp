// The undo of actions that renamed files, when another program has taken a file's old name:
// the rename question (Stop, Skip, Rename), a stopped undo that stays until the name is free,
// and a skipped file that stays whole as the actions left it.
#include <QFile>

#include "actionrun/vl_action_commands.h"
#include "actions/vl_actions.h"
#include "app/commands/file_command_test_support.h"

namespace {

using vlcommandtest::FileCommandTest;
using Kind = vlcommandtest::ScriptedAlerts::Shown::Kind;

std::shared_ptr<VLAction> formatAction(const QString& field, const QString& format) {
    auto action = std::make_shared<VLActionFormatTagField>();
    action->field = field;
    action->format = format;
    return action;
}

// The two roads to the same run: an action group that sets the genre and renames, and a Quick
// Action that renames.
enum class Road { group, quickAction };

class ActionNameUndoTest : public FileCommandTest {
protected:
    // a.mp3 and b.flac in folder ag1, loaded.
    void SetUp() override {
        FileCommandTest::SetUp();
        a_ = copy("mp3-notag.mp3", "ag1/a.mp3");
        b_ = copy("flac-tagged.flac", "ag1/b.flac");
        service().loadFiles({a_, b_}, nullptr, true);
        original_ = {contentOf(a_), contentOf(b_)};
    }

    // Runs the road's command over the files in this order; the files' bytes afterwards, as
    // a act.mp3 and b act.flac.
    void runActions(Road road, const QStringList& order) {
        const auto rename = formatAction("_FILENAME", "%_filename% act");
        std::shared_ptr<UndoableCommand> command;
        if (road == Road::group) {
            auto node = std::make_shared<VLActionGroupsNode>();
            node->type = VLActionGroupsNodeType::action;
            node->title = "Genre and name";
            node->actions.push_back(formatAction("GENRE", "Live")->codable());
            node->actions.push_back(rename->codable());
            command = std::make_shared<ActionGroupsCommand>(service(), recordsOf(order), node,
                                                            &stack_, sheet_, lock_,
                                                            countCompletion(), bookmarks_.get());
        } else {
            command = std::make_shared<QuickActionCommand>(service(), recordsOf(order), rename,
                                                           &stack_, sheet_, lock_,
                                                           countCompletion(), bookmarks_.get());
        }
        runToEnd(command);
        name_ = runner_.undoText();
        ASSERT_TRUE(existsAt(aActed()) && existsAt(bActed()));
        acted_ = {contentOf(aActed()), contentOf(bActed())};
        if (road == Road::group) {
            ASSERT_NE(acted_, original_);
        }
    }
    QString aActed() const { return path("ag1/a act.mp3"); }
    QString bActed() const { return path("ag1/b act.flac"); }
    // Another program's file under a.mp3's old name.
    void takeOldName() { place("ag1/a.mp3", "another program"); }

    // Each file where the model says it is, by its path.
    void expectLoadedAt(const QStringList& files) {
        for (const QString& file : files)
            EXPECT_TRUE(service().index(file).has_value()) << qPrintable(file);
        vlmodeltest::expectInvariants(service());
    }
    void expectOriginals() {
        EXPECT_TRUE(contentOf(a_) == original_[0]);
        EXPECT_TRUE(contentOf(b_) == original_[1]);
        EXPECT_FALSE(existsAt(aActed()) || existsAt(bActed()));
        expectLoadedAt({a_, b_});
    }
    void expectActed() {
        EXPECT_TRUE(contentOf(aActed()) == acted_[0]);
        EXPECT_TRUE(contentOf(bActed()) == acted_[1]);
        expectLoadedAt({aActed(), bActed()});
    }

    QString a_;
    QString b_;
    std::vector<QByteArray> original_;
    std::vector<QByteArray> acted_;
    QString name_;
};

// Undo goes last file first: b.flac goes back, then a.mp3 meets the other program's file. Stop
// or Escape leaves a.mp3 whole as the actions left it, tags and name, and the step offered;
// once the name is free the next Undo brings a.mp3 back, and Redo makes both again.
TEST_F(ActionNameUndoTest, AStoppedUndoAtATakenNameStaysUntilTheNameIsFree) {
    for (const Road road : {Road::group, Road::quickAction}) {
        for (const VLAlertResponse stop : {VLAlertResponse::first, VLAlertResponse::other}) {
            SCOPED_TRACE(road == Road::group ? "group" : "quick action");
            SCOPED_TRACE(stop == VLAlertResponse::first ? "Stop" : "Escape");
            runActions(road, {a_, b_});
            takeOldName();
            alerts_->script(stop);
            undoToEnd();
            ASSERT_EQ(alerts_->shown.size(), 1u);
            const auto& alert = alerts_->shown[0];
            EXPECT_EQ(alert.kind, Kind::batch);
            EXPECT_EQ(alert.thirdTitle, "Rename");
            EXPECT_TRUE(alert.message.contains("already exists")) << qPrintable(alert.message);
            EXPECT_TRUE(contentOf(aActed()) == acted_[0]);
            EXPECT_EQ(contentOf(a_), "another program");
            EXPECT_TRUE(contentOf(b_) == original_[1]);
            expectLoadedAt({aActed(), b_});
            EXPECT_TRUE(runner_.canUndo());
            EXPECT_EQ(runner_.undoText(), name_);
            EXPECT_FALSE(runner_.canRedo());
            EXPECT_EQ(runner_.filesLeftToRestore(), QStringList{aActed()});

            ASSERT_TRUE(QFile::remove(a_));
            undoToEnd();
            EXPECT_EQ(alerts_->shown.size(), 1u);
            expectOriginals();
            EXPECT_FALSE(runner_.canUndo());
            redoToEnd();
            expectActed();
            undoToEnd();
            expectOriginals();
            EXPECT_EQ(alerts_->shown.size(), 1u);
            runner_.clear();
            alerts_->shown.clear();
        }
    }
}

// Rename gives a.mp3 its old tags under a free name next to its old one.
TEST_F(ActionNameUndoTest, RenameAtATakenNameGivesTheFileAFreeNameNextToIt) {
    runActions(Road::group, {a_, b_});
    takeOldName();
    alerts_->script(VLAlertResponse::third);
    undoToEnd();
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_TRUE(contentOf(path("ag1/a 2.mp3")) == original_[0]);
    EXPECT_TRUE(contentOf(b_) == original_[1]);
    EXPECT_EQ(contentOf(a_), "another program");
    expectLoadedAt({path("ag1/a 2.mp3"), b_});
    EXPECT_FALSE(runner_.canUndo());
    redoToEnd();
    expectActed();
}

// Skip leaves a.mp3 as the actions made it, for good: the step counts as undone for it, a note
// names it, and b.flac is back. The redo leaves a.mp3 as it is and makes b.flac's change again;
// the undo after it takes back both once the name is free.
TEST_F(ActionNameUndoTest, SkipAtATakenNameLeavesTheFileAsTheActionsMadeItWithANote) {
    for (const Road road : {Road::group, Road::quickAction}) {
        SCOPED_TRACE(road == Road::group ? "group" : "quick action");
        // a.mp3 last in the list: the undo meets it first, with b.flac still to come.
        runActions(road, {b_, a_});
        takeOldName();
        alerts_->script(VLAlertResponse::second);  // Skip
        undoToEnd();
        ASSERT_EQ(alerts_->shown.size(), 2u);
        EXPECT_TRUE(alerts_->shown[0].skipEnabled);
        const auto& note = alerts_->shown[1];
        EXPECT_EQ(note.kind, Kind::error);
        EXPECT_TRUE(note.message.contains("\"a act.mp3\"") && note.message.contains("\"a.mp3\""))
            << qPrintable(note.message);
        EXPECT_TRUE(contentOf(aActed()) == acted_[0]);
        EXPECT_TRUE(contentOf(b_) == original_[1]);
        expectLoadedAt({aActed(), b_});
        EXPECT_FALSE(runner_.canUndo());
        EXPECT_EQ(runner_.redoText(), name_);

        redoToEnd();
        EXPECT_EQ(alerts_->shown.size(), 2u);
        expectActed();
        ASSERT_TRUE(QFile::remove(a_));
        undoToEnd();
        expectOriginals();
        EXPECT_EQ(alerts_->shown.size(), 2u);
        runner_.clear();
        alerts_->shown.clear();
    }
}

// The redo meets another program's file under the name the actions gave a.mp3: Stop leaves
// a.mp3 whole as the undo left it and, with no file changed, the step on the redo side; once
// the name is free the redo makes both files again.
TEST_F(ActionNameUndoTest, AStoppedRedoAtATakenNameStaysUntilTheNameIsFree) {
    for (const Road road : {Road::group, Road::quickAction}) {
        SCOPED_TRACE(road == Road::group ? "group" : "quick action");
        runActions(road, {a_, b_});
        undoToEnd();
        expectOriginals();
        place("ag1/a act.mp3", "another program");
        alerts_->script(VLAlertResponse::first);  // Stop
        redoToEnd();
        ASSERT_EQ(alerts_->shown.size(), 1u);
        EXPECT_EQ(alerts_->shown[0].thirdTitle, "Rename");
        EXPECT_TRUE(contentOf(a_) == original_[0]);
        EXPECT_TRUE(contentOf(b_) == original_[1]);
        EXPECT_EQ(contentOf(aActed()), "another program");
        EXPECT_TRUE(runner_.canRedo());
        EXPECT_FALSE(runner_.canUndo());

        ASSERT_TRUE(QFile::remove(aActed()));
        redoToEnd();
        expectActed();
        undoToEnd();
        expectOriginals();
        EXPECT_EQ(alerts_->shown.size(), 1u);
        runner_.clear();
        alerts_->shown.clear();
    }
}

}  // namespace
