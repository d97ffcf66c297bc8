/*
 * Implements the twin custom-list editors: a one-column table model holds the working copy of
 * names, and a sheet controller fills it from preferences, feeds it through the typed-text
 * delegate and the Add menu, and writes it back in storeWorkingCopy. Edits reach the model by
 * setData, which notifies views, or by storeTypedText from the delegate, which does not; both
 * normalise through editedName. Rows are added by appendName or appendNames and taken away by
 * removeNames, each wrapped in the insert or remove notifications that views rely on.
 */
#include "preferences/ui/vl_custom_list_window.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QMenu>

#include "model/vl_metadata_service.h"
#include "settings/preferences.h"

VLCustomNamesTableModel::VLCustomNamesTableModel(QStringList names, bool upperCase, QString title,
                                                 QObject* parent)
    : QAbstractTableModel(parent),
      names_(std::move(names)),
      upperCase_(upperCase),
      title_(std::move(title)) {}

int VLCustomNamesTableModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has children, one row per name.
    return parent.isValid() ? 0 : int(names_.size());
}

int VLCustomNamesTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant VLCustomNamesTableModel::data(const QModelIndex& index, int role) const {
    // Rejects stale indexes from views and any column but the single name column.
    if (!index.isValid() || index.row() >= names_.size() || index.column() != 0)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return names_[index.row()];
    return {};
}

QVariant VLCustomNamesTableModel::headerData(int section, Qt::Orientation orientation,
                                             int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == 0)
        return title_;
    return {};
}

Qt::ItemFlags VLCustomNamesTableModel::flags(const QModelIndex& index) const {
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

bool VLCustomNamesTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.row() >= names_.size())
        return false;
    // The normalising happens in storeTypedText; this path then emits dataChanged so views
    // refresh, which the delegate path avoids.
    storeTypedText(index, value.toString());
    emit dataChanged(index, index);
    return true;
}

void VLCustomNamesTableModel::storeTypedText(const QModelIndex& cell, const QString& text) {
    if (cell.isValid() && cell.row() < names_.size() && cell.column() == 0)
        names_[cell.row()] = editedName(text, upperCase_);
}

int VLCustomNamesTableModel::appendName(const QString& name) {
    // The new row's index is the old size, announced before the append so views insert exactly one
    // row.
    const int row = int(names_.size());
    beginInsertRows({}, row, row);
    names_.append(name);
    endInsertRows();
    return row;
}

std::optional<qsizetype> VLCustomNamesTableModel::appendNames(const QStringList& names) {
    // Works on a copy so the insertion can be announced before names_ changes. appendNewNames
    // grows the copy and reports the first new row, or nothing when no name was added.
    QStringList grown = names_;
    const std::optional<qsizetype> first = appendNewNames(grown, names);
    if (!first)
        return std::nullopt;
    // The announced range runs from the old size to the copy's last index; e.g. 3 names growing to
    // 5 announces rows 3 to 4.
    beginInsertRows({}, int(names_.size()), int(grown.size() - 1));
    names_ = grown;
    endInsertRows();
    return first;
}

void VLCustomNamesTableModel::removeNames(const QList<qsizetype>& rows) {
    // Sorting descending and dropping adjacent duplicates lets each row be removed by its original
    // index: removing row 4 before row 1 leaves row 1 in place. E.g. {1, 4, 1} becomes {4, 1}.
    QList<qsizetype> descending = rows;
    std::sort(descending.begin(), descending.end(), std::greater<>());
    descending.erase(std::unique(descending.begin(), descending.end()), descending.end());
    for (const qsizetype row : descending) {
        // Out-of-range rows are skipped instead of stopping the removal.
        if (row < 0 || row >= names_.size())
            continue;
        beginRemoveRows({}, int(row), int(row));
        names_.removeAt(row);
        endRemoveRows();
    }
}

VLCustomListWindowController::VLCustomListWindowController(VLCustomList list,
                                                           Preferences& preferences,
                                                           const VLMetadataService& service,
                                                           QWidget* parent)
    : VLListEditorSheet(list == VLCustomList::fields ? tr("Custom fields") : tr("Custom genres"),
                        list == VLCustomList::fields ? tr("Close") : tr("OK"), parent),
      list_(list),
      preferences_(preferences),
      service_(service) {
    const bool fields = list == VLCustomList::fields;
    setWindowTitle(fields ? tr("Custom Fields") : tr("Custom Genres"));
    // The model starts from the stored list and is parented to the sheet, which owns it.
    model_ = new VLCustomNamesTableModel(storedCustomList(preferences_, list_),
                                         customNamesAreUpperCased(list_),
                                         fields ? tr("Field") : tr("Genre"), this);
    setTableModel(model_);
    // The delegate's callback stores typed text through storeTypedText, the path that does not
    // notify views.
    tableView()->setItemDelegate(new VLTypedTextDelegate(
        [this](const QModelIndex& cell, const QString& text) { model_->storeTypedText(cell, text); },
        this));

    auto* menu = new QMenu(this);
    addStandard_ = menu->addAction(fields ? tr("Add standard fields") : tr("Add standard genres"));
    addCurrent_ = menu->addAction(fields ? tr("Add current fields") : tr("Add current genres"));
    // Decided once, as the sheet opens.
    addCurrent_->setEnabled(!service_.snapshot()->visible().empty());
    connect(addStandard_, &QAction::triggered, this,
            &VLCustomListWindowController::addStandardNames);
    connect(addCurrent_, &QAction::triggered, this,
            &VLCustomListWindowController::addCurrentNames);
    setAddMenu(menu);

    collectCheckbox_ = new QCheckBox(fields ? tr("Collect field names typed in the tag panel")
                                            : tr("Collect genres typed in the tag panel"),
                                     this);
    // The checkbox starts from the stored switch; its state is read back only in storeWorkingCopy.
    collectCheckbox_->setChecked(storedCollectSwitch(preferences_, list_));
    extraControlsLayout()->addWidget(collectCheckbox_);
}

void VLCustomListWindowController::addStandardNames() {
    // appendNames skips names already present, so running the command a second time adds nothing.
    selectFirstAppended(model_->appendNames(standardCustomNames(list_)));
}

void VLCustomListWindowController::addCurrentNames() {
    // A fresh snapshot is taken on each command, so files shown since the sheet opened do count,
    // although the action's enabled state was fixed at opening.
    const auto shown = service_.snapshot();
    selectFirstAppended(model_->appendNames(currentCustomNames(list_, shown->visible())));
}

void VLCustomListWindowController::selectFirstAppended(std::optional<qsizetype> row) {
    if (row)
        selectRowAlone(int(*row));
}

int VLCustomListWindowController::appendRowToModel() {
    // A new row is appended even when a row with the same name exists.
    return model_->appendName(newCustomName(list_));
}

void VLCustomListWindowController::removeRowsFromModel(const QList<qsizetype>& rows) {
    model_->removeNames(rows);
}

void VLCustomListWindowController::storeWorkingCopy() {
    // Hands over the names as the model holds them, already normalised, together with the checkbox
    // state.
    storeCustomListSheet(preferences_, list_, model_->names(), collectCheckbox_->isChecked());
}
