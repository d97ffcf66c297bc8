// A song with more than one name (hard links) saved, undone and redone through the commands: its
// new version is written into the song itself, which is never left holding part of it. A full
// disk refuses the step with the song as it was, and the alert names the cause; a write that
// fails part-way is finished from the kept new version by Retry, or by the next opening of its
// folder, before anything else is written into the song.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/commands/command_test_support.h"
#include "app/shell/recording_load_host.h"
#include "app/shell/shell_test_support.h"
#include "commands/vl_write_tags_command.h"
#include "core/in_place_copy.h"
#include "model/vl_progress.h"
#include "shell/vl_file_loader.h"
#include "support/small_disk.h"
#include "support/song_write_faults.h"

namespace {

using vlcommandtest::bytesOf;
using vlcommandtest::CommandTest;
using vlcommandtest::RecordingSheet;

ino_t inodeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

class LinkedSongTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        sheet_ = std::make_shared<RecordingSheet>();
    }

    // The song from the fixture in `folder`, with a second name in its subfolder "links".
    QString linkedSong(const QString& folder, const char* fixtureName) {
        const QString suffix = QFileInfo(fixtureName).suffix();
        EXPECT_TRUE(QDir().mkpath(folder + "/links"));
        const QString song = folder + "/song." + suffix;
        EXPECT_TRUE(QFile::copy(vlmodeltest::fixture(fixtureName), song));
        QFile::setPermissions(song, QFile::ReadOwner | QFile::WriteOwner);
        secondName_ = folder + "/links/song-2." + suffix;
        EXPECT_EQ(
            ::link(QFile::encodeName(song).constData(), QFile::encodeName(secondName_).constData()),
            0);
        return song;
    }

    std::shared_ptr<UndoableCommand> commentSave(const QString& song, const QString& comment) {
        const std::vector<CVLMetaData> metas = recordsOf({song});
        CVLMetaData edited;
        edited.copy(metas.front());
        vlbridge::metaSet(edited, "COMMENT", comment);
        return std::make_shared<WriteTagsCommand>(service(), metas, std::vector{edited}, &stack_,
                                                  sheet_, lock_, countCompletion(), std::nullopt,
                                                  &bookmarkService_);
    }

    ::testing::AssertionResult oneFile(const QString& song) {
        if (inodeOf(song) == 0 || inodeOf(song) != inodeOf(secondName_))
            return ::testing::AssertionFailure() << "the two names are not one file";
        return ::testing::AssertionSuccess();
    }

    QStringList entriesOf(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::shared_ptr<RecordingSheet> sheet_;
    QString secondName_;
};

// The alert of a write into `song` that failed part-way: its cause, and where the new version is
// kept, which it answers.
QString keptVersionNamed(const QString& alert, const QString& song) {
    const QString marker = QStringLiteral("its new version is kept at \"");
    const qsizetype at = alert.indexOf(marker);
    const QString kept = at < 0 ? QString() : alert.mid(at + marker.size()).section(u'"', 0, 0);
    EXPECT_EQ(alert, QStringLiteral("Cannot write tags to file \"%1\" (Input/output error; the "
                                    "file could not be written completely; its new version is "
                                    "kept at \"%2\") in folder \"%3\"")
                         .arg(QFileInfo(song).fileName(), kept,
                              QFileInfo(QFileInfo(song).path()).fileName()));
    return kept;
}

// A save whose write into the song fails part-way (an I/O error after its new bytes beyond the
// old end and its first write in place): the alert names the cause and the kept new version,
// and the song holds part of it. Retry once writing works finishes the song from that version;
// Stop leaves it, and the next opening of its folder finishes it. Either way the song then holds
// exactly its new version, under both names, and nothing is left beside it.
TEST_F(LinkedSongTest, AWriteThatFailsPartWayIsFinishedFromItsKeptNewVersion) {
    for (const char* fixtureName : {"flac-nopadding.flac", "mp3-id3v2-id3v1.mp3"}) {
        for (const bool retry : {true, false}) {
            SCOPED_TRACE(std::string(fixtureName) + (retry ? ", Retry" : ", Stop"));
            const QString folder = path(QStringLiteral("music-") + QFileInfo(fixtureName).suffix() +
                                        (retry ? "-retry" : "-stop"));
            const QString song = linkedSong(folder, fixtureName);
            const QByteArray before = bytesOf(song);
            service().loadFiles({song}, nullptr, true);

            QString kept;
            QByteArray newVersion;
            QByteArray cut;
            alerts_->script({retry ? VLAlertResponse::third : VLAlertResponse::first, false, [&] {
                                 kept = keptVersionNamed(alerts_->shown.back().message, song);
                                 newVersion = bytesOf(kept);
                                 cut = bytesOf(song);
                                 if (retry)
                                     in_place_copy::testing::set_write(nullptr);
                             }});
            {
                velora_test::song_writes_until_failure = 2;
                const velora_test::scoped_song_writes failing(velora_test::failing_write);
                runToEnd(commentSave(song, QString(1300, QChar(u'c'))));
            }
            ASSERT_EQ(alerts_->shown.size(), 1u);
            EXPECT_FALSE(newVersion.isEmpty());
            EXPECT_NE(cut, before);
            EXPECT_NE(cut, newVersion);
            if (!retry) {
                EXPECT_EQ(bytesOf(secondName_), cut);
                EXPECT_EQ(entriesOf(folder).size(),
                          4);  // the song, links, the kept folder, its marker
                VLMetadataService::enumerateFolder({folder}, nullptr);
            }
            EXPECT_EQ(bytesOf(song), newVersion);
            EXPECT_EQ(bytesOf(secondName_), newVersion);
            EXPECT_TRUE(oneFile(song));
            EXPECT_EQ(entriesOf(folder), QStringList({"links", QFileInfo(song).fileName()}));
            alerts_->shown.clear();
            runner_.clear();
            service().removeAll();
        }
    }
}

