/*
 * Implements the field-mapping editor: a three-column table model holds the working copy of the
 * rules, the kind column is edited by combo boxes that stay open, and a sheet controller loads the
 * rules from preferences and stores them back in storeWorkingCopy. Each kind combo writes its
 * choice to the model through setData as soon as it is picked. Source and target text go through
 * the typed-text delegate to storeTypedText, which does not notify views. Every new row gets its
 * own persistent kind editor, and removals run from the highest row down.
 */
#include "preferences/ui/vl_field_mappings_window.h"

#include <QComboBox>
#include <QHeaderView>
#include <algorithm>

#include "preferences/vl_list_sheet_rules.h"
#include "settings/preferences.h"

namespace {

// Sets the combo's item order; each item carries its type's raw value as int data, which setData
// turns back into a type.
constexpr VLFieldMappingType allTypes[] = {VLFieldMappingType::apev2, VLFieldMappingType::id3v2,
                                           VLFieldMappingType::mp4,
                                           VLFieldMappingType::vorbisComment};

// The kind column: a combo box of the four kind names in every row, which sets its own row's kind.
class KindDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        // The combo is built for one cell, and each item's data holds the raw value that the
        // model's edit role also gives.
        auto* combo = new QComboBox(parent);
        // Out of the Tab order (Tab leaves the table); F2 on the cell or a click gives it the
        // keyboard.
        combo->setFocusPolicy(Qt::ClickFocus);
        for (const VLFieldMappingType type : allTypes)
            combo->addItem(fieldMappingTagKindName(type), int(type));
        // A persistent index follows its row when rows above it are removed and turns invalid when
        // its own row goes, so the combo never writes to a wrong or deleted row.
        const QPersistentModelIndex cell(index);
        // activated fires only on a user's choice, not when setEditorData calls setCurrentIndex,
        // so loading the editor writes nothing back.
        connect(combo, &QComboBox::activated, combo, [combo, cell](int item) {
            if (cell.isValid())
                const_cast<QAbstractItemModel*>(cell.model())
                    ->setData(cell, combo->itemData(item), Qt::EditRole);
        });
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* combo = static_cast<QComboBox*>(editor);
        // findData matches the int from the edit role; when no item matches it gives -1, which
        // leaves the combo with no selection.
        combo->setCurrentIndex(combo->findData(index.data(Qt::EditRole)));
    }
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {
        // Each choice is stored as it is made.
    }
};

}  // namespace

VLFieldMappingsTableModel::VLFieldMappingsTableModel(VLFieldMappingList mappings, QObject* parent)
    : QAbstractTableModel(parent), mappings_(std::move(mappings)) {}

int VLFieldMappingsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(mappings_.size());
}

int VLFieldMappingsTableModel::columnCount(const QModelIndex& parent) const {
    // Three columns, numbered by the Column enum: kind, source and target.
    return parent.isValid() ? 0 : 3;
}

QVariant VLFieldMappingsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= mappings_.size())
        return {};
    const VLFieldMappingConfig& mapping = mappings_[index.row()];
    // The accessible role gets the same text as display, so assistive tools read the kind name,
    // not its number.
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole)
        return {};
    switch (index.column()) {
        case kindColumn:
            // The edit role gives the raw int that the combo matches; other roles give the
            // readable name.
            return role == Qt::EditRole ? QVariant(int(mapping.type))
                                        : QVariant(fieldMappingTagKindName(mapping.type));
        case sourceColumn:
            return mapping.source;
        case targetColumn:
            return mapping.target;
        default:
            return {};
    }
}

QVariant VLFieldMappingsTableModel::headerData(int section, Qt::Orientation orientation,
                                               int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
        case kindColumn:
            return tr("Tag Type");
        case sourceColumn:
            return tr("Field in File");
        case targetColumn:
            return tr("Field Shown");
        default:
            return {};
    }
}

