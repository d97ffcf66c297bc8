/*
 * Hosts the file list: it builds the table model, view, header, selection model, status labels and
 * sort queue, and turns notifications from the metadata service and preferences into reloads.
 * Service data reaches the model only through resetToSnapshot or replaceRecord. Across reloads the
 * selection is carried either by row numbers or by the URLs last selected. Every user selection
 * change first writes the tag panel's pending edits through the custom selection model, while the
 * controller's own selections set its quiet flag and run selectionDidChange themselves. Column
 * order, widths and visibility, and the sort order, are stored in preferences; each sort runs
 * through the sort queue and ends in showSorted.
 */
#include "filelist/vl_file_view_controller.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "filelist/vl_file_list_sort_queue.h"
#include "filelist/vl_file_list_table_model.h"
#include "filelist/vl_file_view.h"
#include "filelist/vl_file_view_controller_delegate.h"
#include "model/preferences_keys.h"
#include "model/vl_bridge_qt.h"
#include "platform/vl_notification_center.h"
#include "shell/vl_preview_panel.h"
#include "tagpanel/vl_tag_panel_view_controller.h"

// Writes the tag panel's unsaved edits before every selection change the user makes; when they
// cannot be written the change is refused and the edits stay.
class VLFileListSelectionModel : public QItemSelectionModel {
public:
    VLFileListSelectionModel(QAbstractItemModel* model, VLFileViewController* controller)
        : QItemSelectionModel(model, controller), controller_(controller) {}

    // Routing the single-index form through the range form gives both forms the commit check.
    void select(const QModelIndex& index, SelectionFlags command) override {
        select(QItemSelection(index, index), command);
    }
    void select(const QItemSelection& selection, SelectionFlags command) override {
        // NoUpdate changes nothing, so it needs no commit. When the commit fails, the selection is
        // left as it was and the user's click has no effect.
        if (!quiet && command != NoUpdate && !controller_->commitPendingTagPanelEdits())
            return;
        QItemSelectionModel::select(selection, command);
    }

    // Set while the list itself selects rows: no commit, and no selection handling (the list
    // runs it itself).
    bool quiet = false;

private:
    VLFileViewController* controller_;
};

namespace {

QString preferenceKey(const char* key) {
    return QString::fromLatin1(key);
}

// The same key is used both to sort on a header click and to find the column that shows the sort
// indicator, so the two always agree.
QString sortKeyOf(const VLFileViewColumnConfig& column) {
    return column.sortBy.isEmpty() ? column.value : column.sortBy;
}

}  // namespace

