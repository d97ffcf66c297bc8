#include "filelist/ui/vl_file_view_controller.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

#include "base/ui/vl_unseen_alert_keys.h"
#include "base/vl_bridge_qt.h"
#include "base/vl_path_key.h"
#include "commands/vl_undoable_command.h"
#include "covers/ui/vl_preview_panel.h"
#include "filelist/ui/vl_file_view.h"
#include "filelist/vl_file_list_sort_queue.h"
#include "filelist/vl_file_list_table_model.h"
#include "filelist/vl_file_view_controller_delegate.h"
#include "filelist/vl_file_view_pasteboard.h"
#include "platform/vl_error_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_notification_center.h"
#include "settings/preferences_keys.h"
#include "tagpanel/ui/vl_tag_panel_view_controller.h"

// Writes the tag panel's unsaved edits before every selection change the user makes; when they
// cannot be written the change is refused and the edits stay.
class VLFileListSelectionModel : public QItemSelectionModel {
public:
    VLFileListSelectionModel(QAbstractItemModel* model, VLFileViewController* controller)
        : QItemSelectionModel(model, controller), controller_(controller) {}

    void select(const QModelIndex& index, SelectionFlags command) override {
        select(QItemSelection(index, index), command);
    }
    void select(const QItemSelection& selection, SelectionFlags command) override {
        const auto selectRows = [&] { QItemSelectionModel::select(selection, command); };
        if (quiet || command == NoUpdate)
            selectRows();
        else
            controller_->commitThenSelect(selectRows);
    }

    // Set while the list itself selects rows: no commit, and no selection handling (the list
    // runs it itself).
    bool quiet = false;

private:
    VLFileViewController* controller_;
};

// The editor of a cell edit that waits to open, never shown: it starts with the cell's text all
// selected, as the editor opens, and takes the keys typed meanwhile as the editor would take them
// (Ctrl+A, Backspace, the arrows, Shift with them), so that the editor opens holding exactly what
// the same keys would have left in it.
class VLWaitingCellKeys : public QLineEdit {
public:
    explicit VLWaitingCellKeys(const QString& text) {
        setText(text);
        selectAll();
    }
    // Called directly, never sent: a key the editor leaves alone goes nowhere else.
    void take(const QKeyEvent& key) {
        QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat(),
                       key.count());
        keyPressEvent(&copy);
    }
    // Whether the editor takes the key before the window's command keys (Ctrl+A, Ctrl+V).
    bool takesShortcut(const QKeyEvent& key) {
        QKeyEvent probe(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.text(),
                        key.isAutoRepeat(), key.count());
        probe.ignore();
        QLineEdit::event(&probe);
        return probe.isAccepted();
    }
    VLFileView::EditorText editorText() const {
        VLFileView::EditorText held{text(), cursorPosition()};
        if (hasSelectedText()) {
            held.selectionStart = selectionStart();
            held.selectionLength = selectionLength();
        }
        return held;
    }
};

namespace {

QString preferenceKey(const char* key) {
    return QString::fromLatin1(key);
}

}  // namespace

VLFileViewController::VLFileViewController(VLMetadataService& service, Preferences& preferences,
                                           VLNotificationCenter& notifications, QWidget* parent)
    : QWidget(parent), service_(service), preferences_(preferences), notifications_(notifications) {
    setAccessibleName(tr("File list"));
    fileViewFont_ = QApplication::font();
    if (fileViewFont_.pointSizeF() > 1)
        fileViewFont_.setPointSizeF(fileViewFont_.pointSizeF() - 1);

    model_ = new VLFileListTableModel(service_.metaDataStore(), this);
    model_->resetToSnapshot(service_.snapshot());
    fileView_ = new VLFileView(this);
    header_ = new VLFileTableHeaderView(fileView_);
    header_->setSectionsMovable(true);
    header_->setSectionsClickable(true);
    header_->setHighlightSections(false);
    header_->setDelegate(this);
    fileView_->setHorizontalHeader(header_);
    // After setHorizontalHeader: it hands the header the table's own sorting flag (off, since the
    // model sorts), which would hide the indicator of the sorted column.
    header_->setSortIndicatorShown(true);
    fileView_->setFileModel(model_);
    selection_ = new VLFileListSelectionModel(model_, this);
    QItemSelectionModel* initial = fileView_->selectionModel();
    fileView_->setSelectionModel(selection_);
    delete initial;
    fileView_->setFont(fileViewFont_);

    statusLabel_ = new QLabel(this);
    statusLabel_->setAccessibleDescription(tr("Selected files"));
    summaryLabel_ = new QLabel(this);
    summaryLabel_->setAccessibleDescription(tr("Files in the list"));
    QFont labelFont = QApplication::font();
    if (labelFont.pointSizeF() > 1)
        labelFont.setPointSizeF(labelFont.pointSizeF() - 1);
    statusLabel_->setFont(labelFont);
    summaryLabel_->setFont(labelFont);

    auto* labels = new QHBoxLayout;
    labels->addWidget(statusLabel_);
    labels->addStretch();
    labels->addWidget(summaryLabel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fileView_);
    layout->addLayout(labels);

    sortQueue_ = new VLFileListSortQueue(service_, this);
    fileView_->setPreviewToggle([this] { togglePreview(); });
    // An edit of a cell writes the panel's edits first, as a selection change does: the cell's
    // write then cannot meet unsaved panel values that it makes stale.
    fileView_->setEditStartHandler(
        [this](const QModelIndex& cell) { return mayStartCellEdit(cell); });
    fileView_->setKeyHandler([this](const QKeyEvent& key) { return takeTypedKey(key); });
    fileView_->setShortcutKeyHandler(
        [this](const QKeyEvent& key) { return takesShortcutKey(key); });
    // So do the keys of that typing that an alert of the write kept from itself.
    vlunseenkeys::setTaker(this, [this](const QKeyEvent& key) { return takeTypedKey(key); });
    // The alert of the write a click began leaves the keyboard to the cell typed into meanwhile.
    // Nothing else in the window takes input meanwhile: a click elsewhere ends the cell edit.
    vlunseenkeys::setTypingBesideAlerts(
        this, {[this] { return isTypingBesideClickWrite(); },
               [this](const QWidget& control) { return holdsCellTyping(control); },
               [this] { endCellTyping(); }});
    model_->setCellEditor([this](std::int64_t row, int identifier, const QString& text) {
        return textEdited(row, identifier, text);
    });
    fileView_->setEditMoveHandler(
        [this](const QModelIndex& from, int move) { moveEditing(from, move); });
    fileView_->setDoubleClickHandler([this] { openOnDoubleClick(); });
    // The Delete key is Remove from List: the owner's command writes the typed edits first.
    fileView_->setRemoveRowsHandler([this] {
        if (delegate_)
            delegate_->performCommand(QStringLiteral("removeFile:"), std::nullopt);
        else
            removeFiles(selectedRows());
    });
    fileView_->setDropHandlers(
        {[this](const VLRowSet& rows) { return dragMimeData(rows); },
         [this](const QMimeData& data, std::int64_t row, bool onto, bool own, bool add) {
             return validateDrop(data, row, onto, own, add);
         },
         [this](const QMimeData& data, std::int64_t row, bool onto, bool own, bool add) {
             return acceptDrop(data, row, onto, own, add);
         }});

    connect(header_, &QHeaderView::sectionClicked, this, &VLFileViewController::headerClicked);
    connect(header_, &QHeaderView::sectionMoved, this, &VLFileViewController::sectionMoved);
    connect(header_, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // Hiding a section reports a width of 0 before the header counts it as hidden; the
        // column keeps the width it had.
        if (section > 0 && size > 0 && !header_->isSectionHidden(section))
            model_->setColumnWidth(VLFileListTableModel::identifierOf(section), size);
    });
    connect(selection_, &QItemSelectionModel::selectionChanged, this, [this] {
        if (!selection_->quiet)
            selectionDidChange();
    });
    // The keyboard moves the current row after the selection (Shift+arrow extends the selection
    // first); the preview then shows the file of the new current row.
    connect(selection_, &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                const VLRowSet rows = selectedRows();
                if (VLPreviewPanel::sharedIsVisible() && rows.contains(current.row()))
                    VLPreviewPanel::shared().showItem(previewPosition(rows));
            });

    buildColumns(preferences_.loadColumns());
    applyRowSizeStyle(preferences_.fileListRowSizeStyle());
    const VLSortDescriptor stored = preferences_.fileListSortDescriptor();
    if (stored.key) {
        setSortDescriptor(stored);
        sortFiles(stored);
    }
    updateStatusLabel(selectedRows());
    updateSummaryLabel();
    observeNotifications();
}

