// Commands write a row's changes only into the file the row stands for: files that another
// program renames, swaps or replaces while a command runs (or before its undo) are followed or
// left alone, and no two rows ever name one path.
#include <QFile>
#include <cstdlib>
#include <map>

#include "actionrun/vl_action_commands.h"
#include "actions/vl_actions.h"
#include "app/commands/command_test_support.h"
#include "app/support/file_bytes.h"
#include "commands/vl_remove_tags_command.h"
#include "commands/vl_write_tags_command.h"
#include "conversions/vl_conversion_records.h"

namespace {

using vlcommandtest::CommandTest;
using vlcommandtest::RecordingSheet;

using vltestfiles::bytesOf;

class FileIdentityTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        sheet_ = std::make_shared<RecordingSheet>();
    }
    void TearDown() override {
        service().setBeforeFileChangeHook(nullptr);
        CommandTest::TearDown();
    }

    // A copy of the fixture whose tag names its owner (OWNER), loaded into the model.
    QString loadOwned(const QString& fixtureName, const QString& as, const QString& owner) {
        const QString file = copy(fixtureName, as);
        CVLMetaData meta;
        vlbridge::metaSet(meta, "TITLE", "Old");
        vlbridge::metaSet(meta, "OWNER", owner);
        service().writeTags(file, 0, meta);
        service().loadFiles({file}, nullptr, true);
        return file;
    }
    QString fieldOnDisk(const QString& file, const QString& field) {
        CVLMetaData meta;
        vlbridge::readTag(file, 0, -1, meta, service().metaDataStore());
        return vlbridge::metaGet(meta, field);
    }

    // Another program, in the test's folder (called from the command's queue too).
    void outside(const QString& script) {
        const QString line = QStringLiteral("cd '%1' && %2").arg(path("."), script);
        ASSERT_EQ(std::system(line.toLocal8Bit().constData()), 0) << qPrintable(line);
    }

    // Every row names a path of its own, and the file there is the row's (its OWNER).
    void expectRowsOnTheirFiles() {
        std::set<QString> paths;
        for (const CVLMetaData& record : service().snapshot()->metadatas) {
            const QString filePath = vlbridge::infoGetFilepath(record);
            EXPECT_TRUE(paths.insert(filePath).second) << "two rows name " << qPrintable(filePath);
            EXPECT_EQ(fieldOnDisk(filePath, "OWNER"), vlbridge::metaGet(record, "OWNER"))
                << qPrintable(filePath);
        }
    }

    std::shared_ptr<WriteTagsCommand> writeCommand(std::vector<CVLMetaData> metas,
                                                   std::vector<CVLMetaData> metasWrite) {
        return std::make_shared<WriteTagsCommand>(
            service(), std::move(metas), std::move(metasWrite), &stack_, sheet_, lock_,
            countCompletion(), std::nullopt, &bookmarkService_);
    }
    // Each file's title becomes its owner's name with "-done": a value of its own.
    std::shared_ptr<UndoableCommand> titleSave(const QStringList& files) {
        const std::vector<CVLMetaData> metas = recordsOf(files);
        std::vector<CVLMetaData> edited;
        for (const CVLMetaData& meta : metas) {
            CVLMetaData copy;
            copy.copy(meta);
            vlbridge::metaSet(copy, "TITLE", vlbridge::metaGet(meta, "OWNER") + "-done");
            edited.push_back(copy);
        }
        return writeCommand(metas, edited);
    }
    std::shared_ptr<UndoableCommand> titleAction(const QStringList& files) {
        auto action = std::make_shared<VLActionFormatTagField>();
        action->field = "TITLE";
        action->format = "%owner%-done";
        return std::make_shared<QuickActionCommand>(service(), recordsOf(files), action, &stack_,
                                                    sheet_, lock_, countCompletion(),
                                                    &bookmarkService_);
    }
    std::shared_ptr<UndoableCommand> removal(const QStringList& files) {
        return std::make_shared<RemoveTagsCommand>(service(), recordsOf(files), &stack_, sheet_,
                                                   lock_, countCompletion(), &bookmarkService_);
    }
    // A tag-to-tag conversion that sets the album of the row's file.
    std::shared_ptr<UndoableCommand> albumConversion(std::int64_t row) {
        VLConversionRecords records =
            tagToTagRecords({{row, service().meta(row)}}, "Best Of", "ALBUM");
        return writeCommand(records.metas, records.metasWrite);
    }

    std::shared_ptr<RecordingSheet> sheet_;
};

