// The field-mapping editor: one row per rule (tag kind, source field, target field) over a working
// copy of the stored rules. Its closing action drops the rules left blank, stores the rest under
// "FieldMappings" and ends the sheet with result 1; the tag-types pane then hands them to the
// engine.
#pragma once

#include "preferences/ui/vl_list_editor_sheet.h"
#include "settings/vl_field_mapping_config.h"

class Preferences;

// The rules as a table: the kind (as its raw value for editing, its name for showing), the
// source and the target. Typed names are stored trimmed and upper-cased.
class VLFieldMappingsTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { kindColumn = 0, sourceColumn = 1, targetColumn = 2 };

    VLFieldMappingsTableModel(VLFieldMappingList mappings, QObject* parent);

    const VLFieldMappingList& mappings() const { return mappings_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Stores a typed text in the cell's rule without telling the views, so that the open editor
    // keeps what the user typed.
    void storeTypedText(const QModelIndex& cell, const QString& text);
    int appendMapping(const VLFieldMappingConfig& mapping);
    void removeMappings(const QList<qsizetype>& rows);

private:
    VLFieldMappingList mappings_;
};

class MappingsWindowController : public VLListEditorSheet {
    Q_OBJECT

public:
    // Starts from the stored rules (the defaults when none are stored).
    MappingsWindowController(Preferences& preferences, QWidget* parent = nullptr);

    VLFieldMappingsTableModel* model() const { return model_; }

protected:
    int appendRowToModel() override;
    void removeRowsFromModel(const QList<qsizetype>& rows) override;
    int firstTextColumn() const override { return VLFieldMappingsTableModel::sourceColumn; }
    void storeWorkingCopy() override;

private:
    void openKindEditors(int firstRow, int lastRow);

    Preferences& preferences_;
    VLFieldMappingsTableModel* model_ = nullptr;
};
