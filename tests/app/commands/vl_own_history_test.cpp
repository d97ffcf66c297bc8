// Histories of commands that only this program runs over the files: every step undoes and
// redoes to exactly the files (bytes and names) it found or left, in every format, whether a
// write went in place or built a new file, and with no alert. Another program's rename or swap
// between the steps is still followed.
#include <sys/stat.h>

#include <QDirIterator>
#include <QFileInfo>
#include <cstdlib>
#include <map>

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
#include "support/mutagen_script.h"

namespace {

using vlcommandtest::FileCommandTest;

// Every file below the test's folder: its path relative to the folder, and its bytes.
using Tree = std::map<QString, QByteArray>;

// One of each format and tag layout; an ID3v1 block is appended to MP3s by the default settings.
const char* const kEveryFormat[] = {
    "wav-info.wav",        "wav-id3.wav",         "aiff-id3.aiff",    "wavpack-lossless.wv",
    "musepack-sv8.mpc",    "dsf-tagged.dsf",      "mp3-id3v23.mp3",   "mp3-id3v24.mp3",
    "mp3-apev2-id3v1.mp3", "mp3-id3v2-id3v1.mp3", "flac-tagged.flac", "vorbis.ogg",
    "opus.opus",           "m4a-aac-tagged.m4a",
};

class OwnHistoryTest : public FileCommandTest {
protected:
    using Step = std::function<std::shared_ptr<UndoableCommand>()>;

    Tree tree() const {
        Tree files;
        const QString root = path("");
        QDirIterator entries(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString file = entries.next();
            files[QDir(root).relativeFilePath(file)] = contentOf(file);
        }
        return files;
    }

    // Copies of the fixtures in the folder, "f00.wav" and on, loaded in this order.
    QStringList loadCopies(const std::vector<const char*>& fixtureNames, const QString& folder) {
        QStringList files;
        for (std::size_t i = 0; i < fixtureNames.size(); ++i) {
            const QString suffix = QFileInfo(fixtureNames[i]).suffix();
            files << copy(
                fixtureNames[i],
                QStringLiteral("%1f%2.%3").arg(folder).arg(i, 2, 10, QChar(u'0')).arg(suffix));
        }
        service().loadFiles(files, nullptr, true);
        return files;
    }

    // The rows of the list the predicate takes.
    VLRowSet rowsWhere(const std::function<bool(std::int64_t)>& take) const {
        VLRowSet rows;
        const auto count = std::int64_t(service_->snapshot()->visible().size());
        for (std::int64_t row = 0; row < count; ++row) {
            if (take(row))
                rows.insert(row);
        }
        return rows;
    }

    // Save: the tag panel's edit of one field over the rows.
    Step save(std::function<VLRowSet()> rows, const QString& field, const QString& value) {
        return [this, rows, field, value]() -> std::shared_ptr<UndoableCommand> {
            CVLMetaData edit;
            vlbridge::metaSet(edit, field, value);
            VLTagWriteLists lists =
                editedMetaWriteLists(*service().snapshot(), rows(), edit, false);
            return std::make_shared<WriteTagsCommand>(
                service(), std::move(lists.metas), std::move(lists.metasWrite), &stack_, sheet_,
                lock_, countCompletion(), std::nullopt, bookmarks_.get());
        };
    }
    // A cell of the list: one file's record with one field changed.
    Step cellEdit(std::int64_t row, const QString& field, const QString& value) {
        return [this, row, field, value]() -> std::shared_ptr<UndoableCommand> {
            const CVLMetaData meta = *service().meta(row);
            CVLMetaData edited;
            edited.copy(meta);
            vlbridge::metaSet(edited, field, value);
            return std::make_shared<WriteTagsCommand>(
                service(), std::vector<CVLMetaData>{meta}, std::vector<CVLMetaData>{edited},
                &stack_, sheet_, lock_, countCompletion(), std::nullopt, bookmarks_.get());
        };
    }
    Step removeTags(std::function<VLRowSet()> rows) {
        return [this, rows]() -> std::shared_ptr<UndoableCommand> {
            return std::make_shared<RemoveTagsCommand>(service(), service().metas(rows()), &stack_,
                                                       sheet_, lock_, countCompletion(),
                                                       bookmarks_.get());
        };
    }
    // A quick action that formats one field from the file's own fields.
    Step action(std::function<VLRowSet()> rows, const QString& field, const QString& format) {
        return [this, rows, field, format]() -> std::shared_ptr<UndoableCommand> {
            auto formatField = std::make_shared<VLActionFormatTagField>();
            formatField->field = field;
            formatField->format = format;
            return std::make_shared<QuickActionCommand>(service(), service().metas(rows()),
                                                        formatField, &stack_, sheet_, lock_,
                                                        countCompletion(), bookmarks_.get());
        };
    }
    // Tag - Filename.
    Step rename(std::function<VLRowSet()> rows, const QString& format) {
        return [this, rows, format]() -> std::shared_ptr<UndoableCommand> {
            return std::make_shared<RenameFilesCommand>(
                service(), service().metas(rows()), format, &stack_, sheet_, lock_,
                countCompletion(), VLConverterService(VLFormatterService::shared(), preferences()),
                *bookmarks_);
        };
    }
    // Move to Folder: a folder in the history's own.
    Step move(std::function<VLRowSet()> rows, const QString& folder) {
        return [this, rows, folder]() -> std::shared_ptr<UndoableCommand> {
            return std::make_shared<MoveFilesCommand>(service(), service().metas(rows()),
                                                      path(history_ + folder), &stack_, sheet_,
                                                      lock_, recordRows(), *bookmarks_);
        };
    }

