// Typed, unsaved text (a tag-panel value, the text of an open cell editor) on every road of the
// menus, the toolbar and the list's context menu, offscreen on fixture copies read back from the
// files: each item writes the text to its own file first, or takes it back and puts it back as
// typing (Undo, Redo), or leaves it where it was typed; sorts keep the selected files selected;
// the keyboard comes back after modal windows however they close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <memory>

#include "actioneditors/ui/vl_quick_actions_window_controller.h"
#include "app/shell/ui/pending_edits_test_support.h"
#include "app/shell/ui/question_answerer.h"
#include "conversions/ui/vl_token_field.h"
#include "shell/ui/export_accessory_view.h"
#include "shell/ui/vl_hub_action_commands.h"
#include "shell/ui/vl_hub_playlist_commands.h"
#include "shell/ui/vl_hub_tag_source_commands.h"
#include "shell/ui/vl_quit_guard.h"
#include "shell/vl_hub_menus.h"
#include "tagtools/ui/tag_to_filename_window_controller.h"

namespace {

using vlshelltest::waitFor;

using vlcommandtest::bytesOf;

class TypedTextRoads : public vlshelltest::PendingEditsTest {
protected:
    // A copy of the untagged MP3 with this title and artist.
    QString tagged(const QString& relative, const QString& title, const QString& artist) {
        const QString file = copy("mp3-notag.mp3", relative);
        CVLMetaData meta;
        vlbridge::metaSet(meta, "TITLE", title);
        vlbridge::metaSet(meta, "ARTIST", artist);
        service().writeTags(file, 0, meta);
        return file;
    }
    // The title the file's row shows.
    QString shownTitle(const QString& file) {
        return list().tableModel()->index(int(rowOf(file)), titleSection()).data().toString();
    }
    // The files of the selected rows.
    QStringList selectedFiles() {
        QStringList files;
        for (const std::int64_t row : list().selectedRows()) {
            if (const std::optional<CVLMetaData> meta = list().tableModel()->meta(row))
                files.append(vlbridge::infoGetFilepath(*meta));
        }
        return files;
    }
    QString panelValue(const QString& field) {
        for (const VLTagPanelRow& row : panel().rows()) {
            if (row.config.field == field)
                return qobject_cast<QComboBox*>(panel().control(row.identifier))->currentText();
        }
        return "<no row>";
    }
    QMenu* menu(const char* identifier) {
        QMenu* found = window_->menuWithIdentifier(QString::fromLatin1(identifier));
        if (found)
            hub().fillMenu(found);
        return found;
    }
    static QAction* item(QMenu* menu, const QString& title) {
        for (QAction* action : menu->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }
    // Shows the Edit menu's items as they are validated when it opens.
    QString editMenuTitle(const char* selector) {
        hub().validateCommands();
        return hub().action(QString::fromLatin1(selector))->text();
    }
};

// ---- Undo, Redo and Sort By with an open cell editor ------------------------------------------

TEST_F(TypedTextRoads, UndoAndRedoTakeAnOpenCellEditorsTextBackAndPutItBackAsTyping) {
    const QStringList files = {titled("u/a001.mp3", "one"), titled("u/a002.mp3", "two"),
                               titled("u/a003.mp3", "three")};
    openFolder(path("u"));
    list().selectFiles({rowOf(files[0])});
    typeInto(QStringLiteral("COMMENT"), "commented");
    hub().perform(QStringLiteral("saveDocument:"));
    waitIdle();
    ASSERT_EQ(undoSteps(), QStringList{"Write Tag"});
    const QByteArray third = bytesOf(files[2]);

    typeIntoTitleCell(rowOf(files[2]), "IE-u3");
    EXPECT_EQ(editMenuTitle("undo:"), "Undo Typing");
    EXPECT_FALSE(hub().action(QStringLiteral("redo:"))->isEnabled());
    hub().action(QStringLiteral("undo:"))->trigger();
    waitIdle();
    EXPECT_FALSE(list().fileView()->isEditing()) << "the editor closes";
    EXPECT_EQ(bytesOf(files[2]), third) << "nothing is written";
    EXPECT_EQ(onDisk(files[0], "COMMENT"), "commented") << "the saved step stays";
    EXPECT_EQ(undoSteps(), QStringList{"Write Tag"});
    EXPECT_EQ(shownTitle(files[2]), "three");

    EXPECT_EQ(editMenuTitle("redo:"), "Redo Typing");
    hub().action(QStringLiteral("redo:"))->trigger();
    ASSERT_TRUE(list().fileView()->isEditing()) << "Redo Typing opens the cell's editor again";
    EXPECT_EQ(list().fileView()->editedText().value_or(QString()), "IE-u3");
    EXPECT_EQ(list().fileView()->currentIndex().row(), rowOf(files[2]));
    EXPECT_EQ(editMenuTitle("undo:"), "Undo Typing");

    // Taken back again, the next Undo is the saved step's.
    hub().action(QStringLiteral("undo:"))->trigger();
    EXPECT_EQ(editMenuTitle("undo:"), "Undo Write Tag");
    hub().action(QStringLiteral("undo:"))->trigger();
    waitIdle();
    EXPECT_EQ(onDisk(files[0], "COMMENT"), "");
    EXPECT_EQ(bytesOf(files[2]), third);
}

TEST_F(TypedTextRoads, EverySortWritesTheTypedTextFirstAndKeepsTheSelectedFileSelected) {
    struct Sort {
        const char* name;
        std::function<void()> start;
        // Whether the panel's typed value is written first; a header click keeps it unsaved in
        // the panel for the files it was typed for, which the sort selects again.
        bool writesPanel = true;
    };
    const std::vector<Sort> sorts = {
        {"a header click",
         [this] {
             QHeaderView* header = list().headerView();
             const int section = titleSection();
             QTest::mouseClick(
                 header->viewport(), Qt::LeftButton, {},
                 QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
         },
         false},
        {"Sort By > Artist",
         [this] {
             QAction* artist = item(menu("viewSortByMenu"), "Artist");
             ASSERT_NE(artist, nullptr);
             artist->trigger();
         }},
        {"Sort By > Randomize",
         [this] {
             QAction* randomize = item(menu("viewSortByMenu"), "Randomize");
             ASSERT_NE(randomize, nullptr);
             randomize->trigger();
         }},
    };
    int round = 0;
    for (const Sort& sort : sorts) {
        for (const bool inCell : {true, false}) {
            SCOPED_TRACE(std::string(sort.name) + (inCell ? ", cell editor" : ", tag panel"));
            const QString folder = QStringLiteral("s%1").arg(round++);
            QStringList files;
            // Artists in the opposite order of the names, so that Sort By moves every row.
            for (int i = 1; i <= 6; ++i) {
                files.append(tagged(QStringLiteral("%1/a00%2.mp3").arg(folder).arg(i),
                                    QStringLiteral("t%1").arg(i),
                                    QStringLiteral("artist %1").arg(7 - i)));
            }
            showFolder(path(folder));
            list().refreshSorting(true);
            const QString picked = files[1];
            list().selectFiles({rowOf(picked)});
            waitIdle();
            if (inCell)
                typeIntoTitleCell(rowOf(picked), "zz-x");
            else
                typeInto(QStringLiteral("TITLE"), "zz-x");

            QSignalSpy sorted(&list(), &VLFileViewController::sortDidFinish);
            sort.start();
            ASSERT_TRUE(waitFor([&] { return !sorted.isEmpty(); })) << "the list sorted";
            waitIdle();
            EXPECT_EQ(selectedFiles(), QStringList{picked}) << "the selection stays on its file";
            EXPECT_EQ(panelValue(QStringLiteral("TITLE")), "zz-x");
            if (!inCell && !sort.writesPanel) {
                EXPECT_TRUE(panel().isDirty()) << "the typed value waits in the panel";
                EXPECT_EQ(onDisk(picked), "t2");
                hub().perform(QStringLiteral("saveDocument:"));
            }
            ASSERT_TRUE(waitFor([&] { return onDisk(picked) == "zz-x"; }))
                << "the typed title reaches its own file";
            waitIdle();
            EXPECT_EQ(undoSteps(), QStringList{inCell ? "Set Title" : "Write Tag"});
            for (const QString& other : files) {
                if (other != picked) {
                    EXPECT_NE(onDisk(other), "zz-x") << qPrintable(other);
                }
            }
            EXPECT_EQ(selectedFiles(), QStringList{picked}) << "still, once written";
            EXPECT_EQ(panelValue(QStringLiteral("TITLE")), "zz-x");
            EXPECT_FALSE(panel().isDirty());
            EXPECT_FALSE(list().hasUnsavedCellEdit());
        }
    }
}

// A cell's write that ends while a sort runs shows the list anew from the sorted model before
// the sort's own end: the selection stays on its file there too.
TEST_F(TypedTextRoads, AWriteEndingWhileTheListSortsKeepsTheSelectedFileSelected) {
    QStringList files;
    for (int i = 1; i <= 6; ++i) {
        files.append(tagged(QStringLiteral("race/a00%1.mp3").arg(i), QStringLiteral("t%1").arg(i),
                            QStringLiteral("artist %1").arg(7 - i)));
    }
    openFolder(path("race"));
    const QString picked = files[1];
    list().selectFiles({rowOf(picked)});
    waitIdle();
    const std::int64_t rowBefore = rowOf(picked);
    std::optional<VLFileViewColumnConfig> artist;
    for (const VLFileViewColumnConfig& column : preferences().loadColumns()) {
        if (column.name == "Artist")
            artist = column;
    }
    ASSERT_TRUE(artist.has_value());
    service().sort(sortKey(*artist), true);
    // What the end of a cell's write posts when it finds the model reordered.
    VLNotificationCenter::shared().post(QString::fromLatin1(VLMetadataValueDidChangeNotification),
                                        &list(),
                                        {{QStringLiteral("fileURL"), QUrl::fromLocalFile(picked)}});
    QCoreApplication::processEvents();
    ASSERT_NE(rowOf(picked), rowBefore) << "the sort moved the file";
    EXPECT_EQ(selectedFiles(), QStringList{picked});
    EXPECT_EQ(panelValue(QStringLiteral("TITLE")), "t2");
}

// ---- An open cell editor on the roads that settle it themselves -------------------------------

// Force Save with an open cell editor (from the menu, by its key, and after Undo Typing and Redo
// Typing of the cell): the editor's text goes to its own file first, as its own step, then the
// save forces what the panel shows onto the selection; the keyboard stays in the list.
TEST_F(TypedTextRoads, ForceSaveWritesAnOpenCellEditorsTextFirst) {
    QStringList files;
    for (const char* name : {"b001", "b002", "b003"})
        files.append(titled(QStringLiteral("fs/%1.mp3").arg(name), QStringLiteral("T-") + name));
    openFolder(path("fs"));
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    const auto forceSave = [this] { hub().action(QStringLiteral("forceSave:"))->trigger(); };
    const std::vector<std::pair<const char*, std::function<void()>>> roads = {
        {"File > Force Save", forceSave},
        {"Ctrl+Alt+S",
         [] {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_S,
                             Qt::ControlModifier | Qt::AltModifier);
         }},
        {"after Undo Typing and Redo Typing",
         [this, forceSave] {
             hub().action(QStringLiteral("undo:"))->trigger();
             ASSERT_FALSE(list().fileView()->isEditing());
             hub().validateCommands();
             hub().action(QStringLiteral("redo:"))->trigger();
             ASSERT_TRUE(list().fileView()->isEditing());
             forceSave();
         }},
    };
    int round = 0;
    for (const auto& [name, road] : roads) {
        SCOPED_TRACE(name);
        const QString typed = QStringLiteral("IE-fs%1").arg(round++);
        list().selectFiles({rowOf(files[0])});
        waitIdle();
        const std::int64_t row = rowOf(files[1]);
        typeIntoTitleCell(row, typed);
        ASSERT_TRUE(waitFor(
            [&] { return QApplication::focusWidget() == list().fileView()->openEditor(); }));
        const QStringList stepsBefore = undoSteps();

        road();
        ASSERT_TRUE(waitFor([&] { return onDisk(files[1]) == typed; }))
            << "on disk: " << onDisk(files[1]).toStdString();
        waitIdle();
        EXPECT_EQ(undoSteps().mid(stepsBefore.size()), QStringList({"Set Title", "Write Tag"}))
            << "the text's own step, then the forced save";
        EXPECT_EQ(list().selectedRows(), VLRowSet{row});
        EXPECT_FALSE(list().fileView()->isEditing());
        EXPECT_EQ(QApplication::focusWidget(), list().fileView()) << "the list has the keyboard";
        EXPECT_EQ(onDisk(files[0]), "T-b001");
        EXPECT_EQ(onDisk(files[2]), "T-b003");
    }
}

// Save is enabled as soon as a cell editor holds typed text, also right behind the last key, and
// Ctrl+S or File > Save writes the text to its own file as its own step; the editor closes and the
// keyboard stays in the list.
TEST_F(TypedTextRoads, SaveWritesAnOpenCellEditorsTextAsItsOwnStep) {
    QStringList files;
    for (const char* name : {"b001", "b002", "b003"})
        files.append(titled(QStringLiteral("sv/%1.mp3").arg(name), QStringLiteral("T-") + name));
    openFolder(path("sv"));
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    const std::vector<std::pair<const char*, std::function<void()>>> roads = {
        {"Ctrl+S",
         [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier); }},
        {"File > Save", [this] { hub().action(QStringLiteral("saveDocument:"))->trigger(); }},
    };
    int round = 0;
    for (const auto& [name, road] : roads) {
        SCOPED_TRACE(name);
        const QString typed = QStringLiteral("IE-sv%1").arg(round++);
        list().selectFiles({rowOf(files[0])});
        waitIdle();
        ASSERT_FALSE(hub().action(QStringLiteral("saveDocument:"))->isEnabled());
        const std::int64_t row = rowOf(files[1]);
        typeIntoTitleCell(row, typed);
        ASSERT_TRUE(waitFor(
            [&] { return QApplication::focusWidget() == list().fileView()->openEditor(); }));
        EXPECT_TRUE(hub().action(QStringLiteral("saveDocument:"))->isEnabled())
            << "enabled right behind the last key";
        const QStringList stepsBefore = undoSteps();

        road();
        ASSERT_TRUE(waitFor([&] { return onDisk(files[1]) == typed; }))
            << "on disk: " << onDisk(files[1]).toStdString();
        waitIdle();
        EXPECT_EQ(undoSteps().mid(stepsBefore.size()), QStringList{"Set Title"});
        EXPECT_FALSE(list().fileView()->isEditing());
        EXPECT_EQ(QApplication::focusWidget(), list().fileView()) << "the list has the keyboard";
        EXPECT_FALSE(hub().action(QStringLiteral("saveDocument:"))->isEnabled());
        EXPECT_EQ(onDisk(files[0]), "T-b001");
        EXPECT_EQ(onDisk(files[2]), "T-b003");
    }
}

// A cell's text that its write could not store (another program locks the file, or deleted it
// while the editor was open) is never dropped by Stop in the write's alert, whether Return or a
// click on another row ended the edit: the editor opens again on its own file's row, with the
// text and the keyboard, in place of the next row's editor that Return began; Edit offers Undo
// Typing. Nothing is written to any file; once the lock has gone, Return writes the text to its
// own file alone.
TEST_F(TypedTextRoads, StopAfterARefusedCellWriteGivesTheTextBackInItsEditor) {
    enum class Refusal { locked, deleted };
    enum class Ending { returnKey, clickElsewhere };
    int round = 0;
    for (const Refusal refusal : {Refusal::locked, Refusal::deleted}) {
        for (const Ending ending : {Ending::returnKey, Ending::clickElsewhere}) {
            SCOPED_TRACE(std::string(refusal == Refusal::locked ? "locked" : "deleted") +
                         (ending == Ending::returnKey ? ", Return" : ", a click on b003"));
            const QString folder = QStringLiteral("lk%1").arg(round++);
            QStringList files;
            for (const char* name : {"b001", "b002", "b003"}) {
                files.append(titled(QStringLiteral("%1/%2.mp3").arg(folder, name),
                                    QStringLiteral("T-") + name));
            }
            showFolder(path(folder));
            window_->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
            list().selectFiles({rowOf(files[2])});
            waitIdle();
            const std::int64_t row = rowOf(files[0]);
            typeIntoTitleCell(row, "IE-lk2");
            std::unique_ptr<velora_test::lock_holder> busy;
            if (refusal == Refusal::locked) {
                busy = std::make_unique<velora_test::lock_holder>(files[0].toStdString());
                ASSERT_TRUE(busy->holds());
            } else {
                ASSERT_TRUE(QFile::remove(files[0]));
            }
            const QByteArray second = bytesOf(files[1]);
            const QByteArray third = bytesOf(files[2]);

            alerts_->script(VLAlertResponse::first);  // Stop
            if (ending == Ending::returnKey) {
                QTest::keyClick(QApplication::focusWindow(), Qt::Key_Return);
            } else {
                VLFileView* view = list().fileView();
                QTest::mouseClick(
                    view->viewport(), Qt::LeftButton, {},
                    view->visualRect(list().tableModel()->index(int(rowOf(files[2])), 1)).center());
            }
            ASSERT_TRUE(waitFor([&] { return alerts_->shown.size() == 1; }));
            ASSERT_TRUE(waitFor([&] {
                return list().fileView()->isEditing() &&
                       list().fileView()->currentIndex().row() == row;
            })) << "the editor opens again on its own file's row";
            waitIdle();
            EXPECT_EQ(list().fileView()->editedText().value_or(QString()), "IE-lk2");
            EXPECT_EQ(list().selectedRows(), VLRowSet{row});
            EXPECT_TRUE(waitFor([&] {
                return QApplication::focusWidget() == list().fileView()->openEditor();
            })) << "the editor has the keyboard";
            EXPECT_EQ(editMenuTitle("undo:"), "Undo Typing");
            EXPECT_EQ(bytesOf(files[1]), second);
            EXPECT_EQ(bytesOf(files[2]), third);
            alerts_->shown.clear();

            if (refusal == Refusal::locked) {
                EXPECT_EQ(onDisk(files[0]), "T-b001");
                busy.reset();
                const QStringList stepsBefore = undoSteps();
                QTest::keyClick(QApplication::focusWindow(), Qt::Key_Return);
                ASSERT_TRUE(waitFor([&] { return onDisk(files[0]) == "IE-lk2"; }))
                    << "on disk: " << onDisk(files[0]).toStdString();
                waitIdle();
                EXPECT_EQ(undoSteps().mid(stepsBefore.size()), QStringList{"Set Title"});
            } else {
                // The text stays offered, in its editor; Escape drops it.
                EXPECT_FALSE(QFileInfo::exists(files[0]));
                QTest::keyClick(QApplication::focusWindow(), Qt::Key_Escape);
                EXPECT_FALSE(list().hasUnsavedCellEdit());
            }
            EXPECT_EQ(bytesOf(files[1]), second) << "nothing is written to another file";
            EXPECT_EQ(bytesOf(files[2]), third);
            EXPECT_TRUE(alerts_->shown.empty());
            list().fileView()->cancelEdit();
        }
    }
}

// The values typed for a file that a save skipped (another program locks it) follow the file:
// after Tag - Filename renamed it, or another program did, the file alone shows them under its new
// name; after Remove from List they still wait for it. Save in the quit question writes them to
// the file where it is now once the lock has gone; while it is still locked, it names the file in
// a question of its own, whose Cancel stays, instead of asking again and again with nothing
// written.
TEST_F(TypedTextRoads, ASkippedFilesWaitingValuesFollowItAndQuitsSaveWritesThemThere) {
    struct Road {
        const char* name;
        // Renames or removes the skipped file; where it is then.
        std::function<QString(const QString& folder, const QStringList& files)> move;
        bool staysListed = true;
    };
    const std::vector<Road> roads = {
        {"Tag - Filename",
         [this](const QString& folder, const QStringList&) {
             answerDialog_ = [](QObject& dialog) {
                 auto& rename = dynamic_cast<TagToFilenameWindowController&>(dialog);
                 rename.windowDidLoad();
                 rename.tokenField()->setFormatString(QStringLiteral("x-%title%"));
                 rename.rename();
                 return rename.result();
             };
             list().selectFiles({0, 1, 2});
             hub().perform(QStringLiteral("convertTagToFilename:"));
             waitIdle();
             return path(folder + QStringLiteral("/x-T-b001.mp3"));
         }},
        {"another program's rename",
         [this](const QString& folder, const QStringList& files) {
             const QString moved = path(folder + QStringLiteral("/moved-b001.mp3"));
             EXPECT_TRUE(QFile::rename(files[0], moved));
             EXPECT_TRUE(waitFor([&] { return rowOf(moved) >= 0; })) << "the row follows it";
             return moved;
         }},
        {"Remove from List",
         [this](const QString&, const QStringList& files) {
             hub().performCommand(QStringLiteral("removeFile:"), rowOf(files[0]));
             waitIdle();
             EXPECT_LT(rowOf(files[0]), 0);
             return files[0];
         },
         false},
    };
    int round = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString folder = QStringLiteral("sk%1").arg(round++);
        QStringList files;
        for (const char* name : {"b001", "b002", "b003"}) {
            files.append(
                titled(QStringLiteral("%1/%2.mp3").arg(folder, name), QStringLiteral("T-") + name));
        }
        showFolder(path(folder));
        auto busy = std::make_unique<velora_test::lock_holder>(files[0].toStdString());
        ASSERT_TRUE(busy->holds());
        list().selectFiles({0, 1, 2});
        typeInto(QStringLiteral("GENRE"), "G-skip5");
        alerts_->script(VLAlertResponse::second);  // Skip
        hub().perform(QStringLiteral("saveDocument:"));
        waitIdle();
        ASSERT_EQ(alerts_->shown.size(), 1u);
        alerts_->shown.clear();
        ASSERT_EQ(onDisk(files[1], "GENRE"), "G-skip5");
        ASSERT_EQ(onDisk(files[0], "GENRE"), "");
        list().selectFiles({1});
        waitIdle();
        ASSERT_TRUE(hub().hasParkedEdits());

        const QString moved = road.move(folder, files);
        if (road.staysListed) {
            list().selectFiles({rowOf(moved)});
            EXPECT_TRUE(panel().isDirty()) << "the file alone shows its waiting values";
            EXPECT_EQ(panelValue(QStringLiteral("GENRE")), "G-skip5");
            list().selectFiles({rowOf(moved) == 0 ? 1 : 0});
            waitIdle();
        }
        EXPECT_EQ(editMenuTitle("undo:"), "Undo Typing");
        EXPECT_TRUE(alerts_->shown.empty()) << "not asked about the file meanwhile";

        vlshelltest::QuestionAnswerer questions;
        VLQuitGuard guard(hub());
        questions.script("Save");
        alerts_->script(VLAlertResponse::first);  // the write's alert: Stop
        questions.script("Cancel");
        EXPECT_FALSE(guard.mayQuit());
        ASSERT_EQ(questions.asked.size(), 2u);
        EXPECT_EQ(questions.asked[1].text, "Velora could not save the changes to 1 file.");
        EXPECT_TRUE(questions.asked[1].informative.contains(QDir::toNativeSeparators(moved)))
            << questions.asked[1].informative.toStdString();
        EXPECT_EQ(onDisk(moved, "GENRE"), "");
        EXPECT_TRUE(hub().hasUnsavedEdits());
        alerts_->shown.clear();

        busy.reset();
        questions.script("Save");
        EXPECT_TRUE(guard.mayQuit());
        EXPECT_EQ(guard.exitStatus(), 0);
        EXPECT_EQ(onDisk(moved, "GENRE"), "G-skip5") << "written where the file is now";
        EXPECT_FALSE(hub().hasUnsavedEdits());
        EXPECT_TRUE(questions.allAnswered());
        EXPECT_TRUE(alerts_->shown.empty());
    }
}