VLFileViewController::~VLFileViewController() {
    // An editor still open commits when the view goes, after this object has gone: its text is
    // dropped.
    model_->setCellEditor({});
    fileView_->setEditMoveHandler({});
    fileView_->setEditStartHandler({});
    fileView_->setKeyHandler({});
    storeColumns();
}

void VLFileViewController::setDelegate(VLFileViewControllerDelegate* delegate) {
    delegate_ = delegate;
    fileView_->setOwner(delegate);
}

// ---- Notifications -----------------------------------------------------------------------------

void VLFileViewController::observeNotifications() {
    notifications_.addObserver(
        QString::fromLatin1(VLMetadataValueDidChangeNotification), this,
        [this](const VLNotification& notification) { metaValueDidChange(notification); });
    notifications_.addObserver(QString::fromLatin1(VLMetadataFilteredFilesNotification), this,
                               [this](const VLNotification&) { reloadFileListFromFilter(); });
    notifications_.addObserver(
        QString::fromLatin1(VLFileListColumnsDidChangeNotification), this,
        [this](const VLNotification& notification) { fileListColumnsDidChange(notification); });
    notifications_.addObserver(QString::fromLatin1(VLFileListRowSizeStyleDidChangeNotification),
                               this, [this](const VLNotification& notification) {
                                   fileListRowSizeStyleDidChange(notification);
                               });
}

void VLFileViewController::metaValueDidChange(const VLNotification& notification) {
    if (notification.object == this) {
        const QVariant url = notification.userInfo.value(QStringLiteral("fileURL"));
        const QVariant columnId = notification.userInfo.value(QStringLiteral("columnId"));
        bool isNumber = false;
        const int identifier = columnId.toString().toInt(&isNumber);
        if (url.typeId() == QMetaType::QUrl && columnId.typeId() == QMetaType::QString &&
            isNumber && model_->column(identifier)) {
            const std::optional<std::int64_t> row = model_->rowOfURL(url.toUrl());
            const std::optional<std::int64_t> serviceRow =
                service_.index(url.toUrl().toLocalFile());
            const std::optional<CVLMetaData> fresh =
                serviceRow ? service_.meta(*serviceRow) : std::nullopt;
            if (row && fresh && model_->replaceRecord(*row, *fresh)) {
                model_->invalidateCell(*row, identifier);
                // Another row that names the same file (a link to it) shows the edit too.
                model_->takeReplacedRecords(service_.snapshot());
                return;
            }
        }
    }
    reloadFileList();
}

void VLFileViewController::fileListColumnsDidChange(const VLNotification& notification) {
    const std::optional<VLColumnsChange> change = columnsChangeFromUserInfo(notification.userInfo);
    if (!change)
        return;
    if (change->action != FileListColumnsDidChangeAction::info) {
        buildColumns(change->columns);
        return;
    }
    if (change->columnID < 0 || change->columnID >= change->columns.size())
        return;
    const VLFileViewColumnConfig& column = change->columns[change->columnID];
    // The position counts in the table's order, which a user's drag may have made differ from
    // the identifiers: the column shown at that position is the one that changed.
    const int position = int(change->columnID) + 1;
    const int section = position < header_->count() ? header_->logicalIndex(position) : -1;
    const int identifier =
        section > 0 ? VLFileListTableModel::identifierOf(section) : int(model_->columns().size());
    model_->replaceColumn(identifier, column);
    configureSection(identifier, column);
    buildHeaderMenu();
    header_->viewport()->update();
}

void VLFileViewController::fileListRowSizeStyleDidChange(const VLNotification& notification) {
    const std::optional<qint64> style =
        integerOfVariant(notification.userInfo.value(QStringLiteral("style")));
    if (!style)
        return;
    applyRowSizeStyle(*style);
    preferences_.setValue(preferenceKey(vlprefkey::fileListRowSizeStyle), *style);
    fileView_->viewport()->update();
}

// ---- Selection ---------------------------------------------------------------------------------

// What a write of the panel's edits keeps for the panel in case it leaves files unwritten: the
// edits, the files they were for, and the pending cover settings the write clears.
struct VLUnsavedPanelEdits {
    VLTagPanelEdits edits;
    QList<QUrl> urls;
    VLCoverSettings coverSettings;
};

bool VLFileViewController::panelIsDirty() const {
    VLTagPanelViewController* panel = delegate_ ? delegate_->tagPanelViewController() : nullptr;
    return panel && panel->isDirty();
}

bool VLFileViewController::commitPendingTagPanelEdits(
    std::function<void(bool wroteEveryFile)> then) {
    if (!panelIsDirty())
        return true;
    VLTagPanelViewController* panel = delegate_->tagPanelViewController();
    const VLRowSet rows = selectedRows();
    auto unsaved = std::make_shared<VLUnsavedPanelEdits>();
    unsaved->edits = panel->makeEditedMeta();
    unsaved->urls = model_->urls(rows);
    unsaved->coverSettings = service_.pendingCoverSettings();
    QPointer<VLFileViewController> self(this);
    const auto ended = [self, unsaved, then = std::move(then)](bool wroteEveryFile) {
        if (self) {
            self->panelWriteRunning_ = false;
            if (!wroteEveryFile)
                self->keepUnsavedEdits(*unsaved);
        }
        if (then)
            then(wroteEveryFile);
    };
    panelWriteRunning_ = true;
    if (!delegate_->writePendingEdits(rows, unsaved->edits.meta, unsaved->edits.mergeCovers,
                                      ended)) {
        panelWriteRunning_ = false;
        return false;
    }
    panel->setDirty(false);
    // Edits for no listed file need no write; a write holds the lock until it has ended.
    if (!delegate_->operationLock().isTaken())
        panelWriteRunning_ = false;
    return true;
}

bool VLFileViewController::mayStartCellEdit(const QModelIndex& cell) {
    if (!commitPendingTagPanelEdits())
        return false;
    const bool panelWriteRuns = panelWriteRunning_ && delegate_->operationLock().isTaken();
    if (!panelWriteRuns && !cellWritesPending())
        return true;
    const QList<QUrl> urls = model_->urls({cell.row()});
    const std::optional<CVLMetaData> record = model_->meta(cell.row());
    if (urls.isEmpty() || !record)
        return false;
    const bool waited = waitingCellEdit_.has_value();
    waitingCellEdit_ = WaitingCellEdit{
        urls.front(), VLFileListTableModel::identifierOf(cell.column()), *record,
        std::make_shared<VLWaitingCellKeys>(cell.data(Qt::EditRole).toString()), panelWriteRuns};
    if (!waited)
        QTimer::singleShot(50, this, [this] { openWaitingCellEdit(); });
    return false;
}

