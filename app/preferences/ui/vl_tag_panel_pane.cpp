/*
 * Edits the tag panel's rows: a table of row labels beside a form for the selected row's label,
 * field, width, editor and visibility. fields_ is the working copy, read from preferences once in
 * the constructor; each edit changes it and then fieldsDidChange() stores the whole list and posts
 * the notification. The table model holds only the row names and is rebuilt by reloadTable() after
 * rows are added, removed or moved, while selectionDidChange() copies the selected row into the
 * form. Every form handler rechecks the selected row against fields_ and does nothing without one,
 * so with no row selected the form is just a draft that addField() turns into a new row.
 */
#include "preferences/ui/vl_tag_panel_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "conversions/vl_token_field_delegate.h"
#include "platform/vl_notification_center.h"
#include "preferences/ui/vl_preference_rows_model.h"
#include "preferences/ui/vl_preference_table.h"
#include "preferences/vl_preference_list_rules.h"
#include "preferences/vl_tag_panel_field_rules.h"
#include "settings/preferences.h"

namespace vltp = vltagpanelprefs;

TagPanelPreferencesViewController::TagPanelPreferencesViewController(
    Preferences& preferences, VLNotificationCenter& notifications, QWidget* parent)
    : VLPreferencePane(parent),
      preferences_(preferences),
      notifications_(notifications),
      fields_(preferences.loadTagPanelFields()) {
    setObjectName(QStringLiteral("TagPanel"));
    buildLayout();
    // The layout must exist before reloadTable() fills the model; selectionDidChange() then brings
    // the form and the Remove button in line with whatever selection there is.
    reloadTable();
    selectionDidChange();
}

TagPanelPreferencesViewController::~TagPanelPreferencesViewController() {
    // The table holds this pane as its keyboard delegate; clearing that first keeps the table,
    // which outlives this destructor's body as a child widget, from calling into a pane being torn
    // down.
    tableView_->setKeyboardDelegate(nullptr);
}

void TagPanelPreferencesViewController::buildLayout() {
    model_ = new VLPreferenceRowsModel(vltoken::internalTagPanelTableDragType(), this);
    // Rows dropped on the table come back as item texts and are moved in fields_ by acceptDrop(),
    // not by the model.
    model_->setDropHandler(
        [this](const QStringList& items, int dropRow) { acceptDrop(items, dropRow); });
    tableView_ = vlpreftable::makeRowsTable(model_, this);
    tableView_->setObjectName(QStringLiteral("fieldsTable"));
    tableView_->setAccessibleName(tr("Tag panel rows"));
    tableView_->setKeyboardDelegate(this);
    tableView_->setMinimumHeight(220);
    const vlpreftable::AddRemoveButtons buttons =
        vlpreftable::makeAddRemoveButtons(this, tr("Add Row"), tr("Remove Row"));
    addButton_ = buttons.add;
    removeButton_ = buttons.remove;

    nameTextField_ = new QLineEdit(this);
    nameTextField_->setObjectName(QStringLiteral("nameTextField"));
    fieldComboBox_ = new QComboBox(this);
    fieldComboBox_->setObjectName(QStringLiteral("fieldComboBox"));
    fieldComboBox_->setEditable(true);
    fieldComboBox_->setInsertPolicy(QComboBox::NoInsert);
    fieldComboBox_->setCompleter(nullptr);  // the pane completes, skipping fields in use
    fieldComboBox_->setMaxVisibleItems(20);
    // The label names the combo box; the text field inside it is what takes the keyboard.
    fieldComboBox_->lineEdit()->setAccessibleName(tr("Field"));
    widthPopup_ = new QComboBox(this);
    widthPopup_->setObjectName(QStringLiteral("widthPopup"));
    // The item data, not the position, links an item to a width: selectionDidChange() finds an
    // item by the tag from vltp::widthTagForWidth(), and widthDidChange() turns the tag back with
    // vltp::fieldWidthForTag(); the editor kinds below work the same way.
    widthPopup_->addItem(tr("Full width"), 1);
    widthPopup_->addItem(tr("Half width"), 2);
    widthPopup_->addItem(tr("One third"), 3);
    widthPopup_->addItem(tr("One quarter"), 4);
    typePopup_ = new QComboBox(this);
    typePopup_->setObjectName(QStringLiteral("typePopup"));
    typePopup_->addItem(tr("Text"), 1);
    typePopup_->addItem(tr("Check box"), 2);
    typePopup_->addItem(tr("Multi-line text"), 3);
    activeButton_ = new QCheckBox(tr("Show row"), this);
    activeButton_->setChecked(true);

    auto* form = new QFormLayout;
    // Each label is made the buddy of its field, so the underlined letter of its title moves the
    // keyboard to that field.
    const auto addRow = [this, form](const QString& title, QWidget* field) {
        auto* label = new QLabel(title, this);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    addRow(tr("&Label:"), nameTextField_);
    addRow(tr("&Field:"), fieldComboBox_);
    addRow(tr("&Width:"), widthPopup_);
    addRow(tr("&Editor:"), typePopup_);
    form->addRow(QString(), activeButton_);

    auto* left = new QVBoxLayout;
    left->addWidget(tableView_);
    left->addLayout(buttons.layout);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addLayout(left, 2);
    layout->addLayout(form, 3);

    connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TagPanelPreferencesViewController::selectionDidChange);
    // reloadTable() resets the model, and this connection refills the form after every such
    // rebuild even when no selection change is reported.
    connect(model_, &QAbstractItemModel::modelReset, this,
            &TagPanelPreferencesViewController::selectionDidChange);
    // textEdited and activated fire only for the user's own edits and choices, so the form being
    // filled by selectionDidChange() never writes back into fields_.
    connect(nameTextField_, &QLineEdit::textEdited, this,
            &TagPanelPreferencesViewController::nameDidChange);
    connect(fieldComboBox_->lineEdit(), &QLineEdit::textEdited, this,
            &TagPanelPreferencesViewController::fieldTextEdited);
    connect(fieldComboBox_, &QComboBox::activated, this,
            &TagPanelPreferencesViewController::fieldPicked);
    connect(widthPopup_, &QComboBox::activated, this,
            &TagPanelPreferencesViewController::widthDidChange);
    connect(typePopup_, &QComboBox::activated, this,
            &TagPanelPreferencesViewController::typeDidChange);
    // toggled also fires when selectionDidChange() calls setChecked(), which is why
    // activeDidChange() compares before storing.
    connect(activeButton_, &QCheckBox::toggled, this,
            &TagPanelPreferencesViewController::activeDidChange);
    connect(addButton_, &QToolButton::clicked, this, &TagPanelPreferencesViewController::addField);
    connect(removeButton_, &QToolButton::clicked, this,
            &TagPanelPreferencesViewController::removeField);
}

