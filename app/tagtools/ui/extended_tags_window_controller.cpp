/*
 * Shows one record's tag fields as a two-column table and lets the user add, edit and remove them
 * through the edit-field sheet, optionally stepping to the previous or next file of the file list.
 * The rows live in rows_, which the table model reads by reference and which is reset after each
 * change. Edits are cached per file key in cachedUpdates_ when moving away or saving, and
 * cachedUpdatesForWrite turns that cache into records for writing. loadFields and
 * setFileViewController come before windowDidLoad, which runModal calls; Cancel asks before
 * discarding anything changed.
 */
#include "tagtools/ui/extended_tags_window_controller.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "base/vl_bridge_qt.h"
#include "filelist/ui/vl_file_view_controller.h"
#include "model/vl_field_name_check.h"
#include "settings/vl_tag_panel_placeholders.h"
#include "tagtools/ui/edit_field_window_controller.h"

namespace {

// A custom data role that carries the text the delegate paints in an empty value cell;
// Qt::UserRole + 1 keeps it apart from Qt's own roles.
constexpr int placeholderRole = Qt::UserRole + 1;
constexpr int nameColumn = 0;
constexpr int valueColumn = 1;

// Shows a cell's placeholder, in the placeholder colour, where its text is empty.
class PlaceholderDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The normal cell is drawn first; the placeholder is laid over it only when the placeholder
    // role has text and the display text is empty, which the model makes true just for a value
    // cell holding keepPlaceholder().
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QString placeholder = index.data(placeholderRole).toString();
        if (placeholder.isEmpty() || !index.data(Qt::DisplayRole).toString().isEmpty())
            return;
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        // Four pixels of inset on each side keep the placeholder text off the cell's edges.
        const int margin = 4;
        // save and restore keep the placeholder pen from leaking into the painting of later cells.
        painter->save();
        painter->setPen(item.palette.color(QPalette::PlaceholderText));
        painter->drawText(item.rect.adjusted(margin, 0, -margin, 0),
                          Qt::AlignVCenter | Qt::AlignLeft, placeholder);
        painter->restore();
    }
};

}  // namespace

// The rows as a table of two columns, "fieldName" and "fieldValue".
class ExtendedTagsTableModel : public QAbstractTableModel {
public:
    // The model holds references only, so rows_ and the formatter must outlive it; the window's
    // destructor deletes it before they go.
    ExtendedTagsTableModel(const VLExtendedTagsRows& rows,
                           const VLFileViewMultilineFormatter& formatter, QObject* parent)
        : QAbstractTableModel(parent), rows_(rows), formatter_(formatter) {}

    // An empty reset: rows_ is changed directly, so every change to it must be followed by this
    // before the view asks for indexes again.
    void reload() {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows_.fields().size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 2;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == nameColumn ? ExtendedTagsWindowController::tr("Field")
                                     : ExtendedTagsWindowController::tr("Value");
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // A stale index past the current row count answers nothing rather than reading beyond the
        // fields.
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const FieldValuePair& row = rows_.fields().at(index.row());
        // A keep row shows an empty display text but gives its value through placeholderRole, so
        // the delegate paints it in the placeholder colour; edit, accessible and tooltip roles
        // still give the raw value.
        const bool isKeep = row.value == keepPlaceholder();
        if (index.column() == nameColumn) {
            if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::AccessibleTextRole)
                return row.name;
            return {};
        }
        switch (role) {
            case Qt::DisplayRole:
                // A formatter with no text for the value shows an empty cell.
                return isKeep ? QString()
                              : formatter_.stringForObjectValue(row.value).value_or(QString());
            case Qt::EditRole:
            case Qt::AccessibleTextRole:
            case Qt::ToolTipRole:
                return row.value;
            case placeholderRole:
                return isKeep ? row.value : QString();
            default:
                return {};
        }
    }

private:
    const VLExtendedTagsRows& rows_;
    const VLFileViewMultilineFormatter& formatter_;
};

ExtendedTagsWindowController::ExtendedTagsWindowController(VLMetadataService& service,
                                                           Preferences& preferences,
                                                           QWidget* parent)
    : QDialog(parent), service_(service), preferences_(preferences) {
    setWindowTitle(tr("Extended Tags"));
    buildControls();
}

// The table and its model read the rows, which go with this part of the object: both go first.
ExtendedTagsWindowController::~ExtendedTagsWindowController() {
    delete fieldsTableView_;
    delete tableModel_;
}