void VLFileViewController::openWaitingCellEdit() {
    if (!waitingCellEdit_)
        return;
    if ((delegate_ && delegate_->operationLock().isTaken()) || cellWritesPending()) {
        QTimer::singleShot(50, this, [this] { openWaitingCellEdit(); });
        return;
    }
    const WaitingCellEdit waiting = *std::exchange(waitingCellEdit_, std::nullopt);
    const std::optional<std::int64_t> row = model_->rowOfURL(waiting.url);
    if (!row || selectedRows() != VLRowSet{*row}) {
        // Other rows were chosen meanwhile: the typed text goes to its file, as a click
        // elsewhere ends an open editor.
        if (waiting.keys->isModified())
            textEditedFor(row ? model_->meta(*row).value_or(waiting.record) : waiting.record,
                          waiting.identifier, waiting.keys->editorText());
        return;
    }
    const int section = VLFileListTableModel::sectionOf(waiting.identifier);
    editCell(int(*row), section);
    // The editor holds what the keys typed meanwhile made of the cell's text, as it would have
    // had it been open.
    if (waiting.keys->isModified() && fileView_->isEditing())
        fileView_->editWithText(model_->index(int(*row), section), waiting.keys->editorText());
}

bool VLFileViewController::hasTypingForWaitingCellEdit() const {
    return waitingCellEdit_ && waitingCellEdit_->keys->isModified();
}

bool VLFileViewController::isTypingBesideClickWrite() const {
    if (waitingCellEdit_)
        return waitingCellEdit_->besideClickWrite;
    return (fileView_->isEditing() || fileView_->isEditMovePending()) && panelWriteRunning_ &&
           delegate_ && delegate_->operationLock().isTaken();
}

bool VLFileViewController::holdsCellTyping(const QWidget& control) const {
    // The list takes the keys of an edit that waits; an open editor its keys and clicks.
    if (waitingCellEdit_ || fileView_->isEditMovePending())
        return &control == fileView_;
    const QWidget* editor = fileView_->openEditor();
    return editor && (&control == editor || editor->isAncestorOf(&control));
}

void VLFileViewController::endCellTyping() {
    if (waitingCellEdit_)
        endWaitingCellEdit(-1);
    else
        fileView_->endEdit();
}

bool VLFileViewController::takeTypedKey(const QKeyEvent& key) {
    if (!waitingCellEdit_)
        return false;
    // The text goes to the editor once it opens; no other key acts on the rows meanwhile (Delete
    // would take them out of the list, an arrow select another).
    const bool shift = key.modifiers() & Qt::ShiftModifier;
    switch (key.key()) {
        case Qt::Key_Escape:
            waitingCellEdit_.reset();  // the edit is given up, as Escape ends an open one
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            endWaitingCellEdit(shift ? VLFileView::editUp : VLFileView::editDown);
            break;
        case Qt::Key_Tab:
            endWaitingCellEdit(VLFileView::editNext);
            break;
        case Qt::Key_Backtab:
            endWaitingCellEdit(VLFileView::editPrevious);
            break;
        default:
            waitingCellEdit_->keys->take(key);
    }
    return true;
}

bool VLFileViewController::takesShortcutKey(const QKeyEvent& key) const {
    if (!waitingCellEdit_)
        return false;
    constexpr Qt::KeyboardModifiers commandModifiers =
        Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return !(key.modifiers() & commandModifiers) || waitingCellEdit_->keys->takesShortcut(key);
}

void VLFileViewController::endWaitingCellEdit(int move) {
    if (!waitingCellEdit_)
        return;
    const WaitingCellEdit waiting = *std::exchange(waitingCellEdit_, std::nullopt);
    const std::optional<std::int64_t> row = model_->rowOfURL(waiting.url);
    if (waiting.keys->isModified()) {
        // Queued behind the write that runs, as the text of an editor that ends is.
        textEditedFor(row ? model_->meta(*row).value_or(waiting.record) : waiting.record,
                      waiting.identifier, waiting.keys->editorText());
    }
    if (row && move >= 0)
        moveEditing(model_->index(int(*row), VLFileListTableModel::sectionOf(waiting.identifier)),
                    move);
}

void VLFileViewController::keepUnsavedEdits(const VLUnsavedPanelEdits& unsaved) {
    // The user went on to type into a cell that waited for this write: the edits wait for the
    // files the write left unwritten, as after Skip, and the typing goes on in the cell.
    if (hasTypingForWaitingCellEdit() && delegate_ &&
        delegate_->keepEditsForUnwrittenFiles(unsaved.edits.meta, unsaved.edits.mergeCovers,
                                              unsaved.urls, unsaved.coverSettings)) {
        openWaitingCellEdit();
        return;
    }
    returnToUnsavedEdits(unsaved);
}

void VLFileViewController::giveBackCellText(const VLHeldCellEdit& edit) {
    // The edit that followed (Return's or Tab's move, a double click) gives way, with the keys
    // typed for it: the user is taken back to the text that was not written.
    waitingCellEdit_.reset();
    const std::optional<QModelIndex> cell = cellOf(edit);
    // Typing of another editor's own (one opened again meanwhile) stays; the text then waits for
    // Edit > Redo Typing, as it does when its row has left the list.
    if (cell && !hasUnsavedCellEdit()) {
        fileView_->cancelEdit();
        // Its row alone is selected, unless that would write the panel's edits (which a write
        // left unwritten too): the editor then opens over the selection, as a held edit does.
        if (!panelIsDirty())
            selectFiles({cell->row()});
        fileView_->editWithText(*cell, edit.editor);
        if (fileView_->isEditing())
            return;
    }
    emit cellTextNotGivenBack(edit);
}

bool VLFileViewController::prepareForFilter(bool firstAsk) {
    if (firstAsk)
        commitBeforeFilter_ = true;
    if (delegate_ && delegate_->operationLock().isTaken())
        return false;
    if (!std::exchange(commitBeforeFilter_, false) || !panelIsDirty())
        return true;
    // Once started, the write holds the lock until it has ended. One that could not start (the
    // owner has no window) leaves the edits unsaved in the panel, which the filter's reselection
    // keeps.
    return !commitPendingTagPanelEdits();
}

void VLFileViewController::returnToUnsavedEdits(const VLUnsavedPanelEdits& unsaved) {
    VLTagPanelViewController* panel = delegate_ ? delegate_->tagPanelViewController() : nullptr;
    // Edits made meanwhile to the files selected now are newer: they stay where they are.
    if (!panel || panel->isDirty())
        return;
    const VLRowSet rows = model_->rowsOfURLs(unsaved.urls);
    if (rows.empty())
        return;  // the files have left the list
    selectRowsQuietly(rows);
    if (selection_->currentIndex().isValid())
        fileView_->scrollTo(selection_->currentIndex());
    selectionDidChange();
    service_.setCommonCoverType(unsaved.coverSettings.type);
    service_.setCommonCoverDescription(unsaved.coverSettings.description);
    service_.setCommonCoverAdjustAction(unsaved.coverSettings.adjustAction);
    panel->showUnsavedEdits(model_->metas(rows), unsaved.edits);
}

VLRowSet VLFileViewController::selectedRows() const {
    VLRowSet rows;
    for (const QItemSelectionRange& range : selection_->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) rows.insert(row);
    }
    return rows;
}