void TagPanelPreferencesViewController::paneWillAppear() {
    // The known field names are read again each time the pane appears, so fields added elsewhere
    // since then are offered.
    tagFields_ = preferences_.tagFieldNames();
    reloadComboBox();
    if (!fields_.isEmpty())
        selectRow(0);
}

void TagPanelPreferencesViewController::reloadComboBox() {
    // clear() would also wipe the edit text, so the typed text is saved and put back; index -1
    // keeps the refilled list from choosing its first item.
    const QString text = fieldComboBox_->currentText();
    fieldComboBox_->clear();
    fieldComboBox_->addItems(tagFields_);
    fieldComboBox_->setCurrentIndex(-1);
    fieldComboBox_->setEditText(text);
}

// ---- Table -------------------------------------------------------------------------------------

void TagPanelPreferencesViewController::reloadTable() {
    QStringList names;
    // The model gets only the labels; every other column of a row lives in fields_.
    for (const VLTagPanelFieldConfig& row : fields_) names.append(row.name);
    model_->setNames(names);
}

int TagPanelPreferencesViewController::selectedRow() const {
    return vlpreftable::selectedRow(tableView_);
}

void TagPanelPreferencesViewController::selectRow(int row) {
    // When vlpreftable::selectRow() returns false, the form is refilled directly so it and the
    // Remove button still match the table.
    if (!vlpreftable::selectRow(tableView_, row))
        selectionDidChange();
}

void TagPanelPreferencesViewController::selectionDidChange() {
    const int row = selectedRow();
    removeButton_->setEnabled(row >= 0);
    // With no row, the form resets: label and field empty, width and editor back to the items
    // tagged 1 (Full width, Text); the Show row box is left as it was.
    if (row < 0 || row >= fields_.size()) {
        nameTextField_->clear();
        fieldComboBox_->setCurrentIndex(-1);
        fieldComboBox_->setEditText(QString());
        widthPopup_->setCurrentIndex(widthPopup_->findData(1));
        typePopup_->setCurrentIndex(typePopup_->findData(1));
        return;
    }
    const VLTagPanelFieldConfig& field = fields_[row];
    nameTextField_->setText(field.name);
    // The match ignores case: a stored field "artist" selects a list item "Artist", and the box
    // shows the list's spelling while fields_ keeps "artist" until the user edits it.
    const auto entry = std::find_if(
        tagFields_.cbegin(), tagFields_.cend(),
        [&](const QString& name) { return name.compare(field.field, Qt::CaseInsensitive) == 0; });
    const qsizetype known = entry == tagFields_.cend() ? -1 : entry - tagFields_.cbegin();
    if (known >= 0) {
        fieldComboBox_->setCurrentIndex(int(known));
    } else if (!field.field.trimmed().isEmpty()) {
        // A field typed earlier that the list does not know joins it.
        tagFields_.append(field.field);
        fieldComboBox_->addItem(field.field);
        fieldComboBox_->setCurrentIndex(fieldComboBox_->count() - 1);
    } else {
        // An empty or all-blank field chooses no item and shows the stored text as it is.
        fieldComboBox_->setCurrentIndex(-1);
        fieldComboBox_->setEditText(field.field);
    }
    // Resetting the last typed text to what is shown makes the next keystroke's completion check
    // compare against this row's field, not the previous row's.
    lastTypedField_ = fieldComboBox_->currentText();
    // If no tag matches the stored width, the width box keeps its previous item.
    if (const std::optional<int> tag = vltp::widthTagForWidth(field.width))
        widthPopup_->setCurrentIndex(widthPopup_->findData(*tag));
    typePopup_->setCurrentIndex(typePopup_->findData(vltp::typeTagForType(field.type)));
    activeButton_->setChecked(field.active);
}

