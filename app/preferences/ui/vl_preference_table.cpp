/*
 * Holds free helpers the row-editor panes share: a factory for the drag-enabled single-selection
 * table, a factory for the add and remove buttons, and key tests the panes use to tell what a key
 * press means.
 */
#include "preferences/ui/vl_preference_table.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QToolButton>

#include "base/ui/vl_table_view.h"
#include "preferences/ui/vl_preference_rows_model.h"

namespace vlpreftable {

int selectedRow(const QTableView* table) {
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    // With single selection there is at most one selected row; an empty selection or empty model
    // answers -1.
    return rows.isEmpty() ? -1 : rows.first().row();
}

bool selectRow(QTableView* table, int row) {
    // For example, row 0 of an empty model clears the selection and answers false.
    if (row < 0 || row >= table->model()->rowCount()) {
        table->clearSelection();
        return false;
    }
    table->selectRow(row);
    table->scrollTo(table->model()->index(row, 0));
    return true;
}

VLTableView* makeRowsTable(VLPreferenceRowsModel* model, QWidget* parent) {
    auto* table = new VLTableView(parent);
    table->setModel(model);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setShowGrid(false);
    // Tab leaves the table for the next control; the arrow keys move between rows.
    table->setTabKeyNavigation(false);
    table->setDragEnabled(true);
    table->setAcceptDrops(true);
    table->setDropIndicatorShown(true);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    // Copy matches the only action the rows model supports for dragging and dropping, so drags
    // start and drops are accepted.
    table->setDefaultDropAction(Qt::CopyAction);
    // Without overwrite mode the drop indicator falls between rows, where the model takes drops.
    table->setDragDropOverwriteMode(false);
    return table;
}

AddRemoveButtons makeAddRemoveButtons(QWidget* parent, const QString& addName,
                                      const QString& removeName) {
    // The layout has no parent; the caller adds it where the buttons go.
    AddRemoveButtons buttons{new QToolButton(parent), new QToolButton(parent), new QHBoxLayout};
    buttons.add->setText(QStringLiteral("+"));
    buttons.add->setAccessibleName(addName);
    buttons.add->setToolTip(addName);
    buttons.remove->setText(QStringLiteral("\u2212"));
    buttons.remove->setAccessibleName(removeName);
    buttons.remove->setToolTip(removeName);
    // Starts disabled, for a table with nothing selected yet.
    buttons.remove->setEnabled(false);
    buttons.layout->setSpacing(0);
    buttons.layout->addWidget(buttons.add);
    buttons.layout->addWidget(buttons.remove);
    buttons.layout->addStretch();
    return buttons;
}

std::optional<bool> moveKeyDirection(const QKeyEvent* event) {
    // Any modifier set that includes Control passes, so Ctrl+Shift+Down also counts as down.
    if (!(event->modifiers() & Qt::ControlModifier))
        return std::nullopt;
    if (event->key() == Qt::Key_Down)
        return true;
    if (event->key() == Qt::Key_Up)
        return false;
    return std::nullopt;
}

bool isAddKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_N &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

bool isRemoveKey(const QKeyEvent* event) {
    // Modifiers are not checked, so Shift+Delete also counts.
    return event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
}

}  // namespace vlpreftable
