// The keyboard stays where the user sees it, offscreen on fixture copies read back from the files:
// a hidden tag panel never holds it (Hide Tag Panel writes its typed value first and gives the
// keyboard to the list; Go to Tag Panel and Go to Cover show the panel first), and a menu closed
// without a choice or an alert of the Help menu leaves an open cell editor as it was, with its
// text and the keyboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSplitterHandle>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/shell/ui/pending_edits_test_support.h"
#include "shell/ui/vl_app_delegate.h"

namespace {

using vlcommandtest::bytesOf;
using vlshelltest::waitFor;

class KeyboardWhereSeen : public vlshelltest::PendingEditsTest {
protected:
    // Three files titled "T-b001" to "T-b003" in the window, its keyboard in the list.
    QStringList openThreeFiles() {
        QStringList files;
        for (const char* name : {"b001", "b002", "b003"})
            files.append(titled(QStringLiteral("h/%1.mp3").arg(name), QStringLiteral("T-") + name));
        openFolder(path("h"));
        window_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        list().fileView()->setFocus(Qt::OtherFocusReason);
        return files;
    }
    QWidget* panelControl(const QString& field) {
        for (const VLTagPanelRow& row : panel().rows()) {
            if (row.config.field == field)
                return panel().control(row.identifier);
        }
        return nullptr;
    }
    // Whether the control with the keyboard lies in the tag panel.
    bool keyboardInPanel() {
        QWidget* focused = QApplication::focusWidget();
        return focused && panel().isAncestorOf(focused);
    }
    QStringList titlesOnDisk(const QStringList& files) {
        QStringList titles;
        for (const QString& file : files) titles.append(onDisk(file));
        return titles;
    }
    // Clicks the title of the menu in the menu bar; the menu once shown.
    QMenu* clickOpen(const char* identifier) {
        QMenu* menu = window_->menuWithIdentifier(QString::fromLatin1(identifier));
        QMenuBar* bar = window_->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(menu->menuAction()).center());
        EXPECT_TRUE(waitFor([&] { return menu->isVisible(); })) << "the menu opens";
        return menu;
    }
    // Opens the title cell's editor on the row with the keyboard in it and types the text.
    QWidget* typeInFocusedTitleCell(std::int64_t row, const QString& text) {
        window_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        typeIntoTitleCell(row, text);
        QWidget* editor = list().fileView()->openEditor();
        EXPECT_TRUE(waitFor([&] { return editor && QApplication::focusWidget() == editor; }));
        return editor;
    }
    // The editor is open on the row with the text and has the keyboard; nothing was written.
    void expectEditorAsItWas(std::int64_t row, const QString& text, const QByteArray& fileBefore,
                             const QString& file) {
        ASSERT_TRUE(list().fileView()->isEditing()) << "the editor stays open";
        EXPECT_EQ(list().fileView()->editedText().value_or(QString()), text);
        EXPECT_EQ(list().fileView()->currentIndex().row(), row);
        EXPECT_TRUE(waitFor([&] {
            return QApplication::focusWidget() == list().fileView()->openEditor();
        })) << "the keyboard is back in the editor";
        EXPECT_EQ(bytesOf(file), fileBefore) << "nothing is written";
        EXPECT_TRUE(undoSteps().isEmpty());
    }
};

// ---- A hidden tag panel -----------------------------------------------------------------------

TEST_F(KeyboardWhereSeen, HidingTheTagPanelWritesItsTypedValueAndGivesTheKeyboardToTheList) {
    struct Road {
        const char* name;
        std::function<void()> hide;
    };
    const std::vector<Road> roads = {
        {"View > Hide Tag Panel",
         [this] { hub().action(QStringLiteral("toggleSidebar:"))->trigger(); }},
        {"Ctrl+Alt+T",
         [] {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_T,
                             Qt::ControlModifier | Qt::AltModifier);
         }},
        {"the divider dragged shut",
         [this] {
             QSplitterHandle* handle = hub().handle(1);
             const QPoint middle = handle->rect().center();
             QTest::mousePress(handle, Qt::LeftButton, {}, middle);
             QTest::mouseMove(handle, middle - QPoint(hub().sizes().value(0) + 50, 0));
             QTest::mouseRelease(handle, Qt::LeftButton, {},
                                 middle - QPoint(hub().sizes().value(0) + 50, 0));
         }},
    };
    const QStringList files = openThreeFiles();
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        if (hub().isTagPanelCollapsed())
            hub().perform(QStringLiteral("toggleSidebar:"));
        list().selectFiles({rowOf(files[1])});
        waitIdle();
        auto* title = qobject_cast<QComboBox*>(panelControl(QStringLiteral("TITLE")));
        ASSERT_NE(title, nullptr);
        title->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(keyboardInPanel());
        typeInto(QStringLiteral("TITLE"), QStringLiteral("T-b002-%1").arg(road.name));

        road.hide();
        waitIdle();
        ASSERT_TRUE(hub().isTagPanelCollapsed());
        EXPECT_EQ(QApplication::focusWidget(), list().fileView()) << "the list has the keyboard";
        EXPECT_FALSE(panel().isDirty());
        EXPECT_EQ(onDisk(files[1]), QStringLiteral("T-b002-%1").arg(road.name))
            << "the typed value is written first";

        // What the user types next and saves changes no file unseen.
        const QStringList before = titlesOnDisk(files);
        QTest::keyClicks(QApplication::focusWidget(), "b003");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        waitIdle();
        EXPECT_FALSE(keyboardInPanel());
        EXPECT_EQ(titlesOnDisk(files), before);
    }
}