// A save whose write into the song failed part-way and was stopped; then another program appends
// to the song. Opening its folder keeps the song as the other program made it and the new
// version where it is, and tells the user so once: a second opening while nothing changed
// tells nothing more.
TEST_F(LinkedSongTest, OpeningTheFolderTellsOfANewVersionKeptForASongAnotherProgramChanged) {
    const QString folder = path(QStringLiteral("music"));
    const QString song = linkedSong(folder, "flac-nopadding.flac");
    service().loadFiles({song}, nullptr, true);
    QString kept;
    alerts_->script({VLAlertResponse::first, false,
                     [&] { kept = keptVersionNamed(alerts_->shown.back().message, song); }});
    {
        velora_test::song_writes_until_failure = 2;
        const velora_test::scoped_song_writes failing(velora_test::failing_write);
        runToEnd(commentSave(song, QString(1300, QChar(u'c'))));
    }
    const QByteArray newVersion = bytesOf(kept);
    ASSERT_FALSE(newVersion.isEmpty());
    QFile other(song);
    ASSERT_TRUE(other.open(QIODevice::Append));
    other.write(QByteArray("TAGOther program").leftJustified(128, '\0'));
    other.close();
    const QByteArray changed = bytesOf(song);
    alerts_->shown.clear();
    runner_.clear();

    vlshelltest::RecordingHost host;
    VLFileLoader loader(host, service(), preferences(), bookmarkService_);
    const auto open = [&] {
        ASSERT_TRUE(host.lock.tryAcquire());
        loader.loadFiles({false, {QUrl::fromLocalFile(folder + "/")}, true, false, {}},
                         std::make_shared<VLProgress>());
        ASSERT_TRUE(vlshelltest::waitFor([&] { return host.steps.contains("end"); }));
    };
    open();
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(alerts_->shown.front().message,
              QStringLiteral("The song \"song.flac\" in folder \"music\" was changed by another "
                             "program after a write into it stopped. Velora kept its new version "
                             "in \"%1\"; the song was left as the other program made it.")
                  .arg(kept));
    EXPECT_EQ(bytesOf(song), changed);
    EXPECT_EQ(bytesOf(kept), newVersion);
    EXPECT_TRUE(oneFile(song));

    host.steps.clear();
    open();
    EXPECT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(bytesOf(kept), newVersion);
}

// A save into a song whose disk has no room for its growth, on a file system that cannot reserve
// room: refused before the song changes, the alert naming the cause; Retry while the disk is
// still full asks again, and Retry once there is room saves the song.
TEST_F(LinkedSongTest, AFullDiskRefusesTheWriteWithItsCauseAndRetryWritesItOnceThereIsRoom) {
    const QString folder = path("music");
    const QString song = linkedSong(folder, "flac-nopadding.flac");
    const QByteArray before = bytesOf(song);
    service().loadFiles({song}, nullptr, true);
    const QString alert = QStringLiteral(
        "Cannot write tags to file \"song.flac\" (No space left on device) in "
        "folder \"music\"");
    QByteArray whileRefused;
    alerts_->script(VLAlertResponse::third);
    alerts_->script({VLAlertResponse::third, false, [&] {
                         whileRefused = bytesOf(secondName_);
                         in_place_copy::testing::set_write(nullptr);
                     }});
    {
        velora_test::song_room_end = off_t(before.size());
        const velora_test::scoped_song_writes full(velora_test::write_on_a_full_disk);
        runToEnd(commentSave(song, QString(1300, QChar(u'c'))));
    }
    ASSERT_EQ(alerts_->shown.size(), 2u);
    EXPECT_EQ(alerts_->shown[0].message, alert);
    EXPECT_EQ(alerts_->shown[1].message, alert);
    EXPECT_EQ(whileRefused, before);
    EXPECT_TRUE(oneFile(song));
    EXPECT_EQ(vlbridge::metaGet(*service().meta(*service().index(song)), "COMMENT").size(), 1300);
    EXPECT_NE(bytesOf(secondName_), before);
    EXPECT_EQ(entriesOf(folder), QStringList({"links", "song.flac"}));
}

