/*
 * Serves a model snapshot to a Qt table view. Column 0 shows the first cover as a thumbnail, and
 * sections from 1 on show one configured column each, formatted on demand. Formatted texts are
 * cached per row and column identifier, and thumbnails per cover MD5. Every change of rows or
 * columns clears or trims these caches before it signals the view. Snapshots are never changed in
 * place: a record edit copies the snapshot. Cell edits go through the cellEditor_ callback only
 * when one is set and the column's field is editable.
 */
#include "filelist/vl_file_list_table_model.h"

#include <QByteArray>
#include <algorithm>
#include <unordered_set>

#include "base/vl_bridge_qt.h"
#include "base/vl_path_key.h"

// Strips the '%' signs around the field and then the blanks: "%%album%%" gives "album". A field
// made only of '%' gives an empty text, which isEditableField rejects.
QString editedFieldOf(const VLFileViewColumnConfig& column) {
    QString field = column.field;
    qsizetype start = 0;
    qsizetype end = field.size();
    while (start < end && field[start] == u'%') ++start;
    while (end > start && field[end - 1] == u'%') --end;
    return field.mid(start, end - start).trimmed();
}

// Any nonempty field is editable unless it starts with '_'; of those, only "_filename" and
// "_filename_ext" (case ignored) are editable.
bool isEditableField(const QString& field) {
    if (field.isEmpty())
        return false;
    if (!field.startsWith(u'_'))
        return true;
    return field.compare(u"_filename", Qt::CaseInsensitive) == 0 ||
           field.compare(u"_filename_ext", Qt::CaseInsensitive) == 0;
}

// The model starts with an empty snapshot, so snapshot_ is never null.
VLFileListTableModel::VLFileListTableModel(CVLMetaDataStore& coverStore, QObject* parent)
    : QAbstractTableModel(parent),
      coverStore_(coverStore),
      snapshot_(std::make_shared<const VLModelSnapshot>()) {}

// ---- Rows ------------------------------------------------------------------------------------

void VLFileListTableModel::resetToSnapshot(std::shared_ptr<const VLModelSnapshot> snapshot) {
    beginResetModel();
    // A null snapshot becomes an empty one. The values cache is cleared between the begin and end
    // of the reset, so the view never reads a text formatted for the old rows.
    snapshot_ = snapshot ? std::move(snapshot) : std::make_shared<const VLModelSnapshot>();
    valuesCache_.clear();
    endResetModel();
}

std::optional<CVLMetaData> VLFileListTableModel::meta(std::int64_t row) const {
    return snapshot_->visibleMeta(row);
}

std::vector<CVLMetaData> VLFileListTableModel::metas(const VLRowSet& rows) const {
    std::vector<CVLMetaData> result;
    for (const std::int64_t row : rows) {
        if (std::optional<CVLMetaData> record = meta(row))
            result.push_back(*record);
    }
    return result;
}

QList<QUrl> VLFileListTableModel::urls(const VLRowSet& rows) const {
    QList<QUrl> result;
    for (const CVLMetaData& record : metas(rows))
        result.append(QUrl::fromLocalFile(vlbridge::infoGetFilepath(record)));
    return result;
}

std::optional<std::int64_t> VLFileListTableModel::rowOfURL(const QUrl& url) const {
    if (!url.isLocalFile())
        return std::nullopt;
    const auto& index = snapshot_->visibleIndex();
    const auto found = index.constFind(vlpath::key(url.toLocalFile()));
    if (found == index.cend())
        return std::nullopt;
    return found.value();
}

VLRowSet VLFileListTableModel::rowsOfURLs(const QList<QUrl>& urls) const {
    VLRowSet rows;
    for (const QUrl& url : urls) {
        if (const std::optional<std::int64_t> row = rowOfURL(url))
            rows.insert(*row);
    }
    return rows;
}