// File > Open, Add and Reload settle typed text on their own road: an open cell editor's text
// reaches its file before the list changes.
TEST_F(TypedTextRoads, TheLoadsWriteAnOpenCellEditorsTextFirst) {
    const QString file = titled("ld/a.mp3", "a");
    titled("ld/b.mp3", "b");
    openFolder(path("ld"));
    hub().setOpenPanel([this](QWidget*, const QString&, auto done) {
        done(VLMainViewController::OpenPanelResult{{QUrl::fromLocalFile(path("ld"))}, {}});
    });
    int round = 0;
    for (const char* selector : {"openDocument:", "openDocumentAdd:", "reload:"}) {
        SCOPED_TRACE(selector);
        const QString typed = QStringLiteral("IE-ld%1").arg(round++);
        typeIntoTitleCell(rowOf(file), typed);
        QSignalSpy loaded(&hub(), &VLMainViewController::loadDidFinish);
        hub().action(QString::fromLatin1(selector))->trigger();
        ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
        waitIdle();
        EXPECT_EQ(onDisk(file), typed);
        EXPECT_EQ(shownTitle(file), typed);
        EXPECT_FALSE(list().hasUnsavedCellEdit());
    }
}

// A new showing of the list (a reset of its model, which closes every editor unwritten): an open
// cell edit opens again on its file's row, wherever that row is now, with its text, its cursor
// and the keyboard, and nothing is written; where the row has left the list, its text is written
// to its file.
TEST_F(TypedTextRoads, AnOpenCellEditOutlivesEveryNewShowingOfTheList) {
    QStringList files;
    // Artists in the opposite order of the names, so that sorting by them moves every row.
    for (int i = 1; i <= 6; ++i) {
        files.append(tagged(QStringLiteral("re/a00%1.mp3").arg(i), QStringLiteral("t%1").arg(i),
                            QStringLiteral("artist %1").arg(7 - i)));
    }
    openFolder(path("re"));
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    service().setFilterParser(std::make_shared<vlmodeltest::ContainsFilterParser>());
    const auto filter = [this](const std::optional<QString>& expression) {
        service().filter(expression);
        VLNotificationCenter::shared().post(
            QString::fromLatin1(VLMetadataFilteredFilesNotification), nullptr);
    };
    VLFileViewColumnConfig artist;
    for (const VLFileViewColumnConfig& column : preferences().loadColumns()) {
        if (column.name == "Artist")
            artist = column;
    }
    ASSERT_EQ(artist.name, "Artist");
    const auto sorted = [this](const std::function<void()>& sort) {
        QSignalSpy done(&list(), &VLFileViewController::sortDidFinish);
        sort();
        ASSERT_TRUE(waitFor([&] { return !done.isEmpty(); }));
    };
    // The list shown anew from the model sorted by the format string, not as the list sorts.
    const auto showModelSortedBy = [this](const QString& key, bool ascending) {
        service().sort(key, ascending);
        VLNotificationCenter::shared().post(
            QString::fromLatin1(VLMetadataValueDidChangeNotification), nullptr);
    };
    struct Reset {
        const char* name;
        std::function<void()> before;  // the list as the reset finds it
        std::function<void()> reset;
        bool rowMoves;
        bool rowStays;
    };
    const std::vector<Reset> resets = {
        // The load's rows are shown in the order they came; its sort then orders them.
        {"the sort that ends a load",
         [&] {
             sorted([&] { list().sort(artist); });
             showModelSortedBy(QStringLiteral("%title%"), true);
         },
         [&] { sorted([&] { hub().refreshSorting(false); }); }, true, true},
        {"the list shown anew after the model was sorted",
         {},
         [&] { showModelSortedBy(QStringLiteral("%title%"), true); },
         true,
         true},
        {"a filter run that keeps the row",
         {},
         [&] { filter(QStringLiteral("TITLE~t2")); },
         true,
         true},
        {"a filter run that hides the row",
         {},
         [&] { filter(QStringLiteral("TITLE~t3")); },
         false,
         false},
    };
    const QString file = files[1];
    const QByteArray before = bytesOf(file);
    for (const Reset& round : resets) {
        SCOPED_TRACE(round.name);
        filter(std::nullopt);
        if (round.before)
            round.before();
        list().selectFiles({rowOf(file)});
        waitIdle();
        const std::int64_t typedAt = rowOf(file);
        typeIntoTitleCell(typedAt, "zz-x");
        QTest::keyClick(list().fileView()->openEditor(), Qt::Key_Left);

        round.reset();
        if (!round.rowStays) {
            EXPECT_TRUE(waitFor([&] { return onDisk(file) == "zz-x"; }))
                << "the text reaches its file";
            waitIdle();
            EXPECT_EQ(undoSteps(), QStringList{"Set Title"});
            continue;
        }
        QCoreApplication::processEvents();
        ASSERT_TRUE(list().fileView()->isEditing()) << "the editor is open again";
        EXPECT_EQ(list().fileView()->editedText().value_or(QString()), "zz-x");
        EXPECT_EQ(list().fileView()->currentIndex(),
                  list().tableModel()->index(int(rowOf(file)), titleSection()));
        EXPECT_EQ(rowOf(file) != typedAt, round.rowMoves);
        EXPECT_TRUE(waitFor([&] {
            return QApplication::focusWidget() == list().fileView()->openEditor();
        })) << "the keyboard is in the editor";
        // The keys go on where the cursor was.
        QTest::keyClicks(QApplication::focusWidget(), "!");
        EXPECT_EQ(list().fileView()->editedText().value_or(QString()), "zz-!x");
        EXPECT_EQ(bytesOf(file), before) << "nothing is written";
        EXPECT_TRUE(undoSteps().isEmpty());
        list().fileView()->cancelEdit();
    }
}

