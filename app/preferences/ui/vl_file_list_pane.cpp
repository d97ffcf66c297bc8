/*
 * Edits the file list's column configurations and its row size. The pane keeps its own copy of the
 * columns in `columns_`, read from Preferences each time the pane appears. The table model holds
 * only the column names and is refreshed by `reloadTable` after each add, remove, swap or drop.
 * The text fields and check boxes mirror the selected row: `selectionDidChange` fills them, and
 * the edit handlers write changes back into `columns_` before `columnsDidChange` saves the whole
 * list and posts it. The row-size pop-up only posts the chosen style; nothing here stores it.
 */
#include "preferences/ui/vl_file_list_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "conversions/vl_token_field_delegate.h"
#include "filelist/vl_file_list_logic.h"
#include "platform/vl_notification_center.h"
#include "preferences/ui/vl_preference_rows_model.h"
#include "preferences/ui/vl_preference_table.h"
#include "preferences/vl_preference_list_rules.h"
#include "settings/preferences.h"

namespace {

// The extra item the row-size pop-up gets for a stored style it has no item for.
constexpr int kSystemTag = -1;
// Tag of the "Custom" item. With `kSystemTag`, these are the only stored styles that get an extra
// item; the fixed sizes use tags 1 to 3.
constexpr int kCustomTag = 0;

}  // namespace

FileListPreferencesViewController::FileListPreferencesViewController(
    Preferences& preferences, VLNotificationCenter& notifications, QWidget* parent)
    : VLPreferencePane(parent), preferences_(preferences), notifications_(notifications) {
    setObjectName(QStringLiteral("FileList"));
    buildLayout();
    // Must follow `buildLayout`, which creates `sizePopup_`.
    setUpSizePopup();
}

FileListPreferencesViewController::~FileListPreferencesViewController() {
    // The table is a child widget, deleted later by the QWidget base. Its delegate pointer to this
    // pane is cleared first so it cannot call into a partly destroyed pane.
    tableView_->setKeyboardDelegate(nullptr);
}

void FileListPreferencesViewController::buildLayout() {
    // The model carries the table's drag type, and every drop is routed to `acceptDrop` with the
    // dragged item texts and the target row.
    model_ = new VLPreferenceRowsModel(vltoken::internalTableDragType(), this);
    model_->setDropHandler(
        [this](const QStringList& items, int dropRow) { acceptDrop(items, dropRow); });
    tableView_ = vlpreftable::makeRowsTable(model_, this);
    tableView_->setObjectName(QStringLiteral("columnsTable"));
    tableView_->setAccessibleName(tr("Columns"));
    // Keys pressed in the table reach `handleKeyDown` before the table handles them.
    tableView_->setKeyboardDelegate(this);
    const vlpreftable::AddRemoveButtons buttons =
        vlpreftable::makeAddRemoveButtons(this, tr("Add Column"), tr("Remove Column"));
    addButton_ = buttons.add;
    removeButton_ = buttons.remove;

    const auto makeField = [this](const char* name) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QString::fromLatin1(name));
        // `textEdited` fires only for user edits, not for `setText`, so filling the fields in
        // `selectionDidChange` never writes back or saves.
        connect(field, &QLineEdit::textEdited, this, [this, field] { textDidChange(field); });
        return field;
    };
    nameTextField_ = makeField("nameTextField");
    valueTextField_ = makeField("valueTextField");
    fieldTextField_ = makeField("fieldTextField");
    sortByTextField_ = makeField("sortByTextField");
    numericButton_ = new QCheckBox(tr("Sort as numbers"), this);
    activeButton_ = new QCheckBox(tr("Show column"), this);
    // Starts checked, the same default `selectionDidChange` restores when no row is selected.
    activeButton_->setChecked(true);
    sizePopup_ = new QComboBox(this);
    sizePopup_->setObjectName(QStringLiteral("sizePopup"));

    auto* form = new QFormLayout;
    const auto addRow = [this, form](const QString& title, QWidget* field) {
        auto* label = new QLabel(title, this);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    addRow(tr("&Title:"), nameTextField_);
    addRow(tr("&Value:"), valueTextField_);
    addRow(tr("&Edits field:"), fieldTextField_);
    addRow(tr("&Sort by:"), sortByTextField_);
    form->addRow(QString(), numericButton_);
    form->addRow(QString(), activeButton_);
    auto* note = new QLabel(
        tr("An empty field makes the column read-only; an empty sort key sorts by the value."),
        this);
    note->setWordWrap(true);
    form->addRow(QString(), note);

    auto* left = new QVBoxLayout;
    left->addWidget(tableView_);
    left->addLayout(buttons.layout);
    auto* columnsLayout = new QHBoxLayout;
    columnsLayout->addLayout(left, 2);
    columnsLayout->addLayout(form, 3);

    auto* sizeLine = new QHBoxLayout;
    auto* sizeLabel = new QLabel(tr("&Row size:"), this);
    sizeLabel->setBuddy(sizePopup_);
    sizeLine->addWidget(sizeLabel);
    sizeLine->addWidget(sizePopup_);
    sizeLine->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addLayout(columnsLayout);
    layout->addLayout(sizeLine);
    tableView_->setMinimumHeight(220);

    connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FileListPreferencesViewController::selectionDidChange);
    // The model reset from `reloadTable` can leave no row selected, so the form is refreshed here
    // as well.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // A reset model gets a new selection model state; keep following it.
        selectionDidChange();
    });
    // `toggled` also fires for `setChecked` in `selectionDidChange`; the equality check in
    // `flagDidChange` keeps that fill from saving.
    connect(numericButton_, &QCheckBox::toggled, this, [this] { flagDidChange(numericButton_); });
    connect(activeButton_, &QCheckBox::toggled, this, [this] { flagDidChange(activeButton_); });
    connect(addButton_, &QToolButton::clicked, this, &FileListPreferencesViewController::addColumn);
    connect(removeButton_, &QToolButton::clicked, this,
            &FileListPreferencesViewController::removeColumn);
    // `activated` fires only for a user choice, so the `setCurrentIndex` in `paneWillAppear` posts
    // nothing.
    connect(sizePopup_, &QComboBox::activated, this,
            &FileListPreferencesViewController::sizePopupDidChange);
}

