// Typed, unsaved tag-panel edits and unfinished undos are never dropped nor carried to other
// files, offscreen on fixture copies: every road into the list writes the panel's edits to the
// files they were typed for before the list changes and never into the new list's files; a load
// or a reload asks first when an undo left files unrestored; commands that change files write
// the typed edits first, as an undoable step of their own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <functional>
#include <memory>

#include "actions/vl_action_groups_node.h"
#include "actions/vl_actions.h"
#include "app/shell/ui/main_window_test_support.h"
#include "app/support/accessibility_walk.h"
#include "base/vl_bridge_qt.h"
#include "conversions/ui/filename_to_tag_view_controller.h"
#include "conversions/ui/filename_to_tag_window_controller.h"
#include "conversions/ui/tag_to_tag_window_controller.h"
#include "conversions/ui/vl_token_field.h"
#include "platform/vl_error_service.h"
#include "shell/ui/vl_hub_action_commands.h"
#include "shell/ui/vl_hub_tag_source_commands.h"
#include "shell/vl_open_queue.h"
#include "shell/vl_pasteboard_service.h"
#include "support/lock_holder.h"
#include "tagsources/vl_web_source.h"
#include "tagtools/ui/tag_to_filename_window_controller.h"

namespace {

using vlshelltest::waitFor;

QByteArray md5Of(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return "<missing>";
    return QCryptographicHash::hash(in.readAll(), QCryptographicHash::Md5).toHex();
}

class PendingEdits : public vlshelltest::MainWindowTest {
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

    std::shared_ptr<VLPasteboardService> pasteboard_ = std::make_shared<VLPasteboardService>();
    std::optional<VLTagCommandHooks::FolderChoice> folderChoice_;
    std::function<int(QObject&)> answerDialog_ = [](QObject&) { return 0; };
};

// ---- Roads into the list ------------------------------------------------------------------------

TEST_F(PendingEdits, EveryRoadWritesTheTypedEditToItsOwnFileBeforeTheListChanges) {
    struct Road {
        const char* name;
        // Starts the road to the folder `other`.
        std::function<void(const QString& other)> start;
        bool adds;
        bool reloads;
    };
    const auto openPanel = [this](bool add) {
        return [this, add](const QString& other) {
            hub().setOpenPanel([other](QWidget*, const QString&, auto done) {
                done(VLMainViewController::OpenPanelResult{{QUrl::fromLocalFile(other)}, {}});
            });
            hub().perform(add ? QStringLiteral("openDocumentAdd:")
                              : QStringLiteral("openDocument:"));
        };
    };
    const auto drop = [this](bool add) {
        return [this, add](const QString& other) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(other)});
            EXPECT_TRUE(list().acceptDrop(data, 0, false, false, add));
        };
    };
    const std::vector<Road> roads = {
        {"File > Open", openPanel(false), false, false},
        {"File > Add", openPanel(true), true, false},
        {"Reload", [this](const QString&) { hub().reload(); }, false, true},
        {"a second start",
         [this](const QString& other) {
             vlshelltest::ManualClock clock;
             VLErrorService errors;
             VLOpenQueue queue(clock.makeTimer(), *bookmarks_, errors);
             queue.setHub(&hub());
             queue.openURLs({QUrl::fromLocalFile(other)}, false);
             clock.advance(VLOpenQueue::collectionDelay);
         },
         false, false},
        {"a drop", drop(false), false, false},
        {"a drop that adds", drop(true), true, false},
    };
    int round = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString here = QStringLiteral("here%1").arg(round);
        const QString there = QStringLiteral("there%1").arg(round++);
        const QString typedFor = titled(here + "/a.mp3", "a");
        const QString other = titled(here + "/b.mp3", "b");
        const QStringList newFiles = {titled(there + "/c.mp3", "c"), titled(there + "/d.mp3", "d")};
        const QByteArray newBefore = md5Of(newFiles[0]) + md5Of(newFiles[1]);
        showFolder(path(here));
        ASSERT_EQ(listedPaths().size(), 2);
        typeTitleFor(typedFor, "Pending title");

        // What the list held when the write ended, and what the file held then.
        QStringList listedAtWriteEnd;
        QString writtenAtWriteEnd;
        const QMetaObject::Connection spy =
            QObject::connect(&hub(), &VLMainViewController::panelEditWriteDidEnd, [&] {
                listedAtWriteEnd = listedPaths();
                writtenAtWriteEnd = onDisk(typedFor);
            });
        QSignalSpy loaded(&hub(), &VLMainViewController::loadDidFinish);
        QSignalSpy sorted(&list(), &VLFileViewController::sortDidFinish);
        road.start(path(there));
        ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty() && !sorted.isEmpty(); }));
        waitIdle();
        QObject::disconnect(spy);

        QStringList expected = road.reloads ? QStringList{typedFor, other} : newFiles;
        if (road.adds)
            expected = QStringList{typedFor, other} + newFiles;
        QStringList listed = listedPaths();
        listed.sort();
        expected.sort();
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(writtenAtWriteEnd, "Pending title");
        EXPECT_EQ(listedAtWriteEnd.size(), 2) << "the write ends before the list changes";
        EXPECT_EQ(onDisk(typedFor), "Pending title");
        EXPECT_EQ(onDisk(other), "b");
        EXPECT_EQ(md5Of(newFiles[0]) + md5Of(newFiles[1]), newBefore);
        EXPECT_FALSE(panel().isDirty());
        EXPECT_TRUE(undoSteps().isEmpty()) << "the load empties the history";

        // A click on any row writes nothing.
        list().selectFiles({0});
        waitIdle();
        EXPECT_EQ(md5Of(newFiles[0]) + md5Of(newFiles[1]), newBefore);
        EXPECT_EQ(onDisk(other), "b");
    }
}

