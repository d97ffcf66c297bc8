/*
 * Keeps the toolbar's identifiers and serves them to views as a one-column list model, one
 * instance for each side of the customisation dialog. The free functions define which identifiers
 * exist and their default order, and sanitized cleans any list; both loading and the toolbar
 * model's constructor use it. A toolbar model edits its list through insertItems, removeItemAt,
 * moveItem and moveRowsTo, and each edit ends in changed(), which emits identifiersChanged. A
 * palette linked by setToolbar listens to that signal and refreshes, so its enabled flags follow
 * the toolbar. Drags carry JSON written by mimeData and read back by dragged, and dropMimeData
 * checks that the rows still hold the dragged identifiers before it acts.
 */
#include "shell/vl_toolbar_items_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QSet>
#include <algorithm>

#include "settings/preferences.h"

namespace vltoolbar {

// The palette lists these in this order, and canAdd and sanitized test membership against the same
// list, so an identifier missing here can neither be kept from storage nor added.
QStringList allowedItemIdentifiers() {
    return {"save",           "open",          "add",
            "tagToFilename",  "filenameToTag", "tagToTag",
            "textFileToTag",  "autoNumbering", "actionsQuick",
            "actionGroups",   "export",        "extendedTags",
            "tagSources",     "playlist",      "tagPanel",
            filterIdentifier, spaceIdentifier, flexibleSpaceIdentifier};
}

// Every entry is in the allowed list and only the spaces repeat, so sanitized passes this list
// through unchanged.
QStringList defaultItemIdentifiers() {
    return {"tagPanel",      spaceIdentifier, "save",
            "open",          "add",           spaceIdentifier,
            "playlist",      "export",        spaceIdentifier,
            "tagToFilename", "filenameToTag", "tagToTag",
            "textFileToTag", "autoNumbering", spaceIdentifier,
            "actionsQuick",  "actionGroups",  spaceIdentifier,
            "extendedTags",  "tagSources",    flexibleSpaceIdentifier,
            filterIdentifier};
}

bool isSpace(const QString& identifier) {
    return identifier == QLatin1String(spaceIdentifier) ||
           identifier == QLatin1String(flexibleSpaceIdentifier);
}

// Keeps the first copy of each non-space item and leaves the order as it is: ["save", "x", "save",
// space, space] gives ["save", space, space], with "x" dropped as unknown. Spaces never enter
// `seen`, so every space passes.
QStringList sanitized(const QStringList& identifiers) {
    const QStringList allowed = allowedItemIdentifiers();
    QStringList kept;
    QSet<QString> seen;
    for (const QString& identifier : identifiers) {
        if (!allowed.contains(identifier))
            continue;
        if (!isSpace(identifier)) {
            if (seen.contains(identifier))
                continue;
            seen.insert(identifier);
        }
        kept.append(identifier);
    }
    return kept;
}

// Unknown or repeated identifiers are dropped from the loaded list only; the stored value itself
// changes only when saveConfiguration is called.
QStringList loadConfiguration(const Preferences& preferences) {
    return sanitized(
        preferences.stringArray(QString::fromLatin1(configurationKey), defaultItemIdentifiers()));
}

// Stores the list as given, without sanitizing it; loading cleans it again.
void saveConfiguration(Preferences& preferences, const QStringList& identifiers) {
    preferences.saveJSON(QJsonArray::fromStringList(identifiers),
                         QString::fromLatin1(configurationKey));
}

}  // namespace vltoolbar

// A palette ignores `identifiers` and lists every allowed item. A toolbar starts from a sanitized
// list, so canAdd's one-copy rule already holds before the first edit.
VLToolbarItemsModel::VLToolbarItemsModel(Kind kind, const QStringList& identifiers, Label label,
                                         Picture picture, QObject* parent)
    : QAbstractListModel(parent),
      kind_(kind),
      identifiers_(kind == Kind::palette ? vltoolbar::allowedItemIdentifiers()
                                         : vltoolbar::sanitized(identifiers)),
      label_(std::move(label)),
      picture_(std::move(picture)) {}

// Only one toolbar is followed at a time. The old toolbar's connections to this model are cut
// before the new one is linked. The refresh that follows updates the enabled flags for the new
// toolbar, or for none when null is passed.
void VLToolbarItemsModel::setToolbar(VLToolbarItemsModel* toolbar) {
    if (toolbar_)
        disconnect(toolbar_, nullptr, this, nullptr);
    toolbar_ = toolbar;
    if (toolbar_)
        connect(toolbar_, &VLToolbarItemsModel::identifiersChanged, this,
                &VLToolbarItemsModel::refreshPalette);
    refreshPalette();
}

// Flags are derived from the toolbar's list, so a dataChanged over every row makes views ask for
// them again. The empty check avoids naming row -1.
void VLToolbarItemsModel::refreshPalette() {
    if (!identifiers_.isEmpty())
        emit dataChanged(index(0), index(int(identifiers_.size()) - 1));
}