// ---- Copy and Export read what the panel shows ------------------------------------------------

TEST_F(TypedTextRoads, CopyThenPasteAndExportCarryTheTypedValue) {
    QStringList files;
    for (const char* name : {"b001", "b002", "b003"})
        files.append(tagged(QStringLiteral("cp/%1.mp3").arg(name), name, "old artist"));
    std::optional<QString> preview;
    const QString exported = path("exported.txt");
    openFolder(path("cp"));
    registerPlaylistCommands(hub(), [&](const VLSavePanelRequest&, QWidget* accessory, QWidget*) {
        if (auto* view = qobject_cast<ExportAccessoryView*>(accessory))
            preview = view->previewLabel()->text();
        return std::optional<QString>(exported);
    });

    // Ctrl+C in the list, another file, Ctrl+V: it gets the value the panel showed.
    list().selectFiles({rowOf(files[0])});
    typeInto(QStringLiteral("ARTIST"), "A-cp2");
    hub().perform(QStringLiteral("goToFileList:"));
    QTest::keyClick(list().fileView(), Qt::Key_C, Qt::ControlModifier);
    waitIdle();
    list().selectFiles({rowOf(files[1])});
    waitIdle();
    QTest::keyClick(list().fileView(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return undoSteps().size() == 2; }))
        << qPrintable(undoSteps().join(", "));
    waitIdle();
    EXPECT_EQ(onDisk(files[0], "ARTIST"), "A-cp2");
    EXPECT_EQ(onDisk(files[1], "ARTIST"), "A-cp2") << "the two files the user made equal";
    EXPECT_EQ(onDisk(files[2], "ARTIST"), "old artist");

    // Export with a typed value: the preview and the file show it, as the panel does.
    list().selectFiles({rowOf(files[2])});
    typeInto(QStringLiteral("ARTIST"), "A-ex");
    hub().action(QStringLiteral("export:"))->trigger();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(exported); }));
    waitIdle();
    EXPECT_EQ(onDisk(files[2], "ARTIST"), "A-ex");
    ASSERT_TRUE(preview.has_value());
    EXPECT_TRUE(preview->contains("A-ex")) << qPrintable(*preview);
    EXPECT_TRUE(bytesOf(exported).contains("A-ex")) << bytesOf(exported).constData();
}

