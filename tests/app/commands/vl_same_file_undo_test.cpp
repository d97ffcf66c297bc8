// A song stays the same file through a save, its Undo and its Redo, whether they write it in
// place or build a new version beside it: its extended attributes, its other names (hard links)
// and its access list stay its own, and nobody gains access to it from the folder's default ACL.
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <memory>

#include "app/commands/command_test_support.h"
#include "commands/vl_remove_tags_command.h"
#include "commands/vl_write_tags_command.h"
#include "support/attribute_folder.h"

namespace {

using vlcommandtest::CommandTest;
using vlcommandtest::RecordingSheet;

struct stat statusOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << qPrintable(path);
    return status;
}

class SameFileUndoTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        sheet_ = std::make_shared<RecordingSheet>();
        std::string why;
        music_ = velora_test::attribute_folder(why);
        ASSERT_TRUE(music_) << why;
    }

    QString musicPath(const QString& name) const {
        return QString::fromStdString(music_->file(name.toStdString()));
    }
    std::string enginePath(const QString& path) const {
        return QFile::encodeName(path).toStdString();
    }

    QString commentOnDisk(const QString& path) {
        CVLMetaData meta;
        vlbridge::readTag(path, 0, -1, meta, service().metaDataStore());
        return vlbridge::metaGet(meta, "COMMENT");
    }

    // Every file's comment set to `comment`, in one command.
    std::shared_ptr<UndoableCommand> commentSave(const QStringList& files, const QString& comment) {
        const std::vector<CVLMetaData> metas = recordsOf(files);
        std::vector<CVLMetaData> edited;
        for (const CVLMetaData& meta : metas) {
            CVLMetaData copy;
            copy.copy(meta);
            vlbridge::metaSet(copy, "COMMENT", comment);
            edited.push_back(copy);
        }
        return std::make_shared<WriteTagsCommand>(service(), metas, std::move(edited), &stack_,
                                                  sheet_, lock_, countCompletion(), std::nullopt,
                                                  &bookmarkService_);
    }

    QString modelComment(const QString& path) {
        return vlbridge::metaGet(*service().meta(*service().index(path)), "COMMENT");
    }

    std::shared_ptr<RecordingSheet> sheet_;
    std::unique_ptr<velora_test::temp_folder> music_;
};

// For a FLAC without padding and an MP4 whose movie box grows (each step builds a new version)
// and an MP3 with padding (written in place, its Undo too): a song with an extended attribute,
// a song with a second name, a private song (mode 0640, no ACL) and a song with an ACL of its
// own, in a music folder whose default ACL gives another user everything.
TEST_F(SameFileUndoTest, SaveUndoAndRedoKeepTheSongTheSameFile) {
    const std::string other = std::to_string(velora_test::kOtherUser);
    const std::string ownAcl = "user::rw-,user:" + other + ":r--,group::r--,mask::r--,other::---";
    for (const char* fixtureName :
         {"flac-nopadding.flac", "m4a-moov-first.m4a", "mp3-id3v24.mp3"}) {
        SCOPED_TRACE(fixtureName);
        const QString suffix = QFileInfo(fixtureName).suffix();
        const QString folder = musicPath(suffix);
        ASSERT_TRUE(QDir().mkpath(folder + "/links"));
        const auto song = [&](const QString& name) {
            const QString path = folder + "/" + name + "." + suffix;
            EXPECT_TRUE(QFile::copy(vlmodeltest::fixture(fixtureName), path));
            EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
            return path;
        };
        const QString attributed = song("attributed");
        const QString linked = song("linked");
        const QString secondName = folder + "/links/linked-2." + suffix;
        const QString privateSong = song("private");
        const QString withAcl = song("acl");
        ASSERT_TRUE(velora_test::set_xattr(enginePath(attributed), "user.test", "hello"));
        ASSERT_EQ(::link(QFile::encodeName(linked).constData(),
                         QFile::encodeName(secondName).constData()),
                  0);
        ASSERT_TRUE(velora_test::set_acl(enginePath(withAcl), ownAcl.c_str()));
        const std::string inherited = "u::rwx,u:" + other + ":rwx,g::r-x,m::rwx,o::---";
        ASSERT_TRUE(velora_test::set_acl(enginePath(folder), inherited.c_str(), ACL_TYPE_DEFAULT));
        const QStringList files{attributed, linked, privateSong, withAcl};
        service().loadFiles(files, nullptr, true);
        const ino_t linkedInode = statusOf(linked).st_ino;
        const QString original = commentOnDisk(attributed);

        const auto expectTheSameFiles = [&](const QString& comment) {
            for (const QString& file : files)
                EXPECT_EQ(commentOnDisk(file), comment) << qPrintable(file);
            EXPECT_EQ(velora_test::xattr(enginePath(attributed), "user.test"), "hello");
            EXPECT_EQ(commentOnDisk(secondName), comment);
            EXPECT_EQ(statusOf(linked).st_ino, linkedInode);
            EXPECT_EQ(statusOf(secondName).st_ino, linkedInode);
            EXPECT_EQ(statusOf(privateSong).st_mode & 07777, 0640u);
            EXPECT_FALSE(velora_test::has_extended_acl(enginePath(privateSong)))
                << velora_test::acl_text(enginePath(privateSong));
            EXPECT_EQ(statusOf(withAcl).st_mode & 07777, 0640u);
            EXPECT_EQ(velora_test::acl_text(enginePath(withAcl)), ownAcl);
            // Nothing left beside them.
            EXPECT_EQ(QDir(folder)
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                          .size(),
                      5);
        };

        runToEnd(commentSave(files, "Saved"));
        EXPECT_TRUE(alerts_->shown.empty());
        {
            SCOPED_TRACE("save");
            expectTheSameFiles("Saved");
        }
        undoToEnd();
        EXPECT_TRUE(alerts_->shown.empty());
        {
            SCOPED_TRACE("undo");
            expectTheSameFiles(original);
        }
        redoToEnd();
        EXPECT_TRUE(alerts_->shown.empty());
        {
            SCOPED_TRACE("redo");
            expectTheSameFiles("Saved");
        }
        runner_.clear();
        service().removeAll();
    }
}