// Each successful edit ends here, after the row model's own begin/end signals, so listeners
// receive the finished list.
void VLToolbarItemsModel::changed() {
    emit identifiersChanged(identifiers_);
}

// ---- Editing ------------------------------------------------------------------------------------

bool VLToolbarItemsModel::canAdd(const QString& identifier) const {
    if (!vltoolbar::allowedItemIdentifiers().contains(identifier))
        return false;
    return vltoolbar::isSpace(identifier) || !identifiers_.contains(identifier);
}

bool VLToolbarItemsModel::insertItem(const QString& identifier, int row) {
    return insertItems({identifier}, row);
}

// Refused on a palette, and a row out of range means the end. Each accepted item goes in after the
// one before it, so the batch keeps its order: inserting [a, b] at row 2 puts a at 2 and b at 3.
// canAdd sees the items already inserted, so a repeated non-space in the batch is skipped.
// identifiersChanged is emitted once for the whole batch, and only when something was inserted.
bool VLToolbarItemsModel::insertItems(const QStringList& identifiers, int row) {
    if (kind_ != Kind::toolbar)
        return false;
    if (row < 0 || row > identifiers_.size())
        row = int(identifiers_.size());
    bool inserted = false;
    for (const QString& identifier : identifiers) {
        if (!canAdd(identifier))
            continue;
        beginInsertRows({}, row, row);
        identifiers_.insert(row, identifier);
        endInsertRows();
        ++row;
        inserted = true;
    }
    if (inserted)
        changed();
    return inserted;
}

bool VLToolbarItemsModel::removeItemAt(int row) {
    if (kind_ != Kind::toolbar || row < 0 || row >= identifiers_.size())
        return false;
    beginRemoveRows({}, row, row);
    identifiers_.removeAt(row);
    endRemoveRows();
    changed();
    return true;
}

bool VLToolbarItemsModel::moveItem(int from, int to) {
    const int count = int(identifiers_.size());
    if (kind_ != Kind::toolbar || from < 0 || from >= count || to < 0 || to >= count || from == to)
        return false;
    // The row model's move names the row the item goes before, counted before the move.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // QList::move puts the item at index `to`: moving 1 to 3 in a b c d e gives a c d b e, which
    // the row model was told as destination 4.
    identifiers_.move(from, to);
    endMoveRows();
    changed();
    return true;
}

// Moves the given rows, after sorting and dropping repeats, so they stand together in their old
// order before the item that stood at `row`, or at the end when `row` is out of range. False when
// any row lies outside the list or nothing would change.
bool VLToolbarItemsModel::moveRowsTo(QList<int> rows, int row) {
    const int count = int(identifiers_.size());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.isEmpty() || rows.front() < 0 || rows.back() >= count)
        return false;
    if (row < 0 || row > count)
        row = count;
    if (rows.size() == 1) {
        // Dropped before the row it already stands in front of or before itself: no move.
        const int from = rows.front();
        // Taking the item out first shifts a later target down by one: from 1 with row 3 gives
        // moveItem(1, 2).
        return moveItem(from, row > from ? row - 1 : row);
    }
    QStringList moved;
    QStringList rest;
    // Each moved row before `row` leaves a gap above the target, so the target counts down. With a
    // b c d e, rows 0 and 2 dropped at 4 give rest b d e and target 2, which ends as b d a c e.
    int target = row;
    for (int i = 0; i < count; ++i) {
        if (rows.contains(i)) {
            moved.append(identifiers_[i]);
            if (i < row)
                --target;
        } else {
            rest.append(identifiers_[i]);
        }
    }
    for (qsizetype i = 0; i < moved.size(); ++i) rest.insert(target + i, moved[i]);
    // An order that comes out unchanged, for example rows already together at the target, counts
    // as no move and causes no reset and no signal.
    if (rest == identifiers_)
        return false;
    // A whole reset rather than row moves, because the moved rows need not be next to each other.
    beginResetModel();
    identifiers_ = rest;
    endResetModel();
    changed();
    return true;
}

void VLToolbarItemsModel::restoreDefaults() {
    if (kind_ != Kind::toolbar)
        return;
    const QStringList defaults = vltoolbar::defaultItemIdentifiers();
    if (defaults != identifiers_) {
        beginResetModel();
        identifiers_ = defaults;
        endResetModel();
    }
    // Reported even when nothing changed, so the stored configuration becomes the default too.
    changed();
}

// ---- Item model ---------------------------------------------------------------------------------

int VLToolbarItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(identifiers_.size());
}