VLFileViewController::VLFileViewController(VLMetadataService& service, Preferences& preferences,
                                           VLNotificationCenter& notifications, QWidget* parent)
    : QWidget(parent), service_(service), preferences_(preferences), notifications_(notifications) {
    setAccessibleName(tr("File list"));
    fileViewFont_ = QApplication::font();
    // A font set in pixels reports a point size of -1; such a font, or one of at most 1 point, is
    // kept unchanged.
    if (fileViewFont_.pointSizeF() > 1)
        fileViewFont_.setPointSizeF(fileViewFont_.pointSizeF() - 1);

    model_ = new VLFileListTableModel(service_.metaDataStore(), this);
    // The model holds the current snapshot before the view attaches, so the view's first row count
    // is already right.
    model_->resetToSnapshot(service_.snapshot());
    fileView_ = new VLFileView(this);
    header_ = new VLFileTableHeaderView(fileView_);
    header_->setSectionsMovable(true);
    header_->setSectionsClickable(true);
    header_->setSortIndicatorShown(true);
    header_->setHighlightSections(false);
    header_->setDelegate(this);
    fileView_->setHorizontalHeader(header_);
    fileView_->setFileModel(model_);
    // This must follow setFileModel, because setModel gives the view a fresh default selection
    // model. setSelectionModel does not delete the replaced one, so it is deleted here.
    selection_ = new VLFileListSelectionModel(model_, this);
    QItemSelectionModel* initial = fileView_->selectionModel();
    fileView_->setSelectionModel(selection_);
    delete initial;
    fileView_->setFont(fileViewFont_);

    statusLabel_ = new QLabel(this);
    statusLabel_->setAccessibleName(tr("Selected files"));
    summaryLabel_ = new QLabel(this);
    summaryLabel_->setAccessibleName(tr("Files in the list"));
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

    connect(header_, &QHeaderView::sectionClicked, this, &VLFileViewController::headerClicked);
    connect(header_, &QHeaderView::sectionMoved, this, &VLFileViewController::sectionMoved);
    connect(header_, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // Hiding a section reports a width of 0; the column keeps the width it had.
        if (section > 0 && !header_->isSectionHidden(section))
            model_->setColumnWidth(VLFileListTableModel::identifierOf(section), size);
    });
    connect(selection_, &QItemSelectionModel::selectionChanged, this, [this] {
        // Quiet selections are skipped here; the code that makes them calls selectionDidChange
        // when it needs to.
        if (!selection_->quiet)
            selectionDidChange();
    });

    // Columns are built before the stored order is applied, so setSortDescriptor can find the
    // column whose key matches and show the indicator on it. A descriptor with no key means the
    // list is not sorted.
    buildColumns(preferences_.loadColumns());
    applyRowSizeStyle(preferences_.fileListRowSizeStyle());
    const VLSortDescriptor stored = preferences_.fileListSortDescriptor();
    if (stored.key) {
        setSortDescriptor(stored);
        sortFiles(stored);
    }
    updateStatusLabel();
    updateSummaryLabel();
    observeNotifications();
}

VLFileViewController::~VLFileViewController() {
    // The columns are saved in the order the user sees them.
    storeColumns();
}

void VLFileViewController::setDelegate(VLFileViewControllerDelegate* delegate) {
    delegate_ = delegate;
    // The delegate also becomes the view's owner and so receives the context menu commands.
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
    // The fast path is taken only for a change this controller posted that names a file URL and a
    // numeric column id of a known column. The record is read again from the service by file path
    // and replaces the model's record, and only that one cell is redrawn. For example, fileURL for
    // a.mp3 with columnId "2" redraws cell (row of a.mp3, 2). The model row and the service row
    // are looked up separately. Any other case or failure reloads the whole list.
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
    // Every action other than info rebuilds all columns; info changes a single one.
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
    // A style value that is not an integer is ignored; a valid style is applied and stored in
    // preferences.
    const std::optional<qint64> style =
        integerOfVariant(notification.userInfo.value(QStringLiteral("style")));
    if (!style)
        return;
    applyRowSizeStyle(*style);
    preferences_.setValue(preferenceKey(vlprefkey::fileListRowSizeStyle), *style);
    fileView_->viewport()->update();
}

// ---- Selection ---------------------------------------------------------------------------------

bool VLFileViewController::commitPendingTagPanelEdits() {
    // Returns true when there is nothing to write: no delegate, no panel, or a clean panel. The
    // edits are written to the rows still selected, before the change, so they reach the files
    // they were made for. A failed write keeps the panel dirty and returns false, which refuses
    // the selection change.
    if (!delegate_)
        return true;
    VLTagPanelViewController* panel = delegate_->tagPanelViewController();
    if (!panel || !panel->isDirty())
        return true;
    const VLTagPanelEdits edits = panel->makeEditedMeta();
    if (!delegate_->writeEditedMeta(selectedRows(), edits.meta, edits.mergeCovers))
        return false;
    panel->setDirty(false);
    return true;
}

// The ranges span every column; the row set merges their rows, so each row appears once.
VLRowSet VLFileViewController::selectedRows() const {
    VLRowSet rows;
    for (const QItemSelectionRange& range : selection_->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) rows.insert(row);
    }
    return rows;
}

