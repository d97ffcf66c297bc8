/*
 * Builds and runs the shared frame of the action settings dialogs: a form of labelled rows over a
 * right-aligned Cancel and OK pair, plus factories for the field, history, token-field, check-box
 * and pop-up controls that subclasses place in that form. runModal() runs windowDidLoad() once,
 * which adds the buttons and calls the subclass's restore, fill and OK-enabling steps in that
 * order, then enters exec(). ok() calls confirm() only while the OK button is enabled, and
 * confirm() drives the subclass steps in a fixed order before closing with the OK response. One
 * help handler for all dialogs, held in a function-local static, answers an unmodified F1.
 */
#include "actioneditors/ui/vl_action_window_controller.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "actioneditors/vl_action_editor_inputs.h"
#include "conversions/ui/vl_conversion_dialog.h"
#include "conversions/ui/vl_field_name_completion.h"
#include "conversions/ui/vl_fields_menu.h"
#include "conversions/ui/vl_token_field.h"
#include "conversions/ui/vl_token_field_buttons.h"
#include "format/vl_converter_service.h"
#include "platform/vl_modal_response.h"
#include "settings/preferences.h"

namespace {

// One handler for every dialog; as a function-local static it exists before any setHelpHandler()
// call and stays empty, so F1 does nothing, until one is installed.
std::function<void()>& helpHandler() {
    static std::function<void()> handler;
    return handler;
}

// A label's text without its trailing colon: what a screen reader says for a control that may
// show no text of its own.
QString spokenName(const QString& labelText) {
    QString name = labelText;
    // Every ampersand (mnemonic mark) is removed before the trim, so "&Field:" becomes "Field";
    // only one trailing colon is chopped.
    name.remove(u'&');
    if (name.endsWith(u':'))
        name.chop(1);
    return name;
}

}  // namespace

VLActionWindowController::VLActionWindowController(Preferences& preferences,
                                                   bool usePreviousInput, const QString& title,
                                                   QWidget* parent)
    : QDialog(parent), preferences_(preferences), usePreviousInput_(usePreviousInput) {
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);

    // The form goes into the vertical layout first; addResponseButtons() later appends the button
    // row below it, which is why it can cast layout() to QVBoxLayout.
    form_ = new QFormLayout;
    form_->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form_->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form_->setHorizontalSpacing(12);
    form_->setVerticalSpacing(10);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addLayout(form_);
    setMinimumWidth(460);
}

// Made after the dialog's own controls, so that they come first in the focus chain and the
// focus starts in the first of them.
void VLActionWindowController::addResponseButtons() {
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    okButton_ = new QPushButton(tr("OK"), this);
    cancelButton_->setAutoDefault(false);
    okButton_->setAutoDefault(false);
    // Neither button becomes default on focus, so Return goes to OK even while Cancel has the
    // focus; QDialog clicks a default button only while it is enabled.
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &VLActionWindowController::ok);
    connect(cancelButton_, &QPushButton::clicked, this, &VLActionWindowController::cancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(okButton_);
    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);
}

// The controls outlive this part of the object while QObject deletes them: none of their late
// signals may reach a dialog that is half gone.
VLActionWindowController::~VLActionWindowController() {
    // Drops every connection from a child to this dialog, including the lambdas that use this as
    // context, and detaches each token field from the shared delegate member, which is destroyed
    // before QWidget deletes the children.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
    for (VLTokenField* field : findChildren<VLTokenField*>())
        field->setDelegate(nullptr);
}

void VLActionWindowController::setHelpHandler(std::function<void()> handler) {
    helpHandler() = std::move(handler);
}

void VLActionWindowController::showHelp() {
    if (helpHandler())
        helpHandler()();
}

int VLActionWindowController::runModal() {
    windowDidLoad();
    return exec();
}

void VLActionWindowController::windowDidLoad() {
    // A caller may run windowDidLoad() before runModal(); without this guard the buttons would be
    // added twice and the last inputs restored again.
    if (loaded_)
        return;
    loaded_ = true;
    // Buttons come first so that updateOkButton() has an OK button to enable or disable;
    // restoreLastInput() precedes fillControls() so the controls show the restored values.
    addResponseButtons();
    if (usePreviousInput_)
        restoreLastInput();
    fillControls();
    updateOkButton();
}

void VLActionWindowController::confirm() {
    // The controls are read before anything is stored or written, and the histories are renewed
    // after the action is written, whether or not previous input is used.
    readControls();
    if (usePreviousInput_)
        storeLastInput();
    writeAction();
    renewHistories();
    collectCustomField();
    done(vlmodal::okResponse);
}

void VLActionWindowController::ok() {
    // ok() is public and can be called directly, so it confirms only while the OK button is
    // enabled.
    if (okButton_->isEnabled())
        confirm();
}

void VLActionWindowController::cancel() {
    done(vlmodal::cancelResponse);
}

void VLActionWindowController::reject() {
    // Escape arrives through QDialog::reject(); routing it to cancel() gives the same response as
    // the Cancel button.
    cancel();
}

void VLActionWindowController::closeEvent(QCloseEvent* event) {
    // Only a visible dialog ends its loop with the stop response; done() hides the dialog, so a
    // later close event does not answer again.
    if (isVisible())
        done(vlmodal::stopResponse);
    event->accept();
}