void FileListPreferencesViewController::setUpSizePopup() {
    const qint64 style = preferences_.fileListRowSizeStyle();
    // For example, a stored style of 0 gives "Custom", a separator, Small, Medium, Large; a stored
    // style of 2 gives only the three sizes.
    if (style == kCustomTag || style == kSystemTag) {
        //: file list size
        const QString title = style == kCustomTag ? tr("Custom") : tr("System");
        sizePopup_->addItem(title, int(style));
        sizePopup_->insertSeparator(1);
    }
    sizePopup_->addItem(tr("Small"), 1);
    sizePopup_->addItem(tr("Medium"), 2);
    sizePopup_->addItem(tr("Large"), 3);
}

void FileListPreferencesViewController::paneWillAppear() {
    columns_ = preferences_.loadColumns();
    reloadTable();
    if (!columns_.isEmpty())
        selectRow(0);
    // The item is found by its tag; if none carries the stored style, `findData` gives -1 and the
    // current item is left as it is.
    const int index = sizePopup_->findData(int(preferences_.fileListRowSizeStyle()));
    if (index >= 0)
        sizePopup_->setCurrentIndex(index);
}

// ---- Table -------------------------------------------------------------------------------------

void FileListPreferencesViewController::reloadTable() {
    QStringList names;
    for (const VLFileViewColumnConfig& column : columns_) names.append(column.name);
    // Only names reach the model, so model row n always stands for `columns_[n]`.
    model_->setNames(names);
}

int FileListPreferencesViewController::selectedRow() const {
    return vlpreftable::selectedRow(tableView_);
}

void FileListPreferencesViewController::selectRow(int row) {
    // When the helper returns false, the form and the remove button are refreshed directly so they
    // still match the table.
    if (!vlpreftable::selectRow(tableView_, row))
        selectionDidChange();
}

void FileListPreferencesViewController::selectionDidChange() {
    const int row = selectedRow();
    // Remove is enabled only while a row is selected.
    removeButton_->setEnabled(row >= 0);
    // A row outside `columns_` is treated like no selection.
    if (row < 0 || row >= columns_.size()) {
        for (QLineEdit* field :
             {nameTextField_, valueTextField_, fieldTextField_, sortByTextField_})
            field->clear();
        numericButton_->setChecked(false);
        activeButton_->setChecked(true);
        return;
    }
    const VLFileViewColumnConfig& column = columns_[row];
    nameTextField_->setText(column.name);
    valueTextField_->setText(column.value);
    fieldTextField_->setText(column.field);
    sortByTextField_->setText(column.sortBy);
    numericButton_->setChecked(column.isNumeric);
    activeButton_->setChecked(column.isActive);
}

// ---- Changes -----------------------------------------------------------------------------------

void FileListPreferencesViewController::columnsDidChange(const VLColumnsChange& change) {
    // The whole list is saved on every change, including each keystroke in a field.
    preferences_.saveColumns(columns_);
    notifications_.post(QString::fromLatin1(VLFileListColumnsDidChangeNotification), this,
                        columnsChangeUserInfo(change));
}