// ---- Every item of the menus, the toolbar and the context menu ---------------------------------

TEST_F(TypedTextRoads, EveryItemWritesTypedTextFirstOrLeavesItWhereItWasTyped) {
    const QString file = titled("w/a.mp3", "a");
    titled("w/b.mp3", "b");
    openFolder(path("w"));
    registerActionCommands(hub());
    VLTagSourceCommandHooks sources;
    sources.folder = [] { return std::optional<QString>(); };
    sources.openURL = [](const QUrl&) {};
    registerTagSourceCommands(hub(), sources);
    registerPlaylistCommands(hub(), {}, [](const QUrl&) { return true; });

    // Every item, as the user reaches it; each menu filled as it is when it opens.
    QList<QAction*> items;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        emit menu->aboutToShow();
        for (QAction* action : menu->actions()) {
            if (action->menu())
                walk(action->menu());
            else if (!action->isSeparator() && action->isEnabled() && !items.contains(action))
                items.append(action);
        }
    };
    // Each command, replaced, notes whether typed text was left when it ran.
    std::optional<bool> ranWithTextTyped;
    const auto typedTextLeft = [&] { return panel().isDirty() || list().hasUnsavedCellEdit(); };
    const auto note = [&] { ranWithTextTyped = typedTextLeft(); };
    const auto replaceCommands = [&] {
        for (QAction* action : items) {
            if (hub().hasCommand(action->objectName()) &&
                !isTypingUndoCommand(action->objectName()))
                hub().registerCommand(
                    action->objectName(), [&](const VLCommandSender&) { note(); },
                    [] { return true; });
        }
        hub().validateCommands();
    };
    for (QAction* top : window_->menuBar()->actions()) walk(top->menu());
    for (QAction* action : window_->findChild<QToolBar*>()->actions()) {
        if (action->menu())
            walk(action->menu());
        else if (action->objectName().endsWith(u':') && !items.contains(action))
            items.append(action);
    }
    replaceCommands();
    // The commands' items made when their menus open again, now enabled.
    items.clear();
    for (QAction* top : window_->menuBar()->actions()) walk(top->menu());
    list().fileView()->setUrlOpener([&](const QUrl&) {
        note();
        return true;
    });
    list().fileView()->setFileRevealer([&](const QList<QUrl>&) { note(); });
    list().fileView()->setApplicationChooser([&](QWidget*, const QString&) {
        note();
        return QString();
    });
    list().selectFiles({0});
    walk(list().fileView()->buildContextMenu(0));
    replaceCommands();
    ASSERT_GT(items.size(), 40);

    int round = 0;
    for (QAction* action : items) {
        const QString selector = action->objectName();
        for (const bool inCell : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 (%2)%3")
                             .arg(action->text(), selector, inCell ? ", cell editor" : "")
                             .toStdString());
            ASSERT_FALSE(selector.isEmpty()) << "every item names its command";
            const QString typed = QStringLiteral("typed %1").arg(round++);
            if (inCell)
                typeIntoTitleCell(0, typed);
            else
                typeInto(QStringLiteral("TITLE"), typed);
            const QByteArray before = bytesOf(file);
            ranWithTextTyped.reset();
            action->trigger();
            if (isTypingUndoCommand(selector)) {
                // Undo takes the typing back, Redo puts it back; nothing is written.
                if (selector == "redo:")
                    continue;  // not offered while there is typing to undo
                EXPECT_FALSE(typedTextLeft());
                hub().action(QStringLiteral("redo:"))->trigger();
                EXPECT_TRUE(typedTextLeft());
                EXPECT_EQ(bytesOf(file), before);
            } else if (writesTypedTextFirst(selector) ||
                       (inCell && writesCellTextFirst(selector))) {
                ASSERT_TRUE(waitFor([&] { return ranWithTextTyped.has_value(); }))
                    << "the item ran";
                waitIdle();
                EXPECT_FALSE(*ranWithTextTyped) << "the text was written before it ran";
                EXPECT_EQ(onDisk(file), typed);
            } else {
                ASSERT_TRUE(ranWithTextTyped.has_value());
                EXPECT_TRUE(*ranWithTextTyped) << "the text waits where it was typed";
                EXPECT_EQ(bytesOf(file), before);
            }
            // Typing left over is dropped for the next item.
            list().fileView()->cancelEdit();
            hub().discardUnsavedEdits();
            waitIdle();
        }
    }
}

