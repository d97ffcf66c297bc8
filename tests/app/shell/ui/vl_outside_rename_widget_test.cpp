// The main window while another program renames or replaces listed files: the list follows
// them, keeps one row per path, a cell's edit reaches its own file or none, and Undo reaches a
// file where the list now has it.
#include <QMap>
#include <utility>

#include "app/shell/ui/main_window_test_support.h"
#include "app/support/file_bytes.h"

namespace {

using vlshelltest::waitFor;

using vltestfiles::bytesOf;

class OutsideRenameWindow : public vlshelltest::MainWindowTest {
protected:
    QString titleOf(const QString& file) {
        CVLMetaData meta;
        vlbridge::readTag(file, 0, preferences().tagTypeMP3Read(), meta, service().metaDataStore());
        return vlbridge::metaGet(meta, "TITLE");
    }

    void openTitled(const QString& first, const QString& second) {
        for (const QString& name : {first, second}) {
            const QString file = copy("mp3-id3v24.mp3", "music/" + name + ".mp3");
            CVLMetaData meta;
            vlbridge::metaSet(meta, "TITLE", name);
            service().writeTags(file, 0, meta);
        }
        openFolder(path("music"));
    }
    // Edits the Title cell of the file's row, as the user does, and waits for the write.
    void editTitle(const QString& file, const QString& text) {
        VLFileListTableModel& table = *list().tableModel();
        const std::optional<std::int64_t> row = table.rowOfURL(QUrl::fromLocalFile(file));
        ASSERT_TRUE(row.has_value());
        for (int section = 1; section < table.columnCount(); ++section) {
            if (table.headerData(section, Qt::Horizontal).toString() == "Title") {
                ASSERT_TRUE(table.setData(table.index(int(*row), section), text));
            }
        }
        waitIdle();
    }
    // The title each row shows, by the path the row names, in the model and in the list.
    QMap<QString, QString> rowTitles(const VLModelSnapshot& snapshot) {
        QMap<QString, QString> titles;
        for (const CVLMetaData& meta : snapshot.visible())
            titles.insert(vlbridge::infoGetFilename(meta), vlbridge::metaGet(meta, "TITLE"));
        return titles;
    }
};

TEST_F(OutsideRenameWindow, UndoRestoresAFileAnotherProgramRenamedUnderItsNewName) {
    const QString file = copy("mp3-id3v24.mp3", "music/g1.mp3");
    const QByteArray original = bytesOf(file);
    openFolder(path("music"));
    list().selectFiles({0});
    saveField("ALBUM", "Saved album");
    ASSERT_NE(bytesOf(file), original);

    outside("mv g1.mp3 g1-moved.mp3");
    const QString moved = path("music/g1-moved.mp3");
    ASSERT_TRUE(waitFor([&] { return listedPaths() == QStringList{moved}; }));

    ASSERT_TRUE(hub().commandRunner().undo());
    waitIdle();
    EXPECT_EQ(bytesOf(moved), original);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(listedPaths(), QStringList{moved});
}

TEST_F(OutsideRenameWindow, ACellEditAfterAnotherProgramSwappedTwoListedFilesWritesItsOwnFile) {
    openTitled("a", "b");
    const QString a = path("music/a.mp3");
    const QString b = path("music/b.mp3");
    const QByteArray bBefore = bytesOf(b);
    // The swap comes right before the write looks for its file.
    bool swapped = false;
    service().setBeforeFileChangeHook([&](const QString&) {
        if (!std::exchange(swapped, true))
            outside("mv a.mp3 t.mp3 && mv b.mp3 a.mp3 && mv t.mp3 b.mp3");
    });
    editTitle(a, "A!");
    service().setBeforeFileChangeHook({});
    ASSERT_TRUE(swapped);

    // The edit went into the file the row stood for, now named b.mp3; the other file is as it was.
    EXPECT_EQ(titleOf(b), "A!");
    EXPECT_EQ(bytesOf(a), bBefore);
    const QMap<QString, QString> expected{{"a.mp3", "b"}, {"b.mp3", "A!"}};
    EXPECT_TRUE(waitFor([&] { return rowTitles(*service().snapshot()) == expected; }))
        << qPrintable(QStringList(rowTitles(*service().snapshot()).values()).join(","))
        << qPrintable(QStringList(rowTitles(*service().snapshot()).keys()).join(","));
    EXPECT_TRUE(waitFor([&] { return rowTitles(*list().tableModel()->snapshot()) == expected; }));

    // Undo takes the edit back where the file is now.
    EXPECT_EQ(hub().commandRunner().undoText(), "Set Title");
    ASSERT_TRUE(hub().commandRunner().undo());
    waitIdle();
    EXPECT_EQ(titleOf(b), "a");
    EXPECT_EQ(bytesOf(a), bBefore);
}

TEST_F(OutsideRenameWindow, ACellEditOfAFileAnotherListedFileReplacedWritesNothing) {
    openTitled("a", "b");
    const QString a = path("music/a.mp3");
    const QByteArray bBefore = bytesOf(path("music/b.mp3"));
    bool replaced = false;
    service().setBeforeFileChangeHook([&](const QString&) {
        if (!std::exchange(replaced, true))
            outside("mv -f b.mp3 a.mp3");
    });
    alerts_->script(VLAlertResponse::first);  // Stop
    editTitle(a, "A!");
    service().setBeforeFileChangeHook({});

    ASSERT_EQ(alerts_->shown.size(), 1u);
    EXPECT_TRUE(alerts_->shown[0].message.contains("was renamed or replaced by another program"))
        << qPrintable(alerts_->shown[0].message);
    EXPECT_EQ(bytesOf(a), bBefore);
    EXPECT_EQ(hub().undoManager()->count(), 0);
    alerts_->shown.clear();
}

TEST_F(OutsideRenameWindow, AListedFileMovedOntoAnotherLeavesOneRowOnThatPath) {
    copy("mp3-id3v24.mp3", "music/a.mp3");
    copy("mp3-id3v24.mp3", "music/b.mp3");
    openFolder(path("music"));
    ASSERT_EQ(listedPaths().size(), 2);

    outside("mv -f b.mp3 a.mp3");
    EXPECT_TRUE(waitFor([&] { return listedPaths() == QStringList{path("music/a.mp3")}; }))
        << qPrintable(listedPaths().join(", "));
    EXPECT_TRUE(waitFor([&] { return list().tableModel()->count() == 1; }));
}

}  // namespace
