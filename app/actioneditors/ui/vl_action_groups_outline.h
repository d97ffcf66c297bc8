// The left pane of the action-groups editor: the outline of categories, action groups and
// separators under the top node "Action Groups", with the add menu (New Action Group, New
// Category, Duplicate, Import Legacy Actions…) and the remove button. Every change made here is
// stored at once; the pane's share of the window state is which nodes are expanded (by
// identifier) and which rows are selected (by index path).
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTreeView>
#include <QWidget>
#include <functional>

#include "actioneditors/vl_action_groups_tree_model.h"

class QAction;

class QToolButton;
class Preferences;

inline constexpr char vlSelectionChangedNotification[] = "selectionChangedNotification";

class VLActionGroupsOutlineView : public QTreeView {
    Q_OBJECT
public:
    using KeyHandler = std::function<bool(QKeyEvent*)>;
    explicit VLActionGroupsOutlineView(QWidget* parent = nullptr);
    void setKeyHandler(KeyHandler handler) { keyHandler_ = std::move(handler); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    KeyHandler keyHandler_;
};

class VLActionGroupsOutlineViewController : public QWidget {
    Q_OBJECT
public:
    // Asks for the legacy action files to import; empty when cancelled.
    using FilesChooser = std::function<QStringList(QWidget* parent)>;

    explicit VLActionGroupsOutlineViewController(Preferences& preferences,
                                                 QWidget* parent = nullptr);
    ~VLActionGroupsOutlineViewController() override;

    VLActionGroupsTreeModel* model() const { return model_; }
    VLActionGroupsOutlineView* outlineView() const { return view_; }
    QItemSelectionModel* selectionModel() const;
    QToolButton* addButton() const { return addButton_; }
    QToolButton* removeButton() const { return removeButton_; }
    QAction* duplicateItem() const { return duplicateItem_; }
    QMessageBox* deleteAlert() const { return deleteAlert_; }
    void setFilesChooser(FilesChooser chooser) { chooseFiles_ = std::move(chooser); }

    // The selected nodes in outline order.
    VLActionGroupsNodeList selectedNodes() const;
    VLIndexPathList selectedPaths() const;
    void saveTree() const;

    void addActionGroup();
    void addCategory();
    void duplicate();
    void importLegacyActions();
    // Asks, then removes the selected nodes.
    void removeSelected();

    void storeState(QVariantMap& state) const;
    void restoreState(const QVariantMap& state);

private:
    void addNode(std::shared_ptr<VLActionGroupsNode> node);
    void selectAndEdit(const QModelIndex& index);
    void expandByIdentifiers(const QSet<QString>& identifiers, const QModelIndex& parent);
    void selectionChanged();
    void postSelectionChanged();
    bool handleKey(QKeyEvent* event);

    Preferences& preferences_;
    VLActionGroupsTreeModel* model_;
    VLActionGroupsOutlineView* view_;
    QToolButton* addButton_;
    QToolButton* removeButton_;
    QAction* duplicateItem_ = nullptr;
    QPointer<QMessageBox> deleteAlert_;
    QSet<QString> expandedNodes_;
    FilesChooser chooseFiles_;
};