void VLFileViewController::selectRowsQuietly(const VLRowSet& rows) {
    QItemSelection selection;
    const int lastColumn = model_->columnCount() - 1;
    std::optional<std::int64_t> last;
    for (auto row = rows.begin(); row != rows.end();) {
        if (*row < 0 || *row >= model_->count()) {
            ++row;
            continue;
        }
        // One range per run of consecutive rows.
        const std::int64_t first = *row;
        std::int64_t end = first;
        while (++row != rows.end() && *row == end + 1 && *row < model_->count()) ++end;
        selection.select(model_->index(int(first), 0), model_->index(int(end), lastColumn));
        last = end;
    }
    selection_->quiet = true;
    selection_->select(selection, QItemSelectionModel::ClearAndSelect);
    if (last)
        selection_->setCurrentIndex(model_->index(int(*last), 0), QItemSelectionModel::NoUpdate);
    selection_->quiet = false;
}

bool VLFileViewController::commitThenSelect(const std::function<void()>& select) {
    const bool committing = panelIsDirty();
    const VLRowSet before = selectedRows();
    if (!commitPendingTagPanelEdits())
        return false;
    select();
    // A click elsewhere ends a cell edit that waits, as it ends an open editor.
    if (waitingCellEdit_) {
        const std::optional<std::int64_t> row = model_->rowOfURL(waitingCellEdit_->url);
        if (!row || selectedRows() != VLRowSet{*row})
            endWaitingCellEdit(-1);
    }
    // A commit that started no write left the edits waiting for the files a save skipped; where
    // the selection stays on them (a click on the selected row), the panel shows them again, for
    // Save, as when they are selected anew.
    if (committing && selectedRows() == before && !panelIsDirty() &&
        !delegate_->operationLock().isTaken())
        delegate_->selectionShownInPanel();
    return true;
}

bool VLFileViewController::selectFiles(const VLRowSet& rows) {
    const VLRowSet before = selectedRows();
    if (!commitThenSelect([&] { selectRowsQuietly(rows); }))
        return false;
    if (selectedRows() == before)
        return false;
    selectionDidChange();
    return true;
}

int VLFileViewController::selectedRow() const {
    const VLRowSet rows = selectedRows();
    if (rows.empty())
        return -1;
    const QModelIndex current = selection_->currentIndex();
    if (current.isValid() && rows.contains(current.row()))
        return current.row();
    return int(*rows.rbegin());
}

bool VLFileViewController::canSelectNextFile() const {
    if (model_->count() == 0)
        return false;
    return selectedRow() != int(model_->count()) - 1;
}

QList<QUrl> VLFileViewController::previousSelectedItemURLs() const {
    if (!previousSelectionSnapshot_)
        return previousSelectedItemURLs_;
    QList<QUrl> urls;
    for (const std::int64_t row : previousSelectedRows_) {
        if (const std::optional<CVLMetaData> meta = previousSelectionSnapshot_->visibleMeta(row))
            urls.append(QUrl::fromLocalFile(vlbridge::infoGetFilepath(*meta)));
    }
    return urls;
}

void VLFileViewController::setPreviousSelectedItemURLs(const QList<QUrl>& urls) {
    previousSelectedItemURLs_ = urls;
    previousSelectionSnapshot_.reset();
    previousSelectedRows_.clear();
}

bool VLFileViewController::hasPreviousSelection() const {
    return previousSelectionSnapshot_ ? !previousSelectedRows_.empty()
                                      : !previousSelectedItemURLs_.isEmpty();
}

VLRowSet VLFileViewController::previousSelectedRows() const {
    if (!previousSelectionSnapshot_)
        return model_->rowsOfURLs(previousSelectedItemURLs_);
    const std::shared_ptr<const VLModelSnapshot>& shown = model_->snapshot();
    if (shown == previousSelectionSnapshot_)
        return previousSelectedRows_;
    // The same files in the new list, found by path as a URL would find them.
    const auto& index = shown->visibleIndex();
    VLRowSet rows;
    for (const std::int64_t row : previousSelectedRows_) {
        const std::optional<CVLMetaData> meta = previousSelectionSnapshot_->visibleMeta(row);
        if (!meta)
            continue;
        const auto found = index.constFind(vlpath::key(vlbridge::infoGetFilepath(*meta)));
        if (found != index.cend())
            rows.insert(found.value());
    }
    return rows;
}

void VLFileViewController::selectionDidChange(bool showInPanel) {
    const VLRowSet rows = selectedRows();
    updateStatusLabel(rows);
    updateSummaryLabel();
    previousSelectedItemURLs_.clear();
    previousSelectedRows_ = rows;
    previousSelectionSnapshot_ = rows.empty() ? nullptr : model_->snapshot();
    std::vector<CVLMetaData> records = model_->metas(rows);
    if (delegate_) {
        delegate_->setSelectedItemIndexes(rows);
        VLTagPanelViewController* panel = delegate_->tagPanelViewController();
        if (panel && showInPanel) {
            panel->mergedMeta(records);
            delegate_->selectionShownInPanel();
        }
    }
    // The preview follows the selection while it is shown.
    if (VLPreviewPanel::sharedIsVisible() && !records.empty())
        VLPreviewPanel::shared().showAudioFiles(std::move(records), service_.metaDataStore(),
                                                previewPosition(rows));
}

void VLFileViewController::reselectionDidChange() {
    // The panel's edits are for these files, and it shows their records already.
    selectionDidChange(!panelIsDirty() || !selection_->hasSelection());
}

void VLFileViewController::showSelectionInPanel() {
    if (delegate_ && !panelIsDirty()) {
        if (VLTagPanelViewController* panel = delegate_->tagPanelViewController())
            panel->mergedMeta(model_->metas(selectedRows()));
    }
}

std::size_t VLFileViewController::previewPosition(const VLRowSet& rows) const {
    const QModelIndex current = selection_->currentIndex();
    if (!current.isValid())
        return 0;
    const auto found = rows.find(current.row());
    return found == rows.end() ? 0 : std::size_t(std::distance(rows.begin(), found));
}

void VLFileViewController::togglePreview() {
    if (VLPreviewPanel::sharedIsVisible()) {
        VLPreviewPanel::shared().hide();
        return;
    }
    const VLRowSet rows = selectedRows();
    std::vector<CVLMetaData> records = model_->metas(rows);
    if (records.empty())
        return;
    VLPreviewPanel::shared().showAudioFiles(std::move(records), service_.metaDataStore(),
                                            previewPosition(rows));
    VLPreviewPanel::shared().toggle();
}

void VLFileViewController::afterEmptySelection() {
    QTimer::singleShot(0, this, [this] {
        selectionDidChange();
        // A cell edit open again keeps the keyboard.
        if (!fileView_->isEditing())
            fileView_->setFocus();
    });
}

// ---- Labels ------------------------------------------------------------------------------------

const VLTotals& VLFileViewController::shownTotals() {
    const std::shared_ptr<const VLModelSnapshot>& shown = model_->snapshot();
    if (totalsSnapshot_.lock() != shown) {
        shownTotals_ = totalsOf(shown->visible());
        totalsSnapshot_ = shown;
    }
    return shownTotals_;
}

void VLFileViewController::updateStatusLabel(const VLRowSet& rows) {
    if (model_->snapshot()->metadatas.empty()) {
        statusLabel_->clear();
        return;
    }
    const auto count = std::int64_t(rows.size());
    // Every row selected (rows are always rows of the list shown): the list's own totals.
    const VLTotals totals =
        count == model_->count() ? shownTotals() : totalsOf(model_->metas(rows));
    statusLabel_->setText(countSummaryText(count, count, totals));
}

void VLFileViewController::updateSummaryLabel() {
    const VLModelSnapshot& shown = *model_->snapshot();
    if (shown.metadatas.empty()) {
        summaryLabel_->clear();
        return;
    }
    summaryLabel_->setText(countSummaryText(std::int64_t(shown.visible().size()),
                                            std::int64_t(shown.metadatas.size()), shownTotals()));
}

