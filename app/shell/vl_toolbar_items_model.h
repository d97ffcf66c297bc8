// The main toolbar's items: the identifiers it may hold and holds by default, its stored
// configuration under "MainWindowToolbar", and the list model behind the two sides of the
// customisation dialog, the palette of allowed items and the toolbar's own items.
//
// A space and a flexible space may stand in the toolbar any number of times; every other item
// at most once. Every change made through the toolbar model is reported at once, so the window
// shows and stores it while the dialog is still open.
#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QStringList>
#include <functional>
#include <optional>

class Preferences;

namespace vltoolbar {

inline constexpr char spaceIdentifier[] = "NSToolbarSpaceItem";
inline constexpr char flexibleSpaceIdentifier[] = "NSToolbarFlexibleSpaceItem";
inline constexpr char filterIdentifier[] = "filter";
// The settings key of the stored identifiers.
inline constexpr char configurationKey[] = "MainWindowToolbar";
// The drag data of toolbar items (JSON: {"from": "palette"|"toolbar", "rows": [...]}).
inline constexpr char itemsDragType[] = "application/x-velora-toolbar-items";

QStringList allowedItemIdentifiers();
QStringList defaultItemIdentifiers();
// Whether the identifier is one of the two spaces, which may repeat.
bool isSpace(const QString& identifier);
// The identifiers in order without unknown ones and without repeats of an item other than a
// space.
QStringList sanitized(const QStringList& identifiers);
// The stored configuration made usable; the default items when none is stored or the stored
// value is not a list of texts. An empty stored list is an empty toolbar.
QStringList loadConfiguration(const Preferences& preferences);
void saveConfiguration(Preferences& preferences, const QStringList& identifiers);

}  // namespace vltoolbar

class VLToolbarItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The palette lists every allowed item and is only dragged from; the toolbar's list is
    // edited.
    enum class Kind { palette, toolbar };
    using Label = std::function<QString(const QString& identifier)>;
    using Picture = std::function<QIcon(const QString& identifier)>;

    // The role that answers a row's identifier.
    static constexpr int identifierRole = Qt::UserRole + 1;

    VLToolbarItemsModel(Kind kind, const QStringList& identifiers, Label label, Picture picture,
                        QObject* parent = nullptr);

    Kind kind() const { return kind_; }
    const QStringList& identifiers() const { return identifiers_; }
    QString identifierAt(int row) const { return identifiers_.value(row); }

    // A palette shows the items the toolbar cannot take again as disabled, and takes toolbar
    // rows dropped on it out of the toolbar.
    void setToolbar(VLToolbarItemsModel* toolbar);

    // ---- Editing the toolbar's list (each change is reported through identifiersChanged) ----

    // Whether the item may be added: allowed and, unless a space, not yet in the list.
    bool canAdd(const QString& identifier) const;
    // Inserts before `row` (at the end for -1 or a row past the end); false when refused.
    bool insertItem(const QString& identifier, int row = -1);
    bool removeItemAt(int row);
    // Moves the item at `from` so that it stands at `to` afterwards.
    bool moveItem(int from, int to);
    void restoreDefaults();

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // On the toolbar's list: palette items are inserted, toolbar rows moved, before `row` (-1:
    // at the end). On the palette: toolbar rows dropped there are removed from `source`.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // What drag data names: the list it comes from, its rows there and their identifiers.
    struct Dragged {
        Kind from = Kind::palette;
        QList<int> rows;
        QStringList identifiers;
    };
    static std::optional<Dragged> dragged(const QMimeData* data);

signals:
    void identifiersChanged(const QStringList& identifiers);

private:
    void refreshPalette();
    void changed();
    bool moveRowsTo(QList<int> rows, int row);
    bool insertItems(const QStringList& identifiers, int row);

    Kind kind_;
    QStringList identifiers_;
    Label label_;
    Picture picture_;
    VLToolbarItemsModel* toolbar_ = nullptr;
};
