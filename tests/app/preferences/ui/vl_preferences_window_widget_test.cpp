/*
 * Exercises the preferences window controller in two setups. In the first, each of four toolbar
 * identifiers gets a CountingPane factory with its own fixed height, and Tag Types gets none. The
 * tests can then check the selected pane, the window title, width, top-left corner and content
 * height, and how often each pane is told it appears or disappears. In the second,
 * makePreferencesWindow builds the program's real panes over the fixture's preferences and
 * services. That window is shown active so QTest can drive keyboard focus, Tab order, accessible
 * names and the close shortcuts. Panes are fetched back from the controller by identifier and cast
 * to the concrete type their factory made.
 */
#include "preferences/ui/vl_preferences_window.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>

#include "app/preferences/ui/preferences_test_support.h"
#include "app/support/accessibility_walk.h"
#include "base/ui/vl_table_view.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "preferences/ui/vl_file_list_pane.h"
#include "preferences/ui/vl_preference_pane.h"
#include "preferences/ui/vl_preferences_window_panes.h"
#include "preferences/ui/vl_tag_panel_pane.h"
#include "preferences/vl_preference_pane_identifiers.h"

namespace {

using vlpreftest::PreferencesPaneTest;

// A pane of a fixed height that counts what the window tells it.
class CountingPane : public VLPreferencePane {
public:
    // The height given here is all that designedHeight returns, so a test can compare the window's
    // content height with the number it passed to the factory.
    CountingPane(int height, QWidget* parent) : VLPreferencePane(parent), height_(height) {}
    // Counts every call rather than recording a flag. Panes are kept between swaps, so one pane's
    // count grows each time it comes back.
    void paneWillAppear() override { ++appeared; }
    void paneWillDisappear() override { ++disappeared; }
    int designedHeight() const override { return height_; }