// A song listed under both of its names: a save or Remove Tags changes it through each name in
// turn; the Undo gives back the song exactly as it was (its ID3v2 version too) and both rows show
// it, the Redo gives back the song as the step left it.
TEST_F(SameFileUndoTest, ASongListedUnderBothItsNamesIsTakenBackWhole) {
    const auto save = [&](const QStringList& files) { return commentSave(files, "Saved"); };
    const auto removeTags = [&](const QStringList& files) -> std::shared_ptr<UndoableCommand> {
        return std::make_shared<RemoveTagsCommand>(service(), recordsOf(files), &stack_, sheet_,
                                                   lock_, countCompletion(), &bookmarkService_);
    };
    using MakeStep = std::function<std::shared_ptr<UndoableCommand>(const QStringList&)>;
    const struct {
        const char* step;
        MakeStep makeStep;
        const char* fixtureName;
    } cases[] = {
        {"save", save, "flac-nopadding.flac"},    {"save", save, "m4a-moov-first.m4a"},
        {"save", save, "mp3-id3v24.mp3"},         {"remove", removeTags, "flac-nopadding.flac"},
        {"remove", removeTags, "mp3-id3v24.mp3"},
    };
    for (const auto& [step, makeStep, fixtureName] : cases) {
        SCOPED_TRACE(std::string(step) + " " + fixtureName);
        const QString suffix = QFileInfo(fixtureName).suffix();
        const QString folder = musicPath(QString(step) + "-" + suffix);
        ASSERT_TRUE(QDir().mkpath(folder + "/links"));
        const QString song = folder + "/song." + suffix;
        const QString secondName = folder + "/links/song-2." + suffix;
        ASSERT_TRUE(QFile::copy(vlmodeltest::fixture(fixtureName), song));
        ASSERT_EQ(
            ::link(QFile::encodeName(song).constData(), QFile::encodeName(secondName).constData()),
            0);
        const QByteArray before = vlcommandtest::bytesOf(song);
        const QStringList files{song, secondName};
        service().loadFiles(files, nullptr, true);
        const QString original = modelComment(song);

        runToEnd(makeStep(files));
        const QByteArray changed = vlcommandtest::bytesOf(song);
        EXPECT_TRUE(changed != before);
        undoToEnd();
        EXPECT_TRUE(vlcommandtest::bytesOf(song) == before);
        EXPECT_EQ(modelComment(song), original);
        EXPECT_EQ(modelComment(secondName), original);
        redoToEnd();
        EXPECT_TRUE(vlcommandtest::bytesOf(secondName) == changed);
        EXPECT_EQ(modelComment(secondName), commentOnDisk(song));
        EXPECT_TRUE(alerts_->shown.empty());
        runner_.clear();
        service().removeAll();
    }
}

}  // namespace