    void expectNoAlert() {
        EXPECT_TRUE(alerts_->shown.empty())
            << qPrintable(alerts_->shown.empty() ? QString() : alerts_->shown[0].message);
    }

    // Runs the steps, noting the files each left, then undoes every step, redoes every step
    // and undoes every step again: after each, the files are exactly those that step found or
    // left, and no alert was shown.
    void expectExactHistory(const std::vector<Step>& steps) {
        std::vector<Tree> trees{tree()};
        for (const Step& step : steps) {
            runToEnd(step());
            trees.push_back(tree());
            EXPECT_TRUE(alerts_->shown.empty()) << "step " << trees.size() - 1;
            ASSERT_NE(trees.back(), trees[trees.size() - 2]) << "step " << trees.size() - 1;
        }
        const auto expectTree = [&](std::size_t at, const char* when) {
            const Tree now = tree();
            EXPECT_EQ(now.size(), trees[at].size()) << when << " step " << at;
            for (const auto& [name, bytes] : trees[at]) {
                const auto found = now.find(name);
                if (found == now.end())
                    ADD_FAILURE() << when << " step " << at << ": " << qPrintable(name)
                                  << " is missing";
                else
                    EXPECT_TRUE(found->second == bytes)
                        << when << " step " << at << ": " << qPrintable(name) << " differs";
            }
        };
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t at = steps.size(); at-- > 0;) {
                undoToEnd();
                expectTree(at, pass == 0 ? "undo to" : "second undo to");
            }
            if (pass == 0) {
                for (std::size_t at = 1; at <= steps.size(); ++at) {
                    redoToEnd();
                    expectTree(at, "redo to");
                }
            }
        }
        expectNoAlert();
        vlmodeltest::expectInvariants(service());
    }

    // Another program in the test's folder.
    void outside(const QString& script) {
        const QString line = QStringLiteral("cd '%1' && %2").arg(path("."), script);
        ASSERT_EQ(std::system(line.toLocal8Bit().constData()), 0) << qPrintable(line);
    }

    std::function<VLRowSet()> everyRow() const { return every(1); }
    std::function<VLRowSet()> every(std::int64_t step, std::int64_t first = 0) const {
        return [this, step, first] {
            return rowsWhere(
                [&](std::int64_t row) { return row >= first && (row - first) % step == 0; });
        };
    }
    std::function<VLRowSet()> between(std::int64_t first, std::int64_t last) const {
        return [this, first, last] {
            return rowsWhere([&](std::int64_t row) { return row >= first && row <= last; });
        };
    }

    QString history_;  // the folder of the history on test, relative, with a trailing "/"
};

