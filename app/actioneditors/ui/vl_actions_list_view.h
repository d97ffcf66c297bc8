// The detail side of the action-groups editor for one action group: its title and description,
// and its actions in running order. Actions are added through their settings dialogs
// (VLAction::edit), edited by double-click or Ctrl+Return, duplicated, removed after a question
// that can be switched off, and reordered by dragging. Every change is made on the group's node
// itself; the outline and the window store the tree.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <memory>

#include "actions/vl_action_groups_node.h"

class QAction;
class QLineEdit;

class QToolButton;
class Preferences;
class VLActionsListModel;

inline constexpr char vlNameChangedNotification[] = "nameChangedNotification";

// The list of actions: keys of its own, and drops taken from itself only.
class VLActionsListTableView : public QTableView {
    Q_OBJECT
public:
    using KeyHandler = std::function<bool(QKeyEvent*)>;
    explicit VLActionsListTableView(QWidget* parent = nullptr);
    void setKeyHandler(KeyHandler handler) { keyHandler_ = std::move(handler); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    KeyHandler keyHandler_;
};

class VLActionGroupsActionsViewController : public QWidget {
    Q_OBJECT
public:
    explicit VLActionGroupsActionsViewController(Preferences& preferences,
                                                 QWidget* parent = nullptr);

    const std::shared_ptr<VLActionGroupsNode>& node() const;
    // Shows the group: its title, description and actions.
    void setNode(std::shared_ptr<VLActionGroupsNode> node);
    // Takes what was typed into the title and description fields into the node (when the window
    // ends or the selection moves while one of them is being edited).
    void commitTexts();

    void addAction(VLActionType type);
    void editRow(int row);
    // Asks first unless "ActionDeleteSuppressAlert" is set.
    void removeSelected();
    void duplicateSelected();

    QTableView* tableView() const { return table_; }
    QLineEdit* titleField() const { return titleField_; }
    QLineEdit* descriptionField() const { return descriptionField_; }
    QToolButton* addButton() const { return addButton_; }
    QToolButton* removeButton() const { return removeButton_; }
    QAction* duplicateItem() const { return duplicateItem_; }
    // The delete question while it is open.
    QMessageBox* deleteAlert() const { return deleteAlert_; }

private:
    void buildAddMenu();
    int selectedRow() const;
    void selectRow(int row);
    void deleteSelectedRow();
    void updateEnabling();
    bool handleKey(QKeyEvent* event);
    void titleEdited();
    void descriptionEdited();

    Preferences& preferences_;
    VLActionsListModel* model_;
    QLineEdit* titleField_;
    QLineEdit* descriptionField_;
    QToolButton* addButton_;
    QToolButton* removeButton_;
    VLActionsListTableView* table_;
    QAction* duplicateItem_ = nullptr;
    QPointer<QMessageBox> deleteAlert_;
};
