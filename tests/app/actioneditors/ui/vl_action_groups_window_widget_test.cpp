/*
 * Widget tests for the action groups editor, run over a tree stored in a temporary preferences
 * file. The outline chooses nodes, and the detail beside it hosts the actions view for one group,
 * nothing for a category, or a multiple-selection view for several rows. Each test opens the
 * controller through the fixture, works it with keys, clicks and alert answers, then reads the
 * tree back from preferences. Outline commands store the tree at once, while detail edits are
 * stored when the window ends by any route. The replace action's settings dialog is swapped for a
 * scripted lambda, and errors go to a presenter that records them.
 */
#include "actioneditors/ui/vl_action_groups_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "actioneditors/ui/vl_actions_list_view.h"
#include "actioneditors/vl_legacy_action_import.h"
#include "actions/vl_action_service.h"
#include "app/support/accessibility_walk.h"
#include "platform/vl_error_service.h"
#include "settings/preferences.h"

namespace {

// Reads the accessible name and, when it is empty, falls back to the name of a labelling relation;
// with several labels the last one wins.
QString accessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face)
        return {};
    QString name = face->text(QAccessible::Name);
    if (name.isEmpty()) {
        for (const auto& relation : face->relations(QAccessible::Label))
            name = relation.first->text(QAccessible::Name);
    }
    return name;
}

std::shared_ptr<VLActionGroupsNode> makeNode(VLActionGroupsNodeType type, const QString& title,
                                             VLActionGroupsNodeList children = {}) {
    auto node = VLActionGroupsTreeModel::makeNode(type, title);
    node->children = std::move(children);
    return node;
}

// One replace action per field name, so {"a", "b"} gives a group whose table shows two rows.
std::shared_ptr<VLActionGroupsNode> groupOf(const QString& title, const QStringList& fields) {
    auto node = makeNode(VLActionGroupsNodeType::action, title);
    for (const QString& field : fields) {
        auto action = VLActionService::makeAction(VLActionType::replace);
        action->field = field;
        node->actions.push_back(action->codable());
    }
    return node;
}

// Keeps the description of every presented error so import failures can be counted. Modal alerts
// answer with their first button, and batch alerts give a default answer.
class RecordedAlerts : public VLAlertPresenter {
public:
    void presentError(const VLError& error) override { shown.append(error.localizedDescription); }
    VLAlertResponse runErrorAlert(const VLError&) override { return VLAlertResponse::first; }
    BatchAnswer runBatchErrorAlert(const VLError&, const QString&, bool, bool) override {
        return {};
    }
    QStringList shown;
};

// The editor over a stored tree: Top(Group(a, b), Cat(Inner(c)), Other)
class ActionGroupsWindow : public ::testing::Test {
protected:
    // Stored outline paths: {0, 0} is Group, {0, 1} is Cat, {0, 1, 0} is Inner and {0, 2} is
    // Other.
    void SetUp() override {
        preferences_ = std::make_unique<Preferences>(folder_.filePath("Velora.ini"));
        VLActionGroupsTree::save(
            *preferences_,
            {makeNode(VLActionGroupsNodeType::category, "root",
                      {groupOf("Group", {"a", "b"}),
                       makeNode(VLActionGroupsNodeType::category, "Cat", {groupOf("Inner", {"c"})}),
                       groupOf("Other", {})})});
        // The replace action's settings dialog, scripted: sets the field, answers `confirm_`.
        VLAction::registerEditor(VLActionType::replace, [this](VLAction& action, bool previous) {
            EXPECT_FALSE(previous);
            ++edits_;
            if (confirm_)
                action.field = QStringLiteral("edited%1").arg(edits_);
            return confirm_;
        });
        alerts_ = std::make_shared<RecordedAlerts>();
        VLErrorService::setAlertPresenter(alerts_);
    }
    void TearDown() override {
        window_.reset();
        // Removes the lambda, which captures this fixture, so that no later test reaches it.
        VLAction::registerEditor(VLActionType::replace, {});
        VLErrorService::setAlertPresenter(nullptr);
    }