// ---- The keyboard after modal windows -----------------------------------------------------------

TEST_F(TypedTextRoads, TheKeyboardComesBackAfterEveryModalWindowCloses) {
    // The real dialogs, run as the program runs them.
    hooks_.runDialog = {};
    const QString file = titled("k/a.mp3", "a");
    openFolder(path("k"));
    registerQuickActionsPalette(hub(), runQuickActionsPalette);
    list().selectFiles({0});

    // Answers each modal window that opens with the next key.
    const auto answering = [](QList<int> keys) {
        auto* timer = new QTimer(qApp);
        QPointer<QWidget> answered;
        QObject::connect(timer, &QTimer::timeout, [timer, keys, answered]() mutable {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal == answered)
                return;
            answered = modal;
            QWidget* target = QApplication::focusWidget();
            if (!target || target->window() != modal)
                target = modal;
            QTest::keyClick(target, Qt::Key(keys.takeFirst()));
            if (keys.isEmpty())
                timer->deleteLater();
        });
        timer->start(30);
        return QPointer<QTimer>(timer);
    };
    struct Window {
        const char* name;
        const char* selector;
        QList<int> keys;
    };
    const std::vector<Window> windows = {
        {"Quick Actions, Escape", "actionsQuick:", {Qt::Key_Escape}},
        {"Assign Track Numbers", "assignTrackNumbers:", {Qt::Key_Escape}},
        {"Tag - Tag", "convertTagToTag:", {Qt::Key_Escape}},
    };
    for (const Window& window : windows) {
        SCOPED_TRACE(window.name);
        saveField(QStringLiteral("GENRE"), window.name);
        ASSERT_EQ(onDisk(file, "GENRE"), window.name);
        list().fileView()->setFocus();
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == list().fileView(); }));
        const QPointer<QTimer> answers = answering(window.keys);
        hub().perform(QString::fromLatin1(window.selector));
        EXPECT_TRUE(waitFor([&] { return !answers; })) << "every key was answered";
        delete answers.data();
        EXPECT_TRUE(waitFor([&] {
            return QApplication::activeWindow() == window_.get() &&
                   QApplication::focusWidget() == list().fileView();
        })) << "the list has the keyboard again";
        // Ctrl+Z reaches Edit > Undo, which takes back the save.
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        waitIdle();
        EXPECT_EQ(onDisk(file, "GENRE"), "");
    }
}

}  // namespace
