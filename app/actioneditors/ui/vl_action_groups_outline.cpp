/*
 * Shows the action groups and categories as a tree view over VLActionGroupsTreeModel. The model is
 * loaded from preferences and writes back through a save callback. The controller adds,
 * duplicates, imports and removes nodes from an add menu, a remove button and keys handed to it by
 * the view. It records which nodes are expanded by identifier and posts a notification on each
 * selection change or rename. Expansion and sorted selection paths go into a window-state map and
 * are restored from it, and a node's name-changed notification refreshes its row.
 */
#include "actioneditors/ui/vl_action_groups_outline.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "actioneditors/ui/vl_actions_list_view.h"
#include "actioneditors/vl_action_groups_window_state.h"
#include "actioneditors/vl_legacy_action_import.h"
#include "base/ui/vl_focus_return.h"
#include "platform/vl_error_service.h"
#include "platform/vl_notification_center.h"
#include "settings/preferences.h"

// Headerless tree with multi-row selection, where titles are edited by double click, the edit key
// or clicking a selected row.
VLActionGroupsOutlineView::VLActionGroupsOutlineView(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    // InternalMove takes drops from this very outline only.
    setDragDropMode(QAbstractItemView::InternalMove);
    // With overwrite off, a dropped row is inserted as a new item rather than replacing the row it
    // lands on.
    setDragDropOverwriteMode(false);
    setDropIndicatorShown(true);
    setDefaultDropAction(Qt::MoveAction);
}

// The controller's key handler sees keys first, except while a title is being edited. That way
// Backspace or Delete typed into a name edits the text instead of deleting nodes, and a key the
// handler declines falls through to the tree view.
void VLActionGroupsOutlineView::keyPressEvent(QKeyEvent* event) {
    if (state() != QAbstractItemView::EditingState && keyHandler_ && keyHandler_(event))
        return;
    QTreeView::keyPressEvent(event);
}

namespace {

// Draws a separator row as a thin line across it; every other row as usual.
class SeparatorRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The line edit a title is typed into (a new group's or category's, or a rename): a screen
    // reader hears it as the name it edits.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // The base delegate's line edit is kept and only given an accessible name.
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (editor)
            editor->setAccessibleName(VLActionGroupsOutlineViewController::tr("Name"));
        return editor;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // If the model is not a VLActionGroupsTreeModel the cast yields null, so the node is null
        // and the row is painted normally.
        const auto* model = qobject_cast<const VLActionGroupsTreeModel*>(index.model());
        const std::shared_ptr<VLActionGroupsNode> node = model ? model->nodeAt(index) : nullptr;
        if (!node || node->type != VLActionGroupsNodeType::separator) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // Saving and restoring the painter keeps the pen change from leaking into the rows painted
        // after this one.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        // The line runs through the row's vertical centre, inset 4 pixels from each side.
        const int y = option.rect.center().y();
        painter->drawLine(option.rect.left() + 4, y, option.rect.right() - 4, y);
        painter->restore();
    }
};

// The file dialog runs inside returningFocus. Cancelling it returns an empty list, which
// importLegacyActions treats as nothing to do.
QStringList chooseLegacyFiles(QWidget* parent) {
    return returningFocus([&] {
        return QFileDialog::getOpenFileNames(parent, {}, {},
                                             QObject::tr("Legacy Action Files (*.vla)"));
    });
}

}  // namespace

