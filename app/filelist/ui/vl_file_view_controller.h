// The file list: a table of the loaded files whose columns are format strings evaluated against
// each file, with two summary lines below it. It builds its columns from "Columns" and keeps
// the user's resizing, hiding and reordering there; sorts through the model off the main thread;
// writes the tag panel's unsaved edits before the user changes the selection, edits a cell or
// filters the list (and, when that write leaves files unwritten, selects those files again once
// it has ended, with the edits shown dirty in the panel, so that they are not lost); keeps them
// unsaved in the panel through a sort, which selects the same files again; hands the selection
// to its owner and the tag panel; and follows the notifications of the rest of the program
// ("MetadataValueDidChange", "MetadataFilteredFiles", "FileListColumnsDidChange",
// "FileListRowSizeStyleDidChange").
#pragma once

#include <QFont>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "filelist/ui/vl_file_table_header_view.h"
#include "filelist/ui/vl_file_view.h"
#include "filelist/vl_file_list_logic.h"
#include "model/vl_metadata_service.h"
#include "settings/preferences.h"
#include "settings/vl_file_view_column_config.h"

class QKeyEvent;
class QLabel;
class QMenu;
class QMimeData;
class VLFileListSelectionModel;
class VLFileListSortQueue;
struct VLUnsavedPanelEdits;
class VLFileListTableModel;
class VLFileViewControllerDelegate;
class VLNotificationCenter;
class VLWaitingCellKeys;
struct VLNotification;

// A cell edit taken out of its editor, not yet written. It names its file and column rather than
// a row, so that it outlives a new showing of the list (a sort, a filter run, a reload).
struct VLHeldCellEdit {
    QUrl url;
    int identifier = -1;
    // The row's record when the edit was taken: the text goes to this file when the row has left
    // the list.
    CVLMetaData record;
    VLFileView::EditorText editor;
};

class VLFileViewController : public QWidget, public VLFileTableHeaderViewDelegate {
    Q_OBJECT

public:
    VLFileViewController(VLMetadataService& service, Preferences& preferences,
                         VLNotificationCenter& notifications, QWidget* parent = nullptr);
    ~VLFileViewController() override;

    // The owner must be set, with its tag panel, before the list shows rows.
    void setDelegate(VLFileViewControllerDelegate* delegate);
    VLFileViewControllerDelegate* delegate() const { return delegate_; }

