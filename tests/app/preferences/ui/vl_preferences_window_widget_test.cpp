#include "preferences/ui/vl_preferences_window.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>

#include "app/preferences/ui/preferences_test_support.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "preferences/ui/vl_preference_pane.h"
#include "preferences/ui/vl_preferences_window_panes.h"
#include "preferences/vl_preference_pane_identifiers.h"

namespace {

using vlpreftest::PreferencesPaneTest;

// A pane of a fixed height that counts what the window tells it.
class CountingPane : public VLPreferencePane {
public:
    CountingPane(int height, QWidget* parent) : VLPreferencePane(parent), height_(height) {}
    void paneWillAppear() override { ++appeared; }
    void paneWillDisappear() override { ++disappeared; }
    int designedHeight() const override { return height_; }

    int appeared = 0;
    int disappeared = 0;

private:
    int height_;
};

class PreferencesWindowTest : public PreferencesPaneTest {
protected:
    std::unique_ptr<PreferencesWindowController> makeWindow() {
        auto window = std::make_unique<PreferencesWindowController>();
        const std::pair<const char*, int> heights[] = {{preferencesGeneralIdentifier, 300},
                                                       {preferencesFileListIdentifier, 450},
                                                       {preferencesTagPanelIdentifier, 120},
                                                       {preferencesExportIdentifier, 200}};
        for (const auto& [identifier, height] : heights) {
            const int paneHeight = height;
            window->registerPreferencesPane(
                QString::fromLatin1(identifier),
                [paneHeight](QWidget* parent) { return new CountingPane(paneHeight, parent); });
        }
        return window;
    }
    static CountingPane* pane(PreferencesWindowController& window, const char* identifier) {
        return static_cast<CountingPane*>(window.pane(QString::fromLatin1(identifier)));
    }
    static void click(PreferencesWindowController& window, const char* identifier) {
        QAction* action = window.toolbarAction(QString::fromLatin1(identifier));
        ASSERT_NE(action, nullptr);
        QToolBar* toolbar = window.findChild<QToolBar*>();
        QTest::mouseClick(toolbar->widgetForAction(action), Qt::LeftButton);
    }
    static void show(PreferencesWindowController& window) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

TEST_F(PreferencesWindowTest, OpensOnGeneralSizedToIt) {
    auto window = makeWindow();
    show(*window);
    EXPECT_EQ(window->selectedPaneIdentifier(), "General");
    EXPECT_EQ(window->windowTitle(), "General");
    EXPECT_EQ(window->width(), 600);
    EXPECT_EQ(window->contentView()->height(), 300);
    EXPECT_EQ(pane(*window, preferencesGeneralIdentifier)->appeared, 1);
    EXPECT_TRUE(window->toolbarAction("General")->isChecked());

    QStringList labels;
    for (QAction* action : window->findChild<QToolBar*>()->actions()) labels.append(action->text());
    EXPECT_EQ(labels, (QStringList{"General", "Tag Types", "File List", "Tag Panel", "Export"}));
}

TEST_F(PreferencesWindowTest, EachPaneSetsTheHeightKeepingTheTopLeftCorner) {
    auto window = makeWindow();
    window->move(120, 80);
    show(*window);
    const QPoint topLeft = window->geometry().topLeft();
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
    EXPECT_EQ(pane(*window, preferencesGeneralIdentifier)->appeared, 2);
}

TEST_F(PreferencesWindowTest, ReselectingTheShownPaneOrAPaneWithoutFactoryDoesNothing) {
    auto window = makeWindow();
    show(*window);
    click(*window, preferencesExportIdentifier);
    const QRect frame = window->geometry();
    CountingPane* shown = pane(*window, preferencesExportIdentifier);
    window->setWindowTitle("Changed");

    click(*window, preferencesExportIdentifier);
    click(*window, preferencesTagTypesIdentifier);  // no factory registered
    window->selectPane("NoSuchPane");
    EXPECT_EQ(shown->appeared, 1);
    EXPECT_EQ(shown->disappeared, 0);
    EXPECT_EQ(window->windowTitle(), "Changed");
    EXPECT_EQ(window->geometry(), frame);
    EXPECT_EQ(window->selectedPaneIdentifier(), "Export");
    EXPECT_TRUE(window->toolbarAction("Export")->isChecked());
    EXPECT_FALSE(window->toolbarAction("TagTypes")->isChecked());
    EXPECT_EQ(window->pane("TagTypes"), nullptr);
}

TEST_F(PreferencesWindowTest, ClosingKeepsThePanesAndReopeningShowsTheLastOne) {
    auto window = makeWindow();
    show(*window);
    click(*window, preferencesTagPanelIdentifier);
    CountingPane* tagPanel = pane(*window, preferencesTagPanelIdentifier);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(tagPanel->disappeared, 1);

    show(*window);
    EXPECT_EQ(window->selectedPaneIdentifier(), "TagPanel");
    EXPECT_EQ(pane(*window, preferencesTagPanelIdentifier), tagPanel);
    EXPECT_EQ(tagPanel->appeared, 2);
    window->close();
    EXPECT_EQ(tagPanel->disappeared, 2);

    // A new controller (a new run) starts with General.
    auto next = makeWindow();
    show(*next);
    EXPECT_EQ(next->selectedPaneIdentifier(), "General");
}

TEST_F(PreferencesWindowTest, APaneRegisteredLaterIsShownByItsItem) {
    auto window = makeWindow();
    show(*window);
    window->registerPreferencesPane("TagTypes",
                                    [](QWidget* parent) { return new CountingPane(222, parent); });
    click(*window, preferencesTagTypesIdentifier);
    EXPECT_EQ(window->selectedPaneIdentifier(), "TagTypes");
    EXPECT_EQ(window->windowTitle(), "Tag Types");
    EXPECT_EQ(window->contentView()->height(), 222);
}

// Every pane of the program's window, each control named as a screen reader hears it.
TEST_F(PreferencesWindowTest, EveryControlOfEveryPaneHasASpokenName) {
    VLFileBookmarkService bookmarks(preferences());
    VLMetadataService metadata(preferences());
    std::unique_ptr<PreferencesWindowController> window(
        makePreferencesWindow({preferences(), notifications_, bookmarks, metadata}));
    show(*window);
    EXPECT_TRUE(vlpreftest::unnamedControls(window->findChild<QToolBar*>()).isEmpty());
    for (const QString& identifier : preferencesPaneIdentifiers()) {
        window->selectPane(identifier);
        if (VLPreferencePane* shown = window->pane(identifier)) {
            EXPECT_EQ(window->contentView()->height(), shown->designedHeight());
            EXPECT_GT(shown->designedHeight(), 100);
            const QStringList unnamed = vlpreftest::unnamedControls(shown);
            EXPECT_TRUE(unnamed.isEmpty())
                << identifier.toStdString() << ": " << unnamed.join(u", ").toStdString();
        }
    }
}

}  // namespace