    // Left public so tests read the counts straight off the pane the controller returns.
    int appeared = 0;
    int disappeared = 0;

private:
    int height_;
};

// Builds controllers that only know CountingPane factories, plus helpers that act on them as a
// user would.
class PreferencesWindowTest : public PreferencesPaneTest {
protected:
    // Registers four factories and leaves Tag Types without one, so tests can check an item that
    // has no pane. The heights all differ (300, 450, 120, 200), so every swap between two of them
    // changes the content height.
    std::unique_ptr<PreferencesWindowController> makeWindow() {
        auto window = std::make_unique<PreferencesWindowController>();
        const std::pair<const char*, int> heights[] = {{preferencesGeneralIdentifier, 300},
                                                       {preferencesFileListIdentifier, 450},
                                                       {preferencesTagPanelIdentifier, 120},
                                                       {preferencesExportIdentifier, 200}};
        for (const auto& [identifier, height] : heights) {
            // Copies the structured binding into an ordinary int, so the factory lambda captures a
            // plain value that outlives the loop.
            const int paneHeight = height;
            window->registerPreferencesPane(
                QString::fromLatin1(identifier),
                [paneHeight](QWidget* parent) { return new CountingPane(paneHeight, parent); });
        }
        return window;
    }
    // The static_cast relies on makeWindow's factories having made every pane. When the controller
    // has no pane for the identifier, the cast of nullptr stays nullptr, which the Tag Types check
    // relies on.
    static CountingPane* pane(PreferencesWindowController& window, const char* identifier) {
        return static_cast<CountingPane*>(window.pane(QString::fromLatin1(identifier)));
    }
    // Clicks the toolbar's widget for the action, so the selection goes through the same button
    // path as a mouse. A failed ASSERT returns from this helper only, not from the calling test.
    static void click(PreferencesWindowController& window, const char* identifier) {
        QAction* action = window.toolbarAction(QString::fromLatin1(identifier));
        ASSERT_NE(action, nullptr);
        QToolBar* toolbar = window.findChild<QToolBar*>();
        QTest::mouseClick(toolbar->widgetForAction(action), Qt::LeftButton);
    }
    // Waits until the window is exposed, so geometry, visibility and the appear counts are read
    // after the window has actually been shown.
    static void show(PreferencesWindowController& window) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

// A fresh controller selects General on its first show, and the title follows the selected pane.
TEST_F(PreferencesWindowTest, OpensOnGeneralSizedToIt) {
    auto window = makeWindow();
    show(*window);
    EXPECT_EQ(window->selectedPaneIdentifier(), "General");
    EXPECT_EQ(window->windowTitle(), "General");
    // The width is the same 600 for every pane; only the height follows the pane, here General's
    // 300.
    EXPECT_EQ(window->width(), 600);
    EXPECT_EQ(window->contentView()->height(), 300);
    // One appear call for General comes from the first show alone.
    EXPECT_EQ(pane(*window, preferencesGeneralIdentifier)->appeared, 1);
    EXPECT_TRUE(window->toolbarAction("General")->isChecked());

    QStringList labels;
    // The toolbar lists all five items in this order, including Tag Types, which has no factory in
    // makeWindow.
    for (QAction* action : window->findChild<QToolBar*>()->actions()) labels.append(action->text());
    EXPECT_EQ(labels, (QStringList{"General", "Tag Types", "File List", "Tag Panel", "Export"}));
}

TEST_F(PreferencesWindowTest, EachPaneSetsTheHeightKeepingTheTopLeftCorner) {
    auto window = makeWindow();
    // The window is moved before it is shown, so the corner captured below is the one every swap
    // must keep while the height changes.
    window->move(120, 80);
    show(*window);
    const QPoint topLeft = window->geometry().topLeft();
    // Starts away from General and ends on it, so each click changes the pane and the heights go
    // 450, 120, 200, back to 300.
    const std::pair<const char*, int> steps[] = {{preferencesFileListIdentifier, 450},
                                                 {preferencesTagPanelIdentifier, 120},
                                                 {preferencesExportIdentifier, 200},
                                                 {preferencesGeneralIdentifier, 300}};
    for (const auto& [identifier, height] : steps) {
        click(*window, identifier);
        EXPECT_EQ(window->selectedPaneIdentifier(), identifier);
        EXPECT_EQ(window->contentView()->height(), height) << identifier;
        EXPECT_EQ(window->width(), 600) << identifier;
        EXPECT_EQ(window->geometry().topLeft(), topLeft) << identifier;
        EXPECT_TRUE(window->toolbarAction(identifier)->isChecked());
    }
    // Each pane was made once and told once per swap.
    EXPECT_EQ(pane(*window, preferencesFileListIdentifier)->appeared, 1);
    EXPECT_EQ(pane(*window, preferencesFileListIdentifier)->disappeared, 1);
    // General appeared at the first show and again at the last step, which gives 2.
    EXPECT_EQ(pane(*window, preferencesGeneralIdentifier)->appeared, 2);
}

// Clicks on the shown item, on an item without a factory, and a selectPane call with an unknown
// identifier must all leave the window as it was.
TEST_F(PreferencesWindowTest, ReselectingTheShownPaneOrAPaneWithoutFactoryDoesNothing) {
    auto window = makeWindow();
    show(*window);
    click(*window, preferencesExportIdentifier);
    const QRect frame = window->geometry();
    CountingPane* shown = pane(*window, preferencesExportIdentifier);
    // The title is overwritten by hand, so any code path that re-selected a pane would rewrite it
    // and fail the title check.
    window->setWindowTitle("Changed");

    click(*window, preferencesExportIdentifier);
    // The Tag Types action exists on the toolbar, but with no factory it selects nothing and stays
    // unchecked.
    click(*window, preferencesTagTypesIdentifier);  // no factory registered
    // An identifier that has neither an item nor a factory is ignored.
    window->selectPane("NoSuchPane");
    EXPECT_EQ(shown->appeared, 1);
    EXPECT_EQ(shown->disappeared, 0);
    EXPECT_EQ(window->windowTitle(), "Changed");
    EXPECT_EQ(window->geometry(), frame);
    EXPECT_EQ(window->selectedPaneIdentifier(), "Export");
    EXPECT_TRUE(window->toolbarAction("Export")->isChecked());
    EXPECT_FALSE(window->toolbarAction("TagTypes")->isChecked());
    // No pane is made for an identifier that has no factory, even after its item was clicked.
    EXPECT_EQ(window->pane("TagTypes"), nullptr);
}

// Drives the toolbar buttons through the accessibility action interface, the path a screen reader
// takes, instead of mouse events.
TEST_F(PreferencesWindowTest, AScreenReadersToggleOnAnItemShowsItsPaneAndNamesTheWindow) {
    auto window = makeWindow();
    show(*window);
    QToolBar* toolbar = window->findChild<QToolBar*>();
    const auto toggle = [&](const char* identifier) {
        QWidget* button = toolbar->widgetForAction(window->toolbarAction(identifier));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->actionInterface(), nullptr);
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        // Lets any queued handling of the toggle run before the checks read the window.
        QCoreApplication::processEvents();
    };
    const std::pair<const char*, const char*> items[] = {
        {preferencesTagPanelIdentifier, "Tag Panel"},
        {preferencesExportIdentifier, "Export"},
        {preferencesFileListIdentifier, "File List"},
        {preferencesGeneralIdentifier, "General"}};
    for (const auto& [identifier, title] : items) {
        SCOPED_TRACE(identifier);
        toggle(identifier);
        EXPECT_EQ(window->selectedPaneIdentifier(), identifier);
        // The window's accessible name has to follow the selected pane's title, for example "Tag
        // Panel" for the TagPanel identifier.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(window.get())->text(QAccessible::Name),
                  title);
        ASSERT_NE(pane(*window, identifier), nullptr) << "the pane is made";
        EXPECT_TRUE(pane(*window, identifier)->isVisible());
        // Exactly one item is checked at a time: the one just toggled.
        for (const auto& [other, unused] : items)
            EXPECT_EQ(window->toolbarAction(other)->isChecked(), other == identifier) << other;
    }
    // A Toggle on the item of the pane shown leaves that pane shown and its item checked.
    toggle(preferencesGeneralIdentifier);
    EXPECT_EQ(window->selectedPaneIdentifier(), "General");
    EXPECT_TRUE(window->toolbarAction("General")->isChecked());
    // The count stays at 2, one from the first show and one from the last loop step, so toggling
    // the shown item added no appear call.
    EXPECT_EQ(pane(*window, preferencesGeneralIdentifier)->appeared, 2);
}

