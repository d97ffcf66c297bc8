#include "tagtools/ui/edit_field_window_controller.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "base/vl_unicode.h"
#include "settings/preferences.h"
#include "tagtools/vl_extended_tags_rows.h"

namespace {

QString normalizedFieldName(const QString& text) {
    return vlunicode::uppercased(vlunicode::trimmedWhitespace(text));
}

bool isCommandReturn(const QKeyEvent& event) {
    const bool returnKey = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    return returnKey && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

// The text view's whole text as typed: paragraph breaks become line feeds, and every other
// character (no-break spaces, line separators) stays as it is.
QString rawText(const QPlainTextEdit& view) {
    QString text = view.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

}  // namespace

EditFieldWindowController::EditFieldWindowController(Preferences& preferences,
                                                     std::optional<QString> actionText,
                                                     std::optional<QString> field,
                                                     std::optional<QString> value, QWidget* parent)
    : QDialog(parent),
      preferences_(preferences),
      value_(std::move(value)),
      actionText_(std::move(actionText)),
      tagFields_(preferences.tagFieldNames()) {
    if (field)
        field_ = normalizedFieldName(*field);
    setWindowTitle(tr("Edit Field"));
    buildControls();
}

// Children outlive this part of the object while the base class deletes them: nothing they
// send may reach it any more.
EditFieldWindowController::~EditFieldWindowController() {
    fieldComboBox_->disconnect(this);
    fieldComboBox_->lineEdit()->disconnect(this);
    valueTextView_->disconnect(this);
    valueTextView_->removeEventFilter(this);
}

void EditFieldWindowController::buildControls() {
    auto* fieldLabel = new QLabel(tr("Field:"), this);
    fieldComboBox_ = new QComboBox(this);
    fieldComboBox_->setEditable(true);
    fieldComboBox_->setInsertPolicy(QComboBox::NoInsert);
    fieldComboBox_->addItems(tagFields_);
    fieldComboBox_->setCurrentIndex(-1);
    // Completion is ours (the whole offered name, whatever the case typed).
    fieldComboBox_->setCompleter(nullptr);
    // A screen reader hears the box by its text and its label (the buddy); the line edit inside
    // it, which has no label of its own, by the label's name.
    fieldComboBox_->lineEdit()->setAccessibleName(tr("Field"));
    fieldLabel->setBuddy(fieldComboBox_);

    auto* valueLabel = new QLabel(tr("Value:"), this);
    valueTextView_ = new QPlainTextEdit(this);
    valueTextView_->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    valueTextView_->setTabChangesFocus(true);
    valueTextView_->setAccessibleName(tr("Value"));
    valueTextView_->installEventFilter(this);
    valueLabel->setBuddy(valueTextView_);

    fieldNameProblemLabel_ = new QLabel(this);
    fieldNameProblemLabel_->setWordWrap(true);
    fieldNameProblemLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fieldNameProblemLabel_->hide();

    auto* buttons = new QDialogButtonBox(this);
    cancelButton_ = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    editButton_ = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    editButton_->setDefault(true);
    cancelButton_->setAccessibleName(cancelButton_->text());
    editButton_->setAccessibleName(editButton_->text());
    connect(editButton_, &QPushButton::clicked, this, &EditFieldWindowController::ok);
    connect(cancelButton_, &QPushButton::clicked, this, &EditFieldWindowController::cancel);

    auto* grid = new QGridLayout(this);
    grid->addWidget(fieldLabel, 0, 0, Qt::AlignRight);
    grid->addWidget(fieldComboBox_, 0, 1);
    grid->addWidget(fieldNameProblemLabel_, 1, 1);
    grid->addWidget(valueLabel, 2, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(valueTextView_, 2, 1);
    grid->addWidget(buttons, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    setMinimumSize(420, 240);
}

void EditFieldWindowController::windowDidLoad() {
    if (loaded_)
        return;
    loaded_ = true;
    if (actionText_) {
        editButton_->setText(*actionText_);
        editButton_->setAccessibleName(*actionText_);
    }
    if (field_ && !field_->isEmpty()) {
        // A name the settings do not offer joins this dialog's list only.
        if (!tagFields_.contains(*field_)) {
            tagFields_.append(*field_);
            sortFieldNames(tagFields_);
            fieldComboBox_->clear();
            fieldComboBox_->addItems(tagFields_);
        }
        fieldComboBox_->setCurrentIndex(int(tagFields_.indexOf(*field_)));
        fieldCompletion_.setTyped(*field_);
    }
    if (value_) {
        valueTextView_->setPlainText(*value_);
        valueTextView_->selectAll();
        valueTextView_->setFocus();
    }
    // Connected after the set-up, so that showing the given texts changes neither.
    connect(fieldComboBox_->lineEdit(), &QLineEdit::textEdited, this,
            &EditFieldWindowController::fieldTextEdited);
    connect(fieldComboBox_, &QComboBox::editTextChanged, this,
            &EditFieldWindowController::fieldTextDidChange);
    connect(fieldComboBox_, &QComboBox::activated, this,
            &EditFieldWindowController::fieldItemSelected);
    connect(valueTextView_, &QPlainTextEdit::textChanged, this,
            &EditFieldWindowController::valueDidChange);
    updateEditButton();
}

void EditFieldWindowController::open() {
    windowDidLoad();
    QDialog::open();
}

void EditFieldWindowController::fieldTextEdited(const QString& text) {
    if (fieldCompletion_.textEdited(*fieldComboBox_->lineEdit(), tagFields_, text))
        fieldTextDidChange();
}

// Reads the field's text rather than the signal's: a completion made while the line edit
// reports an edit arrives before the report of the text as typed.
void EditFieldWindowController::fieldTextDidChange() {
    field_ = normalizedFieldName(fieldComboBox_->currentText());
    updateEditButton();
}

void EditFieldWindowController::fieldItemSelected(int index) {
    if (const std::optional<QString> name = fieldCompletion_.itemChosen(tagFields_, index))
        field_ = *name;
    updateEditButton();
}

void EditFieldWindowController::valueDidChange() {
    value_ = rawText(*valueTextView_);
    updateEditButton();
}

void EditFieldWindowController::setFieldNameCheck(std::function<QString(const QString&)> check) {
    fieldNameCheck_ = std::move(check);
    if (loaded_)
        updateEditButton();
}

QString EditFieldWindowController::fieldNameProblem() const {
    if (!fieldNameCheck_ || !field_ || field_->isEmpty())
        return {};
    return fieldNameCheck_(*field_);
}

void EditFieldWindowController::updateEditButton() {
    const QString problem = fieldNameProblem();
    fieldNameProblemLabel_->setText(problem);
    fieldNameProblemLabel_->setVisible(!problem.isEmpty());
    // A screen reader hears the reason with the field it belongs to.
    fieldComboBox_->setAccessibleDescription(problem);
    fieldComboBox_->lineEdit()->setAccessibleDescription(problem);
    editButton_->setEnabled(field_ && !field_->isEmpty() && value_ && !value_->isEmpty() &&
                            problem.isEmpty());
}

void EditFieldWindowController::ok() {
    if (field_)
        preferences_.collectCustomTagFields(*field_);
    done(confirmResponse);
}

void EditFieldWindowController::cancel() {
    done(cancelResponse);
}

void EditFieldWindowController::reject() {
    cancel();
}

// Ctrl+Return in the value confirms, while the confirm button is enabled, so that an empty
// name or value never comes back; Return alone is the text view's own line break.
bool EditFieldWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == valueTextView_ && event->type() == QEvent::KeyPress &&
        isCommandReturn(static_cast<const QKeyEvent&>(*event))) {
        if (editButton_->isEnabled())
            ok();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