// ---- Changes -----------------------------------------------------------------------------------

void TagPanelPreferencesViewController::fieldsDidChange() {
    // Each change stores the whole list rather than the changed row.
    preferences_.saveTagPanelFields(fields_);
    notifications_.post(QStringLiteral("TagPanelFieldsDidChange"), this);
}

void TagPanelPreferencesViewController::nameDidChange() {
    const int row = selectedRow();
    // An unchanged label stores nothing; the model's name is updated in place, with no table
    // reload, so the selection stays.
    if (row < 0 || row >= fields_.size() || fields_[row].name == nameTextField_->text())
        return;
    fields_[row].name = nameTextField_->text();
    model_->setName(row, fields_[row].name);
    fieldsDidChange();
}

void TagPanelPreferencesViewController::fieldTextEdited(const QString& text) {
    // Completion runs first, so the text checked and stored is the completed one: typing "al" when
    // the completion is "Album" stores "Album".
    completeField(text);
    const QString typed = fieldComboBox_->currentText();
    const int row = selectedRow();
    if (row < 0 || row >= fields_.size() || typed == fields_[row].field)
        return;
    // A field another row already uses shows the alert and leaves fields_ unchanged, while the
    // typed text stays in the box.
    if (const std::optional<int> user = vltp::rowUsingField(fields_, row, typed)) {
        showFieldInUseAlert(fields_[*user].name);
        return;
    }
    fields_[row].field = typed;
    fieldsDidChange();
}

// Typing at the end that extends the text shows the first free field it begins, the part not
// typed selected so that the next key replaces it; deleting never completes.
void TagPanelPreferencesViewController::completeField(const QString& typed) {
    QLineEdit* edit = fieldComboBox_->lineEdit();
    // Completion needs typing that grew the text. Example: after "al" was completed to "album"
    // with "bum" selected, lastTypedField_ is "al"; typing "b" replaces the selection with "alb",
    // which grew, so it completes again; Backspace instead removes the selection and leaves "al",
    // not longer than "al", so it does not.
    const bool grew = typed.size() > lastTypedField_.size() &&
                      typed.startsWith(lastTypedField_, Qt::CaseInsensitive);
    lastTypedField_ = typed;
    // Only typing at the end completes; an edit in the middle or an empty box leaves the text as
    // typed.
    if (!grew || edit->cursorPosition() != typed.size() || typed.isEmpty())
        return;
    const std::optional<QString> completion = vltp::completion(typed, tagFields_, fields_);
    // A completion no longer than the typed text means the name is already whole, so nothing is
    // selected.
    if (!completion || completion->size() == typed.size())
        return;
    edit->setText(*completion);
    // For "al" completed to "album", this selects 3 characters from position 2, the part the next
    // key replaces.
    edit->setSelection(int(typed.size()), int(completion->size() - typed.size()));
}

void TagPanelPreferencesViewController::fieldPicked(int index) {
    const int row = selectedRow();
    // index counts combo items, which match tagFields_ because the two are filled and extended
    // together in reloadComboBox() and selectionDidChange().
    if (row < 0 || row >= fields_.size() || index < 0 || index >= tagFields_.size())
        return;
    // A picked name is taken as it is, without the in-use check typing goes through, and becomes
    // the base for the next completion check.
    lastTypedField_ = tagFields_[index];
    if (tagFields_[index] == fields_[row].field)
        return;
    fields_[row].field = tagFields_[index];
    fieldsDidChange();
}