// Closing hides the window but keeps the controller, its panes and its selection.
TEST_F(PreferencesWindowTest, ClosingKeepsThePanesAndReopeningShowsTheLastOne) {
    auto window = makeWindow();
    show(*window);
    click(*window, preferencesTagPanelIdentifier);
    CountingPane* tagPanel = pane(*window, preferencesTagPanelIdentifier);
    // Escape closes the window, and the shown pane is told it disappears.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(tagPanel->disappeared, 1);

    show(*window);
    EXPECT_EQ(window->selectedPaneIdentifier(), "TagPanel");
    // The same pane object is returned after reopening, so it was not made again.
    EXPECT_EQ(pane(*window, preferencesTagPanelIdentifier), tagPanel);
    // Reopening tells the kept pane it appears a second time.
    EXPECT_EQ(tagPanel->appeared, 2);
    window->close();
    EXPECT_EQ(tagPanel->disappeared, 2);

    // A new controller (a new run) starts with General.
    auto next = makeWindow();
    show(*next);
    EXPECT_EQ(next->selectedPaneIdentifier(), "General");
}

// A factory registered after the window is shown is used by the existing Tag Types item.
TEST_F(PreferencesWindowTest, APaneRegisteredLaterIsShownByItsItem) {
    auto window = makeWindow();
    show(*window);
    window->registerPreferencesPane("TagTypes",
                                    [](QWidget* parent) { return new CountingPane(222, parent); });
    click(*window, preferencesTagTypesIdentifier);
    EXPECT_EQ(window->selectedPaneIdentifier(), "TagTypes");
    // The title is the item's label "Tag Types", not the identifier "TagTypes".
    EXPECT_EQ(window->windowTitle(), "Tag Types");
    EXPECT_EQ(window->contentView()->height(), 222);
}

// The program's own window with its five panes, active so that the keyboard works in it.
class ProgramPreferencesTest : public PreferencesPaneTest {
protected:
    // Members are built in declaration order, so bookmarks_ and metadata_ exist before
    // makePreferencesWindow receives them. window_ is destroyed first because it is declared last.
    ProgramPreferencesTest()
        : bookmarks_(preferences()),
          metadata_(preferences()),
          window_(makePreferencesWindow({preferences(), notifications_, bookmarks_, metadata_})) {}

