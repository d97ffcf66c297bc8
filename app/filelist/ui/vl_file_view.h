// The table of the file list. Its context menu is built anew each time it opens, for the row
// under the mouse: Open, Open With, the tag and file commands of the owner, and Show in File
// Manager. The owner's commands act on the clicked row alone when it is not selected and on the
// selection otherwise (the owner decides). Fitting a column to its contents measures only the
// rows in view and 50 rows on either side. The alternating row colours run on below the last
// row to the bottom of the view, so the list looks the same however few files it holds.
#pragma once

#include <QTableView>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "model/vl_metadata_service.h"
#include "platform/vl_open_with.h"

class QKeyEvent;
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

    // Asks for the application of Open With's "Other...": a desktop entry or a program, starting
    // in `startFolder`; empty when cancelled. A file dialog unless replaced (tests).
    using ApplicationChooser = std::function<QString(QWidget* parent, const QString& startFolder)>;
    void setApplicationChooser(ApplicationChooser chooser) { chooser_ = std::move(chooser); }
    // The folders Open With looks in for applications; the environment's unless set (tests).
    void setXdgFolders(VLXdgFolders folders) { xdgFolders_ = std::move(folders); }

    // Space toggles the preview of the selected files.
    void setPreviewToggle(std::function<void()> toggle) { previewToggle_ = std::move(toggle); }

    // Starts editing the cell (through the edit start handler, as every edit does).
    using QTableView::edit;
    // Whether a cell editor is open.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
    // The open cell editor; none while no cell is edited.
    QWidget* openEditor() const;
    // The text of the open cell editor; none while no cell is edited.
    std::optional<QString> editedText() const;
    // What an open cell editor holds: its text, its cursor and its selection.
    struct EditorText {
        QString text;
        // -1: at the end of the text.
        int cursor = -1;
        // -1: nothing is selected.
        int selectionStart = -1;
        int selectionLength = 0;
    };
    std::optional<EditorText> editorText() const;
    // Whether the open cell editor has the window's keyboard (also while a menu or another
    // window has it for a while).
    bool editorHasWindowKeyboard() const;
    // Ends the open cell edit as Escape does: the cell keeps its value. An editor that had the
    // window's keyboard leaves it to the list.
    void cancelEdit();
    // Ends the open cell edit as a click elsewhere does: the editor's text goes to the model, and
    // no other cell is edited.
    void endEdit();
    // Opens the edit of the cell again with the text, cursor and selection in its editor: an edit
    // already begun (held, taken back by Undo Typing, or closed by a new showing of the list),
    // so the edit start handler is not asked. `keyboardStaysAt`: the control of this window that
    // had the keyboard instead of the editor (the menu bar); it keeps it.
    void editWithText(const QModelIndex& cell, const EditorText& text,
                      QWidget* keyboardStaysAt = nullptr);

    // How a key that ends a cell edit moves the editing: Return and Shift-Return one row down
    // or up, Tab and Shift-Tab to the next or previous editable cell.
    enum EditMove { editDown, editUp, editNext, editPrevious };
    // Called on the next turn of the event loop, after the edit of `from` has ended.
    void setEditMoveHandler(std::function<void(const QModelIndex& from, int move)> handler) {
        editMoveHandler_ = std::move(handler);
    }
    // Calls the edit move handler once the edit of `from` has ended (the cell editor's Return
    // and Tab).
    void moveEditingAfterEdit(const QPersistentModelIndex& from, int move);
    // Whether an edit has ended by Return or Tab and the handler has not yet moved the editing.
    bool isEditMovePending() const { return editMovesPending_ > 0; }
    // Asked before the edit of the cell starts (a double click, F2, or the list's own
    // editCell); false refuses it.
    void setEditStartHandler(std::function<bool(const QModelIndex& cell)> handler) {
        editStartHandler_ = std::move(handler);
    }
    // Asked first with every key pressed while no cell is edited; true when the handler took
    // the key (for a cell edit about to open), which the list then leaves alone.
    void setKeyHandler(std::function<bool(const QKeyEvent& key)> handler) {
        keyHandler_ = std::move(handler);
    }
    // Asked with a key that may be a window's command key (Ctrl+A is Select All) while no cell is
    // edited: true keeps it from the command, for the key handler.
    void setShortcutKeyHandler(std::function<bool(const QKeyEvent& key)> handler) {
        shortcutKeyHandler_ = std::move(handler);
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

    // The drag that dragging the selected rows starts: the owner's data of those rows, offered
    // as a copy only, so that a file manager never moves a listed file away. Nothing while Ctrl
    // is held (Ctrl-dragging extends the selection instead) or without selected rows.
    struct RowDrag {
        std::unique_ptr<QMimeData> mimeData;
        Qt::DropActions supportedActions;
        Qt::DropAction defaultAction = Qt::IgnoreAction;
    };
    std::optional<RowDrag> rowDrag(Qt::KeyboardModifiers modifiers) const;
    // Where a drop at the viewport position lands: the row it goes before (the row count below
    // the last row), and whether it is onto that row rather than between rows. Rows take no
    // drops onto them, so a position over a row is between rows: above it over its upper half,
    // below it over its lower half (where Qt's own indicator would put it).
    std::pair<std::int64_t, bool> dropTarget(const QPoint& position) const;

    // What the view shows of a drag over it that it would take: the line between rows where
    // rows of the list would go, or the whole list for dropped files; nothing otherwise.
    struct DropFeedback {
        std::optional<std::int64_t> lineBeforeRow;
        bool wholeList = false;
        bool operator==(const DropFeedback&) const = default;
    };
    const DropFeedback& dropFeedback() const { return dropFeedback_; }

signals:
    // The open cell editor's text changed, or the editor closed.
    void editorTextChanged();

protected:
    bool event(QEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    int sizeHintForColumn(int column) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QMenu* buildOpenWithMenu(QMenu* parent, const QString& filePath, bool enabled);
    VLOpenWith openWith() const;
    void openWithOther(const QString& filePath);
    // Runs an item that opens the file in another program once the owner has written typed text.
    void afterTypedText(std::function<void()> run);
    void paintRowStripes(const QRect& clip);
    void paintDropFeedback();
    void setDropFeedback(const DropFeedback& feedback);

    VLFileViewControllerDelegate* owner_ = nullptr;
    VLFileListTableModel* fileModel_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    UrlOpener urlOpener_;
    FileRevealer fileRevealer_;
    ApplicationChooser chooser_;
    std::optional<VLXdgFolders> xdgFolders_;
    std::function<void()> previewToggle_;
    std::function<void(const QModelIndex&, int)> editMoveHandler_;
    std::function<bool(const QModelIndex&)> editStartHandler_;
    std::function<bool(const QKeyEvent&)> keyHandler_;
    std::function<bool(const QKeyEvent&)> shortcutKeyHandler_;
    int editMovesPending_ = 0;
    std::function<void()> doubleClickHandler_;
    std::function<void()> removeRowsHandler_;
    DropHandlers dropHandlers_;
    DropFeedback dropFeedback_;
    bool editRefused_ = false;
    // Set while an edit already begun opens again: the start handler is not asked.
    bool reopening_ = false;
    // Whether the view asked for a double click's edit; the cell (row, column) pressed last.
    bool doubleClickEditAsked_ = false;
    std::pair<int, int> pressedCell_{-1, -1};
};