TEST_F(PendingEdits, AWriteThatLeavesTheFileUnwrittenKeepsTheListAndTheEdit) {
    const QString file = titled("here/a.mp3", "a");
    const QString next = titled("there/c.mp3", "c");
    openFolder(path("here"));
    typeTitleFor(file, "Pending title");
    // Read-only and locked by another writer (root writes read-only files all the same).
    const QFileDevice::Permissions writable = QFile::permissions(file);
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner));
    {
        velora_test::lock_holder busy(file.toStdString());
        ASSERT_TRUE(busy.holds());
        alerts_->script(VLAlertResponse::first);  // Stop
        ASSERT_TRUE(hub().operationLock().tryAcquire());
        hub().loadFiles({QUrl::fromLocalFile(path("there"))}, {}, false, false);
        ASSERT_TRUE(waitFor([&] { return alerts_->answers.empty(); }));
        waitIdle();
        QTest::qWait(50);
    }
    ASSERT_TRUE(QFile::setPermissions(file, writable));
    EXPECT_EQ(alerts_->shown.size(), 1u);
    alerts_->shown.clear();
    EXPECT_EQ(listedPaths(), QStringList{file}) << "nothing was loaded";
    EXPECT_FALSE(hub().operationLock().isTaken());
    EXPECT_TRUE(panel().isDirty()) << "the edit waits in the panel for its own file";
    EXPECT_EQ(onDisk(file), "a");
    EXPECT_EQ(onDisk(next), "c");

    // Once the file can be written, the next Open writes it there and then loads.
    QSignalSpy loaded(&hub(), &VLMainViewController::loadDidFinish);
    ASSERT_TRUE(hub().operationLock().tryAcquire());
    hub().loadFiles({QUrl::fromLocalFile(path("there"))}, {}, false, false);
    ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
    waitIdle();
    EXPECT_EQ(onDisk(file), "Pending title");
    EXPECT_EQ(listedPaths(), QStringList{next});
    EXPECT_EQ(onDisk(next), "c");
}

// ---- Unrestored files
// -----------------------------------------------------------------------------