    // The window must be active for QApplication::focusWidget to report where the keyboard is,
    // which press and every focus check depend on.
    void showActive() {
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    // Presses the key where the keyboard is.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Fails the test if nothing has focus, instead of sending keys to no widget.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
    }
    // Returns nullptr when the action's widget is not a QToolButton.
    QToolButton* toolbarButton(const char* identifier) const {
        return qobject_cast<QToolButton*>(window_->findChild<QToolBar*>()->widgetForAction(
            window_->toolbarAction(QString::fromLatin1(identifier))));
    }
    // Tabs until the keyboard reaches the toolbar; none when a whole round never does.
    QToolButton* tabToToolbar() {
        // 80 presses bound the search, so a Tab order that never reaches the toolbar ends with
        // nullptr instead of looping.
        for (int i = 0; i < 80; ++i) {
            press(Qt::Key_Tab);
            if (auto* button = qobject_cast<QToolButton*>(QApplication::focusWidget());
                button && button->parentWidget() == window_->findChild<QToolBar*>())
                return button;
        }
        return nullptr;
    }

    VLFileBookmarkService bookmarks_;
    VLMetadataService metadata_;
    std::unique_ptr<PreferencesWindowController> window_;
};

// Every pane of the program's window, each control named as a screen reader hears it.
TEST_F(ProgramPreferencesTest, EveryControlOfEveryPaneReadsAsItShows) {
    // The toolbar is checked once. Each pane is then selected through the controller and checked
    // with the same fault walk.
    showActive();
    EXPECT_EQ(vltest::accessibilityFaults(window_->findChild<QToolBar*>()), QStringList());
    for (const QString& identifier : preferencesPaneIdentifiers()) {
        window_->selectPane(identifier);
        VLPreferencePane* shown = window_->pane(identifier);
        ASSERT_NE(shown, nullptr) << identifier.toStdString();
        // The content height follows whatever the real pane reports as its designed height.
        EXPECT_EQ(window_->contentView()->height(), shown->designedHeight());
        EXPECT_GT(shown->designedHeight(), 100);
        EXPECT_EQ(vltest::accessibilityFaults(shown), QStringList()) << identifier.toStdString();
    }
    auto* tagPanel = static_cast<TagPanelPreferencesViewController*>(
        window_->pane(QString::fromLatin1(preferencesTagPanelIdentifier)));
    // The Tag Panel field combo box's editable line must carry the name "Field".
    EXPECT_EQ(vltest::accessibleNameOf(tagPanel->fieldComboBox()->lineEdit()), "Field");
}

// The toolbar is one Tab stop; the arrow keys move along it and Space or Return choose a pane.
TEST_F(ProgramPreferencesTest, TheToolbarIsReachedAndUsedFromTheKeyboard) {
    showActive();
    // The first Tab stop in the toolbar is the shown pane's item, which is General after the first
    // show.
    EXPECT_EQ(tabToToolbar(), toolbarButton(preferencesGeneralIdentifier));
    // Right moves focus along the toolbar without selecting anything: General, then Tag Types,
    // then File List, where Space chooses.
    press(Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), toolbarButton(preferencesTagTypesIdentifier));
    press(Qt::Key_Right);
    press(Qt::Key_Space);
    EXPECT_EQ(window_->selectedPaneIdentifier(), "FileList");

    // A round of Tab meets the toolbar once, at the item of the pane shown.
    QToolButton* stop = tabToToolbar();
    EXPECT_EQ(stop, toolbarButton(preferencesFileListIdentifier));
    QList<QWidget*> round;
    // Records every stop until focus comes back to the toolbar item, with the same 80-press bound.
    for (int i = 0; i < 80 && (round.isEmpty() || round.last() != stop); ++i) {
        press(Qt::Key_Tab);
        round.append(QApplication::focusWidget());
    }
    // The round must close on the item it started from. Otherwise the count below would be
    // counting a partial round.
    ASSERT_EQ(round.last(), stop);
    EXPECT_EQ(std::count_if(round.cbegin(), round.cend(),
                            [this](QWidget* widget) {
                                return widget->parentWidget() == window_->findChild<QToolBar*>();
                            }),
              1);

    // Left from File List reaches Tag Types, and Return chooses it.
    press(Qt::Key_Left);
    press(Qt::Key_Return);
    EXPECT_EQ(window_->selectedPaneIdentifier(), "TagTypes");
}

