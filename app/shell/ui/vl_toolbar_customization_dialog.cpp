/*
 * Builds a two-list dialog for editing the toolbar. A palette model lists the available items and
 * a toolbar model holds the current identifiers, and each is shown in a VLToolbarItemsView. Drops
 * go straight to the model's dropMimeData at the row that dropRow picks. Buttons, keys and
 * activation act on the toolbar model through insertItem, removeItemAt, moveItem and
 * restoreDefaults, then reselect the affected row. The toolbar model's identifiersChanged is
 * forwarded as the dialog's own signal and, together with selection changes in both lists, drives
 * updateButtons.
 */
#include "shell/ui/vl_toolbar_customization_dialog.h"

#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

// ---- The lists ----------------------------------------------------------------------------------

VLToolbarItemsView::VLToolbarItemsView(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragDropOverwriteMode(false);
    setDropIndicatorShown(true);
    setDefaultDropAction(Qt::MoveAction);
    setIconSize(QSize(20, 20));
}

// Splits the row under the point at its vertical centre. For row 3 spanning y 60 to 79, the centre
// is 69, so a drop at y 65 gives 3 and one at y 72 gives 4. Empty space below the last row has no
// valid index, so it gives -1, which the model receives as the row.
int VLToolbarItemsView::dropRow(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return -1;
    const QRect rect = visualRect(index);
    return point.y() < rect.center().y() ? index.row() : index.row() + 1;
}

void VLToolbarItemsView::dropEvent(QDropEvent* event) {
    const int row = dropRow(event->position().toPoint());
    // Column 0 and an invalid parent fit the flat list; dropMimeData performs the whole insert or
    // move, so the base class's row handling is never used.
    if (model() && model()->dropMimeData(event->mimeData(), event->dropAction(), row, 0, {})) {
        // The model has already placed or removed the items itself.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    // Because the base dropEvent is not called, the auto-scroll and drag state it would end are
    // ended here, and the repaint clears the drop indicator.
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
    viewport()->update();
}

void VLToolbarItemsView::keyPressEvent(QKeyEvent* event) {
    // An unset handler, or one that returns false, leaves the key to QListView, so arrows and
    // selection keys keep working.
    if (keyHandler_ && keyHandler_(event))
        return;
    QListView::keyPressEvent(event);
}

// ---- The dialog ---------------------------------------------------------------------------------

VLToolbarCustomizationDialog::VLToolbarCustomizationDialog(const QStringList& identifiers,
                                                           VLToolbarItemsModel::Label label,
                                                           VLToolbarItemsModel::Picture picture,
                                                           QWidget* parent)
    : QDialog(parent),
      palette_(
          new VLToolbarItemsModel(VLToolbarItemsModel::Kind::palette, {}, label, picture, this)),
      toolbar_(new VLToolbarItemsModel(VLToolbarItemsModel::Kind::toolbar, identifiers, label,
                                       picture, this)),
      paletteView_(new VLToolbarItemsView(this)),
      toolbarView_(new VLToolbarItemsView(this)) {
    setObjectName(QStringLiteral("toolbarCustomization"));
    setWindowTitle(tr("Customize Toolbar"));
    palette_->setToolbar(toolbar_);
    paletteView_->setObjectName(QStringLiteral("availableItems"));
    paletteView_->setAccessibleName(tr("Available Items"));
    paletteView_->setModel(palette_);
    toolbarView_->setObjectName(QStringLiteral("toolbarItems"));
    toolbarView_->setAccessibleName(tr("Toolbar Items"));
    toolbarView_->setModel(toolbar_);
    // buildLayout creates the buttons, so it has to run before updateButtons dereferences them at
    // the end of the constructor.
    buildLayout();

    connect(toolbar_, &VLToolbarItemsModel::identifiersChanged, this,
            &VLToolbarCustomizationDialog::identifiersChanged);
    // Every model change refreshes the buttons, including drops that bypass the button commands;
    // for example, Restore Defaults greys out once the list equals the defaults again.
    connect(toolbar_, &VLToolbarItemsModel::identifiersChanged, this,
            &VLToolbarCustomizationDialog::updateButtons);
    // selectionModel() exists only after setModel, which is why these connections follow the views
    // getting their models.
    for (VLToolbarItemsView* view : {paletteView_, toolbarView_}) {
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &VLToolbarCustomizationDialog::updateButtons);
    }
    // Return or a double click on an available item adds it.
    connect(paletteView_, &QAbstractItemView::activated, this,
            &VLToolbarCustomizationDialog::addSelected);
    // Returning true keeps QListView from also acting on the key, so Ctrl+Up moves the item
    // without also moving the current index.
    toolbarView_->setKeyHandler([this](QKeyEvent* event) {
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            removeSelected();
            return true;
        }
        // Only the Control bit is tested, so Ctrl combined with Shift or other modifiers still
        // moves the item.
        if (event->modifiers() & Qt::ControlModifier) {
            if (event->key() == Qt::Key_Up) {
                moveSelected(-1);
                return true;
            }
            if (event->key() == Qt::Key_Down) {
                moveSelected(1);
                return true;
            }
        }
        return false;
    });
    // No row is selected yet, so Add, Remove and both move buttons start disabled.
    updateButtons();
}