TEST_F(PendingEdits, AnUndoThatLeftAFileUnrestoredIsAskedAboutBeforeReloadOrOpen) {
    const QStringList files = {titled("here/a.mp3", "a"), titled("here/b.mp3", "b")};
    titled("there/c.mp3", "c");
    openFolder(path("here"));
    leaveFirstFileUnrestored(files);

    // Reload asks; Cancel keeps the list and its history.
    hub().reload();
    QMessageBox* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Undo could not restore 1 file.");
    EXPECT_TRUE(alert->informativeText().contains(QDir::toNativeSeparators(files[0])));
    EXPECT_EQ(buttonTitles(*alert), QStringList({"Cancel", "Reload Anyway"}));
    EXPECT_EQ(alert->defaultButton()->text(), "Cancel");
    EXPECT_EQ(vltest::accessibilityFaults(alert), QStringList());
    click(*alert, "Cancel");
    waitIdle();
    EXPECT_EQ(listedPaths().size(), 2);
    EXPECT_EQ(hub().commandRunner().undoText(), "Write Tag");

    // A folder handed over by a second start asks the same with Open Anyway; Cancel again.
    vlshelltest::ManualClock clock;
    VLErrorService errors;
    VLOpenQueue queue(clock.makeTimer(), *bookmarks_, errors);
    queue.setHub(&hub());
    queue.openURLs({QUrl::fromLocalFile(path("there"))}, false);
    clock.advance(VLOpenQueue::collectionDelay);
    alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(buttonTitles(*alert), QStringList({"Cancel", "Open Anyway"}));
    click(*alert, "Cancel");
    waitIdle();
    EXPECT_EQ(listedPaths().size(), 2);
    EXPECT_EQ(onDisk(files[0]), "saved");

    // The kept history lets Undo restore the file now that it is free.
    ASSERT_TRUE(hub().commandRunner().undo());
    waitIdle();
    EXPECT_EQ(onDisk(files[0]), "a");
    EXPECT_EQ(onDisk(files[1]), "b");

    // Redone and left unrestored again: Open Anyway opens the folder and drops the history.
    ASSERT_TRUE(hub().commandRunner().redo());
    waitIdle();
    undoSkippingLocked(files[0]);
    QSignalSpy loaded(&hub(), &VLMainViewController::loadDidFinish);
    ASSERT_TRUE(hub().operationLock().tryAcquire());
    hub().loadFiles({QUrl::fromLocalFile(path("there"))}, {}, false, false);
    alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    click(*alert, "Open Anyway");
    ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
    waitIdle();
    EXPECT_EQ(listedPaths(), QStringList{path("there/c.mp3")});
    EXPECT_TRUE(undoSteps().isEmpty());
    EXPECT_EQ(onDisk(files[0]), "saved") << "the user chose to keep the change";
}

// ---- Commands
// -------------------------------------------------------------------------------------

std::shared_ptr<VLActionGroupsNode> exclaimTitleGroup() {
    auto group = std::make_shared<VLActionGroupsNode>();
    group->type = VLActionGroupsNodeType::action;
    group->title = "Exclaim";
    group->identifier = newActionGroupsNodeIdentifier();
    auto action = std::make_shared<VLActionFormatTagField>();
    action->field = "TITLE";
    action->format = "%title%!";
    group->actions.push_back(action->codable());
    return group;
}