// Rows outside the list are skipped, and each run of consecutive rows becomes one range across all
// columns. For example, {2, 3, 4, 7, 20} with 10 rows gives ranges 2–4 and 7–7, and 20 is skipped.
// The current index moves to the last row selected (7 here) with NoUpdate, so the selection itself
// is untouched. The quiet flag keeps the selection model from committing tag panel edits or
// running selectionDidChange.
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

bool VLFileViewController::selectFiles(const VLRowSet& rows) {
    // Quiet selection skips the commit, so it is done here first. The result is false when the
    // commit fails or the selection ends up unchanged, and only a real change runs
    // selectionDidChange.
    if (!commitPendingTagPanelEdits())
        return false;
    const VLRowSet before = selectedRows();
    selectRowsQuietly(rows);
    if (selectedRows() == before)
        return false;
    selectionDidChange();
    return true;
}

bool VLFileViewController::canSelectNextFile() const {
    if (model_->count() == 0)
        return false;
    const QModelIndex current = selection_->currentIndex();
    // The current index counts only while its row is selected; otherwise row is -1 and a non-empty
    // list always has a next file. For example, with 5 rows and selected current row 4, the result
    // is false.
    const int row =
        current.isValid() && selection_->isRowSelected(current.row()) ? current.row() : -1;
    return row != int(model_->count()) - 1;
}

void VLFileViewController::selectionDidChange() {
    updateStatusLabel();
    updateSummaryLabel();
    const VLRowSet rows = selectedRows();
    // These URLs let filter and sort reloads reselect the same files even when their rows have
    // moved.
    previousSelectedItemURLs_ = model_->urls(rows);
    const std::vector<CVLMetaData> records = model_->metas(rows);
    if (delegate_) {
        delegate_->setSelectedItemIndexes(rows);
        if (VLTagPanelViewController* panel = delegate_->tagPanelViewController())
            panel->mergedMeta(records);
    }
    // The preview follows the selection while it is shown.
    if (VLPreviewPanel::sharedIsVisible() && !records.empty())
        VLPreviewPanel::shared().showAudioFile(records.front(), service_.metaDataStore());
}

void VLFileViewController::togglePreview() {
    // A visible preview is hidden. Otherwise the first selected file is shown, and with nothing
    // selected nothing happens.
    if (VLPreviewPanel::sharedIsVisible()) {
        VLPreviewPanel::shared().hide();
        return;
    }
    const std::vector<CVLMetaData> records = model_->metas(selectedRows());
    if (records.empty())
        return;
    VLPreviewPanel::shared().showAudioFile(records.front(), service_.metaDataStore());
    VLPreviewPanel::shared().toggle();
}

void VLFileViewController::afterEmptySelection() {
    // Runs on the next turn of the event loop, after the current event has been handled.
    QTimer::singleShot(0, this, [this] {
        selectionDidChange();
        fileView_->setFocus();
    });
}

// ---- Labels ------------------------------------------------------------------------------------

void VLFileViewController::updateStatusLabel() {
    // With no records loaded at all, both labels are left empty. The status label counts the
    // selected files and their totals.
    if (model_->snapshot()->metadatas.empty()) {
        statusLabel_->clear();
        return;
    }
    const VLRowSet rows = selectedRows();
    const auto count = std::int64_t(rows.size());
    statusLabel_->setText(countSummaryText(count, count, totalsOf(model_->metas(rows))));
}

void VLFileViewController::updateSummaryLabel() {
    const VLModelSnapshot& shown = *model_->snapshot();
    if (shown.metadatas.empty()) {
        summaryLabel_->clear();
        return;
    }
    // The summary gives the rows shown against all records, with totals over the rows shown.
    summaryLabel_->setText(countSummaryText(std::int64_t(shown.visible().size()),
                                            std::int64_t(shown.metadatas.size()),
                                            totalsOf(shown.visible())));
}

// ---- Reloads -----------------------------------------------------------------------------------

