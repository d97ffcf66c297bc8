// The one-column list of a preferences row editor (file-list columns, tag-panel rows): each row
// shows a name, and rows are reordered by dragging them between rows of the same table.
//
// A drag carries the dragged row indexes in decimal under the pane's drag type, together with a
// mark of the model it came from: drops from another table (or another program) are refused, a
// drop on a row is refused, and an accepted drop hands the item texts and the row before which
// they go to the pane, which moves its records and reloads the names.
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <functional>

class VLPreferenceRowsModel : public QAbstractListModel {
    Q_OBJECT

public:
    using DropHandler = std::function<void(const QStringList& itemTexts, int dropRow)>;

    VLPreferenceRowsModel(QString dragType, QObject* parent = nullptr);

    // Replaces every row's name (a reload).
    void setNames(const QStringList& names);
    // Redraws one row with its new name.
    void setName(int row, const QString& name);
    void setDropHandler(DropHandler handler) { dropHandler_ = std::move(handler); }
    const QString& dragType() const { return dragType_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The item texts of a drag from this model; none for data from elsewhere.
    std::optional<QStringList> draggedItems(const QMimeData* data) const;

private:
    QByteArray sourceMark() const;

    QString dragType_;
    QStringList names_;
    DropHandler dropHandler_;
};