TEST_F(PendingEdits, CommandsWriteTheTypedEditsFirstAsAStepOfTheirOwn) {
    struct Command {
        const char* selector;
        QString step;
        // Prepares the command's answers.
        std::function<void()> prepare;
        // Where the file is after the command (a copy: the copy).
        std::function<QString(const QString& file)> fileAfter;
        // What the command leaves in the file's title.
        QString title;
    };
    const auto same = [](const QString& file) { return file; };
    const auto none = [] {};
    const auto inFolder = [this](const char* folder) {
        return [this, folder](const QString& file) {
            return path(folder) + u'/' + QFileInfo(file).fileName();
        };
    };
    const auto chooseFolder = [this](const char* folder) {
        return [this, folder] {
            QDir().mkpath(path(folder));
            folderChoice_ = {path(folder), path(folder)};
        };
    };
    const std::vector<Command> commands = {
        {"moveFileTo:", "Move File", chooseFolder("moved"), inFolder("moved"), "t"},
        {"copyFileTo:", "Copy File", chooseFolder("copied"), inFolder("copied"), "t"},
        {"convertTagToFilename:", "Rename File",
         [this] {
             answerDialog_ = [](QObject& dialog) {
                 auto& rename = dynamic_cast<TagToFilenameWindowController&>(dialog);
                 rename.windowDidLoad();
                 rename.tokenField()->setFormatString(QStringLiteral("%genre% %title%"));
                 rename.rename();
                 return rename.result();
             };
         },
         [](const QString& file) { return QFileInfo(file).absolutePath() + "/Typed Genre t.mp3"; },
         "t"},
        {"convertTagToTag:", "Write Tag",
         [this] {
             answerDialog_ = [](QObject& dialog) {
                 auto& convert = dynamic_cast<TagToTagWindowController&>(dialog);
                 convert.windowDidLoad();
                 convert.tokenField()->setFormatString(QStringLiteral("%genre%!"));
                 convert.fieldComboBox()->setEditText(QStringLiteral("TITLE"));
                 convert.convert();
                 return convert.result();
             };
         },
         same, "Typed Genre!"},
        {"convertFilenameToTag:", "Write Tag",
         [this] {
             answerDialog_ = [](QObject& dialog) {
                 auto& convert = dynamic_cast<FilenameToTagWindowController&>(dialog);
                 convert.contentViewController()->tokenField()->setFormatString(
                     QStringLiteral("%title%"));
                 convert.contentViewController()->convert();
                 return convert.formatString() ? 1 : 0;
             };
         },
         same, "song"},
        {"removeTags:", "Remove Tag", none, same, ""},
        {"paste:", "Write Tag",
         [this] {
             CVLMetaData copied;
             vlbridge::metaSet(copied, "TITLE", "pasted");
             vlbridge::metaSet(copied, "GENRE", "Typed Genre");
             pasteboard_->copy(std::vector<CVLMetaData>{copied});
         },
         same, "pasted"},
        {"runActionGroupMenu:", "Exclaim", [this] { registerActionCommands(hub()); }, same, "t!"},
        {"tagSources:", "Write Tag",
         [this] {
             // The source's window finds a title for the file and saves it merged.
             VLTagSourceCommandHooks hooks;
             hooks.runWindow = [](VLMainViewController&, std::shared_ptr<VLWebSource>,
                                  const std::vector<CVLMetaData>& metas) {
                 VLTagSourcesWindowOutcome outcome;
                 outcome.response = 1;
                 outcome.saveIsMerge = true;
                 CVLMetaData found;
                 found.copyInfo(metas.at(0));
                 vlbridge::metaSet(found, "TITLE", "sourced");
                 outcome.metaResult.push_back(found);
                 return outcome;
             };
             hooks.folder = [] { return std::optional<QString>(); };
             hooks.openURL = [](const QUrl&) {};
             registerTagSourceCommands(hub(), hooks);
         },
         same, "sourced"},
    };
    int round = 0;
    for (const Command& command : commands) {
        SCOPED_TRACE(command.selector);
        const QString folder = QStringLiteral("f%1").arg(round++);
        const QString file = titled(folder + "/song.mp3", "t");
        showFolder(path(folder));
        command.prepare();
        list().selectFiles({0});
        typeInto(QStringLiteral("GENRE"), "Typed Genre");

        VLCommandSender sender;
        if (QString::fromLatin1(command.selector) == "runActionGroupMenu:")
            sender.representedObject = QVariant::fromValue(exclaimTitleGroup());
        if (QString::fromLatin1(command.selector) == "tagSources:")
            sender.representedObject = QVariant::fromValue(VLWebSourceType::musicbrainz);
        ASSERT_TRUE(hub().perform(QString::fromLatin1(command.selector), sender));
        ASSERT_TRUE(waitFor([&] { return undoSteps().size() == 2; }))
            << qPrintable(undoSteps().join(", "));
        waitIdle();
        EXPECT_EQ(undoSteps(), QStringList({"Write Tag", command.step}));
        const QString after = command.fileAfter(file);
        EXPECT_EQ(onDisk(after), command.title);
        EXPECT_EQ(onDisk(after, "GENRE"),
                  command.step == "Remove Tag" ? QString() : QStringLiteral("Typed Genre"));
        EXPECT_FALSE(panel().isDirty());

        // Undo takes back the command alone; the typed genre stays in the file.
        ASSERT_TRUE(hub().commandRunner().undo());
        waitIdle();
        EXPECT_EQ(onDisk(file), "t");
        EXPECT_EQ(onDisk(file, "GENRE"), "Typed Genre");
    }
}

}  // namespace
