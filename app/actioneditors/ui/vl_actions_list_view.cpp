/*
 * Edits one action group node: its title and description in two line edits, and its actions in a
 * single-selection table backed by VLActionsListModel, with an add menu, a remove button and
 * reordering by drag. The model makes the row changes (append, remove, duplicate, refresh) and
 * answers the row to select next; the controller selects that row, scrolls to it and enables the
 * remove button and the Duplicate item to match the selection. Adding and editing go through the
 * action's own edit(), which must return true before the list changes. Title and description reach
 * the node only when their edit finishes or commitTexts() is called, and only if the user changed
 * them.
 */
#include "actioneditors/ui/vl_actions_list_view.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "actioneditors/vl_actions_list_model.h"
#include "actions/vl_action_service.h"
#include "platform/vl_notification_center.h"
#include "settings/preferences.h"

namespace {

// When this preference is true, deletions skip the confirmation alert.
const char* const suppressKey = "ActionDeleteSuppressAlert";

bool isDeleteKey(const QKeyEvent* event) {
    // Backspace and Delete both remove the selected action, whatever the modifiers.
    return event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
}

}  // namespace

VLActionsListTableView::VLActionsListTableView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // InternalMove takes drops from this very view only: another list, or another instance of
    // the program offering the same drag type, is refused.
    setDragDropMode(QAbstractItemView::InternalMove);
    // Drops insert between rows rather than overwriting the row dropped on.
    setDragDropOverwriteMode(false);
    setDropIndicatorShown(true);
    setDefaultDropAction(Qt::MoveAction);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setShowGrid(false);
}

void VLActionsListTableView::keyPressEvent(QKeyEvent* event) {
    // The handler sees each key first; true swallows the key, while false lets the table's own
    // navigation run.
    if (keyHandler_ && keyHandler_(event))
        return;
    QTableView::keyPressEvent(event);
}

VLActionGroupsActionsViewController::VLActionGroupsActionsViewController(Preferences& preferences,
                                                                         QWidget* parent)
    : QWidget(parent),
      preferences_(preferences),
      model_(new VLActionsListModel(this)),
      titleField_(new QLineEdit(this)),
      descriptionField_(new QLineEdit(this)),
      addButton_(new QToolButton(this)),
      removeButton_(new QToolButton(this)),
      table_(new VLActionsListTableView(this)) {
    auto* form = new QFormLayout;
    auto* titleLabel = new QLabel(tr("Title:"), this);
    titleLabel->setBuddy(titleField_);
    auto* descriptionLabel = new QLabel(tr("Description:"), this);
    descriptionLabel->setBuddy(descriptionField_);
    form->addRow(titleLabel, titleField_);
    form->addRow(descriptionLabel, descriptionField_);

    table_->setModel(model_);
    table_->setAccessibleName(tr("Actions"));

    addButton_->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    addButton_->setText(QStringLiteral("+"));
    // The accessible names give screen readers words for the "+" and "-" buttons.
    addButton_->setAccessibleName(tr("Add Action"));
    // InstantPopup: a click opens the add menu at once, and the button has no action of its own.
    addButton_->setPopupMode(QToolButton::InstantPopup);
    removeButton_->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    removeButton_->setText(QStringLiteral("-"));
    removeButton_->setAccessibleName(tr("Remove Action"));
    // Disabled until a row is selected; updateEnabling() follows the selection afterwards.
    removeButton_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addButton_);
    buttons->addWidget(removeButton_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(form);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);

    buildAddMenu();
    connect(removeButton_, &QToolButton::clicked, this, [this] { removeSelected(); });
    connect(table_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { editRow(index.row()); });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateEnabling(); });
    // After a drag the model reports where the moved row landed, and that row is selected.
    connect(model_, &VLActionsListModel::rowsDropped, this, [this](int row) { selectRow(row); });
    connect(titleField_, &QLineEdit::editingFinished, this, [this] { titleEdited(); });
    connect(descriptionField_, &QLineEdit::editingFinished, this, [this] { descriptionEdited(); });
    // Return in either text field also emits editingFinished, which commits the text, and then
    // moves the focus to the table.
    connect(titleField_, &QLineEdit::returnPressed, table_, qOverload<>(&QWidget::setFocus));
    connect(descriptionField_, &QLineEdit::returnPressed, table_,
            qOverload<>(&QWidget::setFocus));
    table_->setKeyHandler([this](QKeyEvent* event) { return handleKey(event); });
}

const std::shared_ptr<VLActionGroupsNode>& VLActionGroupsActionsViewController::node() const {
    return model_->node();
}

void VLActionGroupsActionsViewController::buildAddMenu() {
    auto* menu = new QMenu(addButton_);
    std::vector<std::shared_ptr<VLAction>> prototypes;
    // One action per type is made only to read its name and type for the menu; the vector releases
    // the prototypes when this function returns.
    for (VLActionType type : allActionTypes()) prototypes.push_back(VLActionService::makeAction(type));
    // Names are case-folded and compared by locale; stable_sort keeps the order of
    // allActionTypes() for names that compare equal.
    std::stable_sort(prototypes.begin(), prototypes.end(), [](const auto& left, const auto& right) {
        return QString::localeAwareCompare(left->localizedName().toCaseFolded(),
                                           right->localizedName().toCaseFolded()) < 0;
    });
    for (const std::shared_ptr<VLAction>& prototype : prototypes) {
        const VLActionType type = prototype->type();
        // Each item captures only the type, and a fresh action is made when the item is chosen.
        menu->addAction(prototype->localizedName(), this, [this, type] { addAction(type); });
    }
    menu->addSeparator();
    duplicateItem_ = menu->addAction(tr("Duplicate"), this, [this] { duplicateSelected(); });
    duplicateItem_->setEnabled(false);
    addButton_->setMenu(menu);
}

