// The table of the file list. Its context menu is built anew each time it opens, for the row
// under the mouse: Open, Open With, the tag and file commands of the owner, and Show in File
// Manager. The owner's commands act on the clicked row alone when it is not selected and on the
// selection otherwise (the owner decides). Fitting a column to its contents measures only the
// rows in view and 50 rows on either side.
#pragma once

#include <QTableView>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "model/vl_metadata_service.h"

class QMenu;
class QMimeData;
class VLFileViewControllerDelegate;
class VLFileListTableModel;

class VLFileView : public QTableView {
    Q_OBJECT

public:
    explicit VLFileView(QWidget* parent = nullptr);

    void setOwner(VLFileViewControllerDelegate* owner) { owner_ = owner; }
    void setFileModel(VLFileListTableModel* model);

    // The context menu for a click on the row (none: below the last row). The view keeps it
    // until the next one is built.
    QMenu* buildContextMenu(std::optional<std::int64_t> clickedRow);

    // Opens the clicked row's file with its default application.
    void openDefault(std::optional<std::int64_t> clickedRow);
    // Shows the selected files (not the clicked row) in the file manager.
    void showInFinder();

    // Opens URLs and shows files in the file manager; replaceable in tests.
    using UrlOpener = std::function<bool(const QUrl&)>;
    using FileRevealer = std::function<void(const QList<QUrl>&)>;
    void setUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }
    void setFileRevealer(FileRevealer revealer) { fileRevealer_ = std::move(revealer); }

    // Space toggles the preview of the selected files.
    void setPreviewToggle(std::function<void()> toggle) { previewToggle_ = std::move(toggle); }

    // Whether a cell editor is open.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

    // How a key that ends a cell edit moves the editing: Return and Shift-Return one row down
    // or up, Tab and Shift-Tab to the next or previous editable cell.
    enum EditMove { editDown, editUp, editNext, editPrevious };
    // Called on the next turn of the event loop, after the edit of `from` has ended.
    void setEditMoveHandler(std::function<void(const QModelIndex& from, int move)> handler) {
        editMoveHandler_ = std::move(handler);
    }
    // A double click that started no cell edit.
    void setDoubleClickHandler(std::function<void()> handler) {
        doubleClickHandler_ = std::move(handler);
    }
    // Delete without Ctrl: the selected rows leave the list.
    void setRemoveRowsHandler(std::function<void()> handler) {
        removeRowsHandler_ = std::move(handler);
    }

    // Drags and drops: the data of a drag of the rows, and whether and how a drop is taken
    // (before `row`, or onto it).
    struct DropHandlers {
        std::function<QMimeData*(const VLRowSet& rows)> dragData;
        std::function<Qt::DropAction(const QMimeData&, std::int64_t row, bool onto,
                                     bool fromThisList, bool add)>
            validate;
        std::function<bool(const QMimeData&, std::int64_t row, bool onto, bool fromThisList,
                           bool add)>
            accept;
    };
    void setDropHandlers(DropHandlers handlers) { dropHandlers_ = std::move(handlers); }
    // Where a drop at the viewport position lands: the row it goes before (the row count below
    // the last row), and whether it is onto that row rather than between rows.
    std::pair<std::int64_t, bool> dropTarget(const QPoint& position) const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    int sizeHintForColumn(int column) const override;

private:
    QMenu* buildOpenWithMenu(QMenu* parent, const QString& filePath, bool enabled);

    VLFileViewControllerDelegate* owner_ = nullptr;
    VLFileListTableModel* fileModel_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    UrlOpener urlOpener_;
    FileRevealer fileRevealer_;
    std::function<void()> previewToggle_;
    std::function<void(const QModelIndex&, int)> editMoveHandler_;
    std::function<void()> doubleClickHandler_;
    std::function<void()> removeRowsHandler_;
    DropHandlers dropHandlers_;
};
