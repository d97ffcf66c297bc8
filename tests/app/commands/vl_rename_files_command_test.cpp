#include "commands/vl_rename_files_command.h"

#include "app/commands/file_command_test_support.h"
#include "format/vl_formatter_service.h"

namespace {

using vlcommandtest::FileCommandTest;
using vlfileopstest::ReadOnlyFolder;
using Shown = vlcommandtest::ScriptedAlerts::Shown;

class RenameFilesCommandTest : public FileCommandTest {
protected:
    std::shared_ptr<RenameFilesCommand> makeCommand(const QStringList& paths,
                                                    const QString& format) {
        return std::make_shared<RenameFilesCommand>(
            service(), recordsOf(paths), format, &stack_, sheet_, lock_, countCompletion(),
            VLConverterService(VLFormatterService::shared(), preferences()), *bookmarks_);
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
    EXPECT_TRUE(namesIn(path("Sub")).isEmpty());  // the folder left empty stays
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
    // Its only file is the last one: Skip is offered disabled, the answer still skips.
    ASSERT_EQ(alerts_->shown.size(), 1u);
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

}  // namespace