void VLActionGroupsActionsViewController::setNode(std::shared_ptr<VLActionGroupsNode> node) {
    // The model takes the node first; setText() then shows its title and description and clears
    // the modified flags, so an edit meant for the previous node is not committed to this one.
    model_->setNode(std::move(node));
    titleField_->setText(model_->node()->title);
    descriptionField_->setText(model_->node()->userDescription);
    removeButton_->setEnabled(false);
    duplicateItem_->setEnabled(!model_->node()->actions.empty());
}

void VLActionGroupsActionsViewController::commitTexts() {
    // Lets a caller save the texts before the fields lose focus; each is written only if it was
    // modified.
    titleEdited();
    descriptionEdited();
}

int VLActionGroupsActionsViewController::selectedRow() const {
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    // Single selection allows at most one selected row; -1 means none.
    return rows.isEmpty() ? -1 : rows.front().row();
}

void VLActionGroupsActionsViewController::selectRow(int row) {
    // Out-of-range rows, such as a negative answer from the model, are ignored.
    if (row < 0 || row >= model_->rowCount())
        return;
    table_->selectRow(row);
    table_->scrollTo(model_->index(row));
    // The focus goes to the table so that the keyboard shortcuts act on the selected row.
    table_->setFocus();
}

void VLActionGroupsActionsViewController::updateEnabling() {
    const bool selected = selectedRow() >= 0;
    removeButton_->setEnabled(selected);
    duplicateItem_->setEnabled(selected);
}

void VLActionGroupsActionsViewController::addAction(VLActionType type) {
    std::shared_ptr<VLAction> action = VLActionService::makeAction(type);
    // Without a settings dialog for the type (or when it is cancelled) nothing is added.
    if (!action || !action->edit(false))
        return;
    // append() answers the new row, which is then selected.
    selectRow(model_->append(action->codable()));
}

void VLActionGroupsActionsViewController::editRow(int row) {
    if (row < 0 || row >= model_->rowCount())
        return;
    // The action is edited through the reference held in the node; the row is redrawn only when
    // edit() returns true.
    if (node()->actions[size_t(row)].action().edit(false))
        model_->refresh(row);
}

void VLActionGroupsActionsViewController::removeSelected() {
    const int row = selectedRow();
    if (row < 0)
        return;
    // With the preference set, the row is deleted without asking.
    if (preferences_.boolForKey(QLatin1String(suppressKey))) {
        deleteSelectedRow();
        return;
    }
    VLAction& action = node()->actions[size_t(row)].action();
    auto* alert = new QMessageBox(window());
    // The alert deletes itself on close and is window-modal: open() returns at once and the answer
    // arrives through buttonClicked.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    // A translation may name the action.
    QString message = tr("Are you sure you want to delete the selected action?");
    // Example: a translation "Delete %1?" gets the action's name, while the English text has no
    // "%1" and is left as it is.
    if (message.contains(QLatin1String("%1")))
        message = message.arg(action.localizedName());
    alert->setText(message);
    alert->setInformativeText(action.summary());
    alert->setCheckBox(new QCheckBox(tr("Do not ask again"), alert));
    QPushButton* remove = alert->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Return picks Delete and Escape picks Cancel.
    alert->setDefaultButton(remove);
    alert->setEscapeButton(cancel);
    connect(alert, &QMessageBox::buttonClicked, this, [this, alert, remove](QAbstractButton* b) {
        // For Cancel nothing happens, and the "Do not ask again" box is ignored.
        if (b != remove)
            return;
        if (alert->checkBox()->isChecked())
            preferences_.setValue(QLatin1String(suppressKey), true);
        // Deletes the row that is selected when the button is clicked.
        deleteSelectedRow();
    });
    deleteAlert_ = alert;
    alert->open();
}

void VLActionGroupsActionsViewController::deleteSelectedRow() {
    // remove() answers the row to select next, or a negative number when there is none.
    const int next = model_->remove(selectedRow());
    // With no row to select, the remove button is turned off and Duplicate stays on only while
    // actions remain.
    if (next < 0) {
        removeButton_->setEnabled(false);
        duplicateItem_->setEnabled(!node()->actions.empty());
        return;
    }
    selectRow(next);
}

void VLActionGroupsActionsViewController::duplicateSelected() {
    selectRow(model_->duplicate(selectedRow()));
}

bool VLActionGroupsActionsViewController::handleKey(QKeyEvent* event) {
    // Control+N opens the add menu, Control+D duplicates and Control+Return edits the selection;
    // these keys never reach the table.
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (control && event->key() == Qt::Key_N) {
        addButton_->showMenu();
        return true;
    }
    if (control && event->key() == Qt::Key_D) {
        duplicateSelected();
        return true;
    }
    if (control && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        selectedRow() >= 0) {
        editRow(selectedRow());
        return true;
    }
    if (isDeleteKey(event)) {
        removeSelected();
        return true;
    }
    return false;
}

// Only what the user typed is taken: a title changed meanwhile in the outline must not be
// overwritten by the older text still on show here.
void VLActionGroupsActionsViewController::titleEdited() {
    if (!titleField_->isModified())
        return;
    // Clearing the flag first means that a second editingFinished, or a commitTexts() right after,
    // writes nothing.
    titleField_->setModified(false);
    node()->title = titleField_->text();
    // Only the title change is announced, with the node as its object; a description change posts
    // nothing.
    VLNotificationCenter::shared().post(QLatin1String(vlNameChangedNotification), node().get());
}

void VLActionGroupsActionsViewController::descriptionEdited() {
    if (!descriptionField_->isModified())
        return;
    descriptionField_->setModified(false);
    node()->userDescription = descriptionField_->text();
}
