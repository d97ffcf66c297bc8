// The table model of the file list: one row per record of the list on show, column 0 the first
// cover of each file, column k + 1 the configured column with the identifier k (its position in
// the list the columns were last built from).
//
// The model keeps the snapshot it shows and takes a newer one only in resetToSnapshot(), which
// the list calls on the main thread after a load, a filter run, a command or a sort. So the row
// count the view sees never changes under it, whatever the model service publishes meanwhile.
//
// Cell texts are evaluated when the view asks for them (rows in view only) and kept until their
// row, their column or the whole list is invalidated. Cover thumbnails are kept by the MD5 of the
// cover's bytes, so files sharing a cover share one thumbnail.
#pragma once

#include <QAbstractTableModel>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "format/vl_formatter_service.h"
#include "model/vl_metadata_service.h"
#include "model/vl_model_snapshot.h"
#include "settings/vl_file_view_column_config.h"

// The identifier of the cover column, which is always section 0.
inline constexpr char VLFileListIconColumnIdentifier[] = "IconColumn";

// The field a cell edit writes: the column's `field` without enclosing "%" and blanks.
QString editedFieldOf(const VLFileViewColumnConfig& column);
// Tag fields, "_filename" and "_filename_ext" may be edited in a cell; other information fields
// and the empty field may not.
bool isEditableField(const QString& field);

class VLFileListTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Role {
        // The field a cell edit writes (empty for read-only cells).
        EditedFieldRole = Qt::UserRole + 1,
        // Whether an edit of the cell starts with the name selected without its extension.
        FileNameWithExtensionRole,
        // The file path of the row.
        FilePathRole,
    };

    // Writes a cell edit; true when the edit was taken.
    using CellEditor = std::function<bool(std::int64_t row, int identifier, const QString& text)>;

    explicit VLFileListTableModel(CVLMetaDataStore& coverStore, QObject* parent = nullptr);

    // ---- The rows ------------------------------------------------------------------------------

    // Shows the snapshot's list on show; forgets every cached text.
    void resetToSnapshot(std::shared_ptr<const VLModelSnapshot> snapshot);
    const std::shared_ptr<const VLModelSnapshot>& snapshot() const { return snapshot_; }
    std::int64_t count() const { return std::int64_t(snapshot_->visible().size()); }
    std::optional<CVLMetaData> meta(std::int64_t row) const;
    std::vector<CVLMetaData> metas(const VLRowSet& rows) const;
    QList<QUrl> urls(const VLRowSet& rows) const;
    // The rows holding these files in the list shown, ascending.
    VLRowSet rowsOfURLs(const QList<QUrl>& urls) const;
    std::optional<std::int64_t> rowOfURL(const QUrl& url) const;
    // Shows a fresh record (read back after an edit) in the row, in place of the one there,
    // without a reset; false outside the list. The caller invalidates the cells it changed.
    bool replaceRecord(std::int64_t row, const CVLMetaData& meta);
    // Shows a newer snapshot without a reset when it lists as many rows and no record moved:
    // each row holds the record it had or a new one in its place (a file renamed, moved or read
    // again). The changed rows are redrawn. False, and nothing changes, otherwise.
    bool takeReplacedRecords(std::shared_ptr<const VLModelSnapshot> snapshot);

    // ---- The columns ---------------------------------------------------------------------------

    // Renumbers the columns 0, 1, ... in the list's order; forgets every cached text.
    void setColumns(const QList<VLFileViewColumnConfig>& columns);
    // In identifier order.
    const QList<VLFileViewColumnConfig>& columns() const { return columns_; }
    const VLFileViewColumnConfig* column(int identifier) const;
    // Keeps the user's resizing and hiding in the configuration that is stored.
    void setColumnWidth(int identifier, qint64 width);
    void setColumnActive(int identifier, bool active);
    // One column's properties changed: only that column's cached texts are dropped. A new
    // identifier is appended (the caller then adds a view section for it).
    void replaceColumn(int identifier, const VLFileViewColumnConfig& column);

    static int sectionOf(int identifier) { return identifier + 1; }
    static int identifierOf(int section) { return section - 1; }

    // ---- Cells ---------------------------------------------------------------------------------

    // The cell's text, evaluated once until invalidated; a faulty format string gives "".
    QString cellValue(std::int64_t row, int identifier) const;
    // Drops the cached texts of every row and tells the view that every cell changed.
    void invalidateAll();
    // Drops the rows' cached texts; the view redraws them.
    void invalidateRows(const VLRowSet& rows, bool withCovers);
    void invalidateCell(std::int64_t row, int identifier);
    // Format-string evaluations since the model was made (for tests and benchmarks).
    std::uint64_t evaluationCount() const { return evaluations_; }

    // The rows of the five longest texts of the column, longest first; equally long texts in row
    // order. Fills the cell cache.
    QList<std::int64_t> rowsToMeasure(int identifier) const;

    // The side of the cover thumbnails; a change drops the cached thumbnails.
    void setThumbnailSide(int side);
    int thumbnailSide() const { return thumbnailSide_; }
    // The first cover scaled to cover the thumbnail square; a null image when there is none.
    QImage coverThumbnail(const CVLMetaData& meta) const;

    void setCellEditor(CellEditor editor) { cellEditor_ = std::move(editor); }

    // ---- QAbstractItemModel --------------------------------------------------------------------

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    CVLMetaDataStore& coverStore_;
    VLFormatterService formatter_;
    std::shared_ptr<const VLModelSnapshot> snapshot_;
    QList<VLFileViewColumnConfig> columns_;
    // Row to (identifier to text); a row's entry is made by its first evaluated cell. Mutable:
    // the view's reads fill it.
    mutable QHash<std::int64_t, QHash<int, QString>> valuesCache_;
    mutable std::uint64_t evaluations_ = 0;
    mutable QCache<QString, QImage> coversCache_{512};
    int thumbnailSide_ = 19;
    CellEditor cellEditor_;
};