QPushButton* VLToolbarCustomizationDialog::makeButton(const QString& text) {
    auto* button = new QPushButton(text, this);
    // Return belongs to the lists (it adds an available item), never to a default button.
    button->setAutoDefault(false);
    return button;
}

void VLToolbarCustomizationDialog::buildLayout() {
    auto* hint = new QLabel(
        tr("Drag items into the toolbar's list, or out of it, or use the buttons. Changes show "
           "in the toolbar at once."),
        this);
    hint->setWordWrap(true);

    auto* paletteLabel = new QLabel(tr("&Available items:"), this);
    paletteLabel->setBuddy(paletteView_);
    auto* toolbarLabel = new QLabel(tr("&Toolbar items:"), this);
    // The & mnemonics move focus to the buddy list; for example, Alt+A focuses the available
    // items.
    toolbarLabel->setBuddy(toolbarView_);

    addButton_ = makeButton(tr("Add"));
    removeButton_ = makeButton(tr("Remove"));
    moveUpButton_ = makeButton(tr("Move Up"));
    moveDownButton_ = makeButton(tr("Move Down"));
    restoreButton_ = makeButton(tr("Restore Defaults"));
    doneButton_ = makeButton(tr("Done"));
    connect(addButton_, &QPushButton::clicked, this, &VLToolbarCustomizationDialog::addSelected);
    connect(removeButton_, &QPushButton::clicked, this,
            &VLToolbarCustomizationDialog::removeSelected);
    connect(moveUpButton_, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(moveDownButton_, &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(restoreButton_, &QPushButton::clicked, this,
            &VLToolbarCustomizationDialog::restoreDefaults);
    connect(doneButton_, &QPushButton::clicked, this, &QDialog::accept);

    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(addButton_);
    middle->addWidget(removeButton_);
    middle->addStretch();
    auto* order = new QVBoxLayout;
    order->addStretch();
    order->addWidget(moveUpButton_);
    order->addWidget(moveDownButton_);
    order->addStretch();

    auto* lists = new QGridLayout;
    // Columns 0 and 2 hold the lists and share extra width equally. Columns 1 and 3 hold the
    // button stacks, which the stretches above and below centre vertically.
    lists->setColumnStretch(0, 1);
    lists->setColumnStretch(2, 1);
    lists->addWidget(paletteLabel, 0, 0);
    lists->addWidget(toolbarLabel, 0, 2);
    lists->addWidget(paletteView_, 1, 0);
    lists->addLayout(middle, 1, 1);
    lists->addWidget(toolbarView_, 1, 2);
    lists->addLayout(order, 1, 3);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(restoreButton_);
    bottom->addStretch();
    bottom->addWidget(doneButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    // Stretch 1 gives the lists all extra height, while the hint and the bottom row keep their
    // natural height.
    layout->addLayout(lists, 1);
    layout->addLayout(bottom);

    // Tab goes from the available items over the buttons between the lists to the toolbar's
    // items and its order buttons, then to the dialog's buttons.
    setTabOrder(paletteView_, addButton_);
    setTabOrder(addButton_, removeButton_);
    setTabOrder(removeButton_, toolbarView_);
    setTabOrder(toolbarView_, moveUpButton_);
    setTabOrder(moveUpButton_, moveDownButton_);
    setTabOrder(moveDownButton_, restoreButton_);
    setTabOrder(restoreButton_, doneButton_);
    resize(640, 480);
}

// With SingleSelection at most one row is selected, so the first selected row is the selection;
// the result is -1 when nothing is selected.
int VLToolbarCustomizationDialog::selectedRow(const VLToolbarItemsView* view) const {
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

// Out-of-range rows, such as -1 after the only item is removed, clear the selection instead.
// ClearAndSelect moves both the current index and the selection, so keyboard moves continue from
// the new row.
void VLToolbarCustomizationDialog::selectToolbarRow(int row) {
    if (row < 0 || row >= toolbar_->rowCount()) {
        toolbarView_->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = toolbar_->index(row);
    toolbarView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    toolbarView_->scrollTo(index);
}

void VLToolbarCustomizationDialog::addSelected() {
    const int row = selectedRow(paletteView_);
    if (row < 0)
        return;
    // Right after the selected toolbar item, else at the end.
    const int selected = selectedRow(toolbarView_);
    // With rows 0 to 4 and row 2 selected, the item goes to row 3. With nothing selected, it goes
    // to row 5, the end.
    const int target = selected < 0 ? toolbar_->rowCount() : selected + 1;
    // When insertItem refuses, the selection is left as it was.
    if (toolbar_->insertItem(palette_->identifierAt(row), target))
        selectToolbarRow(target);
}

void VLToolbarCustomizationDialog::removeSelected() {
    const int row = selectedRow(toolbarView_);
    if (row < 0 || !toolbar_->removeItemAt(row))
        return;
    // Selects the row that took the removed one's place, or the new last row. Removing row 4 of 5
    // selects row 3; removing the only row gives -1, which clears the selection.
    selectToolbarRow(std::min(row, toolbar_->rowCount() - 1));
}

void VLToolbarCustomizationDialog::moveSelected(int step) {
    const int row = selectedRow(toolbarView_);
    // moveItem decides whether row + step is a valid target. Only on success does the selection
    // follow to row + step; for example, Ctrl+Up on row 3 selects row 2.
    if (row < 0 || !toolbar_->moveItem(row, row + step))
        return;
    selectToolbarRow(row + step);
}

void VLToolbarCustomizationDialog::restoreDefaults() {
    toolbar_->restoreDefaults();
    // Clears the selection rather than leaving it on a row number that may now hold a different
    // item or no longer exist.
    toolbarView_->selectionModel()->clearSelection();
}

void VLToolbarCustomizationDialog::updateButtons() {
    const int available = selectedRow(paletteView_);
    const int row = selectedRow(toolbarView_);
    // Add needs a palette selection whose identifier canAdd accepts. Move Down needs a row below
    // the selection, so row 4 of 5 disables it.
    addButton_->setEnabled(available >= 0 && toolbar_->canAdd(palette_->identifierAt(available)));
    removeButton_->setEnabled(row >= 0);
    moveUpButton_->setEnabled(row > 0);
    moveDownButton_->setEnabled(row >= 0 && row + 1 < toolbar_->rowCount());
    // Restore Defaults stays enabled only while the identifiers differ from the defaults, compared
    // element by element in order.
    restoreButton_->setEnabled(toolbar_->identifiers() != vltoolbar::defaultItemIdentifiers());
}
