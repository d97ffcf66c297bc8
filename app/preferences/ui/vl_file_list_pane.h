// The File List pane: the file list's columns (title, cell format, edited field, sort key,
// numeric sorting, shown) and its row size. Every change, down to one keystroke, is stored
// under "Columns" and posted as "FileListColumnsDidChange" (the open file list follows it at
// once); the row size is posted as "FileListRowSizeStyleDidChange" and stored by the file list.
//
// The column list is read anew each time the pane appears. Keys: Ctrl+Up/Down in the table move
// the selected column, Ctrl+N adds one, Delete or Backspace removes the selected one; columns are
// reordered by dragging them within the table.
//
// Main thread only.
#pragma once

#include <QList>

#include "base/ui/vl_table_view.h"
#include "preferences/ui/vl_preference_pane.h"
#include "settings/vl_file_view_column_config.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QToolButton;
class Preferences;
class VLNotificationCenter;
class VLPreferenceRowsModel;
struct VLColumnsChange;

class FileListPreferencesViewController : public VLPreferencePane, public VLKeyboardDelegate {
    Q_OBJECT

public:
    FileListPreferencesViewController(Preferences& preferences, VLNotificationCenter& notifications,
                                      QWidget* parent = nullptr);
    ~FileListPreferencesViewController() override;

    void paneWillAppear() override;
    bool handleKeyDown(QKeyEvent* event, VLTableView* table) override;

    const QList<VLFileViewColumnConfig>& columns() const { return columns_; }
    int selectedRow() const;
    void selectRow(int row);
    // Reorders as a drop of these item texts before `dropRow` does.
    void acceptDrop(const QStringList& itemTexts, int dropRow);
    void addColumn();
    void removeColumn();

    VLTableView* tableView() const { return tableView_; }
    VLPreferenceRowsModel* rowsModel() const { return model_; }
    QLineEdit* nameTextField() const { return nameTextField_; }
    QLineEdit* valueTextField() const { return valueTextField_; }
    QLineEdit* fieldTextField() const { return fieldTextField_; }
    QLineEdit* sortByTextField() const { return sortByTextField_; }
    QCheckBox* numericButton() const { return numericButton_; }
    QCheckBox* activeButton() const { return activeButton_; }
    QToolButton* addButton() const { return addButton_; }
    QToolButton* removeButton() const { return removeButton_; }
    QComboBox* sizePopup() const { return sizePopup_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildLayout();
    void setUpSizePopup();
    void reloadTable();
    void selectionDidChange();
    void textDidChange(QLineEdit* field);
    void flagDidChange(QCheckBox* box);
    void swapColumns(int first, int second);
    void sizePopupDidChange(int index);
    void columnsDidChange(const VLColumnsChange& change);

    Preferences& preferences_;
    VLNotificationCenter& notifications_;
    QList<VLFileViewColumnConfig> columns_;

    VLTableView* tableView_ = nullptr;
    VLPreferenceRowsModel* model_ = nullptr;
    QLineEdit* nameTextField_ = nullptr;
    QLineEdit* valueTextField_ = nullptr;
    QLineEdit* fieldTextField_ = nullptr;
    QLineEdit* sortByTextField_ = nullptr;
    QCheckBox* numericButton_ = nullptr;
    QCheckBox* activeButton_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QToolButton* removeButton_ = nullptr;
    QComboBox* sizePopup_ = nullptr;
};