TEST_F(KeyboardWhereSeen, GoToTagPanelAndGoToCoverShowAHiddenPanelAndGiveItTheKeyboard) {
    const QStringList files = openThreeFiles();
    list().selectFiles({rowOf(files[0])});
    waitIdle();
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> items = {
        {"goToTagPanel:", [this] { return panelControl(panel().rows().first().config.field); }},
        {"goToCover:", [this] { return panel().coverSection().view(); }},
    };
    for (const auto& [selector, target] : items) {
        SCOPED_TRACE(selector);
        hub().perform(QStringLiteral("toggleSidebar:"));
        ASSERT_TRUE(hub().isTagPanelCollapsed());
        hub().action(QString::fromLatin1(selector))->trigger();
        EXPECT_FALSE(hub().isTagPanelCollapsed()) << "the panel is shown";
        EXPECT_GT(panel().width(), 0);
        QWidget* expected = target();
        ASSERT_NE(expected, nullptr);
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(focused == expected || expected->isAncestorOf(focused))
            << "the keyboard is at " << (focused ? qPrintable(focused->objectName()) : "nobody");
        hub().perform(QStringLiteral("goToFileList:"));
    }
}

TEST_F(KeyboardWhereSeen, NoControlOfTheHiddenPanelTakesTheKeyboard) {
    const QStringList files = openThreeFiles();
    list().selectFiles({rowOf(files[0])});
    waitIdle();
    hub().perform(QStringLiteral("toggleSidebar:"));
    ASSERT_TRUE(hub().isTagPanelCollapsed());

    // Asked for by the program (a second start's restored focus, a command).
    panelControl(QStringLiteral("TITLE"))->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(keyboardInPanel());
    EXPECT_EQ(QApplication::focusWidget(), list().fileView());

    // Tab and Shift+Tab all the way round the window pass the panel's controls by.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        list().fileView()->setFocus(Qt::OtherFocusReason);
        for (int step = 0; step < 40; ++step) {
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            QTest::keyClick(focused, key);
            ASSERT_FALSE(keyboardInPanel()) << "step " << step;
        }
    }
}

// ---- Menus over an open cell editor -------------------------------------------------------------

TEST_F(KeyboardWhereSeen, EscapeOnAMenuOpenedByAClickLeavesTheCellEditorAsItWas) {
    const QStringList files = openThreeFiles();
    const std::int64_t row = rowOf(files[1]);
    const QByteArray before = bytesOf(files[1]);
    for (const char* identifier : {"editMenu", "fileMenu"}) {
        SCOPED_TRACE(identifier);
        typeInFocusedTitleCell(row, "IE-esc");
        QMenu* menu = clickOpen(identifier);
        QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return !menu->isVisible(); }));
        QCoreApplication::processEvents();
        expectEditorAsItWas(row, "IE-esc", before, files[1]);
        // The keyboard is in the editor: what is typed goes on its text.
        QTest::keyClicks(QApplication::focusWidget(), "!");
        EXPECT_EQ(list().fileView()->editedText().value_or(QString()), "IE-esc!");
        list().fileView()->cancelEdit();
    }
}

TEST_F(KeyboardWhereSeen, AMenuOpenedFromTheKeyboardKeepsItsFirstEscapeOnTheMenuBar) {
    const QStringList files = openThreeFiles();
    const std::int64_t row = rowOf(files[2]);
    const QByteArray before = bytesOf(files[2]);
    QWidget* editor = typeInFocusedTitleCell(row, "IE-alt");
    ASSERT_NE(editor, nullptr);
    QMenu* menu = window_->menuWithIdentifier(QStringLiteral("editMenu"));
    QTest::keyClick(editor, Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); })) << "Alt+E opens Edit";

    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !menu->isVisible(); }));
    EXPECT_EQ(QApplication::focusWidget(), window_->menuBar()) << "the menu bar has the keyboard";
    EXPECT_TRUE(list().fileView()->isEditing());

    QTest::keyClick(window_->menuBar(), Qt::Key_Escape);
    expectEditorAsItWas(row, "IE-alt", before, files[2]);

    // From the menu bar to another control, the edit ends as a lost keyboard ends it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !menu->isVisible(); }));
    ASSERT_TRUE(list().fileView()->isEditing());
    list().fileView()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitFor([&] { return !list().fileView()->isEditing(); }));
    waitIdle();
    EXPECT_EQ(onDisk(files[2]), "IE-alt");
    EXPECT_EQ(undoSteps(), QStringList{"Set Title"});
}