void VLFileViewController::reloadFileList() {
    // The selection is kept by row numbers, not by files; rows past the new end are dropped by
    // selectRowsQuietly.
    const VLRowSet rows = selectedRows();
    model_->resetToSnapshot(service_.snapshot());
    selectRowsQuietly(rows);
    if (selectedRows().empty())
        afterEmptySelection();
    else
        selectionDidChange();
}

void VLFileViewController::reloadFileListFromFilter() {
    model_->resetToSnapshot(service_.snapshot());
    // A filter changes which files sit in which rows, so the selection is restored by URL.
    // selectionDidChange always runs, so the panel follows even when none of those files stays in
    // the list.
    if (!previousSelectedItemURLs_.isEmpty())
        selectRowsQuietly(model_->rowsOfURLs(previousSelectedItemURLs_));
    selectionDidChange();
}

void VLFileViewController::reloadRows(const VLRowSet& rows) {
    model_->invalidateRows(rows, false);
}

void VLFileViewController::reloadRowsWithCovers(const VLRowSet& rows) {
    model_->invalidateRows(rows, true);
}

void VLFileViewController::removeFiles(const VLRowSet& rows) {
    if (rows.empty())
        return;
    VLRowSet modelRows = rows;
    // When the service's generation differs from the snapshot shown, its row numbers may no longer
    // match the model's. The files are therefore named by path and looked up again.
    if (service_.generation() != model_->snapshot()->generation) {
        // The model changed since the list was shown: name the files, not the rows.
        QStringList paths;
        for (const CVLMetaData& meta : model_->metas(rows))
            paths.append(vlbridge::infoGetFilepath(meta));
        modelRows = service_.indexes(paths);
    }
    service_.removeMetas(modelRows);
    model_->resetToSnapshot(service_.snapshot());
    // The row at the first removed position is selected, which holds the file that moved up into
    // it. For example, removing {3, 4} of 10 rows selects row 3 of the remaining 8; removing {8,
    // 9} leaves 8 rows, so 8 is past the end and the selection becomes empty.
    const std::int64_t first = *rows.begin();
    if (first < model_->count()) {
        selectRowsQuietly({first});
        selectionDidChange();
    } else {
        afterEmptySelection();
    }
}

// ---- Columns -----------------------------------------------------------------------------------

void VLFileViewController::buildColumns(const QList<VLFileViewColumnConfig>& columns) {
    // setColumns renumbers the identifiers in the list's order, so every section is moved back to
    // the visual position equal to its index. revertingMove_ keeps sectionMoved from undoing or
    // storing these moves. The cover column gets the thumbnail side plus 8 pixels.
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
    // An identifier with no section yet is skipped. The section is shown before it is resized so
    // the width applies, then hidden again if the column is inactive. The width is clamped to
    // 0..100000 to fit an int. The same width and state are written back to the model, so the
    // stored configuration matches the header.
    const int section = VLFileListTableModel::sectionOf(identifier);
    if (section >= header_->count())
        return;
    header_->setSectionHidden(section, false);
    header_->resizeSection(section, int(std::clamp<qint64>(column.width, 0, 100000)));
    header_->setSectionHidden(section, !column.isActive);
    model_->setColumnWidth(identifier, column.width);
    model_->setColumnActive(identifier, column.isActive);
}

QList<VLFileViewColumnConfig> VLFileViewController::columnsInTableOrder() const {
    QList<VLFileViewColumnConfig> columns;
    // Walks the visual positions; sections for which the model has no column are left out.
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

// Any previous menu is deleted along with its actions. The column items follow the current visual
// order, starting at position 1 because the cover column always sits at 0. Each item carries its
// identifier as a string, which updateHeaderMenu uses to tell column items from the two auto-size
// actions, which carry no data.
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
    // The clicked section is kept for Auto Size Column, and the checkmarks are refreshed from the
    // model.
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
    // The change is stored at once, so the hidden state survives a restart.
    storeColumns();
}