// Save, Undo and Redo of a song with a second name on a small disk, at every level of room left,
// from room for the new version and its growth down to none, on a file system that can reserve
// room (tmpfs) and on one that cannot (ext2): after each step both names are one file holding
// exactly the version before the step (the step refused, its alert shown) or exactly the one
// after it (done, no alert), and nothing is left beside it.
TEST_F(LinkedSongTest, SaveUndoAndRedoAreWholeOrRefusedAtEveryFillLevel) {
    for (const auto kind :
         {velora_test::small_disk::kind::tmpfs, velora_test::small_disk::kind::ext2}) {
        velora_test::small_disk disk(2 * 1024 * 1024, kind);
        if (!disk.mounted()) {
            std::printf("[   NOTE   ] cannot mount a small %s here\n",
                        velora_test::kind_name(kind));
            continue;
        }
        for (const char* fixtureName : {"flac-nopadding.flac", "mp3-id3v2-id3v1.mp3"}) {
            SCOPED_TRACE(std::string(velora_test::kind_name(kind)) + " " + fixtureName);
            const QString folder = QString::fromStdString(disk.path());
            const QString song = linkedSong(folder, fixtureName);
            const QByteArray original = bytesOf(song);
            const QString comment(8 * 1024, QChar(u'c'));
            // The saved version, as a save with room makes it.
            service().loadFiles({song}, nullptr, true);
            runToEnd(commentSave(song, comment));
            const QByteArray saved = bytesOf(song);
            ASSERT_GT(saved.size(), original.size());
            runner_.clear();
            service().removeAll();
            const std::vector<std::string> entries = disk.entries();

            // Runs a step with `leave` bytes of room; Stop should it be refused, then the step
            // again with room. Answers whether it was refused.
            const auto stepAt = [&](std::size_t leave, const QByteArray& from, const QByteArray& to,
                                    const std::function<void()>& step) {
                alerts_->shown.clear();
                alerts_->script(VLAlertResponse::first);
                disk.fill(leave);
                step();
                disk.make_room();
                const bool refused = !alerts_->shown.empty();
                if (!refused)
                    alerts_->answers.clear();
                EXPECT_EQ(bytesOf(secondName_), refused ? from : to);
                EXPECT_TRUE(oneFile(song));
                EXPECT_EQ(disk.entries(), entries);
                if (refused) {
                    EXPECT_TRUE(alerts_->shown.front().message.startsWith(
                        "Cannot write tags to file \"" + QFileInfo(song).fileName() + "\""));
                    alerts_->shown.clear();
                    step();
                    EXPECT_TRUE(alerts_->shown.empty());
                    EXPECT_EQ(bytesOf(secondName_), to);
                }
                return refused;
            };
            const std::size_t blockSize = disk.block_size();
            const std::size_t most = std::size_t(saved.size()) * 2 + 16 * blockSize;
            int refusedSteps = 0, doneSteps = 0;
            for (std::size_t leave = most / blockSize * blockSize;; leave -= blockSize) {
                SCOPED_TRACE(std::to_string(leave) + " bytes left");
                {
                    QFile file(song);
                    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                    ASSERT_EQ(file.write(original), original.size());
                }
                service().loadFiles({song}, nullptr, true);
                const int before = refusedSteps;
                refusedSteps +=
                    stepAt(leave, original, saved, [&] { runToEnd(commentSave(song, comment)); });
                refusedSteps += stepAt(leave, saved, original, [&] { undoToEnd(); });
                refusedSteps += stepAt(leave, original, saved, [&] { redoToEnd(); });
                doneSteps += 3 - (refusedSteps - before);
                runner_.clear();
                service().removeAll();
                if (HasFailure() || leave < blockSize)
                    break;
            }
            EXPECT_GT(refusedSteps, 0);
            EXPECT_GT(doneSteps, 0);
            QDir(folder + "/links").removeRecursively();
            QFile::remove(song);
        }
    }
}

}  // namespace
