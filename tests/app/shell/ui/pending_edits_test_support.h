// The main window with typed, unsaved text in the tag panel or in a cell editor of the list:
// for tests of the roads that must write it to its own files first (or keep it where it was
// typed), read back from the files.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QUndoStack>
#include <functional>
#include <memory>
#include <optional>

#include "app/shell/ui/main_window_test_support.h"
#include "filelist/ui/vl_file_view.h"
#include "shell/vl_pasteboard_service.h"
#include "support/lock_holder.h"

namespace vlshelltest {

class PendingEditsTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        hooks_.pasteboard = pasteboard_;
        hooks_.printLine = [](const QString&) {};
        hooks_.chooseFolder = [this](QWidget*, const QString&, const QString&, const QString&) {
            return folderChoice_;
        };
        hooks_.runDialog = [this](QObject& dialog) { return answerDialog_(dialog); };
    }

    VLTagPanelViewController& panel() { return *hub().tagPanelViewController(); }

    // Shows the folder's files: in a new window the first time, then replacing the list.
    void showFolder(const QString& folder) {
        if (!window_) {
            openFolder(folder);
            return;
        }
        // The list shows the load once its sort has run.
        QSignalSpy sorted(&list(), &VLFileViewController::sortDidFinish);
        ASSERT_TRUE(hub().operationLock().tryAcquire());
        hub().loadFiles({QUrl::fromLocalFile(folder)}, {}, false, true);
        waitIdle();
        ASSERT_TRUE(waitFor([&] { return !sorted.isEmpty(); }));
    }

    QString onDisk(const QString& file, const char* field = "TITLE") {
        CVLMetaData meta;
        vlbridge::readTag(file, 0, preferences().tagTypeMP3Read(), meta, service().metaDataStore());
        return vlbridge::metaFormat(meta, field);
    }
    void typeInto(const QString& field, const QString& text) {
        for (const VLTagPanelRow& row : panel().rows()) {
            if (row.config.field != field)
                continue;
            auto* box = qobject_cast<QComboBox*>(panel().control(row.identifier));
            ASSERT_NE(box, nullptr);
            box->lineEdit()->selectAll();
            QTest::keyClicks(box->lineEdit(), text);
        }
        ASSERT_TRUE(panel().isDirty());
    }
    // Selects the listed file and types a title for it, not saved.
    void typeTitleFor(const QString& file, const QString& title) {
        const std::optional<std::int64_t> row =
            list().tableModel()->rowOfURL(QUrl::fromLocalFile(file));
        ASSERT_TRUE(row.has_value());
        list().selectFiles({*row});
        typeInto(QStringLiteral("TITLE"), title);
    }
    QStringList undoSteps() {
        QStringList steps;
        for (int i = 0; i < hub().undoManager()->count(); ++i)
            steps.append(hub().undoManager()->command(i)->text());
        return steps;
    }
    // The alert up now, window-modal on the main window.
    QMessageBox* shownAlert() {
        QMessageBox* alert = nullptr;
        waitFor([&] {
            alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return alert && alert->isVisible();
        });
        return alert;
    }
    static QStringList buttonTitles(const QMessageBox& alert) {
        QStringList titles;
        for (QAbstractButton* button : alert.buttons()) titles.append(button->text());
        titles.sort();
        return titles;
    }
    static void click(QMessageBox& alert, const QString& title) {
        for (QAbstractButton* button : alert.buttons()) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString();
    }
    // Saves a title on both files, then undoes it while another process locks the first file,
    // and skips it: the first file keeps the title, unrestored.
    void leaveFirstFileUnrestored(const QStringList& files) {
        list().selectFiles({0, 1});
        typeInto(QStringLiteral("TITLE"), "saved");
        hub().perform(QStringLiteral("saveDocument:"));
        waitIdle();
        undoSkippingLocked(files[0]);
        ASSERT_EQ(hub().commandRunner().filesLeftToRestore(), QStringList{files[0]});
    }
    // Undoes the last step while another process locks the file, and skips it.
    void undoSkippingLocked(const QString& file) {
        velora_test::lock_holder busy(file.toStdString());
        ASSERT_TRUE(busy.holds());
        alerts_->script(VLAlertResponse::second);  // Skip
        ASSERT_TRUE(hub().commandRunner().undo());
        waitIdle();
        alerts_->shown.clear();
    }

    // The table's section that edits the file's title.
    int titleSection() { return vlshelltest::titleSectionOf(*list().tableModel()); }
    // Opens the title cell's editor on the row and types the text, not ended by Return.
    void typeIntoTitleCell(std::int64_t row, const QString& text) {
        const int section = titleSection();
        ASSERT_GT(section, 0);
        list().editCell(int(row), section);
        auto* line = qobject_cast<QLineEdit*>(list().fileView()->openEditor());
        ASSERT_NE(line, nullptr);
        line->selectAll();
        QTest::keyClicks(line, text);
        ASSERT_TRUE(list().hasUnsavedCellEdit());
    }
    std::int64_t rowOf(const QString& file) {
        return list().tableModel()->rowOfURL(QUrl::fromLocalFile(file)).value_or(-1);
    }

    std::shared_ptr<VLPasteboardService> pasteboard_ = std::make_shared<VLPasteboardService>();
    std::optional<VLTagCommandHooks::FolderChoice> folderChoice_;
    std::function<int(QObject&)> answerDialog_ = [](QObject&) { return 0; };
};

}  // namespace vlshelltest