// ---- Reloads -----------------------------------------------------------------------------------

void VLFileViewController::showNewestSnapshot() {
    // The caller opens the edit again once it has selected the rows again.
    carryCellEditOverReset();
    // The reset clears the selection, which the caller then selects again: the panel's edits
    // stay with it and are not written to the rows the reset takes away.
    selection_->quiet = true;
    model_->resetToSnapshot(service_.snapshot());
    selection_->quiet = false;
}

void VLFileViewController::reloadFileList() {
    const VLRowSet rows = selectedRows();
    const std::shared_ptr<const VLModelSnapshot> shown = model_->snapshot();
    showNewestSnapshot();
    // A sort that ran meanwhile (while a cell's write ran, say) moved the selected files.
    selectRowsQuietly(rowsHoldingSameFiles(*shown, *model_->snapshot(), rows));
    if (selectedRows().empty())
        afterEmptySelection();
    else
        selectionDidChange();
    reopenCarriedCellEdit();
}

void VLFileViewController::reloadFileListFromFilter() {
    showNewestSnapshot();
    if (hasPreviousSelection())
        selectRowsQuietly(previousSelectedRows());
    reselectionDidChange();
    reopenCarriedCellEdit();
}

void VLFileViewController::reloadRows(const VLRowSet& rows) {
    // The model may hold new records for the rows (a file or folder renamed or moved): they are
    // shown now unless the list was also reordered, whose reset shows them. A list that lost a
    // row (its file was replaced by another listed one) is shown anew, lest a row stand for a
    // record the model no longer holds.
    const std::shared_ptr<const VLModelSnapshot> snapshot = service_.snapshot();
    if (!model_->takeReplacedRecords(snapshot)) {
        if (std::int64_t(snapshot->visible().size()) != model_->count())
            reloadFileList();
        return;
    }
    model_->invalidateRows(rows, false);
}

void VLFileViewController::reloadRowsWithCovers(const VLRowSet& rows) {
    model_->invalidateRows(rows, true);
}

void VLFileViewController::removeFiles(const VLRowSet& rows) {
    if (rows.empty())
        return;
    VLRowSet modelRows = rows;
    if (service_.generation() != model_->snapshot()->generation) {
        // The model changed since the list was shown: name the files, not the rows.
        QStringList paths;
        for (const CVLMetaData& meta : model_->metas(rows))
            paths.append(vlbridge::infoGetFilepath(meta));
        modelRows = service_.indexes(paths);
    }
    service_.removeMetas(modelRows);
    showNewestSnapshot();
    const std::int64_t first = *rows.begin();
    if (first < model_->count()) {
        selectRowsQuietly({first});
        selectionDidChange();
    } else {
        afterEmptySelection();
    }
    reopenCarriedCellEdit();
}

// ---- Columns -----------------------------------------------------------------------------------

void VLFileViewController::buildColumns(const QList<VLFileViewColumnConfig>& columns) {
    // The columns are numbered anew, which closes an open editor: its text is written first, to
    // the field of the column it was typed in.
    if (std::optional<VLHeldCellEdit> open = openCellEdit()) {
        fileView_->cancelEdit();
        writeHeldText(*open);
    }
    model_->setColumns(columns);
    // Identifiers are renumbered: every section goes back to its own place.
    revertingMove_ = true;
    for (int section = 0; section < header_->count(); ++section) {
        if (header_->visualIndex(section) != section)
            header_->moveSection(header_->visualIndex(section), section);
    }
    revertingMove_ = false;
    header_->setSectionHidden(0, false);
    header_->resizeSection(0, model_->thumbnailSide() + 8);
    for (int identifier = 0; identifier < columns.size(); ++identifier)
        configureSection(identifier, columns[identifier]);
    buildHeaderMenu();
}

void VLFileViewController::configureSection(int identifier, const VLFileViewColumnConfig& column) {
    const int section = VLFileListTableModel::sectionOf(identifier);
    if (section >= header_->count())
        return;
    // A stored width below the header's minimum (0 in damaged settings) would leave an active
    // column too narrow to see or to grab.
    const int width = int(std::clamp<qint64>(column.width, header_->minimumSectionSize(), 100000));
    header_->setSectionHidden(section, false);
    header_->resizeSection(section, width);
    header_->setSectionHidden(section, !column.isActive);
    model_->setColumnWidth(identifier, width);
    model_->setColumnActive(identifier, column.isActive);
}

QList<VLFileViewColumnConfig> VLFileViewController::columnsInTableOrder() const {
    QList<VLFileViewColumnConfig> columns;
    for (int visual = 0; visual < header_->count(); ++visual) {
        const int section = header_->logicalIndex(visual);
        if (const VLFileViewColumnConfig* column =
                model_->column(VLFileListTableModel::identifierOf(section)))
            columns.append(*column);
    }
    return columns;
}

void VLFileViewController::storeColumns() {
    preferences_.saveColumns(columnsInTableOrder());
}

void VLFileViewController::buildHeaderMenu() {
    delete headerMenu_;
    headerMenu_ = new QMenu(this);
    headerMenu_->setAccessibleName(tr("Columns"));
    QAction* autoSize = headerMenu_->addAction(tr("Auto Size Column"));
    autoSize->setObjectName(QStringLiteral("autoSizeColumn"));
    connect(autoSize, &QAction::triggered, this, &VLFileViewController::autoSizeContextColumn);
    QAction* autoSizeAll = headerMenu_->addAction(tr("Auto Size All Columns"));
    autoSizeAll->setObjectName(QStringLiteral("autoSizeColumns"));
    connect(autoSizeAll, &QAction::triggered, this, &VLFileViewController::autoSizeAllColumns);
    headerMenu_->addSeparator();
    for (int visual = 1; visual < header_->count(); ++visual) {
        const int identifier = VLFileListTableModel::identifierOf(header_->logicalIndex(visual));
        const VLFileViewColumnConfig* column = model_->column(identifier);
        if (!column)
            continue;
        QAction* item = headerMenu_->addAction(column->name);
        item->setCheckable(true);
        item->setChecked(column->isActive);
        item->setData(QString::number(identifier));
        connect(item, &QAction::triggered, this, [this, identifier] { toggleColumn(identifier); });
    }
    header_->setHeaderMenu(headerMenu_);
}

void VLFileViewController::updateHeaderMenu(QMenu* menu, int section) {
    contextMenuSection_ = section;
    for (QAction* item : menu->actions()) {
        if (item->data().typeId() != QMetaType::QString)
            continue;
        bool isNumber = false;
        const int identifier = item->data().toString().toInt(&isNumber);
        if (const VLFileViewColumnConfig* column = isNumber ? model_->column(identifier) : nullptr)
            item->setChecked(column->isActive);
    }
}

void VLFileViewController::toggleColumn(int identifier) {
    const VLFileViewColumnConfig* column = model_->column(identifier);
    if (!column)
        return;
    const bool active = !column->isActive;
    model_->setColumnActive(identifier, active);
    header_->setSectionHidden(VLFileListTableModel::sectionOf(identifier), !active);
    storeColumns();
}

void VLFileViewController::autoSizeContextColumn() {
    if (contextMenuSection_ >= 0)
        autoSizeColumn(contextMenuSection_);
    contextMenuSection_ = -1;
}

void VLFileViewController::autoSizeAllColumns() {
    for (int section = 0; section < header_->count(); ++section) autoSizeColumn(section);
}