bool VLFileListTableModel::replaceRecord(std::int64_t row, const CVLMetaData& meta) {
    if (row < 0 || row >= count())
        return false;
    // The snapshot is copied first, because other holders of the old snapshot (a sort in progress,
    // a caller's copy) must keep seeing it unchanged.
    auto next = std::make_shared<VLModelSnapshot>(*snapshot_);
    std::vector<CVLMetaData>& visible =
        next->isFiltered ? next->metadatasFiltered : next->metadatas;
    const CVLMetaData old = visible[std::size_t(row)];
    visible[std::size_t(row)] = meta;
    // While filtered, the edited record also appears in the full list; each entry that
    // isSameRecord matches with the old record is replaced, so that clearing the filter does not
    // bring the old values back.
    if (next->isFiltered) {
        for (CVLMetaData& record : next->metadatas) {
            if (isSameRecord(record, old))
                record = meta;
        }
    }
    snapshot_ = std::move(next);
    return true;
}

bool VLFileListTableModel::takeReplacedRecords(std::shared_ptr<const VLModelSnapshot> snapshot) {
    if (!snapshot)
        return false;
    // The same snapshot object means nothing changed; it is accepted and no rows are invalidated.
    if (snapshot == snapshot_)
        return true;
    const std::vector<CVLMetaData>& shown = snapshot_->visible();
    const std::vector<CVLMetaData>& newer = snapshot->visible();
    // A different length means rows were added or removed. The caller gets false and the snapshot
    // is not taken.
    if (shown.size() != newer.size())
        return false;
    // Records are compared by the address of their shared data, so a set of the shown addresses
    // reveals a record that only moved to another row.
    std::unordered_set<const void*> shownRecords;
    shownRecords.reserve(shown.size());
    for (const CVLMetaData& record : shown) shownRecords.insert(record.cpp().get());
    VLRowSet changed;
    for (std::size_t row = 0; row < shown.size(); ++row) {
        if (isSameRecord(shown[row], newer[row]))
            continue;
        // A record of the list shown at another row: the list was reordered.
        if (shownRecords.contains(newer[row].cpp().get()))
            return false;
        changed.insert(std::int64_t(row));
    }
    snapshot_ = std::move(snapshot);
    // Only rows whose record object changed are cleared and repainted, the cover column included,
    // since a new record may have a new cover.
    invalidateRows(changed, true);
    return true;
}

// ---- Columns ---------------------------------------------------------------------------------

void VLFileListTableModel::setColumns(const QList<VLFileViewColumnConfig>& columns) {
    beginResetModel();
    columns_ = columns;
    valuesCache_.clear();
    endResetModel();
}

// An identifier is a position in columns_; the view section is found through sectionOf, because
// section 0 holds the covers.
const VLFileViewColumnConfig* VLFileListTableModel::column(int identifier) const {
    if (identifier < 0 || identifier >= columns_.size())
        return nullptr;
    return &columns_[identifier];
}

void VLFileListTableModel::setColumnWidth(int identifier, qint64 width) {
    if (identifier >= 0 && identifier < columns_.size())
        columns_[identifier].width = width;
}

void VLFileListTableModel::setColumnActive(int identifier, bool active) {
    if (identifier >= 0 && identifier < columns_.size())
        columns_[identifier].isActive = active;
}

void VLFileListTableModel::replaceColumn(int identifier, const VLFileViewColumnConfig& column) {
    if (identifier < 0)
        return;
    // Any identifier past the end appends exactly one column at the end, whatever its value.
    if (identifier >= columns_.size()) {
        // Identifiers are positions: a new one can only follow the last.
        const int section = sectionOf(int(columns_.size()));
        beginInsertColumns({}, section, section);
        columns_.append(column);
        endInsertColumns();
        return;
    }
    columns_[identifier] = column;
    // Only this column's cached texts are dropped, in every row; the other columns keep theirs.
    for (auto& rowCache : valuesCache_) rowCache.remove(identifier);
    const int section = sectionOf(identifier);
    emit headerDataChanged(Qt::Horizontal, section, section);
    if (count() > 0)
        emit dataChanged(index(0, section), index(int(count() - 1), section));
}

// ---- Cells -----------------------------------------------------------------------------------