void VLFileViewController::autoSizeContextColumn() {
    if (contextMenuSection_ >= 0)
        autoSizeColumn(contextMenuSection_);
    // The section is cleared after use, so a later trigger does not act on a stale section.
    contextMenuSection_ = -1;
}

void VLFileViewController::autoSizeAllColumns() {
    for (int section = 0; section < header_->count(); ++section) autoSizeColumn(section);
}

void VLFileViewController::autoSizeColumn(int section) {
    if (section < 0 || section >= header_->count())
        return;
    // The width starts at the header's natural width. For a configured column, it widens to the
    // five longest texts in the list font plus the text margins; for example, a text of 120 px
    // with a focus margin of 2 gives 126, and the 8 added below makes 134. The cover section gets
    // only its natural width plus 8 and is not stored in the model.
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
    // Moving the cover column, or dropping another column at position 0, is undone at once. Any
    // other move is stored and the menu is rebuilt to follow the new order.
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
    // An unknown style is recorded but changes nothing else.
    rowSizeStyle_ = style;
    const std::optional<VLRowSizeMetrics> metrics = rowSizeMetrics(style);
    if (!metrics)
        return;
    QHeaderView* rows = fileView_->verticalHeader();
    if (metrics->rowHeight) {
        // The minimum is lowered first when the new row height is below it, so the minimum cannot
        // hold the rows taller than the style's height.
        rows->setMinimumSectionSize(std::min(rows->minimumSectionSize(), *metrics->rowHeight));
        rows->setDefaultSectionSize(*metrics->rowHeight);
    } else {
        rows->resetDefaultSectionSize();
    }
    if (metrics->fontSizeStep) {
        // The font is recomputed from the application font plus the step. Without a step, the
        // current font is kept.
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
    // The cover section and sections without a column do nothing.
    if (section <= 0 || !column)
        return;
    const QString key = sortKeyOf(*column);
    // A click sorts ascending unless the same key is already ascending. For example, Title clicked
    // three times goes ascending, then descending, then ascending again.
    const bool ascending =
        !(sortDescriptor_ && sortDescriptor_->key == key && sortDescriptor_->ascending);
    const VLSortDescriptor descriptor{key, ascending};
    setSortDescriptor(descriptor);
    sortFiles(descriptor);
}

void VLFileViewController::sort(const VLFileViewColumnConfig& column) {
    // Always ascending; nothing happens when this exact order is already set.
    const VLSortDescriptor descriptor{sortKeyOf(column), true};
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
    // A reset clears the order and sorts with an empty descriptor; otherwise the current order is
    // run again.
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
    // The indicator goes on the first column whose sort key matches. When no column matches, or
    // there is no order, the section stays -1, which shows no indicator.
    if (sortDescriptor_ && sortDescriptor_->key) {
        for (int identifier = 0; identifier < model_->columns().size(); ++identifier) {
            if (sortKeyOf(model_->columns()[identifier]) == *sortDescriptor_->key) {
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
    // With no descriptor, the queue receives an empty one. When the sort is done, the queue calls
    // back into showSorted.
    sortQueue_->sort(
        descriptor.value_or(VLSortDescriptor{}),
        [this](std::shared_ptr<const VLModelSnapshot> sorted) { showSorted(std::move(sorted)); });
}

void VLFileViewController::showSorted(std::shared_ptr<const VLModelSnapshot>) {
    // The newest state: a load or filter may have followed the sort.
    model_->resetToSnapshot(service_.snapshot());
    if (!previousSelectedItemURLs_.isEmpty())
        selectRowsQuietly(model_->rowsOfURLs(previousSelectedItemURLs_));
    if (selectedRows().empty() && model_->count() == 1)
        selectRowsQuietly({0});
    selectionDidChange();
    // The indicator is applied again, as the columns may have changed while the sort ran.
    setSortDescriptor(sortDescriptor_);
    fileView_->setFocus();
    emit sortDidFinish();
}
