// A file that no longer exists (moved to the Trash, deleted) never holds the history: the undo or
// redo that meets it offers Skip even for the last file, Skip counts the step as done for it and
// a note names it, and the older steps pass it without asking. A file that exists but is refused
// keeps its step.
#include <QDir>
#include <QFile>

#include "actionrun/vl_action_commands.h"
#include "actions/vl_actions.h"
#include "app/commands/command_test_support.h"
#include "commands/vl_remove_tags_command.h"
#include "commands/vl_write_tags_command.h"
#include "support/lock_holder.h"

namespace {

using vlcommandtest::CommandTest;
using vlcommandtest::RecordingSheet;
using Kind = vlcommandtest::ScriptedAlerts::Shown::Kind;

using vlcommandtest::bytesOf;

class GoneFileUndoTest : public CommandTest {
protected:
    // An MP3, a FLAC and a WAV, loaded in this order.
    void loadThreeKinds(const QString& folder) {
        paths_ = {copy("mp3-id3v24.mp3", folder + "/a.mp3"),
                  copy("flac-tagged.flac", folder + "/b.flac"),
                  copy("wav-id3.wav", folder + "/c.wav")};
        service().loadFiles(paths_, nullptr, true);
    }
    // One save of the field to every loaded file of paths_ that is still listed.
    void save(const char* field, const QString& value) {
        QStringList listed;
        for (const QString& path : paths_) {
            if (service().index(path))
                listed.append(path);
        }
        std::vector<CVLMetaData> metas = recordsOf(listed);
        std::vector<CVLMetaData> writes;
        for (const CVLMetaData& meta : metas) {
            CVLMetaData write;
            write.copy(meta);
            vlbridge::metaSet(write, field, value);
            writes.push_back(write);
        }
        runToEnd(std::make_shared<WriteTagsCommand>(
            service(), metas, writes, &stack_, std::make_shared<RecordingSheet>(), lock_,
            countCompletion(), std::nullopt, &bookmarkService_));
    }
    std::vector<QByteArray> bytesNow() const {
        std::vector<QByteArray> bytes;
        for (const QString& path : paths_) bytes.push_back(bytesOf(path));
        return bytes;
    }
    // The files' bytes but the one at `gone`.
    std::vector<QByteArray> others(std::vector<QByteArray> bytes, std::size_t gone) const {
        bytes.erase(bytes.begin() + std::ptrdiff_t(gone));
        return bytes;
    }
    // Moves the file out of the list and to a trash folder as Move to Trash does, or deletes it
    // as another program would.
    void makeGone(std::size_t index, bool byProgram) {
        const QString path = paths_[int(index)];
        if (byProgram) {
            service().removeMetas({*service().index(path)});
            QDir().mkpath(folder_.filePath("Trash"));
            ASSERT_TRUE(QFile::rename(
                path, folder_.filePath("Trash/") + QString::number(qHash(path)) + ".gone"));
        } else {
            ASSERT_TRUE(QFile::remove(path));
        }
    }
};

TEST_F(GoneFileUndoTest, AGoneFileIsPassedAndTheOlderStepsStillUndoAndRedo) {
    struct Case {
        const char* name;
        std::size_t gone;
        bool byProgram;
    };
    const Case cases[] = {{"trashed, last", 2, true},
                          {"trashed, in the middle", 1, true},
                          {"deleted by another program, last", 2, false},
                          {"deleted by another program, in the middle", 1, false}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner_.clear();
        service().removeAll();
        alerts_->shown.clear();
        loadThreeKinds(QStringLiteral("round%1").arg(round++));
        const std::vector<QByteArray> original = bytesNow();
        save("ALBUM", "A");
        const std::vector<QByteArray> afterFirst = bytesNow();
        save("COMMENT", "C");
        const std::vector<QByteArray> afterSecond = bytesNow();
        ASSERT_NE(afterFirst, original);
        ASSERT_NE(afterSecond, afterFirst);
        makeGone(c.gone, c.byProgram);
        const QString name = QFileInfo(paths_[int(c.gone)]).fileName();

        // Skip is offered for the gone file, wherever it stands; the note names it.
        alerts_->script(VLAlertResponse::second);
        undoToEnd();
        ASSERT_EQ(alerts_->shown.size(), 2u);
        EXPECT_EQ(alerts_->shown[0].kind, Kind::batch);
        EXPECT_TRUE(alerts_->shown[0].skipEnabled);
        EXPECT_TRUE(alerts_->shown[0].message.contains(name))
            << qPrintable(alerts_->shown[0].message);
        EXPECT_EQ(alerts_->shown[1].kind, Kind::error);
        EXPECT_EQ(alerts_->shown[1].message,
                  QStringLiteral("\"%1\" is gone; its change could not be taken back.").arg(name));
        EXPECT_EQ(others(bytesNow(), c.gone), others(afterFirst, c.gone));
        EXPECT_TRUE(runner_.filesLeftToRestore().isEmpty());
        EXPECT_EQ(stack_.index(), 1);

        // The older step passes it without asking and takes the others back.
        undoToEnd();
        EXPECT_EQ(alerts_->shown.size(), 2u);
        EXPECT_EQ(others(bytesNow(), c.gone), others(original, c.gone));
        EXPECT_FALSE(runner_.canUndo());
        EXPECT_TRUE(runner_.filesLeftToRestore().isEmpty());

        // Redo makes both steps again for the others.
        redoToEnd();
        redoToEnd();
        EXPECT_EQ(alerts_->shown.size(), 2u);
        EXPECT_EQ(others(bytesNow(), c.gone), others(afterSecond, c.gone));
    }
}

TEST_F(GoneFileUndoTest, ARedoThatMeetsAGoneLastFileOffersSkipAndNamesIt) {
    loadThreeKinds("redo");
    save("ALBUM", "A");
    save("COMMENT", "C");
    undoToEnd();
    undoToEnd();
    const std::vector<QByteArray> original = bytesNow();
    makeGone(2, true);

    alerts_->script(VLAlertResponse::second);
    redoToEnd();
    ASSERT_EQ(alerts_->shown.size(), 2u);
    EXPECT_TRUE(alerts_->shown[0].skipEnabled);
    EXPECT_EQ(alerts_->shown[1].message,
              QStringLiteral("\"c.wav\" is gone; its change could not be made again."));
    redoToEnd();  // the next step passes it without asking
    EXPECT_EQ(alerts_->shown.size(), 2u);
    EXPECT_NE(others(bytesNow(), 2), others(original, 2));
    undoToEnd();
    undoToEnd();
    EXPECT_EQ(alerts_->shown.size(), 2u);
    EXPECT_EQ(others(bytesNow(), 2), others(original, 2));
}

TEST_F(GoneFileUndoTest, ALockedLastFileKeepsTheStepAndCannotBeSkipped) {
    loadThreeKinds("locked");
    const std::vector<QByteArray> original = bytesNow();
    save("ALBUM", "A");
    const std::vector<QByteArray> written = bytesNow();
    auto busy = std::make_unique<velora_test::lock_holder>(paths_[2].toStdString());
    alerts_->script(VLAlertResponse::first);  // Stop: Skip is not offered for the last file
    undoToEnd();
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_FALSE(alerts_->shown[0].skipEnabled);
    EXPECT_EQ(bytesNow()[2], written[2]);
    EXPECT_EQ(runner_.filesLeftToRestore(), QStringList{paths_[2]});
    EXPECT_TRUE(runner_.canUndo());
    busy.reset();
    undoToEnd();
    EXPECT_EQ(bytesNow(), original);
    EXPECT_EQ(alerts_->shown.size(), 1u);
}

TEST_F(GoneFileUndoTest, RemoveTagsPassesAGoneFileToo) {
    loadThreeKinds("remove");
    const std::vector<QByteArray> original = bytesNow();
    runToEnd(std::make_shared<RemoveTagsCommand>(service(), recordsOf(paths_), &stack_,
                                                 std::make_shared<RecordingSheet>(), lock_,
                                                 countCompletion(), &bookmarkService_));
    makeGone(2, false);
    alerts_->script(VLAlertResponse::second);
    undoToEnd();
    ASSERT_EQ(alerts_->shown.size(), 2u);
    EXPECT_TRUE(alerts_->shown[0].skipEnabled);
    EXPECT_EQ(alerts_->shown[1].message,
              QStringLiteral("\"c.wav\" is gone; its change could not be taken back."));
    EXPECT_EQ(others(bytesNow(), 2), others(original, 2));
    EXPECT_FALSE(runner_.canUndo());
    EXPECT_TRUE(runner_.filesLeftToRestore().isEmpty());
}

TEST_F(GoneFileUndoTest, AnActionsUndoPassesAGoneFileToo) {
    loadThreeKinds("action");
    const std::vector<QByteArray> original = bytesNow();
    auto formatField = std::make_shared<VLActionFormatTagField>();
    formatField->field = "COMMENT";
    formatField->format = "%title%";
    runToEnd(std::make_shared<QuickActionCommand>(service(), recordsOf(paths_), formatField,
                                                  &stack_, std::make_shared<RecordingSheet>(),
                                                  lock_, countCompletion(), &bookmarkService_));
    ASSERT_NE(bytesNow()[1], original[1]);
    // The undo walks the files last first: the first file is the last it asks about.
    makeGone(0, false);
    alerts_->script(VLAlertResponse::second);
    undoToEnd();
    ASSERT_EQ(alerts_->shown.size(), 2u);
    EXPECT_TRUE(alerts_->shown[0].skipEnabled);
    EXPECT_EQ(alerts_->shown[1].message,
              QStringLiteral("\"a.mp3\" is gone; its change could not be taken back."));
    EXPECT_EQ(others(bytesNow(), 0), others(original, 0));
    EXPECT_FALSE(runner_.canUndo());
    EXPECT_TRUE(runner_.filesLeftToRestore().isEmpty());
}

}  // namespace