// Another program's window takes the keyboard (the window is deactivated, under X only after the
// event that showed it); an open cell editor stays as it was and gets the keyboard back when the
// window is active again, as in a desktop program. A click on another row still ends the edit.
TEST_F(KeyboardWhereSeen, AnotherProgramsWindowLeavesTheCellEditorAsItWas) {
    const QStringList files = openThreeFiles();
    const std::int64_t row = rowOf(files[0]);
    const QByteArray before = bytesOf(files[0]);
    typeInFocusedTitleCell(row, "IE-away");

    QApplication::setActiveWindow(nullptr);
    ASSERT_TRUE(waitFor([] { return QApplication::activeWindow() == nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(list().fileView()->isEditing()) << "the editor stays open while away";
    EXPECT_EQ(bytesOf(files[0]), before) << "nothing is written while away";

    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    expectEditorAsItWas(row, "IE-away", before, files[0]);

    QWidget* viewport = list().fileView()->viewport();
    const QRect other = list().fileView()->visualRect(
        list().fileView()->model()->index(static_cast<int>(rowOf(files[1])), 0));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, other.center());
    ASSERT_TRUE(waitFor([&] { return !list().fileView()->isEditing(); }));
    waitIdle();
    EXPECT_EQ(onDisk(files[0]), "IE-away");
    EXPECT_EQ(undoSteps(), QStringList{"Set Title"});
}

// ---- Alerts of the Help menu over an open cell editor -------------------------------------------

class AlertsOverACellEditor : public vlshelltest::MainWindowTest {};

TEST_F(AlertsOverACellEditor, AboutAndCheckForUpdatesLeaveTheCellEditorAsItWas) {
    const QString file = titled("a/a001.mp3", "T-a001");
    VLErrorService::setAlertPresenter(nullptr);
    VLAppDelegate delegate(VLMainViewController::Services{
        service(), preferences(), VLNotificationCenter::shared(), *bookmarks_, registry_});
    delegate.launch({});
    VLErrorService::setAlertPresenter(nullptr);
    VLMainWindowController& window = *delegate.mainWindowController();
    VLMainViewController& hub = window.hub();
    hub.setOpenPanel([&](QWidget*, const QString&, auto done) {
        done(VLMainViewController::OpenPanelResult{{QUrl::fromLocalFile(path("a"))}, path("")});
    });
    VLFileViewController& list = *hub.fileViewController();
    // The list is shown anew (its model reset) when the sort after the load ends: only then is
    // the row that is edited the one the user sees for good.
    bool sortedAfterLoad = false;
    QObject::connect(&list, &VLFileViewController::sortDidFinish, &list,
                     [&] { sortedAfterLoad = list.tableModel()->rowCount() == 1; });
    hub.perform(QStringLiteral("openDocument:"));
    ASSERT_TRUE(waitFor(
        [&] { return !hub.isLoading() && !hub.operationLock().isTaken() && sortedAfterLoad; }));
    QCoreApplication::processEvents();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QByteArray before = bytesOf(file);

    for (const char* selector : {"orderFrontStandardAboutPanel:", "checkForUpdates:"}) {
        SCOPED_TRACE(selector);
        list.editCell(0, vlshelltest::titleSectionOf(*list.tableModel()));
        auto* editor = qobject_cast<QLineEdit*>(list.fileView()->openEditor());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == editor; }));
        editor->selectAll();
        QTest::keyClicks(editor, "IE-alert");

        // The alert is closed with its own button once it has the keyboard.
        bool alertHadKeyboard = false;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!alert || !alert->isVisible() || !QApplication::focusWidget() ||
                QApplication::focusWidget()->window() != alert)
                return;
            alertHadKeyboard = true;
            alert->buttons().first()->click();
        });
        closer.start(20);
        hub.action(QString::fromLatin1(selector))->trigger();
        closer.stop();
        EXPECT_TRUE(alertHadKeyboard);

        ASSERT_TRUE(list.fileView()->isEditing()) << "the editor stays open";
        EXPECT_EQ(list.fileView()->editedText().value_or(QString()), "IE-alert");
        EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == editor; }))
            << "the keyboard is back in the editor";
        EXPECT_EQ(bytesOf(file), before) << "nothing is written";
        EXPECT_EQ(hub.undoManager()->count(), 0);
        list.fileView()->cancelEdit();
    }
}

}  // namespace