void ExtendedTagsWindowController::buildControls() {
    // rows_ and multilineFormatter_ are members already built when the constructor body runs, so
    // the model may bind to them here.
    tableModel_ = new ExtendedTagsTableModel(rows_, multilineFormatter_, this);
    fieldsTableView_ = new QTableView(this);
    fieldsTableView_->setObjectName(QStringLiteral("fieldsTableView"));
    fieldsTableView_->setModel(tableModel_);
    // Parented to the view, the delegate is deleted along with it.
    fieldsTableView_->setItemDelegate(new PlaceholderDelegate(fieldsTableView_));
    fieldsTableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    fieldsTableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cells are never edited in place; every change goes through the edit-field sheet, opened by
    // double-click, Ctrl+Return or the add button.
    fieldsTableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fieldsTableView_->setWordWrap(false);
    fieldsTableView_->verticalHeader()->hide();
    fieldsTableView_->horizontalHeader()->setStretchLastSection(true);
    fieldsTableView_->setAccessibleName(tr("Tag fields"));
    // Key presses on the table go through keyDown first, so Delete, Backspace and the Ctrl
    // shortcuts act while the table has focus instead of being taken by the view.
    fieldsTableView_->installEventFilter(this);
    connect(fieldsTableView_, &QTableView::doubleClicked, this,
            &ExtendedTagsWindowController::fieldsViewDoubleClick);
    // The view's selection model exists only once setModel has run, so this connection must follow
    // it.
    connect(fieldsTableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ExtendedTagsWindowController::tableViewSelectionDidChange);

    addSegment_ = new QToolButton(this);
    addSegment_->setText(QStringLiteral("+"));
    addSegment_->setToolTip(tr("Add Field"));
    addSegment_->setAccessibleName(tr("Add Field"));
    removeSegment_ = new QToolButton(this);
    removeSegment_->setText(QStringLiteral("\u2212"));
    removeSegment_->setToolTip(tr("Remove Field"));
    removeSegment_->setAccessibleName(tr("Remove Field"));
    // Segment 0 adds and 1 removes, the same numbering addOrRemove and addAndRemoveSegment use.
    connect(addSegment_, &QToolButton::clicked, this, [this] { addOrRemove(0); });
    connect(removeSegment_, &QToolButton::clicked, this, [this] { addOrRemove(1); });

    previousButton_ = new QPushButton(tr("Previous"), this);
    previousButton_->setAccessibleName(tr("Previous File"));
    nextButton_ = new QPushButton(tr("Next"), this);
    nextButton_->setAccessibleName(tr("Next File"));
    connect(previousButton_, &QPushButton::clicked, this, &ExtendedTagsWindowController::previous);
    connect(nextButton_, &QPushButton::clicked, this, &ExtendedTagsWindowController::next);

    cancelButton_ = new QPushButton(tr("Cancel"), this);
    cancelButton_->setAccessibleName(tr("Cancel"));
    saveButton_ = new QPushButton(tr("Save"), this);
    saveButton_->setAccessibleName(tr("Save"));
    saveButton_->setDefault(true);
    connect(cancelButton_, &QPushButton::clicked, this, &ExtendedTagsWindowController::cancel);
    connect(saveButton_, &QPushButton::clicked, this, &ExtendedTagsWindowController::save);
    // With Save the only default button, Return in the dialog presses Save and not whichever other
    // button has focus.
    for (QPushButton* button : {previousButton_, nextButton_, cancelButton_})
        button->setAutoDefault(false);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(0);
    controls->addWidget(addSegment_);
    controls->addWidget(removeSegment_);
    controls->addSpacing(16);
    controls->addWidget(previousButton_);
    controls->addWidget(nextButton_);
    controls->addStretch();
    controls->addWidget(cancelButton_);
    controls->addWidget(saveButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fieldsTableView_);
    layout->addLayout(controls);
    resize(640, 480);
}

QToolButton* ExtendedTagsWindowController::addAndRemoveSegment(int segment) const {
    // Any segment other than 0 or 1 gives no button.
    return segment == 0 ? addSegment_ : segment == 1 ? removeSegment_ : nullptr;
}

// ---- What the caller gives and reads ------------------------------------------------------------

void ExtendedTagsWindowController::loadFields(const CVLMetaData& record) {
    // The path kept here feeds fieldNameProblem and shownFileIsSelectedFile; the file key is where
    // cacheShownFileEdits stores this file's edits.
    rows_.load(record);
    loadedFilePath_ = vlbridge::infoGetFilepath(record);
    shownFile_ = fileKeyOf(record);
    tableModel_->reload();
}