void VLFileViewController::autoSizeColumn(int section) {
    if (section < 0 || section >= header_->count())
        return;
    int width = header_->naturalWidth(section);
    const int identifier = VLFileListTableModel::identifierOf(section);
    if (section > 0 && model_->column(identifier)) {
        const QFontMetrics metrics(fileViewFont_);
        // The cell's text margins on both sides.
        const int margins = 2 * (fileView_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        for (const std::int64_t row : model_->rowsToMeasure(identifier))
            width = std::max(
                width, metrics.horizontalAdvance(model_->cellValue(row, identifier)) + margins);
    }
    width += 8;
    if (section > 0)
        model_->setColumnWidth(identifier, width);
    header_->resizeSection(section, width);
}

void VLFileViewController::sectionMoved(int section, int oldVisual, int newVisual) {
    if (revertingMove_)
        return;
    if (section == 0 || newVisual == 0) {
        // The cover column stays first.
        revertingMove_ = true;
        header_->moveSection(newVisual, oldVisual);
        revertingMove_ = false;
        return;
    }
    storeColumns();
    buildHeaderMenu();
}

void VLFileViewController::applyRowSizeStyle(qint64 style) {
    rowSizeStyle_ = style;
    const std::optional<VLRowSizeMetrics> metrics = rowSizeMetrics(style);
    if (!metrics)
        return;
    QHeaderView* rows = fileView_->verticalHeader();
    if (metrics->rowHeight) {
        rows->setMinimumSectionSize(std::min(rows->minimumSectionSize(), *metrics->rowHeight));
        rows->setDefaultSectionSize(*metrics->rowHeight);
    } else {
        rows->resetDefaultSectionSize();
    }
    if (metrics->fontSizeStep) {
        fileViewFont_ = QApplication::font();
        fileViewFont_.setPointSizeF(QApplication::font().pointSizeF() + *metrics->fontSizeStep);
        fileView_->setFont(fileViewFont_);
    }
    model_->setThumbnailSide(metrics->thumbnailSide);
    fileView_->setIconSize(QSize(metrics->thumbnailSide, metrics->thumbnailSide));
}

// ---- Sorting -----------------------------------------------------------------------------------

void VLFileViewController::headerClicked(int section) {
    const VLFileViewColumnConfig* column =
        model_->column(VLFileListTableModel::identifierOf(section));
    if (section <= 0 || !column)
        return;
    const QString key = sortKey(*column);
    const bool ascending =
        !(sortDescriptor_ && sortDescriptor_->key == key && sortDescriptor_->ascending);
    const VLSortDescriptor descriptor{key, ascending};
    setSortDescriptor(descriptor);
    sortFiles(descriptor);
}

void VLFileViewController::sort(const VLFileViewColumnConfig& column) {
    const VLSortDescriptor descriptor{sortKey(column), true};
    if (sortDescriptor_ == descriptor)
        return;
    setSortDescriptor(descriptor);
    sortFiles(descriptor);
}

void VLFileViewController::sortRandomly() {
    const VLSortDescriptor descriptor{VLMetadataService::randomizeSortKey(), true};
    setSortDescriptor(descriptor);
    sortFiles(descriptor);
}

void VLFileViewController::refreshSorting(bool reset) {
    if (reset) {
        setSortDescriptor(std::nullopt);
        sortFiles(std::nullopt);
        return;
    }
    sortFiles(sortDescriptor_);
}

void VLFileViewController::setSortDescriptor(std::optional<VLSortDescriptor> descriptor) {
    sortDescriptor_ = std::move(descriptor);
    int shown = -1;
    if (sortDescriptor_ && sortDescriptor_->key) {
        for (int identifier = 0; identifier < model_->columns().size(); ++identifier) {
            if (sortKey(model_->columns()[identifier]) == *sortDescriptor_->key) {
                shown = VLFileListTableModel::sectionOf(identifier);
                break;
            }
        }
    }
    header_->setSortIndicator(shown, sortDescriptor_ && !sortDescriptor_->ascending
                                         ? Qt::DescendingOrder
                                         : Qt::AscendingOrder);
}

void VLFileViewController::sortFiles(std::optional<VLSortDescriptor> descriptor) {
    // An empty order (after a reset) stores nothing: the previous key stays stored.
    if (descriptor && descriptor->key)
        preferences_.setFileListSortDescriptor(*descriptor);
    sortQueue_->sort(
        descriptor.value_or(VLSortDescriptor{}),
        [this](std::shared_ptr<const VLModelSnapshot> sorted) { showSorted(std::move(sorted)); });
}

void VLFileViewController::showSorted(std::shared_ptr<const VLModelSnapshot>) {
    // The newest state: a load or filter may have followed the sort.
    showNewestSnapshot();
    if (hasPreviousSelection())
        selectRowsQuietly(previousSelectedRows());
    if (!selection_->hasSelection() && model_->count() == 1)
        selectRowsQuietly({0});
    reselectionDidChange();
    setSortDescriptor(sortDescriptor_);
    // The keyboard goes to the list, or stays with a cell edit open again on its row.
    if (!reopenCarriedCellEdit())
        fileView_->setFocus();
    emit sortDidFinish();
}

// ---- Inline editing ----------------------------------------------------------------------------

bool VLFileViewController::textEdited(std::int64_t row, int identifier, const QString& text) {
    const std::optional<CVLMetaData> record = model_->meta(row);
    // The editor that ends holds the text with its cursor and selection, given back as they are
    // when the write leaves the file as it was.
    VLFileView::EditorText typed{text};
    if (const std::optional<VLFileView::EditorText> open = fileView_->editorText();
        open && open->text == text)
        typed = *open;
    return record && textEditedFor(*record, identifier, typed);
}

bool VLFileViewController::textEditedFor(const CVLMetaData& record, int identifier,
                                         const VLFileView::EditorText& typed) {
    const VLFileViewColumnConfig* column = model_->column(identifier);
    if (!column)
        return false;
    const QString field = editedFieldOf(*column);
    if (field.isEmpty())
        return false;
    if (!field.startsWith(u'_'))
        return editField(record, *column, field, typed, identifier);
    if (field.compare(u"_filename", Qt::CaseInsensitive) == 0 ||
        field.compare(u"_filename_ext", Qt::CaseInsensitive) == 0) {
        renameFromCell(record, typed.text,
                       VLHeldCellEdit{QUrl::fromLocalFile(vlbridge::infoGetFilepath(record)),
                                      identifier, record, typed});
        return true;
    }
    return false;
}

bool VLFileViewController::editField(const CVLMetaData& record,
                                     const VLFileViewColumnConfig& column, const QString& field,
                                     const VLFileView::EditorText& typed, int identifier) {
    // The text the cell shows, evaluated afresh from the record.
    if (typed.text == VLFormatterService().format(column.value, record))
        return true;
    if (field.compare(u"GENRE", Qt::CaseInsensitive) == 0)
        preferences_.collectCustomGenres(typed.text);
    writeFieldEdit(record, field, typed.text, identifier, typed);
    return true;
}

void VLFileViewController::writeFieldEdit(const CVLMetaData& record, const QString& field,
                                          const std::optional<QString>& value, int identifier,
                                          std::optional<VLFileView::EditorText> typed) {
    // The listed record is never changed in place: the edit goes to a copy.
    CVLMetaData edited;
    edited.copy(record);
    if (value)
        VLMetadataService::setValue(edited, field, *value);
    else
        vlbridge::metaRemoveField(edited, field);
    const VLFileViewColumnConfig* column = model_->column(identifier);
    cellWrites_.push_back(
        {record, edited, tr("Set %1", "undo write field").arg(column ? column->name : field),
         identifier, typed.value_or(VLFileView::EditorText{value.value_or(QString())})});
    startCellWrites();
}

void VLFileViewController::startCellWrites() {
    // One write at a time, in the order typed: the next starts when the one before has ended.
    if (!delegate_ || cellWriteRunning_ || cellWrites_.empty())
        return;
    if (delegate_->operationLock().isTaken()) {
        // Another operation runs (the write of the panel's edits that the cell edit started, a
        // command): the typed text is written once it has ended.
        if (!std::exchange(cellWriteRetryPending_, true)) {
            QTimer::singleShot(50, this, [this] {
                cellWriteRetryPending_ = false;
                startCellWrites();
            });
        }
        return;
    }
    const CellWrite next = std::move(cellWrites_.front());
    cellWrites_.pop_front();
    const QUrl url = QUrl::fromLocalFile(vlbridge::infoGetFilepath(next.record));
    QPointer<VLFileViewController> self(this);
    const VLHeldCellEdit typed{url, next.identifier, next.record, next.typed};
    // Written or not, the rows show what the files hold: a failed write leaves them as they
    // were, as every failed tag write does, and its text comes back into the cell's editor.
    const auto ended = [self, typed](bool written) {
        if (!self)
            return;
        self->cellWriteRunning_ = false;
        self->cellWriteDidEnd(typed.url, typed.identifier);
        if (!written) {
            self->cellEditFailed_ = true;
            self->giveBackCellText(typed);
        }
        self->startCellWrites();
        self->tellIfCellWritesEnded();
        self->openWaitingCellEdit();
    };
    cellWriteRunning_ = true;
    if (!delegate_->writeCellEdit(next.record, next.edited, next.undoName, ended)) {
        // Turned away although the lock was free: nothing else would start it later.
        cellWriteRunning_ = false;
        cellEditFailed_ = true;
        // Once the editor it came from has closed.
        QTimer::singleShot(0, this, [self, typed] {
            if (self)
                self->giveBackCellText(typed);
        });
        startCellWrites();
        tellIfCellWritesEnded();
    }
}

void VLFileViewController::tellIfCellWritesEnded() {
    if (cellWriteRunning_ || !cellWrites_.empty())
        return;
    const bool written = !cellEditFailed_;
    for (const auto& tell : std::exchange(cellWritesEnded_, {})) tell(written);
}

void VLFileViewController::cellWriteDidEnd(const QUrl& url, int identifier) {
    // The rows take what the write read back: the edited file's record (at its new path when
    // the write followed it there) and that of the row whose file it found in its place. A list
    // reordered meanwhile is shown anew.
    if (!model_->takeReplacedRecords(service_.snapshot())) {
        notifications_.post(QString::fromLatin1(VLMetadataValueDidChangeNotification), this,
                            {{QStringLiteral("fileURL"), url}});
        return;
    }
    notifications_.post(QString::fromLatin1(VLMetadataValueDidChangeNotification), this,
                        {{QStringLiteral("fileURL"), url},
                         {QStringLiteral("columnId"), QString::number(identifier)}});
    showSelectionInPanel();
}

void VLFileViewController::renameFromCell(const CVLMetaData& record, const QString& name,
                                          std::optional<VLHeldCellEdit> typed) {
    // A blank name, "." or ".." or a name ending in "/" names the folder, not a file: nothing
    // is renamed.
    if (!delegate_ || name.trimmed().isEmpty() || name == u"." || name == u".." ||
        name.endsWith(u'/'))
        return;
    const QString oldPath = vlbridge::infoGetFilepath(record);
    const QFileInfo old(oldPath);
    const QString folder = old.absolutePath();
    QString newPath = QDir::cleanPath(QDir(folder).absoluteFilePath(name));
    const QString newName = QFileInfo(newPath).fileName();
    if (newPath == QDir::cleanPath(folder) || newName.isEmpty() || newName == u"." ||
        newName == u"..")
        return;
    // The typed name keeps the file's extension unless it ends in that extension already.
    const QString oldExtension = old.suffix();
    if (!oldExtension.isEmpty() &&
        QFileInfo(newPath).suffix().compare(oldExtension, Qt::CaseInsensitive) != 0)
        newPath += u'.' + oldExtension;
    if (newPath == oldPath)
        return;

    VLFileBookmarkService& bookmarks = VLFileBookmarkService::shared();
    const VLFileBookmarkService::Access access = bookmarks.startAccess(QUrl::fromLocalFile(folder));
    // A name that is not given gives its text back, once the editor it was typed in has closed.
    QPointer<VLFileViewController> self(this);
    const auto refused = [self, typed] {
        if (!self)
            return;
        self->cellEditFailed_ = true;
        if (typed)
            QTimer::singleShot(0, self, [self, typed] {
                if (self)
                    self->giveBackCellText(*typed);
            });
    };
    if (!access.started) {
        VLErrorService().presentError(
            VLError::from(VLFileBookmarkError::accessDenied(QUrl::fromLocalFile(folder))));
        refused();
        return;
    }
    // The owner renames the file, updates the model, registers the undo and reports failures.
    delegate_->renameFileCoordinated(oldPath, newPath, [refused](bool renamed) {
        if (!renamed)
            refused();
    });
    bookmarks.stopAccess(access.url);
}

int VLFileViewController::nextEditableColumn(int visual) const {
    for (int position = std::max(visual + 1, 0); position < header_->count(); ++position) {
        const int section = header_->logicalIndex(position);
        const VLFileViewColumnConfig* column =
            model_->column(VLFileListTableModel::identifierOf(section));
        if (column && column->isActive && !header_->isSectionHidden(section) &&
            isEditableField(editedFieldOf(*column)))
            return position;
    }
    return -1;
}

int VLFileViewController::previousEditableColumn(int visual) const {
    for (int position = std::min(visual, header_->count()) - 1; position >= 0; --position) {
        const int section = header_->logicalIndex(position);
        const VLFileViewColumnConfig* column =
            model_->column(VLFileListTableModel::identifierOf(section));
        if (column && column->isActive && !header_->isSectionHidden(section) &&
            isEditableField(editedFieldOf(*column)))
            return position;
    }
    return -1;
}

bool VLFileViewController::hasUnsavedCellEdit() const {
    const std::optional<QString> text = fileView_->editedText();
    return text && *text != fileView_->currentIndex().data(Qt::EditRole).toString();
}

std::optional<VLHeldCellEdit> VLFileViewController::openCellEdit() const {
    const std::optional<VLFileView::EditorText> text = fileView_->editorText();
    const QModelIndex cell = fileView_->currentIndex();
    const std::optional<CVLMetaData> record =
        text && cell.isValid() ? model_->meta(cell.row()) : std::nullopt;
    if (!record)
        return std::nullopt;
    return VLHeldCellEdit{QUrl::fromLocalFile(vlbridge::infoGetFilepath(*record)),
                          VLFileListTableModel::identifierOf(cell.column()), *record, *text};
}

std::optional<QModelIndex> VLFileViewController::cellOf(const VLHeldCellEdit& edit) const {
    const std::optional<std::int64_t> row = model_->rowOfURL(edit.url);
    if (!row || !model_->column(edit.identifier))
        return std::nullopt;
    return model_->index(int(*row), VLFileListTableModel::sectionOf(edit.identifier));
}

std::optional<VLHeldCellEdit> VLFileViewController::holdCellEdit() {
    if (!hasUnsavedCellEdit())
        return std::nullopt;
    std::optional<VLHeldCellEdit> held = openCellEdit();
    fileView_->cancelEdit();
    return held;
}

void VLFileViewController::writeHeldText(const VLHeldCellEdit& edit) {
    // The row's record now, which a write or a reload may have renewed; the one it was typed on
    // when the row has gone.
    const std::optional<QModelIndex> cell = cellOf(edit);
    const std::optional<CVLMetaData> record = cell ? model_->meta(cell->row()) : std::nullopt;
    textEditedFor(record.value_or(edit.record), edit.identifier, edit.editor);
}

void VLFileViewController::writeCellEdit(const VLHeldCellEdit& edit,
                                         std::function<void(bool written)> ended) {
    cellEditFailed_ = false;
    writeHeldText(edit);
    cellWritesEnded_.push_back(std::move(ended));
    tellIfCellWritesEnded();
}

bool VLFileViewController::canResumeCellEdit(const VLHeldCellEdit& edit) const {
    return cellOf(edit).has_value();
}

void VLFileViewController::resumeCellEdit(const VLHeldCellEdit& edit) {
    if (const std::optional<QModelIndex> cell = cellOf(edit)) {
        fileView_->editWithText(*cell, edit.editor);
        if (fileView_->isEditing())
            return;
    }
    writeHeldText(edit);
}

void VLFileViewController::carryCellEditOverReset() {
    if (carriedCellEdit_ || !fileView_->isEditing())
        return;
    std::optional<VLHeldCellEdit> open = openCellEdit();
    if (!open)
        return;
    QWidget* focused = window()->focusWidget();
    CarriedCellEdit carried{std::move(*open), nullptr};
    if (!fileView_->editorHasWindowKeyboard())
        carried.keyboardElsewhere = focused;
    // Closed before the reset, which would hand its keyboard to the window's next control.
    fileView_->cancelEdit();
    carriedCellEdit_ = std::move(carried);
}

bool VLFileViewController::reopenCarriedCellEdit() {
    const std::optional<CarriedCellEdit> carried = std::exchange(carriedCellEdit_, std::nullopt);
    if (!carried)
        return false;
    if (const std::optional<QModelIndex> cell = cellOf(carried->edit)) {
        fileView_->editWithText(*cell, carried->edit.editor, carried->keyboardElsewhere);
        if (fileView_->isEditing())
            return true;
    }
    // The row has left the list (a filter hid it, its file left): its text is written to its
    // file, as a change of selection writes it.
    writeHeldText(carried->edit);
    return false;
}

void VLFileViewController::editCell(int row, int section) {
    if (row < 0 || row >= model_->count() || section <= 0 || section >= model_->columnCount())
        return;
    // Selecting the row writes the panel's edits first; when that is refused nothing is edited.
    selectFiles({row});
    if (selectedRows() != VLRowSet{row})
        return;
    const QModelIndex cell = model_->index(row, section);
    selection_->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    fileView_->scrollTo(cell);
    fileView_->edit(cell);
}

void VLFileViewController::moveEditing(const QModelIndex& from, int move) {
    // The text of the edit that ended came back into its editor (a name that was not given):
    // the editing stays there.
    if (fileView_->isEditing())
        return;
    const int row = from.row();
    const int section = from.column();
    // While the alert of a write waits beside the typing, the editing stays in its row: the edit
    // of another row would wait unseen for the write and take the keys meant for the alert. The
    // alert then takes the keyboard.
    const bool otherRows = !vlunseenkeys::isAlertBesideTyping();
    const int last = int(model_->count()) - 1;
    switch (move) {
        case VLFileView::editDown:
            if (otherRows && row < last)
                editCell(row + 1, section);
            return;
        case VLFileView::editUp:
            if (otherRows && row > 0)
                editCell(row - 1, section);
            return;
        case VLFileView::editNext: {
            const int next = nextEditableColumn(header_->visualIndex(section));
            if (next >= 0) {
                editCell(row, header_->logicalIndex(next));
            } else if (otherRows && row < last) {
                const int first = nextEditableColumn(-1);
                if (first >= 0)
                    editCell(row + 1, header_->logicalIndex(first));
            }
            return;
        }
        case VLFileView::editPrevious: {
            const int previous = previousEditableColumn(header_->visualIndex(section));
            if (previous >= 0) {
                editCell(row, header_->logicalIndex(previous));
            } else if (otherRows && row > 0) {
                const int lastColumn = previousEditableColumn(header_->count());
                if (lastColumn >= 0)
                    editCell(row - 1, header_->logicalIndex(lastColumn));
            }
            return;
        }
        default:
            return;
    }
}

void VLFileViewController::openOnDoubleClick() {
    if (preferences_.stringForKey(preferenceKey(vlprefkey::fileListDoubleClickAction)) !=
        u"default")
        return;
    // The row last added to the selection.
    const QModelIndex current = selection_->currentIndex();
    std::optional<std::int64_t> row;
    if (current.isValid() && selection_->isRowSelected(current.row()))
        row = current.row();
    else if (const VLRowSet rows = selectedRows(); !rows.empty())
        row = *rows.rbegin();
    if (row)
        fileView_->openDefault(row);
}

// ---- Drag and drop -----------------------------------------------------------------------------

QMimeData* VLFileViewController::dragMimeData(const VLRowSet& rows) const {
    std::vector<VLFileViewFilePromiseProvider> providers;
    for (const std::int64_t row : rows) {
        const QList<QUrl> urls = model_->urls({row});
        if (urls.isEmpty())
            continue;
        providers.push_back(VLFileViewFilePromiseProvider::make(row, urls.front()));
    }
    return new VLFileViewDragMimeData(std::move(providers));
}

VLRowSet VLFileViewController::draggedRows(const QMimeData& data) const {
    VLRowSet rows;
    if (const std::optional<std::vector<std::int64_t>> dragged = draggedFileListRows(data)) {
        for (const std::int64_t row : *dragged) {
            if (row >= 0 && row < model_->count())
                rows.insert(row);
        }
    }
    return rows;
}

Qt::DropAction VLFileViewController::validateDrop(const QMimeData& data, std::int64_t dropRow,
                                                  bool ontoRow, bool fromThisList, bool) const {
    if (fromThisList) {
        // Rows go between rows, never onto one.
        if (ontoRow || dropRow < 0 || dropRow > model_->count() || draggedRows(data).empty())
            return Qt::IgnoreAction;
        // The rows move inside the list; the drag itself only ever copies.
        return Qt::CopyAction;
    }
    // Dropped files go to the whole list, wherever they are let go.
    return droppedFileURLs(data.urls()).isEmpty() ? Qt::IgnoreAction : Qt::CopyAction;
}

bool VLFileViewController::acceptDrop(const QMimeData& data, std::int64_t dropRow, bool ontoRow,
                                      bool fromThisList, bool add) {
    if (fromThisList) {
        const VLRowSet rows = draggedRows(data);
        // The rows name the list as shown; after the model changed beneath it they may not.
        if (ontoRow || rows.empty() || dropRow < 0 || dropRow > model_->count() ||
            service_.generation() != model_->snapshot()->generation ||
            !commitPendingTagPanelEdits())
            return false;
        const VLRowMovePlan plan = rowMoves(rows, dropRow);
        service_.moveMetas(plan.moves);
        showNewestSnapshot();
        selectRowsQuietly(plan.selection);
        selectionDidChange();
        reopenCarriedCellEdit();
        return true;
    }
    if (!delegate_)
        return false;
    const QList<QUrl> urls = droppedFileURLs(data.urls());
    if (urls.isEmpty())
        return false;
    const auto [expanded, keepOrder] = delegate_->expandPlaylists(urls);
    VLFileBookmarkService::shared().grantAccess(expanded);
    // Never wait for another file operation: the drop is refused while one runs.
    if (!delegate_->operationLock().tryAcquire())
        return false;
    delegate_->loadFiles(expanded, add, keepOrder);
    return true;
}