// While the command writes the first file, another program swaps the next two files' names and
// renames the last: every file gets its own value, the undo gives every file back its bytes
// under its new name, and the rows follow their files.
TEST_F(FileIdentityTest, FilesSwappedAndRenamedMidRunKeepTheirOwnValues) {
    using Make = std::function<std::shared_ptr<UndoableCommand>(const QStringList&)>;
    const Make save = [&](const QStringList& files) { return titleSave(files); };
    const Make action = [&](const QStringList& files) { return titleAction(files); };
    const Make remove = [&](const QStringList& files) { return removal(files); };
    const std::vector<std::tuple<const char*, const char*, Make, bool>> cases{
        {"save", "mp3-id3v24.mp3", save, true},
        {"save", "flac-tagged.flac", save, true},
        {"action", "mp3-id3v24.mp3", action, true},
        {"remove", "mp3-id3v24.mp3", remove, false},
    };
    for (const auto& [name, fixtureName, make, writesTitle] : cases) {
        SCOPED_TRACE(std::string(name) + " " + fixtureName);
        const QString suffix = QFileInfo(fixtureName).suffix();
        const QString folder = QStringLiteral("%1-%2/").arg(name, suffix);
        QStringList files;
        std::map<QString, QByteArray> originals;  // owner to bytes
        for (const QString owner : {"o1", "o2", "o3", "o4"}) {
            files << loadOwned(fixtureName, folder + owner + "." + suffix, owner);
            originals[owner] = bytesOf(files.last());
        }
        const QString dir = folder;
        service().setBeforeFileChangeHook([&, dir, suffix](const QString& filePath) {
            if (!filePath.endsWith("/o1." + suffix))
                return;
            outside(QStringLiteral("cd %1 && mv o2.%2 tmp && mv o3.%2 o2.%2 && mv tmp o3.%2 && "
                                   "mv o4.%2 o4-renamed.%2")
                        .arg(dir, suffix));
        });
        runToEnd(make(files));
        service().setBeforeFileChangeHook(nullptr);
        EXPECT_TRUE(alerts_->shown.empty());

        // Where each owner's file is now.
        const std::map<QString, QString> owners{{"o1", path(folder + "o1." + suffix)},
                                                {"o2", path(folder + "o3." + suffix)},
                                                {"o3", path(folder + "o2." + suffix)},
                                                {"o4", path(folder + "o4-renamed." + suffix)}};
        for (const auto& [owner, filePath] : owners) {
            SCOPED_TRACE(qPrintable(owner));
            if (writesTitle) {
                EXPECT_EQ(fieldOnDisk(filePath, "OWNER"), owner);
                EXPECT_EQ(fieldOnDisk(filePath, "TITLE"), owner + "-done");
            } else {
                EXPECT_EQ(fieldOnDisk(filePath, "TITLE"), "");
            }
        }
        expectRowsOnTheirFiles();

        undoToEnd();
        EXPECT_TRUE(alerts_->shown.empty());
        for (const auto& [owner, filePath] : owners)
            EXPECT_EQ(bytesOf(filePath), originals[owner]) << qPrintable(owner);
        expectRowsOnTheirFiles();
        EXPECT_FALSE(QFile::exists(path(folder + "o4." + suffix)));
        runner_.clear();
    }
}