    VLFileView* fileView() const { return fileView_; }
    VLFileTableHeaderView* headerView() const { return header_; }
    VLFileListTableModel* tableModel() const { return model_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* summaryLabel() const { return summaryLabel_; }

    // ---- Rows and selection --------------------------------------------------------------------

    // Shows the model's newest state; re-evaluates every cell and keeps the selected files
    // selected (see rowsHoldingSameFiles()).
    void reloadFileList();
    // After the model was filtered: shows it and selects the files selected before (the panel
    // keeps unsaved edits for those still shown).
    void reloadFileListFromFilter();
    // The filter's gate (VLFilterScheduler::Gate): a run that falls due first writes the panel's
    // unsaved edits to the files selected so far, then waits until that write, and any other
    // operation, has ended, so that the rows a write's end selects again are the rows it knew.
    // Whether the filter may run now.
    bool prepareForFilter(bool firstAsk);
    // Re-evaluates the rows' cells (with the covers, too).
    void reloadRows(const VLRowSet& rows);
    void reloadRowsWithCovers(const VLRowSet& rows);
    // Takes the rows out of the list (the files stay on disk).
    void removeFiles(const VLRowSet& rows);
    // Writes the tag panel's unsaved edits to the rows selected so far, as a selection change
    // does; false when they are there and could not be written. `ended`, when a write started, is
    // told once it has ended whether it wrote every file (the edits of files it left unwritten are
    // back in the panel by then); when no listed file was selected it is told true at once.
    bool commitPendingTagPanelEdits(std::function<void(bool wroteEveryFile)> ended = {});
    // Runs `select` once the tag panel's edits are committed, as every selection change the user
    // makes does; false, and nothing selected, when they could not be written.
    bool commitThenSelect(const std::function<void()>& select);
    // Writes the tag panel's unsaved edits to the rows selected so far, then selects exactly
    // these rows. False when nothing changed: the edits could not be written (the selection and
    // the edits stay), or the rows were selected already.
    bool selectFiles(const VLRowSet& rows);
    // The table's selected row, the one Previous and Next File move from: the row selected last
    // (the current row while it is selected), else the highest selected row; -1 without a
    // selection.
    int selectedRow() const;
    // Whether the list has rows and the selected row is not the last (no selection: the first
    // row is next).
    bool canSelectNextFile() const;
    VLRowSet selectedRows() const;
    // Shows the shared preview with the selected files (in row order, starting at the current
    // row's file), or hides it when it is shown.
    void togglePreview();

    // The files whose rows are selected again after the list was rebuilt.
    QList<QUrl> previousSelectedItemURLs() const;
    void setPreviousSelectedItemURLs(const QList<QUrl>& urls);

    // ---- Columns and row size ------------------------------------------------------------------

    void buildColumns(const QList<VLFileViewColumnConfig>& columns);
    // The configured columns in the table's order, with their widths and visibility.
    QList<VLFileViewColumnConfig> columnsInTableOrder() const;
    void storeColumns();
    QMenu* headerMenu() const { return headerMenu_; }
    void updateHeaderMenu(QMenu* menu, int section) override;
    // Shows or hides the configured column with the identifier.
    void toggleColumn(int identifier);
    void autoSizeContextColumn();
    void autoSizeAllColumns();
    // The widest of the header and the five longest texts, plus 8.
    void autoSizeColumn(int section);
    void applyRowSizeStyle(qint64 style);
    qint64 rowSizeStyle() const { return rowSizeStyle_; }
    const QFont& fileViewFont() const { return fileViewFont_; }

    // ---- Sorting -------------------------------------------------------------------------------

    // Sorts ascending by the column; nothing when it already sorts so.
    void sort(const VLFileViewColumnConfig& column);
    // Shuffles the list, also when it was shuffled last.
    void sortRandomly();
    // After a load: sorts again by the current order, or with `reset` drops it and keeps the
    // loaded order.
    void refreshSorting(bool reset);
    const std::optional<VLSortDescriptor>& sortDescriptor() const { return sortDescriptor_; }

    // ---- Inline editing -------------------------------------------------------------------------

    // Ends an edit of the cell: writes its tag field or renames its file. True when the text was
    // taken (written, unchanged, or handed to the rename).
    bool textEdited(std::int64_t row, int identifier, const QString& text);
    // Writes one field of the record's file (none removes it) as the owner's undoable write of
    // that one file, "Set <column>", which follows the file where another program moved it and
    // refuses one whose place another listed file took. While another operation runs, the write
    // waits for its end. When it has ended the rows show what the files hold, and the panel the
    // selection (unless it holds new unsaved edits). A write that leaves the file as it was
    // (refused, stopped at its alert) gives the typed text back: the cell's editor opens again
    // with it (`typed`: the editor's text, cursor and selection), its row selected alone, in
    // place of an edit that followed it; the keys typed for that edit meanwhile go with it.
    void writeFieldEdit(const CVLMetaData& record, const QString& field,
                        const std::optional<QString>& value, int identifier,
                        std::optional<VLFileView::EditorText> typed = std::nullopt);
    // Renames the row's file to the typed name inside its folder, keeping its extension. A name
    // that is not given comes back into the cell's editor with `typed`.
    void renameFromCell(const CVLMetaData& record, const QString& name,
                        std::optional<VLHeldCellEdit> typed = std::nullopt);
    // Selects exactly the row and starts editing the cell (a view section) with its text
    // selected, scrolled into view.
    void editCell(int row, int section);
    // The next or previous visual position after or before `visual` whose column is shown and
    // editable; -1 when there is none.
    int nextEditableColumn(int visual) const;
    int previousEditableColumn(int visual) const;
    // Opens the selected file when "FileListDoubleClickAction" is "default".
    void openOnDoubleClick();
    // Whether a cell editor is open with a text other than its cell's: an edit not yet written.
    bool hasUnsavedCellEdit() const;
    // Takes such an edit out of its editor, which closes without writing it: a question that
    // takes the keyboard would otherwise end the edit by writing it. None without one.
    std::optional<VLHeldCellEdit> holdCellEdit();
    // Writes a held edit as Return would have (to the file of its row, or of the record it was
    // typed on when the row has left the list), then tells `ended` once every queued cell write
    // has ended: false when one of them (or the rename of a name cell) failed and the error was
    // shown; true otherwise.
    void writeCellEdit(const VLHeldCellEdit& edit, std::function<void(bool written)> ended);
    // Whether the held edit's file and column are in the list on show.
    bool canResumeCellEdit(const VLHeldCellEdit& edit) const;
    // Opens the cell's editor again with the held text, cursor and selection; when the row has
    // left the list, writes the text to its file instead.
    void resumeCellEdit(const VLHeldCellEdit& edit);
    // Whether a cell edit waits for the write before it to end (a double click's first click
    // started the write of the panel's edits, or Return or Tab ended a cell edit whose write
    // runs); it takes the keys typed meanwhile.
    bool hasWaitingCellEdit() const { return waitingCellEdit_.has_value(); }
    // Whether keys were typed for the waiting cell edit.
    bool hasTypingForWaitingCellEdit() const;
    // Whether the user types into a cell beside the write of the panel's edits that a click
    // began: a cell edit waits for it (with or without keys typed yet) or an editor is open while
    // it runs. Its alert then waits beside the window without the keyboard.
    bool isTypingBesideClickWrite() const;
    // Whether the control takes the keys or clicks of that typing: the list while the edit waits
    // (or moves on to the next cell), the cell's editor while it is open.
    bool holdsCellTyping(const QWidget& control) const;
    // Ends that typing as a click elsewhere ends it: its text goes to its file.
    void endCellTyping();

    // ---- Drag and drop
    // ---------------------------------------------------------------------------

    // The drag of the rows: the internal row type and the file URLs.
    QMimeData* dragMimeData(const VLRowSet& rows) const;
    // Whether a drop is taken, as the view proposes it: between rows (before `dropRow`, the row
    // count below the last) or onto the row `dropRow`; `fromThisList` when this list's table is
    // the drag's source. Ctrl (`add`) adds dropped files to the list.
    Qt::DropAction validateDrop(const QMimeData& data, std::int64_t dropRow, bool ontoRow,
                                bool fromThisList, bool add) const;
    bool acceptDrop(const QMimeData& data, std::int64_t dropRow, bool ontoRow, bool fromThisList,
                    bool add);

signals:
    // A sort has been shown (for callers and tests that wait for it).
    void sortDidFinish();
    // A cell's text that its write left unwritten could not come back into the cell's editor
    // (its row has left the list, the panel's edits could not be written, or another editor
    // holds typing of its own): the owner keeps it for Edit > Redo Typing.
    void cellTextNotGivenBack(const VLHeldCellEdit& edit);

private:
    friend class VLFileListSelectionModel;

    void observeNotifications();
    void metaValueDidChange(const VLNotification& notification);
    void fileListColumnsDidChange(const VLNotification& notification);
    void fileListRowSizeStyleDidChange(const VLNotification& notification);

    // Asked before a cell edit starts: the panel's edits are written first. While that write
    // runs (a double click's first click started it), or the write of a cell's text ended just
    // before, the edit waits for its end and opens then: a write that fails gives its text back
    // into its own cell's editor first.
    bool mayStartCellEdit(const QModelIndex& cell);
    // Opens the waiting cell edit once no operation runs, with the text typed meanwhile; not
    // when the write went back to files it left unwritten, or other rows were chosen.
    void openWaitingCellEdit();
    bool cellWritesPending() const { return cellWriteRunning_ || !cellWrites_.empty(); }
    // A cell's text that its write left unwritten comes back into the cell's editor.
    void giveBackCellText(const VLHeldCellEdit& edit);
    // Keeps the keys typed while a cell edit waits, each acting on its text as in the editor
    // (Ctrl+A selects it all, Backspace takes back a character); Return and Tab end the edit as in
    // the editor, Escape gives it up. No key acts on the rows meanwhile. False when none waits.
    bool takeTypedKey(const QKeyEvent& key);
    // Whether a key that may be a window's command key is typing for the waiting cell edit (Ctrl+A
    // selects its text rather than every row; Ctrl+S stays the window's).
    bool takesShortcutKey(const QKeyEvent& key) const;
    // Ends the waiting cell edit as its editor would end: its text, when keys changed it, is
    // written to its file once the writes before it have ended, and the editing moves as
    // `move` (a VLFileView::EditMove; -1: nowhere) says.
    void endWaitingCellEdit(int move);
    bool panelIsDirty() const;
    // After the write of the panel's edits that a selection change started has left files
    // unwritten: the files it was for are selected again and the panel shows the edits, dirty.
    void returnToUnsavedEdits(const VLUnsavedPanelEdits& unsaved);
    // The same, unless keys were typed meanwhile for a cell edit that waited for the write: the
    // edits then wait for the files left unwritten (as after Skip), and the cell edit opens.
    void keepUnsavedEdits(const VLUnsavedPanelEdits& unsaved);
    // Hands the selection to the owner, the panel (unless `showInPanel` is false) and the
    // preview, and updates the labels.
    void selectionDidChange(bool showInPanel = true);
    // After a sort or a filter run selected the files selected before (as far as they are still
    // shown): a panel with unsaved edits keeps them for those files, so that Save writes them;
    // otherwise as selectionDidChange.
    void reselectionDidChange();
    // The panel shows the selected files, unless it holds unsaved edits.
    void showSelectionInPanel();
    // Where the current row is among `rows` (ascending): the file the preview shows; 0 when the
    // current row is not one of them.
    std::size_t previewPosition(const VLRowSet& rows) const;
    void selectRowsQuietly(const VLRowSet& rows);
    // Shows the model's newest snapshot; the selection is cleared without writing the panel's
    // edits.
    void showNewestSnapshot();
    bool hasPreviousSelection() const;
    // The rows that hold the previously selected files in the list shown now, ascending.
    VLRowSet previousSelectedRows() const;
    // The totals of every row shown, counted once per state of the list.
    const VLTotals& shownTotals();
    void afterEmptySelection();
    void updateStatusLabel(const VLRowSet& rows);
    void updateSummaryLabel();

    void buildHeaderMenu();
    void configureSection(int identifier, const VLFileViewColumnConfig& column);
    void headerClicked(int section);
    void sectionMoved(int logical, int oldVisual, int newVisual);
    void setSortDescriptor(std::optional<VLSortDescriptor> descriptor);
    void sortFiles(std::optional<VLSortDescriptor> descriptor);
    void showSorted(std::shared_ptr<const VLModelSnapshot> sorted);

    // The open cell edit, when there is one.
    std::optional<VLHeldCellEdit> openCellEdit() const;
    std::optional<QModelIndex> cellOf(const VLHeldCellEdit& edit) const;
    // Ends the edit of the text on the record as textEdited() does.
    bool textEditedFor(const CVLMetaData& record, int identifier,
                       const VLFileView::EditorText& typed);
    void writeHeldText(const VLHeldCellEdit& edit);
    // A new showing of the list (a model reset) closes every editor without writing it. Before
    // it, an open cell edit is taken out with where the keyboard was; after it, once the rows
    // are selected again, it opens again on its file's row wherever that now is, or, when the
    // row has left the list, its text is written to its file. True when an editor is open again.
    void carryCellEditOverReset();
    bool reopenCarriedCellEdit();
    void moveEditing(const QModelIndex& from, int move);
    bool editField(const CVLMetaData& record, const VLFileViewColumnConfig& column,
                   const QString& field, const VLFileView::EditorText& typed, int identifier);
    // Starts the next cell write that waits, unless one runs; tries again a moment later while
    // another operation holds the lock.
    void startCellWrites();
    // Tells those waiting for the queued cell writes, once none runs or waits.
    void tellIfCellWritesEnded();
    void cellWriteDidEnd(const QUrl& url, int identifier);
    VLRowSet draggedRows(const QMimeData& data) const;

    VLMetadataService& service_;
    Preferences& preferences_;
    VLNotificationCenter& notifications_;
    VLFileViewControllerDelegate* delegate_ = nullptr;

    VLFileListTableModel* model_ = nullptr;
    VLFileListSelectionModel* selection_ = nullptr;
    VLFileView* fileView_ = nullptr;
    VLFileTableHeaderView* header_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* summaryLabel_ = nullptr;
    QMenu* headerMenu_ = nullptr;
    VLFileListSortQueue* sortQueue_ = nullptr;

    QFont fileViewFont_;
    qint64 rowSizeStyle_ = 2;
    int contextMenuSection_ = -1;
    std::optional<VLSortDescriptor> sortDescriptor_;
    // The files selected last, named by URL when the owner sets them, or kept as the selected
    // rows of the list shown then when the list takes them from its own selection: a URL per
    // file on every selection change would cost noticeably with thousands of rows selected.
    QList<QUrl> previousSelectedItemURLs_;
    std::shared_ptr<const VLModelSnapshot> previousSelectionSnapshot_;
    VLRowSet previousSelectedRows_;
    std::weak_ptr<const VLModelSnapshot> totalsSnapshot_;
    VLTotals shownTotals_;
    bool revertingMove_ = false;
    // Set when the write or rename of a cell edit fails.
    bool cellEditFailed_ = false;
    // Set when a filter run falls due, until the panel's edits have been handed to a write.
    bool commitBeforeFilter_ = false;
    // Set while a write of the panel's edits that the list started runs.
    bool panelWriteRunning_ = false;
    struct WaitingCellEdit {
        QUrl url;
        int identifier = 0;
        // The row's record when the edit began: the text goes to this file when the row has left
        // the list.
        CVLMetaData record;
        // The keys typed meanwhile, applied to the cell's text as its editor would apply them.
        std::shared_ptr<VLWaitingCellKeys> keys;
        // Whether it waits for the write of the panel's edits (which a click began).
        bool besideClickWrite = false;
    };
    std::optional<WaitingCellEdit> waitingCellEdit_;
    struct CarriedCellEdit {
        VLHeldCellEdit edit;
        // The control of the window that had the keyboard instead of the editor (the menu bar).
        QPointer<QWidget> keyboardElsewhere;
    };
    std::optional<CarriedCellEdit> carriedCellEdit_;
    struct CellWrite {
        CVLMetaData record;
        CVLMetaData edited;
        QString undoName;
        int identifier = 0;
        // What was typed, given back when the write leaves the file as it was.
        VLFileView::EditorText typed;
    };
    std::deque<CellWrite> cellWrites_;
    bool cellWriteRunning_ = false;
    bool cellWriteRetryPending_ = false;
    std::vector<std::function<void(bool written)>> cellWritesEnded_;
};
