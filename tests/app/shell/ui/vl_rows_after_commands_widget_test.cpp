// The main window after commands that write and rename many files while the real folder watching
// reports every step: each row of the model and of the list names its own file and shows what
// that file holds, after the run, its Undo and its Redo, and a save over all rows afterwards
// writes only the field typed.
#include <QDir>
#include <map>

#include "actions/vl_actions.h"
#include "app/shell/ui/main_window_test_support.h"
#include "shell/ui/vl_hub_action_commands.h"

namespace {

using vlmodeltest::Fields;
using vlmodeltest::fieldsOf;

std::shared_ptr<VLActionGroupsNode> tagAndRenameGroup() {
    auto group = std::make_shared<VLActionGroupsNode>();
    group->type = VLActionGroupsNodeType::action;
    group->title = QStringLiteral("TagAndRename");
    for (const auto& [field, format] :
         {std::pair{"TITLE", "%title% (act)"}, std::pair{"_FILENAME", "%title%"}}) {
        auto action = std::make_shared<VLActionFormatTagField>();
        action->field = field;
        action->format = format;
        group->actions.push_back(action->codable());
    }
    return group;
}

class RowsAfterCommands : public vlshelltest::MainWindowTest {
protected:
    // Copies of a small MP3 in the music folder, titled T-000, T-001 ...
    void makeTitledFiles(int count) {
        for (int i = 0; i < count; ++i) {
            const QString file =
                copy("mp3-notag.mp3", QStringLiteral("music/t%1.mp3").arg(i, 3, 10, QChar(u'0')));
            CVLMetaData meta;
            vlbridge::metaSet(meta, "TITLE", QStringLiteral("T-%1").arg(i, 3, 10, QChar(u'0')));
            ASSERT_EQ(vlbridge::writeTag(file, 0, 3, meta, store_), kAudioFileDone);
        }
    }
    // The files of the music folder and what each holds.
    std::map<QString, Fields> filesOnDisk() {
        std::map<QString, Fields> files;
        const QDir music(path("music"));
        for (const QString& name : music.entryList(QDir::Files | QDir::Hidden)) {
            CVLMetaData meta;
            vlbridge::readTag(music.filePath(name), 0, preferences().tagTypeMP3Read(), meta,
                              store_);
            files[music.filePath(name)] = fieldsOf(meta);
        }
        return files;
    }
    // Every file has one row in the model and one in the list, and each row shows what its file
    // holds; no row names a file that is not there.
    void expectRowsShowTheirFiles(const char* when) {
        SCOPED_TRACE(when);
        const std::map<QString, Fields> files = filesOnDisk();
        const auto check = [&](const std::vector<CVLMetaData>& rows, const char* which) {
            SCOPED_TRACE(which);
            EXPECT_EQ(rows.size(), files.size());
            int stale = 0;
            for (const CVLMetaData& row : rows) {
                const QString file = vlbridge::infoGetFilepath(row);
                const auto found = files.find(file);
                if (found == files.end()) {
                    ADD_FAILURE() << "a row names no file of the folder: " << qPrintable(file);
                    continue;
                }
                if (fieldsOf(row) != found->second && ++stale <= 3)
                    ADD_FAILURE() << "the row of " << qPrintable(file) << " shows "
                                  << qPrintable(vlbridge::metaGet(row, "TITLE"))
                                  << ", the file holds "
                                  << qPrintable(vlbridge::metaFormat(
                                         vlmodeltest::recordWith(found->second), "TITLE"));
            }
            EXPECT_EQ(stale, 0) << "rows that show other values than their files";
        };
        check(service().snapshot()->visible(), "model");
        check(list().tableModel()->snapshot()->visible(), "list");
    }
    // Genre typed over every row and saved: each file gets the genre and keeps all else.
    void expectAGenreSaveWritesOnlyTheGenre(const QString& genre) {
        SCOPED_TRACE(qPrintable(genre));
        const std::map<QString, Fields> before = filesOnDisk();
        VLRowSet all;
        for (std::int64_t row = 0; row < list().tableModel()->count(); ++row) all.insert(row);
        list().selectFiles(all);
        saveField("GENRE", genre);
        int changed = 0;
        for (auto [file, fields] : filesOnDisk()) {
            Fields expected = before.at(file);
            std::erase_if(expected, [](const auto& field) { return field.first == "GENRE"; });
            expected.emplace_back("GENRE", QStringList{genre});
            // A new frame takes the place the tag format gives it.
            std::sort(expected.begin(), expected.end());
            std::sort(fields.begin(), fields.end());
            if (fields != expected && ++changed <= 3)
                ADD_FAILURE() << qPrintable(file) << " now holds the title "
                              << qPrintable(vlbridge::metaFormat(vlmodeltest::recordWith(fields),
                                                                 "TITLE"));
        }
        EXPECT_EQ(changed, 0) << "files in which the save changed more than the genre";
    }

    CVLMetaDataStore store_;
};

TEST_F(RowsAfterCommands, AGroupThatTagsAndRenamesManyFilesThenItsUndoAndRedo) {
    constexpr int files = 250;
    makeTitledFiles(files);
    openFolder(path("music"));
    ASSERT_EQ(list().tableModel()->count(), files);
    VLRowSet all;
    for (std::int64_t row = 0; row < files; ++row) all.insert(row);
    list().selectFiles(all);

    ASSERT_TRUE(runActionGroup(hub(), tagAndRenameGroup()));
    waitIdle();
    ASSERT_TRUE(QFile::exists(path("music/T-007 (act).mp3")));
    expectRowsShowTheirFiles("after the run");

    ASSERT_TRUE(hub().commandRunner().undo());
    waitIdle();
    ASSERT_TRUE(QFile::exists(path("music/t007.mp3")));
    expectRowsShowTheirFiles("after Undo");

    ASSERT_TRUE(hub().commandRunner().redo());
    waitIdle();
    ASSERT_TRUE(QFile::exists(path("music/T-007 (act).mp3")));
    expectRowsShowTheirFiles("after Redo");
    expectAGenreSaveWritesOnlyTheGenre("After redo");
    expectRowsShowTheirFiles("after the save");

    // The save first, then the group once more.
    ASSERT_TRUE(hub().commandRunner().undo());
    waitIdle();
    ASSERT_TRUE(hub().commandRunner().undo());
    waitIdle();
    ASSERT_TRUE(QFile::exists(path("music/t007.mp3")));
    expectRowsShowTheirFiles("after the second Undo");
    expectAGenreSaveWritesOnlyTheGenre("After undo");
}

}  // namespace
