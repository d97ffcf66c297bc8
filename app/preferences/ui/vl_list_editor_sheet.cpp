/*
 * Provides the shared frame of the list-editing sheets: the constructor builds the table, buttons
 * and layout, then a subclass hands its model to setTableModel and supplies the four row hooks.
 * Add, Remove, the New shortcut and the table's keys all lead into addRow and removeSelectedRows.
 * These call the hooks and then set the selection and the Remove button's state. Typed text
 * reaches the subclass through VLTypedTextDelegate's handler on each edit, so closeSheet only has
 * to store the working copy once and end the dialog.
 */
#include "preferences/ui/vl_list_editor_sheet.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

#include "preferences/vl_list_sheet_rules.h"

VLTypedTextDelegate::VLTypedTextDelegate(TypedHandler typed, QObject* parent)
    : QStyledItemDelegate(parent), typed_(std::move(typed)) {}

QWidget* VLTypedTextDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // Only a line-edit editor is hooked; any other editor the base delegate makes is returned as
    // it is and reports nothing.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // The editor's own cell, followed through later insertions and removals: the text goes
        // into this row, whatever rows are selected meanwhile.
        const QPersistentModelIndex cell(index);
        // textEdited fires for the user's changes only, not when the delegate fills the editor
        // with the cell's current text, so merely opening an editor stores nothing.
        connect(line, &QLineEdit::textEdited, this, [this, cell](const QString& text) {
            // If the cell's row is removed while its editor is open, the persistent index turns
            // invalid and the text is dropped.
            if (cell.isValid())
                typed_(cell, text);
        });
    }
    return editor;
}

namespace {

// The sheet's table: Tab leaves it for the next control, also from a cell's editor, where it ends
// the edit (the typed text is stored already); the arrow keys move between cells.
class SheetTableView : public VLTableView {
public:
    explicit SheetTableView(QWidget* parent) : VLTableView(parent) { setTabKeyNavigation(false); }

protected:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        // Tab and Backtab pressed in an open editor arrive here as these two hints.
        const bool tabbed = hint == QAbstractItemDelegate::EditNextItem ||
                            hint == QAbstractItemDelegate::EditPreviousItem;
        // NoHint stops the base view from opening the neighbouring cell's editor; focus then moves
        // to the next or previous control only while the table still holds it.
        VLTableView::closeEditor(editor, tabbed ? QAbstractItemDelegate::NoHint : hint);
        if (tabbed && hasFocus())
            focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
    }
};

}  // namespace

VLListEditorSheet::VLListEditorSheet(const QString& tableName, const QString& closeTitle,
                                     QWidget* parent)
    : QDialog(parent) {
    table_ = new SheetTableView(this);
    table_->setAccessibleName(tableName);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    // Registers the sheet as the table's keyboard delegate; handleKeyDown answers whether the
    // sheet took the key.
    table_->setKeyboardDelegate(this);

    addButton_ = new QToolButton(this);
    addButton_->setText(tr("Add"));
    connect(addButton_, &QToolButton::clicked, this, &VLListEditorSheet::addRow);
    removeButton_ = new QToolButton(this);
    removeButton_->setText(tr("Remove"));
    connect(removeButton_, &QToolButton::clicked, this, &VLListEditorSheet::removeSelectedRows);
    closeButton_ = new QPushButton(closeTitle, this);
    closeButton_->setDefault(true);
    connect(closeButton_, &QPushButton::clicked, this, &VLListEditorSheet::closeSheet);

    auto* addShortcut = new QAction(this);
    addShortcut->setShortcut(QKeySequence::New);
    // The shortcut fires while focus is anywhere inside the sheet, its table and cell editors
    // included.
    addShortcut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(addShortcut, &QAction::triggered, this, &VLListEditorSheet::addRow);
    QWidget::addAction(addShortcut);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addButton_);
    buttons->addWidget(removeButton_);
    buttons->addStretch();
    buttons->addWidget(closeButton_);
    // Sits between the table and the button row and stays empty unless the subclass fills it
    // through extraControlsLayout.
    extraLayout_ = new QVBoxLayout;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(extraLayout_);
    layout->addLayout(buttons);
    resize(480, 360);
}

