// The frame the preferences' list sheets share (field mappings, custom fields, custom genres): a
// table over the sheet's working copy, Add (with an optional menu), Remove and a closing button.
//
// Row editing: Add and Ctrl+N append a row, select it alone and open its first text cell; Ctrl+A
// selects every row; Remove, Delete and Backspace remove the selected rows, keep the order of the
// rest and select the row that was current before (the last row when it is now past the end).
// Typed text is stored in the edited cell's row on every keystroke, while the editor keeps showing
// what was typed. Tab leaves the table (from a cell's editor too); the arrow keys move between
// cells. There is no cancel: Escape, the window's close button and the closing button all
// run the closing action, which stores the working copy and ends the sheet with result 1.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QStyledItemDelegate>
#include <functional>

#include "base/ui/vl_table_view.h"

class QMenu;
class QPushButton;
class QToolButton;
class QBoxLayout;

// A cell editor that hands every typed text to `typed` with the index of its own cell.
class VLTypedTextDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using TypedHandler = std::function<void(const QModelIndex& cell, const QString& text)>;
    VLTypedTextDelegate(TypedHandler typed, QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    // Every keystroke is stored already; closing the editor stores nothing more (an editor left
    // untouched leaves its name as it was).
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

private:
    TypedHandler typed_;
};

class VLListEditorSheet : public QDialog, public VLKeyboardDelegate {
    Q_OBJECT

public:
    // The result the closing action ends the sheet with.
    static constexpr int closedResult = 1;

    VLTableView* tableView() const { return table_; }
    QToolButton* addButton() const { return addButton_; }
    QToolButton* removeButton() const { return removeButton_; }
    QPushButton* closeButton() const { return closeButton_; }

    // Appends a row (as Add does).
    void addRow();
    // Removes the selected rows (as Remove does); nothing without a selection.
    void removeSelectedRows();
    // Stores the working copy and ends the sheet with closedResult.
    void closeSheet();

    // Opens the sheet window-modal on its parent's window.
    void openAsSheet();

    void reject() override { closeSheet(); }
    bool handleKeyDown(QKeyEvent* event, VLTableView* table) override;

protected:
    // `tableName` is the table's accessible name; `closeTitle` the closing button's text.
    VLListEditorSheet(const QString& tableName, const QString& closeTitle, QWidget* parent);

    // Called once by the subclass's constructor, with the model it owns.
    void setTableModel(QAbstractItemModel* model);
    // Gives the Add button a menu: a click still adds a row, the arrow opens the menu.
    void setAddMenu(QMenu* menu);
    // A place under the table for the subclass's own controls.
    QBoxLayout* extraControlsLayout() const { return extraLayout_; }
    // Selects the row alone and scrolls to it.
    void selectRowAlone(int row);

    // Appends a new row to the working copy and the model; answers its row.
    virtual int appendRowToModel() = 0;
    // Removes the rows from the working copy and the model.
    virtual void removeRowsFromModel(const QList<qsizetype>& rows) = 0;
    // The column whose cell is edited after adding.
    virtual int firstTextColumn() const = 0;
    // Stores the working copy (and whatever else the sheet keeps).
    virtual void storeWorkingCopy() = 0;

private:
    void updateRemoveButton();

    VLTableView* table_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QToolButton* removeButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QBoxLayout* extraLayout_ = nullptr;
    bool closing_ = false;
};