// Saves over overlapping selections, a Remove Tag, cell edits, an action, renames and a move,
// over every format in one folder.
TEST_F(OwnHistoryTest, EveryStepUndoesAndRedoesToExactlyItsFiles) {
    const std::vector<const char*> formats(std::begin(kEveryFormat), std::end(kEveryFormat));
    const std::vector<std::pair<const char*, std::vector<Step>>> histories{
        {"two saves",
         {save(everyRow(), "ALBUM", "First Album"),
          save(everyRow(), "COMPOSER", "Second Composer")}},
        {"three saves of one field",
         {save(everyRow(), "ALBUM", "A"), save(everyRow(), "ALBUM", "A much longer album name"),
          save(everyRow(), "ALBUM", "B")}},
        {"saves, removal, cell edits and an action",
         {save(everyRow(), "ALBUM", "Album Over All"), save(every(2), "COMMENT", "Every other"),
          removeTags(every(3, 1)), cellEdit(0, "TITLE", "Cell zero"),
          cellEdit(3, "TITLE", "Cell three with a longer text"),
          action(every(2, 1), "TITLE", "%_filename% %title%"),
          save(everyRow(), "COMPOSER", "Composer Over All")}},
        {"renames and a move between saves",
         {rename(everyRow(), "%_filename% r"), save(everyRow(), "GENRE", "Genre Over All"),
          save(every(2, 1), "ALBUM", "Odd Album"), move(between(0, 6), "moved"),
          removeTags(between(5, 9)), rename(every(3), "%_filename% again"),
          save(everyRow(), "COMMENT", "Comment Over All")}},
    };
    int folder = 0;
    for (const auto& [name, steps] : histories) {
        SCOPED_TRACE(name);
        service().removeAll();
        runner_.clear();
        history_ = QStringLiteral("h%1/").arg(folder++);
        loadCopies(formats, history_);
        expectExactHistory(steps);
        alerts_->shown.clear();
    }
}

// A save written in place and the undo of a later save that builds a new file; then another
// program renames the file in its folder or swaps it with the other listed file: the first
// save's undo and redo follow each file to where it is now.
TEST_F(OwnHistoryTest, AnOlderStepFollowsItsFileThatAnotherProgramRenamedOrSwapped) {
    QStringList rebuiltByAnUndo;  // the formats whose history changed the file's inode
    int folder = 0;
    for (const char* fixtureName : kEveryFormat) {
        for (const bool swap : {false, true}) {
            SCOPED_TRACE(std::string(fixtureName) + (swap ? " swapped" : " renamed"));
            service().removeAll();
            runner_.clear();
            history_ = QStringLiteral("o%1/").arg(folder++);
            const QStringList files = loadCopies({fixtureName, fixtureName}, history_);
            const QByteArray original = contentOf(files[0]);
            const QByteArray otherOriginal = contentOf(files[1]);
            const auto inode = [&] {
                struct stat status {};
                ::stat(QFile::encodeName(files[0]).constData(), &status);
                return status.st_ino;
            };
            const auto before = inode();

            runToEnd(save(everyRow(), "ALBUM", "First Album")());
            const QByteArray saved = contentOf(files[0]);
            runToEnd(save(everyRow(), "COMPOSER", "Second Composer")());
            undoToEnd();
            EXPECT_EQ(contentOf(files[0]), saved);
            if (inode() != before)
                rebuiltByAnUndo << fixtureName;

            const QString suffix = QFileInfo(fixtureName).suffix();
            const QString folderName = history_.chopped(1);
            // Where the first file is now.
            const QString moved = swap ? files[1] : path(history_ + "g00." + suffix);
            if (swap)
                outside(QStringLiteral("cd %1 && mv f00.%2 tmp && mv f01.%2 f00.%2 && "
                                       "mv tmp f01.%2")
                            .arg(folderName, suffix));
            else
                outside(QStringLiteral("cd %1 && mv f00.%2 g00.%2").arg(folderName, suffix));

            undoToEnd();
            EXPECT_TRUE(contentOf(moved) == original);
            EXPECT_TRUE(contentOf(swap ? files[0] : files[1]) == otherOriginal);
            EXPECT_EQ(swap, QFileInfo::exists(files[0]));
            redoToEnd();
            EXPECT_TRUE(contentOf(moved) == saved);
            EXPECT_EQ(pathOfRow(0), moved);
            undoToEnd();
            EXPECT_TRUE(contentOf(moved) == original);
            expectNoAlert();
            alerts_->shown.clear();
            vlmodeltest::expectInvariants(service());
        }
    }
    // The histories above hold the case they are here for: a file written in place, then
    // written anew by an undo.
    EXPECT_FALSE(rebuiltByAnUndo.isEmpty());
}