void ExtendedTagsWindowController::setFileViewController(VLFileViewController* controller) {
    fileViewController_ = controller;
}

VLFileViewController* ExtendedTagsWindowController::fileViewController() const {
    return fileViewController_;
}

// Once showSelectedFile has set meta_, only the shown file is checked; otherwise targetFiles_, or
// the loaded path when there are none. The first file that cannot hold the name gives the message,
// empty paths skipped: with a.mp3 and b.flac where only b.flac refuses, the text names b.flac and
// adds the rule text.
QString ExtendedTagsWindowController::fieldNameProblem(const QString& name) const {
    QStringList files = targetFiles_;
    if (meta_)
        files = {shownFilePath_};
    else if (files.isEmpty() && loadedFilePath_)
        files = {*loadedFilePath_};
    for (const QString& file : files) {
        if (file.isEmpty() || vlfieldnames::canHold(file, name))
            continue;
        return tr("The field name \"%1\" cannot be stored in the file \"%2\".")
                   .arg(name, QFileInfo(file).fileName()) +
               u' ' + vlfieldnames::ruleText();
    }
    return {};
}

CVLMetaData ExtendedTagsWindowController::makeMeta(bool includeRemoved) const {
    return rows_.makeMeta(includeRemoved);
}

std::pair<VLRowSet, std::vector<CVLMetaData>> ExtendedTagsWindowController::cachedUpdatesForWrite()
    const {
    // Combines the per-file cache with the service's current snapshot through recordsForWrite.
    return recordsForWrite(cachedUpdates_, *service_.snapshot());
}

// ---- Set-up -------------------------------------------------------------------------------------

void ExtendedTagsWindowController::windowDidLoad() {
    // Runs once; runModal calls it every time it is used.
    if (loaded_)
        return;
    loaded_ = true;
    // Remove starts disabled; selecting the first row turns it on again through
    // tableViewSelectionDidChange.
    removeSegment_->setEnabled(false);
    sizeNameColumn();
    if (tableModel_->rowCount() > 0)
        selectTableRow(0);

    // Navigation keeps edits per file-list row, so it is offered only while the shown record
    // is the file list's only selected file: with a right-clicked row that is not selected, the
    // edits would be kept under another file's row.
    canNavigate_ = fileViewController_ && fileViewController_->selectedRows().size() == 1 &&
                   shownFileIsSelectedFile();
    if (canNavigate_) {
        updateNavigationButtons();
    } else {
        // Hidden rather than disabled: canNavigate_ is decided once here, and moveToFile does
        // nothing while it is false.
        previousButton_->hide();
        nextButton_->hide();
    }
}

int ExtendedTagsWindowController::runModal() {
    windowDidLoad();
    // exec blocks and returns what done() is given: saveResponse or cancelResponse.
    return exec();
}

void ExtendedTagsWindowController::sizeNameColumn() {
    const QFontMetrics metrics = fieldsTableView_->fontMetrics();
    int widest = 0;
    for (const FieldValuePair& row : rows_.fields())
        widest = std::max(widest, metrics.horizontalAdvance(row.name));
    // The cell's own text margins on top of the name's width.
    const int margins = widest > 0
                            ? 2 * (fieldsTableView_->style()->pixelMetric(
                                       QStyle::PM_FocusFrameHMargin, nullptr, fieldsTableView_) +
                                   1)
                            : 0;
    fieldsTableView_->setColumnWidth(nameColumn, widest + margins + 10);
}

// ---- The table ----------------------------------------------------------------------------------

void ExtendedTagsWindowController::reloadTable() {
    // The selection is kept by row number across the reset, dropping rows past the new end: rows
    // {2, 5} selected in a table that shrinks to four rows leave only row 2 selected.
    const std::set<qsizetype> selected = selectedTableRows();
    tableModel_->reload();
    QItemSelection selection;
    for (const qsizetype row : selected) {
        if (row < tableModel_->rowCount())
            selection.select(tableModel_->index(int(row), nameColumn),
                             tableModel_->index(int(row), valueColumn));
    }
    fieldsTableView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    tableViewSelectionDidChange();
}

