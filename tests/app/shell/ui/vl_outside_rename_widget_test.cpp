// The main window while another program renames or replaces listed files: the list follows
// them, keeps one row per path, a cell's edit reaches its own file or none, and Undo reaches a
// file where the list now has it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <utility>

#include "app/commands/command_test_support.h"
#include "app/model/model_test_support.h"
#include "app/shell/shell_test_support.h"
#include "app/support/file_bytes.h"
#include "base/vl_bridge_qt.h"
#include "filelist/ui/vl_file_view_controller.h"
#include "filelist/vl_file_list_table_model.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_notification_center.h"
#include "shell/ui/vl_hub_tag_commands.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/ui/vl_main_window_controller.h"
#include "tagpanel/ui/vl_tag_panel_view_controller.h"

namespace {

using vlshelltest::waitFor;

using vltestfiles::bytesOf;

class OutsideRenameWindow : public vlmodeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        alerts_ = std::make_shared<vlcommandtest::ScriptedAlerts>();
        VLErrorService::setAlertPresenter(alerts_);
        bookmarks_ = std::make_unique<VLFileBookmarkService>(preferences());
    }
    void TearDown() override {
        if (window_)
            waitFor([&] { return !hub().operationLock().isTaken(); });
        window_.reset();
        VLErrorService::setAlertPresenter(nullptr);
        EXPECT_TRUE(alerts_->shown.empty()) << "no alert expected";
    }

    VLMainViewController& hub() { return window_->hub(); }
    VLFileViewController& list() { return *hub().fileViewController(); }

    // Shows the window with the folder's files, watched as File > Open watches them.
    void openFolder(const QString& folder) {
        window_ = std::make_unique<VLMainWindowController>(VLMainViewController::Services{
            service(), preferences(), VLNotificationCenter::shared(), *bookmarks_, registry_});
        QSignalSpy firstSort(&list(), &VLFileViewController::sortDidFinish);
        registerTagCommands(hub(), hooks_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_TRUE(waitFor([&] { return !firstSort.isEmpty(); }));
        QSignalSpy sorted(&list(), &VLFileViewController::sortDidFinish);
        ASSERT_TRUE(hub().operationLock().tryAcquire());
        hub().loadFiles({QUrl::fromLocalFile(folder)}, {}, false, true);
        waitIdle();
        ASSERT_TRUE(waitFor([&] { return !sorted.isEmpty(); }));
    }
    void waitIdle() {
        ASSERT_TRUE(
            waitFor([&] { return !hub().isLoading() && !hub().operationLock().isTaken(); }));
        QCoreApplication::processEvents();
    }
    // Types into the tag panel's field and saves, as the user does.
    void saveField(const QString& field, const QString& text) {
        VLTagPanelViewController& panel = *hub().tagPanelViewController();
        for (const VLTagPanelRow& row : panel.rows()) {
            if (row.config.field != field)
                continue;
            auto* box = qobject_cast<QComboBox*>(panel.control(row.identifier));
            ASSERT_NE(box, nullptr);
            box->lineEdit()->selectAll();
            QTest::keyClicks(box->lineEdit(), text);
        }
        hub().perform(QStringLiteral("saveDocument:"));
        waitIdle();
    }
    void outside(const QString& script) {
        const QString line = QStringLiteral("cd '%1' && %2").arg(path("music"), script);
        ASSERT_EQ(std::system(line.toLocal8Bit().constData()), 0) << qPrintable(line);
    }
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
    QStringList listedPaths() {
        QStringList paths;
        for (const CVLMetaData& meta : service().snapshot()->visible())
            paths.append(vlbridge::infoGetFilepath(meta));
        return paths;
    }

    VLFilePresenterRegistry registry_;
    std::unique_ptr<VLFileBookmarkService> bookmarks_;
    std::shared_ptr<vlcommandtest::ScriptedAlerts> alerts_;
    VLTagCommandHooks hooks_;
    std::unique_ptr<VLMainWindowController> window_;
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