// Rows past the end answer nothing. The text roles fall back to the identifier itself when no
// label function is given, and the decoration role is empty without a picture function.
QVariant VLToolbarItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= identifiers_.size())
        return {};
    const QString& identifier = identifiers_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
            return label_ ? label_(identifier) : identifier;
        case Qt::DecorationRole:
            return picture_ ? QVariant(picture_(identifier)) : QVariant();
        case identifierRole:
            return identifier;
        default:
            return {};
    }
}

Qt::ItemFlags VLToolbarItemsModel::flags(const QModelIndex& index) const {
    // Drops land between rows, never on one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // The palette's items the toolbar cannot take again show as unavailable.
    if (kind_ == Kind::toolbar || !toolbar_ || toolbar_->canAdd(identifierAt(index.row())))
        flags |= Qt::ItemIsEnabled;
    return flags;
}

QStringList VLToolbarItemsModel::mimeTypes() const {
    return {QString::fromLatin1(vltoolbar::itemsDragType)};
}

// Lists each row once, in ascending order, with its identifier at the same index, so dragged can
// pair them and a drop can check that each row still holds its identifier. "from" names this
// model's kind.
QMimeData* VLToolbarItemsModel::mimeData(const QModelIndexList& indexes) const {
    QJsonArray rows;
    QJsonArray identifiers;
    QList<int> sorted;
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && !sorted.contains(index.row()))
            sorted.append(index.row());
    }
    std::sort(sorted.begin(), sorted.end());
    for (const int row : sorted) {
        rows.append(row);
        identifiers.append(identifierAt(row));
    }
    const QJsonObject object{
        {"from", kind_ == Kind::palette ? QStringLiteral("palette") : QStringLiteral("toolbar")},
        {"rows", rows},
        {"identifiers", identifiers}};
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(vltoolbar::itemsDragType),
                  QJsonDocument(object).toJson(QJsonDocument::Compact));
    return data;
}

// Any malformed data gives none: a missing format, data that is not a JSON object, a "from" other
// than the two kinds (a missing one reads as empty text), arrays of different lengths, a row that
// is not a number, or an identifier that is not text.
std::optional<VLToolbarItemsModel::Dragged> VLToolbarItemsModel::dragged(const QMimeData* data) {
    if (!data || !data->hasFormat(QString::fromLatin1(vltoolbar::itemsDragType)))
        return std::nullopt;
    const QJsonDocument document =
        QJsonDocument::fromJson(data->data(QString::fromLatin1(vltoolbar::itemsDragType)));
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Dragged dragged;
    const QString from = object.value("from").toString();
    if (from == QLatin1String("toolbar"))
        dragged.from = Kind::toolbar;
    else if (from != QLatin1String("palette"))
        return std::nullopt;
    const QJsonArray rows = object.value("rows").toArray();
    const QJsonArray identifiers = object.value("identifiers").toArray();
    if (rows.size() != identifiers.size())
        return std::nullopt;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows[i].isDouble() || !identifiers[i].isString())
            return std::nullopt;
        dragged.rows.append(rows[i].toInt());
        dragged.identifiers.append(identifiers[i].toString());
    }
    return dragged;
}

Qt::DropActions VLToolbarItemsModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions VLToolbarItemsModel::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

// A drop onto a row (valid parent) is refused, and so is data that names no rows. A palette with
// no linked toolbar takes nothing.
bool VLToolbarItemsModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                          const QModelIndex& parent) const {
    if (parent.isValid())
        return false;
    const std::optional<Dragged> items = dragged(data);
    if (!items || items->rows.isEmpty())
        return false;
    // The palette takes back the toolbar's items; the toolbar takes both.
    return kind_ == Kind::toolbar || (items->from == Kind::toolbar && toolbar_);
}

bool VLToolbarItemsModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                       int column, const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const Dragged items = *dragged(data);
    // On a palette, canDropMimeData has already made sure that the data came from the toolbar and
    // that toolbar_ is set.
    if (kind_ == Kind::palette) {
        // Dragged off the toolbar: the items go, last first so the rows stay right.
        QList<int> rows = items.rows;
        std::sort(rows.begin(), rows.end(), std::greater<>());
        bool removed = false;
        for (const int from : rows) {
            // A row is removed only while it still holds the identifier that was dragged from it,
            // so data from a list that has changed since the drag removes nothing else.
            if (toolbar_->identifierAt(from) == items.identifiers[items.rows.indexOf(from)])
                removed = toolbar_->removeItemAt(from) || removed;
        }
        return removed;
    }
    // The palette's row numbers are not used; each identifier is inserted subject to canAdd.
    if (items.from == Kind::palette)
        return insertItems(items.identifiers, row);
    // A drag within the toolbar moves nothing unless every row still holds its dragged identifier.
    for (qsizetype i = 0; i < items.rows.size(); ++i) {
        if (identifierAt(items.rows[i]) != items.identifiers[i])
            return false;
    }
    return moveRowsTo(items.rows, row);
}