    // With applyShown false the window is built without Apply. Waiting for exposure gives real
    // geometry and focus to the checks that follow.
    VLActionGroupsWindowController& open(bool applyShown = true) {
        window_ = std::make_unique<VLActionGroupsWindowController>(*preferences_, applyShown);
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return *window_;
    }
    VLActionGroupsOutlineViewController& outline() { return *window_->outline(); }
    VLActionGroupsActionsViewController& actions() {
        return *window_->content()->splitView()->actionsView();
    }
    QWidget* hosted() { return window_->content()->splitView()->container()->hosted(); }
    // Gathers every path into one QItemSelection and applies it in a single ClearAndSelect, so the
    // window sees one selection change.
    void select(const VLIndexPathList& paths) {
        QItemSelection selection;
        for (const VLIndexPath& path : paths) {
            const QModelIndex index = outline().model()->indexForPath(path);
            selection.select(index, index);
        }
        outline().selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    QStringList storedTitles() {
        QStringList titles;
        for (const auto& node : VLActionGroupsTree::load(*preferences_)) titles << node->title;
        return titles;
    }
    // Reloads the stored tree and lists the action fields of the top node's child at `index`.
    QStringList storedFields(int index) {
        QStringList fields;
        const VLActionGroupsNodeList stored = VLActionGroupsTree::load(*preferences_);
        for (const auto& action : stored[size_t(index)]->actions) fields << action.action().field;
        return fields;
    }
    QStringList tableRows() {
        QStringList rows;
        QAbstractItemModel* model = actions().tableView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row, 0).data().toString();
        return rows;
    }
    // Returns -1 when no table row is selected.
    int selectedTableRow() {
        const QModelIndexList rows = actions().tableView()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.front().row();
    }
    void key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(target, key, modifiers);
    }
    // Finds the alert button by its accessible name, so the check does not depend on button order;
    // fails the test when no button matches.
    void answer(QMessageBox* alert, const QString& button) {
        ASSERT_NE(alert, nullptr);
        for (QAbstractButton* candidate : alert->buttons()) {
            if (accessibleName(candidate) == button) {
                candidate->click();
                QCoreApplication::processEvents();
                return;
            }
        }
        FAIL() << "no button " << qPrintable(button);
    }

    QTemporaryDir folder_;
    std::unique_ptr<Preferences> preferences_;
    std::unique_ptr<VLActionGroupsWindowController> window_;
    std::shared_ptr<RecordedAlerts> alerts_;
    bool confirm_ = true;
    int edits_ = 0;
};

TEST_F(ActionGroupsWindow, EveryControlIsNamedAndCloseTakesApplysPlaceWithoutFiles) {
    open(false);
    EXPECT_EQ(window_->content()->applyButton(), nullptr);
    QPushButton* close = window_->content()->closeButton();
    const int right = close->mapTo(window_.get(), QPoint(close->width(), 0)).x();
    // Without Apply, Close takes the right-hand place, 20 pixels from the window's edge.
    EXPECT_EQ(window_->width() - right, 20);
    select({{0, 0}});
    // In a window without Apply no node is chosen for applying, even with a group selected.
    EXPECT_EQ(window_->content()->actionGroup(), nullptr);

    EXPECT_EQ(vltest::accessibilityFaults(window_.get()), QStringList());
    EXPECT_EQ(accessibleName(actions().titleField()), "Title:");
    EXPECT_EQ(accessibleName(close), "Close");

    // The line edit a new group's name is typed into is named.
    for (QAction* item : outline().addButton()->menu()->actions()) {
        if (item->text() == "New Action Group")
            item->trigger();
    }
    // The new group's row opens a line edit as the index widget on the current row.
    QWidget* editor = outline().outlineView()->indexWidget(outline().outlineView()->currentIndex());
    ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr) << "the new group's name opens for typing";
    EXPECT_EQ(vltest::accessibleNameOf(editor), "Name");
    EXPECT_EQ(vltest::accessibilityFaults(window_.get()), QStringList());
}

