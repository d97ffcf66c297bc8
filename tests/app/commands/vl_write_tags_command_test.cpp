#include "commands/vl_write_tags_command.h"

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "app/commands/command_test_support.h"
#include "support/lock_holder.h"
#include "support/scoped_env.h"
#include "support/small_disk.h"

namespace {

using vlcommandtest::CommandTest;
using vlcommandtest::RecordingSheet;
using vlcommandtest::ScriptedAlerts;
using Kind = ScriptedAlerts::Shown::Kind;

using vlcommandtest::bytesOf;

// The file's bytes and modification time: what tells that nobody wrote it.
std::pair<QByteArray, std::int64_t> untouchedMark(const QString& path) {
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return {bytesOf(path),
            std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// Whether the alert's text names the cause right after the file's quoted name (no other quoted
// text between them).
bool namesCauseAfter(const QString& message, const QString& path, const QString& cause) {
    const QString name = QStringLiteral("\"%1\"").arg(QFileInfo(path).fileName());
    const qsizetype at = message.indexOf(name);
    const qsizetype causeAt = message.indexOf(cause);
    return at >= 0 && causeAt > at &&
           !message.mid(at + name.size(), causeAt - at - name.size()).contains(u'"');
}

// Something that makes writes to a file fail until it goes: another program's lock, or the
// file made read-only (immutable for root).
struct Refusal {
    const char* name;
    QStringList causes;  // the system may say either
    std::function<std::shared_ptr<void>(const QString& path)> refuse;
};

const std::vector<Refusal>& refusals() {
    static const std::vector<Refusal> all = {
        {"lock",
         {"the file is in use by another program"},
         [](const QString& path) -> std::shared_ptr<void> {
             auto holder = std::make_shared<velora_test::lock_holder>(path.toStdString());
             EXPECT_TRUE(holder->holds());
             return holder;
         }},
        {"read-only",
         {"Operation not permitted", "Permission denied"},
         [](const QString& path) -> std::shared_ptr<void> {
             auto readOnly = std::make_shared<vlmodeltest::ReadOnlyFile>(path);
             EXPECT_TRUE(readOnly->ok());
             return readOnly;
         }},
    };
    return all;
}

bool namesAnyCauseAfter(const QString& message, const QString& path, const QStringList& causes) {
    for (const QString& cause : causes) {
        if (namesCauseAfter(message, path, cause))
            return true;
    }
    return false;
}

class WriteTagsCommandTest : public CommandTest {
protected:
    // Loads files titled "old0", "old1", ... and makes a command that titles them "new0" ...
    std::shared_ptr<WriteTagsCommand> makeCommand(int files, const QString& prefix = "t") {
        QStringList titles;
        for (int i = 0; i < files; ++i) titles.append(QStringLiteral("old%1").arg(i));
        paths_ = loadTitled(titles, prefix);
        std::vector<CVLMetaData> metas = recordsOf(paths_);
        std::vector<CVLMetaData> writes;
        for (std::size_t i = 0; i < metas.size(); ++i) {
            CVLMetaData write;
            write.copy(metas[i]);
            vlbridge::metaSet(write, "TITLE", QStringLiteral("new%1").arg(i));
            writes.push_back(write);
        }
        sheet_ = std::make_shared<RecordingSheet>();
        return std::make_shared<WriteTagsCommand>(service(), metas, writes, &stack_, sheet_, lock_,
                                                  countCompletion(), std::nullopt,
                                                  &bookmarkService_);
    }

    std::shared_ptr<RecordingSheet> sheet_;
};

TEST_F(WriteTagsCommandTest, WritesEveryFileReadsItBackAndRecordsOneStep) {
    auto command = makeCommand(3);
    runToEnd(command);
    EXPECT_EQ(titlesOnDisk(), QStringList({"new0", "new1", "new2"}));
    EXPECT_EQ(modelTitles(), titlesOnDisk());
    // The command's records follow the model's fresh ones.
    EXPECT_EQ(vlbridge::metaGet(command->metas()[2], "TITLE"), "new2");
    EXPECT_EQ(sheet_->begun, std::vector<QString>{"Writing tag data ..."});
    EXPECT_EQ(sheet_->counts, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_FALSE(sheet_->incrementedOffMain);
    EXPECT_EQ(sheet_->ended, 1);
    EXPECT_EQ(stack_.count(), 1);
    EXPECT_EQ(runner_.undoText(), "Write Tag");
    EXPECT_TRUE(alerts_->shown.empty());
}

TEST_F(WriteTagsCommandTest, UndoRedoUndoRestoresTheSameStateWithoutShowingTheSheet) {
    auto command = makeCommand(2);
    runToEnd(command);
    undoToEnd();
    EXPECT_EQ(titlesOnDisk(), QStringList({"old0", "old1"}));
    EXPECT_EQ(modelTitles(), titlesOnDisk());
    redoToEnd();
    EXPECT_EQ(titlesOnDisk(), QStringList({"new0", "new1"}));
    undoToEnd();
    EXPECT_EQ(titlesOnDisk(), QStringList({"old0", "old1"}));
    EXPECT_EQ(modelTitles(), titlesOnDisk());
    // One step throughout; each run counted from 0 again.
    EXPECT_EQ(stack_.count(), 1);
    EXPECT_EQ(stack_.index(), 0);
    EXPECT_EQ(sheet_->ended, 4);
    EXPECT_EQ(sheet_->counts, (std::vector<std::int64_t>{1, 2, 1, 2, 1, 2, 1, 2}));
}

// A run's read-backs reach the list gathered: it publishes the list once at its end and a few
// times a second meanwhile, not once for each file, and every file's read-back shows at the end.
TEST_F(WriteTagsCommandTest, ARunPublishesTheListAFewTimesNotOncePerFile) {
    auto command = makeCommand(30);
    const auto publishedDuring = [this](const std::function<void()>& run) {
        const std::uint64_t before = service().generation();
        QElapsedTimer timer;
        timer.start();
        run();
        const std::uint64_t published = service().generation() - before;
        // Once at the end, and at most once for each quarter of a second the run took.
        EXPECT_LE(published, 1 + std::uint64_t(timer.elapsed() / 250));
        EXPECT_GE(published, 1u);
    };
    publishedDuring([&] { runToEnd(command); });
    EXPECT_EQ(titlesOnDisk().first(), "new0");
    EXPECT_EQ(modelTitles(), titlesOnDisk());
    publishedDuring([&] { undoToEnd(); });
    EXPECT_EQ(titlesOnDisk().last(), "old29");
    EXPECT_EQ(modelTitles(), titlesOnDisk());
}

TEST_F(WriteTagsCommandTest, BusyLockLeavesNoStepAndBusyUndoMovesNothing) {
    auto command = makeCommand(1);
    ASSERT_TRUE(lock_.tryAcquire());  // a load or another command runs
    runner_.run(command);
    vlcommandtest::runUntil([] { return false; }, 200);
    EXPECT_EQ(stack_.count(), 0);
    EXPECT_EQ(completions_, 0);
    EXPECT_TRUE(sheet_->begun.empty());
    EXPECT_EQ(titlesOnDisk(), QStringList({"old0"}));
    EXPECT_EQ(runner_.undoableCommands().size(), 1u);
    lock_.release();

    // A step exists once a run took the lock; while another operation holds the lock, Undo
    // is not offered and asking for it moves nothing.
    auto second = makeCommand(1, "u");
    runToEnd(second);
    ASSERT_TRUE(lock_.tryAcquire());
    EXPECT_FALSE(runner_.canUndo());
    EXPECT_FALSE(runner_.undo());
    EXPECT_EQ(stack_.index(), 1);
    lock_.release();
    EXPECT_TRUE(runner_.canUndo());
    undoToEnd();
    EXPECT_EQ(titlesOnDisk(), QStringList({"old0"}));
}

TEST_F(WriteTagsCommandTest, SkipGoesOnAndKeepsTheFailedFileAndItsRecord) {
    auto command = makeCommand(3);
    velora_test::lock_holder busy(paths_[1].toStdString());
    ASSERT_TRUE(busy.holds());
    const QByteArray before = bytesOf(paths_[1]);
    alerts_->script(VLAlertResponse::second);
    runToEnd(command);
    busy.release();
    EXPECT_EQ(titlesOnDisk(), QStringList({"new0", "old1", "new2"}));
    EXPECT_EQ(modelTitles(), QStringList({"new0", "old1", "new2"}));
    EXPECT_EQ(bytesOf(paths_[1]), before);
    EXPECT_EQ(sheet_->counts, (std::vector<std::int64_t>{1, 2, 3}));
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(alerts_->shown[0].kind, Kind::batch);
    EXPECT_EQ(alerts_->shown[0].thirdTitle, "Retry");
    EXPECT_TRUE(alerts_->shown[0].skipEnabled);
    EXPECT_FALSE(alerts_->shown[0].applyToAllOn);

    // Undo after a partly failed run writes every file's saved copy.
    undoToEnd();
    EXPECT_EQ(titlesOnDisk(), QStringList({"old0", "old1", "old2"}));
}

TEST_F(WriteTagsCommandTest, TheLastFileCannotBeSkippedAndEscapeCountsAsSkip) {
    auto command = makeCommand(2);
    velora_test::lock_holder busy(paths_[1].toStdString());
    alerts_->script(VLAlertResponse::other);
    runToEnd(command);
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_FALSE(alerts_->shown[0].skipEnabled);
    EXPECT_EQ(titlesOnDisk(), QStringList({"new0", "old1"}));
}

TEST_F(WriteTagsCommandTest, SkipForAllAnswersTheRunButTheNextRunAsksAgain) {
    auto command = makeCommand(4);
    velora_test::lock_holder first(paths_[1].toStdString());
    velora_test::lock_holder second(paths_[2].toStdString());
    alerts_->script(VLAlertResponse::second, true);
    runToEnd(command);
    EXPECT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(titlesOnDisk(), QStringList({"new0", "old1", "old2", "new3"}));

    // The undo asks again, without the box on. It takes back only what the run wrote: the
    // skipped files are not touched, so their locks ask nothing.
    first.release();
    second.release();
    velora_test::lock_holder written(paths_[0].toStdString());
    alerts_->script(VLAlertResponse::second);
    undoToEnd();
    ASSERT_EQ(alerts_->shown.size(), 2u);
    EXPECT_FALSE(alerts_->shown[1].applyToAllOn);
    EXPECT_EQ(titlesOnDisk(), QStringList({"new0", "old1", "old2", "old3"}));
}

TEST_F(WriteTagsCommandTest, RetryForAllRetriesOnceWithoutAskingThenAsksWithTheBoxOn) {
    auto command = makeCommand(3);
    // A holder's process keeps the release pipes of the holders made before it: the one let go
    // first is made last.
    velora_test::lock_holder second(paths_[1].toStdString());
    auto first = std::make_unique<velora_test::lock_holder>(paths_[0].toStdString());
    // File 0: Retry for all, which fails again and asks with the box on; the lock goes while
    // the second alert is up, so its Retry succeeds. File 1: retried once without asking, then
    // asked again, and skipped.
    alerts_->script(VLAlertResponse::third, true);
    alerts_->script({VLAlertResponse::third, true, [&] { first.reset(); }});
    alerts_->script(VLAlertResponse::second, false);
    runToEnd(command);
    ASSERT_EQ(alerts_->shown.size(), 3u);
    EXPECT_FALSE(alerts_->shown[0].applyToAllOn);
    EXPECT_TRUE(alerts_->shown[1].applyToAllOn);
    EXPECT_TRUE(alerts_->shown[2].applyToAllOn);
    EXPECT_EQ(titlesOnDisk(), QStringList({"new0", "old1", "new2"}));
}

TEST_F(WriteTagsCommandTest, StopLeavesTheRestUntouchedAndUndoRewritesAllFiles) {
    auto command = makeCommand(5);
    std::vector<QByteArray> before;
    for (const QString& path : paths_) before.push_back(bytesOf(path));
    {
        velora_test::lock_holder busy(paths_[1].toStdString());
        alerts_->script(VLAlertResponse::first);
        runToEnd(command);
    }
    EXPECT_EQ(titlesOnDisk(), QStringList({"new0", "old1", "old2", "old3", "old4"}));
    for (int i = 1; i < 5; ++i) EXPECT_EQ(bytesOf(paths_[i]), before[std::size_t(i)]) << i;
    EXPECT_EQ(sheet_->counts, (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(lock_.isTaken());
    ASSERT_TRUE(runner_.canUndo());
    undoToEnd();
    EXPECT_EQ(titlesOnDisk(), QStringList({"old0", "old1", "old2", "old3", "old4"}));
    EXPECT_EQ(sheet_->counts.size(), 7u);  // the undo counted all five
}

TEST_F(WriteTagsCommandTest, TheFirstRunTellsOnceWhetherItWroteEveryFile) {
    // The first of two files is locked by another writer; the alert's answer decides.
    struct Case {
        const char* name;
        std::optional<VLAlertResponse> answer;  // none: nothing fails
        bool wroteEveryFile;
        QStringList afterRedo;  // redo writes again only the files the first run wrote
    };
    const Case cases[] = {
        {"nothing fails", std::nullopt, true, {"new0", "new1"}},
        {"skip", VLAlertResponse::second, false, {"old0", "new1"}},
        {"stop", VLAlertResponse::first, false, {"old0", "old1"}},
        {"retry after the lock went", VLAlertResponse::third, true, {"new0", "new1"}},
    };
    int prefix = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto command = makeCommand(2, QStringLiteral("p%1_").arg(prefix++));
        std::vector<bool> told;
        command->setFirstRunHandler([&](bool wroteEveryFile) {
            EXPECT_EQ(completions_, 1) << "after the completion handler";
            told.push_back(wroteEveryFile);
        });
        completions_ = 0;
        auto busy = std::make_unique<velora_test::lock_holder>(paths_[0].toStdString());
        if (!c.answer)
            busy.reset();
        else
            alerts_->script({*c.answer, false, [&] { busy.reset(); }});
        runToEnd(command);
        EXPECT_EQ(told, std::vector<bool>{c.wroteEveryFile});
        EXPECT_EQ(command->wroteEveryFile(), c.wroteEveryFile);
        // Undo and redo tell nobody.
        undoToEnd();
        redoToEnd();
        EXPECT_EQ(titlesOnDisk(), c.afterRedo);
        EXPECT_TRUE(command->wroteEveryFile());
        EXPECT_EQ(told.size(), 1u);
    }
}

TEST_F(WriteTagsCommandTest, AFileWithoutAccessIsLoggedAndAsked) {
    CVLMetaData refused;
    vlbridge::infoSetFolderpath(refused, "/");
    vlbridge::infoSetFilename(refused, "Volumes");
    sheet_ = std::make_shared<RecordingSheet>();
    auto command = std::make_shared<WriteTagsCommand>(
        service(), std::vector<CVLMetaData>{refused}, std::vector<CVLMetaData>{CVLMetaData()},
        &stack_, sheet_, lock_, countCompletion(), std::nullopt, &bookmarkService_);
    vlcommandtest::DefaultLogCapture capture;
    alerts_->script(VLAlertResponse::first);
    runToEnd(command);
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(alerts_->shown[0].message, "Cannot access file \"/Volumes\" via secure bookmark");
    const auto lines = vlcommandtest::DefaultLogCapture::taken();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].second, "Cannot access write file file:///Volumes via secure bookmark");
    EXPECT_TRUE(
        lines[1].second.startsWith("Cannot access file \"/Volumes\" via secure bookmark ("));
}

TEST_F(WriteTagsCommandTest, ToolAndCdecComeFromTheModelRecordEvenWhenAbsent) {
    auto command = makeCommand(1);
    runToEnd(command);
    QStringList names;
    const CVLMetaData& written = command->metasWrite()[0];
    for (std::uint64_t i = 0; i < written.infoGetCount(); ++i)
        names.append(QString::fromStdString(written.infoEnumName(i).value_or("")));
    EXPECT_TRUE(names.contains("tool"));
    EXPECT_TRUE(names.contains("cdec"));
    EXPECT_EQ(vlbridge::infoGet(written, "tool"), vlbridge::infoGet(command->metas()[0], "tool"));
}

TEST_F(WriteTagsCommandTest, FullDiskLeavesEveryFileWhole) {
    velora_test::small_disk disk(2 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    // Two tagged files on a full disk: neither write finds room, and both files stay as they
    // were, with no temporary file left; with room again, redo writes them.
    QStringList paths;
    for (const char* name : {"a.mp3", "b.mp3"}) {
        const QString path = QString::fromStdString(disk.file(name));
        ASSERT_TRUE(QFile::copy(vlmodeltest::fixture("mp3-id3v24.mp3"), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        paths.append(path);
    }
    service().loadFiles(paths, nullptr, true);
    paths_ = paths;
    const QString original = titleOnDisk(paths[1]);
    std::vector<CVLMetaData> metas = recordsOf(paths);
    std::vector<CVLMetaData> writes;
    for (std::size_t i = 0; i < metas.size(); ++i) {
        CVLMetaData write;
        write.copy(metas[i]);
        vlbridge::metaSet(write, "TITLE", QStringLiteral("new%1").arg(i));
        writes.push_back(write);
    }
    vlbridge::metaSet(writes[1], "COMMENT", QString(64 * 1024, QChar(u'x')));
    disk.fill();
    const QByteArray before = bytesOf(paths[0]);
    sheet_ = std::make_shared<RecordingSheet>();
    auto command =
        std::make_shared<WriteTagsCommand>(service(), metas, writes, &stack_, sheet_, lock_,
                                           countCompletion(), std::nullopt, &bookmarkService_);
    alerts_->script(VLAlertResponse::second);  // Skip the first
    alerts_->script(VLAlertResponse::first);   // the last cannot be skipped: Stop
    runToEnd(command);
    ASSERT_EQ(alerts_->shown.size(), 2u);
    EXPECT_TRUE(alerts_->shown[0].skipEnabled);
    EXPECT_FALSE(alerts_->shown[1].skipEnabled);
    EXPECT_EQ(bytesOf(paths[0]), before);
    EXPECT_EQ(bytesOf(paths[1]), before);
    EXPECT_EQ(modelTitles(), QStringList({original, original}));
    EXPECT_EQ(disk.entries().size(), 2u) << "no temporary file left behind";

    // Nothing reached the files: undo and redo leave them alone.
    disk.make_room();
    undoToEnd();
    redoToEnd();
    EXPECT_EQ(bytesOf(paths[0]), before);
    EXPECT_EQ(bytesOf(paths[1]), before);
    EXPECT_EQ(disk.entries().size(), 2u);
}

// A file the engine cannot read when the save reaches it is never written: an empty file, one
// cut inside its tag, an MP4 whose first item claims 16 MiB inside its item list. Each is named
// in the write alert with its cause and kept byte for byte, and the save goes on with the others.
// A file that could not be read at its load but was repaired since is written.
TEST_F(WriteTagsCommandTest, FilesTheEngineCannotReadAreNeverWritten) {
    const QByteArray tagged = bytesOf(vlmodeltest::fixture("mp3-id3v24.mp3"));
    const QStringList unreadable = {
        place("zero.mp3"),
        place("cut.mp3", tagged.left(800)),
        copy("damaged/mp4-ilst-item-past-list.m4a", "items.m4a"),
    };
    const QString repaired = place("repaired.mp3");
    paths_ = QStringList{copy("mp3-id3v24.mp3", "a.mp3")} + unreadable +
             QStringList{repaired, copy("mp3-notag.mp3", "z.mp3")};
    service().loadFiles(paths_, nullptr, true);
    ASSERT_TRUE(QFile::remove(repaired));
    ASSERT_TRUE(QFile::copy(vlmodeltest::fixture("mp3-notag.mp3"), repaired));
    QFile::setPermissions(repaired, QFile::ReadOwner | QFile::WriteOwner);
    std::vector<std::pair<QByteArray, std::int64_t>> before;
    for (const QString& path : unreadable) before.push_back(untouchedMark(path));

    std::vector<CVLMetaData> metas = recordsOf(paths_);
    std::vector<CVLMetaData> writes;
    for (const CVLMetaData& meta : metas) {
        CVLMetaData write;
        write.copy(meta);
        vlbridge::metaSet(write, "TITLE", QStringLiteral("Saved"));
        writes.push_back(write);
    }
    sheet_ = std::make_shared<RecordingSheet>();
    auto command =
        std::make_shared<WriteTagsCommand>(service(), metas, writes, &stack_, sheet_, lock_,
                                           countCompletion(), std::nullopt, &bookmarkService_);
    for (int i = 0; i < 3; ++i) alerts_->script(VLAlertResponse::second);  // Skip
    runToEnd(command);

    ASSERT_EQ(alerts_->shown.size(), 3u);
    for (qsizetype i = 0; i < unreadable.size(); ++i) {
        SCOPED_TRACE(qPrintable(unreadable[i]));
        EXPECT_EQ(alerts_->shown[i].kind, Kind::batch);
        EXPECT_TRUE(alerts_->shown[i].message.startsWith("Cannot write tags to file"));
        EXPECT_TRUE(namesCauseAfter(alerts_->shown[i].message, unreadable[i],
                                    "the file is damaged or not in the format its name gives"))
            << qPrintable(alerts_->shown[i].message);
        EXPECT_EQ(untouchedMark(unreadable[i]), before[i]);
    }
    EXPECT_EQ(titleOnDisk(paths_[0]), "Saved");
    EXPECT_EQ(titleOnDisk(repaired), "Saved");
    EXPECT_EQ(titleOnDisk(paths_.last()), "Saved");
}

// The temporary folder refuses the bytes kept for an exact undo (full): the file is not written,
// and the alert names the file, the folder and the cause. Retry once there is room writes it, and
// its undo gives the files back byte for byte. An undo asks alike and, skipped, stays undoable.
TEST_F(WriteTagsCommandTest, AFullTemporaryFolderHoldsTheWriteBackUntilThereIsRoom) {
    velora_test::small_disk disk(1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    const velora_test::scoped_env tmpdir("TMPDIR", disk.path());
    // Tag bytes too large to be kept in memory: a long comment.
    QStringList files;
    for (int i = 0; i < 2; ++i) {
        const QString file = copy("mp3-notag.mp3", QStringLiteral("k%1.mp3").arg(i));
        CVLMetaData meta;
        vlbridge::metaSet(meta, "TITLE", QStringLiteral("old%1").arg(i));
        vlbridge::metaSet(meta, "COMMENT", QString(100 * 1024, QChar(u'c')));
        service().writeTags(file, 0, meta);
        files.append(file);
    }
    service().loadFiles(files, nullptr, true);
    paths_ = files;
    const std::vector<QByteArray> before = {bytesOf(files[0]), bytesOf(files[1])};
    std::vector<CVLMetaData> metas = recordsOf(files);
    std::vector<CVLMetaData> writes;
    for (std::size_t i = 0; i < metas.size(); ++i) {
        CVLMetaData write;
        write.copy(metas[i]);
        vlbridge::metaSet(write, "TITLE", QStringLiteral("new%1").arg(i));
        writes.push_back(write);
    }
    sheet_ = std::make_shared<RecordingSheet>();
    auto command =
        std::make_shared<WriteTagsCommand>(service(), metas, writes, &stack_, sheet_, lock_,
                                           countCompletion(), std::nullopt, &bookmarkService_);
    disk.fill();
    QByteArray whileAsked;
    alerts_->script({VLAlertResponse::third, false, [&] {
                         whileAsked = bytesOf(files[0]);
                         disk.make_room();
                     }});
    runToEnd(command);
    ASSERT_EQ(alerts_->shown.size(), 1u);
    const ScriptedAlerts::Shown& alert = alerts_->shown[0];
    EXPECT_EQ(alert.kind, Kind::batch);
    EXPECT_EQ(alert.thirdTitle, "Retry");
    EXPECT_TRUE(alert.skipEnabled);
    EXPECT_TRUE(alert.message.contains("\"k0.mp3\"")) << qPrintable(alert.message);
    EXPECT_TRUE(alert.message.contains(QString::fromStdString(disk.path())))
        << qPrintable(alert.message);
    EXPECT_TRUE(alert.message.contains("No space left on device")) << qPrintable(alert.message);
    EXPECT_EQ(whileAsked, before[0]) << "the file is not written while its undo cannot be kept";
    EXPECT_EQ(titlesOnDisk(), QStringList({"new0", "new1"}));

    // The undo keeps what it changes too: refused, skipped, then done once there is room.
    disk.fill();
    alerts_->script({VLAlertResponse::second, false, [&] { disk.make_room(); }});
    undoToEnd();
    ASSERT_EQ(alerts_->shown.size(), 2u);
    EXPECT_TRUE(alerts_->shown[1].message.contains("No space left on device"));
    EXPECT_EQ(titlesOnDisk(), QStringList({"new0", "old1"}));
    EXPECT_TRUE(runner_.canUndo());
    undoToEnd();
    EXPECT_EQ(bytesOf(files[0]), before[0]);
    EXPECT_EQ(bytesOf(files[1]), before[1]);
    EXPECT_EQ(alerts_->shown.size(), 2u);
    runner_.clear();  // the kept bytes go before the disk does
    command.reset();
}

TEST_F(WriteTagsCommandTest, ARefusedUndoSaysWhyAndStaysUndoableUntilEveryFileIsBack) {
    int round = 0;
    for (const Refusal& refusal : refusals()) {
        SCOPED_TRACE(refusal.name);
        runner_.clear();
        alerts_->shown.clear();
        auto command = makeCommand(3, QStringLiteral("r%1_").arg(round++));
        runToEnd(command);
        std::shared_ptr<void> refused = refusal.refuse(paths_[1]);
        const QByteArray written = bytesOf(paths_[1]);

        // Skip: the other files are restored, this one is left as the command wrote it.
        alerts_->script(VLAlertResponse::second);
        undoToEnd();
        ASSERT_EQ(alerts_->shown.size(), 1u);
        const ScriptedAlerts::Shown& alert = alerts_->shown[0];
        EXPECT_EQ(alert.kind, Kind::batch);
        EXPECT_EQ(alert.thirdTitle, "Retry");
        EXPECT_TRUE(alert.skipEnabled);
        EXPECT_TRUE(namesAnyCauseAfter(alert.message, paths_[1], refusal.causes))
            << qPrintable(alert.message);
        EXPECT_EQ(titlesOnDisk(), QStringList({"old0", "new1", "old2"}));
        EXPECT_EQ(modelTitles(), titlesOnDisk());
        EXPECT_EQ(bytesOf(paths_[1]), written);
        EXPECT_TRUE(runner_.canUndo());
        EXPECT_EQ(runner_.undoText(), "Write Tag");
        // Half undone, the step offers its own Redo too, for the files taken back.
        EXPECT_TRUE(runner_.canRedo());
        EXPECT_EQ(runner_.redoText(), "Write Tag");

        // Undo again: still refused, then Retry once the cause is gone restores the file, and
        // only it.
        const auto first = untouchedMark(paths_[0]);
        const auto last = untouchedMark(paths_[2]);
        alerts_->script({VLAlertResponse::third, false, [&] { refused.reset(); }});
        undoToEnd();
        ASSERT_EQ(alerts_->shown.size(), 2u);
        EXPECT_TRUE(namesAnyCauseAfter(alerts_->shown[1].message, paths_[1], refusal.causes));
        EXPECT_EQ(titlesOnDisk(), QStringList({"old0", "old1", "old2"}));
        EXPECT_EQ(modelTitles(), titlesOnDisk());
        EXPECT_EQ(untouchedMark(paths_[0]), first);
        EXPECT_EQ(untouchedMark(paths_[2]), last);
        EXPECT_FALSE(runner_.canUndo());
        EXPECT_EQ(runner_.redoText(), "Write Tag");
        redoToEnd();
        EXPECT_EQ(titlesOnDisk(), QStringList({"new0", "new1", "new2"}));
    }
}

TEST_F(WriteTagsCommandTest, AnUndoStoppedAtARefusedFileComesBackUnderALaterCommand) {
    auto command = makeCommand(3);
    runToEnd(command);
    const QStringList first = paths_;
    auto busy = std::make_unique<velora_test::lock_holder>(first[0].toStdString());
    alerts_->script(VLAlertResponse::first);  // Stop: no later file is touched
    undoToEnd();
    busy.reset();
    EXPECT_EQ(titlesOnDisk(), QStringList({"new0", "new1", "new2"}));
    EXPECT_EQ(stack_.index(), 1);

    // A later command goes on top; undoing it offers the first again, which restores its files.
    auto later = makeCommand(1, "u");
    runToEnd(later);
    EXPECT_EQ(stack_.count(), 2);
    undoToEnd();
    EXPECT_EQ(titlesOnDisk(), QStringList({"old0"}));
    EXPECT_TRUE(runner_.canUndo());
    EXPECT_EQ(runner_.undoText(), "Write Tag");
    paths_ = first;
    EXPECT_EQ(titlesOnDisk(), QStringList({"new0", "new1", "new2"}));
    undoToEnd();
    EXPECT_EQ(titlesOnDisk(), QStringList({"old0", "old1", "old2"}));
    EXPECT_EQ(modelTitles(), titlesOnDisk());
    EXPECT_EQ(stack_.index(), 0);
    EXPECT_EQ(alerts_->shown.size(), 1u);
}

TEST_F(WriteTagsCommandTest, PendingCoverSettingsApplyToExecuteAndRedoAndAreClearedOnce) {
    QStringList paths = {copy("mp3-id3v24.mp3", "c.mp3")};
    service().loadFiles(paths, nullptr, true);
    paths_ = paths;
    std::vector<CVLMetaData> metas = recordsOf(paths);
    ASSERT_GT(metas[0].metaGetCoverCount(), 0u) << "the fixture should hold a cover";
    CVLMetaData write;
    write.copy(metas[0]);
    VLCoverSettings settings;
    settings.description = QStringLiteral("from the panel");
    service().setCommonCoverDescription(settings.description);
    sheet_ = std::make_shared<RecordingSheet>();
    auto command = std::make_shared<WriteTagsCommand>(
        service(), metas, std::vector<CVLMetaData>{write}, &stack_, sheet_, lock_,
        countCompletion(), service().pendingCoverSettings(), &bookmarkService_);
    const auto coverDescription = [&] {
        const CVLMetaData record = *service().meta(0);
        return QString::fromStdString(record.metaGetCover(0).Description().value_or(""));
    };
    const QString original = coverDescription();
    ASSERT_NE(original, "from the panel");

    runToEnd(command);
    EXPECT_EQ(coverDescription(), "from the panel");
    EXPECT_TRUE(service().pendingCoverSettings().isEmpty());
    // The record handed in is not changed by the settings.
    EXPECT_EQ(QString::fromStdString(write.metaGetCover(0).Description().value_or("")), original);

    // Settings the panel set meanwhile survive the undo and the redo.
    service().setCommonCoverDescription(QStringLiteral("later"));
    undoToEnd();
    EXPECT_EQ(coverDescription(), original);
    redoToEnd();
    EXPECT_EQ(coverDescription(), "from the panel");
    EXPECT_EQ(service().pendingCoverSettings().description, QStringLiteral("later"));
}

}  // namespace