void VLActionWindowController::keyPressEvent(QKeyEvent* event) {
    // Only F1 without modifiers opens the help; every other key, Escape and Return included, goes
    // to QDialog.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        showHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

QLabel* VLActionWindowController::addRow(const QString& labelText, QWidget* control) {
    auto* label = new QLabel(labelText, this);
    label->setBuddy(control);
    // A screen reader hears an editable box by its text and its label (the buddy); the line
    // edit inside it, which has no label of its own, by the label's words. A token field is
    // heard by them too.
    auto* box = qobject_cast<QComboBox*>(control);
    if (box && box->isEditable())
        box->lineEdit()->setAccessibleName(spokenName(labelText));
    else if (qobject_cast<VLTokenField*>(control))
        control->setAccessibleName(spokenName(labelText));
    form_->addRow(label, control);
    return label;
}

void VLActionWindowController::addRow(QWidget* control) {
    form_->addRow(QString(), control);
}

void VLActionWindowController::addRow(QLayout* layout) {
    form_->addRow(QString(), layout);
}

QComboBox* VLActionWindowController::makeFieldComboBox(
    const QStringList& fields, std::function<void(const QString&)> changed) {
    auto* box = new QComboBox(this);
    box->setEditable(true);
    // NoInsert: pressing Return does not add the typed text as an entry, so the list stays exactly
    // the given fields.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(fields);
    // No entry is preselected; the edit text stays empty until showField() or typing sets it.
    box->setCurrentIndex(-1);
    box->setMaxVisibleItems(20);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without a completer the box finds typed text among its entries exactly, letter case
    // counting; completion in place is our own.
    box->setCompleter(nullptr);
    // One completion state is shared by both lambdas through the shared_ptr, so it lives as long
    // as either connection does.
    auto completion = std::make_shared<VLFieldNameCompletion>();
    // textEdited is emitted only for typing, not for text set by code, so showField() and the
    // completion's own changes do not restart completion.
    connect(box->lineEdit(), &QLineEdit::textEdited, this,
            [box, fields, completion](const QString& text) {
                completion->textEdited(*box->lineEdit(), fields, text);
            });
    connect(box, &QComboBox::editTextChanged, this,
            [box, changed] { changed(box->currentText().trimmed()); });
    connect(box, &QComboBox::activated, this, [fields, completion, changed](int index) {
        // A chosen entry is reported again as itemChosen() returns it, and only when it returns a
        // value.
        if (const std::optional<QString> entry = completion->itemChosen(fields, index))
            changed(*entry);
    });
    return box;
}

void VLActionWindowController::showField(QComboBox* box, const QString& text) {
    // Blocks the box's own signals for this scope, so editTextChanged does not call `changed`;
    // textEdited is not emitted for text set by code either.
    const QSignalBlocker blocker(box);
    box->setEditText(text);
}

QComboBox* VLActionWindowController::makeHistoryComboBox(
    const QStringList& history, std::function<void(const QString&)> changed) {
    auto* box = new QComboBox(this);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(history);
    box->setCurrentIndex(-1);
    box->setCompleter(nullptr);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Unlike the field box, the text is passed on untrimmed.
    connect(box, &QComboBox::editTextChanged, this, [changed](const QString& text) { changed(text); });
    return box;
}

QCheckBox* VLActionWindowController::makeCheckBox(const QString& title) {
    return new QCheckBox(title, this);
}

VLTokenField* VLActionWindowController::makeTokenField(
    const char* historyKey, FieldsMenuSwitches switches,
    std::function<void(const QString&)> changed) {
    auto* field = new VLTokenField(this);
    // Every token field of the dialog shares the one delegate member; each call sets it to this
    // same dialog.
    tokenFieldDelegateOwner_.setEditingDelegate(this);
    field->setDelegate(&tokenFieldDelegateOwner_);
    field->setPreferences(preferences_);
    // With a null key there is no history, and the fields menu button alone becomes the right
    // view.
    if (historyKey) {
        field->setFormatStringHistory(vlactioninput::loadHistory(preferences_, historyKey));
        field->installHistoryAndFieldsButtons();
    } else {
        field->setRightView(field->fieldsMenuButton());
        field->installFieldsMenuButton();
    }
    VLFieldsMenu* menu = field->fieldsMenu();
    menu->setDummyFieldEnabled(switches.dummy);
    menu->setExtendedFieldsEnabled(switches.extended);
    menu->setInformationFieldsEnabled(switches.information);
    menu->setFunctionsEnabled(switches.functions);
    connect(field, &VLTokenField::textDidChange, this, [field, changed] {
        // The format string is rebuilt from the tokens on each change rather than taken from the
        // displayed text.
        changed(VLConverterService::formatString(field->tokens()));
    });
    return field;
}

QComboBox* VLActionWindowController::makePopUp(
    const std::vector<std::pair<QString, QVariant>>& items) {
    auto* popUp = new QComboBox(this);
    for (const auto& [title, value] : items)
        popUp->addItem(title, value);
    return popUp;
}

void VLActionWindowController::selectValue(QComboBox* popUp, const QVariant& value) {
    // findData() gives -1 when no item matches, and index -1 clears the selection.
    popUp->setCurrentIndex(popUp->findData(value));
}

std::optional<QVariant> VLActionWindowController::selectedValue(const QComboBox* popUp) {
    // No selection and a selected item without valid data both give nullopt, so callers cannot
    // tell the two apart.
    if (popUp->currentIndex() < 0)
        return std::nullopt;
    const QVariant value = popUp->currentData();
    if (!value.isValid())
        return std::nullopt;
    return value;
}