Qt::ItemFlags VLFieldMappingsTableModel::flags(const QModelIndex& index) const {
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

bool VLFieldMappingsTableModel::setData(const QModelIndex& index, const QVariant& value,
                                        int role) {
    if (role != Qt::EditRole || !index.isValid() || index.row() >= mappings_.size())
        return false;
    VLFieldMappingConfig& mapping = mappings_[index.row()];
    if (index.column() == kindColumn) {
        bool isNumber = false;
        // Both the number check and the type lookup must pass. E.g. a value that is not numeric
        // fails toLongLong, leaves the rule as it was and returns false.
        const auto type = fieldMappingTypeFromRawValue(value.toLongLong(&isNumber));
        if (!isNumber || !type)
            return false;
        mapping.type = *type;
    } else if (index.column() == sourceColumn || index.column() == targetColumn) {
        // The text columns reuse the normalising path, and dataChanged below then refreshes the
        // views.
        storeTypedText(index, value.toString());
    } else {
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

void VLFieldMappingsTableModel::storeTypedText(const QModelIndex& cell, const QString& text) {
    if (!cell.isValid() || cell.row() >= mappings_.size())
        return;
    VLFieldMappingConfig& mapping = mappings_[cell.row()];
    // Both names are normalised with upper-casing on; cells in other columns are ignored.
    if (cell.column() == sourceColumn)
        mapping.source = editedName(text, true);
    else if (cell.column() == targetColumn)
        mapping.target = editedName(text, true);
}

int VLFieldMappingsTableModel::appendMapping(const VLFieldMappingConfig& mapping) {
    const int row = int(mappings_.size());
    beginInsertRows({}, row, row);
    mappings_.append(mapping);
    endInsertRows();
    return row;
}

void VLFieldMappingsTableModel::removeMappings(const QList<qsizetype>& rows) {
    QList<qsizetype> descending = rows;
    // A descending, duplicate-free order keeps every remaining index valid while rows go; e.g. {0,
    // 2, 2} removes row 2, then row 0.
    std::sort(descending.begin(), descending.end(), std::greater<>());
    descending.erase(std::unique(descending.begin(), descending.end()), descending.end());
    for (const qsizetype row : descending) {
        if (row < 0 || row >= mappings_.size())
            continue;
        beginRemoveRows({}, int(row), int(row));
        mappings_.removeAt(row);
        endRemoveRows();
    }
}

MappingsWindowController::MappingsWindowController(Preferences& preferences, QWidget* parent)
    : VLListEditorSheet(tr("Field mappings"), tr("Close"), parent), preferences_(preferences) {
    setWindowTitle(tr("Field Mappings"));
    // The working copy starts from preferences_.fieldMappings(), and nothing is written back until
    // storeWorkingCopy.
    model_ = new VLFieldMappingsTableModel(preferences_.fieldMappings(), this);
    setTableModel(model_);
    // One delegate, owned by the sheet, serves both text columns.
    auto* texts = new VLTypedTextDelegate(
        [this](const QModelIndex& cell, const QString& text) { model_->storeTypedText(cell, text); },
        this);
    tableView()->setItemDelegateForColumn(VLFieldMappingsTableModel::sourceColumn, texts);
    tableView()->setItemDelegateForColumn(VLFieldMappingsTableModel::targetColumn, texts);
    tableView()->setItemDelegateForColumn(VLFieldMappingsTableModel::kindColumn,
                                          new KindDelegate(this));
    // The kind column keeps the width of its widest content.
    tableView()->horizontalHeader()->setSectionResizeMode(VLFieldMappingsTableModel::kindColumn,
                                                          QHeaderView::ResizeToContents);
    // Combos are opened for every loaded row; with no rules the range is 0 to -1 and nothing
    // opens.
    openKindEditors(0, model_->rowCount() - 1);
    tableView()->resizeColumnToContents(VLFieldMappingsTableModel::kindColumn);
}

void MappingsWindowController::openKindEditors(int firstRow, int lastRow) {
    for (int row = firstRow; row <= lastRow; ++row)
        tableView()->openPersistentEditor(
            model_->index(row, VLFieldMappingsTableModel::kindColumn));
}

int MappingsWindowController::appendRowToModel() {
    // A row added later needs its own combo, since the constructor opened editors only for the
    // loaded rows.
    const int row = model_->appendMapping(newFieldMapping());
    openKindEditors(row, row);
    return row;
}

void MappingsWindowController::removeRowsFromModel(const QList<qsizetype>& rows) {
    model_->removeMappings(rows);
}

void MappingsWindowController::storeWorkingCopy() {
    // Hands over the rules exactly as the model holds them, including any rows left blank.
    storeFieldMappingsSheet(preferences_, model_->mappings());
}
