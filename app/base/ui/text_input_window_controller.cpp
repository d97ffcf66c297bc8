/*
 * Builds the modal one-line text window and turns each way of ending it into a response code. The
 * constructor stacks the label, the field and the buttons and connects OK and Cancel to ok() and
 * cancel(). runModal() runs exec() until ok(), cancel(), Escape or the close button calls done().
 * Only ok() fills textInput_.
 */
#include "base/ui/text_input_window_controller.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TextInputWindowController::TextInputWindowController(std::optional<QString> windowTitle,
                                                     std::optional<QString> labelText,
                                                     std::optional<QString> actionText,
                                                     std::optional<QString> initialInput,
                                                     QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(windowTitle.value_or(tr("Text Input")));
    label_ = new QLabel(labelText.value_or(tr("Text:")), this);
    textField_ = new QLineEdit(initialInput.value_or(QString()), this);
    textField_->setMinimumWidth(320);
    textField_->setAccessibleName(label_->text());
    // The buddy lets a mnemonic in the label's text move the keyboard to the field.
    label_->setBuddy(textField_);

    auto* buttons = new QDialogButtonBox(this);
    okButton_ = buttons->addButton(actionText.value_or(tr("OK")), QDialogButtonBox::AcceptRole);
    cancelButton_ = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    // As the default button, OK is pressed by Return in the field.
    okButton_->setDefault(true);
    okButton_->setAccessibleName(okButton_->text());
    cancelButton_->setAccessibleName(cancelButton_->text());
    connect(okButton_, &QPushButton::clicked, this, &TextInputWindowController::ok);
    connect(cancelButton_, &QPushButton::clicked, this, &TextInputWindowController::cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(textField_);
    layout->addWidget(buttons);
}

int TextInputWindowController::runModal() {
    return exec();
}

void TextInputWindowController::ok() {
    textInput_ = textField_->text();
    done(okResponse);
}

void TextInputWindowController::cancel() {
    done(cancelResponse);
}

// Escape, which QDialog routes through reject(), ends the window the same way as the Cancel
// button.
void TextInputWindowController::reject() {
    cancel();
}

void TextInputWindowController::closeEvent(QCloseEvent* event) {
    // Only a shown window ends here: once done() has hidden it, the answer it gave stands.
    if (isVisible())
        done(stopResponse);
    event->accept();
}