// Choosing a pane with Space or Return puts the keyboard on the pane's first control, which a
// screen reader names, not on the pane's container.
TEST_F(ProgramPreferencesTest, ChoosingAPaneFromTheKeyboardLandsOnItsFirstControl) {
    showActive();
    const QStringList identifiers = preferencesPaneIdentifiers();
    // General shows first: it comes last, so that each choice changes the pane.
    const QStringList order = identifiers.mid(1) + identifiers.mid(0, 1);
    // The key alternates between presses, Space first and then Return, so both keys are checked
    // across the panes.
    int key = Qt::Key_Space;
    for (const QString& identifier : order) {
        SCOPED_TRACE(identifier.toStdString());
        // Focus is set with the Tab reason, as if the keyboard had reached the item.
        toolbarButton(identifier.toLatin1().constData())->setFocus(Qt::TabFocusReason);
        press(key);
        key = key == Qt::Key_Space ? Qt::Key_Return : Qt::Key_Space;
        ASSERT_EQ(window_->selectedPaneIdentifier(), identifier);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        VLPreferencePane* shown = window_->pane(identifier);
        // The key must move focus into the shown pane, not leave it on the toolbar.
        EXPECT_TRUE(shown->isAncestorOf(focus)) << focus->metaObject()->className();
        // Passes when the focused control has either its own accessible name or a label relation.
        EXPECT_FALSE(vltest::accessibleNameOf(focus).isEmpty() &&
                     vltest::accessibleLabelsOf(focus).isEmpty())
            << focus->metaObject()->className() << " " << focus->objectName().toStdString();
        // Shift+Tab leaves the pane: nothing in it comes before.
        press(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_FALSE(shown->isAncestorOf(QApplication::focusWidget()));
        // focus still holds the control reached before Shift+Tab. For Tag Types that is its first
        // check box.
        if (identifier == QLatin1String(preferencesTagTypesIdentifier)) {
            EXPECT_EQ(vltest::accessibleNameOf(focus), "Read ID3v1");
        }
    }
}

// Tab leaves each pane's table for the next control and comes back with Shift+Tab; the arrow
// keys move between its rows.
TEST_F(ProgramPreferencesTest, TabLeavesThePanesTables) {
    showActive();
    // These two panes contain a VLTableView.
    for (const char* identifier : {preferencesFileListIdentifier, preferencesTagPanelIdentifier}) {
        SCOPED_TRACE(identifier);
        window_->selectPane(QString::fromLatin1(identifier));
        auto* table = window_->pane(QString::fromLatin1(identifier))->findChild<VLTableView*>();
        ASSERT_NE(table, nullptr);
        // At least three rows are needed so that Down from row 0 lands on row 1 and a row still
        // follows.
        ASSERT_GT(table->model()->rowCount(), 2);
        table->setFocus();
        table->selectRow(0);
        press(Qt::Key_Down);
        EXPECT_EQ(table->selectionModel()->selectedRows().value(0).row(), 1);
        press(Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        EXPECT_NE(next, table);
        EXPECT_TRUE(window_->pane(QString::fromLatin1(identifier))->isAncestorOf(next));
        // Leaving the table by Tab keeps its selected row.
        EXPECT_EQ(table->selectionModel()->selectedRows().value(0).row(), 1);
        press(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), table);
    }
}

// Escape and Ctrl+W close the window from inside a pane's table and a text field.
TEST_F(ProgramPreferencesTest, EscapeAndCtrlWCloseFromTheTableAndATextField) {
    showActive();
    window_->selectPane(QString::fromLatin1(preferencesFileListIdentifier));
    auto* pane = static_cast<FileListPreferencesViewController*>(
        window_->pane(QString::fromLatin1(preferencesFileListIdentifier)));
    // A second top-level window that takes activation back after each close, so the next
    // showActive activates the preferences window again.
    QWidget mainWindow;
    mainWindow.show();
    const std::pair<QWidget*, const char*> places[] = {{pane->tableView(), "table"},
                                                       {pane->nameTextField(), "text field"}};
    // Two places times two keys gives four closes, each from a freshly shown window.
    for (const auto& [place, what] : places) {
        for (const QKeyCombination key :
             {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
            SCOPED_TRACE(std::string(what) + " " + QKeySequence(key).toString().toStdString());
            // The window was closed by the previous key, so it is shown and activated again before
            // focus is set.
            showActive();
            place->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), place);
            press(key.key(), key.keyboardModifiers());
            EXPECT_FALSE(window_->isVisible());
            // The main window takes the keyboard back, as it does when Preferences closes.
            mainWindow.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
        }
    }
    // The panes stay: the window shows the same one again.
    showActive();
    // After four closes the selection is still File List.
    EXPECT_EQ(window_->selectedPaneIdentifier(), "FileList");
}

}  // namespace