void FileListPreferencesViewController::textDidChange(QLineEdit* field) {
    const int row = selectedRow();
    if (row < 0 || row >= columns_.size())
        return;
    VLFileViewColumnConfig& column = columns_[row];
    // Picks the column member that belongs to the edited field; any field other than the first
    // three maps to `sortBy`.
    QString* member = field == nameTextField_    ? &column.name
                      : field == valueTextField_ ? &column.value
                      : field == fieldTextField_ ? &column.field
                                                 : &column.sortBy;
    // Unchanged text saves and posts nothing.
    if (*member == field->text())
        return;
    *member = field->text();
    // Only the title is shown in the table, so only a title edit updates its model row.
    if (field == nameTextField_)
        model_->setName(row, column.name);
    columnsDidChange({columns_, row, FileListColumnsDidChangeAction::info});
}

void FileListPreferencesViewController::flagDidChange(QCheckBox* box) {
    const int row = selectedRow();
    if (row < 0 || row >= columns_.size())
        return;
    bool& flag = box == numericButton_ ? columns_[row].isNumeric : columns_[row].isActive;
    if (flag == box->isChecked())
        return;
    flag = box->isChecked();
    columnsDidChange({columns_, row, FileListColumnsDidChangeAction::info});
}

void FileListPreferencesViewController::addColumn() {
    // Snapshot of the form: a new column copies the selected column's values, or the cleared
    // defaults when nothing is selected.
    const vlprefslist::VLColumnForm form{nameTextField_->text(),      valueTextField_->text(),
                                         fieldTextField_->text(),     sortByTextField_->text(),
                                         numericButton_->isChecked(), activeButton_->isChecked()};
    // The helper inserts relative to the selected row (-1 when none). The change's `columnID` is
    // the new column's row, selected next.
    const VLColumnsChange change = vlprefslist::addColumn(columns_, selectedRow(), form);
    reloadTable();
    selectRow(int(change.columnID));
    // Selecting before saving makes the form show the new column by the time the change is posted.
    columnsDidChange(change);
    nameTextField_->setFocus();
}

void FileListPreferencesViewController::removeColumn() {
    const std::optional<VLColumnsChange> change =
        vlprefslist::removeColumn(columns_, selectedRow());
    // No change (for example, no selected row) means nothing to reload, save or post.
    if (!change)
        return;
    reloadTable();
    // After removal, the change's `columnID` is the row to select.
    selectRow(int(change->columnID));
    columnsDidChange(*change);
}

void FileListPreferencesViewController::swapColumns(int first, int second) {
    const std::optional<VLColumnsChange> change = vlprefslist::swapColumns(columns_, first, second);
    if (!change)
        return;
    reloadTable();
    // The selection follows the moved column to `second`.
    selectRow(second);
    columnsDidChange(*change);
}

void FileListPreferencesViewController::acceptDrop(const QStringList& itemTexts, int dropRow) {
    // Turns the dragged item texts into row indices, bounded by the current column count.
    const QList<int> rows = vlprefslist::droppedRows(itemTexts, int(columns_.size()));
    // Moves those columns before `dropRow` and answers the row to select afterwards.
    const int last = vlprefslist::moveDroppedRows(columns_, rows, dropRow);
    reloadTable();
    selectRow(last);
    // A drop is posted with row -1 and the add action.
    columnsDidChange({columns_, -1, FileListColumnsDidChangeAction::add});
}

void FileListPreferencesViewController::sizePopupDidChange(int index) {
    const QVariant tag = sizePopup_->itemData(index);
    // Separators carry no data and are ignored.
    if (!tag.isValid())
        return;
    // Maps the item's tag to the style value that is posted.
    const qint64 style = vlprefslist::rowSizeStyleForTag(tag.toInt());
    notifications_.post(QString::fromLatin1(VLFileListRowSizeStyleDidChangeNotification), this,
                        {{QStringLiteral("style"), style}});
}

// ---- Keys --------------------------------------------------------------------------------------

bool FileListPreferencesViewController::handleKeyDown(QKeyEvent* event, VLTableView*) {
    // The pane's own keys too: the table would take Backspace as a search.
    if (vlpreftable::isAddKey(event) || vlpreftable::isRemoveKey(event)) {
        // Handled here and reported as handled, so the table does nothing more with the key.
        keyPressEvent(event);
        return true;
    }
    const std::optional<bool> down = vlpreftable::moveKeyDirection(event);
    const int row = selectedRow();
    // A key that is not a move key, or no selected row, returns false and leaves the key to the
    // table.
    if (!down || row < 0)
        return false;
    // `swapNeighbour` picks the row above or below within the column count; `swapColumns` then
    // selects it, so the moved column stays selected.
    swapColumns(row, vlprefslist::swapNeighbour(row, int(columns_.size()), *down));
    return true;
}

void FileListPreferencesViewController::keyPressEvent(QKeyEvent* event) {
    if (vlpreftable::isAddKey(event)) {
        addColumn();
        return;
    }
    if (vlpreftable::isRemoveKey(event)) {
        removeColumn();
        return;
    }
    // Any other key goes to the base pane.
    VLPreferencePane::keyPressEvent(event);
}
