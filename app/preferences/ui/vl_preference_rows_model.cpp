/*
 * Keeps the names of a one-column table and carries row drags within that same table. mimeData
 * packs the sorted row numbers with a mark of this model, and draggedItems unpacks them only when
 * the mark matches. The drop methods accept only gaps between rows. The model never reorders
 * itself: the pane's drop handler moves its records and reloads through setNames.
 */
#include "preferences/ui/vl_preference_rows_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <algorithm>

namespace {

// The second type of a drag names the model it came from, so that only the same table takes
// it.
QString sourceType(const QString& dragType) {
    return dragType + QStringLiteral(".source");
}

}  // namespace

VLPreferenceRowsModel::VLPreferenceRowsModel(QString dragType, QObject* parent)
    : QAbstractListModel(parent), dragType_(std::move(dragType)) {}

void VLPreferenceRowsModel::setNames(const QStringList& names) {
    beginResetModel();
    names_ = names;
    endResetModel();
}

void VLPreferenceRowsModel::setName(int row, const QString& name) {
    // Rows outside the list are ignored.
    if (row < 0 || row >= names_.size())
        return;
    names_[row] = name;
    emit dataChanged(index(row), index(row), {Qt::DisplayRole});
}

int VLPreferenceRowsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(names_.size());
}

QVariant VLPreferenceRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= names_.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return names_[index.row()];
    return {};
}

Qt::ItemFlags VLPreferenceRowsModel::flags(const QModelIndex& index) const {
    // Only the invalid index, the space between and after rows, takes drops; rows themselves lack
    // ItemIsDropEnabled.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

QStringList VLPreferenceRowsModel::mimeTypes() const {
    return {dragType_};
}

QByteArray VLPreferenceRowsModel::sourceMark() const {
    // The model's own address as decimal text, which tells this instance apart from every other
    // model alive in the program.
    return QByteArray::number(quintptr(this));
}

QMimeData* VLPreferenceRowsModel::mimeData(const QModelIndexList& indexes) const {
    QList<int> rows;
    for (const QModelIndex& index : indexes) rows.append(index.row());
    // Sorted and deduplicated, since a selection can list a row more than once; for example rows
    // 3, 1 and 3 become a JSON array of the strings "1" and "3".
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QJsonArray items;
    for (const int row : rows) items.append(QString::number(row));
    auto* data = new QMimeData;
    data->setData(dragType_, QJsonDocument(items).toJson(QJsonDocument::Compact));
    data->setData(sourceType(dragType_), sourceMark());
    return data;
}

Qt::DropActions VLPreferenceRowsModel::supportedDropActions() const {
    // Copy, not move: the view would otherwise remove the dragged rows itself after the drop.
    return Qt::CopyAction;
}

Qt::DropActions VLPreferenceRowsModel::supportedDragActions() const {
    return Qt::CopyAction;
}

std::optional<QStringList> VLPreferenceRowsModel::draggedItems(const QMimeData* data) const {
    // Needs both the drag type and a matching source mark; anything else answers none.
    if (!data || !data->hasFormat(dragType_) || data->data(sourceType(dragType_)) != sourceMark())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(data->data(dragType_));
    QStringList items;
    for (const QJsonValue& item : document.array()) {
        // Entries that are not strings are skipped rather than failing the whole drag.
        if (item.isString())
            items.append(item.toString());
    }
    return items;
}

bool VLPreferenceRowsModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                            int, const QModelIndex& parent) const {
    // Between rows (or past the last) only: a drop on a row has a valid parent and no row.
    const bool isBetweenRows = !parent.isValid();
    // Row -1 with an invalid parent is a drop on the empty area below the rows, which dropMimeData
    // turns into appending.
    return action == Qt::CopyAction && isBetweenRows && row >= -1 && draggedItems(data);
}

bool VLPreferenceRowsModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                         int column, const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Clamps to the list's end: with four names, row -1 and row 7 both give 4.
    const int dropRow = row < 0 ? int(names_.size()) : std::min(row, int(names_.size()));
    // Without a handler the drop is still reported as accepted, and nothing moves.
    if (dropHandler_)
        dropHandler_(*draggedItems(data), dropRow);
    return true;
}