TEST_F(ActionGroupsWindow, TheDetailFollowsTheSelection) {
    open();
    QPushButton* apply = window_->content()->applyButton();
    ASSERT_NE(apply, nullptr);
    // Apply stays disabled until something is selected in the outline.
    EXPECT_FALSE(apply->isEnabled());

    select({{0, 0}});
    EXPECT_EQ(hosted(), &actions());
    EXPECT_EQ(tableRows().size(), 2);
    EXPECT_EQ(actions().titleField()->text(), "Group");
    EXPECT_TRUE(apply->isEnabled());

    select({{0, 1}});
    // A category leaves Apply enabled and becomes the chosen node.
    EXPECT_EQ(hosted(), nullptr) << "a category empties the detail";
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_EQ(window_->content()->actionGroup()->title, "Cat");

    select({{0, 2}, {0, 1}});
    EXPECT_EQ(hosted(), window_->content()->splitView()->multipleView());
    // With {0, 2} selected before {0, 1}, the chosen node is still Cat, the earlier row in outline
    // order.
    EXPECT_EQ(window_->content()->actionGroup()->title, "Cat") << "the first in outline order";
}

TEST_F(ActionGroupsWindow, ActionsAreAddedEditedDuplicatedAndRemoved) {
    open();
    select({{0, 2}});
    ASSERT_EQ(hosted(), &actions());
    EXPECT_TRUE(tableRows().isEmpty());

    // Add through the menu: a cancelled dialog adds nothing; OK appends and selects.
    const auto addReplace = [&] {
        for (QAction* item : actions().addButton()->menu()->actions()) {
            if (item->text() == VLActionService::makeAction(VLActionType::replace)->localizedName())
                item->trigger();
        }
    };
    // Trace of edits_: a cancelled add (1), two confirmed adds (2 and 3), Ctrl+Return (4) and the
    // double-click (5).
    confirm_ = false;
    addReplace();
    EXPECT_TRUE(tableRows().isEmpty());
    confirm_ = true;
    addReplace();
    addReplace();
    EXPECT_EQ(tableRows().size(), 2);
    EXPECT_EQ(selectedTableRow(), 1);

    // Ctrl+Return edits the selected row, a double-click the clicked one.
    actions().tableView()->selectRow(0);
    key(actions().tableView(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(actions().node()->actions[0].action().field, "edited4");
    const QRect second = actions().tableView()->visualRect(actions().tableView()->model()->index(1, 0));
    // A double-click arrives as a press and release followed by the double-click event.
    QTest::mouseClick(actions().tableView()->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(actions().tableView()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(actions().node()->actions[1].action().field, "edited5");

    // Ctrl+D appends an independent copy of the selected row.
    actions().tableView()->selectRow(0);
    key(actions().tableView(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(tableRows().size(), 3);
    EXPECT_EQ(selectedTableRow(), 2);
    // The copy holds its own action object, so editing one row leaves the other as it was.
    EXPECT_NE(actions().node()->actions[2].sharedAction(), actions().node()->actions[0].sharedAction());

    // Delete asks; Cancel with the box on stores nothing; Delete with it on stores the choice.
    key(actions().tableView(), Qt::Key_Backspace);
    actions().deleteAlert()->checkBox()->setChecked(true);
    answer(actions().deleteAlert(), "Cancel");
    EXPECT_EQ(tableRows().size(), 3);
    EXPECT_FALSE(preferences_->boolForKey("ActionDeleteSuppressAlert"));
    // Shift+Delete asks too. Delete removes row 2, the last row, so the selection moves to the new
    // last row, 1, and the ticked box is stored.
    key(actions().tableView(), Qt::Key_Delete, Qt::ShiftModifier);
    actions().deleteAlert()->checkBox()->setChecked(true);
    answer(actions().deleteAlert(), "Delete");
    EXPECT_EQ(tableRows().size(), 2);
    EXPECT_EQ(selectedTableRow(), 1) << "the removed row was the last one";
    EXPECT_TRUE(preferences_->boolForKey("ActionDeleteSuppressAlert"));
    // From now on without a question.
    key(actions().tableView(), Qt::Key_Delete);
    key(actions().tableView(), Qt::Key_Delete);
    EXPECT_TRUE(tableRows().isEmpty());
    EXPECT_FALSE(actions().removeButton()->isEnabled());
}

TEST_F(ActionGroupsWindow, ATitleTypedInTheDetailRenamesTheOutlineRow) {
    open();
    select({{0, 0}});
    actions().titleField()->setFocus();
    actions().titleField()->selectAll();
    QTest::keyClicks(actions().titleField(), "Renamed");
    // Return commits the typed title to the outline row and moves focus to the table, leaving the
    // window open.
    key(actions().titleField(), Qt::Key_Return);
    EXPECT_EQ(outline().model()->indexForPath({0, 0}).data().toString(), "Renamed");
    EXPECT_TRUE(actions().tableView()->hasFocus());
    EXPECT_TRUE(window_->isVisible()) << "Return ends the typing, not the window";
}

TEST_F(ActionGroupsWindow, EveryEndingStoresTheTreeWithTheDetailEdits) {
    struct Case {
        const char* name;
        bool applyShown;
        std::function<void(VLActionGroupsWindowController&)> end;
        int response;
    };
    const Case cases[] = {
        {"Apply", true, [](auto& w) { w.content()->applyButton()->click(); }, 1},
        {"Close", true, [](auto& w) { w.content()->closeButton()->click(); }, 0},
        {"title bar", false, [](auto& w) { w.close(); }, -1000},
        {"Escape", false, [](auto& w) { QTest::keyClick(&w, Qt::Key_Escape); }, -1000},
    };
    // Group starts with two actions (a, b). Each case reopens the window from storage and adds one
    // action, so the stored count goes 3, 4, 5, 6 across the four cases.
    int count = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.applyShown);
        // Passes through a multiple selection and back to Group before editing, so the edits land
        // in a freshly hosted actions view.
        select({{0, 0}, {0, 2}});
        select({{0, 0}});
        // Detail edits only: a new action and a new description, no outline edit after them.
        actions().addAction(VLActionType::replace);
        actions().descriptionField()->clear();
        QTest::keyClicks(actions().descriptionField(), c.name);
        c.end(*window_);
        // Apply answers 1 and Close 0; the title-bar close and Escape both end with -1000.
        EXPECT_EQ(window_->result(), c.response);
        // Only Apply leaves a chosen node; every ending stores the new action and the typed
        // description.
        if (c.response == 1) {
            EXPECT_EQ(window_->content()->actionGroup()->title, "Group");
        }
        EXPECT_EQ(storedFields(0).size(), ++count);
        EXPECT_EQ(VLActionGroupsTree::load(*preferences_)[0]->userDescription, c.name);
    }
}

TEST_F(ActionGroupsWindow, ReopeningRestoresFrameWidthsExpansionAndSelection) {
    open();
    // Frame, splitter widths, expansion and selection are all changed here so each can be checked
    // after reopening.
    window_->setGeometry(60, 70, 800, 520);
    outline().outlineView()->expand(outline().model()->indexForPath({0, 1}));
    window_->content()->splitView()->setSizes({250, 530});
    select({{0, 1, 0}});
    const QRect frame = window_->geometry();
    window_->content()->closeButton()->click();

    open();
    EXPECT_EQ(window_->geometry(), frame);
    EXPECT_EQ(window_->content()->splitView()->sizes().front(), 250);
    EXPECT_TRUE(outline().outlineView()->isExpanded(outline().model()->indexForPath({0, 1})));
    EXPECT_EQ(outline().selectedPaths(), (VLIndexPathList{{0, 1, 0}}));
    EXPECT_EQ(hosted(), &actions());
    EXPECT_EQ(actions().titleField()->text(), "Inner");

    // A collapsed outline comes back collapsed; a stored top node is not selected.
    window_->content()->splitView()->setSizes({0, 780});
    window_->content()->closeButton()->click();
    QVariantMap state = preferences_->object("ActionGroupsWindowState").toMap();
    EXPECT_EQ(state.value("ActionGroupsWindowWidths").toList().front(), 0);
    // Edits the stored state by hand to select [[0]], the top node, which cannot be selected; the
    // window opens with no selection, so Delete raises no alert.
    state.insert("ActionGroupsWindowStateSelected", "[[0]]");
    preferences_->setValue("ActionGroupsWindowState", state);
    open();
    EXPECT_EQ(window_->content()->splitView()->sizes().front(), 0);
    EXPECT_TRUE(outline().selectedPaths().isEmpty());
    key(outline().outlineView(), Qt::Key_Delete);
    EXPECT_EQ(outline().deleteAlert(), nullptr);
}

TEST_F(ActionGroupsWindow, OutlineCommandsStoreAtOnce) {
    open();
    select({{0, 0}});
    // Ctrl+D stores a copy of Group at once at {0, 1}, selects it and opens its title for editing.
    key(outline().outlineView(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(storedTitles(), (QStringList{"Group", "Group", "Cat", "Other"}));
    EXPECT_EQ(outline().selectedPaths(), (VLIndexPathList{{0, 1}}));
    auto* editor = outline().outlineView()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "the copy's title opens for editing";
    editor->selectAll();
    QTest::keyClicks(editor, "Copy");
    key(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the outline takes the typed title on its next turn
    EXPECT_EQ(storedTitles(), (QStringList{"Group", "Copy", "Cat", "Other"}));
    // The detail shows the new title and keeps it: its older text does not win on the next store.
    EXPECT_EQ(actions().titleField()->text(), "Copy");
    // Stores again to check that the detail's title field now holds "Copy" and so cannot write the
    // old title back.
    outline().saveTree();
    EXPECT_EQ(storedTitles(), (QStringList{"Group", "Copy", "Cat", "Other"}));

    select({{0, 1}, {0, 3}});
    // Deleting Copy and Other asks once; the alert text names Copy, and both are removed from
    // storage.
    key(outline().outlineView(), Qt::Key_Backspace);
    ASSERT_NE(outline().deleteAlert(), nullptr);
    EXPECT_EQ(outline().deleteAlert()->text(), "Are you sure you want to delete Copy?");
    answer(outline().deleteAlert(), "Delete");
    EXPECT_EQ(storedTitles(), (QStringList{"Group", "Cat"}));

    // Add with nothing selected: appended to the top node, selected, its title open for typing.
    ASSERT_TRUE(outline().selectedPaths().isEmpty());
    for (QAction* item : outline().addButton()->menu()->actions()) {
        if (item->text() == "New Action Group")
            item->trigger();
    }
    // With nothing selected, the new group is appended at the end of the top node, at {0, 2}.
    EXPECT_EQ(storedTitles(), (QStringList{"Group", "Cat", "New Group"}));
    EXPECT_EQ(outline().selectedPaths(), (VLIndexPathList{{0, 2}}));
    EXPECT_EQ(hosted(), &actions());
    const auto* newTitle = qobject_cast<QLineEdit*>(
        outline().outlineView()->indexWidget(outline().model()->indexForPath({0, 2})));
    ASSERT_NE(newTitle, nullptr);
    EXPECT_EQ(newTitle->text(), "New Group");
}

TEST_F(ActionGroupsWindow, ACategoryTitledLikeAHeaderAndASeparatorAreSelectedAndRemoved) {
    VLActionGroupsTree::save(
        *preferences_,
        {makeNode(VLActionGroupsNodeType::category, "root",
                  {makeNode(VLActionGroupsNodeType::category, "Presets", {groupOf("In", {})}),
                   makeNode(VLActionGroupsNodeType::separator, {}), groupOf("Other", {})})});
    open();
    QTreeView* view = outline().outlineView();
    const auto click = [&](const VLIndexPath& path) {
        const QModelIndex index = outline().model()->indexForPath(path);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    };

    // A click selects the separator, and the remove button is enabled for it.
    click({0, 1});
    EXPECT_EQ(outline().selectedPaths(), (VLIndexPathList{{0, 1}})) << "the separator";
    EXPECT_TRUE(outline().removeButton()->isEnabled());
    key(view, Qt::Key_Delete);
    answer(outline().deleteAlert(), "Delete");
    EXPECT_EQ(storedTitles(), (QStringList{"Presets", "Other"}));

    // A category titled "Presets" is also selected by a click and removed after the same alert.
    click({0, 0});
    EXPECT_EQ(outline().selectedPaths(), (VLIndexPathList{{0, 0}})) << "the category";
    outline().removeButton()->click();
    ASSERT_NE(outline().deleteAlert(), nullptr);
    EXPECT_EQ(outline().deleteAlert()->text(), "Are you sure you want to delete Presets?");
    answer(outline().deleteAlert(), "Delete");
    EXPECT_EQ(storedTitles(), (QStringList{"Other"}));

    // The top node stays a header that cannot be selected.
    click({0});
    EXPECT_TRUE(outline().selectedPaths().isEmpty());
}

TEST_F(ActionGroupsWindow, ImportedFilesBecomeGroupsOfANewCategory) {
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(folder_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    // b.vla is the file that fails to import; the other two become groups.
    const QStringList files{write("a.vla", "T=1\nF=TITLE\n1=2\n"), write("b.vla", "T=99\n"),
                            write("c.vla", "T=6\nF=x\n")};
    open();
    QStringList chosen = files;
    // Replaces the file dialog with a chooser that returns the current contents of `chosen`.
    outline().setFilesChooser([&](QWidget*) { return chosen; });
    select({{0, 0}});
    outline().importLegacyActions();
    const VLActionGroupsNodeList stored = VLActionGroupsTree::load(*preferences_);
    // The new "Imported" category goes in right after the selected Group, at index 1. Its groups
    // are named after the files without extension, and the one failure is reported once.
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[1]->title, "Imported");
    ASSERT_EQ(stored[1]->children.size(), 2u);
    EXPECT_EQ(stored[1]->children[0]->title, "a");
    EXPECT_EQ(stored[1]->children[1]->title, "c");
    ASSERT_EQ(alerts_->shown.size(), 1);
    EXPECT_TRUE(alerts_->shown[0].endsWith("The action group is ignored and not imported."));

    // All failing, or nothing chosen: nothing stored.
    const QVariant before = preferences_->object("ActionGroups");
    chosen = {files[1]};
    outline().importLegacyActions();
    chosen = {};
    outline().importLegacyActions();
    EXPECT_EQ(preferences_->object("ActionGroups"), before);
    EXPECT_EQ(alerts_->shown.size(), 2);
}

TEST_F(ActionGroupsWindow, RunningAnswersTheNodeChosenByApply) {
    // runActionGroupsWindow blocks while the editor runs modally, so this zero-delay timer drives
    // it from inside that loop: it selects Inner and presses Apply.
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<VLActionGroupsWindowController*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        QItemSelectionModel* selection = window->outline()->selectionModel();
        selection->select(window->outline()->model()->indexForPath({0, 1, 0}),
                          QItemSelectionModel::ClearAndSelect);
        window->content()->applyButton()->click();
    });
    // The function returns the node chosen by Apply.
    const std::shared_ptr<VLActionGroupsNode> chosen =
        runActionGroupsWindow(nullptr, true, *preferences_);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->title, "Inner");
}

}  // namespace
