// The main window over a temporary music folder, opened and watched as File > Open opens and
// watches it, with scripted alerts: for tests that drive commands through the hub while the real
// folder watching reports what happens on disk.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>

#include "app/commands/command_test_support.h"
#include "app/model/model_test_support.h"
#include "app/shell/shell_test_support.h"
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

namespace vlshelltest {

// The table's section that edits the files' titles; -1 without one.
inline int titleSectionOf(const VLFileListTableModel& table) {
    for (int section = 1; section < table.columnCount(); ++section) {
        if (table.index(0, section)
                .data(VLFileListTableModel::EditedFieldRole)
                .toString()
                .compare(u"TITLE", Qt::CaseInsensitive) == 0)
            return section;
    }
    return -1;
}

class MainWindowTest : public vlmodeltest::ModelTest {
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

    // Shows the window with the folder's files, opened through File > Open with the folder
    // chosen in its panel: the rows come sorted by path, as for the user, whatever order the
    // file system lists the folder in. A test asks for a file's row (the table's rowOfURL)
    // rather than take the order it made its files in.
    void openFolder(const QString& folder) {
        window_ = std::make_unique<VLMainWindowController>(VLMainViewController::Services{
            service(), preferences(), VLNotificationCenter::shared(), *bookmarks_, registry_});
        QSignalSpy firstSort(&list(), &VLFileViewController::sortDidFinish);
        registerTagCommands(hub(), hooks_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_TRUE(waitFor([&] { return !firstSort.isEmpty(); }));
        QSignalSpy sorted(&list(), &VLFileViewController::sortDidFinish);
        hub().setOpenPanel([folder](QWidget*, const QString&, auto done) {
            done(VLMainViewController::OpenPanelResult{{QUrl::fromLocalFile(folder)}, folder});
        });
        hub().openDocument(false);
        waitIdle();
        ASSERT_TRUE(waitFor([&] { return !sorted.isEmpty(); }));
    }
    // Waits until the load or command in hand has ended. Runs over hundreds of files take
    // tens of seconds in a sanitized build on a busy machine: the limit leaves room for them.
    void waitIdle() {
        ASSERT_TRUE(waitFor([&] { return !hub().isLoading() && !hub().operationLock().isTaken(); },
                            std::chrono::minutes(2)))
            << "the load or command in hand never ended";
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
    // Runs the shell line in the music folder, as another program would.
    void outside(const QString& script) {
        const QString line = QStringLiteral("cd '%1' && %2").arg(path("music"), script);
        ASSERT_EQ(std::system(line.toLocal8Bit().constData()), 0) << qPrintable(line);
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

}  // namespace vlshelltest
