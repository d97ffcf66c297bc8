// The Tag Panel pane: the rows of the tag panel (label, tag field, width, editor kind, shown).
// Every change is stored under "TagPanelFields" and posted as "TagPanelFieldsDidChange", on which
// the tag panel rebuilds.
//
// The field combo box offers the known field names and completes a typed name with the first of
// them that no row uses yet. A typed field that another row already edits (ignoring case) is
// refused with an alert and not stored; a name picked from the list is taken as it is.
//
// The rows are read once, when the pane is made. Keys and dragging as in the File List pane;
// new rows are appended at the end.
//
// Main thread only.
#pragma once

#include <QList>
#include <QStringList>

#include "base/ui/vl_table_view.h"
#include "preferences/ui/vl_preference_pane.h"
#include "settings/vl_tag_panel_field_config.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QToolButton;
class Preferences;
class VLNotificationCenter;
class VLPreferenceRowsModel;

class TagPanelPreferencesViewController : public VLPreferencePane, public VLKeyboardDelegate {
    Q_OBJECT

public:
    TagPanelPreferencesViewController(Preferences& preferences, VLNotificationCenter& notifications,
                                      QWidget* parent = nullptr);
    ~TagPanelPreferencesViewController() override;

    void paneWillAppear() override;
    bool handleKeyDown(QKeyEvent* event, VLTableView* table) override;

    const QList<VLTagPanelFieldConfig>& fields() const { return fields_; }
    // The names the field combo box offers.
    const QStringList& tagFields() const { return tagFields_; }
    int selectedRow() const;
    void selectRow(int row);
    void acceptDrop(const QStringList& itemTexts, int dropRow);
    void addField();
    void removeField();

    VLTableView* tableView() const { return tableView_; }
    VLPreferenceRowsModel* rowsModel() const { return model_; }
    QLineEdit* nameTextField() const { return nameTextField_; }
    QComboBox* fieldComboBox() const { return fieldComboBox_; }
    QComboBox* widthPopup() const { return widthPopup_; }
    QComboBox* typePopup() const { return typePopup_; }
    QCheckBox* activeButton() const { return activeButton_; }
    QToolButton* addButton() const { return addButton_; }
    QToolButton* removeButton() const { return removeButton_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildLayout();
    void reloadTable();
    void reloadComboBox();
    void selectionDidChange();
    void nameDidChange();
    void fieldTextEdited(const QString& text);
    void completeField(const QString& typed);
    void fieldPicked(int index);
    void widthDidChange(int index);
    void typeDidChange(int index);
    void activeDidChange();
    void swapFields(int first, int second);
    void showFieldInUseAlert(const QString& rowName);
    void fieldsDidChange();

    Preferences& preferences_;
    VLNotificationCenter& notifications_;
    QList<VLTagPanelFieldConfig> fields_;
    QStringList tagFields_;
    QString lastTypedField_;

    VLTableView* tableView_ = nullptr;
    VLPreferenceRowsModel* model_ = nullptr;
    QLineEdit* nameTextField_ = nullptr;
    QComboBox* fieldComboBox_ = nullptr;
    QComboBox* widthPopup_ = nullptr;
    QComboBox* typePopup_ = nullptr;
    QCheckBox* activeButton_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QToolButton* removeButton_ = nullptr;
};
