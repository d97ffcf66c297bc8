// The toolbar's customisation dialog: the items the toolbar may hold on the left, the toolbar's
// items in order on the right. Items are added, removed and reordered by dragging between and
// within the lists or with the buttons and keys (Delete removes, Ctrl+Up and Ctrl+Down move,
// Return on an available item adds it); "Restore Defaults" brings back the default items.
// Every change is reported at once through identifiersChanged, so the window shows it while
// the dialog is open.
#pragma once

#include <QDialog>
#include <QListView>
#include <functional>

#include "shell/vl_toolbar_items_model.h"

class QPushButton;

// A list of toolbar items that hands drops to its model between rows and treats every drop as a
// copy, so a drag never removes rows from the list it came from behind the model's back.
class VLToolbarItemsView : public QListView {
    Q_OBJECT
public:
    explicit VLToolbarItemsView(QWidget* parent = nullptr);
    // Keys the dialog handles before the list does; true when handled.
    void setKeyHandler(std::function<bool(QKeyEvent*)> handler) {
        keyHandler_ = std::move(handler);
    }
    // The row a drop at the point goes before: the row under it or the next, -1 for the end.
    int dropRow(const QPoint& point) const;

protected:
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<bool(QKeyEvent*)> keyHandler_;
};

class VLToolbarCustomizationDialog : public QDialog {
    Q_OBJECT
public:
    VLToolbarCustomizationDialog(const QStringList& identifiers, VLToolbarItemsModel::Label label,
                                 VLToolbarItemsModel::Picture picture, QWidget* parent = nullptr);

    VLToolbarItemsModel* paletteModel() const { return palette_; }
    VLToolbarItemsModel* toolbarModel() const { return toolbar_; }
    VLToolbarItemsView* paletteView() const { return paletteView_; }
    VLToolbarItemsView* toolbarView() const { return toolbarView_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* removeButton() const { return removeButton_; }
    QPushButton* moveUpButton() const { return moveUpButton_; }
    QPushButton* moveDownButton() const { return moveDownButton_; }
    QPushButton* restoreDefaultsButton() const { return restoreButton_; }
    QPushButton* doneButton() const { return doneButton_; }

    // The button commands.
    void addSelected();
    void removeSelected();
    void moveSelected(int step);
    void restoreDefaults();

signals:
    void identifiersChanged(const QStringList& identifiers);

private:
    void buildLayout();
    QPushButton* makeButton(const QString& text);
    int selectedRow(const VLToolbarItemsView* view) const;
    void selectToolbarRow(int row);
    void updateButtons();

    VLToolbarItemsModel* palette_;
    VLToolbarItemsModel* toolbar_;
    VLToolbarItemsView* paletteView_;
    VLToolbarItemsView* toolbarView_;
    QPushButton* addButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QPushButton* moveUpButton_ = nullptr;
    QPushButton* moveDownButton_ = nullptr;
    QPushButton* restoreButton_ = nullptr;
    QPushButton* doneButton_ = nullptr;
};
