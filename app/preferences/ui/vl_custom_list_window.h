// The custom-fields and custom-genres editors, twins of one behaviour: a one-column table of names
// over a working copy of the stored list, Add with a menu ("Add standard ..." and "Add current
// ..."), Remove and the collect switch. The closing action stores the list and the switch and ends
// the sheet with result 1.
#pragma once

#include "preferences/ui/vl_list_editor_sheet.h"
#include "preferences/vl_list_sheet_rules.h"

class QAction;
class QCheckBox;
class Preferences;
class VLMetadataService;

// The names as a one-column table; typed names are stored trimmed (and upper-cased for fields).
class VLCustomNamesTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    VLCustomNamesTableModel(QStringList names, bool upperCase, QString title, QObject* parent);

    const QStringList& names() const { return names_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Stores a typed name without telling the views (the open editor keeps what was typed).
    void storeTypedText(const QModelIndex& cell, const QString& text);
    // Appends one row holding the name; answers its row.
    int appendName(const QString& name);
    // Appends the names the list lacks; the row of the first (none when the list is unchanged).
    std::optional<qsizetype> appendNames(const QStringList& names);
    void removeNames(const QList<qsizetype>& rows);

private:
    QStringList names_;
    bool upperCase_;
    QString title_;
};

class VLCustomListWindowController : public VLListEditorSheet {
    Q_OBJECT

public:
    VLCustomNamesTableModel* model() const { return model_; }
    QCheckBox* collectCheckbox() const { return collectCheckbox_; }
    QAction* addStandardAction() const { return addStandard_; }
    QAction* addCurrentAction() const { return addCurrent_; }

    // The add menu's two commands: append the names the list lacks and select the first of them
    // (the selection stays as it was when nothing is appended).
    void addStandardNames();
    void addCurrentNames();

protected:
    // `service` gives the files the file list shows; read as the sheet opens and on "Add current".
    VLCustomListWindowController(VLCustomList list, Preferences& preferences,
                                 const VLMetadataService& service, QWidget* parent);

    int appendRowToModel() override;
    void removeRowsFromModel(const QList<qsizetype>& rows) override;
    int firstTextColumn() const override { return 0; }
    void storeWorkingCopy() override;

private:
    void selectFirstAppended(std::optional<qsizetype> row);

    VLCustomList list_;
    Preferences& preferences_;
    const VLMetadataService& service_;
    VLCustomNamesTableModel* model_ = nullptr;
    QCheckBox* collectCheckbox_ = nullptr;
    QAction* addStandard_ = nullptr;
    QAction* addCurrent_ = nullptr;
};
