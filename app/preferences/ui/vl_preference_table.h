// What the preferences' row editors share: their one-column table set up for selecting and
// dragging rows, the add and remove buttons under it, and the keys they give a meaning.
#pragma once

#include <Qt>
#include <optional>

class QHBoxLayout;
class QKeyEvent;
class QString;
class QTableView;
class QToolButton;
class QWidget;
class VLPreferenceRowsModel;
class VLTableView;

namespace vlpreftable {

// A table over the model: one row selected at a time, rows dragged within it, no headers; Tab
// leaves it for the next control.
VLTableView* makeRowsTable(VLPreferenceRowsModel* model, QWidget* parent);

// The selected row of a one-row-at-a-time table, or -1.
int selectedRow(const QTableView* table);
// Selects `row` and scrolls to it; a row outside the model clears the selection and answers false,
// so the caller updates what follows the selection (clearing an empty selection signals nothing).
bool selectRow(QTableView* table, int row);

// The "+" and "-" buttons, spoken as `addName` and `removeName`.
struct AddRemoveButtons {
    QToolButton* add;
    QToolButton* remove;
    QHBoxLayout* layout;
};
AddRemoveButtons makeAddRemoveButtons(QWidget* parent, const QString& addName,
                                      const QString& removeName);

// Ctrl+Down (true) or Ctrl+Up (false) in the table; none for any other key.
std::optional<bool> moveKeyDirection(const QKeyEvent* event);
// Ctrl+N adds a row.
bool isAddKey(const QKeyEvent* event);
// Delete and Backspace remove the selected row.
bool isRemoveKey(const QKeyEvent* event);

}  // namespace vlpreftable