void VLListEditorSheet::setTableModel(QAbstractItemModel* model) {
    table_->setModel(model);
    // The selection model exists only once a model is set, so these connections must follow
    // setModel.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VLListEditorSheet::updateRemoveButton);
    // Removing rows can change what is selected, so removals also refresh the Remove button.
    connect(model, &QAbstractItemModel::rowsRemoved, this, &VLListEditorSheet::updateRemoveButton);
    // Sets the button's first state: disabled while nothing is selected.
    updateRemoveButton();
}

void VLListEditorSheet::setAddMenu(QMenu* menu) {
    addButton_->setMenu(menu);
    addButton_->setPopupMode(QToolButton::MenuButtonPopup);
}

void VLListEditorSheet::selectRowAlone(int row) {
    const QModelIndex index = table_->model()->index(row, firstTextColumn());
    // ClearAndSelect with Rows makes this row the only selection and its cell the current index,
    // which removeSelectedRows later remembers.
    table_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table_->scrollTo(index);
}

void VLListEditorSheet::addRow() {
    const int row = appendRowToModel();
    selectRowAlone(row);
    table_->setFocus();
    // edit(index) opens the editor whatever the table's edit triggers are.
    table_->edit(table_->model()->index(row, firstTextColumn()));
}

void VLListEditorSheet::removeSelectedRows() {
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    QList<qsizetype> rows;
    for (const QModelIndex& index : selected) rows.append(index.row());
    // The row number is taken before removal, because model indexes no longer hold afterwards: the
    // current row is used, else the highest selected one. For example, rows 1 and 3 selected with
    // no current index remember 3.
    std::optional<qsizetype> remembered;
    if (const QModelIndex current = table_->currentIndex(); current.isValid())
        remembered = current.row();
    else
        remembered = *std::max_element(rows.cbegin(), rows.cend());
    removeRowsFromModel(rows);
    // Cleared before reselecting; when rowAfterRemoval answers none for the remembered row and the
    // new count, nothing is left selected.
    table_->selectionModel()->clearSelection();
    if (const auto next = rowAfterRemoval(remembered, table_->model()->rowCount()))
        selectRowAlone(int(*next));
    // Brings the button in line with whatever selection is left.
    updateRemoveButton();
}

void VLListEditorSheet::closeSheet() {
    // closing_ is never reset, so storing and done() happen at most once per sheet; any later
    // close from Escape, the button or the window's close button stops here.
    if (closing_)
        return;
    closing_ = true;
    // Typed text is already in the working copy: an open editor needs no commit.
    storeWorkingCopy();
    done(closedResult);
}

void VLListEditorSheet::openAsSheet() {
    // WindowModal blocks input only to the parent's window chain, and open() returns at once
    // rather than running a nested loop as exec() does.
    setWindowModality(Qt::WindowModal);
    open();
}

bool VLListEditorSheet::handleKeyDown(QKeyEvent* event, VLTableView* table) {
    // Keypad and Control are masked off, so Delete, Backspace and their Ctrl forms remove rows,
    // while Shift+Delete or Alt+Backspace are not taken.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier);
    if (modifiers == Qt::NoModifier &&
        (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        removeSelectedRows();
        return true;
    }
    // matches() checks the platform's bindings for New and Select All rather than fixed keys.
    if (event->matches(QKeySequence::New)) {
        addRow();
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        table->selectAll();
        return true;
    }
    return false;
}

void VLListEditorSheet::updateRemoveButton() {
    // With no model set there is no selection model, and the button stays disabled.
    removeButton_->setEnabled(table_->selectionModel() &&
                              table_->selectionModel()->hasSelection());
}