void ExtendedTagsWindowController::selectTableRow(int row) {
    // An out-of-range row is ignored, so selecting row 0 of an empty table does nothing.
    if (row < 0 || row >= tableModel_->rowCount())
        return;
    const QModelIndex index = tableModel_->index(row, nameColumn);
    // The row also becomes current, which selectedTableRow prefers over the others.
    fieldsTableView_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    fieldsTableView_->scrollTo(index);
    tableViewSelectionDidChange();
}

// The most recently selected row: the current one when it is selected, else the last selected.
int ExtendedTagsWindowController::selectedTableRow() const {
    const QItemSelectionModel* selection = fieldsTableView_->selectionModel();
    const QModelIndex current = selection->currentIndex();
    // With rows 1 and 4 selected and row 1 current, this gives 1; with the current index on an
    // unselected row it gives 4, the highest selected.
    if (current.isValid() && selection->isRowSelected(current.row()))
        return current.row();
    const std::set<qsizetype> rows = selectedTableRows();
    return rows.empty() ? -1 : int(*rows.rbegin());
}

std::set<qsizetype> ExtendedTagsWindowController::selectedTableRows() const {
    std::set<qsizetype> rows;
    // selectedIndexes has one index per selected cell, two per row here; the set keeps each row
    // once, in ascending order.
    for (const QModelIndex& index : fieldsTableView_->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    return rows;
}

void ExtendedTagsWindowController::tableViewSelectionDidChange() {
    removeSegment_->setEnabled(!selectedTableRows().empty());
}

// ---- Add, edit, remove --------------------------------------------------------------------------

void ExtendedTagsWindowController::addOrRemove(int segment) {
    if (segment == 0)
        add();
    else if (segment == 1)
        remove();
}

void ExtendedTagsWindowController::openEditField(const QString& actionText,
                                                 std::optional<QString> field,
                                                 std::optional<QString> value,
                                                 std::function<void(int)> didEnd) {
    // Each opening replaces the previous sheet, which the unique_ptr then deletes.
    editField_ = std::make_unique<EditFieldWindowController>(
        preferences_, actionText, std::move(field), std::move(value), this);
    editField_->setFieldNameCheck([this](const QString& name) { return fieldNameProblem(name); });
    // didEnd gets the sheet's result code, confirmResponse or cancelResponse.
    connect(editField_.get(), &QDialog::finished, this, std::move(didEnd));
    editField_->open();
}

void ExtendedTagsWindowController::add() {
    openEditField(tr("Add", "add tag field button"), std::nullopt, std::nullopt,
                  [this](int response) { addDidEnd(response); });
}

std::optional<FieldValuePair> ExtendedTagsWindowController::confirmedEdit(int response) {
    if (response != EditFieldWindowController::confirmResponse)
        return std::nullopt;
    // Any confirm marks the window dirty, even one that then changes no row, so Cancel will still
    // ask.
    isDirty_ = true;
    const auto& field = editField_->field();
    const auto& value = editField_->value();
    // A result without a name or a value changes no row: an empty name never reaches a file.
    if (!field || field->isEmpty() || !value || value->isEmpty())
        return std::nullopt;
    return FieldValuePair{*field, *value};
}

void ExtendedTagsWindowController::addDidEnd(int response) {
    const std::optional<FieldValuePair> pair = confirmedEdit(response);
    if (!pair)
        return;
    // rows_.add gives the row where the pair landed, which is reloaded and then selected.
    const qsizetype row = rows_.add(pair->name, pair->value);
    reloadTable();
    selectTableRow(int(row));
}

void ExtendedTagsWindowController::editRow(int row) {
    if (row < 0 || row >= rows_.fields().size())
        return;
    const FieldValuePair old = rows_.fields().at(row);
    // A keep value opens as an empty value, just as the cell shows it; confirming it still empty
    // changes nothing, so the row keeps its placeholder.
    const QString shownValue = old.value == keepPlaceholder() ? QString() : old.value;
    openEditField(tr("Edit", "edit tag field button"), old.name, shownValue,
                  [this, old](int response) { editDidEnd(old, response); });
}

void ExtendedTagsWindowController::editDidEnd(const FieldValuePair& old, int response) {
    const std::optional<FieldValuePair> pair = confirmedEdit(response);
    if (!pair)
        return;
    const qsizetype row = rows_.edit(old, pair->name, pair->value);
    reloadTable();
    selectTableRow(int(row));
}

void ExtendedTagsWindowController::remove() {
    const std::set<qsizetype> selected = selectedTableRows();
    if (selected.empty())
        return;
    isDirty_ = true;
    // Taken before the removal: afterwards the row at the same position is selected, clamped to
    // the last; with five rows, removing rows 3 and 4 (anchor 4) leaves three and selects row 2.
    const int anchor = selectedTableRow();
    rows_.remove(selected);
    tableModel_->reload();
    const int count = tableModel_->rowCount();
    if (count == 0)
        tableViewSelectionDidChange();
    else
        selectTableRow(std::min(anchor, count - 1));
}

void ExtendedTagsWindowController::fieldsViewDoubleClick(const QModelIndex& index) {
    if (index.isValid())
        editRow(index.row());
}

// ---- Moving to another file ---------------------------------------------------------------------

int ExtendedTagsWindowController::fileListSelectedRow() const {
    // Without a file list there is no selected row: -1.
    return fileViewController_ ? fileViewController_->selectedRow() : -1;
}

bool ExtendedTagsWindowController::canSelectPreviousFile() const {
    return fileListSelectedRow() > 0;
}

bool ExtendedTagsWindowController::canSelectNextFile() const {
    return fileViewController_ && fileViewController_->canSelectNextFile();
}

bool ExtendedTagsWindowController::shownFileIsSelectedFile() const {
    const int row = fileListSelectedRow();
    // A record with no path never counts as the selected file.
    if (row < 0 || !loadedFilePath_ || loadedFilePath_->isEmpty())
        return false;
    const std::optional<CVLMetaData> selected = service_.meta(row);
    return selected && vlbridge::infoGetFilepath(*selected) == *loadedFilePath_;
}

void ExtendedTagsWindowController::updateNavigationButtons() {
    nextButton_->setEnabled(canSelectNextFile());
    previousButton_->setEnabled(canSelectPreviousFile());
}

void ExtendedTagsWindowController::previous() {
    moveToFile(-1);
}

void ExtendedTagsWindowController::next() {
    moveToFile(1);
}

void ExtendedTagsWindowController::moveToFile(int offset) {
    if (!canNavigate_)
        return;
    // Edits are cached before the selection moves, while shownFile_ still names the file they
    // belong to.
    cacheShownFileEdits();
    const int row = fileListSelectedRow();
    // Moving back needs a row of at least 1; moving on needs a selected row and the file list's
    // consent. When neither holds, the same file is shown again.
    const bool canMove = offset < 0 ? row >= 1 : row >= 0 && canSelectNextFile();
    if (canMove)
        fileViewController_->selectFiles({row + offset});
    showSelectedFile();
    updateNavigationButtons();
    // Stays true once any file's edits are cached.
    didNavigate_ = !cachedUpdates_.empty();
}

void ExtendedTagsWindowController::cacheShownFileEdits() {
    // The selected names are remembered even when nothing changed, so the same fields can be
    // selected again in the next file.
    previouslySelectedFieldNames_.clear();
    for (const qsizetype row : selectedTableRows())
        previouslySelectedFieldNames_.append(rows_.fields().at(row).name);
    if (!isDirty_ || !fileViewController_ || !shownFile_)
        return;
    // A file's new edits replace whatever was cached for it before: its record without the removed
    // fields, plus the removed names kept apart.
    cachedUpdates_[*shownFile_] = {rows_.makeMeta(false), rows_.removedFields()};
    isDirty_ = false;
}

void ExtendedTagsWindowController::showSelectedFile() {
    if (!fileViewController_)
        return;
    const VLRowSet selected = fileViewController_->selectedRows();
    if (selected.empty())
        return;
    // Only the first of the file list's selected rows is shown.
    std::optional<CVLMetaData> record = service_.meta(*selected.begin());
    std::set<QString> removed;
    shownFile_ = record ? fileKeyOf(*record) : std::nullopt;
    shownFilePath_ = record ? vlbridge::infoGetFilepath(*record) : QString();
    // Cached edits win over the service's record, so coming back to a file shows what was done to
    // it earlier, removed fields included.
    if (const auto cached = shownFile_ ? cachedUpdates_.find(*shownFile_) : cachedUpdates_.end();
        cached != cachedUpdates_.end()) {
        record = cached->second.meta;
        removed = cached->second.removedFields;
    }
    rows_.clearFields();
    rows_.setRemovedFields(std::move(removed));
    meta_ = record;
    // A row the model has no record for shows no rows: the rows of the file left behind must
    // not be taken for this file's and written to it.
    if (record)
        rows_.load(*record);
    reloadTable();
    bool selectedAny = false;
    // Rows whose names were selected before are selected again: the first replaces the selection
    // and becomes current, the rest join it. When no name matches, the selection reloadTable kept
    // by row number stays.
    for (qsizetype i = 0; i < rows_.fields().size(); ++i) {
        if (!previouslySelectedFieldNames_.contains(rows_.fields().at(i).name))
            continue;
        const QModelIndex index = tableModel_->index(int(i), nameColumn);
        fieldsTableView_->selectionModel()->select(
            index,
            (selectedAny ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                QItemSelectionModel::Rows);
        if (!selectedAny)
            fieldsTableView_->selectionModel()->setCurrentIndex(index,
                                                                QItemSelectionModel::NoUpdate);
        selectedAny = true;
    }
    tableViewSelectionDidChange();
}

// ---- Ending -------------------------------------------------------------------------------------

void ExtendedTagsWindowController::save() {
    // Without navigation nothing is cached; the edits stay in rows_, where makeMeta reads them.
    if (canNavigate_)
        cacheShownFileEdits();
    done(saveResponse);
}

void ExtendedTagsWindowController::cancel() {
    // With nothing changed here or in the cache, the dialog ends at once without asking.
    if (!isDirty_ && cachedUpdates_.empty()) {
        done(cancelResponse);
        return;
    }
    // An alert already showing is not joined by a second one, however often Cancel or Escape is
    // pressed.
    if (discardAlert_ && discardAlert_->isVisible())
        return;
    auto* alert = new QMessageBox(this);
    // The alert deletes itself when closed.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Critical);
    alert->setText(tr("Discard any changes you've made?"));
    alert->setInformativeText(tr("You can't undo this action."));
    QPushButton* keep = alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* discard = alert->addButton(tr("Discard"), QMessageBox::DestructiveRole);
    keep->setAccessibleName(keep->text());
    discard->setAccessibleName(discard->text());
    // Return and Escape both land on the keeping button, so only a click on Discard throws the
    // changes away.
    alert->setDefaultButton(keep);
    alert->setEscapeButton(keep);
    connect(alert, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton* button) {
        // Any other button just closes the alert and leaves this window open.
        if (button == discard)
            done(cancelResponse);
    });
    discardAlert_ = alert;
    alert->open();
}

void ExtendedTagsWindowController::reject() {
    // Escape comes here too, so it asks before discarding just as the Cancel button does.
    cancel();
}

void ExtendedTagsWindowController::closeEvent(QCloseEvent* event) {
    // The close button ends the dialog with cancelResponse straight away, without the discard
    // alert; a dialog no longer visible is left as it is.
    if (isVisible())
        done(cancelResponse);
    event->accept();
}

// ---- Keys ---------------------------------------------------------------------------------------

bool ExtendedTagsWindowController::keyDown(const QKeyEvent& event) {
    // The keypad flag is masked off so keys from the numeric keypad match the same shortcuts.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (modifiers & Qt::ControlModifier) {
        // Ctrl+N adds a field; with Shift as well it is left to others.
        if (event.key() == Qt::Key_N && !(modifiers & Qt::ShiftModifier)) {
            add();
            return true;
        }
        if (event.key() == Qt::Key_Return) {
            if (const std::set<qsizetype> rows = selectedTableRows(); !rows.empty()) {
                // Ctrl+Return edits the first selected row, the lowest.
                editRow(int(*rows.begin()));
                return true;
            }
        }
        if (canNavigate_ && (event.key() == Qt::Key_Left || event.key() == Qt::Key_Right)) {
            if (event.key() == Qt::Key_Left && canSelectPreviousFile())
                previous();
            else if (event.key() == Qt::Key_Right && canSelectNextFile())
                next();
            // Ctrl+Left and Ctrl+Right are consumed whenever navigation is offered, even when no
            // move is possible, so the table never acts on them.
            return true;
        }
    }
    if (event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete) {
        // Backspace and Delete are consumed with any modifiers; with no row selected remove does
        // nothing.
        remove();
        return true;
    }
    return false;
}

void ExtendedTagsWindowController::keyPressEvent(QKeyEvent* event) {
    // Keys keyDown leaves pass to QDialog, which turns Return into Save and Escape into reject.
    if (!keyDown(*event))
        QDialog::keyPressEvent(event);
}

bool ExtendedTagsWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses on the table go through keyDown here; other keys on the dialog reach it by
    // way of keyPressEvent.
    if (watched == fieldsTableView_ && event->type() == QEvent::KeyPress &&
        keyDown(static_cast<const QKeyEvent&>(*event))) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