QString VLFileListTableModel::cellValue(std::int64_t row, int identifier) const {
    // Cached texts stay valid until a reset, a column replacement or an invalidate call removes
    // them.
    auto rowCache = valuesCache_.find(row);
    if (rowCache != valuesCache_.end()) {
        const auto cached = rowCache->constFind(identifier);
        if (cached != rowCache->cend())
            return cached.value();
    }
    const VLFileViewColumnConfig* config = column(identifier);
    const std::optional<CVLMetaData> record = meta(row);
    if (!config || !record)
        return {};
    // A row entry is made only when both the column and the record exist, so out-of-range requests
    // leave the cache unchanged.
    if (rowCache == valuesCache_.end())
        rowCache = valuesCache_.insert(row, {});
    // Counts the formatter calls, which tells how well the cache works.
    ++evaluations_;
    const QString text = formatter_.format(config->value, *record);
    rowCache->insert(identifier, text);
    return text;
}

void VLFileListTableModel::invalidateAll() {
    valuesCache_.clear();
    if (count() > 0)
        emit dataChanged(index(0, 0), index(int(count() - 1), columnCount() - 1));
}

void VLFileListTableModel::invalidateRows(const VLRowSet& rows, bool withCovers) {
    // With covers, signalling starts at section 0; otherwise at 1, the first text column.
    const int first = withCovers ? 0 : 1;
    for (const std::int64_t row : rows) {
        if (row < 0 || row >= count())
            continue;
        const auto rowCache = valuesCache_.find(row);
        if (rowCache != valuesCache_.end())
            rowCache->clear();
        // With no text columns and covers excluded there is no range to report, so no signal is
        // sent.
        if (first < columnCount())
            emit dataChanged(index(int(row), first), index(int(row), columnCount() - 1));
    }
}

void VLFileListTableModel::invalidateCell(std::int64_t row, int identifier) {
    if (row < 0 || row >= count() || !column(identifier))
        return;
    const auto rowCache = valuesCache_.find(row);
    if (rowCache != valuesCache_.end())
        rowCache->remove(identifier);
    const QModelIndex cell = index(int(row), sectionOf(identifier));
    emit dataChanged(cell, cell);
}

QList<std::int64_t> VLFileListTableModel::rowsToMeasure(int identifier) const {
    if (!column(identifier))
        return {};
    struct Measured {
        std::int64_t row;
        qsizetype length;
    };
    std::vector<Measured> measured;
    // Formats every row, which fills the cache for this column; on a large list this is the costly
    // step.
    for (std::int64_t row = 0; row < count(); ++row)
        measured.push_back({row, cellValue(row, identifier).size()});
    // Longest first. The sort is stable, so equal lengths keep row order: lengths 3, 10, 10 for
    // rows 0, 1, 2 give rows 1, 2, 0. At most five rows are returned.
    std::stable_sort(measured.begin(), measured.end(),
                     [](const Measured& a, const Measured& b) { return a.length > b.length; });
    QList<std::int64_t> rows;
    for (std::size_t i = 0; i < measured.size() && i < 5; ++i) rows.append(measured[i].row);
    return rows;
}

void VLFileListTableModel::setThumbnailSide(int side) {
    if (side == thumbnailSide_)
        return;
    thumbnailSide_ = side;
    // Cached thumbnails were scaled to the old side, so they are all dropped.
    coversCache_.clear();
}