// The model starts from VLActionGroupsTree::load, and its save callback writes the whole node list
// back through VLActionGroupsTree::save. The callback holds preferences by reference, so
// Preferences must outlive the model.
VLActionGroupsOutlineViewController::VLActionGroupsOutlineViewController(Preferences& preferences,
                                                                         QWidget* parent)
    : QWidget(parent),
      preferences_(preferences),
      model_(new VLActionGroupsTreeModel(VLActionGroupsTree::load(preferences),
                                         [&preferences](const VLActionGroupsNodeList& contents) {
                                             VLActionGroupsTree::save(preferences, contents);
                                         },
                                         this)),
      view_(new VLActionGroupsOutlineView(this)),
      addButton_(new QToolButton(this)),
      removeButton_(new QToolButton(this)),
      chooseFiles_(chooseLegacyFiles) {
    view_->setModel(model_);
    view_->setItemDelegate(new SeparatorRowDelegate(view_));
    view_->setAccessibleName(tr("Action Groups"));

    // The menu is parented to the add button, so it is destroyed with the button.
    auto* menu = new QMenu(addButton_);
    menu->addAction(tr("New Action Group"), this, [this] { addActionGroup(); });
    menu->addAction(tr("New Category"), this, [this] { addCategory(); });
    // Kept so the Duplicate entry can be enabled and disabled with the selection.
    duplicateItem_ = menu->addAction(tr("Duplicate"), this, [this] { duplicate(); });
    menu->addSeparator();
    menu->addAction(tr("Import Legacy Actions…"), this, [this] { importLegacyActions(); });
    addButton_->setMenu(menu);
    // InstantPopup opens the menu on any click, since the add button has no action of its own.
    addButton_->setPopupMode(QToolButton::InstantPopup);
    addButton_->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    addButton_->setText(QStringLiteral("+"));
    addButton_->setAccessibleName(tr("Add"));
    removeButton_->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    removeButton_->setText(QStringLiteral("-"));
    removeButton_->setAccessibleName(tr("Remove"));
    connect(removeButton_, &QToolButton::clicked, this, [this] { removeSelected(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addButton_);
    buttons->addWidget(removeButton_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);

    // Expansion is tracked by node identifier rather than by path, so a recorded node stays
    // expanded after rows move.
    connect(view_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (const auto node = model_->nodeAt(index))
            expandedNodes_.insert(node->identifier);
    });
    connect(view_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (const auto node = model_->nodeAt(index))
            expandedNodes_.remove(node->identifier);
    });
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionChanged(); });
    // A rename posts the selection notification too, so observers of the selection also see the
    // new title.
    connect(model_, &VLActionGroupsTreeModel::renamed, this, [this] { postSelectionChanged(); });
    // The notification's object is taken as the node whose title changed, and only that row is
    // refreshed.
    VLNotificationCenter::shared().addObserver(
        QLatin1String(vlNameChangedNotification), this, [this](const VLNotification& note) {
            model_->refreshNode(static_cast<const VLActionGroupsNode*>(note.object));
        });
    view_->setKeyHandler([this](QKeyEvent* event) { return handleKey(event); });

    // Opens the first top-level row at startup.
    view_->expand(model_->indexForPath({0}));
    // Nothing is selected yet, so Remove and Duplicate start disabled until selectionChanged
    // enables them.
    removeButton_->setEnabled(false);
    duplicateItem_->setEnabled(false);
}

// The view and the model go after this: their teardown must not reach the window's observers.
VLActionGroupsOutlineViewController::~VLActionGroupsOutlineViewController() {
    view_->selectionModel()->disconnect(this);
}

QItemSelectionModel* VLActionGroupsOutlineViewController::selectionModel() const {
    return view_->selectionModel();
}

// Sorted, so callers that use front(), such as addNode and duplicate, get the first path in sorted
// order rather than in click order.
VLIndexPathList VLActionGroupsOutlineViewController::selectedPaths() const {
    VLIndexPathList paths;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows())
        paths.append(model_->indexPath(index));
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The nodes come in the same sorted order as selectedPaths.
VLActionGroupsNodeList VLActionGroupsOutlineViewController::selectedNodes() const {
    VLActionGroupsNodeList nodes;
    for (const VLIndexPath& path : selectedPaths())
        nodes.push_back(model_->nodeAt(model_->indexForPath(path)));
    return nodes;
}

void VLActionGroupsOutlineViewController::saveTree() const {
    model_->save();
}

void VLActionGroupsOutlineViewController::selectionChanged() {
    const bool selected = view_->selectionModel()->hasSelection();
    removeButton_->setEnabled(selected);
    duplicateItem_->setEnabled(selected);
    postSelectionChanged();
}

// The selection model itself is sent as the notification's object.
void VLActionGroupsOutlineViewController::postSelectionChanged() {
    VLNotificationCenter::shared().post(QLatin1String(vlSelectionChangedNotification),
                                        view_->selectionModel());
}

// ---- Commands ------------------------------------------------------------------------------------

void VLActionGroupsOutlineViewController::selectAndEdit(const QModelIndex& index) {
    // An invalid index, for example when the model returns no new row, leaves the selection
    // untouched.
    if (!index.isValid())
        return;
    // Expanding the parent makes the new or duplicated row visible before it is selected.
    view_->expand(index.parent());
    view_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                               QItemSelectionModel::Rows);
    // Moves the current index without changing the selection made just above.
    view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    view_->scrollTo(index);
    view_->setFocus();
    // Only rows the model marks editable go straight into title editing.
    if (model_->flags(index) & Qt::ItemIsEditable)
        view_->edit(index);
}

// The new node is placed relative to the first selected row, or relative to an invalid index when
// nothing is selected. The model's addNode decides the exact place.
void VLActionGroupsOutlineViewController::addNode(std::shared_ptr<VLActionGroupsNode> node) {
    const VLIndexPathList selected = selectedPaths();
    const QModelIndex first = selected.isEmpty() ? QModelIndex()
                                                 : model_->indexForPath(selected.front());
    selectAndEdit(model_->addNode(std::move(node), first));
}