void TagPanelPreferencesViewController::widthDidChange(int index) {
    const int row = selectedRow();
    if (row < 0 || row >= fields_.size() || index < 0)
        return;
    // The row takes the width of the chosen item's tag, not of its position in the list.
    fields_[row].width = vltp::fieldWidthForTag(widthPopup_->itemData(index).toInt());
    fieldsDidChange();
}

void TagPanelPreferencesViewController::typeDidChange(int index) {
    const int row = selectedRow();
    if (row < 0 || row >= fields_.size() || index < 0)
        return;
    fields_[row].type = vltp::fieldTypeForTag(typePopup_->itemData(index).toInt());
    fieldsDidChange();
}

void TagPanelPreferencesViewController::activeDidChange() {
    const int row = selectedRow();
    if (row < 0 || row >= fields_.size() || fields_[row].active == activeButton_->isChecked())
        return;
    fields_[row].active = activeButton_->isChecked();
    fieldsDidChange();
}

void TagPanelPreferencesViewController::addField() {
    // A width or editor with no current item yields no data, passed on as an empty optional.
    const vltp::VLFieldForm form{nameTextField_->text(), fieldComboBox_->currentText(),
                                 widthPopup_->currentData().isValid()
                                     ? std::optional<int>(widthPopup_->currentData().toInt())
                                     : std::nullopt,
                                 typePopup_->currentData().isValid()
                                     ? std::optional<int>(typePopup_->currentData().toInt())
                                     : std::nullopt};
    // vltp::addField() is told whether a row was selected and returns the index of the new row,
    // which is then selected.
    const int row = vltp::addField(fields_, selectedRow() >= 0, form);
    reloadTable();
    selectRow(row);
    fieldsDidChange();
    // Focus goes to the label so the new row can be named at once.
    nameTextField_->setFocus();
}

void TagPanelPreferencesViewController::removeField() {
    const int row = selectedRow();
    if (row < 0 || row >= fields_.size())
        return;
    fields_.removeAt(row);
    reloadTable();
    // The selection moves to the row vlprefslist::selectionAfterRemoval() picks for the shortened
    // list.
    selectRow(vlprefslist::selectionAfterRemoval(row, int(fields_.size())));
    fieldsDidChange();
}

void TagPanelPreferencesViewController::swapFields(int first, int second) {
    // Swapping a row with itself does nothing, storing and notifying nothing.
    if (first == second)
        return;
    fields_.swapItemsAt(first, second);
    reloadTable();
    // Selecting the second index keeps the moved row selected.
    selectRow(second);
    fieldsDidChange();
}

void TagPanelPreferencesViewController::acceptDrop(const QStringList& itemTexts, int dropRow) {
    // The item texts are turned into row indexes of the current list; the index moveDroppedRows()
    // returns is selected after the move.
    const QList<int> rows = vlprefslist::droppedRows(itemTexts, int(fields_.size()));
    const int last = vlprefslist::moveDroppedRows(fields_, rows, dropRow);
    reloadTable();
    selectRow(last);
    fieldsDidChange();
}

void TagPanelPreferencesViewController::showFieldInUseAlert(const QString& rowName) {
    // A hidden pane shows no alert; the refusal is still made by the caller.
    if (!isVisible())
        return;
    auto* alert = new QMessageBox(QMessageBox::Warning, window()->windowTitle(),
                                  vltp::fieldInUseMessage(fieldComboBox_->currentText(), rowName),
                                  QMessageBox::Ok, window());
    alert->setObjectName(QStringLiteral("fieldInUseAlert"));
    // The alert is window-modal, opened without waiting and deleted on close, so the refused text
    // stays in the box while it is up.
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

// ---- Keys --------------------------------------------------------------------------------------

bool TagPanelPreferencesViewController::handleKeyDown(QKeyEvent* event, VLTableView*) {
    // Add and remove keys from the table go through keyPressEvent(), so they act the same in the
    // table as on the pane, and are reported as handled.
    if (vlpreftable::isAddKey(event) || vlpreftable::isRemoveKey(event)) {
        keyPressEvent(event);
        return true;
    }
    const std::optional<bool> down = vlpreftable::moveKeyDirection(event);
    const int row = selectedRow();
    // Without a move key or a selected row the key is left to the table.
    if (!down || row < 0)
        return false;
    // The neighbour comes from vlprefslist::swapNeighbour(); when it equals the row, swapFields()
    // does nothing.
    swapFields(row, vlprefslist::swapNeighbour(row, int(fields_.size()), *down));
    return true;
}

void TagPanelPreferencesViewController::keyPressEvent(QKeyEvent* event) {
    if (vlpreftable::isAddKey(event)) {
        addField();
        return;
    }
    if (vlpreftable::isRemoveKey(event)) {
        removeField();
        return;
    }
    // Other keys go to the base pane.
    VLPreferencePane::keyPressEvent(event);
}