// Another program moves one listed file onto another (mv -f): a conversion on the stale row
// writes nothing into the file that took its place, says why, and the moved file's row follows
// it there, alone on that path.
TEST_F(FileIdentityTest, AFileMovedOntoAListedOneIsNotWrittenForTheRowItReplaced) {
    const QString replaced = loadOwned("mp3-id3v24.mp3", "replaced.mp3", "replaced");
    const QString mover = loadOwned("mp3-id3v24.mp3", "mover.mp3", "mover");
    outside("mv -f mover.mp3 replaced.mp3");
    const QByteArray moverBytes = bytesOf(replaced);

    alerts_->script(VLAlertResponse::first);  // Stop
    runToEnd(albumConversion(*service().index(replaced)));
    EXPECT_EQ(bytesOf(replaced), moverBytes);
    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_TRUE(alerts_->shown[0].message.contains("\"replaced.mp3\""));
    EXPECT_TRUE(alerts_->shown[0].message.contains("was renamed or replaced by another program"));

    runToEnd(albumConversion(*service().index(mover)));
    EXPECT_EQ(fieldOnDisk(replaced, "ALBUM"), "Best Of");
    EXPECT_EQ(fieldOnDisk(replaced, "OWNER"), "mover");
    ASSERT_EQ(service().snapshot()->metadatas.size(), 1u);
    expectRowsOnTheirFiles();
}

// Undo and redo reach a file another program renamed after the save, exactly as if it had kept
// its name; the file keeps its new name. Only a file that is truly gone is named in an alert.
TEST_F(FileIdentityTest, UndoAndRedoFollowAFileRenamedByAnotherProgram) {
    for (const char* fixtureName : {"mp3-id3v24.mp3", "flac-tagged.flac"}) {
        SCOPED_TRACE(fixtureName);
        const QString suffix = QFileInfo(fixtureName).suffix();
        const QString file = loadOwned(fixtureName, "g1." + suffix, "g1");
        const QByteArray original = bytesOf(file);
        runToEnd(albumConversion(*service().index(file)));
        const QByteArray saved = bytesOf(file);
        outside(QStringLiteral("mv g1.%1 g1-moved.%1").arg(suffix));
        const QString moved = path("g1-moved." + suffix);

        undoToEnd();
        EXPECT_TRUE(alerts_->shown.empty());
        EXPECT_EQ(bytesOf(moved), original);
        EXPECT_FALSE(QFile::exists(file));
        redoToEnd();
        EXPECT_EQ(bytesOf(moved), saved);
        expectRowsOnTheirFiles();
        EXPECT_TRUE(service().index(moved).has_value());

        QFile::remove(moved);
        alerts_->script(VLAlertResponse::first);  // Stop
        undoToEnd();
        ASSERT_EQ(alerts_->shown.size(), 1u);
        EXPECT_TRUE(alerts_->shown[0].message.contains("g1-moved." + suffix))
            << qPrintable(alerts_->shown[0].message);
        alerts_->shown.clear();
        runner_.clear();
        service().removeAll();
    }
}

// The folder watching reports a move onto a listed path: the row whose file was replaced
// leaves the list, or follows its file where a swap put it (the moves reported late).
TEST_F(FileIdentityTest, AMoveOntoAListedPathLeavesOneRowOnIt) {
    const QString a = loadOwned("mp3-id3v24.mp3", "a.mp3", "a");
    const QString b = loadOwned("mp3-id3v24.mp3", "b.mp3", "b");
    const QString c = loadOwned("mp3-id3v24.mp3", "c.mp3", "c");

    // A swap of a and b, reported only when done: the first move's target is gone by then.
    outside("mv a.mp3 tmp && mv b.mp3 a.mp3 && mv tmp b.mp3");
    // The report moves row b onto a, and row a follows its own file to b.
    service().updatePath(b, a);
    EXPECT_FALSE(service().settleRecordsAt(a));  // nothing left to settle
    EXPECT_EQ(service().snapshot()->metadatas.size(), 3u);
    expectRowsOnTheirFiles();

    // c moved over b (the file of row a): row a stands for no file any more.
    outside("mv -f c.mp3 b.mp3");
    service().updatePath(c, b);
    EXPECT_FALSE(service().settleRecordsAt(b));  // settled by the report itself
    EXPECT_EQ(service().snapshot()->metadatas.size(), 2u);
    expectRowsOnTheirFiles();

    // A new version saved in place by another program has no row of its own: the row stays.
    outside("cp a.mp3 new && mv -f new a.mp3");
    EXPECT_FALSE(service().settleRecordsAt(a));
    EXPECT_EQ(service().snapshot()->metadatas.size(), 2u);
}

}  // namespace