QImage VLFileListTableModel::coverThumbnail(const CVLMetaData& record) const {
    if (record.metaGetCoverCount() == 0)
        return {};
    // Only the first cover is used, cached by its MD5; without an MD5 there is nothing to show.
    const std::optional<std::string> md5 = record.metaGetCover(0).MD5();
    if (!md5 || md5->empty())
        return {};
    const QString key = QString::fromStdString(*md5);
    if (const QImage* cached = coversCache_.object(key))
        return *cached;
    const std::optional<CVLMetaDataCoverData> data = coverStore_.CoverData(*md5);
    if (!data)
        return {};
    const std::vector<std::uint8_t> bytes = data->Data();
    QImage image = QImage::fromData(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    // Undecodable bytes or an empty image give no thumbnail, and the failure is not cached, so the
    // next paint tries again.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};
    // Scaled as they are, 1-bit images lose their palette and turn into a black-and-white
    // pattern; palette images are scaled smoothly only in full colour.
    if (image.depth() < 8 || image.format() == QImage::Format_Indexed8) {
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                              : QImage::Format_RGB32);
    }
    // Expanding keeps the aspect ratio and makes the shorter side equal thumbnailSide_: 300×200 at
    // side 16 gives 24×16.
    image = image.scaled(thumbnailSide_, thumbnailSide_, Qt::KeepAspectRatioByExpanding,
                         Qt::SmoothTransformation);
    if (image.isNull())
        return {};
    // QCache takes ownership of the new image and may evict it later, so the returned copy is what
    // the caller holds.
    coversCache_.insert(key, new QImage(image));
    return image;
}

// ---- QAbstractItemModel ----------------------------------------------------------------------

int VLFileListTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(count());
}

int VLFileListTableModel::columnCount(const QModelIndex& parent) const {
    // One more than the configured columns, for the cover column at section 0.
    return parent.isValid() ? 0 : int(columns_.size()) + 1;
}

QVariant VLFileListTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    if (index.column() == 0) {
        // Column 0 answers only the decoration and accessible-text roles; every other role gives
        // nothing there.
        if (role != Qt::DecorationRole && role != Qt::AccessibleTextRole)
            return {};
        const std::optional<CVLMetaData> record = meta(index.row());
        const QImage thumbnail = record ? coverThumbnail(*record) : QImage();
        if (thumbnail.isNull())
            return {};
        // The thumbnail shows no text: a screen reader hears "Cover" where there is one.
        return role == Qt::DecorationRole ? QVariant(thumbnail) : QVariant(tr("Cover"));
    }
    const int identifier = identifierOf(index.column());
    const VLFileViewColumnConfig* config = column(identifier);
    if (!config)
        return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return cellValue(index.row(), identifier);
        case Qt::TextAlignmentRole:
            return config->isNumeric ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                     : QVariant(Qt::AlignLeading | Qt::AlignVCenter);
        case EditedFieldRole:
            // An empty text tells the editor that this column's field cannot be edited.
            return isEditableField(editedFieldOf(*config)) ? editedFieldOf(*config) : QString();
        case FileNameWithExtensionRole:
            return editedFieldOf(*config).compare(u"_filename_ext", Qt::CaseInsensitive) == 0;
        case FilePathRole: {
            const std::optional<CVLMetaData> record = meta(index.row());
            return record ? vlbridge::infoGetFilepath(*record) : QString();
        }
        default:
            return {};
    }
}

QVariant VLFileListTableModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    // Section 0, the cover column, has no header text.
    if (orientation != Qt::Horizontal || section <= 0)
        return {};
    const VLFileViewColumnConfig* config = column(identifierOf(section));
    if (!config)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return config->name;
    if (role == Qt::TextAlignmentRole)
        return config->isNumeric ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                 : QVariant(Qt::AlignLeading | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags VLFileListTableModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the area outside any row; it accepts drops, so files can be
    // dropped onto the empty list.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // No cell is editable while no editor callback is set, whatever its field.
    if (index.column() > 0 && cellEditor_) {
        const VLFileViewColumnConfig* config = column(identifierOf(index.column()));
        if (config && isEditableField(editedFieldOf(*config)))
            result |= Qt::ItemIsEditable;
    }
    return result;
}

bool VLFileListTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The flags are checked again, so a call that does not come from the view cannot edit a
    // read-only cell. The result is the editor's own answer, and no change is signalled here.
    if (role != Qt::EditRole || !index.isValid() || index.column() == 0 || !cellEditor_ ||
        !(flags(index) & Qt::ItemIsEditable))
        return false;
    return cellEditor_(index.row(), identifierOf(index.column()), value.toString());
}