void VLActionGroupsOutlineViewController::addActionGroup() {
    addNode(VLActionGroupsTreeModel::makeNode(VLActionGroupsNodeType::action,
                                              VLActionGroupsTreeModel::newGroupTitle()));
}

void VLActionGroupsOutlineViewController::addCategory() {
    addNode(VLActionGroupsTreeModel::makeNode(VLActionGroupsNodeType::category,
                                              VLActionGroupsTreeModel::newCategoryTitle()));
}

void VLActionGroupsOutlineViewController::duplicate() {
    const VLIndexPathList selected = selectedPaths();
    if (selected.isEmpty())
        return;
    selectAndEdit(model_->duplicate(model_->indexForPath(selected.front())));
}

void VLActionGroupsOutlineViewController::importLegacyActions() {
    // A null chooser is treated like a cancelled dialog, returning no files.
    const QStringList paths = chooseFiles_ ? chooseFiles_(window()) : QStringList();
    if (paths.isEmpty())
        return;
    // The import is added as one node only when importFiles returns non-null. Errors are handed to
    // the VLErrorService passed in.
    if (std::shared_ptr<VLActionGroupsNode> imported =
            VLLegacyActionImport::importFiles(paths, VLErrorService()))
        addNode(std::move(imported));
}

void VLActionGroupsOutlineViewController::removeSelected() {
    const VLActionGroupsNodeList nodes = selectedNodes();
    // Returns when nothing is selected or a delete alert is already pending.
    if (nodes.empty() || deleteAlert_)
        return;
    // The alert's wording comes from the first selected node only, even when several are selected.
    const VLActionGroupsTreeModel::DeleteTexts texts =
        VLActionGroupsTreeModel::deleteTexts(*nodes.front());
    // The alert is window-modal and deletes itself on close. open() returns at once, so the
    // outcome is handled in the buttonClicked slot.
    auto* alert = new QMessageBox(window());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(texts.message);
    alert->setInformativeText(texts.informative);
    QPushButton* remove = alert->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(remove);
    alert->setEscapeButton(cancel);
    connect(alert, &QMessageBox::buttonClicked, this,
            [this, remove, nodes](QAbstractButton* button) {
                if (button != remove)
                    return;
                model_->removeNodes(nodes);
                // Clearing the selection afterwards disables Remove and Duplicate through
                // selectionChanged.
                view_->selectionModel()->clearSelection();
            });
    deleteAlert_ = alert;
    alert->open();
}

// Ctrl+N opens the add menu, Ctrl+D duplicates, and Backspace or Delete removes whatever the
// modifiers. Any other key returns false and goes to the tree view.
bool VLActionGroupsOutlineViewController::handleKey(QKeyEvent* event) {
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (control && event->key() == Qt::Key_N) {
        addButton_->showMenu();
        return true;
    }
    if (control && event->key() == Qt::Key_D) {
        duplicate();
        return true;
    }
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        removeSelected();
        return true;
    }
    return false;
}

// ---- Window state --------------------------------------------------------------------------------

void VLActionGroupsOutlineViewController::storeState(QVariantMap& state) const {
    // Saves the expanded identifiers together with the sorted selected paths.
    vlgroupsstate::storeOutline(state, expandedNodes_, selectedPaths());
}

// A depth-first walk over every row, including rows under collapsed parents, so nested nodes
// recorded as expanded are reopened as well.
void VLActionGroupsOutlineViewController::expandByIdentifiers(const QSet<QString>& identifiers,
                                                              const QModelIndex& parent) {
    for (int row = 0; row < model_->rowCount(parent); ++row) {
        const QModelIndex index = model_->index(row, 0, parent);
        if (identifiers.contains(model_->nodeAt(index)->identifier))
            view_->expand(index);
        expandByIdentifiers(identifiers, index);
    }
}

void VLActionGroupsOutlineViewController::restoreState(const QVariantMap& state) {
    // An absent entry leaves the current expansion as it is.
    if (const std::optional<QSet<QString>> expanded = vlgroupsstate::restoredExpanded(state))
        expandByIdentifiers(*expanded, {});
    // A restored selection replaces the current one, so an empty restored list clears the
    // selection.
    if (const std::optional<VLIndexPathList> selection =
            vlgroupsstate::restoredSelection(state, *model_)) {
        QItemSelection chosen;
        for (const VLIndexPath& path : *selection) {
            const QModelIndex index = model_->indexForPath(path);
            chosen.select(index, index);
        }
        view_->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect |
                                                    QItemSelectionModel::Rows);
        // The current index goes to the first restored path, without changing the selection just
        // made.
        if (!selection->isEmpty())
            view_->selectionModel()->setCurrentIndex(model_->indexForPath(selection->front()),
                                                     QItemSelectionModel::NoUpdate);
    }
}