// Files this program never wrote (ID3v2.3 with padding, no ID3v1 block) renamed one onto the
// name of the next (x1 to x0, x2 to x1, x3 to x2), then saved: undoing the save and then the
// rename gives back the names and the bytes, and so do the redos.
TEST_F(OwnHistoryTest, ARenumberingRenameUndoesAfterASaveWasUndone) {
    if (!velora_test::have_mutagen())
        GTEST_SKIP() << "mutagen is not installed";
    QStringList files;
    std::vector<std::string> arguments;
    for (int i = 1; i <= 3; ++i) {
        files << copy("mp3-id3v23.mp3", QStringLiteral("x%1.mp3").arg(i));
        arguments.push_back(files.last().toStdString());
    }
    velora_test::run_mutagen_script(R"(
import sys
from mutagen.id3 import ID3, TIT2
for i, name in enumerate(sys.argv[1:]):
    tag = ID3(name)
    tag.add(TIT2(encoding=1, text=['x%d' % i]))
    tag.save(v2_version=3)
)",
                                    arguments);
    service().loadFiles(files, nullptr, true);
    expectExactHistory({rename(everyRow(), "%title%"), save(everyRow(), "GENRE", "Genre")});
}

// A copy that replaced a listed file, a save of the copy's row and that save's undo: the copy
// holds the source's bytes again, and the copy's undo takes it back and puts the replaced file
// back in its place.
TEST_F(OwnHistoryTest, ACopyUndoesAfterASaveOfItWasUndone) {
    const QStringList sources = loadTitled({"New"});
    const QString target = loadTitled({"Old"}, "other/t")[0];
    const QByteArray replaced = contentOf(target);
    alerts_->script(VLAlertResponse::third);  // Replace
    runToEnd(std::make_shared<CopyFilesCommand>(service(), recordsOf(sources), path("other"),
                                                &stack_, sheet_, lock_, recordRows(), *bookmarks_));
    ASSERT_EQ(alerts_->shown.size(), 1u);
    alerts_->shown.clear();
    const QByteArray copied = contentOf(target);
    runToEnd(save([] { return VLRowSet{1}; }, "ALBUM", "An album longer than the padding")());
    ASSERT_FALSE(contentOf(target) == copied);

    undoToEnd();
    EXPECT_TRUE(contentOf(target) == copied);
    undoToEnd();
    EXPECT_TRUE(contentOf(target) == replaced);
    EXPECT_EQ(namesIn(path("other")), QStringList{"t0.mp3"});
    EXPECT_EQ(vlbridge::metaGet(*service().meta(1), "TITLE"), "Old");
    expectNoAlert();
}

// A copy (or move) with Replace onto a listed file of the same name in another folder, then a save
// over every row (the source and the copy) and that save's undo: the copy's undo takes the copy
// back and puts the replaced file back in its place byte for byte, with no folder kept aside.
TEST_F(OwnHistoryTest, ACopyOrMoveWithReplaceUndoesAfterASaveOfBothWasUndone) {
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        runner_.clear();
        service().removeAll();
        alerts_->shown.clear();
        const QString round = move ? QStringLiteral("m/") : QStringLiteral("c/");
        const QStringList sources = loadTitled({"Mine"}, round + "x/a");
        const QString target = loadTitled({"Theirs"}, round + "y/a")[0];
        const Tree original = tree();
        alerts_->script(VLAlertResponse::third);  // Replace
        const QString folder = path(round + "y");
        if (move) {
            runToEnd(std::make_shared<MoveFilesCommand>(service(), recordsOf(sources), folder,
                                                        &stack_, sheet_, lock_, recordRows(),
                                                        *bookmarks_));
        } else {
            runToEnd(std::make_shared<CopyFilesCommand>(service(), recordsOf(sources), folder,
                                                        &stack_, sheet_, lock_, recordRows(),
                                                        *bookmarks_));
        }
        ASSERT_EQ(alerts_->shown.size(), 1u);
        alerts_->shown.clear();
        const Tree transferred = tree();
        ASSERT_EQ(service().count(), move ? 1 : 2);
        runToEnd(save(everyRow(), "COMMENT", "C")());
        ASSERT_NE(tree(), transferred);

        undoToEnd();
        EXPECT_EQ(tree(), transferred);
        undoToEnd();
        EXPECT_EQ(tree(), original);
        EXPECT_EQ(namesIn(folder), QStringList{"a0.mp3"});
        if (!move) {
            ASSERT_TRUE(service().index(target));
            EXPECT_EQ(vlbridge::metaGet(*service().meta(*service().index(target)), "TITLE"),
                      "Theirs");
        }
        expectNoAlert();
    }
}

}  // namespace
