// The action-groups editor window: the outline beside a detail area (a group's actions, or a
// placeholder for several selected rows), with Apply (only when files are selected: ends with 1
// and the first selected node) and Close (ends with 0). Closing by the title bar or Escape ends
// with -1000. Every ending stores the tree, detail edits included, and the window state: the
// frame under "ActionGroupsWindow" and the map "ActionGroupsWindowState".
#pragma once

#include <QDialog>
#include <QSplitter>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "actioneditors/ui/vl_action_groups_outline.h"
#include "actions/vl_action_groups_node.h"

class QPushButton;
class Preferences;
class VLActionGroupsActionsViewController;

// Holds the one detail view on show, pinned to its edges.
class VLActionGroupsDetailViewContainer : public QWidget {
    Q_OBJECT
public:
    explicit VLActionGroupsDetailViewContainer(QWidget* parent = nullptr);
    QWidget* hosted() const { return hosted_; }
    // Shows the view (null: nothing); the previous one is hidden, not destroyed.
    void host(QWidget* view);

private:
    QWidget* hosted_ = nullptr;
};

class VLActionGroupsSplitViewController : public QSplitter {
    Q_OBJECT
public:
    explicit VLActionGroupsSplitViewController(Preferences& preferences, QWidget* parent = nullptr);

    VLActionGroupsOutlineViewController* outline() const { return outline_; }
    VLActionGroupsDetailViewContainer* container() const { return container_; }
    VLActionGroupsActionsViewController* actionsView() const { return actionsView_; }
    QWidget* multipleView() const { return multipleView_; }

    void storeState(QVariantMap& state) const;
    void restoreState(const QVariantMap& state);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void swapDetail();

    VLActionGroupsOutlineViewController* outline_;
    VLActionGroupsDetailViewContainer* container_;
    VLActionGroupsActionsViewController* actionsView_;
    QWidget* multipleView_;
    std::optional<int> pendingDivider_;
};

class VLActionGroupsWindowViewController : public QWidget {
    Q_OBJECT
public:
    VLActionGroupsWindowViewController(Preferences& preferences, bool applyShown,
                                       QWidget* parent = nullptr);

    VLActionGroupsSplitViewController* splitView() const { return split_; }
    QPushButton* applyButton() const { return applyButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    // The node chosen for Apply: the first selected one, or none.
    const std::shared_ptr<VLActionGroupsNode>& actionGroup() const { return actionGroup_; }

signals:
    void applyClicked();
    void closeClicked();

private:
    void selectionChanged();

    VLActionGroupsSplitViewController* split_;
    QPushButton* applyButton_ = nullptr;
    QPushButton* closeButton_;
    bool applyShown_;
    std::shared_ptr<VLActionGroupsNode> actionGroup_;
};

class VLActionGroupsWindowController : public QDialog {
    Q_OBJECT
public:
    static constexpr int applyResponse = 1;
    static constexpr int closeResponse = 0;
    // Closed by the title bar or Escape.
    static constexpr int stopResponse = -1000;

    VLActionGroupsWindowController(Preferences& preferences, bool applyShown,
                                   QWidget* parent = nullptr);

    // What F1 does: the application's help, which lives above this window.
    void setHelpHandler(std::function<void()> showHelp) { showHelp_ = std::move(showHelp); }

    VLActionGroupsWindowViewController* content() const { return content_; }
    VLActionGroupsOutlineViewController* outline() const { return content_->splitView()->outline(); }
    // The window state as it would be stored now.
    QVariantMap windowState() const;

    void done(int response) override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void restoreWindowState();

    Preferences& preferences_;
    VLActionGroupsWindowViewController* content_;
    std::function<void()> showHelp_;
    bool ended_ = false;
};

// Runs the editor modally; answers the node chosen by Apply, or none. F1 runs `showHelp`.
std::shared_ptr<VLActionGroupsNode> runActionGroupsWindow(QWidget* parent, bool applyShown,
                                                          Preferences& preferences,
                                                          std::function<void()> showHelp = {});
